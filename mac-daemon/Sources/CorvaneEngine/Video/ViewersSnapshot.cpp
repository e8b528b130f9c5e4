// What a viewer is told right after its hello, in a fixed order, and the hello
// job that follows it with the pause state and a fresh keyframe.
#include <ctime>
#include <string>

#include "CorvaneEngine/Tabs/Tab.h"
#include "CorvaneEngine/Video/VideoDelivery.h"

namespace corvane {

namespace {

constexpr std::string_view viewersSnapshotAgentRole = "agent";
constexpr std::string_view viewersSnapshotPaneRole = "pane";

// The free mode's end as the wire carries it: ISO 8601 in UTC.
std::string viewersSnapshotIso(HostClock::WallTime t) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

}  // namespace

void VideoDelivery::sendSnapshot(ViewerId viewer) {
  auto& channel = *core_.channel;
  const auto role = core_.viewerRole(viewer);
  const bool isAgent = role == viewersSnapshotAgentRole;
  const bool isPane = role == viewersSnapshotPaneRole;

  // 1-2.
  channel.send(viewer, services_.lockState ? services_.lockState(viewer) : sm::LockState{});
  if (services_.viewerTabs)
    if (auto tabs = services_.viewerTabs(viewer)) channel.send(viewer, std::move(*tabs));

  const auto freeUntil = services_.agentFreeUntil ? services_.agentFreeUntil() : std::nullopt;
  const bool free = freeUntil && *freeUntil > HostClock::wallNow();

  // 4.
  if (!isAgent && services_.setupState)
    if (auto setup = services_.setupState(viewer)) channel.send(viewer, std::move(*setup));

  // 3 and 5. Her history, read and sent after the setup state.
  if (!isAgent && !isPane && services_.agentHistory) services_.agentHistory(viewer);

  // 6. The clipboard greeting, from the desk when it is there.
  if (!isAgent && !isPane && services_.clipboardGreeting) services_.clipboardGreeting(viewer);

  // 7.
  if (free || isAgent) {
    sm::AgentEvent mode;
    mode.kind = AgentEventKind::mode;
    mode.text = free ? "free" : "normal";
    if (free) mode.id = viewersSnapshotIso(*freeUntil);
    channel.send(viewer, mode);
  }

  // 8. Whether her turn runs; nothing without her worker.
  if (services_.agentTurnState) services_.agentTurnState(viewer);
  // 9.
  channel.send(viewer, sm::AgentHolding{services_.heldWindowIds ? services_.heldWindowIds() : std::vector<int64_t>{}});
  channel.send(viewer, sm::AgentWindows{services_.agentWindowInfos ? services_.agentWindowInfos()
                                                                   : std::vector<AgentWindowInfo>{}});

  // 10.
  if (services_.tellTabs) services_.tellTabs();

  // 11. `meta` only to a holder of the tab in scene.
  std::shared_ptr<Tab> active;
  if (services_.tabs)
    for (auto& t : services_.tabs())
      if (t && t->isActive()) {
        active = std::move(t);
        break;
      }
  if (!active || !services_.tabsOwnedBy || !services_.tabsOwnedBy(viewer).count(active->id)) return;
  const auto [width, height] = active->nominalSize();
  std::optional<int64_t> macWidth = services_.macPointWidth ? services_.macPointWidth(*active) : std::nullopt;
  if (macWidth && *macWidth <= 0) macWidth.reset();
  channel.send(viewer, sm::Meta{active->id, width, height, std::nullopt, macWidth});
}

void VideoDelivery::queueHelloJob(ViewerId viewer) {
  std::weak_ptr<VideoDelivery> weak = weak_from_this();
  core_.serial.enqueue([weak, viewer]() -> boost::asio::awaitable<void> {
    auto self = weak.lock();
    if (!self) co_return;
    if (self->services_.ensureDisplayTab) co_await self->services_.ensureDisplayTab();
    self->sendSnapshot(viewer);
    co_await self->applyCapturePause();
    self->refreshActiveVideo(PictureRoad::joinCause);
  });
}

}  // namespace corvane
