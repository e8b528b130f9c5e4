#pragma once
// The engine's view of its viewers: every operation the engine needs of the
// viewer server, so that the engine depends on this interface and not on the
// server's class. Every operation may be called from any thread; callbacks run
// on the thread that caused them and never under the implementation's lock.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "CorvaneCore/Adapt/DeliveryTallies.h"
#include "CorvaneCore/Adapt/RateReading.h"
#include "CorvaneCore/Adapt/StalledViewerNote.h"
#include "CorvaneCore/Adapt/TransferSample.h"
#include "CorvaneCore/Codec/VideoCodec.h"
#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Link/Frames.h"
#include "CorvaneCore/Measure/AckRttTally.h"
#include "CorvaneCore/Measure/FlowMeter.h"
#include "CorvaneCore/Measure/GoodputChange.h"
#include "CorvaneCore/Outbound/ServerMessage.h"
#include "CorvaneCore/Pairing/TunnelPath.h"
#include "CorvaneCore/Terminal/TerminalWire.h"
#include "CorvaneCore/Wire/ClientMessage.h"
#include "CorvaneEngine/Server/VideoPressure.h"
#include "CorvaneEngine/Server/ViewerLink.h"
#include "CorvaneEngine/Video/EncodedVideoFrame.h"

namespace corvane {

// Which codecs the authenticated viewers need: JPEG stills (protocol below 3)
// and the video stream (3 or more).
struct ViewerCodecs {
  bool wantsJpeg = false;
  bool wantsVideo = false;
  bool operator==(const ViewerCodecs&) const = default;
};

class ViewerChannel {
 public:
  virtual ~ViewerChannel() = default;

  // Callbacks, set once by the engine before `start`.
  std::function<void(ViewerId, const ClientMessage&)> onControl;
  std::function<void(int64_t authenticatedViewers)> onViewers;
  std::function<void(ViewerId)> onViewerGone;
  std::function<void(ViewerId)> onLocalGone;
  std::function<void()> onDrained;
  std::function<void(ViewerId)> onResumed;

