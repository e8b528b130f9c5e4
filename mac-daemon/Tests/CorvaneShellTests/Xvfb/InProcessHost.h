#pragma once
// The host in process on a real X display, for the desktop tests: the
// delegate and its engine on the stand-in Mac with the tray shell, its config
// on a free loopback port, and the helpers that turn the application's queue
// and the window's events together in real time.
#include <gtest/gtest.h>

#include <QApplication>

#include <boost/asio/io_context.hpp>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../../CorvaneAppTests/DelegateSetup.h"
#include "../../CorvaneAppTests/TempHome.h"
#include "../../RealSystem.h"
#include "../ShellFixture.h"
#include "CorvaneApp/AppDelegate.h"
#include "CorvaneApp/EngineRunner.h"
#include "CorvaneEngine/Video/SleepAssertions.h"
#include "CorvaneShell/TrayShell.h"
#include "ProgramRun.h"
#include "Support/QueuePump.h"
#include "platform/UserDefaults.h"
#include "platform/sim/SimMac.h"

namespace corvane::hostscreen {

struct InProcessHost : TempHome {
  boost::asio::io_context ctx;
  std::shared_ptr<platform::UserDefaults> defaults = platform::makeMemoryDefaults();
  std::shared_ptr<platform::sim::SimMac> mac;
  std::shared_ptr<TrayShell> shell;
  std::shared_ptr<AppDelegate> delegate;
  std::vector<std::string> lines;
  uint16_t port = 0;

  // Before the launch: what the test changes of the defaults and the setup.
  virtual void prepare(AppDelegate::Setup&) {}

  // Skips the test without an X display. A skip in a helper would return from
  // the helper only, so it is decided here, before any test body runs.
  void SetUp() override {
    TempHome::SetUp();
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) SKIP_UNLESS_CI("no X display: these tests run under xvfb-run (scripts/test.sh)");
  }
  void launch(const std::string& token) {
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    shelltest::application();
    mac = platform::sim::SimMac::withDefaultScene(ctx);
    shell = std::make_shared<TrayShell>(nullptr);
    port = e2e::freeLoopbackPort();
    write(home / "Library" / "Application Support" / "Vorn" / "config.json",
          std::string("{\"token\":\"") + token + "\",\"host\":\"127.0.0.1\",\"port\":" + std::to_string(port) +
              ",\"fps\":30,\"width\":1000,\"quality\":0.6}");
    auto setup = test::delegateSetup(ctx, mac->platform(), defaults, home / "Library" / "Application Support" / "Vorn", [this](const std::string& line) { lines.push_back(line); });
    test::runInProcess(setup);
    setup.shell = shell;
    prepare(setup);
    delegate = AppDelegate::make(std::move(setup));
    delegate->didFinishLaunching();
    pumpUntil([&] { return delegate->runner() && delegate->runner()->engine(); });
  }
  void TearDown() override {
    if (delegate) {
      bool done = false;
      delegate->willTerminate([&] { done = true; });
      pumpUntil([&] { return done; });
    }
    delegate.reset();
    shell.reset();
    TempHome::TearDown();
  }

  // Turns the application's queue and the window's events in real time until `done` holds.
  bool pumpUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(30)) {
    return test::pumpUntil(ctx, done, limit, [] { QApplication::processEvents(); });
  }
  // A device's blocking step on its own thread while both turn.
  template <class F>
  auto onDevice(F step) {
    return test::pumpWhile(ctx, std::move(step), std::chrono::seconds(30), [] { QApplication::processEvents(); });
  }
  std::string journal() const {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
  }
};

}  // namespace corvane::hostscreen
