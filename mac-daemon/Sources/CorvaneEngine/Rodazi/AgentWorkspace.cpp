#include "CorvaneEngine/Rodazi/AgentWorkspace.h"

namespace corvane {

std::optional<platform::Rect> AgentWorkspace::visibleArea(platform::Displays& displays, platform::Point around) {
  auto ids = displays.activeDisplays();
  if (!ids || ids->empty()) ids = displays.onlineDisplays();
  if (!ids) return std::nullopt;
  for (platform::DisplayID id : *ids) {
    const platform::Rect frame = displays.bounds(id);
    if (frame.isEmpty() || !frame.contains(around)) continue;
    return displays.visibleArea(id);
  }
  return std::nullopt;
}

}  // namespace corvane
