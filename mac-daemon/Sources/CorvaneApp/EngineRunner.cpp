#include "CorvaneApp/EngineRunner.h"

#include <utility>

#include "CorvaneCore/Cloud/VornCloud.h"

#include "CorvaneEngine/Desk/NativeAppSwitches.h"

#include <boost/asio/post.hpp>

#include "CorvaneApp/HostSwitches.h"
#include "CorvaneApp/IrohSwitch.h"
#include "CorvaneApp/RescueAgent.h"
#include "CorvaneCore/Async.h"
#include "CorvaneCore/Link/HostTrials.h"
#include "CorvaneCore/Pairing/Rescue.h"
#include "CorvaneEngine/Cloud/VornCloudCredential.h"
#include "CorvaneEngine/Iroh/IrohListener.h"
#include "CorvaneEngine/Iroh/RescueSetupFile.h"
#include "CorvaneEngine/Server/WebSocketServer.h"
#include "platform/HostIdentityStore.h"
#include "platform/LaunchAgents.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"
#include "CorvaneEngine/Bridge/SyntheticMarker.h"

#include <fstream>
#include "CorvaneCore/Pairing/VornPairingExchange.h"
#include "CorvaneEngine/Files/AgentShelf.h"
#include "CorvaneEngine/Files/CloudDownloads.h"
#include "CorvaneEngine/Identity/MacModelName.h"
#include "CorvaneEngine/Identity/TLSIdentity.h"
#include "CorvaneEngine/Iroh/TrustBook.h"
#include "CorvaneEngine/Sessions/AwakeSwitches.h"
#include "CorvaneEngine/Sessions/DeviceKeys.h"
#include "CorvaneEngine/Sessions/HelloDesk.h"

namespace corvane {

namespace {

// One handler of the runner, read at the moment of the call; empty once the runner is gone.
template <class F>
F current(const std::weak_ptr<EngineRunner>& weak, F EngineRunner::Callbacks::*member) {
  auto self = weak.lock();
  if (!self) return F{};
  return self->callbacks.read([&](const EngineRunner::Callbacks& all) { return all.*member; });
}

// The engine's stay-awake switch tells the devices too; an engine without it
// still keeps the Mac awake through its sleep guard.
void passStayAwake(Engine& engine, bool on) {
  if (auto* switches = engine.component<AwakeSwitches>()) switches->setStayAwake(on);
  else engine.sleepGuard().setOption(on);
}

void passUnlockDevices(Engine& engine, std::map<std::string, std::string> devices) {
  if (auto* keys = engine.component<DeviceKeys>()) keys->setUnlockDevices(std::move(devices));
}

// The Mac's event tap as the engines see it: everything goes to the tap
// itself, but observing goes through the runner, which watches the tap once
// per run and hands each event to the observers of the engine built last.
class ObservedTap final : public platform::EventTap {
 public:
  using Observer = std::function<void(const platform::Event&)>;
  ObservedTap(std::shared_ptr<platform::EventTap> tap, std::shared_ptr<Box<std::vector<Observer>>> observers)
      : tap_(std::move(tap)), observers_(std::move(observers)) {}

  std::optional<platform::Event> createMouseEvent(platform::EventType type, platform::Point location,
                                                  platform::MouseButton button) override {
    return tap_->createMouseEvent(type, location, button);
  }
  std::optional<platform::Event> createKeyboardEvent(uint16_t key, bool down) override {
    return tap_->createKeyboardEvent(key, down);
  }
  std::optional<platform::Event> createScrollWheelEvent(platform::ScrollUnit unit, uint32_t count, int32_t w1,
                                                        int32_t w2, int32_t w3) override {
    return tap_->createScrollWheelEvent(unit, count, w1, w2, w3);
  }
  std::optional<platform::Event> createEvent() override { return tap_->createEvent(); }
  void post(platform::TapLocation at, const platform::Event& event) override { tap_->post(at, event); }
  void postToPid(platform::Pid pid, const platform::Event& event) override { tap_->postToPid(pid, event); }
  bool hasWindowLocationSetter() override { return tap_->hasWindowLocationSetter(); }
  bool warpMouseCursorPosition(platform::Point p) override { return tap_->warpMouseCursorPosition(p); }
  platform::Point mouseLocation() override { return tap_->mouseLocation(); }
  platform::Pid hostPid() override { return tap_->hostPid(); }
  void observeEvents(Observer fn) override {
    observers_->with([&](std::vector<Observer>& all) { all.push_back(std::move(fn)); });
  }

