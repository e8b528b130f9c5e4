#include "CorvaneEngine/Engine/EngineMic.h"

#include <algorithm>

#include "CorvaneCore/Outbound/ServerMessage.h"
#include "CorvaneEngine/Engine/Engine.h"
#include "CorvaneEngine/Engine/EngineSeams.h"
#include "CorvaneEngine/HostServices/MicDevices.h"
#include "CorvaneEngine/HostServices/MicDriverLiveSystem.h"
#include "CorvaneEngine/HostServices/MicDriverService.h"
#include "CorvaneEngine/Sessions/AwakeSwitches.h"
#include "CorvaneEngine/Sessions/PresenceKeeper.h"
#include "CorvaneEngine/Tabs/WindowTabs.h"
#include "platform/linux/MainBundle.h"

namespace corvane {

std::shared_ptr<EngineMic> EngineMic::make(EngineCore& core, Services services) {
  std::shared_ptr<EngineMic> mic(new EngineMic(core, std::move(services)));
  mic->join();
  return mic;
}

void EngineMic::join() {
  std::weak_ptr<EngineMic> weak = weak_from_this();
  auto& core = core_;
  // The coordinator and the driver service may outlive the engine: they reach it through this component.
  auto log = [weak](const std::string& line) {
    if (auto self = weak.lock()) self->core_.log(line);
  };
  if (auto mic = services_.mic) {
    mic->connect(
        [weak](ViewerId viewer, bool live) {
          if (auto self = weak.lock()) self->core_.channel->send(viewer, sm::Mic{live});
        },
        log);
  }
  if (auto driver = services_.driver) {
    std::weak_ptr<MicCoordinating> coordinator = services_.mic;
    driver->connect(
        [weak](const MicInstallState& state) {
          auto self = weak.lock();
          if (!self || !self->services_.audience) return;
          for (ViewerId id : self->services_.audience()) self->core_.channel->send(id, sm::MicInstall{state.json()});
        },
        [coordinator] {
          auto mic = coordinator.lock();
          if (!mic) return;
          if (auto live = mic->live()) mic->idle(*live);
        },
        log);
  }

  core.route(ClientKind::micEnabled, [weak](ViewerId viewer, const ClientMessage& message) {
    auto self = weak.lock();
    const auto* m = message.as<client::MicEnabled>();
    if (!self || !m || !self->services_.mic || self->core_.viewerIsAgent(viewer)) return;
    self->services_.mic->asked(viewer, m->enabled, self->core_.deviceName(viewer));
  });
  core.route(ClientKind::micInstall, [weak](ViewerId viewer, const ClientMessage&) {
    if (auto self = weak.lock()) self->requestMicInstall(viewer);
  });
  core.hooks.micHasUse = [weak](ViewerId viewer) {
    auto self = weak.lock();
    return self && self->micHasUse(viewer);
  };
  core.hooks.micData = [weak](ViewerId viewer, std::vector<uint8_t> data) {
    auto self = weak.lock();
    if (self && self->services_.mic) self->services_.mic->push(data, viewer);
  };
  core.hooks.onDeparture(DepartureStep::mic, [weak](ViewerId viewer) {
    auto self = weak.lock();
    if (self && self->services_.mic) self->services_.mic->gone(viewer);
  });
}

std::set<int64_t> EngineMic::tabsOwned(ViewerId viewer) const {
  return services_.tabsOwned ? services_.tabsOwned(viewer) : std::set<int64_t>{};
}

bool EngineMic::micHasUse(ViewerId viewer) const {
  if (tabsOwned(viewer).empty()) return false;
  return !(services_.background && services_.background().contains(viewer));
}

void EngineMic::reviewMic() {
  const auto& mic = services_.mic;
  if (!mic) return;
  const auto live = mic->live();
  if (!live || micHasUse(*live)) return;
  mic->idle(*live);
}

void EngineMic::requestMicInstall(ViewerId from) {
  const std::string name = core_.deviceName(from);
  const bool isAgent = core_.viewerIsAgent(from);
  const auto record = core_.viewer(from);
  const bool isPersonMain = record && record->isPersonMain();
  const auto& driver = services_.driver;
  const bool shipped = driver && driver->system() && driver->system()->bundledDriver().has_value();
  const auto running = driver ? driver->current() : std::nullopt;
  const auto decision = MicInstallGate::decide(isAgent, isPersonMain, shipped, running);
  if (std::holds_alternative<MicInstallGate::Ignore>(decision)) {
    core_.log("microfone do aparelho · pedido de instalar o driver vindo da Rodazi · ignorado");
    return;
  }
  if (std::holds_alternative<MicInstallGate::Start>(decision)) {
    driver->start(name);
    return;
  }
  if (const auto* join = std::get_if<MicInstallGate::Join>(&decision)) {
    core_.channel->send(from, sm::MicInstall{join->state.json()});
    return;
  }
  core_.log("microfone do aparelho · " + name + " pediu para instalar o driver · recusado");
  const auto reason = shipped ? MicInstallReason::notAllowed : MicInstallReason::unavailable;
  core_.channel->send(from, sm::MicInstall{MicInstallState::failed(reason).json()});
}

void EngineMic::noteVoiceHolder(ViewerId viewer) {
  const auto previous = core_.voiceHolder.exchange(viewer);
  if (!previous || *previous == viewer) return;
  if (!core_.channel->isAuthed(*previous) && !core_.channel->isLocal(*previous)) return;
  const auto newName = core_.channel->deviceName(viewer).value_or(std::string(sm::VoiceMoved::unnamedDevice));
  core_.log("voz · a conversa passou de " + core_.deviceName(*previous) + " para " + newName);
  core_.channel->send(*previous, sm::VoiceMoved{newName});
}

bool EngineMic::isFirstAnswer(const std::string& questionId) {
  return answeredQuestions_.with([&](std::deque<std::string>& ids) {
    if (std::find(ids.begin(), ids.end(), questionId) != ids.end()) return false;
    ids.push_back(questionId);
    while (ids.size() > answeredKept) ids.pop_front();
    return true;
  });
}

bool EngineMic::feedPresent() const { return services_.feedPresent && services_.feedPresent(); }

bool EngineMic::driverBundled() const {
  return services_.driver && !services_.driver->capabilityNames().empty();
}

void EngineMic::welcomeExtras(ViewerId viewer) {
  if (!services_.driver) return;
  if (const auto running = services_.driver->current())
    core_.channel->send(viewer, sm::MicInstall{running->json()});
}

void Engine::buildMic() {
  std::weak_ptr<Engine> weak = weak_from_this();
  auto& c = *collaborators_;
  if (!c.microphone.micDriver) {
    MicDriverLiveSystem::Parts parts;
    if (auto bundle = c.appBundle ? c.appBundle : platform::mainBundleFolder()) parts.appBundle = *bundle;
    parts.systemRoot = c.microphone.systemRoot ? *c.microphone.systemRoot : c.platform.systemRoot;
    parts.audio = c.platform.audioDevices;
    parts.processes = c.platform.processes;
    parts.codeSigning = c.platform.codeSigning;
    c.microphone.micDriver = std::make_shared<MicDriverLiveSystem>(std::move(parts));
  }
  EngineMic::Services mic;
  mic.mic = c.microphone.mic;
  mic.driver = MicDriverService::make(core_->context, c.microphone.micDriver);
  mic.tabsOwned = [weak](ViewerId viewer) {
    auto self = weak.lock();
    auto* tabs = self ? self->component<WindowTabs>() : nullptr;
    return tabs ? tabs->ownership.read([&](const TabOwnership<ViewerId>& o) { return o.tabs(viewer); })
                : std::set<int64_t>{};
  };
  mic.background = [weak] {
    auto self = weak.lock();
    auto* presence = self ? self->component<PresenceKeeper>() : nullptr;
    return presence ? presence->ownerInApp().background : std::set<ViewerId>{};
  };
  mic.audience = [weak] {
    auto self = weak.lock();
    auto* awake = self ? self->component<AwakeSwitches>() : nullptr;
    return awake ? awake->hostUpdateAudience() : std::vector<ViewerId>{};
  };
  mic.feedPresent = [audio = c.platform.audioDevices] {
    return MicDevices::device(audio.get(), MicDevices::feedUID).has_value();
  };
  adopt(EngineMic::make(*core_, std::move(mic)));
}

}  // namespace corvane
