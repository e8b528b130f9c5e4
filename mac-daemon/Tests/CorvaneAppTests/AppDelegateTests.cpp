#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "ProgramRun.h"
#include "CorvaneApp/AppDelegate.h"
#include "CorvaneApp/DeviceRegistry.h"
#include "CorvaneApp/EngineRunner.h"
#include "CorvaneApp/HostSwitches.h"
#include "CorvaneCore/Async.h"
#include "CorvaneEngine/Cloud/VornCloudCredential.h"
#include "CorvaneEngine/Iroh/HangWatchdog.h"
#include "CorvaneEngine/Video/SleepAssertions.h"
#include "TempHome.h"
#include "platform/sim/SimMac.h"

using namespace corvane;
namespace asio = boost::asio;
using namespace std::chrono_literals;

namespace {


struct AppDelegateTest : VirtualTimeHome {
  std::shared_ptr<platform::UserDefaults> defaults = platform::makeMemoryDefaults();
  std::shared_ptr<RecordingSleepAssertions> assertions = std::make_shared<RecordingSleepAssertions>();
  std::vector<std::string> lines;
  std::vector<int> terminations;

  // A configuration on loopback, TLS off unless asked.
  int64_t writeConfig(std::string token = "delegate-test-token-0123456789", std::string tls = ",\"tls\":false") {
    const int64_t port = corvane::e2e::freeLoopbackPort();
    write(folder() / "config.json", "{\"token\":\"" + token + "\",\"host\":\"127.0.0.1\",\"port\":" +
                                        std::to_string(port) + ",\"fps\":120,\"width\":1000,\"quality\":0.6" + tls +
                                        "}");
    return port;
  }

  std::shared_ptr<AppDelegate> makeDelegate(LaunchOptions::Environment env = {}, platform::Platform mac = {},
                                            std::function<void(AppDelegate::Setup&)> adjust = nullptr) {
    AppDelegate::Setup setup{
        .ctx = ctx,
        .main = ctx.get_executor(),
        .env = env,
        .platform = std::move(mac),
        .defaults = defaults,
        .folder = folder(),
        .log = [this](const std::string& line) { lines.push_back(line); },
        .terminate = [this](int status) { terminations.push_back(status); },
        .makeAdvertiser = nullptr,
        .sleepAssertions = assertions,
        .advertisedHosts = [](const AppConfig& c) { return std::vector<std::string>{c.host}; },
    };
    if (adjust) adjust(setup);
    return AppDelegate::make(std::move(setup));
  }

  bool logged(std::string_view text) const {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
  }
};

}  // namespace

TEST_F(AppDelegateTest, ConfigurationThatCannotBeUsedEndsTheHostBeforeAnyEngine) {
  struct Case {
    std::string file;  // config.json, none when empty
    LaunchOptions::Environment env;
    std::string line;
  } cases[] = {
      {"{\"token\":\"x\"}", {}, "config inválida: "},
      {"{\"token\":\"short\",\"host\":\"127.0.0.1\",\"port\":4820,\"fps\":120,\"width\":1000,\"quality\":0.6}", {},
       "config inválida: tokenTooShort"},
      {"{\"token\":\"delegate-test-token-0123456789\",\"host\":\"127.0.0.1\",\"port\":70000,\"fps\":120,"
       "\"width\":1000,\"quality\":0.6}",
       {},
       "config inválida: portOutOfRange"},
      {"", {{"CORVANE_TOKEN", "short"}}, "config inválida: "},
  };
  std::vector<Case> all(std::begin(cases), std::end(cases));
  for (const auto& c : all) {
    std::filesystem::remove_all(folder());
    if (!c.file.empty()) write(folder() / "config.json", c.file);
    lines.clear();
    terminations.clear();
    auto delegate = makeDelegate(c.env);
    delegate->didFinishLaunching();
    EXPECT_EQ(terminations, std::vector<int>{1}) << c.file;
    EXPECT_FALSE(delegate->runner());
    EXPECT_FALSE(delegate->config());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front().rfind("no lançamento · ", 0), 0u);
    EXPECT_EQ(lines.back().rfind(c.line, 0), 0u) << lines.back();
    EXPECT_FALSE(logged("ouvindo em"));

    // Quitting without an engine ends at once.
    bool done = false;
    delegate->willTerminate([&] { done = true; });
    EXPECT_TRUE(done);
  }
}

