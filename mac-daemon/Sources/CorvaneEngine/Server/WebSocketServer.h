#pragma once
// The host's one viewer server: the WebSocket listener, the links the tunnel
// endpoint admits, the roster of viewers and what the engine recorded about
// them, delivery of text and binary frames, the heartbeat that pings every link
// every 10 s and drops silent ones, and the Bonjour announcement.
//
// One lock guards all state; it is held only for short bookkeeping, never while
// a link sends or a callback runs. Callbacks are set once by the owners before
// `start` and run on the thread that caused them.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "CorvaneCore/Adapt/LatencyMonitor.h"
#include "CorvaneCore/Adapt/SendLedger.h"
#include "CorvaneCore/Adapt/VideoFramePrefix.h"
#include "CorvaneCore/Codec/VideoCodec.h"
#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Link/Frames.h"
#include "CorvaneCore/Measure/FlowMeter.h"
#include "CorvaneCore/Outbound/ServerMessage.h"
#include "CorvaneCore/Pairing/MacAnnouncement.h"
#include "CorvaneCore/Terminal/TerminalWire.h"
#include "CorvaneCore/Wire/ClientMessage.h"
#include "CorvaneCore/Adapt/NetworkQueueSignal.h"
#include "CorvaneCore/Measure/AckRttTally.h"
#include "CorvaneCore/Measure/AutoLinks.h"
#include "CorvaneCore/Measure/GoodputChange.h"
#include "CorvaneCore/Measure/GoodputEstimator.h"
#include "CorvaneEngine/Server/ServiceAdvertiser.h"
#include "CorvaneEngine/Server/ViewerChannel.h"
#include "CorvaneEngine/Server/ViewerLink.h"
#include "CorvaneEngine/Server/WebSocketListener.h"
#include "CorvaneEngine/Video/EncodedVideoFrame.h"

namespace boost::asio {
class io_context;
}

namespace corvane {

namespace LinkAlarm {
struct Ack;
}
using LinkAlarmAck = LinkAlarm::Ack;

class WebSocketServer final : public ViewerChannel, public std::enable_shared_from_this<WebSocketServer> {
 public:
  struct Options {
    std::string host = "*";
    uint16_t port = 4820;
    std::optional<TlsServerIdentity> identity;
    // Without a listener the server only takes links handed to `accept` (tests,
    // and a host whose viewers all come through the tunnel).
    bool listen = true;
  };

  static constexpr std::string_view pairingServiceType = "_vorn._tcp";
  static constexpr std::string_view pairingIdKey = "pid";
  static constexpr int64_t videoProtocolVersion = 3;
  static constexpr auto heartbeatInterval = std::chrono::seconds(10);
  static constexpr double silenceLimit = 30;
  static constexpr double stalledAfter = 3;
  static constexpr double deadAfterUnacked = 10;
  static constexpr int64_t heavyBytes = 64'000;
  static constexpr int64_t sizeLogBytes = 100'000;
  static constexpr double keyframeTransitFloor = 1.5;
  static constexpr double keyframeTransitRtts = 3;
  // Home-network links that no engine decision has marked (authenticated,
  // local or accountless) wait in a few places. A link that has sent nothing
  // since its upgrade is idle and keeps its place only `idleHelloDeadline`; one
  // that sent a message (its hello, or pairing) has until `helloDeadline`.
  // At most `maxWaiting` links wait in all and `maxWaitingPerHost` idle ones
  // per remote host; a newcomer that finds them full takes the place of the
  // oldest idle link, so strangers' idle sockets cannot keep a device out.
  static constexpr auto helloDeadline = std::chrono::seconds(20);
  static constexpr auto idleHelloDeadline = std::chrono::seconds(5);
  static constexpr std::size_t maxWaitingPerHost = 8;
  static constexpr std::size_t maxWaiting = 64;

  // Fails (nothing, with `error` set) when the listener cannot be created.
  static std::shared_ptr<WebSocketServer> make(boost::asio::io_context& ctx, Options options,
                                               std::shared_ptr<ServiceAdvertiser> advertiser, std::string& error);
  ~WebSocketServer();

