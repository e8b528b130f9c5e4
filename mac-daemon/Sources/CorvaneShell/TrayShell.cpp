#include "CorvaneShell/TrayShell.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMenu>
#include <QMessageBox>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>

#include "CorvaneQtBase/DialogFrame.h"
#include "CorvaneShell/VornTheme.h"
#include "CorvaneShell/HostOnboardingView.h"
#include "CorvaneShell/HostWindow.h"
#include "CorvaneShell/MenuBarHint.h"
#include "CorvaneShell/PairingWindow.h"
#include "CorvaneShell/ArrowView.h"
#include "CorvaneShell/FloatingWidgetView.h"
#include "CorvaneShell/PanelWindow.h"
#include "CorvaneShell/PrivacySettingsWindow.h"
#include "CorvaneApp/Widget/FloatingWidgetController.h"
#include "CorvaneShell/StatusIconPainter.h"

namespace corvane {

namespace {
QString qs(const std::string& s) { return QString::fromStdString(s); }

void call(const std::function<void()>& fn) {
  if (fn) fn();
}

// The logo is drawn in the tray's text colour, as a template image is tinted for
// a light or a dark menu bar; a new palette (the desktop switched between light
// and dark) calls `repaint`.
class PaletteWatch : public QObject {
 public:
  explicit PaletteWatch(std::function<void()> repaint) : repaint_(std::move(repaint)) {
    qApp->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange) repaint_();
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> repaint_;
};
}  // namespace

TrayShell::TrayShell(Log log)
    : log_(std::move(log)), guard_(std::make_unique<QObject>()), pairingCloser_(std::make_unique<PairingWindowCloser>()) {}

TrayShell::~TrayShell() {
  if (tray_) tray_->hide();
  pairingWindow_.reset();
  hostWindow_.reset();
}

QColor TrayShell::ink() { return QGuiApplication::palette().color(QPalette::WindowText); }

void TrayShell::installStatusItem(const StatusMenu& menu, StatusMenuActions actions) {
  actions_ = std::move(actions);
  menu_ = std::make_unique<QMenu>();
  using Id = StatusMenuEntry::Id;
  for (const auto& entry : menu.entries()) {
    QAction* action = nullptr;
    if (entry.separator) {
      action = menu_->addSeparator();
    } else if (entry.id == Id::terminal) {
      terminal_ = new QMenu(VornTheme::controlTitle(entry.title), menu_.get());
      QObject::connect(terminal_, &QMenu::aboutToShow, guard_.get(), [this] { rebuildTerminal(); });
      action = menu_->addMenu(terminal_);
    } else {
      action = menu_->addAction(VornTheme::controlTitle(entry.title));
      if (!entry.key.empty()) action->setShortcut(QKeySequence(QString("Ctrl+") + qs(entry.key).toUpper()));
    }
    std::function<void()> fn;
    switch (entry.id) {
      case Id::setupLine:
      case Id::open:
        fn = [this] { call(actions_.openDashboard); };
        break;
      case Id::copyLink:
        fn = [this] { call(actions_.copyLink); };
        break;
      case Id::checkForUpdates:
        fn = [this] { call(actions_.checkForUpdates); };
        break;
      case Id::autoUpdates:
        fn = [this] { call(actions_.toggleAutoUpdates); };
        break;
      case Id::login:
        fn = [this] { call(actions_.toggleLogin); };
        break;
      case Id::quit:
        fn = [this] { call(actions_.quit); };
        break;
      default:
        break;
    }
    if (fn) QObject::connect(action, &QAction::triggered, guard_.get(), fn);
    entries_[entry.id] = action;
  }
  QObject::connect(menu_.get(), &QMenu::aboutToShow, guard_.get(), [this] { listDevices(); });

  tray_ = std::make_unique<QSystemTrayIcon>();
  tray_->setContextMenu(menu_.get());
  // A click opens the menu, as the menu-bar item does; the context click opens it anyway.
  QObject::connect(tray_.get(), &QSystemTrayIcon::activated, guard_.get(),
                   [this](QSystemTrayIcon::ActivationReason reason) {
                     if (reason != QSystemTrayIcon::Trigger) return;
                     const QRect at = tray_->geometry();
                     menu_->popup(at.isEmpty() ? QCursor::pos() : at.bottomLeft());
                   });
  refresh(menu);
  paletteWatch_ = std::make_unique<PaletteWatch>([this] {
    if (tray_ && shown_) paintIcon();
  });
  tray_->show();
  noteGeometry(100);
}

void TrayShell::refresh(const StatusMenu& menu) {
  for (const auto& entry : menu.entries()) {
    auto found = entries_.find(entry.id);
    if (found == entries_.end()) continue;
    QAction* action = found->second;
    if (!entry.separator && entry.id != StatusMenuEntry::Id::terminal) action->setText(VornTheme::controlTitle(entry.title));
    action->setVisible(entry.visible);
    action->setEnabled(entry.enabled);
    action->setCheckable(entry.checkable);
    if (entry.checkable) action->setChecked(entry.checked);
  }
  if (!tray_) return;
  const auto logo = menu.icon();
  auto now = std::make_pair(logo, menu.dot.hidden() ? std::nullopt : menu.dot.state());
  if (shown_ == now) return;
  shown_ = now;
  shownLogo_ = logo;
  shownDot_ = menu.dot;
  paintIcon();
}

void TrayShell::paintIcon() {
  tray_->setIcon(StatusIconPainter::trayIcon(shownLogo_, shownDot_, ink()));
  tray_->setToolTip(qs(shownLogo_.description));
}

void TrayShell::listDevices() {
  for (QAction* line : deviceLines_) {
    menu_->removeAction(line);
    delete line;
  }
  deviceLines_.clear();
  const auto lines = actions_.deviceLines ? actions_.deviceLines() : std::vector<std::string>{};
  QAction* header = entries_.at(StatusMenuEntry::Id::devicesHeader);
  header->setText(qs(std::string(StatusMenu::devicesHeader(lines.size()))));
  const auto all = menu_->actions();
  const auto at = all.indexOf(header);
  QAction* before = at + 1 < all.size() ? all[at + 1] : nullptr;
  for (const auto& text : lines) {
    auto* line = new QAction(QString(deviceIndent) + VornTheme::controlTitle(text), menu_.get());
    line->setEnabled(false);
    line->setData(StatusMenu::deviceTag);
    menu_->insertAction(before, line);
    deviceLines_.push_back(line);
  }
}

void TrayShell::rebuildTerminal() {
  terminal_->clear();
  const auto entries = actions_.terminalEntries ? actions_.terminalEntries() : std::vector<TerminalMenuEntry>{};
  for (const auto& entry : entries) {
    if (entry.separator) {
      terminal_->addSeparator();
      continue;
    }
    QAction* action = terminal_->addAction(VornTheme::controlTitle(entry.title));
    action->setEnabled(entry.enabled);
    if (entry.action == TerminalMenuEntry::Action::none) continue;
    QObject::connect(action, &QAction::triggered, guard_.get(), [this, entry] {
      if (actions_.terminalAction) actions_.terminalAction(entry);
    });
  }
}

// The tray places the icon once it docks it; where it landed is logged once.
void TrayShell::noteGeometry(int triesLeft) {
  QTimer::singleShot(100, guard_.get(), [this, triesLeft] {
    if (!tray_) return;
    const QRect at = tray_->geometry();
    if (at.isEmpty()) {
      if (triesLeft > 0) noteGeometry(triesLeft - 1);
      return;
    }
    if (log_)
      log_("bandeja: ícone em " + std::to_string(at.x()) + "," + std::to_string(at.y()) + " " +
           std::to_string(at.width()) + "×" + std::to_string(at.height()));
  });
}

void TrayShell::setClipboardText(const std::string& text) {
  if (auto* clipboard = QGuiApplication::clipboard()) clipboard->setText(qs(text));
}

void TrayShell::showMenuBarHint(std::function<void()> onDismiss) {
  hint_ = std::make_unique<MenuBarHint>(std::move(onDismiss));
  hint_->placeAt(tray_ ? tray_->geometry() : QRect());
  hint_->show();
  hint_->raise();
  hint_->activateWindow();
}

bool TrayShell::hintShown() const { return hint_ && hint_->isVisible(); }

int TrayShell::runAlert(const std::string& message, const std::string& informative,
                        const std::vector<std::string>& buttons) {
  QMessageBox box(QMessageBox::Warning, QString(), qs(message));
  box.setInformativeText(qs(informative));
  std::vector<QAbstractButton*> made;
  for (std::size_t i = 0; i < buttons.size(); ++i)
    made.push_back(box.addButton(VornTheme::controlTitle(buttons[i]), i == 0 ? QMessageBox::AcceptRole : QMessageBox::ActionRole));
  if (!made.empty()) box.setDefaultButton(static_cast<QPushButton*>(made.front()));
  corvane::DialogFrame::fit(&box);
  box.raise();
  box.activateWindow();
  box.exec();
  for (std::size_t i = 0; i < made.size(); ++i)
    if (box.clickedButton() == made[i]) return static_cast<int>(i);
  return 0;
}

void TrayShell::askUpdate(const UpdateQuestion& question, std::function<void(std::size_t button)> answer) {
  withdrawUpdateQuestion();
  auto box = std::make_unique<QMessageBox>(QMessageBox::Information, QString(), qs(question.message));
  box->setInformativeText(qs(question.informative));
  box->setWindowModality(Qt::NonModal);
  std::vector<QAbstractButton*> made;
  for (std::size_t i = 0; i < question.buttons.size(); ++i)
    made.push_back(box->addButton(VornTheme::controlTitle(question.buttons[i]), i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole));
  if (!made.empty()) box->setDefaultButton(static_cast<QPushButton*>(made.front()));
  // Closing the window (or Escape) answers as its last button, the one that puts the question off.
  if (!made.empty()) box->setEscapeButton(made.back());
  corvane::DialogFrame::fit(box.get());
  const std::size_t closing = made.empty() ? 0 : made.size() - 1;
  QMessageBox* shown = box.get();
  QObject::connect(shown, &QMessageBox::finished, shown, [this, shown, made, closing, answer = std::move(answer)](int) {
    std::size_t chosen = closing;
    for (std::size_t i = 0; i < made.size(); ++i)
      if (shown->clickedButton() == made[i]) chosen = i;
    // The window goes once this signal has returned; the answer may ask the next question.
    if (question_.get() == shown) question_.release()->deleteLater();
    if (answer) answer(chosen);
  });
  question_ = std::move(box);
  question_->show();
  question_->raise();
  question_->activateWindow();
}

void TrayShell::showPrivacySettings(PrivacySettingsPage page) {
  privacySettings_ = std::make_unique<PrivacySettingsWindow>(std::move(page));
  privacySettings_->show();
  privacySettings_->raise();
  privacySettings_->activateWindow();
}

void TrayShell::withdrawUpdateQuestion() {
  if (!question_) return;
  auto* box = question_.release();
  // No answer: the framework already moved on.
  QObject::disconnect(box, &QMessageBox::finished, nullptr, nullptr);
  box->hide();
  box->deleteLater();
}

bool TrayShell::makeHostWindow(std::shared_ptr<DashboardModel> model, HostWindowActions actions) {
  if (hostWindow_ || !model) return false;
  const std::string appAddress = actions.iPhoneApp;
  hostWindow_ = std::make_unique<HostWindow>(std::move(model), std::move(actions),
                                             [appAddress](std::shared_ptr<DashboardModel> m) -> QWidget* {
                                               return new HostOnboardingView(std::move(m), appAddress);
                                             });
  return true;
}

bool TrayShell::hostWindowVisible() const { return hostWindow_ && hostWindow_->isVisible(); }

void TrayShell::dressHostWindow(bool onboarding) {
  if (hostWindow_) hostWindow_->dress(onboarding);
}

namespace {
// Qt's sizes are whole points up to its own largest widget size.
int windowPoints(double points) {
  if (!(points < double(QWIDGETSIZE_MAX))) return QWIDGETSIZE_MAX;
  return std::max(0, int(points + 0.5));
}
}  // namespace

void TrayShell::setHostWindowSizeLimits(platform::Size minimum, platform::Size maximum) {
  if (!hostWindow_) return;
  hostWindow_->setMinimumSize(windowPoints(minimum.width), windowPoints(minimum.height));
  hostWindow_->setMaximumSize(windowPoints(maximum.width), windowPoints(maximum.height));
}

std::optional<platform::Size> TrayShell::hostWindowContentSize() const {
  if (!hostWindow_) return std::nullopt;
  return platform::Size{double(hostWindow_->width()), double(hostWindow_->height())};
}

void TrayShell::setHostWindowContentSize(platform::Size size) {
  if (hostWindow_) hostWindow_->resize(windowPoints(size.width), windowPoints(size.height));
}

void TrayShell::centerHostWindow() {
  if (hostWindow_) hostWindow_->centre();
}

void TrayShell::showHostWindow() {
  if (!hostWindow_) return;
  hostWindow_->show();
  hostWindow_->raise();
  hostWindow_->activateWindow();
}

bool TrayShell::openPairingWindow(std::shared_ptr<DashboardModel> model, std::function<void()> onClosed) {
  if (pairingWindow_ || !model) return false;
  pairingCloser_->onClose = [this, onClosed = std::move(onClosed)] {
    pairingCloser_->onClose = nullptr;
    // The window goes once the close it is handling is over.
    if (auto* window = pairingWindow_.release()) window->deleteLater();
    if (onClosed) onClosed();
  };
  pairingWindow_ = std::make_unique<PairingWindow>(std::move(model), *pairingCloser_);
  if (auto* screen = QGuiApplication::primaryScreen()) {
    QRect frame(QPoint(0, 0), pairingWindow_->size());
    frame.moveCenter(screen->availableGeometry().center());
    pairingWindow_->move(frame.topLeft());
  }
  pairingWindow_->show();
  raisePairingWindow();
  return true;
}

void TrayShell::raisePairingWindow() {
  if (!pairingWindow_) return;
  pairingWindow_->show();
  pairingWindow_->raise();
  pairingWindow_->activateWindow();
}

void TrayShell::showWidget(std::shared_ptr<FloatingWidgetController> widget,
                           std::shared_ptr<platform::Screens> screens, std::shared_ptr<AppIcon> icons) {
  if (!widget || widgetWindow_) return;
  auto* view = new FloatingWidgetView(widget, std::move(icons));
  widgetWindow_ = std::make_unique<PanelWindow>(widget->panel(), std::move(screens), view);
  widgetWindow_->setWindowTitle("Vorn");
  widgetWindow_->onSync = [view] { view->refresh(); };
  widgetWindow_->sync();
}

void TrayShell::showPointerOverlay(std::shared_ptr<RodaziPointerOverlay> overlay,
                                   std::shared_ptr<platform::Screens> screens) {
  if (!overlay || arrowWindow_) return;
  auto* view = new ArrowView(overlay);
  arrowWindow_ = std::make_unique<PanelWindow>(overlay->panel(), std::move(screens), view);
  arrowWindow_->setWindowTitle("Rodazi");
  arrowWindow_->onSync = [view] { view->refresh(); };
  arrowWindow_->sync();
}

}  // namespace corvane
