#pragma once
// The client's test kit: reach into private state, a recording link, a
// signing dialer, and a fixture that hands host messages over as the receive
// loop does. Shared by the client's test files.
#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/json.hpp>
#include <turbojpeg.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>

#include "CorvaneCore/Base64.h"
#include "CorvaneCore/Outbound/ServerMessage.h"
#include "TethraKit/Client/KitBackground.h"
#include "TethraKit/Client/MirrorClient.h"
#include "TethraKit/Cloud/AppAccount.h"
#include "TethraKit/Log/ViewerLog.h"
#include "TethraKit/Tunnel/IrohDialer.h"
#include "TethraKit/Tunnel/TunnelProof.h"

namespace json = boost::json;
namespace sm = corvane::sm;

namespace tethra {

// Reaches the client's private state the way adoption and the round would.
struct MirrorClientProbe {
  static void adopt(MirrorClient& c, std::shared_ptr<MirrorLink> link) { c.task_ = std::move(link); }
  // The whole adoption of a round's winner, its receive loop included.
  static void adoptWinner(MirrorClient& c, std::shared_ptr<MirrorLink> link, const std::string& authOk) {
    c.adoptWinner(link, authOk);
  }
  static void runOnMain(MirrorClient& c, std::function<void(MirrorClient&)> job) { c.runOnMain(std::move(job)); }
  static void trustRoute(MirrorClient& c, bool trusted) { c.trustsAuthOkRoute_ = trusted; }
  static void pin(MirrorClient& c, std::optional<std::string> fingerprint) { c.pinnedFingerprint_ = std::move(fingerprint); }
  static void setActiveTab(MirrorClient& c, int64_t tab) { c.activeTabId_ = tab; }
  // What the video intake reports of the stream: frames per second and round trip.
  static void setReadouts(MirrorClient& c, int64_t fps, std::optional<int64_t> latencyMs) {
    c.fps_ = fps;
    c.latencyMs_ = latencyMs;
  }
  static void setShotSeq(MirrorClient& c, int64_t seq) { c.windowShotSeq_ = seq; }
  static int64_t shotSeq(MirrorClient& c) { return c.windowShotSeq_.get(); }
  static void setRescueTarget(MirrorClient& c, std::optional<RescueTarget> t) { c.rescueTarget_ = std::move(t); }
  static void setDisplayFrameArrived(MirrorClient& c, bool v) { c.displayFrameArrived_ = v; }
  static void setConnected(MirrorClient& c, bool v) { c.setIsConnected(v); }
  static void linkLost(MirrorClient& c, const std::string& reason) { c.markDisconnected(reason); }
  static void setWindows(MirrorClient& c, MirrorClient::Windows w) { c.windows_ = std::move(w); }
  static void send(MirrorClient& c, const json::object& m) { c.send(m); }
  static std::optional<int64_t> pendingMetaViewport(MirrorClient& c) { return c.pendingMetaViewport_.get(); }
  static bool awaitingFirstFrame(MirrorClient& c) { return c.isAwaitingFirstFrame_.get(); }
  // The state the message families read and write.
  static void setReactivating(MirrorClient& c, int64_t tab) { c.reactivating_ = tab; }
  static int64_t reactivating(MirrorClient& c) { return c.reactivating_.get(); }
  static std::optional<boost::json::object> deferredTabs(MirrorClient& c) { return c.deferredTabs_.get(); }
  static void setReactivationTimeout(MirrorClient& c, std::optional<MirrorClient::Time> t) { c.reactivationTimeout_ = t; }
  static bool hasReactivationTimeout(MirrorClient& c) { return c.reactivationTimeout_.get().has_value(); }
  static void setPromptsAsWindows(MirrorClient& c, MirrorClient::IdSet ids) { c.promptsAsWindows_ = std::move(ids); }
  static void answerDialog(MirrorClient& c, int64_t id) {
    c.answeredDialogs_.mutate([&](auto& a) { a[id] = corvane::HostClock::now(); });
  }
  static bool dialogAnswered(MirrorClient& c, int64_t id) { return c.answeredDialogs_.get().count(id) > 0; }
  static FindChannel& findChannel(MirrorClient& c) { return c.findChannel_; }
  static AgentFileReplies& fileReplies(MirrorClient& c) { return c.fileReplies_; }
  static ShelfReplies& shelfReplies(MirrorClient& c) { return c.shelfReplies_; }
  static mct::FilePanelReplies& filePanelReplies(MirrorClient& c) { return c.filePanelReplies_; }
  static MacMenuReplies& menuReplies(MirrorClient& c) { return c.menuReplies_; }
  static void setMenuIds(MirrorClient& c, std::function<std::string()> ids) { c.menuIds_ = std::move(ids); }
  static RidirirChannel& ridirirChannel(MirrorClient& c) { return c.ridirirChannel_; }
  static TerminalChannel& terminalChannel(MirrorClient& c) { return c.terminalChannel_; }
  static void waitUnlock(MirrorClient& c, std::string id, std::function<void(UnlockSecretOutcome)> w) {
    c.unlockSecretWaiters_[std::move(id)] = std::move(w);
  }
  static void waitVoice(MirrorClient& c, std::string id, std::function<void(VoiceGrantAnswer)> w) {
    c.voiceGrantWaiters_.mutate([&](auto& m) { m[std::move(id)] = std::move(w); });
  }
  static ClipboardPutReplies& putReplies(MirrorClient& c) { return c.putReplies_; }
  static const mct::ClipboardRequests& clipboardRequests(MirrorClient& c) { return c.clipboardRequests_.get(); }
  static void setClipboardSync(MirrorClient& c, std::optional<ClipboardSync> s) { c.clipboardSync_ = s; }
  static void setMacClipboardCount(MirrorClient& c, std::optional<int64_t> n) { c.macClipboardCount_ = n; }
  static void setChangedAt(MirrorClient& c, std::optional<MirrorClient::WallTime> mac,
                           std::optional<MirrorClient::WallTime> phone) {
    c.macChangedAt_ = mac;
    c.phoneChangedAt_ = phone;
  }
  static void setClipboardPrimed(MirrorClient& c, bool v) { c.clipboardPrimed_ = v; }
  static void setTerminalState(MirrorClient& c, TerminalHostState s) { c.terminalState_ = s; }
  static void setHostCapabilities(MirrorClient& c, HostCapabilities h) { c.hostCapabilities_ = std::move(h); }
  static void setControlError(MirrorClient& c, std::optional<std::string> e) { c.controlError_ = std::move(e); }
  static int64_t agentPointerSerial(MirrorClient& c) { return c.agentPointerSerial_.get(); }
  static void setThumbnails(MirrorClient& c, mct::ImagesById t) { c.thumbnails_ = std::move(t); }
  static void setTabs(MirrorClient& c, MirrorClient::Tabs t) { c.tabs_ = std::move(t); }
  static HeavyIds heavyState(MirrorClient& c) { return c.heavyState_.get(); }
  static void setHeavyCache(MirrorClient& c, std::optional<HeavyCache> h) { c.heavyCache_ = std::move(h); }
  static std::optional<int64_t> wallpaperSignature(MirrorClient& c) { return c.wallpaperSignature_.get(); }
  static bool transcriptLoaded(MirrorClient& c) { return c.transcriptLoaded_.get(); }
  static void setConnectGeneration(MirrorClient& c, int64_t g) { c.connectGeneration_ = g; }
  static bool hasPushObserver(MirrorClient& c) { return c.pushTokenObserver_.get().active(); }
  static std::optional<ClipboardSync> clipboardSync(MirrorClient& c) { return c.clipboardSync_.get(); }
  static bool micInstallAsked(MirrorClient& c) { return c.micInstallAsked_.get(); }
  static void setMicInstallAsked(MirrorClient& c, bool v) { c.micInstallAsked_ = v; }
  static void setMicLive(MirrorClient& c, bool v) { c.micLive_ = v; }
  static void setMicOpening(MirrorClient& c, bool v) { c.micOpening_ = v; }
  static bool micOpening(MirrorClient& c) { return c.micOpening_.get(); }
  static void setHostUpdate(MirrorClient& c, std::optional<HostUpdateState> s) { c.hostUpdate_ = std::move(s); }
  static std::vector<std::string> dispatchTable();
  // The texts the dispatcher resolves wrongly: each known type must find its
  // own handler, and the texts near one (letter case, a letter more or less or
  // changed) none unless known themselves.
  static std::vector<std::string> dispatchLookupFaults();
  // The tab front and the viewer's settings.
  static void armReactivation(MirrorClient& c, int64_t tab) {
    c.reactivating_ = tab;
    c.armReactivation(tab);
  }
  static std::optional<ReturningTab> returningTab(MirrorClient& c) { return c.returningTab_; }
  static void setApps(MirrorClient& c, std::vector<AppSummary> apps) { c.apps_ = std::move(apps); }
  static void setHelloPaused(MirrorClient& c, bool v) { c.helloPaused_ = v; }
  static void setHostScaleBase(MirrorClient& c, std::optional<int64_t> v) { c.hostScaleBase_ = v; }
  static void setDeskPrint(MirrorClient& c, std::optional<int64_t> v) { c.deskPrint_.set(v); }
  static void setHostUpdateLostAt(MirrorClient& c, std::optional<MirrorClient::Time> t) { c.hostUpdateLostAt_ = t; }
  static std::optional<MirrorClient::Time> hostUpdateLostAt(MirrorClient& c) { return c.hostUpdateLostAt_.get(); }
  static void setAwaitingResetEcho(MirrorClient& c, bool v) { c.awaitingResetEcho_ = v; }
  static bool awaitingResetEcho(MirrorClient& c) { return c.awaitingResetEcho_.get(); }
  static void setConversationDeleting(MirrorClient& c, std::set<std::string> ids) {
    c.conversationHistory_.mutate([&](ConversationHistory& h) { h.deleting = std::move(ids); });
  }
  static void setTranscriptLoaded(MirrorClient& c, bool v) { c.transcriptLoaded_ = v; }
  static void setHeavyIds(MirrorClient& c, HeavyIds ids) { c.heavyState_.set(std::move(ids)); }
  static const std::optional<HostUpdateLedgerStore>& hostUpdateStore(MirrorClient& c) { return c.hostUpdateStore_; }
  static void setSystemDialogs(MirrorClient& c, std::vector<SystemDialogCard> d) { c.systemDialogs_ = std::move(d); }
  static void setSystemPrompts(MirrorClient& c, std::vector<SystemPromptCard> p) { c.systemPrompts_ = std::move(p); }
  static void setContextMenu(MirrorClient& c, std::optional<MacContextMenu> m) { c.contextMenu_ = std::move(m); }
  static void setFilePanel(MirrorClient& c, std::optional<FilePanelPrompt> p) { c.filePanel_ = std::move(p); }
  // The assistant's conversation.
  static void usePersister(MirrorClient& c, AgentTranscriptPersister p) { c.transcriptPersister_ = std::move(p); }
  static void setPromptsHeld(MirrorClient& c, MirrorClient::IdSet ids) { c.promptsHeldByRodazi_ = std::move(ids); }
  static void setHostVersion(MirrorClient& c, std::optional<std::string> v) { c.hostVersion_ = std::move(v); }
  static void setAgentPointers(MirrorClient& c, mct::AgentPointers p) { c.agentPointers_ = std::move(p); }
  static void setRodaziWindows(MirrorClient& c, MirrorClient::IdSet ids) { c.rodaziWindowIds_ = std::move(ids); }
  static void setVideoSize(MirrorClient& c, VideoPixelSize size) { c.videoSize_ = size; }
  static int64_t findRequests(MirrorClient& c) { return c.findRequests_.get(); }
  static void setPrecision(MirrorClient& c, std::optional<PrecisionTouchOffer> o, std::optional<PrecisionTouchAnalysis> a) {
    c.precisionOffer_ = std::move(o);
    c.precisionAnalysis_ = std::move(a);
  }
};

}  // namespace tethra

