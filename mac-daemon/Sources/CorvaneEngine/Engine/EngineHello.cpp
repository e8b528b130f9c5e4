// The hello answer: what a device or the companion is told when it joins.
#include "CorvaneEngine/Engine/Engine.h"
#include "CorvaneEngine/Geometry/WindowGeometry.h"
#include "CorvaneEngine/Engine/ComponentHook.h"
#include "CorvaneEngine/Engine/EngineSeams.h"

#include <set>
#include <type_traits>
#include <utility>

#include "CorvaneEngine/Desk/AppsFeed.h"
#include "CorvaneEngine/Desk/NativeAppSwitches.h"
#include "CorvaneEngine/Engine/EngineMic.h"
#include "CorvaneEngine/Identity/MacFamily.h"
#include "CorvaneEngine/Rodazi/AgentIntegration.h"
#include "CorvaneEngine/Sessions/AwakeSwitches.h"
#include "CorvaneEngine/Sessions/CompanionViewer.h"
#include "CorvaneEngine/Sessions/DeviceKeys.h"
#include "CorvaneEngine/Sessions/HelloDesk.h"
#include "CorvaneEngine/Sessions/PresenceKeeper.h"
#include "CorvaneEngine/Sessions/SetupState.h"
#include "CorvaneEngine/Sessions/WelcomeWallpaper.h"
#include "CorvaneEngine/Tabs/WindowTabs.h"
#include "CorvaneEngine/Video/VideoDelivery.h"

namespace corvane {

namespace engine_session_paths {
std::function<void(ViewerId)> opened(std::weak_ptr<Engine> weak);  // EngineSessionPaths.cpp
}  // namespace engine_session_paths

void Engine::buildHello() {
  auto& core = *core_;
  std::weak_ptr<Engine> weak = weak_from_this();
  const auto& facts = collaborators_->host;
  const auto with = componentRunner(weak);
  HelloDesk::Welcome welcome;
  welcome.hostName = facts.hostName;
  // Devices and the companion learn whether the assistant can work on this Mac.
  welcome.hasAgent = [has = hasAgentWorker()] { return has; };
  welcome.family = facts.family;
  if (familyFromFirmware_)
    welcome.familyNow = [root = collaborators_->firmwareRoot] { return MacFamily::current(root); };
  welcome.version = facts.version;
  // The Mac's native base in the welcome: a device then asks for any of the ten scales, not four.
  welcome.nativeBase = [weak]() -> std::optional<int64_t> {
    auto self = weak.lock();
    auto* geometry = self ? self->component<WindowGeometry>() : nullptr;
    return geometry ? geometry->nativeBase.get() : std::nullopt;
  };
  welcome.terminalOn = [weak] {
    auto self = weak.lock();
    auto* switches = self ? self->component<NativeAppSwitches>() : nullptr;
    return switches && switches->terminalOn();
  };
  welcome.terminalAvailable = [weak] {
    auto self = weak.lock();
    auto* switches = self ? self->component<NativeAppSwitches>() : nullptr;
    return switches && switches->isTerminalAvailable();
  };
  welcome.viewerExtras = [weak](ViewerId viewer) {
    auto self = weak.lock();
    // The owner's voiceprint, when the Mac keeps one, so that the device hears only the owner;
    // then the Dock order it arranges its apps by, then which native features it may offer.
    if (auto* agent = self ? self->component<AgentIntegration>() : nullptr)
      if (auto print = agent->storedVoiceprint()) self->core_->channel->send(viewer, sm::Voiceprint{print->json()});
    if (auto* apps = self ? self->component<AppsFeed>() : nullptr) apps->sendStoredDockOrder(viewer);
    if (auto* switches = self ? self->component<NativeAppSwitches>() : nullptr) switches->sendNativeApps(viewer);
  };
  welcome.hasAccount = [weak] {
    auto self = weak.lock();
    auto* setupState = self ? self->component<SetupState>() : nullptr;
    return setupState && setupState->hasAccount();
  };
  welcome.setupState = [weak](ViewerId viewer) {
    auto self = weak.lock();
    auto* setupState = self ? self->component<SetupState>() : nullptr;
    return setupState ? setupState->setupState(viewer).message() : sm::RodaziSetup{};
  };
  welcome.tunnelEntry = [weak](const std::optional<std::string>& client, const std::optional<std::string>& device) {
    auto self = weak.lock();
    if (auto* keys = self ? self->component<DeviceKeys>() : nullptr) keys->noteTunnelEntry(client, device);
  };
  welcome.stayAwakeOption = [weak] {
    auto self = weak.lock();
    return self && self->sleepGuard_.option();
  };
  welcome.lidAwakeSupported = [weak] {
    auto self = weak.lock();
    auto* awake = self ? self->component<AwakeSwitches>() : nullptr;
    return awake && awake->lidAwakeSupported();
  };
  welcome.helloLocal = [with](ViewerId viewer, const std::optional<std::string>& device,
                              const std::optional<std::string>& deviceId) {
    with(std::type_identity<CompanionViewer>{}, [&](CompanionViewer& c) { c.helloLocal(viewer, device, deviceId); });
  };
  welcome.recountAwake = [with] {
    with(std::type_identity<AwakeSwitches>{}, [&](AwakeSwitches& awake) { awake.refreshDeviceCount(); });
  };
  welcome.personMainExtras = [with](ViewerId viewer) {
    with(std::type_identity<AwakeSwitches>{}, [&](AwakeSwitches& awake) { awake.welcomeExtras(viewer); });
    with(std::type_identity<EngineMic>{}, [&](EngineMic& mic) { mic.welcomeExtras(viewer); });
  };
  welcome.micFeedPresent = [weak] {
    auto self = weak.lock();
    auto* mic = self ? self->component<EngineMic>() : nullptr;
    return mic && mic->feedPresent();
  };
  welcome.micDriverBundled = [weak] {
    auto self = weak.lock();
    auto* mic = self ? self->component<EngineMic>() : nullptr;
    return mic && mic->driverBundled();
  };
  welcome.ownerPresenceChanged = [with](ViewerId viewer) {
    with(std::type_identity<PresenceKeeper>{}, [&](PresenceKeeper& p) { p.ownerPresenceChanged(viewer); });
  };
  welcome.sendWallpaper = [weak](ViewerId viewer, std::optional<Viewer::Size> screen, HeavyHave::WallpaperPlan plan) {
    auto self = weak.lock();
    if (auto* wallpaper = self ? self->component<WelcomeWallpaper>() : nullptr)
      wallpaper->sendHelloWallpaper(viewer, screen, std::move(plan));
  };
  welcome.firstPicture = [weak](ViewerId viewer) {
    auto self = weak.lock();
    if (auto* video = self ? self->component<VideoDelivery>() : nullptr) video->queueHelloJob(viewer);
  };
  welcome.reclaimParkedTabs = [weak](const std::string& deviceId, ViewerId viewer) {
    auto self = weak.lock();
    auto* tabs = self ? self->component<WindowTabs>() : nullptr;
    if (!tabs) return;
    tabs->reclaimParkedTabs(deviceId, viewer);
    // A second link of a device (a window beside a command) sees the tabs its first holds.
    tabs->shareDeviceTabs(viewer);
  };
  welcome.sessionOpened = engine_session_paths::opened(weak);
  adopt(std::make_shared<HelloDesk>(core, std::move(welcome)));
}

}  // namespace corvane
