#include "CorvaneShell/PrecisionLabWindowController.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QImage>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <QVBoxLayout>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <chrono>
#include <cstdlib>

#include "CorvaneShell/PrecisionLabView.h"
#include "CorvaneEngine/Input/PrecisionLabWindow.h"
#include "platform/WindowChannel.h"

namespace corvane {

namespace {

namespace json = boost::json;
using platform::WindowChannel::Kind;

// The lab's top-level window: drawn in the sidebar colour under its content,
// and telling its controller before it closes.
class LabWindowWidget final : public QWidget {
 public:
  std::function<void()> willClose;

 protected:
  void closeEvent(QCloseEvent* e) override {
    if (willClose) willClose();
    e->accept();
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), PrecisionLabPalette::of(*this, PrecisionLabPalette::Name::sidebar));
  }
};

bool labNoDisplay() {
  auto empty = [](const char* name) {
    const char* v = std::getenv(name);
    return !v || !*v;
  };
  return empty("DISPLAY") && empty("WAYLAND_DISPLAY") && empty("QT_QPA_PLATFORM");
}

}  // namespace

// ---------------------------------------------------------------- controller

PrecisionLabWindowController::PrecisionLabWindowController(std::function<void(int64_t)> onClose)
    : onClose_(std::move(onClose)) {
  auto window = std::make_unique<LabWindowWidget>();
  window->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                         Qt::WindowMaximizeButtonHint);
  window->setWindowTitle(QString::fromUtf8(PrecisionLabWindow::title.data(),
                                           static_cast<qsizetype>(PrecisionLabWindow::title.size())));
  window->setAttribute(Qt::WA_ShowWithoutActivating);
  window->willClose = [this] { windowWillClose(); };
  auto* layout = new QVBoxLayout(window.get());
  layout->setContentsMargins(0, 0, 0, 0);
  view_ = new PrecisionLabView(window.get());
  layout->addWidget(view_);
  window->resize(width, height);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    window->move(area.center() - QPoint(width / 2, height / 2));
  }
  window_ = std::move(window);
  number_ = static_cast<int64_t>(window_->winId());
}

PrecisionLabWindowController::~PrecisionLabWindowController() = default;

void PrecisionLabWindowController::windowWillClose() {
  if (onClose_) onClose_(number_);
}

std::map<int64_t, std::unique_ptr<PrecisionLabWindowController>>& PrecisionLabWindowController::controllers() {
  static std::map<int64_t, std::unique_ptr<PrecisionLabWindowController>> all;
  return all;
}

int64_t PrecisionLabWindowController::show(std::function<void(int64_t)> onClose) {
  auto controller = std::make_unique<PrecisionLabWindowController>(std::move(onClose));
  // In front, without taking the keyboard or activating the application.
  controller->window().show();
  controller->window().raise();
  const int64_t number = controller->number();
  controllers()[number] = std::move(controller);
  return number;
}

bool PrecisionLabWindowController::close(int64_t windowNumber) {
  auto it = controllers().find(windowNumber);
  if (it == controllers().end()) return false;
  auto controller = std::move(it->second);
  controllers().erase(it);
  controller->window().close();
  return true;
}

int PrecisionLabWindowController::runAsChild(int& argc, char** argv) {
  const pid_t parent = ::getppid();
  // Re-parented to the first process: the host is gone already.
  if (parent <= 1) return 0;
  const int watch = static_cast<int>(::syscall(SYS_pidfd_open, parent, 0));
  if (watch < 0) return 0;
  // The host may have ended between the two calls, and its id passed on to
  // another process: only a parent that is still ours is watched.
  if (::getppid() != parent) {
    ::close(watch);
    return 0;
  }
  const auto channel = platform::WindowChannel::inherited();
  ::unsetenv(platform::WindowChannel::descriptorVariable);
  // Without any display the window still runs for the window server's mirror.
  if (labNoDisplay()) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);

  int status = 0;
  {
    QApplication app(argc, argv);
    QSocketNotifier parentWatch(watch, QSocketNotifier::Read);
    QObject::connect(&parentWatch, &QSocketNotifier::activated, [] { QCoreApplication::exit(0); });
    const int64_t number = show([](int64_t) { QCoreApplication::quit(); });
    std::unique_ptr<PrecisionLabMirror> mirror;
    if (channel) mirror = std::make_unique<PrecisionLabMirror>(*channel, *controllers().at(number));
    app.exec();
    parentWatch.setEnabled(false);
    mirror.reset();
    controllers().clear();
  }
  ::close(watch);
  return status;
}

// ---------------------------------------------------------------- mirror

struct PrecisionLabMirror::Parts final : QObject {
  int fd;
  PrecisionLabWindowController& controller;
  QSocketNotifier reader;
  QTimer pace;
  platform::WindowChannel::Decoder decoder;
  std::string lastReport;
  bool grabbing = false;
  bool open = true;
  std::chrono::steady_clock::time_point lastPicture{};

  Parts(int descriptor, PrecisionLabWindowController& c)
      : fd(descriptor), controller(c), reader(descriptor, QSocketNotifier::Read) {
    pace.setSingleShot(true);
    QObject::connect(&pace, &QTimer::timeout, this, [this] { sendNow(); });
    QObject::connect(&reader, &QSocketNotifier::activated, this, [this] { readSome(); });
    qApp->installEventFilter(this);
    controller.view().onChange = [this] { schedule(); };
    schedule();
  }

  ~Parts() override {
    qApp->removeEventFilter(this);
    controller.view().onChange = nullptr;
    ::close(fd);
  }