using namespace tethra;

namespace mirrorclienttest {

// Runs a request on the main strand; its result once it has ended.
template <class T>
struct Started {
  std::shared_ptr<std::optional<T>> result = std::make_shared<std::optional<T>>();
  std::shared_ptr<boost::asio::cancellation_signal> cancel = std::make_shared<boost::asio::cancellation_signal>();
  bool done() const { return result->has_value(); }
  const T& operator*() const { return **result; }
};

template <class T>
Started<T> start(boost::asio::io_context& ctx, boost::asio::awaitable<T> request) {
  Started<T> s;
  boost::asio::co_spawn(
      ctx, std::move(request),
      boost::asio::bind_cancellation_slot(s.cancel->slot(), [r = s.result](std::exception_ptr e, T value) {
        if (e) std::rethrow_exception(e);
        *r = std::move(value);
      }));
  return s;
}

// A link that records what is written on it and can be told to fail sends.
class RecordingLink : public MirrorLink {
 public:
  std::vector<std::string> sent;
  std::optional<LinkError> sendFailure;
  std::string label() const override { return "recording"; }
  MirrorPath path() const override { return MirrorPath::localNetwork; }
  void resume() override {}
  void sendText(std::string text, LinkCompletion completion) override {
    sent.push_back(std::move(text));
    completion(sendFailure);
  }
  void sendData(std::vector<uint8_t>, LinkCompletion completion) override { completion(std::nullopt); }
  void receive(LinkReceiver) override {}
  void sendPing(LinkCompletion completion) override { completion(std::nullopt); }
  void cancel() override {}
};

// A dialer that only signs, with a fixed signature.
class SigningDialer : public IrohDialing {
 public:
  std::vector<std::vector<uint8_t>> signedMessages;
  std::shared_ptr<MirrorLink> dial(const IrohRoute&, const std::vector<std::string>&) override { return nullptr; }
  std::optional<std::vector<uint8_t>> sign(std::span<const uint8_t> bytes) override {
    signedMessages.emplace_back(bytes.begin(), bytes.end());
    return std::vector<uint8_t>{0xAB, 0x01};
  }
};

// A small JPEG picture of one colour, as Base64 text.
inline std::string jpegText(uint8_t shade, int side = 8) {
  std::vector<uint8_t> pixels(std::size_t(side) * std::size_t(side) * 4, shade);
  tjhandle handle = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  tjCompress2(handle, pixels.data(), side, 0, side, TJPF_RGBA, &out, &size, TJSAMP_444, 90, 0);
  std::string text = corvane::Base64::encode(std::span<const uint8_t>(out, size));
  tjFree(out);
  tjDestroy(handle);
  return text;
}
inline std::string encoded(const corvane::ServerMessage& m) {
  auto text = m.encode();
  EXPECT_TRUE(text);
  return text.value_or("");
}

class MirrorClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("VORN_VIEWER_LOG", (::testing::TempDir() + "mirror-client-viewer.log").c_str(), 0);
    // The keychain is the test's own; a widget credential is held, so none is asked for on connecting.
    KitSecrets::install(std::make_shared<platform::MemorySecretStore>());
    WidgetVault::setCredential(WidgetCredential{"vorn_held", "https://cloud.example"});
    client = MirrorClient::make(main, ConnectionRole::main);
    logStart = logSize();
  }

  // Hands a host message over as the receive loop does and lets the main strand run.
  void deliver(std::string_view text) {
    client->handleControl(text);
    main.restart();
    main.poll();
  }
  void deliver(const corvane::ServerMessage& m) { deliver(encoded(m)); }

  static std::size_t logSize() {
    ViewerLog::flush();
    std::ifstream in(ViewerLog::filePath(), std::ios::binary | std::ios::ate);
    return in ? std::size_t(in.tellg()) : 0;
  }
  // The lines of this client's log written since the fixture started.
  std::vector<std::string> clientLog() {
    ViewerLog::flush();
    std::ifstream in(ViewerLog::filePath(), std::ios::binary);
    in.seekg(std::streamoff(logStart));
    std::vector<std::string> lines;
    std::string line;
    std::string prefix = "[" + client->tag() + "] ";
    while (std::getline(in, line)) {
      auto at = line.find(prefix);
      if (at != std::string::npos) lines.push_back(line.substr(at));
    }
    return lines;
  }

  boost::asio::io_context main;
  std::shared_ptr<MirrorClient> client;
  std::size_t logStart = 0;
};

