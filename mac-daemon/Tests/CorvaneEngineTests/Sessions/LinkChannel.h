#pragma once
// The engine tests' recording channel, with what the hello depends on made
// settable per link: the transport and tunnel peer, the remote address, and a
// record of the link calls (`helloAccepted`, `deviceProven`, `noteTokenRejected`, `setVideoPaused`).
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "../Engine/RecordingChannel.h"

namespace corvane::test {

class LinkChannel : public ViewerChannel {
 public:
  struct Origin {
    ViewerTransport transport = ViewerTransport::websocket;
    std::optional<std::string> host = "192.168.1.9";
    std::optional<std::string> peer;  // the tunnel peer's endpoint id
  };

  RecordingChannel rec;

  void place(ViewerId id, Origin origin) {
    std::lock_guard l(m_);
    origins_[id] = std::move(origin);
  }
  std::vector<std::string> linkCalls() const {
    std::lock_guard l(m_);
    return linkCalls_;
  }
  std::vector<RecordingChannel::Sent> sent() const { return rec.sent(); }
  std::vector<std::string> calls() const { return rec.calls(); }
  std::vector<boost::json::object> objectsTo(ViewerId id) const { return rec.objectsTo(id); }
  std::vector<std::string> typesTo(ViewerId id) const { return rec.typesTo(id); }

  ViewerTransport transport(ViewerId id) const override { return origin(id).transport; }
  std::optional<std::string> irohPeer(ViewerId id) const override {
    auto o = origin(id);
    return o.transport == ViewerTransport::iroh ? o.peer : std::nullopt;
  }
  std::optional<std::string> remoteHost(ViewerId id) const override {
    auto o = origin(id);
    return o.transport == ViewerTransport::iroh ? std::nullopt : o.host;
  }
  std::optional<std::string> remoteAddress(ViewerId id) const override {
    auto o = origin(id);
    if (o.transport == ViewerTransport::iroh) return o.peer ? std::optional("iroh " + o.peer->substr(0, 10)) : std::nullopt;
    return o.host ? std::optional(*o.host + ":" + std::to_string(50000 + id)) : std::nullopt;
  }
  void helloAccepted(ViewerId id) override { note("helloAccepted " + std::to_string(id)); }
  void deviceProven(ViewerId id, const std::string& key) override {
    note("deviceProven " + std::to_string(id) + " " + key);
  }
  void noteTokenRejected(ViewerId id) override { note("noteTokenRejected " + std::to_string(id)); }

