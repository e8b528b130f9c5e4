// The host window's model as the application keeps it true: a device on
// loopback TLS, speaking to the engine the launch built on the stand-in Mac,
// shows up in the model, hands over the Mac password, flips a switch and is
// forgotten; the permissions follow the stand-in Mac's privacy answers.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/json.hpp>

#include <future>

#include "DelegateSetup.h"
#include "CorvaneApp/HostSwitches.h"
#include "CorvaneApp/AppDelegate.h"
#include "CorvaneApp/Dashboard/DashboardModel.h"
#include "CorvaneApp/DeviceRegistry.h"
#include "CorvaneApp/EngineRunner.h"
#include "CorvaneApp/Rodazi/RodaziModel.h"
#include "CorvaneCore/Crypto.h"
#include "CorvaneCore/Hex.h"
#include "CorvaneCore/Pairing/TunnelProof.h"
#include "CorvaneEngine/Video/SleepAssertions.h"
#include "Support/QueuePump.h"
#include "TempHome.h"
#include "TlsDevice.h"
#include "QuietShell.h"
#include "CorvaneApp/Dashboard/SettingsContent.h"
#include "platform/sim/SimMac.h"
#include "ProgramRun.h"

using namespace corvane;
namespace json = boost::json;
using namespace std::chrono_literals;

namespace dashboardwiring {

constexpr const char* hostToken = "dashboard-wiring-token-0123456789";
constexpr const char* password = "right horse";
constexpr const char* deviceId = "ABCDEF0123-wiring";


struct DashboardWiringTest : VirtualTimeHome {
  std::shared_ptr<platform::UserDefaults> defaults = platform::makeMemoryDefaults();
  std::shared_ptr<platform::sim::SimMac> mac;
  std::shared_ptr<AppDelegate> delegate;
  std::vector<std::string> lines;
  uint16_t port = corvane::e2e::freeLoopbackPort();
  std::optional<bool> appleSilicon;
  std::shared_ptr<ShellView> shell;  // none: a headless run

  void SetUp() override {
    VirtualTimeHome::SetUp();
    mac = platform::sim::SimMac::withDefaultScene(ctx);
    mac->setLoginPassword(password);
  }
  void TearDown() override {
    if (delegate) {
      bool done = false;
      delegate->willTerminate([&] { done = true; });
      pumpUntil([&] { return done; });
    }
    delegate.reset();
    VirtualTimeHome::TearDown();
  }

  void launch(bool tls) {
    write(folder() / "config.json", std::string("{\"token\":\"") + hostToken +
                                        "\",\"host\":\"127.0.0.1\",\"port\":" + std::to_string(port) +
                                        ",\"fps\":120,\"width\":1000,\"quality\":0.6" + (tls ? "" : ",\"tls\":false") +
                                        "}");
    auto setup = test::delegateSetup(ctx, mac->platform(), defaults, folder(), [this](const std::string& line) { lines.push_back(line); });
    test::runInProcess(setup);
    setup.appleSilicon = appleSilicon;
    if (shell) setup.shell = shell;
    delegate = AppDelegate::make(std::move(setup));
    delegate->didFinishLaunching();
    driver->poll();
    ASSERT_TRUE(delegate->runner() && delegate->runner()->engine());
  }

  // Runs the application's queue in real time, virtual time standing still, until `done` holds.
  bool pumpUntil(const std::function<bool()>& done, std::chrono::seconds limit = 20s) {
    return test::pumpUntil(ctx, done, limit);
  }
  // Runs a device's blocking step on its own thread while the host's queue turns.
  template <class F>
  auto onDevice(F step) {
    return test::pumpWhile(ctx, std::move(step), 20s);
  }
  std::string journal() const {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
  }
  bool logged(std::string_view text) const {
    return std::any_of(lines.begin(), lines.end(), [&](const auto& l) { return l.find(text) != std::string::npos; });
  }
};

}  // namespace dashboardwiring

using namespace dashboardwiring;