// The fixture with the main strand run in virtual time and every message the
// client sends kept in `sent`, in order.
class SendingClientTest : public MirrorClientTest {
 protected:
  void SetUp() override {
    MirrorClientTest::SetUp();
    driver = std::make_unique<corvane::VirtualTimeDriver>(main);
    client->onSendForTests([this](const json::object& m) { sent.push_back(m); });
  }
  void TearDown() override {
    client.reset();
    driver.reset();
    corvane::HostClock::useRealTime();
  }

  std::unique_ptr<corvane::VirtualTimeDriver> driver;
  std::vector<json::object> sent;
};

// Counts the announcements of every stored observable property.
struct AnnouncementCounter {
  explicit AnnouncementCounter(MirrorClient& c) {
#define MCT_OBSERVE(access, kind, T, n, init)                                                      \
  observations.push_back(c.registrar()->observe(#n, [this](std::string_view p, auto phase) {      \
    if (phase == ObservationRegistrar::Phase::didSet) changed.emplace_back(p);                     \
  }));
    TETHRA_MIRROR_CLIENT_STATE(MCT_OBSERVE)
#undef MCT_OBSERVE
  }
  std::vector<ObservationRegistrar::Observation> observations;
  std::vector<std::string> changed;
};

}  // namespace mirrorclienttest

