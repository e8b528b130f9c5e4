#include "CorvaneEngine/Rodazi/LiveAXNode.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <variant>

namespace corvane {

namespace {
template <class V>
std::optional<V> liveValue(platform::Accessibility& ax, const platform::AXElement& e, const char* attribute) {
  auto r = ax.copyAttributeValue(e, attribute);
  if (!r.ok()) return std::nullopt;
  if (const auto* v = std::get_if<V>(&r.value)) return *v;
  return std::nullopt;
}
}  // namespace

std::optional<std::string> LiveAXNode::string(const char* attribute) const {
  return liveValue<std::string>(*ax_, element_, attribute);
}

std::optional<platform::Rect> LiveAXNode::frame() const {
  auto at = liveValue<platform::Point>(*ax_, element_, platform::AX::position);
  auto size = liveValue<platform::Size>(*ax_, element_, platform::AX::size);
  if (!at || !size) return std::nullopt;
  return platform::Rect{at->x, at->y, size->width, size->height};
}

bool LiveAXNode::enabled() const { return liveValue<bool>(*ax_, element_, platform::AX::enabled).value_or(true); }

std::vector<std::string> LiveAXNode::actions() const {
  auto r = ax_->copyActionNames(element_);
  return r.ok() ? r.value : std::vector<std::string>{};
}

std::vector<LiveAXNode> LiveAXNode::children() const {
  std::optional<std::vector<platform::AXElement>> list;
  const auto r = role();
  if (r && std::find(scrollingRoles.begin(), scrollingRoles.end(), *r) != scrollingRoles.end()) {
    list = liveValue<std::vector<platform::AXElement>>(*ax_, element_, "AXVisibleRows");
    if (!list) list = liveValue<std::vector<platform::AXElement>>(*ax_, element_, "AXVisibleChildren");
  }
  if (!list) list = liveValue<std::vector<platform::AXElement>>(*ax_, element_, platform::AX::children);
  std::vector<LiveAXNode> out;
  for (const auto& e : list.value_or(std::vector<platform::AXElement>{})) out.emplace_back(ax_, e);
  return out;
}

std::optional<platform::AXElement> LiveAXReader::window(platform::Accessibility& ax, const platform::AXElement& app,
                                                        const platform::Rect& bounds) {
  auto windows = liveValue<std::vector<platform::AXElement>>(ax, app, platform::AX::windows)
                     .value_or(std::vector<platform::AXElement>{});
  std::optional<platform::AXElement> best;
  double bestScore = std::numeric_limits<double>::infinity();
  for (const auto& w : windows) {
    auto at = liveValue<platform::Point>(ax, w, platform::AX::position);
    auto size = liveValue<platform::Size>(ax, w, platform::AX::size);
    if (!at || !size) continue;
    const platform::Rect f{at->x, at->y, size->width, size->height};
    if (!f.intersects(bounds)) continue;
    const double score = std::abs(f.x - bounds.x) + std::abs(f.y - bounds.y) + std::abs(f.width - bounds.width) +
                         std::abs(f.height - bounds.height);
    if (score < bestScore) {
      bestScore = score;
      best = w;
    }
  }
  if (best) return best;
  if (auto focused = liveValue<platform::AXElement>(ax, app, platform::AX::focusedWindow)) return focused;
  if (!windows.empty()) return windows.front();
  return std::nullopt;
}

}  // namespace corvane
