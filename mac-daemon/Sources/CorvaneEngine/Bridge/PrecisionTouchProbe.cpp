#include "CorvaneEngine/Bridge/PrecisionTouchProbe.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <variant>

namespace corvane {

namespace {
bool precisionIn(const auto& set, const std::optional<std::string>& v) {
  return v && std::find(set.begin(), set.end(), *v) != set.end();
}
bool precisionPositive(const platform::Rect& r) { return r.width > 0 && r.height > 0; }
}  // namespace

std::vector<platform::Point> PrecisionTouchProbe::samples(platform::Point point, double radius) {
  std::vector<platform::Point> out{point};
  if (!(radius > 0) || !std::isfinite(radius)) return out;
  for (double ring : {0.4, 0.8})
    for (int k = 0; k < 8; ++k) {
      const double a = k * std::numbers::pi / 4;
      out.push_back({point.x + ring * radius * std::cos(a), point.y + ring * radius * std::sin(a)});
    }
  return out;
}

bool PrecisionTouchProbe::actionable(const LiveAXNode& node) {
  if (!node.enabled()) return false;
  if (precisionIn(actionableRoles, node.role())) return true;
  for (const auto& a : node.actions())
    if (std::find(actionableNames.begin(), actionableNames.end(), a) != actionableNames.end()) return true;
  return false;
}

std::optional<std::string> PrecisionTouchProbe::identity(const LiveAXNode& node) {
  // A hash of the element's reference (its process and element number), never of a memory address.
  const auto& e = node.element();
  const uint64_t h = (e.id * 0x9E3779B97F4A7C15ULL) ^ (uint64_t(uint32_t(e.pid)) << 1);
  return std::to_string(h);
}

PrecisionTouchReading PrecisionTouchProbe::reading(const LiveAXNode& node, const platform::Rect& frame, bool direct,
                                                   bool tree) {
  auto title = node.string(platform::AX::title);
  if (!title) title = node.string(platform::AX::description);
  if (!title) title = node.string(platform::AX::help);
  return PrecisionTouchReading(frame, title, node.role(), direct, tree ? 0 : 1, tree, identity(node));
}

std::vector<PrecisionTouchReading> PrecisionTouchProbe::read(std::optional<int64_t> pid, platform::Point point,
                                                             const platform::Rect& bounds, double radius,
                                                             HostClock::time_point deadline) const {
  std::vector<PrecisionTouchReading> hits;
  if (!pid || *pid < 1 || *pid > std::numeric_limits<int32_t>::max() || !ax_) return hits;
  if (focus_) focus_->prepare(*pid);
  const auto app = ax_->applicationElement(platform::Pid(*pid));
  (void)ax_->setMessagingTimeout(app, messageTimeout);

  const auto points = samples(point, radius);
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (HostClock::now() >= deadline) break;
    if (!bounds.contains(points[i])) continue;
    auto at = ax_->copyElementAtPosition(app, points[i]);
    if (!at.ok()) continue;
    auto owner = ax_->pid(at.value);
    if (!owner.ok() || owner.value != platform::Pid(*pid)) continue;  // a panel of another app
    LiveAXNode node(ax_, at.value);
    for (int k = 0; k < climbLimit; ++k) {
      node.setMessagingTimeout(messageTimeout);
      if (actionable(node)) {
        auto frame = node.frame();
        if (frame && frame->intersects(bounds)) {
          hits.push_back(reading(node, *frame, i == 0, false));
          break;
        }
      }
      auto parent = ax_->copyAttributeValue(node.element(), platform::AX::parent);
      const auto* up = parent.ok() ? std::get_if<platform::AXElement>(&parent.value) : nullptr;
      if (!up) break;
      node = LiveAXNode(ax_, *up);
    }
  }

  if (PrecisionTouchRule::targets(point, radius, hits, bounds).size() >= 2) return hits;
  if (HostClock::now() >= deadline) return hits;
  auto window = LiveAXReader::window(*ax_, app, bounds);
  if (!window) return hits;
  LiveAXNode root(ax_, *window);
  root.setMessagingTimeout(messageTimeout);
  if (!(radius > 0) || !std::isfinite(radius)) return hits;
  const platform::Rect square{point.x - radius, point.y - radius, 2 * radius, 2 * radius};
  const auto clip = square.intersection(bounds);
  if (clip.isEmpty()) return hits;
  int visited = 0;
  auto tree = collectTree(root, clip, false, 0, visited, deadline);
  hits.insert(hits.end(), tree.begin(), tree.end());
  return hits;
}

std::vector<PrecisionTouchReading> PrecisionTouchProbe::collectTree(const LiveAXNode& node,
                                                                    const platform::Rect& clip, bool inWeb,
                                                                    int depth, int& visited,
                                                                    HostClock::time_point deadline) const {
  std::vector<PrecisionTouchReading> out;
  if (visited >= visitLimit || depth >= (inWeb ? webDepthLimit : depthLimit) || HostClock::now() >= deadline)
    return out;
  ++visited;
  node.setMessagingTimeout(messageTimeout);
  const auto role = node.role();
  const bool web = inWeb || (role && *role == platform::AX::webAreaRole);
  const auto frame = node.frame().value_or(platform::Rect{});
  const bool isGroup = role && *role == platform::AX::groupRole;
  if (precisionPositive(frame) && !frame.intersects(clip) && !isGroup) return out;
  if (frame.width >= minSide && frame.height >= minSide && frame.intersects(clip) && actionable(node))
    out.push_back(reading(node, frame, false, true));
  platform::Rect childClip = clip;
  if (precisionIn(AXWalker::clippingRoles, role) && precisionPositive(frame)) childClip = clip.intersection(frame);
  for (const auto& child : node.liveChildren()) {
    auto below = collectTree(child, childClip, web, depth + 1, visited, deadline);
    out.insert(out.end(), below.begin(), below.end());
  }
  return out;
}

}  // namespace corvane
