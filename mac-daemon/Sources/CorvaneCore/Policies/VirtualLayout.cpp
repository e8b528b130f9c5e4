#include "CorvaneCore/Policies/VirtualLayout.h"

#include <algorithm>

namespace corvane {

namespace {

double virtualLaneOffset(int64_t slot) {
  return double(std::min<int64_t>(std::max<int64_t>(slot, 0), VirtualLayout::lanes - 1)) * VirtualLayout::laneStep;
}

platform::Point virtualLayoutCentre(const platform::Rect& r) { return {r.midX(), r.midY()}; }

}  // namespace

platform::Size VirtualLayout::slotOffset(int64_t slot) {
  const double o = virtualLaneOffset(slot);
  return {o, o};
}

platform::Point VirtualLayout::origin(const platform::Rect& display, int64_t slot) {
  const double o = virtualLaneOffset(slot);
  return {display.x + o, display.y + o};
}

double VirtualLayout::maxWindowWidth(const platform::Rect& display, int64_t slot) {
  const double room = display.width - virtualLaneOffset(slot);
  return room > 0 ? room : 0;
}

int64_t VirtualLayout::lowestFreeSlot(std::span<const int64_t> used) {
  const std::set<int64_t> taken(used.begin(), used.end());
  int64_t slot = 0;
  while (taken.count(slot) > 0) ++slot;
  return slot;
}

bool VirtualIntruders::applies(const platform::Rect& virtualDisplay, const platform::Rect& visible) {
  return virtualDisplay.width > 0 && visible.width > 0 && !virtualDisplay.intersects(visible);
}

std::vector<WindowInfo> VirtualIntruders::pick(const std::vector<WindowInfo>& windows,
                                               const platform::Rect& virtualDisplay, const std::set<int64_t>& keepIds,
                                               const std::set<int64_t>& keepPids) {
  std::vector<WindowInfo> out;
  for (const auto& w : windows) {
    const platform::Point centre{double(w.x) + double(w.width) / 2, double(w.y) + double(w.height) / 2};
    if (!virtualDisplay.contains(centre) || keepIds.count(w.id) > 0 || keepPids.count(w.pid) > 0) continue;
    out.push_back(w);
  }
  return out;
}

platform::Rect VirtualIntruders::home(const platform::Rect& frame, const platform::Rect& visible) {
  const double width = std::min(frame.width, visible.width);
  const double height = std::min(frame.height, visible.height);
  return {visible.x + (visible.width - width) / 2, visible.y + (visible.height - height) / 2, width, height};
}

std::optional<platform::Rect> SlotReturn::target(const std::optional<platform::Rect>& window,
                                                 const platform::Rect& captured, const platform::Rect& display) {
  if (!window || !(display.width > 0) || !(captured.width > 0) || !(captured.height > 0)) return std::nullopt;
  if (!display.contains(virtualLayoutCentre(captured)) || display.contains(virtualLayoutCentre(*window))) return std::nullopt;
  return captured;
}

}  // namespace corvane