// The file's stream settings reach the engine as stored, outside the ranges
// the environment's are clamped to as well: a bitrate of 100 is 100.
TEST_F(AppDelegateTest, TheFilesStreamSettingsReachTheEngineAsStored) {
  struct Case {
    std::string settings;
    int64_t fps, width;
    double quality;
    int64_t bitrate;
  } cases[] = {
      {"\"fps\":500,\"width\":90,\"quality\":1.5,\"bitrate\":100", 500, 90, 1.5, 100},
      {"\"fps\":30,\"width\":1000,\"quality\":0.6,\"bitrate\":60000000", 30, 1000, 0.6, 60'000'000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    std::filesystem::remove_all(folder());
    write(folder() / "config.json", "{\"token\":\"delegate-test-token-0123456789\",\"host\":\"127.0.0.1\",\"port\":" +
                                        std::to_string(corvane::e2e::freeLoopbackPort()) + "," + c.settings +
                                        ",\"tls\":false}");
    lines.clear();
    terminations.clear();
    auto delegate = makeDelegate();
    delegate->didFinishLaunching();
    driver->poll();
    EXPECT_TRUE(terminations.empty());
    ASSERT_TRUE(delegate->runner());
    auto engine = delegate->runner()->engine();
    ASSERT_TRUE(engine);
    const auto& config = engine->core().config;
    EXPECT_EQ(config.fps, c.fps);
    EXPECT_EQ(config.width, c.width);
    EXPECT_DOUBLE_EQ(config.jpegQuality, c.quality);
    EXPECT_EQ(config.bitrate, c.bitrate);
    bool done = false;
    delegate->willTerminate([&] { done = true; });
    driver->runFor(1s);
    EXPECT_TRUE(done);
  }
}

TEST_F(AppDelegateTest, AConfigurationOthersCanReadIsMadeOwnerOnlyAtLaunch) {
  writeConfig();
  const auto file = folder() / "config.json";
  std::filesystem::permissions(file, std::filesystem::perms(0644), std::filesystem::perm_options::replace);
  auto delegate = makeDelegate();
  delegate->didFinishLaunching();
  driver->poll();
  EXPECT_TRUE(terminations.empty());
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::mask, std::filesystem::perms(0600));
  EXPECT_TRUE(logged("config.json legível por outros (modo 0644) · corrigido para 0600"));
  ASSERT_TRUE(delegate->runner());
  // An owner-only file is left alone and says nothing.
  lines.clear();
  EXPECT_FALSE(AppConfig::repairAccess(file));
  bool done = false;
  delegate->willTerminate([&] { done = true; });
  driver->runFor(1s);
  EXPECT_TRUE(done);
}

TEST_F(AppDelegateTest, LaunchLogsWhatTheMacGrantsAndStartsTheEngineOnTheConfiguredPort) {
  struct Case {
    bool simulated;
    std::string line;
  } cases[] = {
      {true, "no lançamento · gravação de tela: true · acessibilidade: true · acesso total ao disco: "},
      {false, "no lançamento · gravação de tela: false · acessibilidade: false · acesso total ao disco: "},
  };
  for (const auto& c : cases) {
    lines.clear();
    const int64_t port = writeConfig();
    std::shared_ptr<platform::sim::SimMac> mac;
    if (c.simulated) mac = platform::sim::SimMac::withDefaultScene(ctx);
    auto delegate = makeDelegate({}, mac ? mac->platform() : platform::Platform{});
    delegate->didFinishLaunching();
    driver->poll();
    EXPECT_TRUE(terminations.empty());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front().rfind(c.line, 0), 0u) << lines.front();
    ASSERT_TRUE(delegate->runner());
    auto engine = delegate->runner()->engine();
    ASSERT_TRUE(engine);
    EXPECT_TRUE(logged("ouvindo em 127.0.0.1:" + std::to_string(port)));
    EXPECT_TRUE(logged(EngineRunner::tlsOffLine));
    EXPECT_EQ(engine->platform().accessibility != nullptr, c.simulated);
    ASSERT_TRUE(delegate->config());
    EXPECT_EQ(delegate->config()->port, port);

    // Launching twice builds nothing more.
    delegate->didFinishLaunching();
    EXPECT_EQ(delegate->runner()->engine(), engine);
    bool done = false;
    delegate->willTerminate([&] { done = true; });
    driver->runFor(1s);
    EXPECT_TRUE(done);
  }
}