 private:
  std::shared_ptr<platform::EventTap> tap_;
  std::shared_ptr<Box<std::vector<Observer>>> observers_;
};

// The event-source state field of the Mac's events.
constexpr uint32_t eventSourceStateField = 45;

}  // namespace

struct EngineRunner::Pending {
  Box<Scheduled> tallyTimer;
  std::shared_ptr<std::function<void()>> tallyTick;
  // The observers of the engine built last; the runner's one watch of the tap feeds them.
  std::shared_ptr<Box<std::vector<ObservedTap::Observer>>> observers =
      std::make_shared<Box<std::vector<ObservedTap::Observer>>>();
  Box<bool> watching{false};
  Box<Scheduled> retry;
  Box<Scheduled> tunnelRetry;
  Box<bool> stopped{false};
};

std::string EngineRunner::tlsOnLine(std::string_view fingerprint) {
  return "TLS ligado · impressão do certificado " + std::string(fingerprint);
}

std::string EngineRunner::tlsFailedLine(std::string_view reason) {
  return "TLS indisponível (" + std::string(reason) + ") · o servidor não abre sem TLS · nova tentativa em " +
         std::to_string(retryAfter.count()) + " s";
}

std::string EngineRunner::portFailedLine(int64_t port, std::string_view host, std::string_view error) {
  return "não consegui abrir a porta " + std::to_string(port) + " em " + std::string(host) + ": " +
         std::string(error) + " · nova tentativa em " + std::to_string(retryAfter.count()) + " s";
}

std::shared_ptr<EngineRunner> EngineRunner::make(boost::asio::io_context& ctx, boost::asio::any_io_executor main,
                                                 Setup setup) {
  return std::shared_ptr<EngineRunner>(new EngineRunner(ctx, std::move(main), std::move(setup)));
}

EngineRunner::EngineRunner(boost::asio::io_context& ctx, boost::asio::any_io_executor main, Setup setup)
    : ctx_(ctx),
      main_(std::move(main)),
      setup_(std::move(setup)),
      stayAwake_(setup_.stayAwake),
      terminalEnabled_(setup_.terminalEnabled),
      nativeApps_(setup_.nativeApps),
      pending_(std::make_unique<Pending>()) {
  lid_.with([&](Lid& lid) {
    lid.option = setup_.lidAwake;
    lid.status.on = setup_.lidAwake;
  });
  if (setup_.advertisedHosts.empty()) setup_.advertisedHosts.push_back(DaemonConfig::defaultHost);
  trustBook_ = std::make_shared<TrustBook>(setup_.folder / "iroh-trusted.json", setup_.log);
}

EngineRunner::~EngineRunner() {
  pending_->retry.get().cancel();
  pending_->tunnelRetry.get().cancel();
  pending_->tallyTimer.get().cancel();
}

void EngineRunner::log(const std::string& line) const {
  if (setup_.log) setup_.log(line);
}

void EngineRunner::start() { attempt(); }

void EngineRunner::retryLater() {
  if (pending_->stopped.get()) return;
  std::weak_ptr<EngineRunner> weak = weak_from_this();
  pending_->retry.set(schedule(main_, retryAfter, [weak] {
    if (auto self = weak.lock()) self->attempt();
  }));
}

void EngineRunner::attempt() {
  if (pending_->stopped.get() || engine_.get()) return;
  const auto& log = setup_.log;

  // The identity is loaded again on every attempt. A failing identity keeps the
  // server closed instead of falling back to plain text: the token and the
  // pairing exchange would otherwise cross the network readable, which only
  // the owner may choose (tls=false).
  auto security = TransportSecurity::establish(setup_.folder / "tls", setup_.config.tlsOn());
  std::optional<TlsServerIdentity> serving;
  switch (security.state) {
    case TransportSecurity::State::switchedOff:
      tlsFingerprint_.set(std::nullopt);
      if (log) log(std::string(tlsOffLine));
      break;
    case TransportSecurity::State::unavailable:
      tlsFingerprint_.set(std::nullopt);
      if (log) log(tlsFailedLine(security.reason));
      retryLater();
      return;
    case TransportSecurity::State::secure: {
      const auto identity = *security.identity;
      tlsFingerprint_.set(identity.fingerprint());
      if (log) log(tlsOnLine(identity.fingerprint()));
      serving.emplace();
      serving->configure = [identity](ssl_ctx_st* ctx, std::string* error) { return identity.configure(ctx, error); };
      break;
    }
  }

  std::string error;
  Engine::ServerSetup server{std::move(serving), setup_.advertiser, true};
  // The hello answer and the announcement tell the same name and version.
  auto collaborators = setup_.collaborators;
  // The trials are read afresh for every engine, so a switch the owner changed in the
  // defaults takes effect with the next engine; each engine keeps the value it was given.
  if (setup_.defaults)
    collaborators.trials =
        HostTrials::reading([defaults = setup_.defaults](std::string_view key) { return defaults->object(key); });
  // Engines observe the Mac's input through the runner: a failed attempt's observers go with it.
  if (auto tap = collaborators.platform.eventTap) {
    pending_->observers->set({});
    collaborators.platform.eventTap = std::make_shared<ObservedTap>(tap, pending_->observers);
  }
  if (collaborators.host.hostName.empty()) collaborators.host.hostName = hostName();
  if (collaborators.host.version.empty()) collaborators.host.version = setup_.version;
  // The assistant's setup tells devices which cloud service this Mac uses.
  if (collaborators.host.cloud.empty()) collaborators.host.cloud = VornCloud::defaultURL();
  // Each engine gets one shelf of shared files, in the host's folder.
  if (!collaborators.files.shelf) {
    AgentShelf::Options shelving;
    shelving.runBlocking = collaborators.runBlocking;
    const auto policy = FolderPolicy::owner(collaborators.platform.volumes.get());
    if (collaborators.platform.workspace)
      shelving.cloud = std::make_shared<const CloudDownloads>(
          CloudDownloads::system(policy, collaborators.platform.workspace, std::chrono::seconds(600)));
    collaborators.files.shelf = AgentShelf::make(ctx_.get_executor(), setup_.folder / "shelf", std::nullopt, policy,
                                           AgentShelf::maxFileBytes, std::move(shelving));
  }
  // The standard worker starts with the configured arguments and, with an account, its token.
  collaborators.assistant.agentArguments = setup_.config.agentLaunchArguments();
  collaborators.assistant.agentEnvironment =
      VornCloud::launchEnvironment(setup_.keychain ? VornCloudCredential::read(*setup_.keychain) : std::nullopt);
  // An assistant is configured but has no account to reach her model through: the owner is told where to fix it.
  if (collaborators.assistant.agentEnvironment.empty() && setup_.settings.agentCommand && log)
    log(std::string(noAccountTokenLine));
  auto engine = Engine::make(ctx_, setup_.settings, std::move(server), std::move(collaborators), error);
  if (!engine) {
    if (log) log(portFailedLine(setup_.settings.port, setup_.advertisedHosts.front(), error));
    retryLater();
    return;
  }
  install(*engine);
  apply(*engine);
  engine->start();
  // Without TLS the Mac is not announced: a device could not pair with it.
  if (tlsFingerprint_.get()) engine->announce(announcement());
  engine_.set(engine);
  applyIroh();
  engine->warmTextReader();
  // A worker with ringing bells is started again at once (only where the account allows it).
  engine->wakeRidirirBells();
  // The host's skills service follows the engine that exists now.
  if (setup_.skills) engine->attachSkills(setup_.skills);
  watchOwnerInput();
}

std::string EngineRunner::hostName() const {
  return setup_.hostName.empty() ? HelloDesk::processHostName() : setup_.hostName;
}

MacAnnouncement EngineRunner::announcement() const {
  MacAnnouncement a;
  a.name = hostName();
  a.model = MacModelName::read(setup_.collaborators.firmwareRoot);
  a.version = setup_.shortVersion;
  return a;
}

bool EngineRunner::openPairing(const VornPairingSecret& secret) {
  auto engine = engine_.get();
  auto fingerprint = tlsFingerprint_.get();
  if (!engine || !fingerprint) return false;
  // The token and port the engine was built with: those a paired device will meet.
  return engine->openPairing(secret, VornPairingGrant{setup_.settings.token, setup_.advertisedHosts,
                                                      setup_.settings.port, *fingerprint, hostName()});
}

void EngineRunner::install(Engine& engine) {
  std::weak_ptr<EngineRunner> weak = weak_from_this();
  auto& c = engine.callbacks();
  auto handler = [weak](auto member) { return current(weak, member); };

  c.onLog = [log = setup_.log](const std::string& line) {
    if (log) log(line);
  };
  c.hostCovers = [handler](double x, double y) {
    auto state = handler(&Callbacks::widgetState);
    auto widget = state ? state() : std::nullopt;
    return widget && x >= widget->x && x < widget->x + widget->width && y >= widget->y &&
           y < widget->y + widget->height;
  };
  // Read at each event, so the owner's change holds at once.
  c.ownerBringsBack = [defaults = std::weak_ptr<platform::UserDefaults>(setup_.defaults)] {
    auto d = defaults.lock();
    return !d || OwnerBringsBackSwitch::isOn(*d);
  };
  c.hostLetsThrough = [handler](std::function<void()> done) {
    if (auto h = handler(&Callbacks::onWidgetLetThrough)) h(std::move(done));
    else if (done) done();
  };
  c.hostStepAside = [handler] {
    auto state = handler(&Callbacks::widgetState);
    auto widget = state ? state() : std::nullopt;
    if (!widget || !widget->expanded) return false;
    auto h = handler(&Callbacks::onWidgetStepAside);
    if (!h) return false;
    h();
    return true;
  };
  c.onAgentPointerParked = [handler](bool parked) {
    if (auto h = handler(&Callbacks::onAgentPointerParked)) h(parked);
  };
  c.onAgentPointer = [handler](const std::optional<AgentPointerSighting>& sighting) {
    if (auto h = handler(&Callbacks::onAgentPointer)) h(sighting);
  };
  c.onPushDevice = [handler](const PushDevice& device) {
    if (auto h = handler(&Callbacks::onPushDevice)) h(device);
  };
  c.onUnattendedAgentEvent = [handler](AgentEventKind kind, const std::optional<std::string>& text) {
    if (auto h = handler(&Callbacks::onUnattendedAgentEvent)) h(kind, text);
  };
  c.onAgentIslandEvent = [handler](const IslandEvent& event) {
    if (auto h = handler(&Callbacks::onAgentIslandEvent)) h(event);
  };
  c.onAgentMode = [handler](const AgentMode& mode) {
    if (auto h = handler(&Callbacks::onAgentMode)) h(mode);
  };
  c.onOwnerPresence = [handler](const OwnerPresence& presence) {
    if (auto h = handler(&Callbacks::onOwnerPresence)) h(presence);
  };
  c.onAgentActivity = [handler](const AgentActivity& record) {
    if (auto h = handler(&Callbacks::onAgentActivity)) h(record);
  };
  c.onSkillsReport = [handler](const SkillsReport& report) {
    if (auto h = handler(&Callbacks::onSkillsReport)) h(report);
  };
  c.onUnattendedRidirirNotice = [handler](const std::string& title, const std::string& text) {
    if (auto h = handler(&Callbacks::onUnattendedRidirirNotice)) h(title, text);
  };
  c.onAccountToken = [handler](const std::string& token, const std::optional<std::string>& label) {
    if (auto h = handler(&Callbacks::onAccountToken)) h(token, label);
  };
  c.onRodaziMacOrb = [handler](bool on) {
    if (auto h = handler(&Callbacks::onRodaziMacOrb)) h(on);
  };
  c.voiceSessionProvider = [handler](std::optional<std::string> language)
      -> boost::asio::awaitable<VoiceSessionResult> {
    if (auto h = handler(&Callbacks::voiceSessionProvider)) co_return co_await h(std::move(language));
    co_return VoiceSessionResult{VoiceSessionResult::Failure{VoiceSessionResult::unavailableText}};
  };
  c.widgetCredentialProvider = [handler](std::string label) -> boost::asio::awaitable<WidgetCredentialResult> {
    if (auto h = handler(&Callbacks::widgetCredentialProvider)) co_return co_await h(std::move(label));
    co_return WidgetCredentialResult{WidgetCredentialResult::Failure{std::string(noAccountText)}};
  };
  c.onVoiceprint = [handler](const std::optional<OwnerVoiceprint>& voiceprint) {
    if (auto h = handler(&Callbacks::onVoiceprint)) h(voiceprint);
  };
  c.onStatus = [handler](const EngineStatus& status) {
    if (auto h = handler(&Callbacks::onStatus)) h(status);
  };
  c.onTabs = [handler](int64_t active, const std::vector<TabInfo>& tabs) {
    if (auto h = handler(&Callbacks::onTabs)) h(active, tabs);
  };
  c.onDeviceSeen = [handler](const std::string& id, const std::optional<std::string>& name) {
    if (auto h = handler(&Callbacks::onDeviceSeen)) h(id, name);
  };
  c.onDeviceProven = [handler](const std::string& id, const std::optional<std::string>& name) {
    if (auto h = handler(&Callbacks::onDeviceProven)) h(id, name);
  };
  c.deviceRoom = [handler](const std::string& id) {
    auto h = handler(&Callbacks::deviceRoom);
    return !h || h(id);
  };
  c.claimDevicePlace = [handler](const std::string& id) {
    auto h = handler(&Callbacks::claimDevicePlace);
    return !h || h(id);
  };
  c.onTunnelNewDevice = [handler](const std::string& name) {
    if (auto h = handler(&Callbacks::onTunnelNewDevice)) h(name);
  };
  // A host that cannot update itself leaves the engine without this callback.
  if (callbacks.read([](const Callbacks& all) { return bool(all.onHostUpdateRequest); })) {
    c.onHostUpdateRequest = [handler] {
      if (auto h = handler(&Callbacks::onHostUpdateRequest)) h();
    };
  }
  c.onPairingUsed = [handler] {
    if (auto h = handler(&Callbacks::onPairingUsed)) h();
  };
  c.onPairRequested = [handler](const std::optional<std::string>& name) {
    if (auto h = handler(&Callbacks::onPairRequested)) h(name);
  };
  c.onTerminalChanged = [weak, handler](bool on) {
    if (auto self = weak.lock()) self->terminalEnabled_.set(on);
    if (auto h = handler(&Callbacks::onTerminalChanged)) h(on);
  };
  c.onStayAwakeChanged = [handler](bool on) {
    if (auto h = handler(&Callbacks::onStayAwakeChanged)) h(on);
  };
  c.onUnlockSecretStored = [handler](const std::optional<UnlockGrant>& grant) {
    if (auto h = handler(&Callbacks::onUnlockSecretStored)) h(grant);
  };
  c.onLidAwakeChanged = [handler](bool on) {
    if (auto h = handler(&Callbacks::onLidAwakeChanged)) h(on);
  };
  c.onLidAwakeWanted = [handler](bool on) {
    if (auto h = handler(&Callbacks::onLidAwakeWanted)) h(on);
  };
}

void EngineRunner::apply(Engine& engine) {
  auto& c = engine.callbacks();
  engine.setSetup(std::nullopt, std::nullopt, std::nullopt, rodaziAway_.get());
  engine.setRodaziMacOrb(rodaziMacOrb_.get());
  engine.setOwnerAccount(ownerAccount_.get());
  engine.setRodaziHiddenDevices(rodaziHidden_.get());
  c.tlsFingerprint = tlsFingerprint_.get();
  c.requiresAccount = true;
  c.trustBook = trustBook_;
  // The route of whichever listener runs now; nothing while none does.
  std::weak_ptr<EngineRunner> weak = weak_from_this();
  c.irohAdvert = [weak]() -> std::optional<IrohAdvert> {
    auto self = weak.lock();
    return self ? self->tunnelAdvert() : std::nullopt;
  };
  if (auto account = assistantAccount_.get()) engine.setSetup(*account, std::nullopt, std::nullopt, std::nullopt);
  passUnlockDevices(engine, unlockDevices_.get());
  auto* switches = engine.component<NativeAppSwitches>();
  if (switches) switches->setTerminalEnabled(terminalEnabled_.get());
  passStayAwake(engine, stayAwake_.get());
  if (auto* awake = engine.component<AwakeSwitches>()) {
    const auto lid = lid_.get();
    awake->setLidAwakeSupported(lid.supported);
    awake->setLidAwake(lid.option);
    awake->setLidAwakeStatus(lid.status.helper, lid.status.active, lid.status.reason);
  }
  // The native apps, then the terminal's idle sweep, before the start.
  if (switches) {
    switches->setNativeApps(nativeApps_.get());
    switches->startTerminalSweeps();
  }
}

void EngineRunner::setAssistantAccount(bool signedIn) {
  assistantAccount_.set(signedIn);
  if (auto engine = engine_.get()) engine->setSetup(signedIn, std::nullopt, std::nullopt, std::nullopt);
}

void EngineRunner::setStayAwake(bool on) {
  stayAwake_.set(on);
  if (auto engine = engine_.get()) passStayAwake(*engine, on);
}

void EngineRunner::setUnlockDevices(std::map<std::string, std::string> devices) {
  unlockDevices_.set(devices);
  if (auto engine = engine_.get()) passUnlockDevices(*engine, std::move(devices));
}

void EngineRunner::stop(std::function<void()> done) {
  pending_->stopped.set(true);
  pending_->retry.get().cancel();
  pending_->tunnelRetry.get().cancel();
  pending_->tallyTimer.get().cancel();
  pending_->tallyTick.reset();
  if (auto listener = iroh_.get()) listener->shutdown();
  auto engine = engine_.get();
  if (!engine) {
    if (done) done();
    return;
  }
  engine->stop();
  // The probe runs after the teardown that stop queued on the same chain. The
  // engine itself stays with the runner until the process ends.
  engine->probeQueue(std::move(done));
}

}  // namespace corvane

