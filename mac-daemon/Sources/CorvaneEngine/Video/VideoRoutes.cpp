// How the dispatcher records the viewers' stream settings (audio, frame
// acknowledgements, what a device decodes, its network, quality and limits),
// and which steering each one hands over to. Nothing here answers the viewer.
#include <algorithm>
#include <map>

#include "CorvaneCore/Adapt/RoundTrip.h"
#include "CorvaneEngine/Tabs/Tab.h"
#include "CorvaneEngine/Video/VideoDelivery.h"

namespace corvane {

int64_t VideoDelivery::ackSendTime(int64_t sentAtMs, int64_t heldMs) {
  // The send-time field of the frame prefix is 32 bits wide. Both numbers come from the device,
  // so the sum is taken in unsigned 32-bit arithmetic: any pair of values wraps, none overflows.
  return RoundTrip::sentMs(static_cast<uint32_t>(static_cast<uint64_t>(sentAtMs)), heldMs);
}

void VideoDelivery::setAudioEnabled(bool on) {
  audioEnabled.set(on);
  core_.log(std::string("áudio do Mac ") + (on ? "ligado" : "desligado"));
}

void VideoDelivery::audioOffWithoutViewers() {
  const bool wasOn = audioEnabled.exchange(false);
  if (wasOn) core_.log("áudio do Mac desligado · sem espectadores");
}

void VideoDelivery::ack(ViewerId viewer, int64_t seq, int64_t sentAtMs, int64_t heldMs) {
  core_.channel->recordAck(viewer, seq, ackSendTime(sentAtMs, heldMs), heldMs);
}

void VideoDelivery::viewerInfo(ViewerId viewer, std::optional<int64_t> maxFps, const std::set<VideoCodec>& codecs,
                               const std::set<ViewerFeature::Value>& features) {
  auto& channel = *core_.channel;
  if (maxFps) channel.setMaxFps(viewer, *maxFps);
  channel.setCodecs(viewer, codecs);
  channel.setFeatures(viewer, features);
  const auto tab = focusedTab(viewer);
  if (features.count(ViewerFeature::filePanel) && tab && services_.reofferFilePanels)
    services_.reofferFilePanels(viewer, tab->id);

  std::vector<std::string> names;
  for (auto codec : codecs) names.emplace_back(VideoCodecs::rawValue(codec));
  std::sort(names.begin(), names.end());
  std::string decodes;
  for (const auto& name : names) decodes += (decodes.empty() ? "" : ",") + name;
  core_.log("dispositivo aceita até " + (maxFps ? std::to_string(*maxFps) : std::string("qualquer")) +
            " fps · decodifica " + decodes);

  // Every device link keeps its path record, a side pane's as well as the main viewer's.
  const auto record = core_.viewer(viewer);
  if (!core_.viewerIsAgent(viewer) && !channel.isLocal(viewer) && channel.isAuthed(viewer)) {
    if (services_.beginSessionPath)
      services_.beginSessionPath(viewer, core_.deviceName(viewer), channel.remoteHost(viewer),
                                 record ? record->network : std::nullopt, channel.transport(viewer));
    if (services_.watchSessionPaths) services_.watchSessionPaths();
  }
  if (tab) applyQuality(*tab);
}

void VideoDelivery::net(ViewerId viewer, const DeviceNetwork& network) {
  // A device that reports its network acknowledges every frame.
  core_.channel->noteAcksEveryFrame(viewer);
  const bool changed = core_.withViewer(viewer, [&](Viewer& v) { return v.noteNetwork(network); });
  if (!changed) return;
  core_.log("rede: " + core_.deviceName(viewer) + " · " + network.label());
  if (services_.noteNetwork) services_.noteNetwork(viewer, network);
}

void VideoDelivery::setQuality(ViewerId viewer, StreamQuality quality) {
  core_.withViewer(viewer, [&](Viewer& v) { v.noteQuality(quality); });
  core_.log("qualidade pedida: " + std::string(quality.raw()));
  if (auto tab = focusedTab(viewer)) applyQuality(*tab);
}

void VideoDelivery::setLimits(ViewerId viewer, const StreamLimits& next) {
  const auto previous = core_.withViewer(viewer, [&](Viewer& v) { return v.noteLimits(next); });
  core_.log("limites pedidos: " + next.requested(core_.deviceName(viewer)));
  const auto tab = focusedTab(viewer);
  if (!tab) return;
  const auto focused = viewersFocused(tab->id);
  if (std::find(focused.begin(), focused.end(), viewer) == focused.end()) return;

  bool reapply = false;
  if (priority(*tab).keepsCadence()) {
    applyQuality(*tab);
  } else {
    // Viewers that do not keep cadence keep the full size instead.
    reapply = tab->resetResolution();
    applyQuality(*tab);
  }
  if (!reapply && next.maxKbps == previous.maxKbps && next.maxFps == previous.maxFps &&
      next.resolution == previous.resolution && next.priority == previous.priority)
    return;
  std::weak_ptr<VideoDelivery> weak = weak_from_this();
  core_.serial.enqueue([weak]() -> boost::asio::awaitable<void> {
    auto self = weak.lock();
    if (!self) co_return;
    co_await self->reapplyCapture();
  });
}

void VideoDelivery::routeStreamSettings() {
  std::weak_ptr<VideoDelivery> weak = weak_from_this();
  auto serve = [&](ClientKind kind, auto body) {
    core_.route(kind, [weak, body](ViewerId viewer, const ClientMessage& message) {
      if (auto self = weak.lock()) body(*self, viewer, message);
    });
  };
  serve(ClientKind::audioEnabled, [](VideoDelivery& d, ViewerId, const ClientMessage& m) {
    if (const auto* a = m.as<client::AudioEnabled>()) d.setAudioEnabled(a->enabled);
  });
  serve(ClientKind::ack, [](VideoDelivery& d, ViewerId viewer, const ClientMessage& m) {
    if (const auto* a = m.as<client::Ack>()) d.ack(viewer, a->seq, a->sentAtMs, a->heldMs);
  });
  serve(ClientKind::viewerInfo, [](VideoDelivery& d, ViewerId viewer, const ClientMessage& m) {
    if (const auto* i = m.as<client::ViewerInfo>()) d.viewerInfo(viewer, i->maxFps, i->codecs, i->features);
  });
  serve(ClientKind::net, [](VideoDelivery& d, ViewerId viewer, const ClientMessage& m) {
    if (const auto* n = m.as<client::Net>()) d.net(viewer, n->network);
  });
  serve(ClientKind::quality, [](VideoDelivery& d, ViewerId viewer, const ClientMessage& m) {
    if (const auto* q = m.as<client::Quality>()) d.setQuality(viewer, q->mode);
  });
  serve(ClientKind::limits, [](VideoDelivery& d, ViewerId viewer, const ClientMessage& m) {
    if (const auto* l = m.as<client::Limits>()) d.setLimits(viewer, l->limits);
  });

  // The last viewer going switches the Mac's audio off, after whatever the slot already did.
  auto& hooks = core_.hooks;
  hooks.viewersAbsent = [weak, before = std::move(hooks.viewersAbsent)] {
    if (before) before();
    if (auto self = weak.lock()) self->audioOffWithoutViewers();
  };
}

}  // namespace corvane