TEST_F(AppDelegateTest, LaunchStartsTheHangWatchdogWithTheOwnersActionAndQuitStopsIt) {
  struct Case {
    std::optional<StoredValue> relaunch;
    LaunchOptions::Environment env;
    std::string line;
  } cases[] = {
      {std::nullopt, {}, "vigia: ligado · modo sombra · fora do agente de login"},
      {StoredValue("yes"), {{"XPC_SERVICE_NAME", "com.qorm.vorn.host.agent"}},
       "vigia: ligado · modo sombra · dentro do agente de login"},
      {StoredValue(true), {}, "vigia: ligado · só registra · fora do agente de login"},
      {StoredValue(true), {{"XPC_SERVICE_NAME", "com.qorm.vorn.host.agent"}},
       "vigia: ligado · relança na trava · dentro do agente de login"},
  };
  for (const auto& c : cases) {
    lines.clear();
    writeConfig();
    if (c.relaunch)
      defaults->set(HangWatch::relaunchKey, *c.relaunch);
    else
      defaults->remove(HangWatch::relaunchKey);
    auto delegate = makeDelegate(c.env);
    EXPECT_FALSE(delegate->hangWatchdog());
    delegate->didFinishLaunching();
    EXPECT_TRUE(logged(c.line)) << c.line;
    ASSERT_TRUE(delegate->hangWatchdog());
    EXPECT_TRUE(delegate->hangWatchdog()->isRunning());
    delegate->willTerminate(nullptr);
    EXPECT_FALSE(delegate->hangWatchdog()->isRunning());
    driver->runFor(1s);
  }
}

TEST_F(AppDelegateTest, PairedDevicesAtLaunchNoteOldGrantsAndGiveTheRunnerTheUnlockers) {
  const std::string stored =
      R"([{"id":"A","lastSeen":2,"canUnlock":true},{"id":"B","lastSeen":1,"unlockKey":"key-B"},)"
      R"({"id":"C","lastSeen":0,"unlockKey":""}])";
  defaults->set(DeviceRegistry::devicesKey, StoredValue::Bytes(stored.begin(), stored.end()));
  writeConfig();
  auto delegate = makeDelegate();
  delegate->didFinishLaunching();
  EXPECT_EQ(defaults->flag(DeviceRegistry::grantsResetKey), true);
  ASSERT_TRUE(delegate->runner());
  EXPECT_EQ(delegate->runner()->unlockDevices(), (std::map<std::string, std::string>{{"B", "key-B"}}));
  delegate->willTerminate(nullptr);
  driver->runFor(1s);
}

