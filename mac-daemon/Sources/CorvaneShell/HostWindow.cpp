#include "CorvaneShell/HostWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QScreen>
#include <QVBoxLayout>

namespace corvane {

HostWindow::HostWindow(std::shared_ptr<DashboardModel> model, HostWindowActions actions,
                       VornWindowView::OnboardingMaker onboarding)
    : QWidget(nullptr, Qt::Window), willClose_(actions.willClose) {
  setWindowTitle(title);
  setAttribute(Qt::WA_DeleteOnClose, false);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  root_ = new VornWindowView(std::move(model), std::move(actions), std::move(onboarding), this);
  layout->addWidget(root_);
}

void HostWindow::dress(bool onboarding) {
  dark_ = onboarding;
  if (!onboarding) {
    // The standard window background of the system's look.
    setPalette(QApplication::palette());
    setAutoFillBackground(true);
    return;
  }
  QPalette dark = QApplication::palette();
  dark.setColor(QPalette::Window, Qt::black);
  dark.setColor(QPalette::WindowText, Qt::white);
  dark.setColor(QPalette::Base, QColor(28, 28, 30));
  dark.setColor(QPalette::Text, Qt::white);
  dark.setColor(QPalette::Button, QColor(44, 44, 46));
  dark.setColor(QPalette::ButtonText, Qt::white);
  setPalette(dark);
  setAutoFillBackground(true);
}

void HostWindow::centre() {
  QScreen* screen = isVisible() && this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  QRect frame = frameGeometry();
  frame.moveCenter(screen->availableGeometry().center());
  move(frame.topLeft());
}

void HostWindow::closeEvent(QCloseEvent* event) {
  // The delegate hears of it while the window is still on screen.
  if (willClose_) willClose_();
  event->accept();
}

}  // namespace corvane
