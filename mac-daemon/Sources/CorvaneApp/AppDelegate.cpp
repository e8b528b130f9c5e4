#include "CorvaneApp/AppDelegate.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>

#include <cstdlib>
#include <map>
#include <mutex>
#include <set>

#include "CorvaneApp/BundleInfo.h"
#include "CorvaneApp/Cloud/RodaziAccessWatch.h"
#include "CorvaneApp/Dashboard/DashboardModel.h"
#include "CorvaneApp/Dashboard/SettingsContent.h"
#include "CorvaneApp/DeviceRegistry.h"
#include "CorvaneApp/EngineRunner.h"
#include "CorvaneEngine/Server/ServiceAdvertiser.h"
#include "CorvaneApp/HostRelaunch.h"
#include "CorvaneApp/HostSwitches.h"
#include "CorvaneApp/LoginItem.h"
#include "CorvaneApp/Rodazi/MacRodaziLauncher.h"
#include "CorvaneApp/Rodazi/RetentionScheduler.h"
#include "CorvaneApp/Rodazi/RodaziModel.h"
#include "CorvaneEngine/Rodazi/SkillsService.h"
#include "CorvaneApp/Updater.h"
#include "CorvaneCore/Net/HttpsClient.h"
#include "CorvaneCore/Async.h"
#include "CorvaneCore/Files.h"
#include "CorvaneEngine/Sessions/AwakeSwitches.h"
#include "CorvaneApp/LidAwakeController.h"
#include "CorvaneApp/Shell/ShellView.h"
#include "CorvaneCore/Pairing/PairingLink.h"
#include "CorvaneCore/Services/Onboarding.h"
#include "CorvaneEngine/Desk/NativeAppSwitches.h"
#include "CorvaneEngine/Core/EngineCore.h"
#include "CorvaneEngine/Files/AgentShelf.h"
#include "CorvaneEngine/Files/FilePutService.h"
#include "CorvaneEngine/Input/PrecisionLabWindow.h"
#include "CorvaneCore/Link/HostUpdate.h"
#include "CorvaneCore/Policies/WidthLedger.h"
#include "CorvaneCore/Policies/ZoomLedger.h"
#include "CorvaneEngine/Cloud/VornCloudCredential.h"
#include "CorvaneEngine/Engine/AdaptedWindowsFile.h"
#include "CorvaneEngine/Iroh/HangWatchdog.h"
#include "CorvaneEngine/Iroh/TrustBook.h"
#include "CorvaneEngine/Server/WebSocketListener.h"
#include "CorvaneEngine/Rodazi/FullDiskAccess.h"
#include "platform/AccountPassword.h"
#include "platform/HostUnlockSecret.h"
#include "platform/OwnerVoiceprintKeychain.h"
#include "platform/SecretStore.h"

namespace corvane {

namespace {
std::string_view word(bool b) { return b ? "true" : "false"; }
}  // namespace

// The places of the devices that proved their key. A hello takes no place:
// a device that never proves its key only passes through the list, so ids
// made up by anyone holding the token cannot keep the owner's next device out.
// A proof claims a place at once, on the engine's thread, before the list on
// the main thread takes it, so two proofs at once never count one free place
// twice; and a place held by a device that never came back, or that has not
// connected since the token changed, counts as one a new device may take.
struct AppDelegate::DeviceRoom {
  std::mutex mutex;
  std::set<std::string> ids;      // proven in the stored list, and claimed since
  std::set<std::string> pending;  // claimed, not yet in the stored list
  std::size_t places = PairedDeviceList::maxDevices;

