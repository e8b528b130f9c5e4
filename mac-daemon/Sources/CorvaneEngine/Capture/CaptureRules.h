#pragma once
// The small rule sets the capture path stands on: the tile comparison that finds
// changed regions, the incomplete-frame rule with its run of dropped frames, the
// captured region of a composite, the host's own app identities, the desktop
// shape and the pointer shape. Pure values, no locks.
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Services/OwnApps.h"
#include "platform/Geometry.h"

namespace corvane {

// Changed 32 x 32 tiles between two BGRA pictures of one size, sampled on a
// 4-pixel grid; alpha is never compared.
struct FrameDiff {
  static constexpr int tile = 32;
  static constexpr int step = 4;
  static constexpr int threshold = 24;
  static constexpr int minHits = 2;

  // Rectangles in pixels (origin top left), one per run of changed tiles in a
  // tile row. `within` (pixel rectangles) limits the comparison to the tiles they touch.
  static std::vector<platform::Rect> changedRects(const uint8_t* a, std::size_t strideA, const uint8_t* b,
                                                  std::size_t strideB, int width, int height,
                                                  const std::optional<std::vector<platform::Rect>>& within);
  static std::vector<int> candidateTiles(int columns, int rows,
                                         const std::optional<std::vector<platform::Rect>>& within);
};

struct FrameFill {
  static constexpr double tolerance = 2;  // pixels
  static constexpr HostClock::duration patience = std::chrono::seconds(2);

  enum class Verdict { keep, dropFirst, drop, keepStale };

  // A run of incomplete frames is timed on the calendar, which runs on while the Mac sleeps.
  struct Run {
    std::optional<HostClock::WallTime> began;
    bool gaveUp = false;

    Run afterResize(bool sizeChanged) const { return sizeChanged ? Run{} : *this; }
    Run accepted() const { return Run{began, true}; }
    std::pair<Run, Verdict> noting(bool incomplete, HostClock::WallTime at) const;
    bool operator==(const Run&) const = default;
  };

  static platform::Size coveredPixels(const platform::Rect& contentRect, double scaleFactor);
  static platform::Size expectedPixels(const platform::Size& window, int frameWidth, int frameHeight);
  static bool isIncomplete(const std::optional<platform::Rect>& contentRect, std::optional<double> scaleFactor,
                           const platform::Size& window, int frameWidth, int frameHeight);
};

// The part of a display a composite capture reads: the display's origin when
// the capture started and the window's rectangle local to it.
struct CaptureRegion {
  platform::Point displayOrigin;
  platform::Rect sourceRect;

  struct Resize;

  static CaptureRegion started(const platform::Rect& frame, platform::Point displayOrigin);
  static platform::Rect localRect(const platform::Rect& rect, platform::Point origin);
  static platform::Point liveOrigin(const platform::Rect& displayBounds, platform::Point recorded);
  CaptureRegion resizing(const platform::Rect& frame, const platform::Rect& liveDisplayBounds) const;
  Resize proposingResize(const platform::Rect& frame, const platform::Rect& liveDisplayBounds) const;
  bool operator==(const CaptureRegion&) const = default;
};

struct CaptureRegion::Resize {
  CaptureRegion applied;
  CaptureRegion proposed;
  platform::Rect requestedRect() const { return proposed.sourceRect; }
  platform::Rect rollbackRect() const { return applied.sourceRect; }
  CaptureRegion settled(bool accepted) const { return accepted ? proposed : applied; }
  bool operator==(const Resize&) const = default;
};

// The desktop shape a driving device asked for: even pixel sizes, at least 2,
// long side at most 3200; the shaped display runs at two pixels per point.
struct DesktopShape {
  int64_t pixelWidth = 0;
  int64_t pixelHeight = 0;

  static constexpr int64_t maxLongSide = 3200;
  static constexpr int64_t minShortSide = 640;
  // How long a shape asked for by a viewer that has gone is still honoured.
  static constexpr HostClock::duration dropGrace = std::chrono::seconds(10);

  // From a device's screen area in pixels; nothing when no valid shape fits.
  static std::optional<DesktopShape> fromArea(int64_t areaWidth, int64_t areaHeight);
  int64_t pointWidth() const { return pixelWidth / 2; }
  int64_t pointHeight() const { return pixelHeight / 2; }
  bool isPortrait() const { return pixelWidth < pixelHeight; }
  int64_t captureWidth() const { return pixelWidth; }
  // Both portrait or both not; false without another shape.
  bool sameOrientation(const std::optional<DesktopShape>& other) const {
    return other && other->isPortrait() == isPortrait();
  }
  bool operator==(const DesktopShape&) const = default;
};

// Whether to apply a shape, keep the desktop as it is, or remove the shaped display.
struct DesktopShapePlan {
  struct Step {
    enum class Kind { apply, keep, remove };
    Kind kind = Kind::keep;
    std::optional<DesktopShape> shape;  // set for `apply` only

    static Step applying(const DesktopShape& s) { return {Kind::apply, s}; }
    static Step keeping() { return {Kind::keep, std::nullopt}; }
    static Step removing() { return {Kind::remove, std::nullopt}; }
    bool operator==(const Step&) const = default;
  };

  // A portrait request of the driving viewer while the desktop tab is open.
  static std::optional<DesktopShape> wanted(const std::optional<DesktopShape>& requested, bool desktopOpen,
                                            bool requesterDrives);
  // The request stays on record (whatever its orientation) while the desktop
  // tab is open and its viewer drives.
  static bool keepsRequest(const std::optional<DesktopShape>& requested, bool desktopOpen, bool requesterDrives) {
    return requested && desktopOpen && requesterDrives;
  }
  // A live shape of the wanted orientation is kept even when its size differs.
  static Step step(const std::optional<DesktopShape>& wanted, const std::optional<DesktopShape>& current);
};

// The Mac pointer's shape as told to viewers, by its raw value ("arrow", "text").
enum class CursorShape { arrow, text };
std::string_view rawValue(CursorShape s);
// The shape whose raw value is exactly `raw`; nothing for any other text.
std::optional<CursorShape> cursorShape(std::string_view raw);

}  // namespace corvane
