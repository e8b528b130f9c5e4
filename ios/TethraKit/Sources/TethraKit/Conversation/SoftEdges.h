#pragma once
// How the conversation's scrolling list meets its edges. The soft fade of
// content scrolled under an edge, and bars that the content passes under, are
// newer system facilities that Linux does not have, so every edge takes the
// plain layout: a soft edge leaves the content as it is, and a bar (the top
// bar, or an empty room above the caller's input bar) is an inset beside the
// list, placed without spacing, that the content never passes under. The last
// line still scrolls clear above a bottom room.
namespace tethra {

struct SoftEdgeEffect {
  enum Edge { top = 1, bottom = 2, leading = 4, trailing = 8 };
  int edges = 0;
  // Whether scrolled content fades under the edges: only with the newer facility.
  static constexpr bool fades = false;
};

struct EdgeBar {
  enum class Edge { top, bottom };
  enum class Placement {
    bar,    // over the content, which scrolls under it
    inset,  // beside the content, which ends at its edge
  };
  static constexpr Placement placement = Placement::inset;
  static constexpr double spacing = 0;

  Edge edge = Edge::top;
  // An empty room of this height (a clear bar); none: the caller's own bar.
  double room = 0;
  bool empty = false;

  // `edgeRoom`: an empty bar of `height` points at `edge`.
  static EdgeBar emptyRoom(Edge edge, double height) { return EdgeBar{edge, height, true}; }
  // `edgeBar`: the caller's bar at `edge`, as tall as it draws itself.
  static EdgeBar of(Edge edge) { return EdgeBar{edge, 0, false}; }
};

}  // namespace tethra
