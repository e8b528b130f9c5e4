#pragma once
// One live accessibility element, read on demand (nothing cached): its text
// attributes, frame, enabled state, actions and children. Also the window of
// an app that best matches a frame, and the roles whose frame clips their
// children. Only what the precision touch probe reads is here so far.
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Accessibility.h"

namespace corvane {

class LiveAXNode {
 public:
  static constexpr std::array<std::string_view, 5> scrollingRoles{"AXTable", "AXOutline", "AXList", "AXBrowser",
                                                                  "AXScrollArea"};

  LiveAXNode(std::shared_ptr<platform::Accessibility> ax, platform::AXElement element)
      : ax_(std::move(ax)), element_(element) {}

  const platform::AXElement& element() const { return element_; }
  // An attribute as text; none when missing, failed or not text.
  std::optional<std::string> string(const char* attribute) const;
  std::optional<std::string> role() const { return string(platform::AX::role); }
  // "AXPosition" and "AXSize" together; none unless both are of their kinds.
  std::optional<platform::Rect> frame() const;
  // "AXEnabled"; true when missing or not a flag.
  bool enabled() const;
  // The action names; empty when they cannot be read.
  std::vector<std::string> actions() const;
  // "AXVisibleRows" or "AXVisibleChildren" for scrolling roles (the first that
  // reads as a list), "AXChildren" otherwise; empty when none can be read.
  std::vector<LiveAXNode> children() const;
  void setMessagingTimeout(double seconds) const { (void)ax_->setMessagingTimeout(element_, seconds); }
  // A menu item's key equivalent as a menu shows it (modifier symbols, then
  // the key): "⌘C", "⌥⇧⌘S"; none when the item has none.
  std::optional<std::string> menuShortcut() const;

 private:
  std::shared_ptr<platform::Accessibility> ax_;
  platform::AXElement element_;
};

namespace LiveAXReader {
// Among the app's windows whose frame meets `bounds`, the closest in edges and
// size; else its focused window; else its first window; else none.
std::optional<platform::AXElement> window(platform::Accessibility& ax, const platform::AXElement& app,
                                          const platform::Rect& bounds);
// The menus the app has open at its top level ("AXMenu" children of the application element).
std::vector<platform::AXElement> openMenus(platform::Accessibility& ax, const platform::AXElement& app);
}  // namespace LiveAXReader

namespace MenuWalker {
// The elements with every "AXMenu" replaced, recursively, by its own children.
std::vector<platform::AXElement> flattened(platform::Accessibility& ax, const std::vector<platform::AXElement>& nodes);
}  // namespace MenuWalker

namespace AXWalker {
inline constexpr std::array<std::string_view, 9> clippingRoles{"AXScrollArea", "AXWindow",  "AXSheet",
                                                               "AXPopover",    "AXDrawer",  "AXTable",
                                                               "AXOutline",    "AXList",    "AXWebArea"};
}  // namespace AXWalker

}  // namespace corvane