TEST_F(DashboardWiringTest, ADeviceOnTlsReachesTheModelAndForgettingItClosesItAndDropsItsKey) {
  launch(true);
  ASSERT_TRUE(pumpUntil([&] { return delegate->runner()->tlsFingerprint().has_value(); }));
  const std::string fingerprint = *delegate->runner()->tlsFingerprint();
  auto model = delegate->ensureDashboardModel();
  ASSERT_TRUE(model);
  EXPECT_EQ(delegate->ensureDashboardModel(), model);  // made once
  EXPECT_TRUE(model->pairedDevices.get().empty());
  ASSERT_TRUE(model->link.get());
  EXPECT_NE(model->link.get()->find("fp="), std::string::npos);
  // The assistant panel shows the same certificate once the window is refreshed.
  delegate->refreshDashboard();
  ASSERT_TRUE(delegate->ensureRodaziModel());
  EXPECT_EQ(delegate->ensureRodaziModel()->tlsFingerprint.get(), fingerprint);

  // The device says hello with its key and proves it.
  auto key = Crypto::ed25519Generate();
  auto device = onDevice([&] {
    auto d = std::make_unique<e2e::TlsDevice>(port);
    d->send(json::object{{"type", "hello"}, {"token", hostToken}, {"device", "iPad"}, {"deviceId", deviceId},
                         {"clientId", Hex::encode(key.publicKey)}, {"protocol", 4}, {"screenWidth", 1024},
                         {"screenHeight", 768}});
    auto ok = d->readType("auth_ok");
    if (ok && ok->contains("challenge")) {
      const std::string challenge(ok->at("challenge").as_string());
      auto sig = Crypto::ed25519Sign(key.privateKey, DeviceKeyProof::message(fingerprint, challenge));
      if (sig) d->send(json::object{{"type", "device_proof"}, {"signature", Hex::encode(*sig)}});
    }
    return d;
  });
  ASSERT_TRUE(pumpUntil([&] { return !model->pairedDevices.get().empty(); })) << journal();
  EXPECT_EQ(model->pairedDevices.get().front().id, deviceId);
  ASSERT_TRUE(pumpUntil([&] { return !delegate->runner()->engine()->provenKeys(deviceId).empty(); }));

  // A wrong password changes nothing and is never written anywhere.
  auto wrong = onDevice([&] {
    device->send(json::object{{"type", "unlock_secret_set"}, {"id", "s1"}, {"password", "wrong horse"}});
    return device->readType("unlock_secret_result");
  });
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->at("ok"), false);
  driver->poll();
  EXPECT_FALSE(model->unlockPasswordStored.get());
  EXPECT_TRUE(PairedDeviceList::unlockers(model->pairedDevices.get()).empty());
  for (const auto& line : lines) EXPECT_EQ(line.find("wrong horse"), std::string::npos) << line;

  // The right one is kept, the device may unlock, and the model says so.
  auto right = onDevice([&] {
    device->send(json::object{{"type", "unlock_secret_set"}, {"id", "s2"}, {"password", password}});
    return device->readType("unlock_secret_result");
  });
  ASSERT_TRUE(right);
  EXPECT_EQ(right->at("ok"), true);
  ASSERT_TRUE(pumpUntil([&] { return model->unlockPasswordStored.get(); }));
  ASSERT_TRUE(pumpUntil([&] { return !PairedDeviceList::unlockers(model->pairedDevices.get()).empty(); }));
  EXPECT_EQ(PairedDeviceList::unlockers(model->pairedDevices.get()).at(deviceId), Hex::encode(key.publicKey));
  for (const auto& line : lines) EXPECT_EQ(line.find(password), std::string::npos) << line;

  // The owner's switch of the unlock right asks the engine for the proven key.
  model->setCanUnlock(deviceId, true);
  EXPECT_EQ(model->pendingUnlock.get(), (PendingUnlock{deviceId, Hex::encode(key.publicKey)}));
  EXPECT_TRUE(logged("Can unlock · ABCDEF01 · 1 chave(s) provada(s) nas conexões abertas"));

  // The device flips stay-awake: the model follows.
  ASSERT_TRUE(model->stayAwake.get());
  onDevice([&] { device->send(json::object{{"type", "stay_awake"}, {"on", false}}); });
  ASSERT_TRUE(pumpUntil([&] { return !model->stayAwake.get(); }));
  EXPECT_EQ(defaults->flag("vorn.stayAwake"), false);

  // Forgetting it closes its connection and drops its key and the pending right.
  model->forgetTrusted(deviceId);
  EXPECT_FALSE(model->pendingUnlock.get());
  EXPECT_TRUE(PairedDeviceList::unlockers(DeviceRegistry::load(*defaults)).empty());
  EXPECT_TRUE(delegate->runner()->unlockDevices().empty());
  auto closed = onDevice([&] {
    for (int i = 0; i < 200; ++i)
      if (!device->read()) return true;
    return false;
  });
  EXPECT_TRUE(closed);
}

