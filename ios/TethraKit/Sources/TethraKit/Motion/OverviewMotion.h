#pragma once
// Pure values behind two of the device app's animations: the tab overview's
// zoom (where each card is drawn, how opaque, in which layer) and the animated
// dot grid's parameters and per-dot functions. No drawing happens here.
#include <array>
#include <cstdint>
#include <optional>

namespace tethra {

struct MotionPoint {
  double x = 0;
  double y = 0;
  friend bool operator==(const MotionPoint&, const MotionPoint&) = default;
};

struct MotionRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  friend bool operator==(const MotionRect&, const MotionRect&) = default;
};

struct OverviewMotion {
  enum class Stage { entering, open, closing, fading };

  Stage stage = Stage::entering;
  std::optional<int64_t> live;
  std::optional<int64_t> chosen;

  bool isOpen() const { return stage == Stage::open; }
  bool isLeaving() const { return stage == Stage::closing || stage == Stage::fading; }
  bool choseOther() const { return chosen && (!live || *chosen != *live); }
  bool covers() const { return isLeaving() && choseOther(); }
  // The card that is, or becomes, full-frame.
  std::optional<int64_t> zoomer() const { return isLeaving() && chosen ? chosen : live; }
  bool holeOpen() const { return live && (!chosen || *chosen == *live); }
  double overlayOpacity() const { return stage == Stage::fading ? 0 : 1; }
  bool isZoomed(int64_t tab) const { return stage != Stage::open && zoomer() == tab; }
  MotionRect frame(int64_t tab, const MotionRect& card, const MotionRect& full) const {
    return isZoomed(tab) ? full : card;
  }
  double opacity(int64_t tab) const;
  int layer(int64_t tab) const;

  friend bool operator==(const OverviewMotion&, const OverviewMotion&) = default;
};

namespace ParticleGrid {
inline constexpr double dotSide = 1.3;
inline constexpr double dotGap = 4.7;
inline constexpr double step = 6;
inline constexpr double driftAmplitude = 2.4;
inline constexpr double jitterAmplitude = 2.6;
inline constexpr double sparkleSeed = 0.985;
inline constexpr int64_t denseBudget = 90'000;
inline constexpr std::array<MotionPoint, 3> denseOffsets{MotionPoint{0.5, 0.5}, MotionPoint{0.5, 0}, MotionPoint{0, 0.5}};
inline constexpr int64_t layerShift = 4099;

// The fraction of sin(i × 127.1 + j × 311.7) × 43758.5453: from 0 up to, not including, 1.
double seed(int64_t i, int64_t j);
bool isLit(double seed, double progress);
int64_t colorIndex(double seed, int64_t count);
MotionPoint jitter(double seed);
MotionPoint drift(double seed, double time);
double size(double seed, double pulse);
// Extra dense layers (0 to 3) a grid of `cells` may add within the budget.
int denseLayers(int64_t cells);
}  // namespace ParticleGrid

}  // namespace tethra