  bool eventFilter(QObject* watched, QEvent* e) override {
    if (!grabbing && open && (e->type() == QEvent::Paint || e->type() == QEvent::UpdateRequest)) {
      auto* widget = qobject_cast<QWidget*>(watched);
      if (widget && widget->window() == &controller.window()) schedule();
    }
    return false;
  }

  // A picture at most every 33 ms: a burst of repaints ends in one picture.
  void schedule() {
    if (!open || pace.isActive()) return;
    const auto since = std::chrono::steady_clock::now() - lastPicture;
    const auto gap = std::chrono::milliseconds(minimumGapMilliseconds) -
                     std::chrono::duration_cast<std::chrono::milliseconds>(since);
    pace.start(static_cast<int>(std::max<int64_t>(0, gap.count())));
  }

  std::string report() const {
    auto& view = controller.view();
    json::array elements;
    for (const auto& element : view.shown()) {
      auto it = view.views().find(element.id);
      if (it == view.views().end() || element.panel()) continue;
      json::object o;
      o["id"] = element.id;
      o["name"] = element.name;
      const auto& f = element.frame;
      const QPoint origin = view.mapTo(&controller.window(), QPoint(0, 0));
      o["frame"] = json::array{f.x + origin.x(), f.y + origin.y(), f.width, f.height};
      if (element.button()) {
        o["role"] = "AXButton";
      } else if (auto* label = dynamic_cast<PrecisionLabLabel*>(it->second)) {
        o["role"] = "AXStaticText";
        o["value"] = label->fullText().toStdString();
      } else if (auto* field = dynamic_cast<QPlainTextEdit*>(it->second)) {
        o["role"] = "AXTextField";
        o["value"] = field->toPlainText().toStdString();
      } else {
        continue;
      }
      elements.push_back(std::move(o));
    }
    json::object window{{"title", std::string(PrecisionLabWindow::title)},
                        {"width", controller.window().width()},
                        {"height", controller.window().height()},
                        {"elements", std::move(elements)}};
    return json::serialize(window);
  }

  void sendNow() {
    if (!open) return;
    auto current = report();
    if (current != lastReport) {
      if (!platform::WindowChannel::send(fd, Kind::window, current)) return gone();
      lastReport = std::move(current);
    }
    grabbing = true;
    QImage image = controller.window().grab().toImage();
    grabbing = false;
    lastPicture = std::chrono::steady_clock::now();
    const QSize logical = controller.window().size();
    if (image.size() != logical) image = image.scaled(logical, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    image = image.convertToFormat(QImage::Format_ARGB32);  // B, G, R, A in memory
    const auto body = platform::WindowChannel::pictureBody(image.width(), image.height(),
                                                          static_cast<int>(image.bytesPerLine()), image.constBits());
    if (!body.empty() && !platform::WindowChannel::send(fd, Kind::picture, body)) gone();
  }

  void readSome() {
    char buf[4096];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return gone();
    std::vector<platform::WindowChannel::Message> messages;
    if (!decoder.feed(std::string_view(buf, static_cast<std::size_t>(n)), messages)) return gone();
    for (const auto& m : messages) handle(m);
  }

  void handle(const platform::WindowChannel::Message& m) {
    boost::system::error_code ec;
    const auto v = json::parse(m.body, ec);
    const auto* o = ec ? nullptr : v.if_object();
    if (m.kind == Kind::close) {
      controller.window().close();
    } else if (m.kind == Kind::resize && o) {
      // The window server fitted the window: the page follows, and the next report tells its new frames.
      const auto w = o->if_contains("width"), h = o->if_contains("height");
      if (!w || !h || !w->is_number() || !h->is_number()) return;
      const double width = w->to_number<double>(), height = h->to_number<double>();
      if (!(width >= 1 && width <= 16384 && height >= 1 && height <= 16384)) return;
      controller.window().resize(static_cast<int>(std::lround(width)), static_cast<int>(std::lround(height)));
    } else if (m.kind == Kind::number && o) {
      // Both sides name the window by the window server's number.
      const auto* number = o->if_contains("window");
      if (!number || !number->is_int64()) return;
      auto& all = PrecisionLabWindowController::controllers();
      for (auto it = all.begin(); it != all.end(); ++it)
        if (it->second.get() == &controller) {
          auto held = std::move(it->second);
          all.erase(it);
          held->renumber(number->as_int64());
          all[held->number()] = std::move(held);
          break;
        }
    } else if (m.kind == Kind::appearance && o) {
      // The Mac's appearance: the window's colours say which palette the page draws.
      const auto* dark = o->if_contains("dark");
      if (!dark || !dark->is_bool()) return;
      QPalette pal = controller.window().palette();
      pal.setColor(QPalette::Window, PrecisionLabPalette::color(PrecisionLabPalette::Name::sidebar, dark->as_bool()));
      controller.window().setPalette(pal);
    } else if (m.kind == Kind::press && o) {
      const auto* id = o->if_contains("id");
      if (!id || !id->is_string()) return;
      const auto& views = controller.view().views();
      auto it = views.find(std::string(id->as_string()));
      auto* button = it == views.end() ? nullptr : dynamic_cast<PrecisionLabButton*>(it->second);
      if (button && button->isVisible()) button->click();
    }
  }

  // The window server went away: the window stays for whoever sits at it.
  void gone() {
    open = false;
    reader.setEnabled(false);
    pace.stop();
  }
};

PrecisionLabMirror::PrecisionLabMirror(int fd, PrecisionLabWindowController& controller)
    : parts_(std::make_unique<Parts>(fd, controller)) {}

PrecisionLabMirror::~PrecisionLabMirror() = default;

}  // namespace corvane
