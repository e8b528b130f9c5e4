#pragma once
// Layout arithmetic of the device's Dock: where each item of an open folder
// stack sits in its fan, how wide the strip and its scrolling part are, how a
// receding layer looks during a swipe, and how faint a dimmed icon is. Points,
// x to the right and y down; the fan's angles come out in degrees.
#include <cstdint>
#include <vector>

namespace tethra {

struct DockFolderFan {
  enum class Direction { up, left };
  struct Offset {
    double width = 0;
    double height = 0;
    friend bool operator==(const Offset&, const Offset&) = default;
  };
  struct Slot {
    Offset offset;
    double degrees = 0;
    friend bool operator==(const Slot&, const Slot&) = default;
  };
  static constexpr double rowStep = 62;
  static constexpr double columnStep = 132;
  static constexpr double rowBend = 0.00056;
  static constexpr double columnBend = 0;

  Direction direction = Direction::up;
  double lift = 0;

  DockFolderFan(Direction d, double l) : direction(d), lift(l) {}
  double step() const { return direction == Direction::up ? rowStep : columnStep; }
  double bend() const { return direction == Direction::up ? rowBend : columnBend; }
  Slot slot(int64_t index) const;
  std::vector<Slot> slots(int64_t count) const;
  friend bool operator==(const DockFolderFan&, const DockFolderFan&) = default;
};

struct DockMath {
  struct Stack {
    double scale = 1;
    double opacity = 1;
    double blur = 0;
    double shift = 0;
    friend bool operator==(const Stack&, const Stack&) = default;
  };
  static constexpr double stackShrink = 0.5;
  static constexpr double stackBlur = 6;

  static double boxWidth(double content, double fixed, double available);
  static double scrollWidth(double content, double fixed, double available);
  static double contentWidth(int64_t count, double iconSide, double spacing, double inset);
  static Stack stack(double progress, double side);
  static double opacity(bool minimized, bool opening, double dimmed) { return minimized && !opening ? dimmed : 1; }
};

}  // namespace tethra
