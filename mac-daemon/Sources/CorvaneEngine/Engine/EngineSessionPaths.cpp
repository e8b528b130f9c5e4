// The session path records: built over the Tailscale status reader, logging to
// the host log, asking the viewer channel which tunnel path a link uses, fed
// by the video path's network, transport and per-second samples, opened at an
// accepted hello and closed among the departure steps.
#include "CorvaneEngine/Engine/Engine.h"
#include "CorvaneEngine/Engine/EngineSeams.h"
#include "CorvaneEngine/Iroh/SessionPaths.h"
#include "CorvaneEngine/Iroh/TailscaleStatus.h"
#include "CorvaneEngine/Video/VideoDelivery.h"

namespace corvane::engine_session_paths {

namespace {
template <class F>
auto onPaths(std::weak_ptr<Engine> weak, F fn) {
  return [weak, fn](auto&&... args) {
    auto self = weak.lock();
    if (auto* paths = self ? self->component<SessionPaths>() : nullptr) fn(*paths, args...);
  };
}
}  // namespace

void build(Engine& engine) {
  std::weak_ptr<Engine> weak = engine.weak_from_this();
  const auto& c = engine.collaborators();
  SessionPaths::Status status = c.sessions.tailscaleStatus;
  if (!status) status = [] { return TailscaleStatus::read(); };
  auto paths = SessionPaths::make(engine.core().context.get_executor(), std::move(status), &HostClock::now,
                                  c.runBlocking);
  paths->setLog([weak](const std::string& line) {
    if (auto self = weak.lock()) self->core().log(line);
  });
  paths->setTunnelReader([weak](ViewerId link) -> std::optional<TunnelPath> {
    auto self = weak.lock();
    if (!self) return std::nullopt;
    return self->core().channel->tunnelPath(link);
  });
  engine.adopt(std::move(paths));
  engine.core().hooks.onDeparture(DepartureStep::sessionPaths,
                                  onPaths(weak, [](SessionPaths& p, ViewerId viewer) { p.end(viewer); }));
}

void fill(VideoDelivery::Services& video, std::weak_ptr<Engine> weak) {
  video.beginSessionPath = onPaths(weak, [](SessionPaths& p, ViewerId viewer, const std::string& device,
                                            std::optional<std::string> host, std::optional<DeviceNetwork> network,
                                            ViewerTransport transport) {
    p.begin(viewer, device, std::move(host), std::move(network), transport);
  });
  video.watchSessionPaths = onPaths(weak, [](SessionPaths& p) { p.watch(); });
  video.noteNetwork = onPaths(weak, [](SessionPaths& p, ViewerId viewer, const DeviceNetwork& network) {
    p.noteNetwork(viewer, network);
  });
  video.noteTransfer = onPaths(weak, [](SessionPaths& p, ViewerId viewer, const TransferSample& sample) {
    p.noteTransfer(viewer, sample);
  });
  video.notePathSample = onPaths(weak, [](SessionPaths& p, ViewerId viewer, int64_t baselineMs, int64_t rttMs,
                                          bool pressured, int64_t videoBytes) {
    p.noteSample(viewer, baselineMs, rttMs, pressured, videoBytes);
  });
}

std::function<void(ViewerId)> opened(std::weak_ptr<Engine> weak) {
  return [weak](ViewerId viewer) {
    auto self = weak.lock();
    auto* paths = self ? self->component<SessionPaths>() : nullptr;
    if (!paths) return;
    auto& channel = *self->core().channel;
    const auto record = self->core().viewer(viewer);
    paths->begin(viewer, self->core().deviceName(viewer), channel.remoteHost(viewer),
                 record ? record->network : std::nullopt, channel.transport(viewer));
    paths->watch();
  };
}

}  // namespace corvane::engine_session_paths