  virtual void start() = 0;
  virtual void disconnectAll() = 0;
  // As `disconnectAll`, telling each device the host stops to start again, where its link can say so.
  virtual void disconnectAllForRestart() { disconnectAll(); }
  virtual void disconnect(ViewerId id) = 0;
  // The links registered now, viewers or not yet.
  virtual std::size_t linkCount() const { return 0; }
  virtual void send(ViewerId id, const ServerMessage& message) = 0;
  // As `send`; `processed` is called once the message was written to the link, failed, or was
  // dropped with it (at once when there is no such viewer), so a sender can bound what it has
  // waiting on a link that does not read.
  virtual void sendTracked(ViewerId id, const ServerMessage& message, std::function<void()> processed) {
    send(id, message);
    if (processed) processed();
  }
  virtual void broadcastText(const ServerMessage& message, const std::set<ViewerId>& excluding) = 0;
  virtual void broadcastFrame(std::span<const uint8_t> data, int64_t tab, FrameKind kind, bool isActive) = 0;
  virtual void sendFrame(std::span<const uint8_t> data, int64_t tab, FrameKind kind, const std::vector<ViewerId>& to) = 0;
  virtual void sendShot(std::span<const uint8_t> data, ViewerId to, std::function<void()> processed) = 0;
  virtual int64_t unackedFrames(ViewerId id) const = 0;
  virtual void broadcastVideo(const EncodedVideoFrame& frame, int64_t tab, const std::vector<ViewerId>& to) = 0;
  virtual void broadcastAudio(std::span<const uint8_t> data, int64_t tab) = 0;
  virtual std::vector<ViewerId> authedIDs() const = 0;
  virtual std::optional<std::string> deviceName(ViewerId id) const = 0;
  virtual bool isAuthed(ViewerId id) const = 0;
  virtual void markAuthed(ViewerId id, int64_t protocolVersion) = 0;
  virtual void markAccountless(ViewerId id) = 0;
  virtual bool isAccountless(ViewerId id) const = 0;
  virtual std::vector<ViewerId> accountlessIDs() const = 0;
  virtual void markLocal(ViewerId id) = 0;
  virtual bool isLocal(ViewerId id) const = 0;
  virtual std::vector<ViewerId> localIDs() const = 0;
  virtual void setDevice(ViewerId id, std::optional<std::string> name) = 0;
  virtual void setMaxFps(ViewerId id, int64_t fps) = 0;
  virtual void setCodecs(ViewerId id, std::set<VideoCodec> codecs) = 0;
  virtual void setFeatures(ViewerId id, std::set<ViewerFeature::Value> features) = 0;
  virtual bool hasFeature(ViewerId id, ViewerFeature feature) const = 0;
  virtual void sendTerminal(ViewerId id, std::span<const uint8_t> message) = 0;
  virtual bool allDecodeHEVC(const std::vector<ViewerId>& among) const = 0;
  virtual std::vector<ViewerId> jpegViewers(const std::vector<ViewerId>& among) const = 0;
  virtual std::vector<ViewerId> videoViewers(const std::vector<ViewerId>& among) const = 0;
  virtual std::vector<ViewerId> watchingVideoViewers(const std::vector<ViewerId>& among) const = 0;
  virtual void setVideoPaused(ViewerId id, bool on) = 0;
  virtual void recordAck(ViewerId id, int64_t seq, int64_t sentAtMs) = 0;
  virtual void recordAck(ViewerId id, int64_t seq, int64_t sentAtMs, int64_t /*heldMs*/) { recordAck(id, seq, sentAtMs); }
  virtual WireBytes takeWireBytes() { return {}; }
  virtual std::vector<StalledViewerNote> stalledNotes() const { return {}; }
  virtual std::vector<GoodputSnapshot> goodputSnapshots() const { return {}; }
  virtual FlowMeter takeTraffic() = 0;
  virtual bool keyframeInTransit(const std::vector<ViewerId>& among, HostClock::time_point now) const = 0;
  virtual VideoPressure videoPressure(const std::vector<ViewerId>& among) const = 0;
  virtual std::optional<int64_t> goodputCap(const std::vector<ViewerId>& among, int64_t ceiling) = 0;
  virtual std::optional<int64_t> provenGoodputCap(const std::vector<ViewerId>& /*among*/) const { return std::nullopt; }
  virtual void resetGoodput() = 0;
  virtual std::map<ViewerId, GoodputChangeTally> takeGoodputChanges() { return {}; }
  virtual std::map<ViewerId, GoodputChangeTally> takeAllGoodputChanges() { return takeGoodputChanges(); }
  virtual std::map<ViewerId, AckRttTally> takeAckRtt() { return {}; }
  virtual std::optional<std::string> remoteAddress(ViewerId id) const = 0;
  virtual std::optional<std::string> remoteHost(ViewerId id) const = 0;
  virtual bool isStalled(ViewerId id) const = 0;
  virtual void noteAcksEveryFrame(ViewerId id) = 0;
  virtual void collectTransfer(ViewerId id, std::function<void(TransferSample)> done) = 0;
  virtual ViewerTransport transport(ViewerId) const { return ViewerTransport::websocket; }
  virtual std::optional<std::string> irohPeer(ViewerId) const { return std::nullopt; }
  virtual std::optional<TunnelPath> tunnelPath(ViewerId) const { return std::nullopt; }
  // The link's hello was accepted: it takes large messages, against a budget shared with the
  // links that proved the same device (a tunnel link's peer proves it at once).
  virtual void helloAccepted(ViewerId) {}
  // The link signed the challenge for the device key `key`: its budget is that device's now.
  virtual void deviceProven(ViewerId, const std::string& key) { (void)key; }
  virtual void noteTokenRejected(ViewerId) {}
  virtual void setAuto(ViewerId, bool) {}
  virtual void noteAutoPathChange(ViewerId) {}
  virtual std::map<ViewerId, RateReading> autoReadings(const std::vector<ViewerId>& /*among*/) const { return {}; }
  virtual void noteAutoNominal(ViewerId, std::optional<int64_t>) {}
  virtual ViewerCodecs viewerCodecs() const = 0;
  // Over all authenticated viewers.
  virtual VideoPressure videoPressure() const = 0;
  virtual std::optional<int64_t> maxFps(const std::vector<ViewerId>& among) const = 0;
  virtual bool hasViewers() const = 0;
  virtual bool hasUnpausedViewers() const = 0;

  // To every viewer the broadcast reaches.
  void broadcastText(const ServerMessage& message) { broadcastText(message, {}); }
};

}  // namespace corvane