TEST_F(AppDelegateTest, EngineEventsChangeTheDevicesAndSwitchesOnTheApplicationQueue) {
  writeConfig();
  auto delegate = makeDelegate();
  delegate->didFinishLaunching();
  driver->poll();
  ASSERT_TRUE(delegate->runner());
  auto engine = delegate->runner()->engine();
  ASSERT_TRUE(engine);
  auto& c = engine->callbacks();

  // A device seen: recorded in the paired-device list once the application's queue runs.
  c.onDeviceSeen("ABCDEF0123456789", std::string("Phone"));
  EXPECT_TRUE(DeviceRegistry::load(*defaults).empty());
  driver->poll();
  auto devices = DeviceRegistry::load(*defaults);
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].id, "ABCDEF0123456789");
  EXPECT_EQ(devices[0].name, std::optional<std::string>("Phone"));

  // Switches a device changes are kept for the next run and passed to the engine.
  EXPECT_TRUE(engine->sleepGuard().option());
  c.onStayAwakeChanged(false);
  c.onTerminalChanged(true);
  driver->poll();
  EXPECT_EQ(defaults->flag(StayAwakeSwitch::key), false);
  EXPECT_FALSE(delegate->runner()->stayAwake());
  EXPECT_FALSE(engine->sleepGuard().option());
  EXPECT_EQ(defaults->flag(AppDelegate::terminalKey), true);

  // An unlock grant counts only for a paired device.
  defaults->set(DeviceRegistry::grantsResetKey, true);
  c.onUnlockSecretStored(UnlockGrant{"ABCDEF0123456789", "key-1"});
  c.onUnlockSecretStored(UnlockGrant{"99999999-unknown", "key-2"});
  c.onUnlockSecretStored(std::nullopt);
  driver->poll();
  EXPECT_TRUE(logged("Can unlock · ABCDEF01 · ligado e gravado depois da senha conferida no aparelho"));
  EXPECT_TRUE(logged("Can unlock · 99999999 · fora da lista de aparelhos · não ligado"));
  EXPECT_FALSE(defaults->flag(DeviceRegistry::grantsResetKey));
  auto unlockers = PairedDeviceList::unlockers(DeviceRegistry::load(*defaults));
  EXPECT_EQ(unlockers, (std::map<std::string, std::string>{{"ABCDEF0123456789", "key-1"}}));
  EXPECT_EQ(delegate->runner()->unlockDevices(), unlockers);

  // Events that arrive after the delegate is gone change nothing.
  delegate->willTerminate(nullptr);
  driver->runFor(1s);
  auto runner = delegate->runner();
  delegate.reset();
  c.onDeviceSeen("LATE-DEVICE", std::nullopt);
  driver->poll();
  EXPECT_EQ(DeviceRegistry::load(*defaults).size(), 1u);
}

TEST_F(AppDelegateTest, QuitHandsTheMacBackOnce) {
  writeConfig();
  auto delegate = makeDelegate();
  delegate->didFinishLaunching();
  driver->poll();
  ASSERT_TRUE(delegate->runner()->engine());
  ASSERT_FALSE(assertions->held().empty());

  int done = 0;
  delegate->willTerminate([&] { ++done; });
  delegate->willTerminate([&] { ++done; });  // a second request while quitting is ignored
  driver->runFor(1s);
  EXPECT_EQ(done, 1);
  EXPECT_TRUE(assertions->held().empty());
}

TEST_F(AppDelegateTest, TheEngineGivesBackWindowsAnEarlierRunRecordedAndEmptiesTheRecord) {
  writeConfig();
  write(folder() / "adapted-windows.json",
        R"({"entries":{"17":{"windowId":17,"pid":4,"x":10,"y":20,"width":640,"height":480}}})");
  auto delegate = makeDelegate();
  delegate->didFinishLaunching();
  driver->poll();
  ASSERT_TRUE(delegate->runner());
  EXPECT_TRUE(logged("janela 17 ficou fora da tela de uma execução anterior · "));
  EXPECT_EQ(contents(folder() / "adapted-windows.json"), R"({"entries":{}})");
  delegate->willTerminate(nullptr);
  driver->runFor(1s);
}

