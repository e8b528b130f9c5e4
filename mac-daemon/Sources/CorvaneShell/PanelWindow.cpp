#include "CorvaneShell/PanelWindow.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

#include "platform/Panels.h"
#include "platform/Screens.h"

namespace corvane {

PanelWindow::PanelWindow(std::shared_ptr<platform::Panel> panel, std::shared_ptr<platform::Screens> screens,
                         QWidget* content)
    : QWidget(nullptr,
              Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      panel_(std::move(panel)),
      screens_(std::move(screens)),
      content_(content) {
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_TranslucentBackground);
  setFocusPolicy(Qt::NoFocus);
  content_->setParent(this);
  content_->setGeometry(rect());
  timer_.setInterval(refreshMs);
  QObject::connect(&timer_, &QTimer::timeout, this, [this] { sync(); });
  timer_.start();
}

QRect PanelWindow::placed(const platform::Rect& frame, platform::Size mac, const QRect& screen) {
  const double sx = mac.width > 0 ? screen.width() / mac.width : 1;
  const double sy = mac.height > 0 ? screen.height() / mac.height : 1;
  const double top = (mac.height - frame.maxY()) * sy;
  return QRect(screen.x() + int(std::lround(frame.x * sx)), screen.y() + int(std::lround(top)),
               int(std::lround(frame.width * sx)), int(std::lround(frame.height * sy)));
}

void PanelWindow::sync() {
  const bool visible = panel_->isVisible();
  if (visible) {
    platform::Size mac{0, 0};
    if (screens_) {
      auto list = screens_->screens();
      if (!list.empty()) mac = {list.front().frame.width, list.front().frame.height};
    }
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->geometry() : QRect(0, 0, int(mac.width), int(mac.height));
    const QRect at = placed(panel_->frame(), mac, area);
    if (at != geometry()) setGeometry(at);
    const bool passes = panel_->ignoresMouseEvents();
    if (passes != passesInput_) {
      passesInput_ = passes;
      // A window's flags change only while it is hidden: it shows again below.
      setWindowFlag(Qt::WindowTransparentForInput, passes);
    }
    if (!isVisible()) {
      show();
      raise();  // above what was shown before it, also where no window manager keeps it on top
    }
  } else if (isVisible()) {
    hide();
  }
  const int every = visible ? refreshMs : hiddenRefreshMs;
  if (timer_.interval() != every) timer_.setInterval(every);
  if (onSync) onSync();
}

void PanelWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  content_->setGeometry(rect());
}

}  // namespace corvane