  // The server's own callbacks (the engine's are those of ViewerChannel).
  std::function<void(const std::string&)> onLog;
  std::function<void(ViewerId)> onLinkGone;
  std::function<void(ViewerId, std::vector<uint8_t>)> onMic;
  // A text message that decoded to no request, as it came.
  std::function<void(ViewerId, std::string_view)> onUnread;

  // The tunnel endpoint's hook for a tunnel peer whose hello carried a wrong
  // token or proof. Unlike the callbacks above it is installed when the
  // endpoint starts, after the server runs, so it is kept under the lock and
  // may be set from any thread at any time. Rejections reported while no hook
  // is set are kept (the latest `maxHeldRejections`) and handed to the next
  // hook when it is set, so an early one still counts against its peer.
  void setOnTokenRejected(std::function<void(const std::string&)> hook);
  static constexpr std::size_t maxHeldRejections = 32;

  void start() override;
  uint16_t port() const;
  void accept(std::shared_ptr<ViewerLink> link);
  void disconnect(ViewerId id) override;
  void disconnectAll() override;
  void disconnectAllForRestart() override;
  void announce(std::optional<MacAnnouncement> announcement);
  void advertisePairing(std::optional<std::string> pairId);

  // Marks.
  void markAuthed(ViewerId id, int64_t protocolVersion) override;
  bool isAuthed(ViewerId id) const override;
  std::vector<ViewerId> authedIDs() const override;
  bool hasViewers() const override;
  void markAccountless(ViewerId id) override;
  bool isAccountless(ViewerId id) const override;
  std::vector<ViewerId> accountlessIDs() const override;
  void markLocal(ViewerId id) override;
  bool isLocal(ViewerId id) const override;
  std::vector<ViewerId> localIDs() const override;

  // Facts.
  void setDevice(ViewerId id, std::optional<std::string> name) override;
  std::optional<std::string> deviceName(ViewerId id) const override;
  void setMaxFps(ViewerId id, int64_t fps) override;
  std::optional<int64_t> maxFps(const std::vector<ViewerId>& among) const override;
  void setCodecs(ViewerId id, std::set<VideoCodec> codecs) override;
  void setFeatures(ViewerId id, std::set<ViewerFeature::Value> features) override;
  bool hasFeature(ViewerId id, ViewerFeature feature) const override;
  ViewerCodecs viewerCodecs() const override;

  // Link facts.
  std::optional<std::string> remoteAddress(ViewerId id) const override;
  std::optional<std::string> remoteHost(ViewerId id) const override;
  ViewerTransport transport(ViewerId id) const override;
  std::optional<std::string> irohPeer(ViewerId id) const override;
  void helloAccepted(ViewerId id) override;
  void deviceProven(ViewerId id, const std::string& key) override;
  void noteTokenRejected(ViewerId id) override;

  // Text delivery.
  void send(ViewerId id, const ServerMessage& message) override;
  void sendTracked(ViewerId id, const ServerMessage& message, std::function<void()> processed) override;
  void broadcastText(const ServerMessage& message, const std::set<ViewerId>& excluding) override;
  using ViewerChannel::broadcastText;

  // Binary delivery.
  void broadcastFrame(std::span<const uint8_t> data, int64_t tab, FrameKind kind, bool isActive) override;
  void sendFrame(std::span<const uint8_t> data, int64_t tab, FrameKind kind, const std::vector<ViewerId>& to) override;
  void sendShot(std::span<const uint8_t> data, ViewerId to, std::function<void()> processed) override;
  void sendTerminal(ViewerId id, std::span<const uint8_t> message) override;
  void broadcastAudio(std::span<const uint8_t> data, int64_t tab) override;
  void setVideoPaused(ViewerId id, bool on) override;
  bool hasUnpausedViewers() const override;
  std::vector<ViewerId> jpegViewers(const std::vector<ViewerId>& among) const override;
  std::vector<ViewerId> videoViewers(const std::vector<ViewerId>& among) const override;
  std::vector<ViewerId> watchingVideoViewers(const std::vector<ViewerId>& among) const override;
  bool allDecodeHEVC(const std::vector<ViewerId>& among) const override;
  static std::vector<ViewerId> jpegViewers(const std::vector<ViewerId>& among, const std::map<ViewerId, int64_t>& versions);
  static std::vector<ViewerId> videoViewers(const std::vector<ViewerId>& among, const std::map<ViewerId, int64_t>& versions);
  static std::vector<ViewerId> watchingVideoViewers(const std::vector<ViewerId>& among,
                                                    const std::map<ViewerId, int64_t>& versions,
                                                    const std::set<ViewerId>& paused);
  static bool allDecodeHEVC(const std::vector<ViewerId>& among, const std::map<ViewerId, int64_t>& versions,
                            const std::map<ViewerId, std::set<VideoCodec>>& codecs);
  // The "type" of a text message as written (for log lines), or "mensagem".
  static std::string kindOf(std::string_view message);

