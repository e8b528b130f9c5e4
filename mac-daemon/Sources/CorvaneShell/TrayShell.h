#pragma once
// The host's tray item: the icon with its badge painted in the tray's text
// colour, the status menu built from the delegate's menu state (device lines
// and the Terminal submenu rebuilt at every opening), the desktop clipboard,
// the first-run hint, modal alerts and the updater's questions. Lives on the GUI thread.
#include <QColor>

#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <memory>
#include <string>
#include <vector>

#include "CorvaneApp/Shell/ShellView.h"

class QAction;
class QMenu;
class QMessageBox;
class QObject;
class QSystemTrayIcon;

namespace corvane {

class HostWindow;
class MenuBarHint;
class PanelWindow;
class PairingWindow;
class PairingWindowCloser;
class PrivacySettingsWindow;

class TrayShell : public ShellView {
 public:
  using Log = std::function<void(const std::string&)>;
  explicit TrayShell(Log log);
  ~TrayShell() override;

  void installStatusItem(const StatusMenu& menu, StatusMenuActions actions) override;
  void refresh(const StatusMenu& menu) override;
  bool hasStatusItem() const override { return tray_ != nullptr; }
  void setClipboardText(const std::string& text) override;
  void showMenuBarHint(std::function<void()> onDismiss) override;
  bool hintShown() const override;
  int runAlert(const std::string& message, const std::string& informative,
               const std::vector<std::string>& buttons) override;
  void askUpdate(const UpdateQuestion& question, std::function<void(std::size_t button)> answer) override;
  void withdrawUpdateQuestion() override;
  bool makeHostWindow(std::shared_ptr<DashboardModel> model, HostWindowActions actions) override;
  bool hasHostWindow() const override { return hostWindow_ != nullptr; }
  bool hostWindowVisible() const override;
  void dressHostWindow(bool onboarding) override;
  void setHostWindowSizeLimits(platform::Size minimum, platform::Size maximum) override;
  std::optional<platform::Size> hostWindowContentSize() const override;
  void setHostWindowContentSize(platform::Size size) override;
  void centerHostWindow() override;
  void showHostWindow() override;
  // For tests: the host window once made.
  HostWindow* hostWindow() const { return hostWindow_.get(); }
  bool openPairingWindow(std::shared_ptr<DashboardModel> model, std::function<void()> onClosed) override;
  void raisePairingWindow() override;
  // For tests: the pairing window while it is open.
  PairingWindow* pairingWindow() const { return pairingWindow_.get(); }
  void showWidget(std::shared_ptr<FloatingWidgetController> widget, std::shared_ptr<platform::Screens> screens,
                  std::shared_ptr<AppIcon> icons) override;
  void showPointerOverlay(std::shared_ptr<RodaziPointerOverlay> overlay,
                          std::shared_ptr<platform::Screens> screens) override;
  void showPrivacySettings(PrivacySettingsPage page) override;
  // For tests: the stand-in's privacy settings window once shown.
  PrivacySettingsWindow* privacySettings() const { return privacySettings_.get(); }
  // For tests: the widget's and the arrow's windows once shown.
  PanelWindow* widgetWindow() const { return widgetWindow_.get(); }
  PanelWindow* arrowWindow() const { return arrowWindow_.get(); }

  // For tests: the menu, its Terminal submenu, the tray item and the hint.
  QMenu* menu() const { return menu_.get(); }
  QMenu* terminalMenu() const { return terminal_; }
  QSystemTrayIcon* tray() const { return tray_.get(); }
  MenuBarHint* hint() const { return hint_.get(); }
  // The updater's question still open, none after it was answered or withdrawn.
  QMessageBox* updateQuestion() const { return question_.get(); }
  // The colour the icon is drawn in: the tray's text colour.
  static QColor ink();
  // Device lines stand one level in under their header; a menu of the desktop's
  // has no indentation levels, so the level is drawn as leading spaces.
  static constexpr const char* deviceIndent = "    ";

 private:
  void listDevices();
  void rebuildTerminal();
  void noteGeometry(int triesLeft);
  void paintIcon();

  Log log_;
  StatusMenuActions actions_;
  std::unique_ptr<QMenu> menu_;
  QMenu* terminal_ = nullptr;
  std::unique_ptr<QSystemTrayIcon> tray_;
  std::map<StatusMenuEntry::Id, QAction*> entries_;
  std::vector<QAction*> deviceLines_;
  std::unique_ptr<MenuBarHint> hint_;
  std::unique_ptr<QMessageBox> question_;
  // What the icon shows now, so an unchanged state is not painted again.
  std::optional<std::pair<StatusSymbol::Logo, std::optional<MenuBarState>>> shown_;
  StatusSymbol::Logo shownLogo_ = StatusSymbol::plain();
  StatusDot shownDot_;
  std::unique_ptr<QObject> guard_;
  // Paints the icon again in the new text colour when the desktop's palette changes.
  std::unique_ptr<QObject> paletteWatch_;
  // One closer for every pairing window; it outlives the window it watches.
  std::unique_ptr<PairingWindowCloser> pairingCloser_;
  std::unique_ptr<PairingWindow> pairingWindow_;
  std::unique_ptr<HostWindow> hostWindow_;
  std::unique_ptr<PanelWindow> widgetWindow_;
  std::unique_ptr<PanelWindow> arrowWindow_;
  std::unique_ptr<PrivacySettingsWindow> privacySettings_;
};

}  // namespace corvane
