#include "CorvaneEngine/Rodazi/LiveAXNode.h"

#include <algorithm>
#include <cctype>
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

std::optional<std::string> LiveAXNode::menuShortcut() const {
  const auto key = string(platform::AX::menuItemCmdChar);
  if (!key || key->empty()) return std::nullopt;
  // Modifier bits as menus keep them: 1 shift, 2 option, 4 control, 8 no Command.
  const int64_t mods = liveValue<int64_t>(*ax_, element_, platform::AX::menuItemCmdModifiers).value_or(0);
  std::string out;
  if (mods & 4) out += "\u2303";
  if (mods & 2) out += "\u2325";
  if (mods & 1) out += "\u21E7";
  if (!(mods & 8)) out += "\u2318";
  for (char c : *key) out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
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

std::vector<platform::AXElement> LiveAXReader::openMenus(platform::Accessibility& ax, const platform::AXElement& app) {
  std::vector<platform::AXElement> out;
  for (const auto& e : liveValue<std::vector<platform::AXElement>>(ax, app, platform::AX::children)
                           .value_or(std::vector<platform::AXElement>{}))
    if (liveValue<std::string>(ax, e, platform::AX::role) == std::string(platform::AX::menuRole)) out.push_back(e);
  return out;
}

std::vector<platform::AXElement> MenuWalker::flattened(platform::Accessibility& ax,
                                                       const std::vector<platform::AXElement>& nodes) {
  std::vector<platform::AXElement> out;
  for (const auto& e : nodes) {
    if (liveValue<std::string>(ax, e, platform::AX::role) != std::string(platform::AX::menuRole)) {
      out.push_back(e);
      continue;
    }
    auto inner = flattened(ax, liveValue<std::vector<platform::AXElement>>(ax, e, platform::AX::children)
                                   .value_or(std::vector<platform::AXElement>{}));
    out.insert(out.end(), inner.begin(), inner.end());
  }
  return out;
}

}  // namespace corvane
