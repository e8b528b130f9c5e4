// The application's side of the owner's account and iCloud: the cloud relays
// wired to the runner, the account watch of a normal run, the host token and
// the account token, and this Mac's pairing entry in the key-value store.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>

#include <algorithm>

#include "CorvaneApp/AppDelegate.h"
#include "CorvaneApp/Cloud/ActivityRelay.h"
#include "CorvaneApp/Cloud/CloudAccess.h"
#include "CorvaneApp/Cloud/PushRelay.h"
#include "CorvaneApp/Cloud/RodaziAccessWatch.h"
#include "CorvaneApp/Cloud/VoiceRelay.h"
#include "CorvaneApp/Dashboard/DashboardModel.h"
#include "CorvaneApp/DeviceRegistry.h"
#include "CorvaneApp/EngineRunner.h"
#include "CorvaneApp/HostRelaunch.h"
#include "CorvaneApp/IrohSwitch.h"
#include "CorvaneApp/Rodazi/RodaziModel.h"
#include "CorvaneApp/TokenGenerator.h"
#include "CorvaneCore/Async.h"
#include "CorvaneCore/Cloud/VornCloud.h"
#include "CorvaneCore/Pairing/PairingLink.h"
#include "CorvaneEngine/Cloud/VornCloudCredential.h"
#include "CorvaneEngine/Folders/FolderEventStream.h"
#include "CorvaneEngine/Identity/MacModelName.h"
#include "CorvaneEngine/Identity/MacPlatformUUID.h"
#include "CorvaneEngine/Iroh/TrustBook.h"
#include "platform/KeyValueStore.h"
#include "platform/SecretStore.h"

