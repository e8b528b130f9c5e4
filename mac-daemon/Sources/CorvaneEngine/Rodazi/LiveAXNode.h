#pragma once
// One live accessibility element, read on demand (nothing cached): its text
// attributes, frame, enabled state, actions and children. Also the window of
// an app that best matches a frame, and the roles whose frame clips their
// children. Only what the precision touch probe reads is here so far.
#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneEngine/Rodazi/AXReading.h"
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

// The live reader over the platform's accessibility. So far it presses menu
// items by path, found on the app's menu bar; looks, element presses, values
// and menu listings answer that they are not read on this host yet.
class LiveAXReader final : public AXReading {
 public:
  // Each application element the reader makes gives up on a hung app after this long.
  static constexpr double messagingTimeout = 1.0;

  // `prepare` switches on an app's full accessibility tree once (none: nothing to switch).
  explicit LiveAXReader(std::shared_ptr<platform::Accessibility> ax,
                        std::function<void(int64_t pid)> prepare = nullptr)
      : ax_(std::move(ax)), prepare_(std::move(prepare)) {}

  // Among the app's windows whose frame meets `bounds`, the closest in edges and
  // size; else its focused window; else its first window; else none.
  static std::optional<platform::AXElement> window(platform::Accessibility& ax, const platform::AXElement& app,
                                                   const platform::Rect& bounds);
  // The menus the app has open at its top level ("AXMenu" children of the application element).
  static std::vector<platform::AXElement> openMenus(platform::Accessibility& ax, const platform::AXElement& app);

  AXResult snapshot(int64_t pid, const platform::Rect& bounds, int64_t tab) override;
  AXResult setValue(int64_t tab, const std::string& element, const std::string& value) override;
  AXResult press(int64_t tab, const std::string& element) override;
  using AXReading::menus;
  AXResult menus(int64_t pid, const std::string& scope) override;
  AXResult menu(int64_t pid, const std::string& scope, const std::vector<std::string>& path) override {
    return menu(pid, scope, path, false);
  }
  AXResult menu(int64_t pid, const std::string& scope, const std::vector<std::string>& path, bool apple) override;
  AXResult diff(int64_t pid, const platform::Rect& bounds, int64_t tab, bool consume) override;

 private:
  // The app's "AXMenuBar" on a fresh application element with the time-out; none when missing.
  std::optional<platform::AXElement> menuBar(int64_t pid) const;

  std::shared_ptr<platform::Accessibility> ax_;
  std::function<void(int64_t pid)> prepare_;
};

namespace MenuWalker {
// One listed item of a menu: its trimmed title, its element and whether a
// separator stood before it.
struct Entry {
  std::string title;
  platform::AXElement node;
  bool separatorBefore = false;
};

// The elements with every "AXMenu" replaced, recursively, by its own children.
std::vector<platform::AXElement> flattened(platform::Accessibility& ax, const std::vector<platform::AXElement>& nodes);
// Path keys: components joined with " > ", each trimmed (exact), or also
// lower-cased with every "…" and "..." removed first (loose).
std::string exactKey(const std::vector<std::string>& path);
std::string key(const std::vector<std::string>& path);
// A menu's titled items, flattened, separators noted, an item repeating the
// previous title (or it without its ellipsis) or an earlier title left out;
// at most `max` + 1 entries.
std::vector<Entry> listing(platform::Accessibility& ax, const platform::AXElement& menu, std::size_t max);
// The entry whose title matches the component by exact key, else by loose key.
std::optional<platform::AXElement> pick(const std::string& component, const std::vector<Entry>& entries);
// The menu bar's first item when it is titled "Apple".
std::optional<Entry> appleMenu(platform::Accessibility& ax, const platform::AXElement& bar);
// The other titled top menus, in order.
std::vector<Entry> topMenus(platform::Accessibility& ax, const platform::AXElement& bar);
// The item at the path, from the top menu down; the Apple menu counts only with `apple`.
std::optional<platform::AXElement> find(platform::Accessibility& ax, const std::vector<std::string>& path,
                                        const platform::AXElement& bar, bool apple);
}  // namespace MenuWalker

namespace AXWalker {
inline constexpr std::array<std::string_view, 9> clippingRoles{"AXScrollArea", "AXWindow",  "AXSheet",
                                                               "AXPopover",    "AXDrawer",  "AXTable",
                                                               "AXOutline",    "AXList",    "AXWebArea"};
}  // namespace AXWalker

}  // namespace corvane
