#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>

#include <boost/asio/io_context.hpp>
#include <thread>

#include "../../../tests/e2e/ProgramRun.h"
#include "../CorvaneAppTests/TempHome.h"
#include "CorvaneApp/AppDelegate.h"
#include "CorvaneApp/EngineRunner.h"
#include "CorvaneApp/NetworkInterfaces.h"
#include "CorvaneApp/Updater.h"
#include "platform/LaunchAgents.h"
#include "platform/linux/ProcessRunner.h"
#include "CorvaneCore/Pairing/PairingLink.h"
#include "CorvaneCore/Services/Onboarding.h"
#include "CorvaneEngine/Server/ServiceAdvertiser.h"
#include "CorvaneEngine/Video/SleepAssertions.h"
#include "CorvaneShell/HostWindow.h"
#include "CorvaneShell/TrayShell.h"
#include "ShellFixture.h"
#include "platform/sim/SimMac.h"

namespace corvane::shelldelegatetest {

using namespace std::chrono_literals;

struct ShellDelegateTest : VirtualTimeHome {
  std::shared_ptr<platform::UserDefaults> defaults = platform::makeMemoryDefaults();
  std::shared_ptr<RecordingSleepAssertions> assertions = std::make_shared<RecordingSleepAssertions>();
  std::shared_ptr<platform::sim::SimMac> mac;
  std::shared_ptr<TrayShell> shell;
  std::vector<std::string> lines;
  const std::string token = "shell-test-token-0123456789abcdef";
  int64_t port = 0;

  void SetUp() override {
    VirtualTimeHome::SetUp();
    shelltest::application();
    mac = platform::sim::SimMac::withDefaultScene(ctx);
    shell = std::make_shared<TrayShell>([this](const std::string& l) { lines.push_back(l); });
    // Below the kernel's range for outgoing connections: a port the kernel hands out for port 0 can be
    // taken by another test's connection before the engine binds it, and the engine then never starts.
    port = e2e::freeLoopbackPort();
    write(folder() / "config.json", "{\"token\":\"" + token + "\",\"host\":\"127.0.0.1\",\"port\":" +
                                        std::to_string(port) + ",\"fps\":120,\"width\":1000,\"quality\":0.6,"
                                        "\"tls\":false}");
  }

  std::function<void(AppDelegate::Setup&)> adjust;
  std::shared_ptr<AppDelegate> launch(LaunchOptions::Environment env = {}, bool withShell = true,
                                      std::optional<platform::Platform> platform = std::nullopt) {
    AppDelegate::Setup setup{
        .ctx = ctx,
        .main = ctx.get_executor(),
        .env = env,
        .platform = platform ? *platform : mac->platform(),
        .defaults = defaults,
        .folder = folder(),
        .log = [this](const std::string& line) { lines.push_back(line); },
        .terminate = nullptr,
        .makeAdvertiser = nullptr,
        .sleepAssertions = assertions,
        .advertisedHosts = [](const AppConfig& c) { return std::vector<std::string>{c.host}; },
        .runBlocking = nullptr,
        .assistantAccount = std::nullopt,
        .precisionLab = nullptr,
        .flushLog = nullptr,
        .onHang = nullptr,
        .agents = nullptr,
        .awakeHelper = nullptr,
        .shell = withShell ? shell : nullptr,
        .headlessReason = std::nullopt,
        .quit = nullptr,
    };
    if (adjust) adjust(setup);
    auto delegate = AppDelegate::make(std::move(setup));
    delegate->didFinishLaunching();
    driver->poll();
    return delegate;
  }

  void quit(AppDelegate& delegate) {
    bool done = false;
    delegate.willTerminate([&] { done = true; });
    driver->runFor(6s);
    EXPECT_TRUE(done);
  }

  std::string logText() const {
    std::string all;
    for (const auto& l : lines) all += l + "\n";
    return all;
  }
  int count(std::string_view text) const {
    return int(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) == 0; }));
  }
};

