// The application's side of the host window's model: made once on first
// need, its callbacks wired to the runner, the engine, the updater and the
// launchers, and filled again on every window refresh.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>

#include "CorvaneCore/Async.h"

#include "CorvaneApp/AppDelegate.h"
#include "CorvaneApp/Cloud/CloudAccess.h"
#include "CorvaneApp/Cloud/RodaziAccessWatch.h"
#include "CorvaneApp/Dashboard/DashboardModel.h"
#include "CorvaneApp/Dashboard/OnboardingLinks.h"
#include "CorvaneApp/DeviceRegistry.h"
#include "CorvaneApp/EngineRunner.h"
#include "CorvaneApp/HostSwitches.h"
#include "CorvaneApp/LidAwakeController.h"
#include "CorvaneApp/LoginItem.h"
#include "CorvaneApp/NetworkInterfaces.h"
#include "CorvaneApp/Rodazi/MacRodaziLauncher.h"
#include "CorvaneApp/Rodazi/RodaziModel.h"
#include "CorvaneApp/Shell/HostWindowMode.h"
#include "CorvaneApp/Shell/ShellView.h"
#include "CorvaneApp/Updater.h"
#include "CorvaneCore/Pairing/PairingLink.h"
#include "CorvaneEngine/Engine/Engine.h"
#include "CorvaneEngine/Iroh/TrustBook.h"
#include "CorvaneEngine/Rodazi/PermissionPriming.h"
#include "CorvaneEngine/Rodazi/PersonalData/EventKitStore.h"
#include "platform/HostUnlockSecret.h"
#include "platform/SecretStore.h"

