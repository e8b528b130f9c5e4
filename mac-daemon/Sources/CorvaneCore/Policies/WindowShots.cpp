#include "CorvaneCore/Policies/WindowShots.h"

#include <algorithm>

#include "CorvaneCore/JsonRead.h"

namespace corvane {

std::optional<WindowShotRequest> WindowShotRequest::decode(const boost::json::object& message) {
  auto seq = jr::integer(message, "seq");
  if (!seq || *seq < 0 || *seq > maxSeq) return std::nullopt;
  auto ids = jr::integerList(message, "windowIds");
  if (!ids) return std::nullopt;
  auto width = jr::integer(message, "width");
  if (!width) return std::nullopt;
  WindowShotRequest r;
  r.seq = *seq;
  for (int64_t id : *ids) {
    if (id <= 0) continue;
    if (std::find(r.windowIds.begin(), r.windowIds.end(), id) != r.windowIds.end()) continue;
    r.windowIds.push_back(id);
    if (r.windowIds.size() == maxWindows) break;
  }
  if (r.windowIds.empty()) return std::nullopt;
  r.width = std::clamp(*width, minWidth, maxWidth);
  return r;
}

}  // namespace corvane