  // Everything else is the recording channel's.
  void start() override { rec.start(); }
  void disconnectAll() override { rec.disconnectAll(); }
  void disconnect(ViewerId id) override { rec.disconnect(id); }
  void send(ViewerId id, const ServerMessage& m) override { rec.send(id, m); }
  void broadcastText(const ServerMessage& m, const std::set<ViewerId>& e) override { rec.broadcastText(m, e); }
  void broadcastFrame(std::span<const uint8_t> d, int64_t t, FrameKind k, bool a) override { rec.broadcastFrame(d, t, k, a); }
  void sendFrame(std::span<const uint8_t> d, int64_t t, FrameKind k, const std::vector<ViewerId>& to) override {
    rec.sendFrame(d, t, k, to);
  }
  void sendShot(std::span<const uint8_t> d, ViewerId to, std::function<void()> p) override { rec.sendShot(d, to, std::move(p)); }
  int64_t unackedFrames(ViewerId id) const override { return rec.unackedFrames(id); }
  void broadcastVideo(const EncodedVideoFrame& f, int64_t t, const std::vector<ViewerId>& to) override {
    rec.broadcastVideo(f, t, to);
  }
  void broadcastAudio(std::span<const uint8_t> d, int64_t t) override { rec.broadcastAudio(d, t); }
  std::vector<ViewerId> authedIDs() const override { return rec.authedIDs(); }
  std::optional<std::string> deviceName(ViewerId id) const override { return rec.deviceName(id); }
  bool isAuthed(ViewerId id) const override { return rec.isAuthed(id); }
  void markAuthed(ViewerId id, int64_t v) override { rec.markAuthed(id, v); }
  void markAccountless(ViewerId id) override { rec.markAccountless(id); }
  bool isAccountless(ViewerId id) const override { return rec.isAccountless(id); }
  std::vector<ViewerId> accountlessIDs() const override { return rec.accountlessIDs(); }
  void markLocal(ViewerId id) override { rec.markLocal(id); }
  bool isLocal(ViewerId id) const override { return rec.isLocal(id); }
  std::vector<ViewerId> localIDs() const override { return rec.localIDs(); }
  void setDevice(ViewerId id, std::optional<std::string> n) override { rec.setDevice(id, std::move(n)); }
  void setMaxFps(ViewerId id, int64_t f) override { rec.setMaxFps(id, f); }
  void setCodecs(ViewerId id, std::set<VideoCodec> c) override { rec.setCodecs(id, std::move(c)); }
  void setFeatures(ViewerId id, std::set<ViewerFeature::Value> f) override { rec.setFeatures(id, std::move(f)); }
  bool hasFeature(ViewerId id, ViewerFeature f) const override { return rec.hasFeature(id, f); }
  void sendTerminal(ViewerId id, std::span<const uint8_t> m) override { rec.sendTerminal(id, m); }
  bool allDecodeHEVC(const std::vector<ViewerId>& a) const override { return rec.allDecodeHEVC(a); }
  std::vector<ViewerId> jpegViewers(const std::vector<ViewerId>& a) const override { return rec.jpegViewers(a); }
  std::vector<ViewerId> videoViewers(const std::vector<ViewerId>& a) const override { return rec.videoViewers(a); }
  std::vector<ViewerId> watchingVideoViewers(const std::vector<ViewerId>& a) const override {
    return rec.watchingVideoViewers(a);
  }
  void setVideoPaused(ViewerId id, bool on) override {
    if (on) note("videoPaused " + std::to_string(id));
  }
  void recordAck(ViewerId id, int64_t s, int64_t t) override { rec.recordAck(id, s, t); }
  FlowMeter takeTraffic() override { return rec.takeTraffic(); }
  bool keyframeInTransit(const std::vector<ViewerId>& a, HostClock::time_point n) const override {
    return rec.keyframeInTransit(a, n);
  }
  VideoPressure videoPressure(const std::vector<ViewerId>& a) const override { return rec.videoPressure(a); }
  std::optional<int64_t> goodputCap(const std::vector<ViewerId>& a, int64_t c) override { return rec.goodputCap(a, c); }
  void resetGoodput() override { rec.resetGoodput(); }
  bool isStalled(ViewerId id) const override { return rec.isStalled(id); }
  void noteAcksEveryFrame(ViewerId id) override { rec.noteAcksEveryFrame(id); }
  void collectTransfer(ViewerId id, std::function<void(TransferSample)> d) override { rec.collectTransfer(id, std::move(d)); }
  ViewerCodecs viewerCodecs() const override { return rec.viewerCodecs(); }
  VideoPressure videoPressure() const override { return rec.videoPressure(); }
  std::optional<int64_t> maxFps(const std::vector<ViewerId>& a) const override { return rec.maxFps(a); }
  bool hasViewers() const override { return rec.hasViewers(); }
  bool hasUnpausedViewers() const override { return rec.hasUnpausedViewers(); }

 protected:
  Origin origin(ViewerId id) const {
    std::lock_guard l(m_);
    auto it = origins_.find(id);
    return it == origins_.end() ? Origin{} : it->second;
  }
  void note(std::string call) {
    std::lock_guard l(m_);
    linkCalls_.push_back(std::move(call));
  }


 private:
  mutable std::mutex m_;
  std::map<ViewerId, Origin> origins_;
  std::vector<std::string> linkCalls_;
};

}  // namespace corvane::test
