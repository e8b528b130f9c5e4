#pragma once
// The device's copy of the Mac's text caret: which caret answers are still
// current, and how dragging a selection handle on the device becomes clicks,
// mouse drags and caret reads on the Mac. Plain values; the client owns them.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "CorvaneCore/HostClock.h"
#include "TethraKit/Client/MacDesktopRecords.h"

namespace tethra {

// A point in fractions of the active tab's picture.
struct TabPoint {
  double x = 0;
  double y = 0;
  friend bool operator==(const TabPoint&, const TabPoint&) = default;
};

// Numbers the caret reads and keeps the newest answer that still applies.
struct TextCaretTrack {
  int64_t seq = 0;    // the number of the last read sent
  int64_t floor = 0;  // answers numbered at or below it are stale
  std::optional<TextCaret> current;

  // Takes the answer when it is for the active tab, newer than the floor and
  // not older than the held one; keeps it only while input is active.
  // True when the answer was taken and kept.
  bool accept(const TextCaret& caret, int64_t activeTab, bool inputActive);
  // Every answer to a read sent so far becomes stale.
  void invalidate() {
    floor = seq;
    current.reset();
  }
  friend bool operator==(const TextCaretTrack&, const TextCaretTrack&) = default;
};

enum class TextEdge { caret, start, end };
inline constexpr std::array<TextEdge, 3> allTextEdges{TextEdge::caret, TextEdge::start, TextEdge::end};
std::string_view rawValue(TextEdge edge);

// One drag of a caret or selection handle.
struct TextGrabWire {
  using Time = corvane::HostClock::time_point;
  static constexpr auto readEvery = std::chrono::milliseconds(80);
  static constexpr int64_t releaseReadDelayMs = 150;

  struct Send {
    enum class Kind { press, dragBegan, dragMoved, dragEnded, click, read };
    Kind kind = Kind::read;
    TabPoint point;
    int64_t delayMs = 0;
    friend bool operator==(const Send&, const Send&) = default;
  };

  TextEdge edge = TextEdge::caret;
  std::optional<TabPoint> anchor;  // the selection's other end, which stays put
  bool dragging = false;
  std::optional<TabPoint> last;
  std::optional<Time> lastRead;  // none: the distant past, so the first move reads

  // The steps for a move of the finger; the drag is updated in place.
  std::vector<Send> move(TabPoint to, Time now);
  // The steps for the release at `at` (else the last point).
  std::vector<Send> end(std::optional<TabPoint> at) const;
  friend bool operator==(const TextGrabWire&, const TextGrabWire&) = default;
};

}  // namespace tethra
