// When the host offers a pairing code, in virtual time over a real engine: the
// cases that want pairing, a fresh secret every 120 s with only the newest in
// the engine's announcement, a device pairing that ends the renewal, the
// pairing window opened once and brought forward after, its close, and a host
// without TLS that says so once and offers no stale code.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "CorvaneApp/AppDelegate.h"
#include "CorvaneApp/Dashboard/DashboardModel.h"
#include "CorvaneApp/EngineRunner.h"
#include "CorvaneApp/Shell/ShellView.h"
#include "CorvaneEngine/Server/ServiceAdvertiser.h"
#include "CorvaneEngine/Video/SleepAssertions.h"
#include "TempHome.h"
#include "platform/sim/SimMac.h"
#include "ProgramRun.h"
#include "QuietShell.h"

using namespace corvane;
using namespace std::chrono_literals;

namespace pairingdelegate {

// A desktop whose pairing window is only counted; a test closes it as its close button would.
struct PairingShell final : apptest::QuietShell {
  bool hostWindowVisible() const override { return hostWindow; }
  bool openPairingWindow(std::shared_ptr<DashboardModel>, std::function<void()> onClosed) override {
    ++opened;
    closer = std::move(onClosed);
    return true;
  }
  void raisePairingWindow() override { ++raised; }
  void showHostWindow() override { ++hostShown; }
  void closePairing() {
    auto c = std::exchange(closer, nullptr);
    if (c) c();
  }
  bool hostWindow = false;
  int opened = 0, raised = 0, hostShown = 0;
  std::function<void()> closer;
};

struct PairingDelegateTest : VirtualTimeHome {
  std::shared_ptr<platform::UserDefaults> defaults = platform::makeMemoryDefaults();
  std::shared_ptr<RecordingAdvertiser> advertiser = std::make_shared<RecordingAdvertiser>();
  std::shared_ptr<PairingShell> shell = std::make_shared<PairingShell>();
  std::shared_ptr<platform::sim::SimMac> mac;
  std::shared_ptr<AppDelegate> delegate;
  std::vector<std::string> lines;

  void SetUp() override {
    VirtualTimeHome::SetUp();
    // A Mac that grants both permissions, so the onboarding can stand on its pair page.
    mac = platform::sim::SimMac::withDefaultScene(ctx);
    defaults->set(AppDelegate::welcomeSeenKey, true);
  }
  void TearDown() override {
    if (delegate) delegate->willTerminate(nullptr);
    driver->runFor(1s);
    delegate.reset();
    VirtualTimeHome::TearDown();
  }

  void launch(bool tls, bool withShell = true) {
    write(folder() / "config.json", std::string("{\"token\":\"pairing-delegate-token-0123456789\",") +
                                        "\"host\":\"127.0.0.1\",\"port\":" + std::to_string(corvane::e2e::freeLoopbackPort()) +
                                        ",\"fps\":120,\"width\":1000,\"quality\":0.6" + (tls ? "" : ",\"tls\":false") +
                                        "}");
    AppDelegate::Setup setup{
        .ctx = ctx,
        .main = ctx.get_executor(),
        .env = {},
        .platform = mac->platform(),
        .defaults = defaults,
        .folder = folder(),
        .log = [this](const std::string& line) { lines.push_back(line); },
        .terminate = nullptr,
        .makeAdvertiser = [this] { return std::static_pointer_cast<ServiceAdvertiser>(advertiser); },
        .sleepAssertions = std::make_shared<RecordingSleepAssertions>(),
        .advertisedHosts = [](const AppConfig& c) { return std::vector<std::string>{c.host}; },
    };
    setup.rodaziSuite = platform::makeMemoryDefaults();
    if (withShell) setup.shell = shell;
    delegate = AppDelegate::make(std::move(setup));
    delegate->didFinishLaunching();
    driver->poll();
    ASSERT_TRUE(delegate->runner() && delegate->runner()->engine());
  }
  DashboardModel& model() { return *delegate->ensureDashboardModel(); }
  std::size_t count(std::string_view text) const {
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const auto& l) { return l.find(text) != std::string::npos; }));
  }
  // The pair id the Mac announces now, if any.
  std::optional<std::string> announcedPairId() const {
    auto current = advertiser->current();
    if (!current) return std::nullopt;
    auto it = current->txt.find(std::string(MacAnnouncement::pairIdKey));
    return it == current->txt.end() ? std::nullopt : std::optional(it->second);
  }
  // The onboarding standing on its pair page (every grant given, nothing paired yet).
  void onboardingAtPair() {
    auto& m = model();
    m.onboardingFinished = false;
    m.introSeen = true;
    m.accessibility = m.screenRecording = true;
    m.accessibilityAtLaunch = m.screenRecordingAtLaunch = true;
    m.recommendedSkipped = true;
    m.pairedDevices = PairedDeviceList::List{};
    m.tabs = std::vector<TabInfo>{};
    ASSERT_EQ(m.onboardingStage(), OnboardingStage::pair);
    ASSERT_TRUE(m.showsOnboarding());
  }
};

