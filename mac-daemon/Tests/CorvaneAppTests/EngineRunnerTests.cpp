#include <gtest/gtest.h>

#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <mutex>

#include "CorvaneApp/EngineRunner.h"
#include "CorvaneEngine/Cloud/VornCloudCredential.h"
#include "CorvaneEngine/Iroh/IrohListener.h"
#include "platform/SecretStore.h"
#include "platform/UserDefaults.h"
#include "CorvaneCore/Async.h"
#include "CorvaneCore/Net/OutsideServices.h"
#include "CorvaneEngine/Identity/TLSIdentity.h"
#include "CorvaneEngine/Server/ServiceAdvertiser.h"
#include "CorvaneEngine/Video/SleepAssertions.h"
#include "TempHome.h"

using namespace corvane;
namespace asio = boost::asio;
using namespace std::chrono_literals;

namespace {

struct EngineRunnerTest : VirtualTimeHome {
  std::mutex m;
  std::vector<std::string> lines;
  std::shared_ptr<RecordingSleepAssertions> assertions = std::make_shared<RecordingSleepAssertions>();

  std::shared_ptr<RecordingAdvertiser> advertiser = std::make_shared<RecordingAdvertiser>();

  std::shared_ptr<EngineRunner> makeRunner(int64_t port, std::optional<bool> tls = false, bool stayAwake = true,
                                           std::function<void(EngineRunner::Setup&)> adjust = nullptr) {
    AppConfig config;
    config.token = "runner-test-token-0123456789";
    config.host = "127.0.0.1";
    config.port = port;
    config.tls = tls;
    EngineRunner::Setup setup{
        .config = config,
        .settings = config.daemonConfig(),
        .advertisedHosts = {"127.0.0.1"},
        .folder = folder(),
        .log =
            [this](const std::string& line) {
              std::lock_guard lock(m);
              lines.push_back(line);
            },
        .collaborators = {},
        .advertiser = advertiser,
        .stayAwake = stayAwake,
        .hostName = "Mac de teste",
        .version = "",
    };
    setup.collaborators.sleepAssertions = assertions;
    if (adjust) adjust(setup);
    return EngineRunner::make(ctx, ctx.get_executor(), std::move(setup));
  }

