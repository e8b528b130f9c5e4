// The Mac's clipboard on devices: the feed over the system clipboard, the
// driver's seat, the focused tab and the key presser.
#include "CorvaneEngine/Clipboard/ClipboardFeed.h"
#include "CorvaneEngine/Clipboard/SystemClipboard.h"
#include "CorvaneEngine/Engine/Engine.h"
#include "CorvaneEngine/Folders/FolderService.h"
#include "CorvaneEngine/Input/TabFocus.h"
#include "CorvaneEngine/Sessions/DriverSeat.h"

namespace corvane::engine_clipboard {

void build(Engine& engine, std::shared_ptr<ClipboardAccess> clipboard) {
  std::weak_ptr<Engine> weak = engine.weak_from_this();
  ClipboardFeed::Services s;
  s.clipboard = clipboard ? std::move(clipboard) : std::make_shared<SystemClipboard>(engine.platform().pasteboard);
  s.takesTheMac = [weak](ViewerId viewer, bool takeover, std::string what) -> boost::asio::awaitable<bool> {
    auto self = weak.lock();
    auto* seat = self ? self->component<DriverSeat>() : nullptr;
    if (!seat) co_return false;
    const bool ok = co_await seat->takesTheMac(viewer, takeover, std::move(what));
    co_return ok;
  };
  s.bringFocusedTabForward = [weak](ViewerId viewer) -> boost::asio::awaitable<void> {
    auto self = weak.lock();
    auto* focus = self ? self->component<TabFocus>() : nullptr;
    if (!focus) co_return;
    auto keep = focus->shared_from_this();
    self.reset();
    co_await keep->bringFocusedTabForward(viewer);
  };
  s.keyStroke = [weak](std::string_view name, const std::vector<KeyModifier>& modifiers) {
    auto self = weak.lock();
    return self && self->keyStroke(name, modifiers);
  };
  // Files go on the pasteboard through the folder service's checks and limit.
  s.copyFiles = [weak](ViewerId, std::vector<std::string> paths) -> boost::asio::awaitable<ClipboardFeed::CopyOutcome> {
    auto self = weak.lock();
    auto* folders = self ? self->component<FolderService>() : nullptr;
    if (!folders) co_return std::string(FolderService::noOperations);
    auto keep = folders->shared_from_this();
    self.reset();
    auto copied = co_await keep->copyFiles(std::move(paths));
    if (!copied) co_return copied.error().reason;
    co_return copied.value();
  };
  engine.adopt(ClipboardFeed::make(engine.core(), std::move(s)));
}

std::function<void(ViewerId)> greeting(std::weak_ptr<Engine> weak) {
  return [weak](ViewerId viewer) {
    auto self = weak.lock();
    if (auto* feed = self ? self->component<ClipboardFeed>() : nullptr) feed->greet(viewer);
  };
}

}  // namespace corvane::engine_clipboard