namespace corvane {

std::optional<std::string> AppDelegate::pairingLink() const {
  if (!config_) return std::nullopt;
  const auto fingerprint = runner_ ? runner_->tlsFingerprint() : std::nullopt;
  return PairingLink::url(offeredHosts(), config_->port, config_->token,
                          fingerprint ? std::optional<std::string_view>(*fingerprint) : std::nullopt);
}

std::shared_ptr<RodaziModel> AppDelegate::ensureRodaziModel() {
  if (rodaziModel_) return rodaziModel_;
  RodaziModel::Setup model;
  model.main = setup_.main;
  model.work = setup_.ctx.get_executor();
  model.cloud = cloudAccess();
  model.keychain = keychain();
  const auto& platform = setup_.platform;
  if (config_) {
    model.instance = RodaziInstance::fromAgentCommand(config_->agentCommand);
    if (config_->agentToolsets) model.enabledToolsets = {config_->agentToolsets->begin(), config_->agentToolsets->end()};
    model.scriptPolicies = config_->scriptPolicies.value_or(std::map<std::string, std::string>{});
  }
  if (setup_.package && setup_.package->bundle) model.package = *setup_.package->bundle;
  model.workspace = platform.workspace;
  model.defaults = setup_.defaults;
  model.processes = platform.processes;
  // Instance commands run on threads of their own, not on the threads the host waits for at its
  // end: a command may take minutes, and quitting must not wait for it.
  if (platform.eventStore) {
    auto events = std::make_shared<EventKitStore>(setup_.ctx, platform.eventStore);
    model.permissionAuthority = std::make_shared<SystemPermissionAuthority>(
        std::move(events), nullptr, platform.workspace, platform.appleEvents);
  }
  rodaziModel_ = RodaziModel::make(std::move(model));
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  rodaziModel_->onCloudTokenChanged = [weak] {
    if (auto self = weak.lock()) self->applyCloudToken();
  };
  // Every answer that names the account reaches the devices, also one whose usage or models
  // question failed afterwards; only a token that went takes the account away.
  rodaziModel_->onAccountAnswer = [weak](const VornCloudAccount& account) {
    if (auto self = weak.lock()) self->noteOwnerAccount(&account);
  };
  accountAnswers_ = rodaziModel_->registrar->observe(
      "cloud", [weak](std::string_view, ObservationRegistrar::Phase phase) {
        auto self = weak.lock();
        if (!self || phase != ObservationRegistrar::Phase::didSet || !self->rodaziModel_) return;
        if (!self->rodaziModel_->cloud.get().tokenStored) self->noteOwnerAccount(nullptr);
      });
  rodaziModel_->onCommandFinished = [weak](const std::string& line) {
    if (auto self = weak.lock()) self->log(line);
  };
  rodaziModel_->onToolsetsChanged = [weak](const std::vector<std::string>& names) {
    if (auto self = weak.lock()) self->saveAgentToolsets(names);
  };
  rodaziModel_->onScriptPoliciesChanged = [weak](const std::map<std::string, std::string>& policies) {
    if (auto self = weak.lock()) self->saveScriptPolicies(policies);
  };
  rodaziModel_->onRelaunch = [weak] {
    auto self = weak.lock();
    auto engine = self && self->runner_ ? self->runner_->engine() : nullptr;
    if (!engine) return;
    if (self->config_) engine->setAgentLaunchArguments(self->config_->agentLaunchArguments());
    engine->relaunchAgent();
  };
  return rodaziModel_;
}

bool AppDelegate::saveRodaziChoice(const std::function<void(AppConfig&)>& change, const std::string& what) {
  if (!config_) return false;
  AppConfig next = *config_;
  change(next);
  if (auto failed = saveConfig(next)) {
    log("Rodazi: " + what + " não gravaram em " + AppConfig::fileURL().string() + ": " + failed->description);
    return false;
  }
  config_ = std::move(next);
  return true;
}

void AppDelegate::saveAgentToolsets(const std::vector<std::string>& names) {
  if (!saveRodaziChoice([&](AppConfig& c) { c.agentToolsets = names; }, "toolsets")) return;
  const auto arguments = config_->agentLaunchArguments();
  if (auto engine = runner_ ? runner_->engine() : nullptr) engine->setAgentLaunchArguments(arguments);
  log("Rodazi: toolsets → " + (arguments.empty() ? std::string() : arguments.back()));
}

void AppDelegate::saveScriptPolicies(const std::map<std::string, std::string>& policies) {
  if (!saveRodaziChoice([&](AppConfig& c) { c.scriptPolicies = policies; }, "políticas")) return;
  log("Rodazi: políticas de AppleScript gravadas (" + std::to_string(policies.size()) + " app(s))");
}

std::shared_ptr<DashboardModel> AppDelegate::ensureDashboardModel() {
  if (dashboardModel_) return dashboardModel_;
  if (!config_) return nullptr;
  const auto& platform = setup_.platform;
  DashboardModel::Environment env;
  env.defaults = setup_.defaults;
  env.rodaziSuite = setup_.rodaziSuite ? setup_.rodaziSuite : RodaziSuite::open();
  env.platform = platform;
  env.loginEnabled = [context = loginContext()] { return LoginItem::isEnabled(context); };
  if (auto store = keychain()) {
    auto account = platform.accountPassword ? platform.accountPassword : platform::systemAccountPassword();
    env.unlockSecret = std::make_shared<platform::HostUnlockSecret>(std::move(store), std::move(account));
  }
  env.runBlocking = setup_.runBlocking;
  env.onMain = [main = setup_.main](std::function<void()> job) { boost::asio::post(main, std::move(job)); };
  auto model = std::make_shared<DashboardModel>(std::move(env), pairingLink(), offeredHosts(), config_->port);

  auto& m = *model;
  m.screenRecordingAtLaunch = srAtLaunch_;
  m.accessibilityAtLaunch = axAtLaunch_;
  m.tabs = menu_.lastTabs;
  m.activeTab = menu_.lastActive;
  m.lidSupported = LidAwakeController::hasLid(setup_.powerSupplies);
  if (lidAwake_) m.lidHelper = lidAwake_->status();
  m.trustedDevices = runner_ && runner_->trustBook() ? runner_->trustBook()->current() : TrustedDevices{};
  m.refreshRodaziOnMac(macRodazi_ && macRodazi_->running(), macRodazi_ && macRodazi_->stoppedAfterCrashes());
  m.rodazi = ensureRodaziModel();
  m.versionLabel = menu_.version;
  m.installsUpdatesAutomatically = updater_ && updater_->automaticUpdates();
  m.updatePending = menu_.updatePending;
  m.updateCheck = updateCheck_;
  m.pairedDevices = setup_.defaults ? DeviceRegistry::load(*setup_.defaults) : PairedDeviceList::List{};
  m.preferencesSetAside = setup_.defaults ? setup_.defaults->unreadable() : std::nullopt;

  std::weak_ptr<AppDelegate> weak = weak_from_this();
  auto withSelf = [weak](auto fn) {
    return [weak, fn](auto&&... args) {
      if (auto self = weak.lock()) fn(*self, args...);
    };
  };
  m.onUnlockersChanged = withSelf([](AppDelegate& self, const std::map<std::string, std::string>& unlockers) {
    if (self.runner_) self.runner_->setUnlockDevices(unlockers);
  });
  m.provenKeys = [weak](const std::string& deviceId) {
    auto self = weak.lock();
    auto engine = self && self->runner_ ? self->runner_->engine() : nullptr;
    return engine ? engine->provenKeys(deviceId) : std::set<std::string>{};
  };
  m.onUnlockChoice = withSelf([](AppDelegate& self, const std::string& line) { self.log(line); });
  m.onTerminalChanged = withSelf([](AppDelegate& self, bool on) {
    if (self.runner_) self.runner_->setTerminalEnabled(on);
  });
  m.onStayAwakeChanged = withSelf([](AppDelegate& self, bool on) {
    if (self.runner_) self.runner_->setStayAwake(on);
  });
  m.onLidAwakeChanged = withSelf([](AppDelegate& self, bool on) {
    if (self.runner_) self.runner_->setLidAwake(on);
    if (self.lidAwake_) self.lidAwake_->optionChanged(on);
  });
  m.onLidApproval = withSelf([](AppDelegate& self) {
    if (self.setup_.platform.workspace) self.setup_.platform.workspace->openURL(std::string(loginItemsSettingsURL));
  });
  m.onChangeToken = [weak]() -> std::optional<std::string> {
    auto self = weak.lock();
    return self ? self->changeToken() : std::nullopt;
  };
  m.onForgetTrusted = [weak](const std::string& deviceId) {
    auto self = weak.lock();
    return self ? self->forgetTrusted(deviceId) : TrustedDevices{};
  };
  m.onCheckForUpdates = withSelf([](AppDelegate& self) { self.checkForUpdates(); });
  m.onAutoUpdateChanged = withSelf([](AppDelegate& self, bool on) {
    if (self.updater_) self.updater_->setAutomaticUpdates(on);
    self.menu_.autoUpdates = on;
    self.refreshView();
  });
  m.onFinishOnboarding = withSelf([](AppDelegate& self) {
    self.finishOnboarding();
    self.refreshDashboard();
  });
  m.onQuitAndReopen = withSelf([](AppDelegate& self) { self.quitAndReopen(); });
  m.onPairNewDevice = withSelf([](AppDelegate& self) { self.openPairingPanel(); });
  // The owner switched her app: the model has stored the switch; the app follows it.
  m.onRodaziOnMacChanged = withSelf([](AppDelegate& self, bool) {
    if (self.macRodazi_) self.macRodazi_->apply();
    self.publishRodaziMacOrb();
  });

  dashboardModel_ = model;
  lastShowsOnboarding_ = model->showsOnboarding();
  return model;
}

TrustedDevices AppDelegate::forgetTrusted(const std::string& deviceId) {
  auto book = runner_ ? runner_->trustBook() : nullptr;
  std::vector<std::string> clients;
  if (book)
    for (const auto& [client, entry] : book->current().byClient)
      if (entry.deviceId == deviceId) clients.push_back(client);
  forgetRelayKeys(clients);
  forgetPairedDevice(deviceId);
  if (!book) return TrustedDevices{};
  book->forget(deviceId);
  if (auto engine = runner_->engine()) engine->disconnectDevice(deviceId);
  return book->current();
}

std::set<std::string> AppDelegate::connectedDeviceIds() const {
  std::set<std::string> ids;
  if (auto engine = runner_ ? runner_->engine() : nullptr)
    for (const auto& device : engine->connectedDevices()) ids.insert(device.identity);
  return ids;
}

void AppDelegate::refreshDashboard() {
  if (!config_ || !dashboardModel_) return;
  auto& m = *dashboardModel_;
  auto engine = runner_ ? runner_->engine() : nullptr;
  m.status = engine ? shownStatus(engine->currentStatus()) : EngineStatus{};
  m.tabs = menu_.lastTabs;
  m.activeTab = menu_.lastActive;
  m.addresses = offeredHosts();
  m.port = config_->port;
  m.link = pairingLink();
  m.loginProblem = isLoginLaunch_ && LoginItem::needsRefresh(loginContext())
                       ? std::optional<std::string>(DashboardModel::loginRefreshProblem)
                       : std::nullopt;
  m.tailscaleIP = NetworkInterfaces::tailscaleIPv4();
  m.pairedDevices = setup_.defaults ? DeviceRegistry::load(*setup_.defaults) : PairedDeviceList::List{};
  m.connectedDevices = connectedDeviceIds();
  // The assistant panel's transport line names the certificate the worker's link is pinned to.
  if (rodaziModel_) rodaziModel_->tlsFingerprint = runner_ ? runner_->tlsFingerprint() : std::nullopt;
  m.rodaziRelaunchPending = rodaziRelaunchPending_;
  m.refresh();
  syncSetupSignal();
  publishICloud();
  refreshICloudPeers();
  m.iCloudPeers = iCloudPeers_;
  m.iCloudDevices = iCloudDevices_;
  if (lastShowsOnboarding_ != m.showsOnboarding()) {
    lastShowsOnboarding_ = m.showsOnboarding();
    syncWindowSize();
  }
  reopenIfNeeded();
  syncPairing();
}

bool AppDelegate::reopensNow() const {
  const bool visible = setup_.shell && !headless_ && setup_.shell->hostWindowVisible();
  return dashboardModel_ && OnboardingStages::reopensNow(dashboardModel_->onboardingStage(), visible) &&
         !someoneIsMirroring();
}

void AppDelegate::reopenIfNeeded() {
  if (isReopening_ || !dashboardModel_ || !reopensNow()) return;
  if (reopenRetryAt_ && HostClock::now() < *reopenRetryAt_) return;
  isReopening_ = true;
  log("onboarding: as duas permissões dadas · reabrindo o host em 1.5 s");
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  boost::asio::co_spawn(
      setup_.main,
      [weak]() -> boost::asio::awaitable<void> {
        co_await after(reopenDelay);
        auto self = weak.lock();
        if (!self) co_return;
        if (!self->reopensNow()) {
          self->isReopening_ = false;
          self->log("onboarding: reabertura cancelada · a janela fechou ou a permissão mudou");
          co_return;
        }
        if (self->setup_.defaults) self->setup_.defaults->set(reopenWindowKey, true);
        if (self->restartApp()) co_return;
        // Still running: the window is not to be asked back at some later start, and a later
        // refresh tries again, so the page does not say "Reopening…" for ever in vain.
        if (self->setup_.defaults) self->setup_.defaults->remove(reopenWindowKey);
        self->isReopening_ = false;
        self->reopenRetryAt_ = HostClock::now() + reopenRetryDelay;
        self->log("onboarding: a reabertura falhou · nova tentativa em " +
                  std::to_string(std::chrono::duration_cast<std::chrono::seconds>(reopenRetryDelay).count()) + " s");
      },
      boost::asio::detached);
}

HostWindowActions AppDelegate::hostWindowActions() {
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  auto engineOf = [](AppDelegate& self) { return self.runner_ ? self.runner_->engine() : nullptr; };
  HostWindowActions a;
  a.onToggleLogin = [weak] {
    if (auto self = weak.lock()) self->toggleLogin();
  };
  a.onQuit = [weak] {
    auto self = weak.lock();
    if (self && self->setup_.quit) self->setup_.quit();
  };
  a.onRestart = [weak] {
    if (auto self = weak.lock()) self->restartApp();
  };
  a.onCloseTab = [weak, engineOf](int64_t tabId) {
    auto self = weak.lock();
    if (auto engine = self ? engineOf(*self) : nullptr) engine->requestCloseTab(tabId);
  };
  a.onDisconnect = [weak, engineOf] {
    auto self = weak.lock();
    if (auto engine = self ? engineOf(*self) : nullptr) engine->disconnect();
  };
  a.willClose = [weak] {
    if (auto self = weak.lock()) self->windowWillClose();
  };
  a.iPhoneApp = OnboardingLinks::iPhoneApp(setup_.package ? setup_.package->bundle : std::nullopt);
  return a;
}

void AppDelegate::openDashboard() {
  auto model = ensureDashboardModel();
  if (!model) return;
  ShellView* shell = setup_.shell && !headless_ ? setup_.shell.get() : nullptr;
  if (shell && !shell->hasHostWindow() && shell->makeHostWindow(model, hostWindowActions())) {
    // Built with the sizes of the mode it opens in; later switches go through syncWindowSize.
    const auto mode = HostWindowMode::of(model->showsOnboarding());
    shell->dressHostWindow(mode.onboarding);
    shell->setHostWindowSizeLimits(mode.minimum, mode.maximum);
    shell->setHostWindowContentSize(mode.contentSize);
    shell->centerHostWindow();
  }
  refreshDashboard();
  if (!shell || !shell->hasHostWindow()) {
    log("painel pedido · este host roda sem janelas");
    syncPairing();
    return;
  }
  policy_ = ActivationPolicy::regular;
  shell->showHostWindow();
  startPermissionsTimer();
  // The sync inside the refresh ran while a new window was not yet on screen.
  syncPairing();
}

void AppDelegate::startPermissionsTimer() {
  if (permissionsTimer_) permissionsTimer_->cancel();
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  permissionsTimer_ = std::make_shared<Scheduled>(schedule(setup_.main, dashboardRefreshEvery, [weak] {
    auto self = weak.lock();
    if (!self || !self->permissionsTimer_) return;
    self->refreshDashboard();
    // The refresh may have closed the window, which stops the timer.
    if (self->permissionsTimer_) self->startPermissionsTimer();
  }));
}

void AppDelegate::syncWindowSize() {
  ShellView* shell = setup_.shell && !headless_ ? setup_.shell.get() : nullptr;
  if (!dashboardModel_ || !shell || !shell->hasHostWindow()) return;
  const auto mode = HostWindowMode::of(dashboardModel_->showsOnboarding());
  shell->dressHostWindow(mode.onboarding);
  shell->setHostWindowSizeLimits(mode.minimum, mode.maximum);
  if (shell->hostWindowContentSize() == mode.contentSize) return;
  shell->setHostWindowContentSize(mode.contentSize);
  shell->centerHostWindow();
}

void AppDelegate::windowWillClose() {
  if (permissionsTimer_) permissionsTimer_->cancel();
  permissionsTimer_.reset();
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  // Once the window is off screen.
  boost::asio::post(setup_.main, [weak] {
    if (auto self = weak.lock()) self->syncPairing();
  });
  auto* m = dashboardModel_.get();
  if (m && m->showsOnboarding() && m->screenRecording.get() && m->accessibility.get() && !m->needsRestart()) {
    finishOnboarding();
    return;
  }
  policy_ = ActivationPolicy::accessory;
}

void AppDelegate::finishOnboarding() {
  if (!dashboardModel_ || dashboardModel_->onboardingFinished.get()) return;
  if (setup_.defaults) setup_.defaults->set(welcomeSeenKey, true);
  dashboardModel_->onboardingFinished = true;
  log("onboarding concluído · a janela vira o painel");
  // An owner who never chose about the local model stage gets it on a Mac that can run it.
  if (setup_.defaults && onAppleSilicon() && !VevudaroChoice::wanted(*setup_.defaults)) {
    setup_.defaults->set(VevudaroChoice::key, true);
    startVevudaroIfWanted();
  }
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  boost::asio::post(setup_.main, [weak] {
    if (auto self = weak.lock()) self->showMenuBarHint();
  });
}

}  // namespace corvane
