#pragma once
// What the application delegate asks of its windows and tray item, without
// knowing the toolkit that draws them. A run without a desktop with a system
// tray has no view: the delegate then keeps the menu's state for itself only.
// Every call comes on the main thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CorvaneApp/Shell/StatusMenu.h"
#include "CorvaneApp/UpdateQuestion.h"
#include "CorvaneApp/Shell/TerminalMenuModel.h"
#include "platform/Geometry.h"

namespace platform {
class Screens;
}

namespace corvane {

class AppIcon;
class DashboardModel;
class FloatingWidgetController;
class RodaziPointerOverlay;

// What the menu's entries do; each is set by the delegate and holds it weakly.
struct StatusMenuActions {
  std::function<void()> openDashboard;
  std::function<void()> copyLink;
  // The updater's check; empty while this host has no updater.
  std::function<void()> checkForUpdates;
  std::function<void()> toggleAutoUpdates;
  std::function<void()> toggleLogin;
  std::function<void()> quit;
  // The device lines of this opening.
  std::function<std::vector<std::string>()> deviceLines;
  // The Terminal submenu of this opening, and its actions.
  std::function<std::vector<TerminalMenuEntry>()> terminalEntries;
  std::function<void(const TerminalMenuEntry&)> terminalAction;
};

// What the host window's views do, each set by the delegate and holding it weakly.
struct HostWindowActions {
  std::function<void()> onToggleLogin;
  std::function<void()> onQuit;
  std::function<void()> onRestart;
  // Closes one tab on the owner's devices.
  std::function<void(int64_t tabId)> onCloseTab;
  // Disconnects every connected device.
  std::function<void()> onDisconnect;
  // The window is about to close (its close button or the desktop's), still on screen.
  std::function<void()> willClose;
  // Where the owner gets the device app (the welcome page's code and link).
  std::string iPhoneApp;
};

// A System Settings privacy list of the stand-in Mac, as it shows one when asked to open its
// address: the host's row with the owner's switch for it, and whether the running host has it.
struct PrivacySettingsPage {
  std::string title;    // the list's name ("Full Disk Access")
  std::string appName;  // the host's name in the list
  bool on = false;
  // Whether the running host has the access now (a change comes with its next start).
  bool inEffect = false;
  // The owner flipped the switch.
  std::function<void(bool on)> setOn;
};

class ShellView {
 public:
  virtual ~ShellView() = default;
  // Installs the tray item with its menu over the delegate's menu state.
  virtual void installStatusItem(const StatusMenu& menu, StatusMenuActions actions) = 0;
  // The menu state changed: icon, dot and entries follow it.
  virtual void refresh(const StatusMenu& menu) = 0;
  virtual bool hasStatusItem() const = 0;
  // Puts text on the desktop's clipboard, so a person can paste it elsewhere.
  virtual void setClipboardText(const std::string& text) = 0;
  // The first-run hint at the tray icon; `onDismiss` runs when it closes.
  virtual void showMenuBarHint(std::function<void()> onDismiss) = 0;
  virtual bool hintShown() const = 0;
  // A modal warning with an informative text and buttons; answers the index of the button chosen.
  virtual int runAlert(const std::string& message, const std::string& informative,
                       const std::vector<std::string>& buttons) = 0;
  // The updater's question as a window of its own beside the menu, not modal;
  // `answer` gets the index of the button chosen (closing the window counts as
  // the last). A new question replaces one still open.
  virtual void askUpdate(const UpdateQuestion& question, std::function<void(std::size_t button)> answer) = 0;
  // Closes the updater's question still open, without an answer.
  virtual void withdrawUpdateQuestion() = 0;
  // ---- The host window: one per run, built once and kept when it closes.
  // Builds it over the model with its root view; false when this view has no host window.
  virtual bool makeHostWindow(std::shared_ptr<DashboardModel> model, HostWindowActions actions) {
    (void)model;
    (void)actions;
    return false;
  }
  virtual bool hasHostWindow() const { return false; }
  // Whether the host window is on screen.
  virtual bool hostWindowVisible() const { return false; }
  // The onboarding's dark look, or the dashboard's system look.
  virtual void dressHostWindow(bool onboarding) { (void)onboarding; }
  virtual void setHostWindowSizeLimits(platform::Size minimum, platform::Size maximum) {
    (void)minimum;
    (void)maximum;
  }
  // The content's size now; none without a window.
  virtual std::optional<platform::Size> hostWindowContentSize() const { return std::nullopt; }
  virtual void setHostWindowContentSize(platform::Size size) { (void)size; }
  // Centres the window on its screen.
  virtual void centerHostWindow() {}
  // Shows the window, brings it in front of other applications' windows and makes it key.
  virtual void showHostWindow() {}
  // Makes, shows and brings forward the pairing window over the model's pairing
  // fields; `onClosed` runs when it closes, by its close button or "Done"
  // alike. False when this view has no pairing window to show.
  virtual bool openPairingWindow(std::shared_ptr<DashboardModel> model, std::function<void()> onClosed) {
    (void)model;
    (void)onClosed;
    return false;
  }
  // Makes the open pairing window key and brings it in front of other applications' windows.
  virtual void raisePairingWindow() {}
  // The floating widget's and the assistant's arrow's panels drawn on the desktop, following the
  // stand-in Mac's panels on its `screens`; called once each, after the tray item.
  virtual void showWidget(std::shared_ptr<FloatingWidgetController> widget,
                          std::shared_ptr<platform::Screens> screens, std::shared_ptr<AppIcon> icons) {
    (void)widget, (void)screens, (void)icons;
  }
  virtual void showPointerOverlay(std::shared_ptr<RodaziPointerOverlay> overlay,
                                  std::shared_ptr<platform::Screens> screens) {
    (void)overlay, (void)screens;
  }
  // Shows the stand-in Mac's privacy list in a window of its own, in front; a second call
  // replaces the one still open.
  virtual void showPrivacySettings(PrivacySettingsPage page) { (void)page; }
};

}  // namespace corvane