TEST_F(DashboardWiringTest, PermissionsFollowTheStandInMacAndAGrantAfterLaunchNeedsARestart) {
  mac->setPrivacyState("screenRecording", platform::PrivacyState::denied);
  launch(false);
  EXPECT_TRUE(logged("no lançamento · gravação de tela: false · acessibilidade: true"));
  auto model = delegate->ensureDashboardModel();
  ASSERT_TRUE(model);
  EXPECT_FALSE(model->screenRecording.get());
  EXPECT_FALSE(model->needsRestart());

  mac->setPrivacyState("screenRecording", platform::PrivacyState::granted);
  delegate->refreshDashboard();
  EXPECT_TRUE(model->screenRecording.get());
  EXPECT_TRUE(model->needsRestart());
  EXPECT_TRUE(model->showsOnboarding());
  model->continueFromWelcome();
  EXPECT_EQ(model->onboardingStage(), OnboardingStage::reopening);

  // The requests the permission views make are the stand-in's scripted answers.
  auto privacy = mac->platform().privacy;
  mac->setPrivacyState("accessibility", platform::PrivacyState::notDetermined);
  mac->setPrivacyAnswer("accessibility", false);
  EXPECT_FALSE(privacy->accessibilityTrusted(true));
  EXPECT_FALSE(mac->isProcessTrusted());
  mac->setPrivacyAnswer("microphone", std::nullopt);
  std::optional<bool> heard;
  privacy->requestMicrophone([&](bool granted) { heard = granted; });
  driver->poll();
  EXPECT_FALSE(heard);
  EXPECT_TRUE(mac->answerMicrophone(true));
  driver->poll();
  EXPECT_EQ(heard, true);
  delegate->refreshDashboard();
  EXPECT_EQ(model->microphone.get(), platform::PrivacyState::granted);
  EXPECT_FALSE(model->accessibility.get());
  auto requests = mac->journal("privacy.request");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].detail.at("permission").as_string(), "accessibility");
  EXPECT_EQ(requests[0].detail.at("asked"), true);
}

TEST_F(DashboardWiringTest, FeedsWriteTheModelOnlyOnceItExists) {
  launch(false);
  auto& c = delegate->runner()->engine()->callbacks();
  // Before the model: the registry alone.
  c.onDeviceSeen("EARLY-DEVICE", std::nullopt);
  driver->poll();
  EXPECT_FALSE(delegate->dashboardModel());
  auto model = delegate->ensureDashboardModel();
  ASSERT_TRUE(model);
  EXPECT_EQ(model->pairedDevices.get().size(), 1u);  // loaded at creation

  c.onDeviceSeen("LATER-DEVICE", std::string("Phone"));
  c.onTerminalChanged(true);
  c.onLidAwakeChanged(true);
  c.onUnlockSecretStored(UnlockGrant{"LATER-DEVICE", "key-9"});
  driver->poll();
  EXPECT_EQ(model->pairedDevices.get().size(), 2u);
  EXPECT_TRUE(model->terminalEnabled.get());
  EXPECT_TRUE(model->lidAwake.get());
  EXPECT_TRUE(model->unlockPasswordStored.get());
  EXPECT_EQ(PairedDeviceList::unlockers(model->pairedDevices.get()).at("LATER-DEVICE"), "key-9");
  delegate->deferralChanged(true);
  EXPECT_TRUE(model->updatePending.get());

  // The owner's switches reach the runner; lid approval opens the Login Items pane.
  model->setTerminal(false);
  EXPECT_FALSE(delegate->runner()->terminalEnabled());
  model->setStayAwake(false);
  EXPECT_FALSE(delegate->runner()->stayAwake());
  model->onLidApproval.get()();
  auto opened = mac->journal("workspace.openURL");
  ASSERT_FALSE(opened.empty());
  EXPECT_EQ(opened.back().detail.at("url").as_string(), std::string(AppDelegate::loginItemsSettingsURL));

  // Finishing onboarding writes and logs once.
  model->onFinishOnboarding.get()();
  model->onFinishOnboarding.get()();
  EXPECT_EQ(defaults->flag(AppDelegate::welcomeSeenKey), true);
  EXPECT_TRUE(model->onboardingFinished.get());
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "onboarding concluído · a janela vira o painel"), 1);
}