TEST_F(ShellDelegateTest, HeadlessOnlyForExactlyOneOrWithoutAView) {
  struct Case {
    const char* name;
    LaunchOptions::Environment env;
    bool withShell;
    bool headless;
  } cases[] = {
      {"a view", {}, true, false},
      {"CORVANE_HEADLESS=1", {{"CORVANE_HEADLESS", "1"}}, true, true},
      {"CORVANE_HEADLESS=true", {{"CORVANE_HEADLESS", "true"}}, true, false},
      {"no view", {}, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    lines.clear();
    shell = std::make_shared<TrayShell>(nullptr);
    auto delegate = launch(c.env, c.withShell);
    EXPECT_EQ(delegate->headless(), c.headless);
    // A first launch opens the host window, which makes the host a regular application while it is open.
    EXPECT_EQ(delegate->activationPolicy(), c.headless ? AppDelegate::ActivationPolicy::prohibited
                                                       : AppDelegate::ActivationPolicy::regular);
    EXPECT_EQ(shell->hasStatusItem(), !c.headless);
    // Only a run with windows has an updater, so only there may a device ask for an update.
    ASSERT_TRUE(delegate->runner());
    EXPECT_EQ(bool(delegate->runner()->callbacks.get().onHostUpdateRequest), !c.headless);
    EXPECT_EQ(bool(delegate->updater()), !c.headless);
    EXPECT_EQ(count(AppDelegate::statusItemLine), c.headless ? 0 : 1);
    EXPECT_EQ(count(AppDelegate::headlessAsked), c.env.count("CORVANE_HEADLESS") && c.headless ? 1 : 0);
    // A first launch (onboarding unfinished) asks for the host window, never in a headless run.
    EXPECT_EQ(shell->hostWindowVisible(), !c.headless);
    EXPECT_EQ(bool(shell->hostWindow()), !c.headless);
    quit(*delegate);
  }
}

// An idle Mac with no device: the tray stops saying it is starting once the engine listens.
TEST_F(ShellDelegateTest, TheIdleTrayWaitsForADeviceInsteadOfStarting) {
  auto delegate = launch();
  ASSERT_TRUE(delegate->runner()->engine());
  driver->poll();
  QMenu& menu = *shell->menu();
  EXPECT_EQ(menu.actions()[2]->text().toStdString(), "Waiting for a device");
  EXPECT_EQ(delegate->statusMenu().statusTitle, "Waiting for a device");
  quit(*delegate);
}

TEST_F(ShellDelegateTest, StatusLineFollowsTheEngineAndTheStateIsLoggedOnlyOnChange) {
  auto delegate = launch();
  QMenu& menu = *shell->menu();
  ASSERT_TRUE(delegate->runner()->engine());
  // The engine's status reaches the menu on the main queue.
  delegate->runner()->callbacks.get().onStatus(EngineStatus(0, "Screen", 1512, 982));
  driver->poll();
  EXPECT_EQ(menu.actions()[2]->text().toStdString(), "Waiting for a device");
  // A viewer that is no device (her worker, say) is counted by no line: the count is the engine's devices.
  delegate->runner()->callbacks.get().onStatus(EngineStatus(1, "Screen", 1512, 982));
  driver->poll();
  EXPECT_EQ(menu.actions()[2]->text().toStdString(), "Waiting for a device");
  // Nobody is connected: the state stays free however often status and tabs arrive, and nothing is logged.
  TabInfo tab;
  tab.id = 3;
  tab.windowId = 42;
  delegate->updateTabs(3, {tab});
  for (int i = 0; i < 3; ++i) delegate->show(EngineStatus(0, "Screen", 1512, 982));
  EXPECT_EQ(count("barra de menus: "), 0);
  EXPECT_EQ(delegate->statusMenu().menuBarState, MenuBarState::free());
  EXPECT_EQ(delegate->statusMenu().lastActive, 3);
  EXPECT_EQ(shell->tray()->toolTip().toStdString(), "Wendrel");
  // With the stand-in Mac's grants nothing is missing: no setup line.
  EXPECT_EQ(delegate->statusMenu().setupSignal, std::nullopt);
  EXPECT_FALSE(menu.actions()[0]->isVisible());
  // No engine-held update: the pending line appears and goes with the updater's word.
  delegate->deferralChanged(true);
  EXPECT_TRUE(menu.actions()[5]->isVisible());
  delegate->deferralChanged(false);
  EXPECT_FALSE(menu.actions()[5]->isVisible());
  // "Quit Vorn Host" takes the program's quit path.
  int quits = 0;
  delegate->setQuit([&] { ++quits; });
  menu.actions().back()->trigger();
  EXPECT_EQ(quits, 1);
  quit(*delegate);
}

TEST_F(ShellDelegateTest, MissingGrantsAtLaunchShowTheSetupLineAndTheWarningIconWithoutADot) {
  // A Mac that granted neither screen recording nor accessibility.
  auto delegate = launch({}, true, platform::Platform{});
  const auto& state = delegate->statusMenu();
  ASSERT_TRUE(state.setupSignal);
  EXPECT_EQ(*state.setupSignal, SetupSignal::menuLine(false, false, false).value());
  EXPECT_EQ(count("aviso na barra de menus: " + *state.setupSignal), 1);
  QAction* line = shell->menu()->actions()[0];
  EXPECT_TRUE(line->isVisible());
  EXPECT_TRUE(shell->menu()->actions()[1]->isVisible());
  EXPECT_EQ(line->text().toStdString(), *state.setupSignal);
  EXPECT_EQ(shell->tray()->toolTip().toStdString(), "Wendrel needs setup");
  EXPECT_TRUE(state.dot.hidden());
  EXPECT_EQ(state.dot.state(), std::nullopt);
  // The line opens the host window.
  ASSERT_TRUE(shell->hostWindow());
  shell->hostWindow()->close();
  EXPECT_FALSE(shell->hostWindowVisible());
  line->trigger();
  EXPECT_TRUE(shell->hostWindowVisible());
  // Asking again with nothing changed logs nothing more.
  delegate->syncSetupSignal();
  EXPECT_EQ(count("aviso na barra de menus"), 1);
  quit(*delegate);
}

TEST_F(ShellDelegateTest, TheCopiedLinkNamesTheMacsLocalNameOnlyWhileItsAnnouncementIsRegistered) {
  const auto localName = NetworkInterfaces::bonjourHostName();
  ASSERT_TRUE(localName) << "this machine has a host name";
  // Listening everywhere, with TLS on: only then is the Mac announced at all.
  write(folder() / "config.json", "{\"token\":\"" + token + "\",\"host\":\"auto\",\"port\":" +
                                      std::to_string(port) + ",\"fps\":120,\"width\":1000,\"quality\":0.6}");
  struct Case {
    const char* what;
    bool registers;  // a recording advertiser reports each publication as registered; an offline one never does
  } cases[] = {
      {"nothing announces the Mac", false},
      {"the announcement is registered", true},
  };
  for (const auto& c : cases) {
    std::shared_ptr<RecordingAdvertiser> recording;
    std::shared_ptr<OfflineAdvertiser> offline;
    adjust = [&](AppDelegate::Setup& setup) {
      setup.makeAdvertiser = [&]() -> std::shared_ptr<ServiceAdvertiser> {
        if (c.registers) return recording = std::make_shared<RecordingAdvertiser>();
        return offline = std::make_shared<OfflineAdvertiser>();
      };
      setup.advertisedHosts = nullptr;
    };
    auto delegate = launch();
    // The engine announces the Mac once its TLS identity is ready, which is made off the test's clock.
    auto published = [&] { return recording ? recording->current().has_value() : offline && offline->current(); };
    for (int i = 0; i < 600 && !published(); ++i) {
      driver->runFor(50ms);
      std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(published()) << c.what << "\n" << logText();
    EXPECT_EQ(recording ? recording->registered() : offline->registered(), c.registers) << c.what;
    QAction* copy = nullptr;
    for (QAction* a : shell->menu()->actions())
      if (a->text() == "Copy pairing link") copy = a;
    ASSERT_TRUE(copy) << c.what;
    copy->trigger();
    const auto copied = mac->platform().pasteboard->string(platform::kPasteboardTypeString);
    ASSERT_TRUE(copied) << c.what;
    auto parsed = PairingLink::parse(*copied);
    ASSERT_TRUE(parsed) << c.what;
    ASSERT_FALSE(parsed->hosts.empty()) << c.what;
    EXPECT_EQ(std::count(parsed->hosts.begin(), parsed->hosts.end(), *localName), c.registers ? 1 : 0) << c.what;
    quit(*delegate);
  }
  adjust = nullptr;
}

TEST_F(ShellDelegateTest, CopyLinkPutsThePairingLinkOnThePasteboardAndTheDesktopClipboard) {
  auto delegate = launch();
  QApplication::clipboard()->clear();
  QAction* copy = nullptr;
  for (QAction* a : shell->menu()->actions())
    if (a->text() == "Copy pairing link") copy = a;
  ASSERT_TRUE(copy);
  copy->trigger();
  auto expected = PairingLink::url(std::vector<std::string>{"127.0.0.1"}, port, token, std::nullopt);
  ASSERT_TRUE(expected);
  EXPECT_EQ(mac->platform().pasteboard->string(platform::kPasteboardTypeString), *expected);
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), *expected);
  quit(*delegate);
}