TEST_F(PairingDelegateTest, WhenPairingIsWanted) {
  launch(true);
  EXPECT_FALSE(delegate->wantsPairing()) << "no model yet";
  auto& m = model();
  onboardingAtPair();
  struct Case {
    const char* name;
    bool windowOpen, paired, hostWindow, onboardingAtPair;
    bool wanted;
  };
  const Case cases[] = {
      {"window waiting", true, false, false, false, true},
      {"window paired", true, true, true, true, false},
      {"onboarding pair page shown", false, false, true, true, true},
      {"onboarding pair page, host window hidden", false, false, false, true, false},
      {"host window on another page", false, false, true, false, false},
      {"nothing open", false, false, false, false, false},
  };
  for (const auto& c : cases) {
    m.pairingWindowOpen = c.windowOpen;
    m.pairedAt = c.paired ? std::optional(HostClock::wallNow()) : std::nullopt;
    shell->hostWindow = c.hostWindow;
    m.introSeen = c.onboardingAtPair;
    EXPECT_EQ(delegate->wantsPairing(), c.wanted) << c.name;
  }
}

TEST_F(PairingDelegateTest, TheWindowRenewsTheSecretEvery120sAndTheEngineHoldsTheNewest) {
  launch(true);
  auto& m = model();
  delegate->openPairingPanel();
  EXPECT_EQ(shell->opened, 1);
  EXPECT_TRUE(m.pairingWindowOpen.get());
  EXPECT_EQ(count("pareamento pelo código: janela de pareamento aberta"), 1u);
  ASSERT_TRUE(m.pairingSecret.get());
  EXPECT_TRUE(delegate->pairingRenewing());
  driver->poll();
  EXPECT_EQ(announcedPairId(), m.pairingSecret.get()->pairId());

  std::vector<VornPairingSecret> seen{*m.pairingSecret.get()};
  for (int i = 0; i < 3; ++i) {
    driver->runFor(119s);
    EXPECT_EQ(m.pairingSecret.get(), seen.back()) << "not before 120 s";
    driver->runFor(1s);
    ASSERT_TRUE(m.pairingSecret.get());
    EXPECT_NE(*m.pairingSecret.get(), seen.back());
    seen.push_back(*m.pairingSecret.get());
    EXPECT_EQ(announcedPairId(), seen.back().pairId());
  }
  EXPECT_EQ(count("pareamento pelo código: janela aberta por 120 s"), 4u);
  for (const auto& line : lines)
    for (const auto& s : seen) {
      EXPECT_EQ(line.find(s.manualCode()), std::string::npos) << line;
      EXPECT_EQ(line.find(std::to_string(s.value)), std::string::npos) << line;
    }

  // A second request brings the window forward, state unchanged.
  delegate->openPairingPanel();
  EXPECT_EQ(shell->opened, 1);
  EXPECT_EQ(shell->raised, 1);
  EXPECT_EQ(count("pareamento pelo código: janela de pareamento trazida para a frente"), 1u);
  EXPECT_EQ(m.pairingSecret.get(), seen.back());

  // Closing it ends pairing: the engine's window closes; the model keeps the last code, shown nowhere.
  shell->closePairing();
  driver->poll();
  EXPECT_FALSE(m.pairingWindowOpen.get());
  EXPECT_FALSE(delegate->pairingRenewing());
  EXPECT_EQ(m.pairingSecret.get(), seen.back());
  EXPECT_FALSE(announcedPairId());
  EXPECT_EQ(count("pareamento pelo código: janela fechada"), 1u);
  driver->runFor(300s);
  EXPECT_EQ(m.pairingSecret.get(), seen.back()) << "no renewal once pairing stopped";
}

