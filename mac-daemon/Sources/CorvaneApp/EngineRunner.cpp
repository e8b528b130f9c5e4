#include "CorvaneApp/EngineRunner.h"

#include "CorvaneEngine/Desk/NativeAppSwitches.h"

#include "CorvaneCore/Async.h"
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

}  // namespace

struct EngineRunner::Pending {
  Box<Scheduled> retry;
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
  if (setup_.advertisedHosts.empty()) setup_.advertisedHosts.push_back(DaemonConfig::defaultHost);
  trustBook_ = std::make_shared<TrustBook>(setup_.folder / "iroh-trusted.json", setup_.log);
}

EngineRunner::~EngineRunner() { pending_->retry.get().cancel(); }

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
  if (collaborators.host.hostName.empty()) collaborators.host.hostName = hostName();
  if (collaborators.host.version.empty()) collaborators.host.version = setup_.version;
  // Each engine gets one shelf of shared files, in the host's folder.
  if (!collaborators.shelf) {
    AgentShelf::Options shelving;
    shelving.runBlocking = collaborators.runBlocking;
    const auto policy = FolderPolicy::owner();
    if (collaborators.platform.workspace)
      shelving.cloud = std::make_shared<const CloudDownloads>(
          CloudDownloads::system(policy, collaborators.platform.workspace, std::chrono::seconds(600)));
    collaborators.shelf = AgentShelf::make(ctx_.get_executor(), setup_.folder / "shelf", std::nullopt, policy,
                                           AgentShelf::maxFileBytes, std::move(shelving));
  }
  auto engine = Engine::make(ctx_, setup_.settings, std::move(server), std::move(collaborators), error);
  if (!engine) {
    if (log) log(portFailedLine(setup_.settings.port, setup_.advertisedHosts.front(), error));
    retryLater();
    return;
  }
  install(*engine);
  apply(*engine);
  engine->start();
  engine->warmTextReader();
  // Without TLS the Mac is not announced: a device could not pair with it.
  if (tlsFingerprint_.get()) engine->announce(announcement());
  engine_.set(engine);
}

std::string EngineRunner::hostName() const {
  return setup_.hostName.empty() ? HelloDesk::processHostName() : setup_.hostName;
}

MacAnnouncement EngineRunner::announcement() const {
  MacAnnouncement a;
  a.name = hostName();
  a.model = MacModelName::read();
  a.version = setup_.version;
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
  c.tlsFingerprint = tlsFingerprint_.get();
  c.requiresAccount = true;
  c.trustBook = trustBook_;
  passUnlockDevices(engine, unlockDevices_.get());
  passStayAwake(engine, stayAwake_.get());
  // The stored terminal switch and native apps, then the terminal's idle sweep, before the start.
  if (auto* switches = engine.component<NativeAppSwitches>()) {
    switches->setTerminalEnabled(terminalEnabled_.get());
    switches->setNativeApps(nativeApps_.get());
    switches->startTerminalSweeps();
  }
  if (auto account = assistantAccount_.get()) engine.setSetup(*account, std::nullopt, std::nullopt, std::nullopt);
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
