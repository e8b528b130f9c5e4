#include "CorvaneEngine/Desk/NativeAppSwitches.h"

#include <unistd.h>

#include <set>

#include "CorvaneCore/Files.h"
#include "CorvaneCore/Outbound/ServerMessage.h"
#include "CorvaneCore/Terminal/TerminalEnable.h"
#include "CorvaneCore/Terminal/TerminalEvent.h"
#include "CorvaneEngine/Terminal/TerminalAppWindow.h"
#include "CorvaneEngine/Terminal/TerminalBoot.h"
#include "CorvaneEngine/Terminal/TerminalProfileReader.h"
#include "CorvaneEngine/Terminal/TerminalService.h"
#include "CorvaneEngine/Terminal/TmuxServer.h"

namespace corvane {

namespace {
std::string nativeAppsJoined(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}
}  // namespace

NativeAppSwitches::NativeAppSwitches(EngineCore& core, std::shared_ptr<TerminalBoot> boot)
    : core_(core), boot_(std::move(boot)) {}

NativeAppSwitches::~NativeAppSwitches() {
  // Jobs of the boot and the service may outlive the engine: they no longer log.
  boot_->setLog({});
}

std::shared_ptr<NativeAppSwitches> NativeAppSwitches::make(EngineCore& core, TerminalParts parts) {
  std::shared_ptr<NativeAppSwitches> out(new NativeAppSwitches(core, makeTerminalBoot(core, parts)));
  out->boot_->setLog([&core](const std::string& line) { core.log(line); });
  out->join();
  return out;
}

void NativeAppSwitches::join() {
  std::weak_ptr<NativeAppSwitches> weak = weak_from_this();
  core_.route(ClientKind::terminal, [weak](ViewerId viewer, const ClientMessage& message) {
    auto self = weak.lock();
    const auto* m = message.as<client::Terminal>();
    if (self && m) self->terminal(viewer, m->id, m->request);
  });
  core_.route(ClientKind::terminalEnable, [weak](ViewerId viewer, const ClientMessage& message) {
    auto self = weak.lock();
    const auto* m = message.as<client::TerminalEnable>();
    if (self && m) self->enableTerminal(m->id, viewer);
  });
  core_.hooks.onDeparture(DepartureStep::terminal, [weak](ViewerId viewer) {
    if (auto self = weak.lock()) self->boot_->ifReady([viewer](TerminalService& service) { service.forget(viewer); });
  });
}

// ---- Building the terminal service --------------------------------------------------------

std::shared_ptr<TerminalBoot> NativeAppSwitches::makeTerminalBoot(EngineCore& core, const TerminalParts& parts) {
  bool available = false;
  if (parts.tmux) {
    available = parts.window != nullptr;
  } else if (parts.bundle) {
    const auto tmux = TmuxServer::bundled(*parts.bundle);
    available = ::access(tmux.c_str(), X_OK) == 0 && std::filesystem::is_regular_file(tmux);
  }
  // The maker runs on the boot's queue, which may outlive the engine: it holds the engine's
  // context and channel, never the core itself.
  auto& context = core.context;
  auto channel = core.channel;
  return TerminalBoot::make(context, available, [&context, channel, parts] {
    return makeTerminalService(context, channel, parts, nullptr);
  });
}

std::shared_ptr<TerminalService> NativeAppSwitches::makeTerminalService(EngineCore& core, const TerminalParts& parts) {
  return makeTerminalService(core.context, core.channel, parts, [&core](const std::string& line) { core.log(line); });
}

std::shared_ptr<TerminalService> NativeAppSwitches::makeTerminalService(
    boost::asio::io_context& context, const std::shared_ptr<ViewerChannel>& channel, const TerminalParts& parts,
    const std::function<void(const std::string&)>& log) {
  std::shared_ptr<TmuxRunning> tmux = parts.tmux;
  std::shared_ptr<TerminalWindowOpening> window = parts.window;
  std::function<std::optional<TerminalProfile>()> profile = [] { return std::optional<TerminalProfile>(); };
  if (!tmux) {
    if (!parts.bundle) return nullptr;
    std::string failure;
    auto server = TmuxServer::forHost(TmuxServer::bundled(*parts.bundle), TmuxServer::support(), context, &failure);
    if (!server) {
      if (log) log("terminal · " + failure);
      return nullptr;
    }
    tmux = server;
    if (!window) window = std::make_shared<TerminalAppWindow>(server->binary(), server->base(), parts.workspace);
    std::string user;
    if (auto it = server->environment().find("USER"); it != server->environment().end()) user = it->second;
    profile = [user] { return TerminalProfileReader::current(user); };
  }
  TerminalService::Hooks hooks;
  hooks.send = [channel](ViewerId viewer, const TerminalEvent& event) {
    channel->send(viewer, sm::Terminal{event.fields()});
  };
  hooks.sendFrame = [channel](ViewerId viewer, std::vector<uint8_t> frame) { channel->sendTerminal(viewer, frame); };
  hooks.refuse = [channel](ViewerId viewer, const std::string& reason) { channel->send(viewer, sm::Error{reason}); };
  hooks.isAuthed = [channel](ViewerId viewer) { return channel->isAuthed(viewer); };
  hooks.profile = std::move(profile);
  return TerminalService::make(context, std::move(tmux), std::move(window), Paths::home().string(),
                               std::move(hooks));
}

// ---- Switches -----------------------------------------------------------------------------

void NativeAppSwitches::toPeople(const std::function<void(ViewerId)>& send) const {
  for (ViewerId viewer : core_.channel->authedIDs())
    if (!core_.viewerIsAgent(viewer)) send(viewer);
}

void NativeAppSwitches::setNativeApps(NativeAppAccess access) {
  const auto old = nativeApps_.exchange(access);
  if (old == access) return;
  const auto stored = access.stored();
  core_.log("apps nativos · desligados: " + (stored.empty() ? std::string("nenhum") : nativeAppsJoined(stored)));
  const auto newlyOff = [&](GatedApp app) { return access.off.contains(app) && !old.off.contains(app); };
  const auto newlyOn = [&](GatedApp app) { return old.off.contains(app) && !access.off.contains(app); };
  if (newlyOff(GatedApp::terminal)) boot_->ifReady([](TerminalService& service) { service.shutDown(); });
  if (newlyOff(GatedApp::ridirir) && core_.hooks.shutdownRidirir) core_.hooks.shutdownRidirir();
  if (newlyOn(GatedApp::ridirir) && core_.hooks.wakeRidirirBells) core_.hooks.wakeRidirirBells();
  toPeople([&](ViewerId viewer) { core_.channel->send(viewer, sm::NativeApps{stored}); });
}

void NativeAppSwitches::sendNativeApps(ViewerId viewer) const {
  core_.channel->send(viewer, sm::NativeApps{nativeApps_.get().stored()});
}

void NativeAppSwitches::setTerminalEnabled(bool on) {
  const bool old = terminalEnabled_.exchange(on);
  if (old && !on) boot_->ifReady([](TerminalService& service) { service.shutDown(); });
  if (!old && on) boot_->prepare();
  if (old == on) return;
  // The full test, not the switch alone: a terminal switched off for this Mac stays off.
  const bool state = terminalOn();
  toPeople([&](ViewerId viewer) {
    core_.channel->send(viewer, sm::TerminalState{TerminalEnable::state(std::nullopt, state, std::nullopt)});
  });
}

bool NativeAppSwitches::isTerminalAvailable() const { return boot_->isAvailable(); }

bool NativeAppSwitches::terminalOn() const {
  return boot_->isAvailable() && !boot_->failed() && terminalEnabled_.get() && allows(GatedApp::terminal);
}

bool NativeAppSwitches::isPersonMain(ViewerId viewer) const {
  auto record = core_.viewer(viewer);
  return record && record->isPersonMain();
}

void NativeAppSwitches::startTerminalSweeps() { boot_->startSweeps(); }

// ---- A device turns the terminal on -------------------------------------------------------

void NativeAppSwitches::enableTerminal(const std::optional<std::string>& id, ViewerId from) {
  const std::string name = core_.deviceName(from);
  if (core_.viewerIsAgent(from)) {
    core_.log("terminal · pedido de ligar vindo da Rodazi · recusado");
    return;
  }
  auto answer = [this, id, from](bool on, std::optional<std::string> error) {
    core_.channel->send(from, sm::TerminalState{TerminalEnable::state(id, on, error)});
  };
  const auto decision = TerminalEnable::decide(isPersonMain(from), boot_->isAvailable(), allows(GatedApp::terminal),
                                               terminalEnabled_.get());
  if (const auto* refuse = std::get_if<TerminalEnable::Decision::Refuse>(&decision.value)) {
    core_.log("terminal · " + name + " pediu para ligar · recusado · " + refuse->text);
    answer(false, refuse->text);
    return;
  }
  if (std::holds_alternative<TerminalEnable::Decision::AlreadyOn>(decision.value)) {
    answer(true, std::nullopt);
    return;
  }
  core_.log("terminal · " + name + " pediu para ligar · preparando o tmux");
  std::weak_ptr<NativeAppSwitches> weak = weak_from_this();
  boot_->prepare([weak, answer, name](std::shared_ptr<TerminalService> service) {
    auto self = weak.lock();
    if (!self) return;
    if (!service) {
      answer(false, std::string(TerminalEnable::didNotStart));
      return;
    }
    self->setTerminalEnabled(true);
    if (self->core_.callbacks.onTerminalChanged) self->core_.callbacks.onTerminalChanged(true);
    answer(true, std::nullopt);
    self->core_.log("terminal · ligado por " + name);
  });
}

// ---- Terminal requests --------------------------------------------------------------------

void NativeAppSwitches::terminal(ViewerId viewer, const std::optional<std::string>& id,
                                 const TerminalRequest& request) {
  const auto record = core_.viewer(viewer);
  const std::string name = core_.deviceName(viewer);
  if (record && record->isAgent()) {
    core_.log("terminal · recusado da Rodazi");
    return;
  }
  if (!terminalOn() || !core_.channel->hasFeature(viewer, ViewerFeature::terminal)) {
    std::string line = "terminal · recusado de " + name;
    if (auto address = core_.channel->remoteAddress(viewer)) line += " · " + *address;
    core_.log(line);
    return;
  }
  TerminalClient client{record ? record->deviceId : std::nullopt, name, record ? record->role : std::nullopt};
  boot_->withService([viewer, id, request, client](TerminalService& service) {
    service.handle(viewer, id, request, client);
  });
}

// ---- The host menu ------------------------------------------------------------------------

void NativeAppSwitches::openTerminalOnMac() {
  if (!terminalEnabled_.get() || !allows(GatedApp::terminal)) return;
  boot_->withService([](TerminalService& service) { service.openFromMac(); });
}

void NativeAppSwitches::showTerminalOnMac(std::string_view name) {
  auto session = TerminalSessionName::parse(name);
  if (!session) return;
  boot_->withService([session = *session](TerminalService& service) { service.showOnMac(session); });
}

void NativeAppSwitches::closeAllTerminals() {
  boot_->ifReady([](TerminalService& service) { service.closeAll(); });
}

std::vector<NativeAppSwitches::SessionRow> NativeAppSwitches::terminalSessions() const {
  std::vector<SessionRow> out;
  auto service = boot_->current();
  if (!service) return out;
  for (auto& o : service->overview()) out.push_back({o.session.text(), o.title, o.attached});
  return out;
}

}  // namespace corvane
