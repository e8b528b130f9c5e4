#include "CorvaneEngine/Engine/EnginePromptWatch.h"

#include "CorvaneCore/Box.h"
#include "CorvaneCore/Outbound/ServerMessage.h"
#include "CorvaneEngine/Access/SystemPromptWatch.h"
#include "CorvaneEngine/Access/WindowEventRelay.h"
#include "CorvaneEngine/Bridge/NativeContextMenus.h"
#include "CorvaneEngine/Engine/ComponentHook.h"
#include "CorvaneEngine/Engine/Engine.h"
#include "CorvaneEngine/Prompts/SystemPrompts.h"
#include "CorvaneEngine/Tabs/WindowTabs.h"
#include "CorvaneEngine/Video/VideoDelivery.h"

namespace corvane {

void adoptPromptWatch(Engine& engine) {
  std::weak_ptr<Engine> weak = engine.weak_from_this();
  SystemPromptWatch::Operations ops;
  auto promptsOf = componentOf<SystemPrompts>(weak);
  ops.people = [promptsOf]() -> std::vector<SystemPromptWatch::Person> {
    auto* prompts = promptsOf();
    return prompts ? prompts->promptViewers() : std::vector<SystemPromptWatch::Person>{};
  };
  ops.tabs = [weak]() -> std::vector<TabWindow> {
    auto self = weak.lock();
    auto* tabs = self ? self->component<WindowTabs>() : nullptr;
    return tabs ? tabs->tabWindowsForCards() : std::vector<TabWindow>{};
  };
  ops.send = [promptsOf](SystemPromptWatch::ViewerKey viewer, const ServerMessage& message) {
    if (auto* prompts = promptsOf()) prompts->sendPromptMessage(message, viewer);
  };
  // A prompt that closed on the Mac closes its tab, on the serial chain.
  ops.ended = [weak](int64_t windowId) {
    auto self = weak.lock();
    if (!self) return;
    self->core().serial.enqueue([weak, windowId]() -> boost::asio::awaitable<void> {
      auto self = weak.lock();
      auto* prompts = self ? self->component<SystemPrompts>() : nullptr;
      if (!prompts) co_return;
      auto keep = prompts->shared_from_this();
      self.reset();
      co_await keep->closePromptTab(windowId);
    });
  };
  // A shown prompt's frame changed: its tab's capture follows, on the serial chain.
  ops.moved = [weak](int64_t windowId, platform::Rect frame) {
    auto self = weak.lock();
    if (!self) return;
    self->core().serial.enqueue([weak, windowId, frame]() -> boost::asio::awaitable<void> {
      auto self = weak.lock();
      auto* prompts = self ? self->component<SystemPrompts>() : nullptr;
      if (!prompts) co_return;
      auto keep = prompts->shared_from_this();
      self.reset();
      co_await keep->promptMoved(windowId, frame);
    });
  };
  // An app's floating windows changed: its tabs' composites are made again.
  ops.floatingChanged = [weak](int64_t pid) {
    auto self = weak.lock();
    if (!self) return;
    self->core().serial.enqueue([weak, pid]() -> boost::asio::awaitable<void> {
      auto self = weak.lock();
      auto* video = self ? self->component<VideoDelivery>() : nullptr;
      if (!video) co_return;
      auto keep = video->shared_from_this();
      self.reset();
      co_await keep->refreshSiblingComposites(pid);
    });
  };
  ops.filePanelIds = [promptsOf]() -> std::set<int64_t> {
    std::set<int64_t> ids;
    if (auto* prompts = promptsOf())
      for (const auto& [id, panel] : prompts->filePanels.get()) ids.insert(id);
    return ids;
  };
  ops.log = [weak](const std::string& line) {
    if (auto self = weak.lock()) self->core().log(line);
  };
  // A layer-101 window of an app whose context menu is with a device is that menu, not a panel.
  ops.nativeMenuPids = [weak]() -> std::set<int64_t> {
    auto self = weak.lock();
    auto* menus = self ? self->component<NativeContextMenus>() : nullptr;
    return menus ? menus->activePids() : std::set<int64_t>{};
  };
  auto* relay = engine.component<WindowEventRelay>();
  auto verdicts = relay ? relay->verdicts() : nullptr;
  engine.adopt(SystemPromptWatch::make(engine.core().context, engine.platform(), std::move(verdicts), std::move(ops)));
  // The watch starts with the engine, whoever is connected, and never rests.
  engine.core().hooks.startPromptWatch = [weak] {
    auto self = weak.lock();
    if (auto* watch = self ? self->component<SystemPromptWatch>() : nullptr) watch->start();
  };
}

}  // namespace corvane