TEST_F(AppDelegateTest, LaunchImportsTheDroppedAccountTokenOnceIntoTheKeychain) {
  const std::string token = "vorn_" + std::string(43, 'Q');
  const auto dropped = folder() / "cloud-token";
  struct Case {
    std::string name;
    std::string text;
    std::string line;  // what the launch logs
    bool stored;
  };
  const std::vector<Case> cases{
      {"a token", "\n" + token + "\n", "Vorn Cloud: token de conta importado para o chaveiro", true},
      {"a short word", "hello", "Vorn Cloud: token deixado em cloud-token recusado · malformed", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    lines.clear();
    std::filesystem::remove_all(folder() / "Keychain");
    write(dropped, c.text);
    std::filesystem::permissions(dropped, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    writeConfig();
    auto delegate = makeDelegate();
    delegate->didFinishLaunching();
    EXPECT_TRUE(logged(c.line));
    EXPECT_FALSE(std::filesystem::exists(dropped));
    auto keychain = platform::openFileSecretStore(folder() / "Keychain");
    ASSERT_TRUE(keychain);
    EXPECT_EQ(VornCloudCredential::read(*keychain), c.stored ? std::optional<std::string>(token) : std::nullopt);
    // The token itself never reaches the log.
    for (const auto& line : lines) EXPECT_EQ(line.find(token), std::string::npos) << line;
    delegate->willTerminate(nullptr);
    driver->runFor(1s);
  }
}

#include "CorvaneApp/LidAwakeController.h"
#include "RegisteringAgents.h"

TEST_F(AppDelegateTest, TheLidHelpersStatusReachesTheRunnerAndTheWindowAndAReasonIsLoggedInItsPhraseOrAsItCame) {
  writeConfig();
  auto delegate = makeDelegate({}, {}, [&](AppDelegate::Setup& setup) {
    setup.agents = std::make_shared<apptest::RegisteringAgents>();
  });
  delegate->didFinishLaunching();
  driver->poll();
  auto runner = delegate->runner();
  auto model = delegate->ensureDashboardModel();
  ASSERT_TRUE(runner && model && delegate->lidAwake());
  auto& onStatus = delegate->lidAwake()->onStatus;
  ASSERT_TRUE(onStatus);
  struct Case {
    bool active;
    std::optional<std::string> reason;
    std::optional<std::string> line;
  } cases[] = {
      {true, std::nullopt, std::nullopt},
      {false, std::string(raw(LidRelease::hot)), "tampa fechada: sem trava · Mac quente"},
      {true, std::string(raw(LidRelease::battery)), "tampa fechada: segurando · " + logText(LidRelease::battery)},
      // A reason this host does not know is logged as the helper gave it.
      {false, "cosmicRays", "tampa fechada: sem trava · cosmicRays"},
  };
  for (const auto& c : cases) {
    lines.clear();
    onStatus(LidHelperStatus::enabled, c.active, c.reason);
    EXPECT_EQ(runner->lidStatus().helper, LidHelperStatus::enabled);
    EXPECT_EQ(runner->lidStatus().active, c.active);
    EXPECT_EQ(runner->lidStatus().reason, c.reason);
    EXPECT_EQ(model->lidHelper.get(), LidHelperStatus::enabled);
    EXPECT_EQ(model->lidReason.get(), c.reason);
    std::vector<std::string> lid;
    for (const auto& l : lines)
      if (l.starts_with("tampa fechada: ")) lid.push_back(l);
    EXPECT_EQ(lid, c.line ? std::vector<std::string>{*c.line} : std::vector<std::string>{});
  }
  delegate->willTerminate(nullptr);
  driver->runFor(1s);
}

TEST_F(AppDelegateTest, ADevicesLidSwitchReachesTheDefaultsTheRunnerTheEngineAndTheController) {
  writeConfig();
  auto agents = std::make_shared<apptest::RegisteringAgents>();
  auto delegate = makeDelegate({}, {}, [&](AppDelegate::Setup& setup) {
    setup.agents = agents;
    setup.powerSupplies = home / "no-power-supplies";
  });
  delegate->didFinishLaunching();
  driver->poll();
  auto runner = delegate->runner();
  ASSERT_TRUE(runner && runner->engine());
  EXPECT_FALSE(runner->lidSupported());  // no battery: no lid
  EXPECT_EQ(runner->lidStatus().helper, LidHelperStatus::notRegistered);

  // The engine heard a device switch the option on.
  runner->engine()->callbacks().onLidAwakeChanged(true);
  driver->poll();
  EXPECT_EQ(defaults->flag(LidAwake::defaultsKey), true);
  EXPECT_TRUE(runner->lidAwake());
  EXPECT_EQ(agents->asked, std::vector<std::string>{"register com.qorm.vorn.host.awake"});
  EXPECT_EQ(runner->lidStatus(), (LidAwakeState{true, LidHelperStatus::enabled, false, std::nullopt}));
  EXPECT_TRUE(logged("tampa fechada: ajudante registrado · enabled"));

  bool done = false;
  delegate->willTerminate([&] { done = true; });
  driver->runFor(1s);
  EXPECT_TRUE(done);
}

#include "QuietShell.h"
#include "platform/linux/ProcessRunner.h"

namespace {

// A shell that records its alerts and answers each with the next of its answers.
struct AlertShell final : corvane::apptest::QuietShell {
  struct Alert {
    std::string message, informative;
    std::vector<std::string> buttons;
  };
  std::vector<Alert> alerts;
  std::vector<int> answers;
  int runAlert(const std::string& message, const std::string& informative,
               const std::vector<std::string>& buttons) override {
    alerts.push_back({message, informative, buttons});
    if (answers.empty()) return 0;
    const int answer = answers.front();
    answers.erase(answers.begin());
    return answer;
  }
};

}  // namespace

TEST_F(AppDelegateTest, AHostRunningFromAnInstallDiskOffersToMoveToApplicationsOnlyWhenStartedByHand) {
  // Translocated, as a package opened straight from a downloaded disk image runs.
  const auto bundle = home / "private/var/folders/zz/AppTranslocation/0A1B/d/Wendrel Host.app";
  write(bundle / "Contents/Info.plist", "<plist/>");
  const auto copy = home / "Applications/Wendrel Host.app";
  struct Case {
    const char* name;
    LaunchOptions::Environment env;
    std::vector<int> answers;
    bool blockedDestination;  // the Applications folder cannot take the copy
    std::size_t alerts;
    bool moved;
  } cases[] = {
      {"a login launch never asks", {{"CORVANE_LOGIN_LAUNCH", "1"}}, {}, false, 0, false},
      {"not now", {}, {1}, false, 1, false},
      {"the copy fails", {}, {0, 0}, true, 2, false},
      {"moved", {}, {0}, false, 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    lines.clear();
    std::filesystem::remove_all(home / "Applications");
    if (c.blockedDestination) write(home / "Applications", "a file where the folder would be");
    writeConfig();
    auto mac = platform::sim::SimMac::withDefaultScene(ctx);
    auto shell = std::make_shared<AlertShell>();
    shell->answers = c.answers;
    std::vector<platform::ProcessRequest> started;
    int quits = 0;
    auto delegate = makeDelegate(c.env, mac->platform(), [&](AppDelegate::Setup& setup) {
      setup.shell = shell;
      setup.rodaziSuite = platform::makeMemoryDefaults();
      setup.quit = [&] { ++quits; };
      HostPackage package;
      package.bundle = bundle;
      package.executable = bundle / "Contents/MacOS/CorvaneApp";
      package.registry = folder() / "registered-copies.json";
      package.home = home;
      package.writable = [](const std::filesystem::path&) { return false; };
      package.startDetached = [&](const platform::ProcessRequest& r) {
        started.push_back(r);
        return true;
      };
      setup.package = package;
    });
    delegate->didFinishLaunching();
    driver->poll();
    ASSERT_EQ(shell->alerts.size(), c.alerts);
    if (c.alerts > 0) {
      EXPECT_EQ(shell->alerts[0].message, "Move Wendrel Host to Applications?");
      EXPECT_EQ(shell->alerts[0].informative,
                "Wendrel Host is running from an install disk. To open at login and receive updates, it needs to "
                "live in Applications.");
      EXPECT_EQ(shell->alerts[0].buttons, (std::vector<std::string>{"Move to Applications", "Not now"}));
    }
    if (c.blockedDestination) {
      // Logged and shown; this host keeps running where it is.
      EXPECT_TRUE(logged("mover para Aplicativos falhou: "));
      EXPECT_FALSE(shell->alerts[1].informative.empty());
    }
    EXPECT_EQ(std::filesystem::is_regular_file(copy / "Contents/Info.plist"), c.moved);
    EXPECT_EQ(logged("copiado para " + copy.string() + " · relançando de lá"), c.moved);
    ASSERT_EQ(started.size(), c.moved ? 1u : 0u);
    // The new copy's own program is started.
    if (c.moved) EXPECT_EQ(started[0].arguments.back(), (copy / "Contents/MacOS/CorvaneApp").string());
    EXPECT_EQ(quits, c.moved ? 1 : 0);
    delegate->willTerminate(nullptr);
    driver->runFor(1s);
  }
}