// Finishing onboarding on Apple silicon wants the local model stage for an owner who never chose;
// an Intel Mac or an owner's earlier answer leaves the choice as it was.
TEST_F(DashboardWiringTest, FinishingOnboardingWantsTheLocalModelStageOnlyOnAppleSiliconAndUnchosen) {
  struct Case {
    const char* name;
    bool silicon;
    std::optional<bool> chosen;
    std::optional<bool> after;
  };
  const Case cases[] = {
      {"Apple silicon, never chosen", true, std::nullopt, true},
      {"Apple silicon, declined before", true, false, false},
      {"Intel, never chosen", false, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (delegate) {
      bool done = false;
      delegate->willTerminate([&] { done = true; });
      pumpUntil([&] { return done; });
      delegate.reset();
    }
    defaults = platform::makeMemoryDefaults();
    if (c.chosen) defaults->set(VevudaroChoice::key, *c.chosen);
    appleSilicon = c.silicon;
    port = corvane::e2e::freeLoopbackPort();
    launch(false);
    auto model = delegate->ensureDashboardModel();
    ASSERT_TRUE(model);
    model->onFinishOnboarding.get()();
    EXPECT_EQ(VevudaroChoice::wanted(*defaults), c.after);
  }
}

// The engine's tab list reaches the host window's model as it changes, without waiting for a refresh.
TEST_F(DashboardWiringTest, TheEnginesTabListReachesTheModelAtOnce) {
  launch(false);
  auto model = delegate->ensureDashboardModel();
  ASSERT_TRUE(model);
  TabInfo notes;
  notes.id = 7;
  notes.app = "TextPad";
  notes.title = "Notes.txt";
  notes.windowId = 101;
  delegate->updateTabs(7, {notes});
  ASSERT_EQ(model->tabs.get().size(), 1u);
  EXPECT_EQ(model->tabs.get()[0].windowId, 101);
  EXPECT_EQ(model->activeTab.get(), 7);
  delegate->updateTabs(-1, {});
  EXPECT_TRUE(model->tabs.get().empty());
  EXPECT_EQ(model->activeTab.get(), -1);
}

TEST_F(DashboardWiringTest, TheAssistantSectionsChoicesAreSavedInTheConfiguration) {
  launch(false);
  auto model = delegate->ensureDashboardModel();
  ASSERT_TRUE(model);
  auto& rodazi = *model->rodazi.get();
  rodazi.setToolset("web", true);
  ASSERT_TRUE(delegate->config()->agentToolsets);
  EXPECT_EQ(*delegate->config()->agentToolsets, (std::vector<std::string>{"web"}));
  const auto arguments = delegate->config()->agentLaunchArguments();
  ASSERT_FALSE(arguments.empty());
  EXPECT_NE(arguments.back().find("web"), std::string::npos);
  EXPECT_TRUE(logged("Rodazi: toolsets → " + arguments.back()));
  rodazi.setScriptPolicy(ScriptPolicy::off, "com.apple.Notes");
  EXPECT_EQ(delegate->config()->scriptPolicies, (std::map<std::string, std::string>{{"com.apple.Notes", "off"}}));
  EXPECT_TRUE(logged("Rodazi: políticas de AppleScript gravadas (1 app(s))"));
  // What the file holds now is what a later start reads.
  auto saved = AppConfig::decode(contents(folder() / "config.json"), folder() / "config.json");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved.value().agentToolsets, delegate->config()->agentToolsets);
  EXPECT_EQ(saved.value().scriptPolicies, delegate->config()->scriptPolicies);
}

namespace dashboardwiring {

struct AskingShell final : apptest::QuietShell {
  void askUpdate(const UpdateQuestion& question, std::function<void(std::size_t)>) override { asked.push_back(question); }
  std::vector<UpdateQuestion> asked;
};

}  // namespace dashboardwiring

// A build that names no update feed says so on the Settings page and in a window when the owner asks
// for updates there or in the menu bar, instead of doing nothing.
// Without an update feed the Settings page says so, and a check (the page's or the menu's) does
// nothing at all: no question, no log line.
TEST_F(DashboardWiringTest, CheckingForUpdatesWithoutAnUpdateFeedDoesNothing) {
  auto asking = std::make_shared<AskingShell>();
  shell = asking;
  launch(false);
  auto model = delegate->ensureDashboardModel();
  ASSERT_TRUE(model);
  EXPECT_EQ(model->updateCheck.get(), UpdateCheck::unavailable);
  ASSERT_FALSE(SettingsContent::make(*model).updates.empty());
  EXPECT_EQ(SettingsContent::make(*model).updates.front().detail, std::string(SettingsContent::noFeed));
  ASSERT_TRUE(model->onCheckForUpdates.get());
  model->onCheckForUpdates.get()();
  delegate->checkForUpdates();  // the menu bar's item
  EXPECT_TRUE(asking->asked.empty());
  EXPECT_FALSE(logged("este build não tem feed de atualização"));
  EXPECT_FALSE(logged("verificação de atualizações pedida"));
}
