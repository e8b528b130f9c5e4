#pragma once
// Typed text and key strokes from a viewer to the Mac: the assistant's keys
// are refused without a window of its own and into a password field, and go
// to its own window rather than to whatever is in front; a person's close
// shortcut is checked against the app's menus on the accessibility queue and,
// where the app binds it to closing a window, closes the tab's own window by
// its close button. While such a check is in flight, that viewer's text and
// keys queue behind it on the same serial queue, so their order holds.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/Access/AXResult.h"
#include "CorvaneCore/Box.h"
#include "CorvaneCore/Outbound/ServerMessage.h"
#include "CorvaneCore/Wire/InputTypes.h"
#include "CorvaneEngine/Bridge/FocusProbe.h"
#include "CorvaneEngine/Server/ViewerLink.h"

namespace corvane {

class SerialQueue;

// What closing a tab's window by the shortcut needs of the tabs: whether the
// viewer may close the tab, which process to close a window in, and the press
// of the window's close button (blocking; run on the accessibility queue).
class TabWindowCloser {
 public:
  virtual ~TabWindowCloser() = default;
  virtual bool mayClose(int64_t tabId, ViewerId viewer, std::string_view doing) = 0;
  virtual std::optional<int64_t> macClosePid(int64_t windowId) = 0;
  virtual void pressClose(int64_t windowId, int64_t pid, const std::string& who) = 0;
};

class KeyRouting : public std::enable_shared_from_this<KeyRouting> {
 public:
  static constexpr std::string_view noWindowText = "your keys have no window of yours to go to; open a window first";
  static constexpr std::string_view passwordKeyText =
      "that key would write into a password field; Rodazi never types there";
  static constexpr std::string_view closeDoing = "fechar pelo ⌘W";

  // A tab as the key routes see it.
  struct TabRef {
    int64_t id = 0;
    std::optional<int64_t> windowId;  // none: no window record (the desktop tab)
    std::optional<int64_t> pid;
    bool adapted = false;             // it has a window adapter
  };

  struct Services {
    std::function<void(const std::string&)> log;
    std::function<void(ViewerId, const ServerMessage&)> send;
    std::function<bool(ViewerId)> isAgent;
    std::function<std::string(ViewerId)> deviceName;  // "dispositivo" when unnamed
    std::function<std::set<int64_t>(ViewerId)> tabsOwned;
    std::function<std::optional<TabRef>(ViewerId)> focusedTab;
    // The assistant's routing tab, and whether the per-window deliverer is there.
    std::function<std::optional<TabRef>(ViewerId)> agentRoutingTab;
    std::function<bool()> windowInputAvailable;
    std::function<std::optional<FocusProbe::Reading>(std::optional<int64_t> pid)> focusReader;
    // Input entry: the input is noted and the assistant's click watches close.
    std::function<void(ViewerId)> noteInput;
    std::function<void(ViewerId)> closeClickWatches;
    std::function<void(ViewerId)> showPointerTyping;
    std::function<void(ViewerId)> keepAgentWindowInFront;
    // The owner's keyboard path. A person's keys first hold it until the
    // window of the tab they look at is in front with the keyboard.
    std::function<void(ViewerId)> keysReachTab;
    std::function<void(const std::string&)> typeText;
    std::function<void(const std::string& name, const std::vector<KeyModifier>&)> keyStroke;
    // The per-window deliverer.
    std::function<void(const std::string&, int64_t pid)> windowText;
    std::function<void(uint16_t code, std::optional<std::u16string> unicode, uint64_t flags, int64_t pid)> windowKey;
    // The app's menus (scope "tab-<id>"); a reader that cannot read answers a failure.
    std::function<AXResult(int64_t pid, const std::string& scope)> menus;
    std::shared_ptr<TabWindowCloser> closer;
  };

  static std::shared_ptr<KeyRouting> make(SerialQueue& axQueue, Services services);

  void typeText(ViewerId viewer, const std::string& text);
  void key(ViewerId viewer, const std::string& name, const std::vector<KeyModifier>& modifiers);

  bool refusedKeysWithoutAWindow(ViewerId viewer);
  std::optional<sm::Focus> secureFieldRefusal(ViewerId viewer);
  std::optional<TabRef> agentKeyboardTab(ViewerId viewer);
  std::optional<int64_t> agentKeyboardPid(ViewerId viewer);
  void afterHeldKeys(ViewerId viewer, std::function<void()> action);
  void holdKeys(ViewerId viewer, int count);
  bool closesTabWindowByShortcut(const std::string& name, const std::vector<KeyModifier>& modifiers, ViewerId viewer);
  int keysHeld(ViewerId viewer) const;

  // The log line of a key with modifiers; letters are never named.
  static std::string keyLine(std::string_view name, const std::vector<KeyModifier>& modifiers,
                             const std::string& device);

 private:
  KeyRouting(SerialQueue& axQueue, Services services);
  void log(const std::string& line) const;
  void send(ViewerId viewer, const ServerMessage& message) const;
  bool isAgent(ViewerId viewer) const { return services_.isAgent && services_.isAgent(viewer); }

  SerialQueue& axQueue_;
  const Services services_;
  Box<std::map<ViewerId, int>> keysHeld_;
};

}  // namespace corvane
