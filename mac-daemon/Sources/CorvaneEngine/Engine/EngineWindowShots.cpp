// Still pictures of windows a viewer asks for.
#include "CorvaneEngine/Engine/Engine.h"
#include "CorvaneEngine/Engine/ComponentHook.h"
#include "CorvaneEngine/Engine/EngineSeams.h"

#include <set>
#include <type_traits>
#include <utility>

#include "CorvaneEngine/Windows/WindowShotService.h"

namespace corvane {

void Engine::buildWindowShots() {
  auto& core = *core_;
  std::weak_ptr<Engine> weak = weak_from_this();
  // Still pictures of windows a viewer asks for.
  if (!collaborators_->tabs.windowShooter)
    collaborators_->tabs.windowShooter = std::make_shared<ScreenWindowShooter>(collaborators_->platform.screenCapture);
  auto& shots = adopt(WindowShotService::make(core.context, core.channel, collaborators_->tabs.windowShooter));
  shots.setLogSink([weak](const std::string& line) {
    if (auto self = weak.lock()) self->core_->log(line);
  });
  core.route(ClientKind::windowShots, [weak](ViewerId viewer, const ClientMessage& message) {
    auto self = weak.lock();
    auto* service = self ? self->component<WindowShotService>() : nullptr;
    const auto* m = message.as<client::WindowShots>();
    if (!service || !m) return;
    if (self->core_->viewerIsAgent(viewer)) {
      self->core_->log("visão: pedido de fotos da Rodazi recusado");
      return;
    }
    service->request(m->request, viewer);
  });
  core.route(ClientKind::windowShotAck, [weak](ViewerId viewer, const ClientMessage& message) {
    auto self = weak.lock();
    auto* service = self ? self->component<WindowShotService>() : nullptr;
    if (const auto* m = message.as<client::WindowShotAck>(); service && m)
      service->acknowledge(viewer, m->windowId, m->seq);
  });
  core.hooks.onDeparture(DepartureStep::windowShots, [weak](ViewerId viewer) {
    auto self = weak.lock();
    if (auto* service = self ? self->component<WindowShotService>() : nullptr) service->drop(viewer);
  });
}

}  // namespace corvane
