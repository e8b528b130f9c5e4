#pragma once
// One live accessibility element, read on demand (nothing cached), and the
// live reader that the engine answers accessibility requests through: window
// looks and their changes, presses and values by element id, menu listings
// and menu commands by path.
#include <array>
#include <cstddef>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/Box.h"
#include "CorvaneEngine/Rodazi/AXReading.h"
#include "CorvaneEngine/Rodazi/AXWalker.h"
#include "platform/Accessibility.h"

namespace corvane {

class LiveAXNode final : public AXNode {
 public:
  static constexpr std::array<std::string_view, 5> scrollingRoles{"AXTable", "AXOutline", "AXList", "AXBrowser",
                                                                  "AXScrollArea"};

  LiveAXNode(std::shared_ptr<platform::Accessibility> ax, platform::AXElement element)
      : ax_(std::move(ax)), element_(element) {}

  const platform::AXElement& element() const { return element_; }
  // An attribute as text; none when missing, failed or not text.
  std::optional<std::string> string(const char* attribute) const;

  std::optional<std::string> role() const override { return string(platform::AX::role); }
  std::optional<std::string> subrole() const override { return string(platform::AX::subrole); }
  std::optional<std::string> title() const override { return string(platform::AX::title); }
  std::optional<std::string> identifier() const override { return string(platform::AX::identifier); }
  std::optional<std::string> menuMarkChar() const override { return string(platform::AX::menuItemMarkChar); }
  // Text unchanged; a number as its decimal text, a flag as 1 or 0.
  std::optional<std::string> value() const override;
  // "AXDescription", else "AXHelp".
  std::optional<std::string> help() const override;
  // "AXEnabled"; true when missing or not a flag.
  bool enabled() const override;
  bool focused() const override;
  std::optional<bool> selected() const override;
  // "AXPosition" and "AXSize" together; none unless both are of their kinds.
  std::optional<platform::Rect> frame() const override;
  // The action names; empty when they cannot be read.
  std::vector<std::string> actions() const override;
  // False when the question fails.
  bool isValueSettable() const override;
  std::vector<AXNodePtr> children() const override;
  // None without a virtual key and without a key character.
  std::optional<AXMenuShortcut> menuShortcut() const override;

  // The children as live nodes: "AXVisibleRows" or "AXVisibleChildren" for
  // scrolling roles (the first that reads as a list, even an empty one),
  // "AXChildren" otherwise; empty when none can be read.
  std::vector<LiveAXNode> liveChildren() const;
  void setMessagingTimeout(double seconds) const { (void)ax_->setMessagingTimeout(element_, seconds); }

 private:
  std::shared_ptr<platform::Accessibility> ax_;
  platform::AXElement element_;
};

// The live reader over the platform's accessibility. It remembers, per tab,
// the elements behind the ids of its last look and, per scope, the items of
// its last menu listing; both are kept for the most recently used 64 tabs and
// 64 scopes.
class LiveAXReader final : public AXReading {
 public:
  // Each application element the reader makes gives up on a hung app after this long.
  static constexpr double messagingTimeout = 1.0;
  static constexpr std::size_t rememberedTabs = 64;
  static constexpr std::size_t rememberedScopes = 64;
  static constexpr std::string_view secureFieldMessage =
      "that is a password field; Rodazi never fills it \u2014 ask the user to type it themselves";

  // `prepare` switches on an app's full accessibility tree once (none: nothing to switch).
  explicit LiveAXReader(std::shared_ptr<platform::Accessibility> ax,
                        std::function<void(int64_t pid)> prepare = nullptr)
      : ax_(std::move(ax)), prepare_(std::move(prepare)) {}

  // Among the app's windows whose frame meets `bounds`, the closest in edges and
  // size (the first on ties); else its focused window; else its first window; else none.
  static std::optional<platform::AXElement> window(platform::Accessibility& ax, const platform::AXElement& app,
                                                   const platform::Rect& bounds);
  // The menus the app has open at its top level ("AXMenu" children of the application element).
  static std::vector<platform::AXElement> openMenus(platform::Accessibility& ax, const platform::AXElement& app);

  AXResult snapshot(int64_t pid, const platform::Rect& bounds, int64_t tab) override;
  AXResult setValue(int64_t tab, const std::string& element, const std::string& value) override;
  AXResult press(int64_t tab, const std::string& element) override;
  AXResult menus(int64_t pid, const std::string& scope) override;
  AXResult menus(int64_t pid, const std::string& scope, const std::optional<std::string>& only, bool titles,
                 bool apple) override;
  AXResult menu(int64_t pid, const std::string& scope, const std::vector<std::string>& path) override {
    return menu(pid, scope, path, false);
  }
  AXResult menu(int64_t pid, const std::string& scope, const std::vector<std::string>& path, bool apple) override;
  AXResult diff(int64_t pid, const platform::Rect& bounds, int64_t tab, bool consume) override;

 private:
  using Elements = std::map<std::string, platform::AXElement>;
  // A tab's last remembered look: its items and the element behind each id.
  struct Look {
    std::vector<AXElementInfo> seen;
    Elements elements;
  };
  // A scope's remembered menu items by loose and exact path key.
  struct MenuItems {
    Elements nodes;
    Elements exactNodes;
  };
  // Entries by key, the least recently used dropped past the limit.
  template <class K, class V>
  struct Recent {
    std::list<std::pair<K, V>> order;  // most recently used first
    V* find(const K& key);
    V& put(const K& key, std::size_t limit);
  };
  struct Memory {
    Recent<int64_t, Look> looks;
    Recent<std::string, MenuItems> menus;
  };
  struct Walked {
    AXWalker::Output walk;
    Elements elements;
  };

  // A walk of the window of `pid` that best matches `bounds`; none when it has no window.
  std::optional<Walked> look(int64_t pid, const platform::Rect& bounds);
  // The app's "AXMenuBar" on a fresh application element with the time-out; none when missing.
  std::optional<platform::AXElement> menuBar(int64_t pid) const;
  std::optional<platform::AXElement> resolve(int64_t tab, const std::string& element);
  std::optional<platform::AXElement> menuElement(const std::string& scope, const std::vector<std::string>& path);
  AXResult pressMenuItem(const platform::AXElement& item, const std::vector<std::string>& path);

  std::shared_ptr<platform::Accessibility> ax_;
  std::function<void(int64_t pid)> prepare_;
  Box<Memory> memory_;
};

namespace MenuWalker {
// `flattened` over live elements, for callers that hold elements rather than nodes.
std::vector<platform::AXElement> flattened(const std::shared_ptr<platform::Accessibility>& ax,
                                           const std::vector<platform::AXElement>& elements);
}  // namespace MenuWalker

}  // namespace corvane