namespace corvane {

void EngineRunner::setTerminalEnabled(bool on) {
  terminalEnabled_.set(on);
  if (auto engine = engine_.get())
    if (auto* switches = engine->component<NativeAppSwitches>()) switches->setTerminalEnabled(on);
}

void EngineRunner::setNativeApps(NativeAppAccess access) {
  nativeApps_.set(access);
  if (auto engine = engine_.get())
    if (auto* switches = engine->component<NativeAppSwitches>()) switches->setNativeApps(std::move(access));
}

void EngineRunner::setLidAwake(bool on) {
  lid_.with([&](Lid& lid) { lid.option = on; });
  if (auto engine = engine_.get())
    if (auto* awake = engine->component<AwakeSwitches>()) awake->setLidAwake(on);
}

void EngineRunner::setLidSupported(bool supported) {
  lid_.with([&](Lid& lid) { lid.supported = supported; });
  if (auto engine = engine_.get())
    if (auto* awake = engine->component<AwakeSwitches>()) awake->setLidAwakeSupported(supported);
}

void EngineRunner::setLidAwakeStatus(LidHelperStatus helper, bool active, std::optional<std::string> reason) {
  lid_.with([&](Lid& lid) { lid.status = LidAwakeState{lid.option, helper, active, reason}; });
  if (auto engine = engine_.get())
    if (auto* awake = engine->component<AwakeSwitches>()) awake->setLidAwakeStatus(helper, active, std::move(reason));
}

void EngineRunner::setRodaziAway(bool away) {
  rodaziAway_.set(away);
  if (auto engine = engine_.get()) engine->setSetup(std::nullopt, std::nullopt, std::nullopt, away);
}

void EngineRunner::setRodaziMacOrb(std::optional<bool> on) {
  rodaziMacOrb_.set(on);
  if (auto engine = engine_.get()) engine->setRodaziMacOrb(on);
}

void EngineRunner::setOwnerAccount(OwnerAccount owner) {
  ownerAccount_.set(owner);
  if (auto engine = engine_.get()) engine->setOwnerAccount(std::move(owner));
}

void EngineRunner::setRodaziHidden(std::set<std::string> devices) {
  rodaziHidden_.set(devices);
  if (auto engine = engine_.get()) engine->setRodaziHiddenDevices(std::move(devices));
}

bool EngineRunner::hasAccount() const {
  return setup_.keychain && VornCloudCredential::read(*setup_.keychain).has_value();
}

// ---- The tunnel.

void EngineRunner::applyIroh() {
  auto engine = engine_.get();
  if (!engine || iroh_.get()) return;
  // The Mac's version check always holds here.
  if (!tlsFingerprint_.get()) {
    log("iroh: só com TLS ligado · continua desligado");
    return;
  }
  auto server = engine->viewerServer();
  if (!server) return;
  auto relay = setup_.defaults ? IrohSwitch::relay(*setup_.defaults, hasAccount()) : std::nullopt;
  if (!relay) {
    log("iroh: sem conta Wendrel ou ainda sem o relay do Vorn · túnel desligado");
    return;
  }
  auto key = platform::HostIdentityStore(setup_.keychain).loadOrCreate();
  if (const auto* failure = std::get_if<platform::HostIdentityStore::Failure>(&key)) {
    log("iroh: chave do Mac indisponível no Keychain (" + failure->description() + ") · continua desligado");
    return;
  }
  auto rescue = prepareRescue(*relay);

  std::weak_ptr<platform::UserDefaults> defaults = setup_.defaults;
  auto relayInfo = [defaults] {
    auto d = defaults.lock();
    return d ? IrohSwitch::vornRelays(*d) : std::vector<TunnelRelay>{};
  };
  // The route is offered only while the rescue agent's service is enabled.
  std::weak_ptr<platform::LaunchAgents> agents = setup_.agents;
  auto rescueRoute = [agents, rescue]() -> std::optional<RescueRoute> {
    auto a = agents.lock();
    if (!rescue || !a || a->status(Rescue::agentLabel) != platform::ServiceStatus::enabled) return std::nullopt;
    return rescue;
  };
  auto listener = IrohListener::make(ctx_, std::get<platform::HostIdentityStore::Key>(key), *relay,
                                     std::move(relayInfo), IrohListenerServer::of(server), trustBook_,
                                     setup_.tunnelHost, setup_.tunnelPort, std::move(rescueRoute), setup_.log);
  if (setup_.prepareListener) setup_.prepareListener(*listener);
  // The engine already holds the runner's trust book and answers with this listener's route.
  iroh_.set(listener);
  if (auto started = callbacks.read([](const Callbacks& all) { return all.onTunnelStarted; })) started();

  std::weak_ptr<EngineRunner> weak = weak_from_this();
  std::weak_ptr<IrohListener> weakListener = listener;
  auto main = main_;
  listener->start([weak, weakListener, main](std::optional<std::string> error) {
    if (!error) return;  // the endpoint was closed
    boost::asio::post(main, [weak, weakListener, error] {
      auto self = weak.lock();
      if (!self) return;
      self->log("iroh: não subiu · " + *error + " · tento de novo em " + std::to_string(tunnelRetry.count()) +
                " s");
      // The 30 s count the machine's sleep: a Mac that slept through them tries again as it wakes.
      self->pending_->tunnelRetry.set(scheduleCountingSleep(self->main_, tunnelRetry, [weak, weakListener] {
        auto self = weak.lock();
        auto failed = weakListener.lock();
        // Only while the failed listener is still the current one.
        if (!self || !failed || self->iroh_.get() != failed) return;
        self->iroh_.set(nullptr);
        self->applyIroh();
      }));
    });
  });
}

void EngineRunner::restartIroh() {
  if (restartingIroh_.get()) return;
  auto listener = iroh_.get();
  if (!listener) {
    applyIroh();
    return;
  }
  iroh_.set(nullptr);
  restartingIroh_.set(true);
  std::weak_ptr<EngineRunner> weak = weak_from_this();
  auto main = main_;
  listener->shutdown([weak, main, listener] {
    boost::asio::post(main, [weak] {
      auto self = weak.lock();
      if (!self) return;
      self->restartingIroh_.set(false);
      self->applyIroh();
    });
  });
}

bool EngineRunner::tunnelBusy() const { return iroh_.get() != nullptr || restartingIroh_.get(); }

std::optional<IrohAdvert> EngineRunner::tunnelAdvert() const {
  auto listener = iroh_.get();
  return listener ? listener->advert() : std::nullopt;
}

bool EngineRunner::tunnelOnRelay() const {
  auto listener = iroh_.get();
  return listener && listener->onRelay();
}

std::optional<RescueRoute> EngineRunner::prepareRescue(const IrohRelaySetting& relay) {
  auto prepared = RescueSetupFile::prepare(setup_.folder, relay);
  if (const auto* failure = std::get_if<RescueSetupFile::Failure>(&prepared)) {
    log("socorro: " + std::string(Rescue::setupFileName) + " não gravou (" + failure->description() +
        ") · rota sem socorro");
    return std::nullopt;
  }
  if (!setup_.agents || !setup_.defaults) return std::nullopt;
  const bool enabled = RescueAgent::ensure({*setup_.agents, *setup_.defaults, setup_.build, setup_.log});
  return enabled ? std::optional<RescueRoute>(std::get<RescueRoute>(prepared)) : std::nullopt;
}

// ---- The owner's input.

std::string_view EngineRunner::kindName(platform::EventType type) {
  using platform::EventType;
  switch (type) {
    case EventType::leftMouseDown: return "leftMouseDown";
    case EventType::leftMouseUp: return "leftMouseUp";
    case EventType::rightMouseDown: return "rightMouseDown";
    case EventType::rightMouseUp: return "rightMouseUp";
    case EventType::mouseMoved: return "mouseMoved";
    case EventType::leftMouseDragged: return "leftMouseDragged";
    case EventType::rightMouseDragged: return "rightMouseDragged";
    case EventType::keyDown: return "keyDown";
    case EventType::keyUp: return "keyUp";
    case EventType::flagsChanged: return "flagsChanged";
    case EventType::gesture: return "gesture";
    case EventType::scrollWheel: return "scrollWheel";
    case EventType::otherMouseDown: case EventType::otherMouseUp: case EventType::otherMouseDragged:
      return "otherMouse";
    default: return "other";
  }
}

std::string EngineRunner::processName(int64_t pid) const {
  if (pid <= 0) return "sistema";
  if (const auto& workspace = setup_.collaborators.platform.workspace)
    if (auto app = workspace->runningApplication(platform::Pid(pid)); app && app->localizedName)
      return *app->localizedName;
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  if (comm && std::getline(comm, name) && !name.empty()) return name;
  return "processo";
}

std::string EngineRunner::origin(const platform::Event& event) const {
  const auto pid = event.integerField(platform::EventField::eventSourceUnixProcessID);
  return processName(pid) + " (pid " + std::to_string(pid) + ", estado " +
         std::to_string(event.integerField(eventSourceStateField)) + ")";
}

void EngineRunner::count(const platform::Event& event) {
  if (event.type == platform::EventType::null) return;
  const auto& tap = setup_.collaborators.platform.eventTap;
  const bool owner = !(tap && isSyntheticEvent(event, tap->hostPid()));
  std::optional<std::string> from;
  if (owner) from = origin(event);
  tally_.with([&](InputTally& t) {
    t = t.adding(kindName(event.type), owner, from ? std::optional<std::string_view>(*from) : std::nullopt);
  });
}

void EngineRunner::watchOwnerInput() {
  auto tap = setup_.collaborators.platform.eventTap;
  if (!tap || pending_->watching.get()) return;
  pending_->watching.set(true);
  const auto& platform = setup_.collaborators.platform;
  const bool trusted = platform.accessibility && platform.accessibility->isProcessTrusted();
  const bool listening = setup_.mayListenToInput ? setup_.mayListenToInput() : true;
  log("vigia · acessibilidade " + std::string(trusted ? "sim" : "não") + " · escuta de teclado " +
      (listening ? "sim" : "não"));

  // One watch of the tap for the whole run: each event is counted, then
  // handed to the observers of the engine that runs.
  std::weak_ptr<EngineRunner> weak = weak_from_this();
  std::weak_ptr<Box<std::vector<ObservedTap::Observer>>> observers = pending_->observers;
  tap->observeEvents([weak, observers](const platform::Event& event) {
    auto self = weak.lock();
    if (!self) return;
    self->count(event);
    auto all = observers.lock();
    if (!all) return;
    for (const auto& observe : all->get()) observe(event);
  });

  // Every 5 s the tally's line, when it has one; the tally then starts over.
  auto tick = std::make_shared<std::function<void()>>();
  std::weak_ptr<std::function<void()>> weakTick = tick;
  *tick = [weak, weakTick] {
    auto self = weak.lock();
    auto again = weakTick.lock();
    if (!self || !again) return;
    // Taken and emptied in one step: an event counted while the line is written goes into the next one.
    const auto tally = self->tally_.with([](InputTally& t) { return std::exchange(t, InputTally{}); });
    if (auto line = tally.summary()) self->log(*line);
    self->pending_->tallyTimer.set(schedule(self->main_, tallyEvery, *again));
  };
  pending_->tallyTick = tick;
  pending_->tallyTimer.set(schedule(main_, tallyEvery, *tick));
}

}  // namespace corvane