  std::vector<std::string> logged() {
    std::lock_guard lock(m);
    return lines;
  }
  std::size_t count(std::string_view prefix) {
    std::size_t n = 0;
    for (const auto& line : logged()) n += line.rfind(prefix, 0) == 0;
    return n;
  }
};

// Holds a loopback port for as long as it lives.
struct TakenPort {
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor{io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
  int64_t port() const { return acceptor.local_endpoint().port(); }
};

template <class T>
T await(asio::io_context& ctx, VirtualTimeDriver& driver, asio::awaitable<T> work) {
  std::optional<T> out;
  asio::co_spawn(ctx, std::move(work), [&](std::exception_ptr, T value) { out = std::move(value); });
  driver.runFor(1s);  // a running engine's own timers never leave the context idle
  EXPECT_TRUE(out.has_value());
  return out.value_or(T{});
}

}  // namespace

TEST_F(EngineRunnerTest, PortTakenIsRetriedEveryFiveSecondsAndTheLaterEngineGetsTheSettingsChangedMeanwhile) {
  auto taken = std::make_unique<TakenPort>();
  const int64_t port = taken->port();
  auto runner = makeRunner(port);
  const std::string failure = "não consegui abrir a porta " + std::to_string(port) + " em 127.0.0.1: ";

  runner->start();
  driver->poll();
  EXPECT_FALSE(runner->engine());
  ASSERT_EQ(count(failure), 1u);
  for (const auto& line : logged()) {
    if (line.rfind(failure, 0) == 0) {
      EXPECT_GT(line.size(), failure.size() + std::string(" · nova tentativa em 5 s").size()) << line;  // the error
      EXPECT_TRUE(line.ends_with(" · nova tentativa em 5 s")) << line;
    }
  }

  driver->runFor(4900ms);
  EXPECT_EQ(count(failure), 1u);
  driver->runFor(200ms);
  EXPECT_EQ(count(failure), 2u);
  driver->runFor(5s);
  EXPECT_EQ(count(failure), 3u);
  EXPECT_FALSE(runner->engine());
  // Each failed attempt is that one line, and no other about the port.
  EXPECT_EQ(count("a porta " + std::to_string(port)), 0u);

  // Changed while no engine runs: the engine built later starts with it.
  runner->setStayAwake(false);
  runner->setTerminalEnabled(true);
  runner->setLidAwake(true);
  runner->setLidAwakeStatus(LidHelperStatus::requiresApproval, false, std::nullopt);
  taken.reset();
  driver->runFor(5s);
  auto engine = runner->engine();
  ASSERT_TRUE(engine);
  EXPECT_EQ(count(failure), 3u);
  EXPECT_EQ(count("ouvindo em 127.0.0.1:" + std::to_string(port)), 1u);
  EXPECT_FALSE(engine->sleepGuard().option());
  EXPECT_TRUE(runner->terminalEnabled());
  EXPECT_EQ(runner->lidStatus(), (LidAwakeState{true, LidHelperStatus::requiresApproval, false, std::nullopt}));

  // Once an engine runs, no other is built.
  driver->runFor(30s);
  EXPECT_EQ(runner->engine(), engine);
  EXPECT_EQ(count("ouvindo em"), 1u);

  // A running engine receives a changed option at once.
  runner->setStayAwake(true);
  EXPECT_TRUE(engine->sleepGuard().option());
  EXPECT_TRUE(runner->stayAwake());
}

TEST_F(EngineRunnerTest, TlsSettingDecidesTheIdentityTheFingerprintAndTheLogLine) {
  struct Case {
    std::optional<bool> tls;
    bool identity;
    std::string line;
  } cases[] = {
      {std::nullopt, true, "TLS ligado · impressão do certificado "},  // absent counts as on
      {true, true, "TLS ligado · impressão do certificado "},
      {false, false, std::string(EngineRunner::tlsOffLine)},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(folder());
    lines.clear();
    auto runner = makeRunner(0, c.tls);
    runner->start();
    driver->poll();
    auto engine = runner->engine();
    ASSERT_TRUE(engine);
    EXPECT_EQ(count(c.line), 1u) << c.line;
    if (c.identity) {
      auto stored = TLSIdentity::fingerprint(folder() / "tls");
      ASSERT_TRUE(stored);
      EXPECT_EQ(runner->tlsFingerprint(), stored);
      EXPECT_EQ(count(EngineRunner::tlsOnLine(*stored)), 1u);
    } else {
      EXPECT_FALSE(runner->tlsFingerprint());
      EXPECT_FALSE(std::filesystem::exists(folder() / "tls"));
    }
    EXPECT_EQ(engine->callbacks().tlsFingerprint, runner->tlsFingerprint());
    EXPECT_TRUE(engine->callbacks().requiresAccount);
    EXPECT_EQ(engine->callbacks().trustBook, runner->trustBook());
    runner->stop(nullptr);
    driver->runFor(1s);
  }
}

TEST_F(EngineRunnerTest, AnIdentityThatCannotBeMadeKeepsTheServerClosedAndIsTriedAgain) {
  // The host's folder is a file: no identity can be stored under it.
  write(folder(), "not a folder");
  auto runner = makeRunner(0, true);
  runner->start();
  driver->poll();
  EXPECT_FALSE(runner->engine());
  EXPECT_FALSE(runner->tlsFingerprint());
  EXPECT_EQ(count("TLS indisponível ("), 1u);
  EXPECT_EQ(count("ouvindo em"), 0u);

  driver->runFor(5s);
  EXPECT_EQ(count("TLS indisponível ("), 2u);

  // Once the identity can be made, the server opens with it.
  std::filesystem::remove(folder());
  driver->runFor(5s);
  ASSERT_TRUE(runner->engine());
  EXPECT_TRUE(runner->tlsFingerprint());
  EXPECT_EQ(count("ouvindo em"), 1u);
}

TEST_F(EngineRunnerTest, EngineEventsReachTheHandlerSetAtTheTimeOfTheEvent) {
  auto runner = makeRunner(0);
  runner->start();
  driver->poll();
  auto engine = runner->engine();
  ASSERT_TRUE(engine);
  auto& c = engine->callbacks();

  // Without handlers, events are dropped and nothing fails.
  c.onStatus(EngineStatus{1, "Screen", 100, 50});
  c.onDeviceSeen("device-1", std::string("iPad"));

  // Handlers set after the engine was built are used from then on.
  std::vector<std::string> seen;
  runner->callbacks.with([&](EngineRunner::Callbacks& all) {
    all.onStatus = [&](const EngineStatus& s) { seen.push_back("status " + std::to_string(s.viewers)); };
    all.onDeviceSeen = [&](const std::string& id, const std::optional<std::string>& name) {
      seen.push_back("seen " + id + " " + name.value_or("-"));
    };
    all.onStayAwakeChanged = [&](bool on) { seen.push_back(std::string("awake ") + (on ? "on" : "off")); };
    all.onUnlockSecretStored = [&](const std::optional<UnlockGrant>& g) {
      seen.push_back("unlock " + (g ? g->deviceId + ":" + g->key : std::string("-")));
    };
    all.onTabs = [&](int64_t active, const std::vector<TabInfo>& tabs) {
      seen.push_back("tabs " + std::to_string(active) + " " + std::to_string(tabs.size()));
    };
  });
  c.onStatus(EngineStatus{2, "Screen", 100, 50});
  c.onDeviceSeen("device-1", std::nullopt);
  c.onStayAwakeChanged(false);
  c.onUnlockSecretStored(UnlockGrant{"device-2", "key-2"});
  c.onTabs(-1, {});
  EXPECT_EQ(seen, (std::vector<std::string>{"status 2", "seen device-1 -", "awake off", "unlock device-2:key-2",
                                            "tabs -1 0"}));

  // Engine log lines go to the host log.
  c.onLog("linha do motor");
  EXPECT_EQ(count("linha do motor"), 1u);

  // Once the runner is gone, the engine's calls reach nobody.
  runner->stop(nullptr);
  driver->runFor(1s);
  runner.reset();
  c.onStatus(EngineStatus{3, "Screen", 100, 50});
  EXPECT_EQ(seen.size(), 5u);
  EXPECT_FALSE(c.hostStepAside());
  EXPECT_FALSE(c.hostCovers(1, 1));
}

TEST_F(EngineRunnerTest, WidgetQuestionsAndProvidersAnswerWithoutTheApplication) {
  auto runner = makeRunner(0);
  runner->start();
  driver->poll();
  auto engine = runner->engine();
  ASSERT_TRUE(engine);
  auto& c = engine->callbacks();

  // No widget: nothing is covered, nothing steps aside, a continuation runs at once.
  EXPECT_FALSE(c.hostCovers(10, 10));
  EXPECT_FALSE(c.hostStepAside());
  bool ran = false;
  c.hostLetsThrough([&] { ran = true; });
  EXPECT_TRUE(ran);

  auto voice = await(ctx, *driver, c.voiceSessionProvider(std::string("en")));
  EXPECT_EQ(voice, (VoiceSessionResult{VoiceSessionResult::Failure{"Voice is not available on this Mac"}}));
  auto widget = await(ctx, *driver, c.widgetCredentialProvider("Phone"));
  EXPECT_EQ(widget, (WidgetCredentialResult{WidgetCredentialResult::Failure{"No Wendrel account on this Mac"}}));

  // A widget shown at (100, 200), 50 x 40.
  std::optional<EngineRunner::WidgetState> state = EngineRunner::WidgetState{100, 200, 50, 40, false};
  int stepAside = 0;
  std::function<void()> heldBack;
  runner->callbacks.with([&](EngineRunner::Callbacks& all) {
    all.widgetState = [&] { return state; };
    all.onWidgetLetThrough = [&](std::function<void()> done) { heldBack = std::move(done); };
    all.voiceSessionProvider = [](std::optional<std::string> language) -> asio::awaitable<VoiceSessionResult> {
      co_return VoiceSessionResult{VoiceSessionResult::Failure{"asked in " + language.value_or("?")}};
    };
  });
  struct Point {
    double x, y;
    bool covered;
  } points[] = {{100, 200, true}, {149.5, 239.5, true}, {150, 220, false}, {99.9, 220, false}, {120, 240, false}};
  for (const auto& p : points) EXPECT_EQ(c.hostCovers(p.x, p.y), p.covered) << p.x << "," << p.y;

  // Stepping aside needs an expanded widget and the application's handler.
  EXPECT_FALSE(c.hostStepAside());
  state->expanded = true;
  EXPECT_FALSE(c.hostStepAside());
  runner->callbacks.with([&](EngineRunner::Callbacks& all) { all.onWidgetStepAside = [&] { ++stepAside; }; });
  EXPECT_TRUE(c.hostStepAside());
  EXPECT_EQ(stepAside, 1);
  state.reset();
  EXPECT_FALSE(c.hostStepAside());
  EXPECT_FALSE(c.hostCovers(120, 220));
  EXPECT_EQ(stepAside, 1);

  // The application decides when the continuation runs.
  ran = false;
  c.hostLetsThrough([&] { ran = true; });
  EXPECT_FALSE(ran);
  ASSERT_TRUE(heldBack);
  heldBack();
  EXPECT_TRUE(ran);

  voice = await(ctx, *driver, c.voiceSessionProvider(std::string("pt")));
  EXPECT_EQ(voice, (VoiceSessionResult{VoiceSessionResult::Failure{"asked in pt"}}));
}

TEST_F(EngineRunnerTest, HostUpdateCallbackIsInstalledOnlyWhenSetBeforeTheEngineIsBuilt) {
  auto without = makeRunner(0);
  without->start();
  driver->poll();
  ASSERT_TRUE(without->engine());
  EXPECT_FALSE(without->engine()->callbacks().onHostUpdateRequest);

  int requests = 0;
  auto with = makeRunner(0);
  with->callbacks.with([&](EngineRunner::Callbacks& all) { all.onHostUpdateRequest = [&] { ++requests; }; });
  with->start();
  driver->poll();
  ASSERT_TRUE(with->engine());
  ASSERT_TRUE(with->engine()->callbacks().onHostUpdateRequest);
  with->engine()->callbacks().onHostUpdateRequest();
  EXPECT_EQ(requests, 1);
}

TEST_F(EngineRunnerTest, StopRunsTheTeardownBeforeDoneAndEndsRetries) {
  // With an engine: done comes after the engine's teardown released the Mac.
  auto runner = makeRunner(0, false, true);
  runner->start();
  driver->poll();
  ASSERT_TRUE(runner->engine());
  ASSERT_FALSE(assertions->held().empty());  // the stay-awake option holds the Mac awake
  bool done = false;
  runner->stop([&] { done = true; });
  driver->runFor(1s);
  EXPECT_TRUE(done);
  EXPECT_TRUE(assertions->held().empty());

  // Without one (port taken): done at once, and no attempt follows.
  TakenPort taken;
  auto waiting = makeRunner(taken.port());
  waiting->start();
  driver->poll();
  const auto failures = count("não consegui abrir a porta ");
  EXPECT_EQ(failures, 1u);
  done = false;
  waiting->stop([&] { done = true; });
  EXPECT_TRUE(done);
  driver->runFor(20s);
  EXPECT_EQ(count("não consegui abrir a porta "), failures);
  EXPECT_FALSE(waiting->engine());
}

TEST_F(EngineRunnerTest, OnlyAnEngineWithTlsIsAnnouncedAndMayOpenPairing) {
  const VornPairingSecret secret(0x123456789ABCull);

  // No engine yet (port taken): pairing cannot open.
  {
    TakenPort taken;
    auto waiting = makeRunner(taken.port(), true);
    waiting->start();
    driver->poll();
    EXPECT_FALSE(waiting->openPairing(secret));
    waiting->stop(nullptr);
  }

  // TLS off: no announcement, no pairing.
  auto plain = makeRunner(0, false);
  plain->start();
  driver->poll();
  ASSERT_TRUE(plain->engine());
  EXPECT_FALSE(advertiser->current());
  EXPECT_FALSE(plain->openPairing(secret));
  plain->stop(nullptr);
  driver->runFor(1s);

  // TLS on: the Mac is announced under its name, and pairing opens with its pairing id in the record.
  auto secure = makeRunner(0, true);
  secure->start();
  driver->poll();
  ASSERT_TRUE(secure->engine());
  auto announced = advertiser->current();
  ASSERT_TRUE(announced);
  EXPECT_EQ(announced->txt.at("name"), "Mac de teste");
  EXPECT_EQ(announced->txt.count("ver"), 0u);  // no version text: left out
  EXPECT_EQ(announced->txt.count("pid"), 0u);
  EXPECT_EQ(count("rede local: anunciado como 'Mac de teste'"), 1u);
  EXPECT_TRUE(secure->openPairing(secret));
  driver->poll();
  ASSERT_TRUE(advertiser->current());
  EXPECT_EQ(advertiser->current()->txt.count("pid"), 1u);
  // The same announcement registered again is not said twice.
  EXPECT_EQ(count("rede local: anunciado como "), 1u);
  secure->stop(nullptr);
  driver->runFor(1s);
}

// The announcement carries the short version alone; the build stays the hello's.
TEST_F(EngineRunnerTest, TheAnnouncementCarriesTheShortVersionAlone) {
  auto runner = makeRunner(0, true, true, [](EngineRunner::Setup& s) {
    s.version = "0.1 (326)";
    s.shortVersion = "0.1";
  });
  runner->start();
  driver->poll();
  ASSERT_TRUE(runner->engine());
  auto announced = advertiser->current();
  ASSERT_TRUE(announced);
  EXPECT_EQ(announced->txt.at("ver"), "0.1");
  runner->stop(nullptr);
  driver->runFor(1s);
}

TEST_F(EngineRunnerTest, AnAnnouncementNothingTookIsNotLoggedAsMade) {
  // No multicast-DNS daemon: the advertiser keeps the record but nothing reached the network.
  auto offline = std::make_shared<OfflineAdvertiser>();
  auto runner = makeRunner(0, true, true, [&](EngineRunner::Setup& s) { s.advertiser = offline; });
  runner->start();
  driver->poll();
  ASSERT_TRUE(runner->engine());
  EXPECT_TRUE(offline->current());
  EXPECT_EQ(count("rede local: anunciado como "), 0u);
  runner->stop(nullptr);
  driver->runFor(1s);
}

namespace {

int64_t loosePort() {
  TakenPort taken;
  return taken.port();
}

// A runner whose tunnel may start: TLS on, a relay setting without relay
// servers, a keychain in memory, loopback on any port.
struct TunnelRunnerTest : EngineRunnerTest {
  std::shared_ptr<platform::UserDefaults> defaults =
      platform::makeMemoryDefaults({{"vorn.iroh.relays", StoredValue("none")}});
  std::shared_ptr<platform::MemorySecretStore> keychain = std::make_shared<platform::MemorySecretStore>();
  std::string bindHost = "127.0.0.1";
  int started = 0;

