#include "CorvaneEngine/Rodazi/LiveAXNode.h"

#include <algorithm>
#include <charconv>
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

// A number as the Mac writes it: whole numbers without a fraction, others in
// their shortest exact decimal form.
std::string decimalText(double v) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
  if (ec != std::errc()) return std::to_string(v);
  return std::string(buffer, end);
}

std::optional<int64_t> wholeNumber(const platform::AXValue& v) {
  if (const auto* i = std::get_if<int64_t>(&v)) return *i;
  if (const auto* d = std::get_if<double>(&v); d && std::isfinite(*d)) return int64_t(*d);
  return std::nullopt;
}
}  // namespace

std::optional<std::string> LiveAXNode::string(const char* attribute) const {
  return liveValue<std::string>(*ax_, element_, attribute);
}

std::optional<std::string> LiveAXNode::value() const {
  auto r = ax_->copyAttributeValue(element_, platform::AX::value);
  if (!r.ok()) return std::nullopt;
  if (const auto* s = std::get_if<std::string>(&r.value)) return *s;
  if (const auto* i = std::get_if<int64_t>(&r.value)) return std::to_string(*i);
  if (const auto* d = std::get_if<double>(&r.value)) return decimalText(*d);
  if (const auto* b = std::get_if<bool>(&r.value)) return std::string(*b ? "1" : "0");
  return std::nullopt;
}

std::optional<std::string> LiveAXNode::help() const {
  if (auto d = string(platform::AX::description)) return d;
  return string(platform::AX::help);
}

bool LiveAXNode::enabled() const { return liveValue<bool>(*ax_, element_, platform::AX::enabled).value_or(true); }
bool LiveAXNode::focused() const { return liveValue<bool>(*ax_, element_, platform::AX::focused).value_or(false); }
std::optional<bool> LiveAXNode::selected() const { return liveValue<bool>(*ax_, element_, "AXSelected"); }

std::optional<platform::Rect> LiveAXNode::frame() const {
  auto at = liveValue<platform::Point>(*ax_, element_, platform::AX::position);
  if (!at) return std::nullopt;
  auto size = liveValue<platform::Size>(*ax_, element_, platform::AX::size);
  if (!size) return std::nullopt;
  return platform::Rect{at->x, at->y, size->width, size->height};
}

std::vector<std::string> LiveAXNode::actions() const {
  auto r = ax_->copyActionNames(element_);
  return r.ok() ? r.value : std::vector<std::string>{};
}

bool LiveAXNode::isValueSettable() const {
  auto r = ax_->isAttributeSettable(element_, platform::AX::value);
  return r.ok() && r.value;
}

std::optional<AXMenuShortcut> LiveAXNode::menuShortcut() const {
  auto character = string(platform::AX::menuItemCmdChar);
  std::optional<int64_t> virtualKey;
  if (auto r = ax_->copyAttributeValue(element_, platform::AX::menuItemCmdVirtualKey); r.ok())
    virtualKey = wholeNumber(r.value);
  if (!virtualKey && (!character || character->empty())) return std::nullopt;
  int64_t modifiers = 0;
  if (auto r = ax_->copyAttributeValue(element_, platform::AX::menuItemCmdModifiers); r.ok())
    modifiers = wholeNumber(r.value).value_or(0);
  return AXMenuShortcut(std::move(character), modifiers, virtualKey);
}

std::vector<LiveAXNode> LiveAXNode::liveChildren() const {
  std::optional<std::vector<platform::AXElement>> list;
  const auto r = role();
  if (r && std::find(scrollingRoles.begin(), scrollingRoles.end(), *r) != scrollingRoles.end()) {
    list = liveValue<std::vector<platform::AXElement>>(*ax_, element_, "AXVisibleRows");
    if (!list) list = liveValue<std::vector<platform::AXElement>>(*ax_, element_, "AXVisibleChildren");
  }
  if (!list) list = liveValue<std::vector<platform::AXElement>>(*ax_, element_, platform::AX::children);
  std::vector<LiveAXNode> out;
  if (!list) return out;
  out.reserve(list->size());
  for (const auto& e : *list) out.emplace_back(ax_, e);
  return out;
}

std::vector<AXNodePtr> LiveAXNode::children() const {
  std::vector<AXNodePtr> out;
  for (auto& c : liveChildren()) out.push_back(std::make_shared<const LiveAXNode>(std::move(c)));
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
    if (!best || score < bestScore) {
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

std::vector<platform::AXElement> MenuWalker::flattened(const std::shared_ptr<platform::Accessibility>& ax,
                                                       const std::vector<platform::AXElement>& elements) {
  std::vector<AXNodePtr> nodes;
  nodes.reserve(elements.size());
  for (const auto& e : elements) nodes.push_back(std::make_shared<const LiveAXNode>(ax, e));
  std::vector<platform::AXElement> out;
  for (const auto& n : flattened(nodes)) out.push_back(static_cast<const LiveAXNode&>(*n).element());
  return out;
}

}  // namespace corvane
