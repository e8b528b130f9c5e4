#pragma once
// The dashboard's pages beside Home: Devices (pairing, the paired devices
// with their unlock rights, the other Macs and the unlock card), Remote
// access, Permissions and Settings, each drawn from its Qt-free content over
// the same page frame as Home and drawn again when what it read changes.
// The assistant's section is RodaziPages.h.
#include <QColor>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CorvaneApp/Dashboard/DashSection.h"
#include "CorvaneApp/Dashboard/DevicesContent.h"
#include "CorvaneApp/Dashboard/PermissionsContent.h"
#include "CorvaneApp/Dashboard/RemoteAccessContent.h"
#include "CorvaneApp/Dashboard/SettingsContent.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace corvane {

class DashboardModel;
class KitSwitch;
class ModelRedraw;
class SectionScaffold;
class StatusHeader;

// Puts the model's pairing link on the Mac's pasteboard and the desktop's
// clipboard, replacing what they held; without a link nothing changes.
void copyPairingLink(const DashboardModel& model);

// Opens an address in the desktop's own browser (the stand-in Mac's workspace
// only journals it). Tests put their own opener here; none: Qt's.
namespace DesktopBrowser {
void open(const std::string& address);
void useOpener(std::function<void(const std::string&)> opener);
}  // namespace DesktopBrowser

// The pages' buttons: the default look, the bordered prominent one (white on
// the accent colour) and the destructive one (red text); `large` is the large
// control size.
enum class PageButtonLook { plain, prominent, destructive };
QPushButton* pageButton(const std::string& title, PageButtonLook look = PageButtonLook::plain, bool large = false);
// Where a push button's title stands, from the button's top at its own size: the style centres
// the title in the button's contents. For a row aligned on its texts' first baseline.
int buttonBaseline(const QPushButton* button);

// The pages' pop-up picker, drawn as the kit's controls are: the plain
// button's light rounded fill without a bevel or outline, the chosen item's
// title and the up-and-down chevrons at the trailing end. It stays a combo box
// for the keyboard (arrows, Space, typing an item's first letters) and for
// accessibility; a ring of the accent colour shows focus reached by the keyboard.
QComboBox* pagePicker(QWidget* parent = nullptr);
// Dresses `field` as the kit's rounded-border text field: white, a hairline
// border rounded like the buttons, accent-coloured while it has the focus.
void kitField(QLineEdit* field);
// The colours both are drawn in (what the screen tests look for).
namespace KitControlColors {
QColor pickerFill();
QColor fieldFill();
QColor fieldBorder();
}  // namespace KitControlColors

// The kit's own confirmation sheet, in place of the desktop's message box: a
// card with a title, a message and the kit's buttons, over the window it asks
// for, which it dims and keeps from input while it is open. Any button closes
// it; Escape chooses the last button added with `cancels`. `onClosed` hears
// which button (its index), or none when the sheet went without a choice.
class KitSheet : public QWidget {
 public:
  KitSheet(QWidget* over, const std::string& title, const std::string& message);
  QPushButton* addButton(const std::string& title, PageButtonLook look, bool cancels = false);
  // Over the window of `over`, in front, with the cancelling (else the last) button focused.
  void open();
  // Opens it and waits for the choice; the index of the chosen button, or none.
  std::optional<std::size_t> exec();
  QString title() const;
  QString message() const;
  const std::vector<QPushButton*>& buttons() const { return buttons_; }
  QPushButton* cancelButton() const { return cancel_; }
  std::function<void(std::optional<std::size_t>)> onClosed;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void finish(std::optional<std::size_t> chosen);
  QWidget* card_ = nullptr;
  class QLabel* title_ = nullptr;
  class QLabel* message_ = nullptr;
  class QHBoxLayout* row_ = nullptr;
  std::vector<QPushButton*> buttons_;
  QPushButton* cancel_ = nullptr;
  bool finished_ = false;
};

// A page of one section: the scaffold with the section's heading.
class SectionPage : public QWidget {
 public:
  ~SectionPage() override;
  SectionScaffold* scaffold() const { return scaffold_; }

 protected:
  SectionPage(DashSection section, std::string subtitle, QWidget* parent);
  // Takes every block away and puts the heading back.
  void restart();
  // Draws through `draw` now and again whenever a model value it read changes.
  void drawFrom(const std::shared_ptr<DashboardModel>& model, std::function<void()> draw);
  // Draws again on the next turn of the event loop (a change of the page's
  // own state), so a button is never deleted inside its own click.
  void drawSoon();

 private:
  DashSection section_;
  std::string subtitle_;
  SectionScaffold* scaffold_ = nullptr;
  std::unique_ptr<ModelRedraw> redraw_;
  bool drawPending_ = false;
};

class DevicesSection : public SectionPage {
 public:
  DevicesSection(std::shared_ptr<DashboardModel> model, std::function<void()> onGoToRemote, QWidget* parent = nullptr);