  std::shared_ptr<EngineRunner> tunnelRunner() {
    auto runner = makeRunner(loosePort(), true, true, [this](EngineRunner::Setup& s) {
      s.defaults = defaults;
      s.keychain = keychain;
      s.tunnelHost = bindHost;
      s.tunnelPort = 0;
    });
    runner->callbacks.with([this](EngineRunner::Callbacks& c) { c.onTunnelStarted = [this] { ++started; }; });
    return runner;
  }
};

TEST_F(TunnelRunnerTest, TheTunnelComesUpWithTheEngineAndARestartDuringARestartIsIgnored) {
  auto runner = tunnelRunner();
  runner->start();
  driver->runFor(1s);
  ASSERT_TRUE(runner->engine());
  auto first = runner->iroh();
  ASSERT_TRUE(first);
  EXPECT_EQ(started, 1);
  auto advert = runner->tunnelAdvert();
  ASSERT_TRUE(advert);
  EXPECT_EQ(advert->node.size(), 64u);
  EXPECT_EQ(advert->rescue, std::nullopt);  // no launch agents: no rescue route
  EXPECT_TRUE(runner->tunnelBusy());
  // The engine answers devices with the running listener's route.
  EXPECT_EQ(runner->engine()->callbacks().irohAdvert(), advert);

  runner->restartIroh();
  EXPECT_TRUE(runner->tunnelBusy());
  EXPECT_FALSE(runner->iroh());
  runner->restartIroh();  // ignored
  driver->runFor(1s);
  ASSERT_TRUE(runner->iroh());
  EXPECT_NE(runner->iroh(), first);
  EXPECT_EQ(started, 2);
  EXPECT_EQ(count("iroh ligado"), 2u);
  runner->stop(nullptr);
  driver->runFor(1s);
}

TEST_F(TunnelRunnerTest, WhatKeepsTheTunnelOff) {
  // No relay and no account.
  defaults = platform::makeMemoryDefaults();
  auto runner = tunnelRunner();
  runner->start();
  driver->runFor(1s);
  ASSERT_TRUE(runner->engine());
  EXPECT_FALSE(runner->iroh());
  EXPECT_EQ(count("iroh: sem conta Wendrel ou ainda sem o relay do Vorn · túnel desligado"), 1u);
  // The keychain refuses the identity key.
  defaults->set("vorn.iroh.relays", StoredValue("none"));
  // (The account token is read first, then the key.)
  keychain->failNext(platform::MemorySecretStore::Op::read, -25308, 2);
  runner->restartIroh();
  EXPECT_FALSE(runner->iroh());
  EXPECT_EQ(count("iroh: chave do Mac indisponível no Keychain (keychain(-25308)) · continua desligado"), 1u);
  runner->restartIroh();
  EXPECT_TRUE(runner->iroh());
  runner->stop(nullptr);
  driver->runFor(1s);

  // Without TLS.
  auto plain = makeRunner(loosePort(), false, true, [this](EngineRunner::Setup& s) {
    s.defaults = defaults;
    s.keychain = keychain;
  });
  plain->start();
  driver->runFor(1s);
  EXPECT_FALSE(plain->iroh());
  EXPECT_EQ(count("iroh: só com TLS ligado · continua desligado"), 1u);
  plain->stop(nullptr);
  driver->runFor(1s);
}

TEST_F(TunnelRunnerTest, AFailedStartIsTriedAgainEveryThirtySeconds) {
  bindHost = "256.0.0.1";  // never binds
  auto runner = tunnelRunner();
  runner->start();
  driver->runFor(1s);
  ASSERT_TRUE(runner->engine());
  const std::string failed = "iroh: não subiu · ";
  EXPECT_EQ(count(failed), 1u);
  for (const auto& line : logged())
    if (line.rfind(failed, 0) == 0) EXPECT_TRUE(line.ends_with(" · tento de novo em 30 s")) << line;
  driver->runFor(28s);
  EXPECT_EQ(count(failed), 1u);
  driver->runFor(2s);
  EXPECT_EQ(count(failed), 2u);
  driver->runFor(30s);
  EXPECT_EQ(count(failed), 3u);
  EXPECT_EQ(started, 3);
  runner->stop(nullptr);
  driver->runFor(1s);
}

// The 30 s before the next try count the machine's sleep: a Mac that slept
// through them tries again as it wakes.
TEST_F(TunnelRunnerTest, TheThirtySecondsBeforeTheNextTryCountTheMachinesSleep) {
  bindHost = "256.0.0.1";  // never binds
  auto runner = tunnelRunner();
  runner->start();
  driver->runFor(1s);
  const std::string failed = "iroh: não subiu · ";
  ASSERT_EQ(count(failed), 1u);
  driver->sleepMachine(30s);
  driver->runFor(500ms);
  EXPECT_EQ(count(failed), 2u);
  runner->stop(nullptr);
  driver->runFor(1s);
}

}  // namespace

#include "CorvaneEngine/Bridge/SyntheticMarker.h"
#include "platform/sim/SimMac.h"

namespace {

TEST_F(EngineRunnerTest, TheOwnersInputIsTalliedApartFromTheHostsOwn) {
  auto mac = platform::sim::SimMac::withDefaultScene(ctx);
  auto runner = makeRunner(loosePort(), false, true,
                           [&](EngineRunner::Setup& s) { s.collaborators.platform = mac->platform(); });
  runner->start();
  driver->runFor(1s);
  ASSERT_TRUE(runner->engine());
  EXPECT_EQ(count("vigia · acessibilidade "), 1u);

  // The host's own click: counted as the host's, without an origin.
  auto tap = mac->platform().eventTap;
  auto click = tap->createMouseEvent(platform::EventType::leftMouseDown, {10, 10}, platform::MouseButton::left);
  ASSERT_TRUE(click);
  markSynthetic(*click);
  tap->post(platform::TapLocation::hid, *click);
  // A key the owner typed in another app: the owner's, with that app as its origin.
  const auto apps = mac->runningApplications();
  ASSERT_FALSE(apps.empty());
  const auto& app = apps.back();
  platform::Event key;
  key.type = platform::EventType::keyDown;
  key.setIntegerField(platform::EventField::eventSourceUnixProcessID, app.processIdentifier);
  mac->ownerEvent(key);
  driver->poll();
  const auto tally = runner->tally();
  EXPECT_EQ(tally.host.count("leftMouseDown"), 1u);
  EXPECT_EQ(tally.owner.count("leftMouseDown"), 0u);
  EXPECT_EQ(tally.owner.count("keyDown"), 1u);
  EXPECT_EQ(tally.origins.count(app.localizedName.value_or("?") + " (pid " + std::to_string(app.processIdentifier) + ", estado 0)"),
            1u)
      << ::testing::PrintToString(tally.origins);
  EXPECT_EQ(runner->processName(0), "sistema");
  EXPECT_EQ(runner->processName(-3), "sistema");

  // The 5 s line, then a fresh tally; a quiet 5 s logs nothing.
  driver->runFor(5s);
  EXPECT_EQ(count("vigia · dono: "), 1u);
  EXPECT_EQ(runner->tally(), InputTally{});
  driver->runFor(10s);
  EXPECT_EQ(count("vigia · dono: "), 1u);
  runner->stop(nullptr);
  driver->runFor(1s);
}

// A tap that posts nothing and whose watchers the test calls at a moment of its choosing, as a
// tap that delivers on a thread of its own may call them at any moment.
struct HandDeliveredTap final : platform::EventTap {
  std::optional<platform::Event> createMouseEvent(platform::EventType, platform::Point, platform::MouseButton) override {
    return std::nullopt;
  }
  std::optional<platform::Event> createKeyboardEvent(uint16_t, bool) override { return std::nullopt; }
  std::optional<platform::Event> createScrollWheelEvent(platform::ScrollUnit, uint32_t, int32_t, int32_t,
                                                        int32_t) override {
    return std::nullopt;
  }
  std::optional<platform::Event> createEvent() override { return std::nullopt; }
  void post(platform::TapLocation, const platform::Event&) override {}
  void postToPid(platform::Pid, const platform::Event&) override {}
  bool hasWindowLocationSetter() override { return false; }
  bool warpMouseCursorPosition(platform::Point) override { return false; }
  platform::Point mouseLocation() override { return {}; }
  platform::Pid hostPid() override { return 4242; }
  void observeEvents(std::function<void(const platform::Event&)> fn) override { watchers.push_back(std::move(fn)); }
  void deliver(const platform::Event& event) {
    for (const auto& watch : watchers) watch(event);
  }
  std::vector<std::function<void(const platform::Event&)>> watchers;
};

TEST_F(EngineRunnerTest, AKeyPressedWhileTheTallyIsWrittenCountsInTheNextLine) {
  auto mac = platform::sim::SimMac::withDefaultScene(ctx);
  auto tap = std::make_shared<HandDeliveredTap>();
  platform::Event key;
  key.type = platform::EventType::keyDown;
  bool pressedMeanwhile = false;
  auto runner = makeRunner(loosePort(), false, true, [&](EngineRunner::Setup& s) {
    s.collaborators.platform = mac->platform();
    s.collaborators.platform.eventTap = tap;
    s.log = [&, log = s.log](const std::string& line) {
      log(line);
      // The owner presses a key just as the first 5 s are being written out.
      if (!pressedMeanwhile && line.starts_with("vigia · dono: ")) {
        pressedMeanwhile = true;
        tap->deliver(key);
      }
    };
  });
  runner->start();
  driver->runFor(1s);
  ASSERT_TRUE(runner->engine());
  ASSERT_FALSE(tap->watchers.empty());

  tap->deliver(key);
  driver->runFor(5s);
  ASSERT_TRUE(pressedMeanwhile);
  const std::string_view oneKey = "vigia · dono: keyDown 1 · ";
  EXPECT_EQ(count(oneKey), 1u);
  driver->runFor(5s);
  EXPECT_EQ(count(oneKey), 2u);
  runner->stop(nullptr);
  driver->runFor(1s);
}

}  // namespace


// The assistant's setup tells devices the cloud service's address: the runner fills it from the
// outside-services settings unless the setup named one.
// A configured assistant without an account token is said once per attempt; without an
// assistant, or with a token, nothing is said.
TEST_F(EngineRunnerTest, AnAssistantWithoutAnAccountTokenIsToldAtEachAttempt) {
  struct Case {
    const char* name;
    bool command, token;
    std::size_t lines;
  };
  const Case cases[] = {
      {"no assistant, no token", false, false, 0},
      {"assistant, no token", true, false, 1},
      {"assistant and token", true, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard lock(m);
      lines.clear();
    }
    auto keychain = std::make_shared<platform::MemorySecretStore>();
    if (c.token) ASSERT_FALSE(VornCloudCredential::store(*keychain, "vorn_abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQ"));
    auto runner = makeRunner(0, false, true, [&](EngineRunner::Setup& s) {
      s.keychain = keychain;
      if (c.command) s.settings.agentCommand = (folder() / "Agent/rodazi.sh").string();
    });
    runner->start();
    driver->poll();
    ASSERT_TRUE(runner->engine());
    EXPECT_EQ(count(EngineRunner::noAccountTokenLine), c.lines);
    runner->stop([] {});
    driver->poll();
  }
}

TEST_F(EngineRunnerTest, TheEngineKnowsTheCloudServiceOfThisMac) {
  const auto before = OutsideServices::current();
  auto services = before;
  services.cloud = "https://cloud.example.test";
  OutsideServices::install(services);
  auto runner = makeRunner(0);
  runner->start();
  driver->poll();
  ASSERT_TRUE(runner->engine());
  EXPECT_EQ(runner->engine()->collaborators().host.cloud, "https://cloud.example.test");
  runner->stop([] {});
  driver->poll();
  auto named = makeRunner(0, false, true, [](EngineRunner::Setup& s) { s.collaborators.host.cloud = "https://own.test"; });
  named->start();
  driver->poll();
  ASSERT_TRUE(named->engine());
  EXPECT_EQ(named->engine()->collaborators().host.cloud, "https://own.test");
  OutsideServices::install(before);
}


// The trials come from the host's user defaults, read for every engine the runner builds: a
// stored value is read as the defaults read a flag, a missing key takes its default.
TEST_F(EngineRunnerTest, EachEngineTakesTheTrialsFromTheUserDefaults) {
  struct Case {
    const char* name;
    StoredDictionary stored;
    std::optional<std::string> line;
  };
  const Case cases[] = {
      {"nothing stored",
       {},
       "testes ligados: vorn.fix.linkAlarm, vorn.fix.blindStart, vorn.fix.fpsCapRecovers, vorn.fix.warmResize, "
       "vorn.stream.auto"},
      {"switched by flag, text and number",
       {{"vorn.stream.auto", StoredValue(false)},
        {"vorn.trace.acks", StoredValue("YES")},
        {"vorn.fix.linkAlarm", StoredValue(0)},
        {"vorn.desk.dedupePush", StoredValue(1)}},
       "testes ligados: vorn.desk.dedupePush, vorn.fix.blindStart, vorn.fix.fpsCapRecovers, vorn.trace.acks, "
       "vorn.fix.warmResize"},
      {"every default off",
       {{"vorn.fix.linkAlarm", StoredValue(false)},
        {"vorn.fix.blindStart", StoredValue(false)},
        {"vorn.fix.fpsCapRecovers", StoredValue(false)},
        {"vorn.fix.warmResize", StoredValue(false)},
        {"vorn.stream.auto", StoredValue(false)}},
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard lock(m);
      lines.clear();
    }
    auto defaults = platform::makeMemoryDefaults(c.stored);
    auto runner = makeRunner(0, false, true, [&](EngineRunner::Setup& s) { s.defaults = defaults; });
    runner->start();
    driver->poll();
    ASSERT_TRUE(runner->engine());
    const auto& trials = runner->engine()->collaborators().trials;
    EXPECT_EQ(trials.line(), c.line);
    EXPECT_EQ(count("testes ligados: "), c.line ? 1u : 0u);
    if (c.line) EXPECT_EQ(count(*c.line), 1u);
    runner->stop([] {});
    driver->poll();
  }
}

// A switch changed while the host runs holds from the next engine on, not in the running one.
TEST_F(EngineRunnerTest, ATrialChangedMeanwhileHoldsFromTheNextEngine) {
  auto defaults = platform::makeMemoryDefaults();
  auto taken = std::make_unique<TakenPort>();
  auto runner = makeRunner(taken->port(), false, true, [&](EngineRunner::Setup& s) { s.defaults = defaults; });
  runner->start();
  driver->poll();
  EXPECT_FALSE(runner->engine()) << "the port is taken: the engine waits";
  defaults->set("vorn.gallery.onlyWatchers", StoredValue(true));
  taken.reset();
  driver->runFor(5s);
  ASSERT_TRUE(runner->engine());
  EXPECT_TRUE(runner->engine()->collaborators().trials.galleryOnlyToWatchers);
  defaults->set("vorn.gallery.onlyWatchers", StoredValue(false));
  EXPECT_TRUE(runner->engine()->collaborators().trials.galleryOnlyToWatchers) << "kept for the engine's life";
  runner->stop([] {});
  driver->poll();
}