namespace corvane {

namespace app_cloud {

constexpr std::string_view tokenVariable = "CORVANE_TOKEN";

boost::asio::awaitable<VoiceSessionResult> mintVoice(std::shared_ptr<VoiceRelay> relay,
                                                     std::optional<std::string> language) {
  co_return co_await relay->mint(std::move(language));
}

boost::asio::awaitable<WidgetCredentialResult> widgetCredential(std::shared_ptr<WidgetRelay> relay, std::string label) {
  co_return co_await relay->credential(std::move(label));
}

// The owner hears of a device that reached the Mac from away for the first
// time; without an account token nothing is sent and nothing is logged.
void newDevicePush(const CloudAccess& cloud, const boost::asio::any_io_executor& ex,
                   const std::function<void(const std::string&)>& log, std::string hostName,
                   const std::string& deviceName) {
  auto client = cloud.client();
  if (!client) return;
  if (hostName.empty()) hostName = "your Mac";
  std::string body = deviceName + " connected to " + hostName +
                     " from away. If it isn't yours, remove it in Wendrel Host → Settings → Away from home.";
  auto task = [client = std::move(*client), body = std::move(body), log]() -> boost::asio::awaitable<void> {
    std::string title(AppDelegate::newDeviceTitle), text = body, thread = "security";
    std::optional<std::string> collapse;
    auto result = co_await client.push(std::move(title), std::move(text), std::move(collapse), std::move(thread));
    if (const auto* failure = std::get_if<VornCloudClient::Failure>(&result))
      if (log) log("Vorn Tunnel: aviso de aparelho novo não saiu · " + failure->text());
  };
  boost::asio::co_spawn(ex, std::move(task), boost::asio::detached);
}

}  // namespace app_cloud

CloudAccess AppDelegate::cloudAccess() const {
  return CloudAccess::keychain(setup_.folder / "Keychain", setup_.cloudHttps);
}

std::shared_ptr<platform::SecretStore> AppDelegate::keychain() const {
  return platform::openFileSecretStore(setup_.folder / "Keychain");
}

std::string AppDelegate::macName() const { return runner_ ? runner_->hostName() : std::string(); }

std::optional<AppConfig::Error> AppDelegate::saveConfig(const AppConfig& config) const {
  return setup_.saveConfig ? setup_.saveConfig(config) : config.save();
}

// ---- The relays: made in every run, and the only holders of the voice and widget relays are
// the runner's providers.

void AppDelegate::makeRelays(EngineRunner& runner) {
  const auto cloud = cloudAccess();
  auto push = PushRelay::make(setup_.main, cloud, setup_.log);
  // The activity relay's flush timer runs on the shared pool, off the application's main strand.
  auto activity = ActivityRelay::make(setup_.ctx.get_executor(), runner.hostName(), cloud, setup_.log);
  const std::string hostName = runner.hostName();
  auto client = [cloud] { return cloud.client(); };
  // The Mac's name is read at each voice request, so a Mac renamed while the host runs is asked for by its new name.
  auto voice = std::make_shared<VoiceRelay>(
      setup_.log,
      [weak = runner.weak_from_this(), hostName] {
        auto current = weak.lock();
        return current ? current->hostName() : hostName;
      },
      client);
  auto widget = std::make_shared<WidgetRelay>(client);
  auto main = setup_.main;
  auto log = setup_.log;
  runner.callbacks.with([&](EngineRunner::Callbacks& c) {
    c.onPushDevice = [push](const PushDevice& device) { push->registerDevice(device); };
    c.onUnattendedAgentEvent = [push](AgentEventKind kind, const std::optional<std::string>& text) {
      push->send(kind, text);
    };
    c.onUnattendedRidirirNotice = [push](const std::string& title, const std::string& text) {
      push->sendRidirir(title, text);
    };
    c.onAgentIslandEvent = [activity](const IslandEvent& event) { activity->handle(event); };
    c.voiceSessionProvider = [voice](std::optional<std::string> language) {
      return app_cloud::mintVoice(voice, std::move(language));
    };
    c.widgetCredentialProvider = [widget](std::string label) {
      return app_cloud::widgetCredential(widget, std::move(label));
    };
    c.onTunnelNewDevice = [cloud, main, log, hostName](const std::string& deviceName) {
      app_cloud::newDevicePush(cloud, main, log, hostName, deviceName);
    };
    // The token travels only to the application's queue, never into a log line.
    c.onAccountToken = [weak = weak_from_this(), main](const std::string& token,
                                                       const std::optional<std::string>& label) {
      boost::asio::post(main, [weak, token, label] {
        if (auto self = weak.lock()) self->accountArrived(token, label);
      });
    };
  });
  pushRelay_ = std::move(push);
  activityRelay_ = std::move(activity);
}

void AppDelegate::newDeviceNotice(const std::string& deviceName) {
  app_cloud::newDevicePush(cloudAccess(), setup_.main, setup_.log, macName(), deviceName);
}

// ---- The account watch (a normal run only).

void AppDelegate::startAccessWatch(EngineRunner& runner) {
  auto watch = RodaziAccessWatch::make(setup_.main, cloudAccess(), setup_.log);
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  auto withSelf = [weak](auto fn) {
    return [weak, fn](auto&&... args) {
      if (auto self = weak.lock()) fn(*self, args...);
    };
  };
  watch->onRelay = withSelf([](AppDelegate& self, const std::vector<TunnelRelay>& relays) { self.relaysGranted(relays); });
  watch->onAccount = withSelf([](AppDelegate& self, const VornCloudAccount& account) { self.noteOwnerAccount(&account); });
  watch->onHiddenDevices = withSelf([](AppDelegate& self, const std::set<std::string>& devices) {
    if (self.runner_) self.runner_->setRodaziHidden(devices);
  });
  watch->onAccountRemoved = withSelf([](AppDelegate& self) {
    // The owner must sign in again: the refused token is forgotten, and the host follows.
    self.cloudProblem_ = std::string(accountRemovedText);
    auto& model = *self.ensureRodaziModel();
    model.forgetCloudToken();  // a removed token applies itself through the model
    auto status = model.cloud.get();
    status.problem = std::string(accountRemovedText);
    status.issue = HostAccountIssue::invalid;
    model.cloud = std::move(status);
  });
  watch->onNativeApps = withSelf([](AppDelegate& self, const NativeAppAccess& access) {
    if (self.setup_.defaults) {
      StoredList names;
      for (auto& name : access.stored()) names.emplace_back(std::move(name));
      self.setup_.defaults->set(NativeAppAccess::defaultsKey, StoredValue(std::move(names)));
    }
    if (self.runner_) self.runner_->setNativeApps(access);
  });
  watch->onReach = withSelf([](AppDelegate& self, bool away) {
    if (self.runner_) self.runner_->setRodaziAway(away);
    if (self.dashboardModel_) self.dashboardModel_->reach = HostReach{away};
    // An install that waited for the cloud's first answer about the account goes ahead now.
    if (self.installAfterCloudAnswer_) {
      self.installAfterCloudAnswer_ = false;
      self.installIfMissing();
    }
  });
  auto readSelf = [weak](auto fn, auto empty) {
    return [weak, fn, empty]() {
      auto self = weak.lock();
      return self ? fn(*self) : empty;
    };
  };
  watch->pairedDevices = readSelf(
      [](AppDelegate& self) {
        std::vector<std::pair<std::string, std::string>> out;
        if (!self.setup_.defaults) return out;
        for (const auto& d : DeviceRegistry::load(*self.setup_.defaults)) out.emplace_back(d.id, d.name.value_or(""));
        return out;
      },
      std::vector<std::pair<std::string, std::string>>{});
  watch->connectedDevices = readSelf(
      [](AppDelegate& self) {
        std::vector<std::string> out;
        auto engine = self.runner_ ? self.runner_->engine() : nullptr;
        if (engine)
          for (const auto& d : engine->connectedDevices()) out.push_back(d.identity);
        return out;
      },
      std::vector<std::string>{});
  watch->tunnelTraffic = readSelf(
      [](AppDelegate& self) {
        auto engine = self.runner_ ? self.runner_->engine() : nullptr;
        return engine ? engine->tunnelTraffic() : std::map<std::string, TunnelTraffic>{};
      },
      std::map<std::string, TunnelTraffic>{});
  watch->tunnelRoute = readSelf(
      [](AppDelegate& self) -> std::optional<RodaziAccessWatch::Route> {
        if (!self.config_ || self.config_->token.empty() || !self.runner_) return std::nullopt;
        auto advert = self.runner_->tunnelAdvert();
        if (!advert) return std::nullopt;
        return RodaziAccessWatch::Route{PairingProof::of(self.config_->token), std::move(*advert)};
      },
      std::optional<RodaziAccessWatch::Route>{});
  runner.callbacks.with([&](EngineRunner::Callbacks& c) {
    auto main = setup_.main;
    c.onTunnelStarted = [weak, main] {
      schedule(main, checkAfterTunnelStart, [weak] {
        auto self = weak.lock();
        if (self && self->accessWatch_) self->accessWatch_->checkNow();
      });
    };
  });
  watch->isOnRelay = readSelf([](AppDelegate& self) { return self.runner_ && self.runner_->tunnelOnRelay(); }, false);
  watch->trustedKeys = readSelf(
      [](AppDelegate& self) {
        std::vector<std::string> keys;
        if (self.runner_ && self.runner_->trustBook())
          for (const auto& [client, entry] : self.runner_->trustBook()->current().byClient) keys.push_back(client);
        std::sort(keys.begin(), keys.end());
        return keys;
      },
      std::vector<std::string>{});
  accessWatch_ = watch;
  watch->start();
}

void AppDelegate::relaysGranted(const std::vector<TunnelRelay>& relays) {
  if (!setup_.defaults) return;
  if (IrohSwitch::adopt(*setup_.defaults, relays)) {
    std::string line = "Vorn Cloud: relays do Vorn Tunnel recebidos · ";
    for (size_t i = 0; i < relays.size(); ++i) {
      if (i) line += ", ";
      line += relays[i].name.empty() ? relays[i].url : relays[i].name + " " + relays[i].url;
    }
    log(line);
    if (runner_) runner_->restartIroh();
    return;
  }
  // The same relays: the tunnel starts only when it could run and does not.
  if (!runner_ || runner_->tunnelBusy() || !runner_->tlsFingerprint()) return;
  auto store = keychain();
  const bool account = store && VornCloudCredential::read(*store).has_value();
  if (IrohSwitch::relay(*setup_.defaults, account)) runner_->restartIroh();
}

// ---- The host token and the account token.

std::optional<std::string> AppDelegate::changeToken() {
  if (setup_.env.count(std::string(app_cloud::tokenVariable))) {
    log("troca de token recusada · este host lê o token de CORVANE_TOKEN");
    return std::string(tokenFromEnvironmentText);
  }
  if (!config_) return std::string(settingsNotLoadedText);
  auto changed = *config_;
  changed.token = TokenGenerator::make();
  if (auto failure = saveConfig(changed)) {
    log("troca de token: o config.json não gravou · nada mudou · " + failure->description);
    return std::string(tokenNotSavedText);
  }
  config_ = std::move(changed);
  publishICloud();
  log("token do Mac trocado · reiniciando o host para derrubar as sessões e republicar a rota");
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  const bool restarting = setup_.relaunchHost ? setup_.relaunchHost()
                                              : HostRelaunch::perform(relaunchContext(), [weak] {
                                                  if (auto self = weak.lock()) self->terminateSoon();
                                                });
  if (!restarting) {
    log("troca de token: o host não reiniciou · o token novo vale depois de reabrir o Wendrel Host");
    return std::string(tokenNoRestartText);
  }
  return std::nullopt;
}

void AppDelegate::applyCloudToken() {
  auto store = keychain();
  const auto token = store ? VornCloudCredential::read(*store) : std::nullopt;
  auto environment = VornCloud::launchEnvironment(token);
  const bool account = !environment.empty();
  // Kept by the runner, so an engine it builds later (a busy port retried) says the same.
  if (runner_) runner_->setAssistantAccount(account);
  if (auto engine = runner_ ? runner_->engine() : nullptr) {
    // Her worker starts with the account's environment from its next launch on.
    engine->setAgentLaunchEnvironment({environment.begin(), environment.end()});
  }
  if (!account) {
    if (accessWatch_) {
      accessWatch_->forgetRoute();
      if (accessWatch_->reportedReach) accessWatch_->report(false);
    }
    // The tunnel needs an account: the restart leaves it down.
    if (runner_) runner_->restartIroh();
  } else if (runner_ && !runner_->tunnelBusy()) {
    runner_->restartIroh();
  }
  log(account ? "Vorn Cloud: token gravado no chaveiro" : "Vorn Cloud: token removido · a Rodazi fica sem modelo");
}

void AppDelegate::noteOwnerAccount(const VornCloudAccount* account) {
  OwnerAccount owner;
  if (account) {
    owner.id = account->account.id;
    owner.modelProvider = account->modelProvider;
  }
  if (owner.id && owner.id->empty()) owner.id.reset();
  if (owner.modelProvider && owner.modelProvider->empty()) owner.modelProvider.reset();
  if (!runner_) return;
  const OwnerAccount before = runner_->ownerAccount();
  if (before == owner) return;
  if (before.id != owner.id)
    log(owner.id ? "Vorn Cloud: conta do dono identificada · os aparelhos a recebem" : "Vorn Cloud: sem conta do dono");
  if (owner.modelProvider && before.modelProvider != owner.modelProvider)
    log("Vorn Cloud: a conta nomeia o provedor do modelo da Rodazi · os aparelhos pedem consentimento para ele");
  runner_->setOwnerAccount(std::move(owner));
}

void AppDelegate::accountArrived(const std::string& token, const std::optional<std::string>& label) {
  auto store = keychain();
  std::optional<std::string> refused;
  if (!store) refused = "keychain unavailable";
  else if (auto failure = VornCloudCredential::store(*store, token)) refused = failure->text();
  if (refused) {
    log("Vorn Cloud: token da conta recebido do aparelho recusado · " + *refused);
    return;
  }
  log("Vorn Cloud: conta recebida do aparelho (" + label.value_or("sem rótulo") + ") · token no chaveiro");
  cloudProblem_.reset();
  applyCloudToken();
  // The account as the service confirms it, checked anew.
  auto& model = *ensureRodaziModel();
  RodaziModel::CloudStatus stored;
  stored.tokenStored = true;
  model.cloud = stored;
  model.refreshCloud();
  if (!accessWatch_) {
    installIfMissing();
    return;
  }
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  accessWatch_->checkNow([weak](bool answered) {
    auto self = weak.lock();
    if (!self) return;
    if (answered) {
      self->installIfMissing();
      return;
    }
    self->installAfterCloudAnswer_ = true;
    self->log("instalador: Vorn Cloud não respondeu sobre a conta · instalo quando ele responder");
  });
}

void AppDelegate::forgetRelayKeys(const std::vector<std::string>& keys) {
  if (keys.empty()) return;
  auto client = cloudAccess().client();
  if (!client) return;
  if (accessWatch_)
    for (const auto& key : keys) accessWatch_->keysRegisteredAt.erase(key);
  auto log = setup_.log;
  auto task = [client = std::move(*client), keys, log]() -> boost::asio::awaitable<void> {
    for (const auto& key : keys) {
      auto gone = key;
      auto result = co_await client.deleteRelayKey(std::move(gone));
      if (const auto* failure = std::get_if<VornCloudClient::Failure>(&result))
        if (log) log("Vorn Cloud: chave do aparelho removido não saiu da nuvem · " + failure->text());
    }
  };
  boost::asio::co_spawn(setup_.main, std::move(task), boost::asio::detached);
}

// ---- The iCloud pairing entry.

std::optional<std::string> AppDelegate::iCloudMachine() {
  if (!iCloudMachine_) {
    auto uuid = MacPlatformUUID::read(setup_.firmwareRoot);
    iCloudMachine_ = uuid ? ICloudSameMac::machine(*uuid) : std::nullopt;
  }
  return *iCloudMachine_;
}

void AppDelegate::publishICloud() {
  if (!config_ || !config_->macId) return;
  // Nothing is published while the owner is still at the welcome or the permission pages; from the
  // pairing page on the entry goes out, so a device on the same account finds the Mac while it pairs.
  // Without a dashboard the stored welcome flag stands for a finished onboarding.
  bool finished = false;
  OnboardingStage stage = OnboardingStage::welcome;
  if (dashboardModel_) {
    finished = dashboardModel_->onboardingFinished.get();
    stage = dashboardModel_->onboardingStage();
  } else {
    finished = setup_.defaults && setup_.defaults->flag(welcomeSeenKey).value_or(false);
  }
  if (!OnboardingStages::publishesPairing(finished, stage)) return;
  ICloudPublication::Entry entry;
  entry.macId = *config_->macId;
  entry.hosts = offeredHosts();
  entry.port = config_->port;
  entry.token = config_->token;
  entry.fingerprint = runner_ ? runner_->tlsFingerprint() : std::nullopt;
  if (iCloud_.unchanged(entry)) return;
  entry.name = macName();
  entry.model = MacModelName::read(setup_.firmwareRoot);
  entry.machine = iCloudMachine();
  iCloud_.publish(iCloudSignedIn() ? setup_.iCloud.get() : nullptr, entry, HostClock::wallNow(), setup_.log);
  watchICloudFolder();
}

bool AppDelegate::iCloudSignedIn() const {
  if (!setup_.iCloud) return false;
  if (!setup_.iCloudFolder) return true;
  std::error_code ignored;
  return std::filesystem::is_directory(*setup_.iCloudFolder, ignored);
}

// The stand-in store learns of other writers only when it looks: a change in
// its shared folder makes it look. Followed once the folder exists.
void AppDelegate::watchICloudFolder() {
  if (iCloudWatch_ || !setup_.iCloudFolder || !iCloudObserver_ || !iCloudSignedIn()) return;
  auto store = setup_.iCloud;
  auto strand = boost::asio::make_strand(setup_.ctx);
  iCloudWatch_ = FolderEventStream::make(strand, [store](const std::string&) { store->synchronize(); });
  // The watch is followed and reports on its own strand.
  boost::asio::post(strand, [watch = iCloudWatch_, folder = *setup_.iCloudFolder] {
    watch->follow({{"icloud", folder}});
  });
}

void AppDelegate::removeICloudGhosts(std::optional<std::string_view> trigger) {
  if (!iCloudSignedIn()) return;
  iCloud_.removeGhosts(*setup_.iCloud, config_ ? config_->macId : std::nullopt, trigger, setup_.log);
}

void AppDelegate::refreshICloudPeers() {
  if (!iCloudSignedIn()) return;
  const auto content = setup_.iCloud->dictionary();
  std::vector<std::string> hosts;
  if (config_) hosts = offeredHosts();
  std::optional<std::string_view> own;
  if (config_ && config_->macId) own = *config_->macId;
  iCloudPeers_ = ICloudDirectory::peers(content, own, hosts, iCloud_.lastEntry);
  iCloudDevices_ = ICloudDevices::devices(content, HostClock::wallNow());
  // The window's lists follow at once: a change another Mac or a device made would otherwise wait
  // for the window's next refresh.
  if (dashboardModel_) {
    dashboardModel_->iCloudPeers = iCloudPeers_;
    dashboardModel_->iCloudDevices = iCloudDevices_;
  }
}

void AppDelegate::armICloudTimer() {
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  iCloudTimer_ = std::make_shared<Scheduled>(schedule(setup_.main, iCloudEvery, [weak] {
    auto self = weak.lock();
    if (!self) return;
    self->publishICloud();
    self->armICloudTimer();
  }));
}

void AppDelegate::armCloudTimer() {
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  cloudTimer_ = std::make_shared<Scheduled>(schedule(setup_.main, cloudStatusEvery, [weak] {
    auto self = weak.lock();
    if (!self) return;
    if (self->rodaziModel_) self->rodaziModel_->refreshCloud();
    self->armCloudTimer();
  }));
}

void AppDelegate::startICloud() {
  auto store = setup_.iCloud;
  if (store) {
    if (iCloudSignedIn()) store->synchronize();
    observeICloud();
  }
  publishICloud();
  armICloudTimer();
  armCloudTimer();
}

void AppDelegate::observeICloud() {
  auto store = setup_.iCloud;
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  auto main = setup_.main;
  iCloudObserver_ = store->observe([weak, main](const platform::KeyValueChange&) {
    boost::asio::post(main, [weak] {
      auto self = weak.lock();
      if (!self) return;
      self->removeICloudGhosts(std::nullopt);
      self->refreshICloudPeers();
    });
  });
}

}  // namespace corvane