  // For tests: what the page shows now and its controls.
  const DevicesContent& content() const { return content_; }
  const UnlockForm& form() const { return form_; }
  QPushButton* pairButton() const { return pairButton_; }
  QPushButton* copyLinkButton() const { return copyLink_; }
  QLabel* addressLine() const { return addressLine_; }
  QLineEdit* passwordField() const { return field_; }
  QPushButton* saveButton() const { return save_; }
  QPushButton* cancelButton() const { return cancel_; }
  QPushButton* changeButton() const { return change_; }
  QPushButton* removeButton() const { return remove_; }
  QLabel* problemLine() const { return problem_; }
  KitSwitch* unlockSwitch(const std::string& deviceId) const;
  QPushButton* allowButton() const { return allow_; }
  QPushButton* cancelUnlockButton() const { return cancelUnlock_; }
  StatusHeader* noticeRow() const { return notice_; }
  QWidget* remoteCard() const { return remoteCard_; }
  // What Return or "Save" runs.
  void savePassword();

 private:
  void draw();
  QWidget* pairingCard();
  QWidget* deviceGroup(const DevicesContent::DeviceRow& row);
  QWidget* unlockCard();

  std::shared_ptr<DashboardModel> model_;
  std::function<void()> onGoToRemote_;
  UnlockForm form_;
  DevicesContent content_;
  QPushButton *pairButton_ = nullptr, *copyLink_ = nullptr, *save_ = nullptr, *cancel_ = nullptr,
              *change_ = nullptr, *remove_ = nullptr, *allow_ = nullptr, *cancelUnlock_ = nullptr;
  QLineEdit* field_ = nullptr;
  QLabel* problem_ = nullptr;
  QLabel* addressLine_ = nullptr;
  StatusHeader* notice_ = nullptr;
  QWidget* remoteCard_ = nullptr;
  std::map<std::string, KitSwitch*> switches_;
  bool fieldHadFocus_ = false;
};

// The Tailscale mark: three rows of three dots, the checkerboard's odd dots faint.
class TailscaleMark : public QWidget {
 public:
  TailscaleMark(double size, QColor color, QWidget* parent = nullptr);
  const TailscaleMarkGeometry& geometry() const { return geometry_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  TailscaleMarkGeometry geometry_;
  QColor color_;
};

class RemoteAccessSection : public SectionPage {
 public:
  explicit RemoteAccessSection(std::shared_ptr<DashboardModel> model, QWidget* parent = nullptr);
  const RemoteAccessContent& content() const { return content_; }
  QLabel* address() const { return address_; }
  QPushButton* getButton() const { return get_; }
  // Opens the package's Tailscale download page in the desktop's browser and through the Mac's workspace.
  void openTailscale();

 private:
  void draw();
  std::shared_ptr<DashboardModel> model_;
  RemoteAccessContent content_;
  QLabel* address_ = nullptr;
  QPushButton* get_ = nullptr;
};

class PermissionsSection : public SectionPage {
 public:
  PermissionsSection(std::shared_ptr<DashboardModel> model, std::function<void()> onRestart, QWidget* parent = nullptr);
  const PermissionsContent& content() const { return content_; }
  // The button at the right of a row ("Allow" or "Open System Settings"); none while granted.
  QPushButton* rowButton(PermissionPane pane) const;
  QPushButton* restartButton() const { return restart_; }

 private:
  void draw();
  void run(const PermissionsContent::Row& row);
  std::shared_ptr<DashboardModel> model_;
  std::function<void()> onRestart_;
  PermissionsContent content_;
  std::map<PermissionPane, QPushButton*> buttons_;
  QPushButton* restart_ = nullptr;
};

class SettingsSection : public SectionPage {
 public:
  SettingsSection(std::shared_ptr<DashboardModel> model, std::function<void()> onToggleLogin,
                  std::function<void()> onQuit, QWidget* parent = nullptr);
  ~SettingsSection() override;
  const SettingsContent& content() const { return content_; }
  // The control at the right of the row that runs `action` (for removals, the device's).
  QWidget* control(SettingsContent::Action action, const std::string& deviceId = {}) const;
  // The token change's confirmation while it shows.
  KitSheet* tokenDialog() const { return dialog_; }
  QPushButton* quitButton() const { return quit_; }

 private:
  void draw();
  void run(const SettingsContent::Row& row, bool on);
  void confirmToken();
  QWidget* card(std::string_view title, const std::vector<SettingsContent::Row>& rows);

  std::shared_ptr<DashboardModel> model_;
  std::function<void()> onToggleLogin_, onQuit_;
  SettingsContent content_;
  KitSheet* dialog_ = nullptr;
  QPushButton* quit_ = nullptr;
  struct Control {
    SettingsContent::Action action;
    std::string deviceId;
    QWidget* widget;
  };
  std::vector<Control> controls_;
};

}  // namespace corvane