TEST_F(ShellDelegateTest, LoginAlertForTwoCopiesRevealsThemInTheFinder) {
  auto delegate = launch();
  for (bool reveal : {false, true}) {
    SCOPED_TRACE(reveal ? "Show in Finder" : "OK");
    LoginItemError error{LoginItemError::Kind::duplicateCopies,
                         {"/Applications/Wendrel Host.app", "/Volumes/Wendrel/Wendrel Host.app"},
                         {}};
    std::string message, informative;
    std::vector<std::string> buttons;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_TRUE(box);
      message = box->text().toStdString();
      informative = box->informativeText().toStdString();
      for (auto* b : box->buttons()) buttons.push_back(b->text().toStdString());
      for (auto* b : box->buttons())
        if (b->text() == (reveal ? "Show in Finder" : "OK")) b->click();
    });
    const auto before = mac->journal("workspace.reveal").size();
    delegate->presentLoginItemError(error);
    EXPECT_EQ(message, "Couldn’t turn on “Open at login”");
    EXPECT_EQ(informative,
              "There's more than one copy of Wendrel Host on this Mac, so macOS can't tell which to open at login. "
              "Eject the disk or delete the extra copies:\n• /Applications/Wendrel Host.app\n"
              "• /Volumes/Wendrel/Wendrel Host.app");
    std::sort(buttons.begin(), buttons.end());
    EXPECT_EQ(buttons, (std::vector<std::string>{"OK", "Show in Finder"}));
    const auto reveals = mac->journal("workspace.reveal");
    ASSERT_EQ(reveals.size(), before + (reveal ? 1 : 0));
    if (reveal) {
      const auto& paths = reveals.back().detail.at("paths").as_array();
      ASSERT_EQ(paths.size(), 2u);
      EXPECT_EQ(paths[1].as_string(), "/Volumes/Wendrel/Wendrel Host.app");
    }
  }
  // The other failures offer no Finder button.
  const LoginItemError failed{LoginItemError::Kind::spawnFailed, {}, "exit 78"};
  EXPECT_EQ(failed.description(),
            "macOS registered the login item but couldn't launch Wendrel Host (exit 78). Eject install disks, delete "
            "extra copies, and try again.");
  quit(*delegate);
}

