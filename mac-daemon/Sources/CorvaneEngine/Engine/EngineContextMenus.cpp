#include "CorvaneEngine/Engine/EngineContextMenus.h"

#include <unordered_set>

#include "CorvaneCore/Access/ContextMenuRule.h"
#include "CorvaneCore/Outbound/ServerMessage.h"
#include "CorvaneEngine/Access/WindowEventRelay.h"
#include "CorvaneEngine/Bridge/NativeContextMenus.h"
#include "CorvaneEngine/Engine/Engine.h"
#include "CorvaneEngine/Input/ViewerInput.h"
#include "CorvaneEngine/Video/VideoDelivery.h"

namespace corvane {

namespace {

constexpr const char* departedText = "o aparelho saiu";
constexpr const char* takenOverText = "outro aparelho assumiu o Mac";

template <class Body>
void withMenus(const std::weak_ptr<Engine>& weak, Body&& body) {
  auto self = weak.lock();
  if (auto* menus = self ? self->component<NativeContextMenus>() : nullptr) body(*self, *menus);
}

}  // namespace

void adoptContextMenus(Engine& engine) {
  const auto& mac = engine.platform();
  if (!mac.accessibility) return;
  std::weak_ptr<Engine> weak = engine.weak_from_this();
  auto& core = engine.core();
  NativeContextMenus::Mac facilities{mac.accessibility, mac.windowServer, mac.workspace, mac.eventTap, engine.input()};
  // The send holds the viewer server, never the engine: a menu relayed as the
  // engine goes still reaches its viewer.
  auto relay = NativeContextMenus::make(core.context, std::move(facilities),
                                        [channel = core.channel](ViewerId viewer, const ServerMessage& m) {
                                          if (channel) channel->send(viewer, m);
                                        });
  NativeContextMenus::Hooks hooks;
  // Both refreshes are jobs on the serial chain: a capture refresh that ran
  // beside an activation or a capture restart could act on a stream the job
  // is replacing.
  const auto chained = [weak](int64_t pid, boost::asio::awaitable<void> (VideoDelivery::*refresh)(int64_t)) {
    auto self = weak.lock();
    if (!self) return;
    self->core().serial.enqueue([weak, pid, refresh]() -> boost::asio::awaitable<void> {
      auto engine = weak.lock();
      auto* video = engine ? engine->component<VideoDelivery>() : nullptr;
      if (!video) co_return;
      auto keep = video->shared_from_this();
      engine.reset();
      co_await ((*keep).*refresh)(pid);
    });
  };
  hooks.windowsChanged = [chained](int64_t pid) { chained(pid, &VideoDelivery::refreshSiblingComposites); };
  hooks.pictureChanged = [chained](int64_t pid) { chained(pid, &VideoDelivery::sendPictureAfterPageMenu); };
  hooks.log = [weak](const std::string& line) {
    if (auto self = weak.lock()) self->core().log(line);
  };
  relay->setHooks(std::move(hooks));
  engine.adopt(relay);

  core.route(ClientKind::contextMenuPick, [weak](ViewerId viewer, const ClientMessage& message) {
    const auto* m = message.as<client::ContextMenuPick>();
    if (m) withMenus(weak, [&](Engine&, NativeContextMenus& menus) { menus.pick(m->id, m->path, viewer); });
  });
  core.route(ClientKind::contextMenuCancel, [weak](ViewerId viewer, const ClientMessage& message) {
    const auto* m = message.as<client::ContextMenuCancel>();
    if (m) withMenus(weak, [&](Engine&, NativeContextMenus& menus) { menus.cancel(m->id, viewer); });
  });
  core.route(ClientKind::contextMenuOpen, [weak](ViewerId viewer, const ClientMessage& message) {
    const auto* m = message.as<client::ContextMenuOpen>();
    if (m) withMenus(weak, [&](Engine&, NativeContextMenus& menus) { menus.expand(m->id, m->path, viewer); });
  });

  if (auto* events = engine.component<WindowEventRelay>()) {
    WindowEventRelay::Listener listener;
    listener.onMenuOpened = [weak](const OpenedMenu& menu) {
      withMenus(weak, [&](Engine& self, NativeContextMenus& menus) {
        auto* input = self.component<ViewerInput>();
        if (input) menus.opened(menu, HostClock::now(), input->contextMenuOpened());
      });
    };
    listener.onMenuClosed = [weak](const OpenedMenu& menu) {
      withMenus(weak, [&](Engine&, NativeContextMenus& menus) { menus.closed(menu); });
    };
    events->listen(std::move(listener));
  }

  core.hooks.onDeparture(DepartureStep::contextMenus, [weak](ViewerId gone) {
    withMenus(weak, [&](Engine&, NativeContextMenus& menus) {
      menus.abandon(departedText, false, [gone](ViewerId v) { return v == gone; });
    });
  });
}

std::function<void(const std::vector<ViewerId>& keeping)> contextMenusTakenOver(std::weak_ptr<Engine> engine) {
  return [engine](const std::vector<ViewerId>& keeping) {
    withMenus(engine, [&](Engine&, NativeContextMenus& menus) {
      const std::unordered_set<ViewerId> kept(keeping.begin(), keeping.end());
      menus.abandon(takenOverText, true,
                    [kept](ViewerId v) { return !ContextMenuRule::survivesTakeover(v, kept); });
    });
  };
}

}  // namespace corvane
