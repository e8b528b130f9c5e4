#include "CorvaneEngine/Sessions/OwnerReturn.h"

#include <algorithm>
#include <map>

#include "CorvaneCore/Outbound/ServerMessage.h"

namespace corvane {

namespace {
bool askOwnerReturn(const std::function<bool()>& question) { return question && question(); }
std::vector<int64_t> list(const std::function<std::vector<int64_t>()>& fn) { return fn ? fn() : std::vector<int64_t>{}; }
}  // namespace

OwnerReturn::OwnerReturn(EngineCore& core, std::shared_ptr<platform::Displays> displays,
                         std::shared_ptr<platform::EventTap> pointer, Hooks hooks)
    : core_(core), displays_(std::move(displays)), pointer_(std::move(pointer)), hooks_(std::move(hooks)) {}

std::shared_ptr<OwnerReturn> OwnerReturn::make(EngineCore& core, std::shared_ptr<platform::Displays> displays,
                                               std::shared_ptr<platform::EventTap> pointer, Hooks hooks) {
  return std::shared_ptr<OwnerReturn>(new OwnerReturn(core, std::move(displays), std::move(pointer), std::move(hooks)));
}

std::vector<CursorReturn::Display> OwnerReturn::activeDisplays() const {
  std::vector<CursorReturn::Display> out;
  if (!displays_) return out;
  for (auto id : displays_->activeDisplays().value_or(std::vector<platform::DisplayID>{}))
    out.push_back({id, displays_->bounds(id), displays_->isBuiltin(id)});
  return out;
}

void OwnerReturn::movePointer(platform::Point to) {
  // Only live synthetic input may move the owner's pointer.
  if (!askOwnerReturn(hooks_.injectorLive)) return;
  if (hooks_.endLending) hooks_.endLending();
  if (pointer_) pointer_->warpMouseCursorPosition(to);
}

// ---- The pointer --------------------------------------------------------------------

void OwnerReturn::ownerMovedMouse(platform::Point to) {
  const bool deviceHasWindow = core_.viewerState.read([](const std::map<ViewerId, Viewer>& roster) {
    return std::any_of(roster.begin(), roster.end(),
                       [](const auto& entry) { return entry.second.focusedTab && !entry.second.isAgent(); });
  });
  const auto virt = hooks_.virtualDisplay ? hooks_.virtualDisplay() : std::nullopt;
  const bool onVirtual = virt && virt->bounds.contains(to);

  // While the assistant acts with the real pointer, only a pointer lost on the
  // virtual display is brought back; anything else would fight the assistant.
  if (askOwnerReturn(hooks_.movesCursor) && core_.presence.get() != OwnerPhase::idle && !onVirtual) return;

  const auto virtBounds = virt ? std::optional(virt->bounds) : std::nullopt;
  if (!CursorReturn::shouldReturn(to, virtBounds, askOwnerReturn(hooks_.pointerLent), deviceHasWindow)) return;

  const auto displays = activeDisplays();
  if (onVirtual) {
    std::vector<platform::Rect> screens;
    for (const auto& d : displays)
      if (d.id != virt->id) screens.push_back(d.bounds);
    if (auto edge = CursorReturn::edge(to, screens)) {
      movePointer(*edge);
      core_.log("dono levou o mouse ao display virtual · cursor parado na borda da tela");
      return;
    }
  }

  const auto main = displays_ ? displays_->mainDisplay() : platform::kCGNullDirectDisplay;
  const auto screen = CursorReturn::ownerScreen(main, displays, virt ? std::optional(virt->id) : std::nullopt);
  if (!screen) return;
  movePointer(CursorReturn::target(screen->bounds));
  core_.log("dono mexeu no mouse · cursor de volta ao centro da tela principal");
}

// ---- The windows --------------------------------------------------------------------

void OwnerReturn::ownerAtTheMac(HostClock::time_point at) {
  const bool accepted = ownerAtMacLast_.with([&](std::optional<HostClock::time_point>& last) {
    if (last && at - *last < betweenReturns) return false;
    last = at;
    return true;
  });
  if (!accepted) return;
  // A device is still being used: its windows stay with it.
  if (auto device = core_.lastPersonInput.get(); device && at - *device < deviceQuiet) return;

  std::weak_ptr<OwnerReturn> weak = weak_from_this();
  core_.serial.enqueue([weak]() -> boost::asio::awaitable<void> {
    if (auto self = weak.lock()) co_await self->giveDesktopShapeBack();
    if (auto self = weak.lock()) co_await self->bringBackForTheOwner();
  });
}

boost::asio::awaitable<void> OwnerReturn::giveDesktopShapeBack() {
  const auto requester = hooks_.takeDesktopShapeRequest ? hooks_.takeDesktopShapeRequest() : std::nullopt;
  if (!requester) co_return;
  core_.log("dono no Mac · o desktop volta ao formato do monitor");
  if (hooks_.reconcileDesktopShape) co_await hooks_.reconcileDesktopShape();
  core_.channel->send(*requester, sm::DesktopShape{false});
}

boost::asio::awaitable<void> OwnerReturn::bringBackForTheOwner() {
  auto keep = list(hooks_.agentTabIds);
  const auto held = list(hooks_.agentHeldTabIds);
  keep.insert(keep.end(), held.begin(), held.end());
  std::vector<int64_t> returning;
  for (int64_t tab : list(hooks_.tabIds))
    if (tab != EngineCore::displayTabId && std::find(keep.begin(), keep.end(), tab) == keep.end())
      returning.push_back(tab);
  if (returning.empty()) co_return;

  core_.log("dono no Mac · " + std::to_string(returning.size()) +
            " janela(s) voltam do aparelho para a tela (as da Rodazi ficam)");
  if (hooks_.dropParked) hooks_.dropParked(returning);
  if (hooks_.noteReturned) hooks_.noteReturned(returning, HostClock::now());
  if (hooks_.removeRestoring)
    for (int64_t tab : returning) co_await hooks_.removeRestoring(tab);
  if (hooks_.restoreOrphanWindows) hooks_.restoreOrphanWindows("dono no Mac");
  if (core_.hooks.destroyVirtualDisplayIfUnused) core_.hooks.destroyVirtualDisplayIfUnused(true);
  if (hooks_.applyCapturePause) co_await hooks_.applyCapturePause();
  if (hooks_.broadcastSnapshot) hooks_.broadcastSnapshot();
}

}  // namespace corvane