  // Video.
  void broadcastVideo(const EncodedVideoFrame& frame, int64_t tab, const std::vector<ViewerId>& to) override;
  int64_t unackedFrames(ViewerId id) const override;
  bool keyframeInTransit(const std::vector<ViewerId>& among, HostClock::time_point now) const override;
  FlowMeter takeTraffic() override;
  bool isStalled(ViewerId id) const override;
  void noteAcksEveryFrame(ViewerId id) override;
  // A dead link: silent for more than 30 s, or more than 10 s with frames unacknowledged for more than 10 s.
  static bool isDead(double silentFor, double unackedFor);

  // Pressure, stalls and transport statistics.
  VideoPressure videoPressure(const std::vector<ViewerId>& among) const override;
  VideoPressure videoPressure() const override;
  std::vector<StalledViewerNote> stalledNotes() const override;
  void collectTransfer(ViewerId id, std::function<void(TransferSample)> done) override;
  std::optional<TunnelPath> tunnelPath(ViewerId id) const override;
  void setLinkAlarmFix(bool on);
  void setBlindStartFix(bool on);
  void setAckTrace(bool on);

  // Acknowledgements and goodput.
  void recordAck(ViewerId id, int64_t seq, int64_t sentAtMs) override;
  void recordAck(ViewerId id, int64_t seq, int64_t sentAtMs, int64_t heldMs) override;
  std::optional<int64_t> goodputCap(const std::vector<ViewerId>& among, int64_t ceiling) override;
  std::optional<int64_t> provenGoodputCap(const std::vector<ViewerId>& among) const override;
  void resetGoodput() override;
  std::vector<GoodputSnapshot> goodputSnapshots() const override;
  std::map<ViewerId, GoodputChangeTally> takeGoodputChanges() override;
  std::map<ViewerId, GoodputChangeTally> takeAllGoodputChanges() override;
  std::map<ViewerId, AckRttTally> takeAckRtt() override;
  WireBytes takeWireBytes() override;
  void setAuto(ViewerId id, bool on) override;
  void noteAutoPathChange(ViewerId id) override;
  std::map<ViewerId, RateReading> autoReadings(const std::vector<ViewerId>& among) const override;
  void noteAutoNominal(ViewerId id, std::optional<int64_t> rate) override;

  // Runs one heartbeat now (the timer calls it every 10 s).
  void sweep();
  std::size_t linkCount() const override;
  // Drops the oldest idle waiting link (see `idleHelloDeadline`) that arrived
  // before `before` (any, when unset); false when there is none. The listener
  // asks this when the process runs out of descriptors.
  bool dropOldestIdle(std::optional<HostClock::time_point> before = std::nullopt);

 private:
  std::vector<std::shared_ptr<ViewerLink>> allLinks() const;
  // A home-network link waiting for the engine's decision.
  struct Waiting {
    std::string host;
    HostClock::time_point since;
    bool progressed = false;  // a message arrived since the upgrade
  };

  struct Target {
    std::shared_ptr<ViewerLink> link;
    int64_t version = 1;
    bool paused = false;
  };

