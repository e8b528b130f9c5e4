#pragma once
// The changed regions of one tab's screen, in unit coordinates (fractions of the frame; the whole
// frame is (0, 0, 1, 1)): merged changes since the ledger was last consumed, the changes of each of
// the last 64 reports, and short memory of tiny spots so a blinking caret does not count as change.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "CorvaneCore/HostClock.h"

namespace corvane {

struct UnitRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  double area() const { return width * height; }
  double maxX() const { return x + width; }
  double maxY() const { return y + height; }
  bool isEmpty() const { return !(width > 0) || !(height > 0); }
  bool overlaps(const UnitRect& o) const { return x < o.maxX() && o.x < maxX() && y < o.maxY() && o.y < maxY(); }
  UnitRect intersection(const UnitRect& o) const;
  UnitRect united(const UnitRect& o) const;
  UnitRect grown(double by) const { return {x - by, y - by, width + 2 * by, height + 2 * by}; }
  bool operator==(const UnitRect&) const = default;
};

struct LookLedger {
  using time_point = HostClock::time_point;

  struct TinyMark {
    UnitRect rect;
    time_point at{};
    bool operator==(const TinyMark&) const = default;
  };
  struct Entry {
    int64_t seq = 0;
    std::vector<UnitRect> rects;
    bool operator==(const Entry&) const = default;
  };

  int64_t seq = 0;
  std::vector<UnitRect> rects;
  std::optional<time_point> lastChangeAt;
  std::vector<TinyMark> recentTiny;
  std::vector<Entry> entries;
  int64_t oldestKept = 0;

  static constexpr double tinyArea = 0.003;
  static constexpr double tinyMemory = 2;
  static constexpr std::size_t maxRects = 24;
  static constexpr UnitRect whole{0, 0, 1, 1};
  static constexpr std::size_t maxEntries = 64;
  static constexpr double repeatDistance = 0.004;
  static constexpr double mergeSlack = 0.002;

  // One capturer report. `ledger = std::move(ledger).noting(...)` updates in place and reuses the
  // storage of the entry that leaves the history, which the capture path relies on.
  LookLedger noting(std::span<const UnitRect> report, time_point at) const& {
    LookLedger l = *this; l.note(report, at); return l;
  }
  LookLedger noting(std::span<const UnitRect> report, time_point at) && { note(report, at); return std::move(*this); }
  LookLedger consumed() const;
  std::vector<UnitRect> rectsSince(int64_t since) const;
  double coverageSince(int64_t since) const;
  double coverage() const;
  int64_t quietMs(time_point at) const;

  static std::vector<UnitRect> fractions(std::span<const UnitRect> pixelRects, double frameWidth, double frameHeight);
  static std::vector<UnitRect> merged(std::vector<UnitRect> rects);
  static void merge(std::vector<UnitRect>& rects);

  bool operator==(const LookLedger&) const = default;

 private:
  void note(std::span<const UnitRect> report, time_point at);
};

}  // namespace corvane