TEST_F(PairingDelegateTest, ADevicePairingStopsRenewalAndTheWindowShowsIt) {
  launch(true);
  auto& m = model();
  delegate->openPairingPanel();
  const auto secret = m.pairingSecret.get();
  ASSERT_TRUE(secret);
  driver->runFor(30s);
  delegate->runner()->callbacks.get().onPairingUsed();
  driver->poll();
  EXPECT_FALSE(delegate->pairingRenewing());
  ASSERT_TRUE(m.pairedAt.get());
  EXPECT_EQ(*m.pairedAt.get(), HostClock::wallNow());
  EXPECT_EQ(shell->raised, 1);
  EXPECT_EQ(m.pairingSecret.get(), secret) << "kept while the ring fades the code out";
  EXPECT_FALSE(announcedPairId());
  driver->runFor(300s);
  EXPECT_EQ(m.pairingSecret.get(), secret) << "no renewal after the pairing";

  // Done: the next window starts waiting again with a fresh code.
  shell->closePairing();
  EXPECT_FALSE(m.pairedAt.get());
  EXPECT_EQ(m.pairingSecret.get(), secret);
  delegate->openPairingPanel();
  EXPECT_EQ(shell->opened, 2);
  ASSERT_TRUE(m.pairingSecret.get());
  EXPECT_NE(m.pairingSecret.get(), secret);
  EXPECT_FALSE(m.pairedAt.get());
}

// A pairing by code on the onboarding's pair page leaves the page on its pair
// stage until the device is listed, which it is the moment it says hello,
// without waiting for a refresh; meanwhile the page gets a fresh code.
TEST_F(PairingDelegateTest, TheOnboardingPairPageMovesOnOnceThePairedDeviceIsListed) {
  launch(true);
  onboardingAtPair();
  shell->hostWindow = true;
  delegate->syncPairing();
  auto& m = model();
  const auto first = m.pairingSecret.get();
  ASSERT_TRUE(first);
  EXPECT_TRUE(delegate->pairingRenewing());
  driver->runFor(10s);
  delegate->runner()->callbacks.get().onPairingUsed();
  driver->poll();
  EXPECT_FALSE(m.pairedAt.get()) << "the pairing window's, not the onboarding's";
  EXPECT_EQ(m.onboardingStage(), OnboardingStage::pair) << "no device seen yet";
  EXPECT_TRUE(delegate->pairingRenewing()) << "still wanted: a fresh code at once";
  ASSERT_TRUE(m.pairingSecret.get());
  EXPECT_NE(m.pairingSecret.get(), first);
  EXPECT_EQ(announcedPairId(), m.pairingSecret.get()->pairId());
  EXPECT_EQ(shell->opened, 0);

  // The device then says hello: listed under Devices at once, connected, and the onboarding moves on.
  delegate->runner()->callbacks.get().onDeviceSeen("paired-by-code-1", std::string("Ana's iPhone"));
  driver->poll();
  ASSERT_EQ(m.pairedDevices.get().size(), 1u);
  EXPECT_EQ(m.pairedDevices.get().front().id, "paired-by-code-1");
  EXPECT_EQ(m.pairedDevices.get().front().name, std::optional<std::string>("Ana's iPhone"));
  EXPECT_TRUE(m.connectedDevices.get().contains("paired-by-code-1"));
  EXPECT_EQ(m.onboardingStage(), OnboardingStage::account);
  delegate->syncPairing();
  EXPECT_FALSE(delegate->pairingRenewing());
  EXPECT_FALSE(announcedPairId());
}

