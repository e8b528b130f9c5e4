#include "CorvaneCore/Policies/DockOrder.h"

#include <algorithm>

#include "CorvaneCore/JsonRead.h"

namespace corvane::DockOrderWire {

std::optional<std::vector<std::string>> decode(const boost::json::object& body) {
  const auto* list = jr::arrayAt(body, "order");
  if (list == nullptr || list->size() > longestList) return std::nullopt;
  std::vector<std::string> out;
  out.reserve(list->size());
  for (const auto& entry : *list) {
    auto t = jr::text(entry);
    if (!t || t->empty()) return std::nullopt;
    if (t->size() > longestKey && jr::graphemeCount(*t) > longestKey) return std::nullopt;
    if (std::find(out.begin(), out.end(), *t) == out.end()) out.emplace_back(*t);
  }
  return out;
}

}  // namespace corvane::DockOrderWire

namespace corvane::DeskPush {

bool needs(const std::optional<std::string>& lastSent, const std::optional<std::string>& current) {
  if (!lastSent || !current) return true;
  return *lastSent != *current;
}

bool requestIsCurrent(int64_t generation, std::optional<int64_t> pushedGeneration) {
  return !pushedGeneration || generation >= *pushedGeneration;
}

bool isLatest(int64_t generation, int64_t latest) { return generation == latest; }

}  // namespace corvane::DeskPush