  bool hasPlaceLocked(const std::string& id) const { return ids.count(id) || ids.size() < places; }
  // A proven id has its place; another comes in while a place is free.
  bool admit(const std::string& id) {
    std::lock_guard lock(mutex);
    return hasPlaceLocked(id);
  }
  // Takes a place for a device that just proved its key; false when none is left.
  bool claim(const std::string& id) {
    std::lock_guard lock(mutex);
    if (!hasPlaceLocked(id)) return false;
    if (ids.insert(id).second) pending.insert(id);
    return true;
  }
  // The stored list as it now stands, with `settled` taken into it; returns
  // the ids that lost their place to a new device.
  std::vector<std::string> reset(const PairedDeviceList::List& list, const std::optional<std::string>& settled = {}) {
    std::lock_guard lock(mutex);
    if (settled) pending.erase(*settled);
    std::set<std::string> next = pending;
    for (const auto& d : list)
      if (d.keepsItsPlace()) next.insert(d.id);
    std::vector<std::string> gone;
    for (const auto& id : ids)
      if (!next.count(id)) gone.push_back(id);
    ids = std::move(next);
    places = PairedDeviceList::placesFor(list);
    return gone;
  }
};

std::shared_ptr<AppDelegate> AppDelegate::make(Setup setup) {
  return std::shared_ptr<AppDelegate>(new AppDelegate(std::move(setup)));
}

std::string AppDelegate::launchLine(bool screenRecording, bool accessibility, bool fullDiskAccess) {
  return "no lançamento · gravação de tela: " + std::string(word(screenRecording)) + " · acessibilidade: " +
         std::string(word(accessibility)) + " · acesso total ao disco: " + std::string(word(fullDiskAccess));
}

void AppDelegate::log(const std::string& line) const {
  if (setup_.log) setup_.log(line);
}

template <class F>
auto AppDelegate::onMain(F fn) {
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  auto main = setup_.main;
  return [weak, main, fn](auto&&... args) {
    boost::asio::post(main, [weak, fn, args...] {
      if (auto self = weak.lock()) fn(*self, args...);
    });
  };
}

// The one-shot account-token file someone dropped into the host's folder goes
// into the keychain once; the file never outlives this launch.
void AppDelegate::importCloudToken() const {
  auto secrets = platform::openFileSecretStore(setup_.folder / "Keychain");
  if (!secrets) return;
  auto file = setup_.folder / AppConfig::cloudTokenBootstrapName;
  auto result = VornCloudCredential::importBootstrap(file, *secrets);
  if (result.kind == VornCloudCredential::BootstrapResult::Kind::imported)
    log("Vorn Cloud: token de conta importado para o chaveiro");
  else if (result.kind == VornCloudCredential::BootstrapResult::Kind::rejected)
    log("Vorn Cloud: token deixado em " + file.filename().string() + " recusado · " + result.reason);
}

void AppDelegate::didFinishLaunching() {
  if (launched_) return;
  launched_ = true;
  const auto& platform = setup_.platform;
  const bool headlessAsked = LaunchOptions::flagSet(setup_.env, LaunchOptions::headlessVariable);
  headless_ = headlessAsked || !setup_.shell;
  isLoginLaunch_ = LaunchOptions::flagSet(setup_.env, LaunchOptions::loginLaunchVariable);
  policy_ = headless_ ? ActivationPolicy::prohibited : ActivationPolicy::accessory;
  menu_.version = StatusMenu::versionLabel(bundle::shortVersion, bundle::build);

  // What the Mac grants this process, read as the onboarding reads it later (a permission "given
  // during the run" restarts the host, so both readings must be of one rule); a platform without a
  // privacy gate grants screen recording wherever it can capture.
  const auto grants = DashboardModel::grantsOf(platform);
  const bool screenRecording = grants.screenRecording;
  const bool accessibility = grants.accessibility;
  srAtLaunch_ = screenRecording;
  axAtLaunch_ = accessibility;
  log(launchLine(screenRecording, accessibility, FullDiskAccess::isGranted()));
  if (headlessAsked) log(std::string(AppDelegate::headlessAsked));
  else if (headless_ && setup_.headlessReason) log(*setup_.headlessReason);
  // Every connection holds a descriptor: the host takes all the system lets it
  // have before its listener opens.
  if (auto line = WebSocketListener::raiseDescriptorLimit()) log(*line);

  // The file holds the token every device presents: nobody else may read it.
  const bool fromEnvironment = setup_.env.contains("CORVANE_TOKEN");
  if (!fromEnvironment)
    if (auto repaired = AppConfig::repairAccess(AppConfig::fileURL())) log(*repaired);
  auto loaded = AppConfig::load(setup_.env, [this](const std::string& line) { log(line); });
  if (!loaded) {
    log(std::string("config inválida: ") + loaded.error().description);
    if (setup_.terminate) setup_.terminate(configFailure);
    return;
  }
  AppConfig launching = loaded.value();
  if (auto command = installStandInRuntimeAtFirstRun(launching)) launching.agentCommand = std::move(command);
  // The file's stream settings reach the engine as stored; the environment's are clamped.
  auto resolved = launching.daemonConfig().resolving(setup_.env);
  if (const auto* failure = std::get_if<DaemonConfig::ConfigError>(&resolved)) {
    log("config inválida: " + std::string(DaemonConfig::name(*failure)));
    if (setup_.terminate) setup_.terminate(configFailure);
    return;
  }
  config_ = std::move(launching);
  importCloudToken();
  // A host that ended mid-upload left its partial files behind, in the upload
  // cache or at a disk's root; before the first engine no upload is live, so
  // every one of them is dead. One line per folder they were in.
  {
    std::vector<std::filesystem::path> disks;
    if (setup_.platform.volumes)
      if (auto urls = setup_.platform.volumes->mountedVolumeURLs()) disks = std::move(*urls);
    std::map<std::filesystem::path, std::size_t> swept;
    for (const auto& folder : FilePutService::sweepLeftovers(Paths::home(), disks)) ++swept[folder.parent_path()];
    for (const auto& [from, count] : swept)
      log("arquivos · " + std::to_string(count) + " envio(s) interrompido(s) apagado(s) de " + from.string());
    // A shelf copy cut the same way is in no index, so nothing would ever prune it.
    const auto shelf = setup_.folder / "shelf";
    if (const auto strays = AgentShelf::sweepStrays(shelf); !strays.empty())
      log("arquivos · " + std::to_string(strays.size()) + " cópia(s) interrompida(s) apagada(s) de " + shelf.string());
  }

  advertiser_ = setup_.makeAdvertiser ? setup_.makeAdvertiser() : nullptr;
  EngineRunner::Setup runnerSetup{
      .config = *config_,
      .settings = std::get<DaemonConfig>(resolved),
      .advertisedHosts = offeredHosts(),
      .folder = setup_.folder,
      .log = setup_.log,
      .collaborators = {},
      .advertiser = advertiser_,
      .stayAwake = setup_.defaults ? StayAwakeSwitch::isOn(*setup_.defaults) : true,
      .terminalEnabled = setup_.defaults && setup_.defaults->flag(terminalKey).value_or(false),
      .nativeApps = setup_.defaults ? NativeAppsSwitch::current(*setup_.defaults) : NativeAppAccess::signup(),
      // Linux gives no localized host name: the process's host name stands in.
      .hostName = "",
      .version = HostVersion::text(bundle::shortVersion, bundle::build),
      .shortVersion = std::string(bundle::shortVersion),
      .build = std::string(bundle::build),
      .lidAwake = setup_.defaults && LidAwakeSwitch::isOn(*setup_.defaults),
      .defaults = setup_.defaults,
      .keychain = platform::openFileSecretStore(setup_.folder / "Keychain"),
      .agents = setup_.agents,
      .tunnelHost = setup_.tunnelHost,
      .tunnelPort = setup_.tunnelPort,
      .prepareListener = nullptr,
      .mayListenToInput = nullptr,
  };
  runnerSetup.collaborators.platform = platform;
  runnerSetup.collaborators.firmwareRoot = setup_.firmwareRoot;
  runnerSetup.collaborators.agentModeFile = setup_.folder / AppConfig::agentModeName;
  runnerSetup.collaborators.agentHistoryFile = setup_.folder / AppConfig::agentHistoryName;
  // Windows an earlier run left resized or moved are given back when the engine starts.
  runnerSetup.collaborators.adaptedWindowsFile =
      std::make_shared<AdaptedWindowsFile>(setup_.folder / AdaptedWindows::fileName);
  // The narrowest widths learned per app, kept between runs.
  runnerSetup.collaborators.geometry.widthLedgerFile = setup_.folder / WidthLedger::fileName;
  // The zoom steps given to windows, so that a crashed run's zoom is taken back at the next start.
  runnerSetup.collaborators.geometry.zoomLedgerFile = setup_.folder / ZoomLedger::fileName;
  runnerSetup.collaborators.sleepAssertions = setup_.sleepAssertions;
  runnerSetup.collaborators.runBlocking = setup_.runBlocking;
  runnerSetup.collaborators.viewerInput.precisionLab = setup_.precisionLab;
  // The unlock password is checked against the Mac's own account: the stand-in
  // Mac answers for its account, otherwise the system's login stack does.
  if (auto store = platform::openFileSecretStore(setup_.folder / "Keychain")) {
    auto account = platform.accountPassword ? platform.accountPassword : platform::systemAccountPassword();
    runnerSetup.collaborators.sessions.unlockSecret =
        std::make_shared<platform::HostUnlockSecret>(std::move(store), std::move(account));
  }
  // The owner's voiceprint in its keychain item, the print last erased in the user defaults.
  if (auto store = platform::openFileSecretStore(setup_.folder / "Keychain"); store && setup_.defaults)
    runnerSetup.collaborators.assistant.voiceprints =
        std::make_shared<platform::OwnerVoiceprintKeychain>(std::move(store), setup_.defaults);
  runnerSetup.collaborators.sessions.unlockAttemptsFile = setup_.folder / "unlock-attempts.json";
  // Her unlock question waits two minutes for the owner; the judge beside her reads its key from the keychain.
  runnerSetup.collaborators.assistant.agentUnlockTimeout = std::chrono::seconds(120);
  runnerSetup.collaborators.assistant.keychain = platform::openFileSecretStore(setup_.folder / "Keychain");
  runnerSetup.collaborators.assistant.systemVersion = setup_.systemVersion;
  // The assistant's settings model exists in every run; with an instance, so does her skills service.
  ensureRodaziModel();
  if (auto instance = RodaziInstance::fromAgentCommand(config_->agentCommand)) {
    skills_ = makeSkillsService(*instance);
    runnerSetup.skills = skills_;
  }
  loadVoiceprint();
  deviceRoom_ = std::make_shared<DeviceRoom>();
  if (setup_.defaults) {
    // The owner hears why every paired device, unlock right and switch is gone, before anything is written.
    if (auto why = setup_.defaults->unreadable())
      log("preferências ilegíveis · " + *why + " · guardadas à parte em " + std::string(platform::hostDomain) +
          ".json.unreadable na primeira gravação · aparelhos, desbloqueios e chaves começam vazios");
    // Read before the list is written again: the old kind of grant leaves it with the first write.
    DeviceRegistry::noteOldGrants(*setup_.defaults);
    // A token changed since the last run (in the window or in config.json) forgets the devices that never proved their key.
    deviceRoom_->reset(DeviceRegistry::noteToken(*setup_.defaults, config_->token));
  }
  auto runner = EngineRunner::make(setup_.ctx, setup_.main, std::move(runnerSetup));

  runner->callbacks.with([&](EngineRunner::Callbacks& c) {
    c.onDeviceSeen = onMain([](AppDelegate& self, std::string id, std::optional<std::string> name) {
      self.deviceSeen(id, name, false);
    });
    c.onDeviceProven = onMain([](AppDelegate& self, std::string id, std::optional<std::string> name) {
      self.deviceSeen(id, name, true);
    });
    c.onPairingUsed = onMain([](AppDelegate& self) { self.pairingUsed(); });
    c.onPairRequested = onMain([](AppDelegate& self, std::optional<std::string>) { self.pairingRequested(); });
    c.deviceRoom = [room = deviceRoom_](const std::string& id) { return room->admit(id); };
    c.claimDevicePlace = [room = deviceRoom_](const std::string& id) { return room->claim(id); };
    // A device changed the owner's switches: kept for the next run and for
    // every engine this run builds.
    c.onStayAwakeChanged = onMain([](AppDelegate& self, bool on) {
      if (self.setup_.defaults) self.setup_.defaults->set(StayAwakeSwitch::key, on);
      if (self.runner_) self.runner_->setStayAwake(on);
      if (self.dashboardModel_) self.dashboardModel_->stayAwake = on;
    });
    c.onTerminalChanged = onMain([](AppDelegate& self, bool on) {
      if (self.setup_.defaults) self.setup_.defaults->set(terminalKey, on);
      if (self.runner_) self.runner_->setTerminalEnabled(on);
      if (self.dashboardModel_) self.dashboardModel_->terminalEnabled = on;
    });
    c.onUnlockSecretStored = onMain([](AppDelegate& self, std::optional<UnlockGrant> grant) {
      if (grant) self.grantUnlock(*grant);
      if (self.dashboardModel_) self.dashboardModel_->unlockSecretStoredFromDevice();
    });
    // A headless host has no updater: a device's request to update it stays unanswered.
    if (!headless_)
      c.onHostUpdateRequest = onMain([](AppDelegate& self) {
        if (self.updater_) self.updater_->updateForDevice();
      });
  });

  if (setup_.defaults) {
    runner->setUnlockDevices(PairedDeviceList::unlockers(DeviceRegistry::load(*setup_.defaults)));
  }

  // Devices learn whether the Mac holds the owner's account from the stored token, whatever the package carries.
  runner->setAssistantAccount(hasStoredAccount() || setup_.assistantAccount.value_or(false));
  runner_ = runner;
  makeRelays(*runner);
  wireRodaziEvents(*runner);
  wireShellEvents(*runner);
  wireWidgetEvents(*runner);
  wireLidAwake(*runner);
  runner->start();
  startHangWatchdog();
  attachInstaller();
  // The instance's files and the owner's account as the service confirms it, once now.
  rodaziModel_->refresh();
  startRetention();

  if (setup_.package) AppLocation::noteRunningCopy(*setup_.package);

  if (headless_) return;
  installStatusItem();
  makePointerOverlay();
  makeWidget();
  makeMacRodazi();
  startAccessWatch(*runner);
  startUpdater();
  startICloud();
  if (setup_.checkUpdatesAtLaunch && updater_ && !updater_->deviceDriver().isRequested()) updater_->checkForUpdates();
  openWindowAtLaunch();
  syncLoginState();
  if (!isLoginLaunch_) {
    offerMoveToApplicationsIfNeeded();
    refreshLoginItemIfNeeded();
  }
}

// ---- The menu-bar shell -------------------------------------------------------------------

void AppDelegate::wireShellEvents(EngineRunner& runner) {
  runner.callbacks.with([&](EngineRunner::Callbacks& c) {
    c.onStatus = onMain([](AppDelegate& self, EngineStatus status) { self.show(status); });
    c.onTabs = onMain([](AppDelegate& self, int64_t active, std::vector<TabInfo> items) {
      self.updateTabs(active, std::move(items));
    });
  });
}

void AppDelegate::refreshView() {
  if (setup_.shell && !headless_) setup_.shell->refresh(menu_);
}

void AppDelegate::installStatusItem() {
  if (!setup_.shell) return;
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  auto call = [weak](void (AppDelegate::*fn)()) {
    return [weak, fn] {
      if (auto self = weak.lock()) ((*self).*fn)();
    };
  };
  StatusMenuActions actions;
  actions.openDashboard = call(&AppDelegate::openDashboard);
  actions.copyLink = call(&AppDelegate::copyLink);
  actions.checkForUpdates = call(&AppDelegate::checkForUpdates);
  actions.toggleAutoUpdates = call(&AppDelegate::toggleAutoUpdates);
  actions.toggleLogin = call(&AppDelegate::toggleLogin);
  actions.quit = [weak] {
    auto self = weak.lock();
    if (self && self->setup_.quit) self->setup_.quit();
  };
  actions.deviceLines = [weak] {
    auto self = weak.lock();
    return self ? self->listDevices() : std::vector<std::string>{};
  };
  actions.terminalEntries = [weak] {
    auto self = weak.lock();
    return self ? self->terminalEntries() : std::vector<TerminalMenuEntry>{};
  };
  actions.terminalAction = [weak](const TerminalMenuEntry& entry) {
    if (auto self = weak.lock()) self->terminalAction(entry);
  };
  setup_.shell->installStatusItem(menu_, std::move(actions));
  syncSetupSignal();
  syncStatusIcon();
  log(std::string(statusItemLine));
}

EngineStatus AppDelegate::shownStatus(EngineStatus status) const {
  // Counted are the devices a person counts: her worker's link and the companion on this Mac are none.
  if (auto engine = runner_ ? runner_->engine() : nullptr)
    status.viewers = static_cast<int64_t>(engine->connectedDevices().size());
  return status;
}

void AppDelegate::show(const EngineStatus& status) {
  menu_.statusTitle = StatusMenu::summary(shownStatus(status));
  // The window follows at once: a device that came or went is not shown otherwise until the next refresh.
  if (dashboardModel_) {
    dashboardModel_->status = shownStatus(status);
    dashboardModel_->connectedDevices = connectedDeviceIds();
  }
  syncInUse();
  refreshView();
  if (accessWatch_) accessWatch_->noteConnections();
  // The last device leaving applies a held update at once.
  if (updater_) updater_->setViewers(status.viewers);
}

void AppDelegate::startUpdater() {
  Updater::Setup setup;
  setup.main = setup_.main;
  setup.defaults = setup_.defaults;
  setup.framework.https = setup_.updateHttps ? setup_.updateHttps : HttpsClient::shared();
  setup.framework.package = setup_.package.value_or(HostPackage{});
  setup.framework.build = std::string(bundle::build);
  SoftwareUpdater::readInfo(setup.framework);
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  setup.framework.terminate = [weak] {
    auto self = weak.lock();
    if (self && self->setup_.quit) self->setup_.quit();
  };
  auto updater = Updater::make(std::move(setup));
  // The host cannot replace itself when its package or the folder holding it is not writable.
  auto package = setup_.package;
  updater->deviceDriver().needsMac = [package] {
    const auto path = package ? package->standardPath() : std::nullopt;
    if (!path || !package->writable) return true;
    const std::filesystem::path bundlePath(*path);
    return HostUpdateInstall::needsMac(package->writable(bundlePath), package->writable(bundlePath.parent_path()));
  };
  updater->standardDriver().log = setup_.log;
  // The owner answers the updater's questions in windows of the desktop's; headless, the stand-in dismisses them.
  if (setup_.shell && !headless_) {
    std::weak_ptr<ShellView> view = setup_.shell;
    updater->standardDriver().present = [view](const UpdateQuestion& question,
                                               std::function<void(std::size_t)> answer) {
      if (auto shell = view.lock()) shell->askUpdate(question, std::move(answer));
      else if (answer) answer(question.buttons.empty() ? 0 : question.buttons.size() - 1);
    };
    updater->standardDriver().withdraw = [view] {
      if (auto shell = view.lock()) shell->withdrawUpdateQuestion();
    };
  }
  updater->onDeferralChange = [weak](bool held) {
    if (auto self = weak.lock()) self->deferralChanged(held);
  };
  updater->onDeferralLog = [weak](const std::string& line) {
    if (auto self = weak.lock()) self->log(line);
  };
  updater->onCycleFinished = [weak](const std::optional<UpdateError>& error) {
    auto self = weak.lock();
    if (!self) return;
    const bool found = !error || (error->framework && error->code == UpdateError::noUpdate);
    self->updateCheck_ = found ? UpdateCheck::upToDate : UpdateCheck::failed;
    if (self->dashboardModel_) self->dashboardModel_->updateCheck = self->updateCheck_;
  };
  updater->onDeviceUpdateState = [weak](const HostUpdateState& state) {
    auto self = weak.lock();
    auto engine = self && self->runner_ ? self->runner_->engine() : nullptr;
    if (auto* switches = engine ? engine->component<AwakeSwitches>() : nullptr) switches->announceHostUpdate(state);
  };
  updater->usage = [weak]() -> std::optional<UpdateUsage> {
    auto self = weak.lock();
    auto engine = self && self->runner_ ? self->runner_->engine() : nullptr;
    auto* switches = engine ? engine->component<AwakeSwitches>() : nullptr;
    if (!switches) return std::nullopt;
    return switches->updateUsage();
  };
  updater_ = updater;
  updater->start();
  // A build without an update feed says so where the owner asks for updates.
  if (!updater->started()) updateCheck_ = UpdateCheck::unavailable;
  if (dashboardModel_) dashboardModel_->updateCheck = updateCheck_;
  menu_.autoUpdates = updater->automaticUpdates();
  if (dashboardModel_) dashboardModel_->installsUpdatesAutomatically = menu_.autoUpdates;
  refreshView();
}

void AppDelegate::checkForUpdates() {
  if (!updater_ || updater_->deviceDriver().isRequested()) return;
  // An updater that did not start checks nothing: the request ends here, without a word.
  if (updater_->started()) updater_->checkForUpdates();
}

void AppDelegate::toggleAutoUpdates() {
  if (!updater_) return;
  const bool on = !updater_->automaticUpdates();
  updater_->setAutomaticUpdates(on);
  menu_.autoUpdates = on;
  if (dashboardModel_) dashboardModel_->installsUpdatesAutomatically = on;
  refreshView();
  log(std::string("atualizações automáticas: ") + (on ? "ligadas" : "desligadas"));
}

void AppDelegate::updateTabs(int64_t active, std::vector<TabInfo> items) {
  menu_.lastActive = active;
  menu_.lastTabs = std::move(items);
  if (menu_.lastTabs.empty() && rodaziRelaunchPending_) relaunchForRodazi();
  // The host window lists the tabs as they change, not only at its next refresh.
  if (dashboardModel_) {
    if (dashboardModel_->activeTab.get() != active) dashboardModel_->activeTab = active;
    dashboardModel_->tabs = menu_.lastTabs;
  }
  syncInUse();
  updateWidget();
}

void AppDelegate::syncInUse() {
  const auto summary = MirrorSummary::from(menu_.lastTabs);
  bool agentInControl = false;
  int64_t devices = 0;
  if (auto engine = runner_ ? runner_->engine() : nullptr) {
    agentInControl = engine->core().conductorIsAgent();
    devices = static_cast<int64_t>(engine->connectedDevices().size());
  }
  const auto state = MenuBarState::of(summary, agentInControl, devices);
  if (!menu_.adopt(state)) return;
  syncStatusIcon();
  for (const auto& line : menu_.stateLines(state, HostClock::now())) log(line);
}

void AppDelegate::syncStatusIcon() {
  menu_.syncStatusIcon();
  refreshView();
}

void AppDelegate::syncSetupSignal() {
  // Without the host window's model the grants of the launch stand in, and no restart is due.
  auto line = dashboardModel_ ? SetupSignal::menuLine(dashboardModel_->accessibility.get(),
                                                      dashboardModel_->screenRecording.get(),
                                                      dashboardModel_->needsRestart())
                              : SetupSignal::menuLine(axAtLaunch_, srAtLaunch_, false);
  if (!menu_.adoptSetupSignal(line)) return;
  syncStatusIcon();
  log(StatusMenu::setupLine(line));
}

std::vector<std::string> AppDelegate::listDevices() {
  std::vector<ConnectedDevice> devices;
  if (auto engine = runner_ ? runner_->engine() : nullptr) devices = engine->connectedDevices();
  menu_.devicesTitle = std::string(StatusMenu::devicesHeader(devices.size()));
  return StatusMenu::deviceLines(devices, menu_.menuBarState.state == MenuBarState::Case::streaming);
}

std::vector<std::string> AppDelegate::offeredHosts() const {
  if (setup_.advertisedHosts) return setup_.advertisedHosts(*config_);
  return config_->advertisedHosts(advertiser_ && advertiser_->registered());
}

void AppDelegate::copyLink() {
  auto link = pairingLink();
  if (!link) return;
  if (auto pasteboard = setup_.platform.pasteboard) {
    pasteboard->clearContents();
    pasteboard->writeItems({platform::PasteboardItem{{{platform::kPasteboardTypeString, *link}}}});
  }
  if (setup_.shell && !headless_) setup_.shell->setClipboardText(*link);
}

void AppDelegate::deferralChanged(bool held) {
  menu_.updatePending = held;
  if (dashboardModel_) dashboardModel_->updatePending = held;
  refreshView();
}

std::vector<TerminalMenuEntry> AppDelegate::terminalEntries() {
  std::optional<TerminalMenuEngine> engine;
  auto running = runner_ ? runner_->engine() : nullptr;
  if (auto* switches = running ? running->component<NativeAppSwitches>() : nullptr) {
    engine.emplace();
    engine->available = switches->isTerminalAvailable();
    for (auto& row : switches->terminalSessions()) engine->sessions.push_back({row.name, row.title, row.attached});
  }
  const bool enabled = setup_.defaults && setup_.defaults->flag(terminalKey).value_or(false);
  return TerminalMenuModel::entries(engine, enabled);
}

void AppDelegate::terminalAction(const TerminalMenuEntry& entry) {
  auto running = runner_ ? runner_->engine() : nullptr;
  auto* switches = running ? running->component<NativeAppSwitches>() : nullptr;
  if (!switches) return;
  switch (entry.action) {
    case TerminalMenuEntry::Action::newSession:
      switches->openTerminalOnMac();
      break;
    case TerminalMenuEntry::Action::show:
      if (entry.session) switches->showTerminalOnMac(*entry.session);
      break;
    case TerminalMenuEntry::Action::closeAll:
      switches->closeAllTerminals();
      break;
    case TerminalMenuEntry::Action::none:
      break;
  }
}

void AppDelegate::syncLoginState() {
  menu_.loginOn = LoginItem::isEnabled(loginContext());
  if (dashboardModel_) dashboardModel_->loginEnabled = menu_.loginOn;
  refreshView();
}

LoginContext AppDelegate::loginContext() const {
  return LoginContext{setup_.agents, setup_.defaults, setup_.package.value_or(HostPackage{})};
}

RelaunchContext AppDelegate::relaunchContext() const {
  RelaunchContext c;
  c.login = loginContext();
  c.pid = setup_.pid;
  c.uid = setup_.uid;
  c.environment = setup_.env;
  c.log = setup_.log;
  return c;
}

void AppDelegate::terminateSoon() {
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  schedule(setup_.main, std::chrono::milliseconds(200), [weak] {
    auto self = weak.lock();
    if (self && self->setup_.quit) self->setup_.quit();
  });
}

bool AppDelegate::someoneIsMirroring() const {
  if (menu_.lastTabs.empty() || !runner_) return false;
  auto engine = runner_->engine();
  auto* switches = engine ? engine->component<AwakeSwitches>() : nullptr;
  return switches && switches->updateUsage().connections > 0;
}

void AppDelegate::toggleLogin() {
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  auto context = loginContext();
  const bool wasOn = LoginItem::isEnabled(context);
  boost::asio::co_spawn(
      setup_.main,
      [weak, context, wasOn]() -> boost::asio::awaitable<void> {
        std::optional<LoginItemError> failed;
        if (wasOn) failed = LoginItem::disable(context);
        else failed = co_await LoginItem::enable(context);
        auto self = weak.lock();
        if (!self) co_return;
        if (failed) {
          self->log("item de login falhou: " + failed->description());
          self->presentLoginItemError(*failed);
        } else {
          self->log("item de login: " + std::string(LoginItem::statusDescription(context)));
        }
        self->syncLoginState();
        self->handOverAfterEnablingLogin();
      },
      boost::asio::detached);
}

void AppDelegate::handOverAfterEnablingLogin() {
  if (!LoginItem::isEnabled(loginContext()) || HostRelaunch::isAgentProcess(setup_.env)) return;
  if (someoneIsMirroring()) {
    log("item de login ligado com alguém espelhando · o host segue fora do agente até o próximo login");
    return;
  }
  if (!HostRelaunch::handOver(relaunchContext(), "item de login ligado")) return;
  if (setup_.defaults && setup_.shell && setup_.shell->hostWindowVisible()) setup_.defaults->set(reopenWindowKey, true);
  terminateSoon();
}

void AppDelegate::refreshLoginItemIfNeeded() {
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  auto context = loginContext();
  boost::asio::co_spawn(
      setup_.main,
      [weak, context]() -> boost::asio::awaitable<void> {
        auto done = co_await LoginItem::refreshIfNeeded(context);
        auto self = weak.lock();
        if (!self) co_return;
        if (done.error) self->log("re-registro do item de login falhou: " + done.error->description());
        else if (done.refreshed) self->log("item de login re-registrado: o plist do agente mudou");
        self->syncLoginState();
      },
      boost::asio::detached);
}

bool AppDelegate::restartApp() {
  // A host that could not set its own start off keeps running rather than leave none.
  const auto bundle = setup_.package ? setup_.package->standardPath() : std::nullopt;
  if (!bundle || !AppLocation::relaunch(*setup_.package, *bundle)) {
    log("reinício: o novo host não pôde ser aberto · este segue");
    return false;
  }
  disconnectForRestart();
  if (setup_.quit) setup_.quit();
  return true;
}

void AppDelegate::disconnectForRestart() {
  if (auto engine = runner_ ? runner_->engine() : nullptr) engine->disconnectForRestart();
}

void AppDelegate::quitAndReopen() {
  log("onboarding: Quit & Reopen pedido para o Acesso Total ao Disco");
  if (setup_.defaults && setup_.shell && setup_.shell->hostWindowVisible()) setup_.defaults->set(reopenWindowKey, true);
  // Still running: no later start is to bring the window back for this request.
  if (!restartApp() && setup_.defaults) setup_.defaults->remove(reopenWindowKey);
}

void AppDelegate::relaunchForRodazi() {
  if (someoneIsMirroring()) {
    if (!rodaziRelaunchPending_)
      log("instalador: Rodazi instalada · reinício do host adiado até fechar " + std::to_string(menu_.lastTabs.size()) +
          " aba(s)");
    rodaziRelaunchPending_ = true;
    if (dashboardModel_) dashboardModel_->rodaziRelaunchPending = true;
    // Tried again every 30 s while it is held (and at once when the last tab closes).
    if (!rodaziRelaunchTimer_ || !rodaziRelaunchTimer_->active()) {
      std::weak_ptr<AppDelegate> weak = weak_from_this();
      rodaziRelaunchTimer_ = std::make_shared<Scheduled>(schedule(setup_.main, std::chrono::seconds(30), [weak] {
        if (auto self = weak.lock()) self->relaunchForRodazi();
      }));
    }
    return;
  }
  if (rodaziRelaunchTimer_) rodaziRelaunchTimer_->cancel();
  rodaziRelaunchTimer_.reset();
  rodaziRelaunchPending_ = false;
  if (dashboardModel_) dashboardModel_->rodaziRelaunchPending = false;
  log("instalador: Rodazi instalada · reiniciando o host");
  // The window the owner installed from comes back in the new copy, as after any restart it asked for.
  if (setup_.defaults && setup_.shell && setup_.shell->hostWindowVisible()) setup_.defaults->set(reopenWindowKey, true);
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  schedule(setup_.main, std::chrono::milliseconds(500), [weak] {
    auto self = weak.lock();
    if (!self) return;
    // Said before the relaunch, which launchd may carry out by ending this process at once.
    self->disconnectForRestart();
    if (self->setup_.relaunchHost) {
      self->setup_.relaunchHost();
      return;
    }
    const bool restarting = HostRelaunch::perform(self->relaunchContext(), [weak] {
      if (auto again = weak.lock()) again->terminateSoon();
    });
    // No restart: this copy goes on with its window, and no later launch should open one unasked.
    if (!restarting && self->setup_.defaults) self->setup_.defaults->remove(reopenWindowKey);
  });
}

void AppDelegate::offerMoveToApplicationsIfNeeded() {
  if (!setup_.package || !setup_.shell || headless_) return;
  const auto path = setup_.package->standardPath().value_or("");
  if (!path.starts_with("/Volumes") && !AppLocation::isTranslocated(*setup_.package)) return;
  const int chosen = setup_.shell->runAlert(
      "Move Wendrel Host to Applications?",
      "Wendrel Host is running from an install disk. To open at login and receive updates, it needs to live in "
      "Applications.",
      {"Move to Applications", "Not now"});
  if (chosen != 0) return;
  auto installed = AppLocation::installToApplications(*setup_.package);
  if (auto* failed = std::get_if<std::string>(&installed)) {
    log("mover para Aplicativos falhou: " + *failed);
    setup_.shell->runAlert("Couldn’t move Wendrel Host to Applications", *failed, {"OK"});
    return;
  }
  const auto& destination = std::get<std::filesystem::path>(installed);
  log("copiado para " + destination.string() + " · relançando de lá");
  if (!AppLocation::relaunch(*setup_.package, destination)) {
    log("a cópia em " + destination.string() + " não pôde ser aberta · este host segue");
    return;
  }
  if (setup_.quit) setup_.quit();
}

void AppDelegate::presentLoginItemError(const LoginItemError& error) {
  if (!setup_.shell || headless_) return;
  std::vector<std::string> buttons{"OK"};
  if (error.kind == LoginItemError::Kind::duplicateCopies) buttons.push_back("Show in Finder");
  const int chosen = setup_.shell->runAlert("Couldn’t turn on “Open at login”", error.description(), buttons);
  if (chosen == 1 && setup_.platform.workspace) setup_.platform.workspace->activateFileViewerSelecting(error.copies);
}

void AppDelegate::showMenuBarHint() {
  if (setup_.shell && !headless_ && setup_.shell->hasStatusItem()) {
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    setup_.shell->showMenuBarHint([weak] {
      auto self = weak.lock();
      if (self && !(self->setup_.shell && self->setup_.shell->hostWindowVisible()))
        self->policy_ = ActivationPolicy::accessory;
    });
    return;
  }
  if (!headless_ && !(setup_.shell && setup_.shell->hostWindowVisible())) policy_ = ActivationPolicy::accessory;
}

bool AppDelegate::reopenWindowAfterRestart() {
  if (!setup_.defaults) return false;
  const bool asked = setup_.defaults->flag(reopenWindowKey).value_or(false);
  if (asked) setup_.defaults->remove(reopenWindowKey);
  return asked;
}

void AppDelegate::openWindowAtLaunch() {
  const bool askedBack = reopenWindowAfterRestart();
  const bool welcomed = setup_.defaults && setup_.defaults->flag(welcomeSeenKey).value_or(false);
  const bool opens = (srAtLaunch_ && axAtLaunch_) ? (askedBack || !welcomed) : (askedBack || !isLoginLaunch_);
  if (opens) openDashboard();
}

void AppDelegate::wireLidAwake(EngineRunner& runner) {
  auto connect = setup_.awakeHelper;
  auto workspace = setup_.platform.workspace;
  lidAwake_ = LidAwakeController::make({setup_.main, setup_.agents,
                                        [connect]() -> std::shared_ptr<AwakeHelperLink> {
                                          return connect ? connect() : nullptr;
                                        },
                                        [workspace] {
                                          if (workspace) workspace->openURL(std::string(loginItemsSettingsURL));
                                        }});
  lidAwake_->log = setup_.log;
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  lidAwake_->onStatus = [weak](LidHelperStatus helper, bool active, std::optional<std::string> reason) {
    auto self = weak.lock();
    if (!self) return;
    if (self->runner_) self->runner_->setLidAwakeStatus(helper, active, reason);
    if (self->dashboardModel_) {
      self->dashboardModel_->lidHelper = helper;
      self->dashboardModel_->lidReason = reason;
    }
    if (reason) {
      auto known = lidReleaseFromRaw(*reason);
      self->log("tampa fechada: " + std::string(active ? "segurando" : "sem trava") + " · " +
                (known ? logText(*known) : *reason));
    }
  };
  runner.setLidSupported(LidAwakeController::hasLid(setup_.powerSupplies));
  runner.setLidAwakeStatus(lidAwake_->status(), false, std::nullopt);
  runner.callbacks.with([&](EngineRunner::Callbacks& c) {
    c.onLidAwakeWanted = onMain([](AppDelegate& self, bool wanted) {
      if (!self.lidAwake_) return;
      self.lidAwake_->setWanted(wanted);
      if (wanted) self.lidAwake_->hold();
      else self.lidAwake_->release();
    });
    // A device switched the option: kept for the next run, then the runner (and so the engine) and the helper.
    c.onLidAwakeChanged = onMain([](AppDelegate& self, bool on) {
      if (self.setup_.defaults) self.setup_.defaults->set(LidAwakeSwitch::key, on);
      if (self.dashboardModel_) self.dashboardModel_->lidAwake = on;
      if (self.runner_) self.runner_->setLidAwake(on);
      if (self.lidAwake_) self.lidAwake_->optionChanged(on);
    });
  });
}

void AppDelegate::startHangWatchdog() {
  const bool underAgent = HangWatch::underAgent(setup_.env);
  const auto stored = setup_.defaults ? setup_.defaults->object(HangWatch::relaunchKey) : std::nullopt;
  const auto action = HangWatch::action(HangWatch::enabled(stored), underAgent);

  auto main = setup_.main;
  std::weak_ptr<EngineRunner> weakRunner = runner_;
  std::vector<HangWatchdog::Probe> probes{
      {"thread principal", [main](std::function<void()> answer) { boost::asio::post(main, std::move(answer)); }},
      // Answered as the next job of the engine's chain, so only once the chain is free;
      // at once while there is no engine.
      {"fila do motor",
       [weakRunner](std::function<void()> answer) {
         auto runner = weakRunner.lock();
         auto engine = runner ? runner->engine() : nullptr;
         if (engine)
           engine->probeQueue(std::move(answer));
         else
           answer();
       }},
  };
  auto onHang = setup_.onHang;
  if (!onHang) {
    onHang = [flush = setup_.flushLog] {
      if (flush) flush();
      std::abort();
    };
  }
  hangWatchdog_ = HangWatchdog::make(std::move(probes), action, HangWatchdog::uptime, setup_.log, std::move(onHang));
  log(HangWatch::startLine(action, underAgent));
  hangWatchdog_->start();
}

void AppDelegate::deviceSeen(const std::string& deviceId, const std::optional<std::string>& name, bool proven) {
  if (!setup_.defaults) return;
  std::optional<std::string_view> shown;
  if (name) shown = *name;
  auto saved = DeviceRegistry::seeing(*setup_.defaults, deviceId, shown, HostClock::wallNow(), proven);
  if (deviceRoom_) {
    // A device whose place a new one took is no longer trusted over the tunnel either.
    for (const auto& gone : deviceRoom_->reset(saved, proven ? std::optional<std::string>(deviceId) : std::nullopt)) {
      log("aparelho " + gone.substr(0, 8) + " · lugar cedido a um aparelho novo");
      if (runner_ && runner_->trustBook()) runner_->trustBook()->drop(gone);
    }
  }
  if (!dashboardModel_) return;
  dashboardModel_->pairedDevices = std::move(saved);
  auto connected = connectedDeviceIds();
  connected.insert(deviceId);  // it said hello: it is connected now, whatever the roster tells yet
  dashboardModel_->connectedDevices = std::move(connected);
}

void AppDelegate::forgetPairedDevice(const std::string& deviceId) {
  if (!setup_.defaults) return;
  auto saved = DeviceRegistry::forgetting(*setup_.defaults, deviceId);
  if (deviceRoom_) deviceRoom_->reset(saved);
  if (runner_) runner_->setUnlockDevices(PairedDeviceList::unlockers(saved));
  if (dashboardModel_) dashboardModel_->pairedDevices = std::move(saved);
}

void AppDelegate::grantUnlock(const UnlockGrant& grant) {
  const std::string shortId = grant.deviceId.substr(0, 8);
  if (!setup_.defaults) return;
  auto saved = DeviceRegistry::allowingUnlock(*setup_.defaults, grant.deviceId, grant.key);
  auto unlockers = PairedDeviceList::unlockers(saved);
  auto found = unlockers.find(grant.deviceId);
  if (found == unlockers.end() || found->second != grant.key) {
    log("Can unlock · " + shortId + " · fora da lista de aparelhos · não ligado");
    return;
  }
  log("Can unlock · " + shortId + " · ligado e gravado depois da senha conferida no aparelho");
  if (dashboardModel_) dashboardModel_->pairedDevices = saved;
  if (runner_) runner_->setUnlockDevices(std::move(unlockers));
}

void AppDelegate::willTerminate(std::function<void()> done) {
  if (terminating_) return;
  terminating_ = true;
  if (hangWatchdog_) hangWatchdog_->stop();
  // Lab children end with the host, even those whose window never showed.
  if (setup_.precisionLab) setup_.precisionLab->closeAll();
  // Her app ends with the host.
  if (macRodazi_) macRodazi_->stop();
  if (!runner_) {
    if (done) done();
    return;
  }
  // The devices read the close that says the host quits (1000) before anything else goes.
  auto engine = runner_->engine();
  if (!engine) {
    runner_->stop(std::move(done));
    return;
  }
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  engine->disconnectForQuit([weak, main = setup_.main, done = std::move(done)]() mutable {
    boost::asio::post(main, [weak, done = std::move(done)]() mutable {
      auto self = weak.lock();
      if (!self || !self->runner_) {
        if (done) done();
        return;
      }
      self->runner_->stop(std::move(done));
    });
  });
}

void AppDelegate::restoreAdaptedWindowsNow() {
  if (runner_)
    if (auto engine = runner_->engine()) engine->restoreAdaptedWindowsNow();
}

}  // namespace corvane
