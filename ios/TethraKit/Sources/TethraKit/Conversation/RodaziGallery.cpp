#include "TethraKit/Conversation/RodaziGallery.h"

namespace tethra {

std::pair<std::vector<AgentWindow>, std::vector<AgentWindow>> Masonry::split(const std::vector<AgentWindow>& windows) {
  std::pair<std::vector<AgentWindow>, std::vector<AgentWindow>> columns;
  double left = 0, right = 0;
  for (const auto& w : windows) {
    const double weight = w.width >= 1 && w.height >= 1 ? double(w.height) / double(w.width) : 0.625;
    if (left <= right) {
      columns.first.push_back(w);
      left += weight;
    } else {
      columns.second.push_back(w);
      right += weight;
    }
  }
  return columns;
}

std::optional<int64_t> RodaziGallery::actingTab(const std::map<int64_t, AgentPointer>& pointers) {
  const AgentPointer* best = nullptr;
  for (const auto& [tab, pointer] : pointers)
    if (!best || pointer.serial > best->serial) best = &pointer;
  if (!best) return std::nullopt;
  return best->tab;
}

std::string RodaziGallery::detail(const AgentWindow& window, bool acting, bool holding) {
  if (holding) return "Holding";
  if (acting) return "Working here";
  return window.title;
}

std::string RodaziGallery::tileLabel(const AgentWindow& window, bool acting, bool holding) {
  const std::string what = holding ? "held by Rodazi" : acting ? "Rodazi is working here" : window.title;
  return window.app + ", " + what + ". Double tap to watch.";
}

}  // namespace tethra
