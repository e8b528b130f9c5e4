#include "TethraKit/Input/TextGrabWire.h"

namespace tethra {

bool TextCaretTrack::accept(const TextCaret& caret, int64_t activeTab, bool inputActive) {
  if (caret.tab != activeTab || caret.seq <= floor) return false;
  if (current && caret.seq < current->seq) return false;
  if (inputActive) current = caret;
  else current.reset();
  return inputActive;
}

std::string_view rawValue(TextEdge edge) {
  switch (edge) {
    case TextEdge::caret: return "caret";
    case TextEdge::start: return "start";
    case TextEdge::end: return "end";
  }
  return "caret";
}

std::vector<TextGrabWire::Send> TextGrabWire::move(TabPoint to, Time now) {
  using K = Send::Kind;
  std::vector<Send> steps;
  last = to;
  // The caret handle moves nothing on the Mac until it is let go, and a
  // selection end without its other end has nothing to drag from: neither
  // changes the caret, so neither has one to read.
  if (edge == TextEdge::caret || !anchor) return steps;
  if (!dragging) {
    steps.push_back({K::press, *anchor, 0});
    steps.push_back({K::dragBegan, *anchor, 0});
    dragging = true;
  }
  steps.push_back({K::dragMoved, to, 0});
  if (!lastRead || now - *lastRead >= readEvery) {
    lastRead = now;
    steps.push_back({K::read, {}, 0});
  }
  return steps;
}

std::vector<TextGrabWire::Send> TextGrabWire::end(std::optional<TabPoint> at) const {
  using K = Send::Kind;
  auto point = at ? at : last;
  if (!point) return {};
  if (edge == TextEdge::caret) {
    if (!last) return {};
    return {{K::click, *point, 0}};
  }
  if (!dragging) return {};
  return {{K::dragEnded, *point, 0}, {K::read, {}, releaseReadDelayMs}};
}

}  // namespace tethra