  WebSocketServer(boost::asio::io_context& ctx, std::shared_ptr<ServiceAdvertiser> advertiser);
  void received(ViewerId id, std::optional<std::string_view> bytes, bool isMessage, bool isAlive);
  void route(ViewerId id, std::string_view bytes);
  void remove(const std::shared_ptr<ViewerLink>& link, bool abruptly);
  void publish(std::optional<MacAnnouncement> announcement, std::optional<std::string> pairId);
  void noteHeavy(ViewerId id, int64_t bytes);
  void countWire(std::optional<WireCategory> category, int64_t bytes);
  void noteHeavyLocked(ViewerId id, int64_t bytes, HostClock::time_point now);
  std::vector<Target> viewerTargets() const;
  void deliverFrame(std::vector<Target> targets, std::span<const uint8_t> data, int64_t tab, FrameKind kind,
                    bool activeForOldest);
  std::vector<ViewerId> watchingLocked(const std::optional<std::vector<ViewerId>>& among, HostClock::time_point now,
                                       bool stalled) const;
  bool isStalledLocked(ViewerId id, HostClock::time_point now) const;
  double keyframeTransitWindowLocked(ViewerId id) const;
  VideoFramePrefix takeOff(ViewerId id, int64_t bytes, bool keyframe);
  void landed(ViewerId id);
  bool isMarkedLocked(ViewerId id) const;
  void enforceHelloDeadline(ViewerId id, HostClock::duration after, bool idleOnly);
  // The oldest idle waiting link (of `host`, when given), arrived before `before` when given.
  std::optional<ViewerId> oldestIdleLocked(const std::optional<std::string>& host,
                                           std::optional<HostClock::time_point> before) const;
  VideoPressure pressureLocked(const std::optional<std::vector<ViewerId>>& among, HostClock::time_point now) const;
  bool alarmDelayedLocked(bool proposed, ViewerId id, const std::function<LinkAlarmAck()>& ack, HostClock::time_point at);
  void startGoodputLocked(ViewerId id, GoodputEstimator::time_point at);
  void noteGoodputChangeLocked(ViewerId id, const std::optional<GoodputChange>& change);
  GoodputEstimator freshEstimatorLocked(GoodputEstimator::time_point at) const;
  uint32_t nowMs() const;
  void log(const std::string& line) const;

  boost::asio::io_context& ctx_;
  std::unique_ptr<WebSocketListener> listener_;
  std::shared_ptr<ServiceAdvertiser> advertiser_;
  HostClock::time_point startedAt_;

  mutable std::mutex lock_;
  std::set<ViewerId> authed_, locals_, accountless_;
  std::map<ViewerId, Waiting> waiting_;
  std::map<ViewerId, std::shared_ptr<ViewerLink>> byId_;
  // What each device's links hold of large messages being read, against one budget per device.
  DeviceReadBudget readBudget_;
  // Each accepted link's share of it, held by the link itself.
  std::map<ViewerId, std::weak_ptr<DeviceReadBudget::Share>> readShares_;
  std::map<ViewerId, int64_t> versions_;
  std::map<ViewerId, int64_t> inFlight_;
  std::map<ViewerId, LatencyMonitor> latency_;
  std::map<ViewerId, SendLedger> ledgers_;
  FlowMeter traffic_;
  std::map<ViewerId, int64_t> maxFps_;
  std::map<ViewerId, std::set<VideoCodec>> codecs_;
  std::map<ViewerId, std::set<ViewerFeature::Value>> features_;
  std::set<ViewerId> paused_;
  // (viewer, tab) pairs whose video missed a frame: no ordinary frame until a keyframe.
  std::set<std::pair<ViewerId, int64_t>> missedKeyframe_;
  std::map<ViewerId, std::string> deviceNames_;
  std::set<ViewerId> acksEveryFrame_;
  std::map<ViewerId, double> transportRtt_;
  std::map<ViewerId, HostClock::time_point> lastInbound_;
  std::map<ViewerId, NetworkQueueSignal> queueSignals_;
  std::map<ViewerId, GoodputEstimator> goodput_;
  std::map<ViewerId, GoodputChangeTally> goodputChanges_;
  std::map<ViewerId, HostClock::time_point> goodputLoggedAt_;
  std::map<ViewerId, AckRttTally> ackRtt_;
  WireBytes wire_;
  bool fixesLinkAlarm_ = false;
  bool fixesBlindStart_ = false;
  bool tracesAcks_ = false;
  // Automatic rate control per link; its own lock, taken only after the server's.
  mutable AutoLinks autoLinks_{10.0};
  uint16_t videoSeq_ = 0;
  std::optional<MacAnnouncement> announcement_;
  std::optional<std::string> pairingId_;
  bool started_ = false;
  std::function<void(const std::string&)> onTokenRejected_;
  std::deque<std::string> heldRejections_;
};

}  // namespace corvane