// The pairing window's paired mark is the time the code was used, and the next window starts without it.
TEST_F(PairingDelegateTest, ThePairingWindowIsPairedOnceTheCodeIsUsedAndStartsOverNextTime) {
  launch(true);
  auto& m = model();
  delegate->openPairingPanel();
  delegate->runner()->callbacks.get().onPairingUsed();
  driver->poll();
  ASSERT_TRUE(m.pairedAt.get());
  delegate->runner()->callbacks.get().onDeviceSeen("paired-by-code-2", std::string("Ana's iPad"));
  driver->poll();
  ASSERT_FALSE(m.pairedDevices.get().empty());
  EXPECT_EQ(m.pairedDevices.get().front().id, "paired-by-code-2");
  shell->closePairing();
  EXPECT_FALSE(m.pairedAt.get());
  delegate->openPairingPanel();
  EXPECT_FALSE(m.pairedAt.get());
}

TEST_F(PairingDelegateTest, APairRequestOpensTheWindowOrTheOnboardingPairPage) {
  launch(true);
  // Host window closed: the pairing window.
  delegate->runner()->callbacks.get().onPairRequested(std::string("iPhone"));
  driver->poll();
  EXPECT_EQ(shell->opened, 1);
  shell->closePairing();

  // The onboarding visible on its pair page: brought there instead.
  onboardingAtPair();
  shell->hostWindow = true;
  const int shownBefore = shell->hostShown;
  delegate->pairingRequested();
  EXPECT_EQ(shell->opened, 1);
  EXPECT_EQ(shell->hostShown, shownBefore + 1) << "the onboarding window comes to the front";
  EXPECT_TRUE(model().pairRequestedAt.get());
  EXPECT_EQ(count("pareamento pelo código: pedido do aparelho levado ao onboarding (pair)"), 1u);

  // On the welcome page whose next page is the pair page: moved on from the welcome, then there.
  model().introSeen = false;
  ASSERT_EQ(model().onboardingStage(), OnboardingStage::welcome);
  delegate->pairingRequested();
  EXPECT_EQ(shell->opened, 1);
  EXPECT_EQ(model().onboardingStage(), OnboardingStage::pair);
  EXPECT_EQ(count("pareamento pelo código: pedido do aparelho levado ao onboarding (pair)"), 2u);
}

TEST_F(PairingDelegateTest, WithoutTlsTheUnavailableLineComesOnceAndNoTimerRuns) {
  launch(false);
  auto& m = model();
  m.pairingSecret = VornPairingSecret(0x0123456789ABull);  // a code from earlier, no longer open anywhere
  delegate->openPairingPanel();
  EXPECT_EQ(shell->opened, 1) << "the window still opens";
  EXPECT_FALSE(delegate->pairingRenewing());
  EXPECT_FALSE(m.pairingSecret.get()) << "a secret the engine does not hold is not offered";
  delegate->syncPairing();
  delegate->syncPairing();
  driver->runFor(300s);
  EXPECT_FALSE(delegate->pairingRenewing());
  EXPECT_EQ(count(std::string(AppDelegate::pairingUnavailableLine)), 1u);
}

TEST_F(PairingDelegateTest, AHeadlessHostOpensNoPairingWindow) {
  launch(true, false);
  delegate->openPairingPanel();
  EXPECT_FALSE(model().pairingWindowOpen.get());
  EXPECT_FALSE(delegate->pairingRenewing());
  EXPECT_FALSE(model().pairingSecret.get());
  EXPECT_EQ(count("janela de pareamento"), 0u);
}

TEST_F(PairingDelegateTest, TheDevicesPageOpensTheWindow) {
  launch(true);
  auto action = model().onPairNewDevice.get();
  ASSERT_TRUE(action);
  action();
  EXPECT_EQ(shell->opened, 1);
  EXPECT_TRUE(delegate->pairingPanelOpen());
}

}  // namespace pairingdelegate