// A service manager that registers at once; its job is never running.
struct EnablingAgents final : platform::LaunchAgents {
  std::map<std::string, platform::ServiceStatus> statuses;
  platform::ServiceStatus status(std::string_view label) override {
    auto found = statuses.find(std::string(label));
    return found == statuses.end() ? platform::ServiceStatus::notRegistered : found->second;
  }
  std::optional<std::string> registerJob(std::string_view label) override {
    statuses[std::string(label)] = platform::ServiceStatus::enabled;
    return std::nullopt;
  }
  std::optional<std::string> unregisterJob(std::string_view label) override {
    statuses.erase(std::string(label));
    return std::nullopt;
  }
  std::string print(std::string_view) override { return "gui/0/x = {\n\tstate = not running\n}\n"; }
  bool kickstart(std::string_view) override { return true; }
  std::optional<std::vector<std::string>> kickstartCommand(std::string_view) const override {
    return std::vector<std::string>{"/bin/true"};
  }
};

TEST_F(ShellDelegateTest, OpenAtLoginRegistersTheAgentAndHandsTheRunningHostOver) {
  auto agents = std::make_shared<EnablingAgents>();
  const auto bundle = home / "Apps/Wendrel Host.app";
  write(bundle / "Contents/Library/LaunchAgents/com.qorm.vorn.host.agent.plist", R"({"Label":"com.qorm.vorn.host.agent"})");
  std::vector<platform::ProcessRequest> helpers;
  int quits = 0;
  bool startWorks = true;
  adjust = [&](AppDelegate::Setup& setup) {
    setup.agents = agents;
    HostPackage package;
    package.bundle = bundle;
    package.executable = bundle / "Contents/MacOS/CorvaneApp";
    package.registry = folder() / "registered-copies.json";
    package.home = home;
    package.startDetached = [&](const platform::ProcessRequest& r) {
      helpers.push_back(r);
      return startWorks;
    };
    setup.package = package;
    setup.pid = 4242;
    setup.quit = [&] { ++quits; };
  };
  auto delegate = launch();
  QMenu& menu = *shell->menu();
  auto entry = [&](const char* text) -> QAction* {
    for (auto* a : menu.actions())
      if (a->text() == text) return a;
    return nullptr;
  };
  ASSERT_TRUE(entry("Open at login"));
  EXPECT_FALSE(entry("Open at login")->isChecked());

  // On with a tab open but no device connected: nobody mirrors, so the host hands itself over.
  delegate->updateTabs(1, {TabInfo{}});
  entry("Open at login")->trigger();
  driver->runFor(4s);
  EXPECT_EQ(count("item de login: on"), 1);
  EXPECT_TRUE(entry("Open at login")->isChecked());
  EXPECT_EQ(count("item de login ligado: pid 4242 fora do agente · devolvo ao launchd (kickstart de gui/0/"), 1);
  ASSERT_EQ(helpers.size(), 1u);
  driver->runFor(1s);
  EXPECT_EQ(quits, 1);

  // Off: unregistered, no hand-over.
  entry("Open at login")->trigger();
  driver->runFor(1s);
  EXPECT_EQ(count("item de login: off"), 1);
  EXPECT_FALSE(entry("Open at login")->isChecked());
  EXPECT_EQ(helpers.size(), 1u);

  // Restarts: the assistant's restart goes through the package 0.5 s later and quits 0.2 s after;
  // a restart whose new copy cannot be opened leaves this host running.
  quits = 0;
  delegate->updateTabs(-1, {});
  // Installed from the host window: the restarted copy opens it again.
  delegate->openDashboard();
  ASSERT_TRUE(shell->hostWindowVisible());
  defaults->remove(AppDelegate::reopenWindowKey);
  delegate->relaunchForRodazi();
  EXPECT_EQ(count("instalador: Rodazi instalada · reiniciando o host"), 1);
  EXPECT_EQ(defaults->flag(AppDelegate::reopenWindowKey), std::optional<bool>(true));
  driver->runFor(600ms);
  ASSERT_EQ(helpers.size(), 2u);
  EXPECT_EQ(helpers.back().arguments[1].rfind("sleep 1; ", 0), 0u);
  driver->runFor(300ms);
  EXPECT_EQ(quits, 1);
  startWorks = false;
  delegate->restartApp();
  EXPECT_EQ(count("reinício: o novo host não pôde ser aberto · este segue"), 1);
  EXPECT_EQ(quits, 1);

  // Automatic updates twice: back where it started, each switch logged.
  ASSERT_TRUE(delegate->updater());
  const bool first = delegate->updater()->automaticUpdates();
  entry("Install updates automatically")->trigger();
  entry("Install updates automatically")->trigger();
  EXPECT_EQ(delegate->updater()->automaticUpdates(), first);
  EXPECT_EQ(count("atualizações automáticas: ligadas"), 1);
  EXPECT_EQ(count("atualizações automáticas: desligadas"), 1);
  // This package names no feed: the updater says it did not start, and a device's request fails at once.
  EXPECT_EQ(count("atualizador não iniciou · "), 1);
  auto engine = delegate->runner()->engine();
  ASSERT_TRUE(engine && engine->callbacks().onHostUpdateRequest);
  engine->callbacks().onHostUpdateRequest();
  driver->poll();
  EXPECT_FALSE(delegate->updater()->deviceDriver().isRequested());
  quit(*delegate);
}

}  // namespace corvane::shelldelegatetest
