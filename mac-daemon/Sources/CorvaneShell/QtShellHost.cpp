#include "CorvaneShell/QtShellHost.h"

#include <QApplication>
#include <QSystemTrayIcon>

#include <cstdlib>

#include "CorvaneQtBase/QtMainExecutor.h"
#include "CorvaneShell/PrecisionLabWindowController.h"
#include "CorvaneShell/TrayShell.h"

namespace corvane {

namespace {
// The job that ends the event loop, run inside it.
struct LeaveJob final : QtMainJob {
  void run() override { QCoreApplication::exit(0); }
};

bool empty(const LaunchOptions::Environment& env, std::string_view name) {
  auto found = env.find(name);
  return found == env.end() || found->second.empty();
}
}  // namespace

QtShellHost::QtShellHost(std::string program) : program_(std::move(program)) {}

QtShellHost::~QtShellHost() { close(); }

void QtShellHost::close() {
  view_.reset();
  if (queue_) queue_->close();
  queue_.reset();
  app_.reset();
}

std::optional<std::string> QtShellHost::open(const LaunchOptions::Environment& env,
                                             std::function<void(const std::string&)> log) {
  // Without a display to name there is nothing to open; a platform named in the
  // environment (such as the tests' offscreen one) is the toolkit's to try.
  if (empty(env, "DISPLAY") && empty(env, "WAYLAND_DISPLAY") && empty(env, "QT_QPA_PLATFORM"))
    return std::string(noDisplay);
  // A display that cannot be opened falls back to the windowless platform
  // rather than ending the process.
  const bool chosen = !empty(env, "QT_QPA_PLATFORM");
  if (!chosen) ::setenv("QT_QPA_PLATFORM", "xcb;offscreen", 1);
  argv_ = {program_.data(), nullptr};
  app_ = std::make_unique<QApplication>(argc_, argv_.data());
  // Read once, at the application's making; the programs the host starts do not inherit it.
  if (!chosen) ::unsetenv("QT_QPA_PLATFORM");
  QApplication::setQuitOnLastWindowClosed(false);
  QApplication::setApplicationName("Wendrel Host");
  std::optional<std::string> why;
  if (QGuiApplication::platformName() == "offscreen" && !chosen) why = std::string(noDisplay);
  else if (!QSystemTrayIcon::isSystemTrayAvailable()) why = std::string(noTray);
  if (why) {
    app_.reset();
    return why;
  }
  queue_ = QtMainQueue::make();
  view_ = std::make_shared<TrayShell>(std::move(log));
  return std::nullopt;
}

boost::asio::any_io_executor QtShellHost::mainExecutor(boost::asio::io_context& ctx) {
  return QtMainExecutor(queue_, ctx);
}

std::shared_ptr<ShellView> QtShellHost::view() { return view_; }

void QtShellHost::run() {
  if (app_) QApplication::exec();
}

bool QtShellHost::closeLabWindow(int64_t windowNumber) { return PrecisionLabWindowController::close(windowNumber); }

void QtShellHost::leave() {
  if (queue_) queue_->push(std::make_unique<LeaveJob>());
}

}  // namespace corvane
