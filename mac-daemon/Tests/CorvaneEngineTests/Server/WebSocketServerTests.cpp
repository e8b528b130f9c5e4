#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <deque>
#include <map>

#include "CorvaneCore/Async.h"
#include "CorvaneEngine/Server/WebSocketServer.h"
#include "FakeLink.h"

using namespace corvane;
using corvane::testing::FakeLink;
using namespace std::chrono_literals;

namespace {

struct ServerTest : ::testing::Test {
  boost::asio::io_context ctx;
  std::unique_ptr<VirtualTimeDriver> driver = std::make_unique<VirtualTimeDriver>(ctx);
  std::shared_ptr<RecordingAdvertiser> advertiser = std::make_shared<RecordingAdvertiser>();
  std::shared_ptr<WebSocketServer> server;
  std::vector<std::string> events;
  std::vector<std::string> logs;

  void SetUp() override {
    std::string error;
    WebSocketServer::Options options;
    options.listen = false;
    server = WebSocketServer::make(ctx, options, advertiser, error);
    ASSERT_TRUE(server);
    server->onControl = [this](ViewerId id, const ClientMessage& m) {
      events.push_back("control " + std::to_string(id) + " " + std::to_string(static_cast<int>(m.kind())));
    };
    server->onMic = [this](ViewerId id, std::vector<uint8_t> p) {
      events.push_back("mic " + std::to_string(id) + " " + std::to_string(p.size()));
    };
    server->onLinkGone = [this](ViewerId id) { events.push_back("link gone " + std::to_string(id)); };
    server->onViewerGone = [this](ViewerId id) { events.push_back("viewer gone " + std::to_string(id)); };
    server->onViewers = [this](int64_t n) { events.push_back("viewers " + std::to_string(n)); };
    server->onLocalGone = [this](ViewerId id) { events.push_back("local gone " + std::to_string(id)); };
    server->onDrained = [this] { events.push_back("drained"); };
    server->onLog = [this](const std::string& l) { logs.push_back(l); };
    server->start();
  }

  std::shared_ptr<FakeLink> connect(int64_t version = 3, bool authed = true, std::string host = "192.168.1.20") {
    auto link = std::make_shared<FakeLink>(ViewerTransport::websocket, host);
    server->accept(link);
    if (authed) server->markAuthed(link->id(), version);
    return link;
  }
};

}  // namespace

TEST_F(ServerTest, RoutesTextToTheEngineAndMicrophoneOnlyFromAdmittedViewers) {
  auto link = connect(3, false);
  link->deliver(R"({"type":"keyframe"})");
  link->deliver(R"({"type":"nonsense"})");
  link->deliver("");  // empty: text that does not decode
  std::string mic = std::string("\xE5\x00\x08\x00", 4) + std::string(10, 'a');
  link->deliver(mic);  // not admitted yet: dropped
  server->markAuthed(link->id(), 3);
  link->deliver(mic);
  link->deliver(std::string("\xE5\x00\x02\x00zz", 6));  // a video frame from a viewer: dropped
  link->deliver(std::string("\xE5\x00\x04\x00zz", 6));  // kind 4 is unassigned: dropped
  ASSERT_EQ(events.size(), 3u) << ::testing::PrintToString(events);
  EXPECT_EQ(events[0].rfind("control ", 0), 0u);
  EXPECT_EQ(events[1], "viewers 1");
  EXPECT_EQ(events[2], "mic " + std::to_string(link->id()) + " 10");
}

TEST_F(ServerTest, SweepPingsLiveLinksAndDropsSilentOnes) {
  auto quiet = connect();
  auto chatty = connect();
  events.clear();
  driver->runFor(10s);  // first heartbeat: both get an empty ping
  EXPECT_EQ(quiet->takeSent().size(), 1u);
  chatty->takeSent();
  driver->runFor(20s);  // 30 s of silence exactly: kept
  chatty->deliver("", false, true);  // a pong proves the link alive
  EXPECT_TRUE(quiet->cancels.empty());
  driver->runFor(10s);  // 40 s: the quiet one is dead
  ASSERT_FALSE(quiet->cancels.empty());
  EXPECT_TRUE(quiet->cancels[0]);  // abruptly
  EXPECT_TRUE(chatty->cancels.empty());
  ASSERT_FALSE(logs.empty());
  EXPECT_EQ(logs.back(), "conexão sem resposta há 40 s · encerrada");
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(events.begin(), events.begin() + 3),
            (std::vector<std::string>{"link gone " + std::to_string(quiet->id()),
                                      "viewer gone " + std::to_string(quiet->id()), "viewers 1"}));
  EXPECT_EQ(server->linkCount(), 1u);
}

TEST_F(ServerTest, DeadLinkRule) {
  struct Case {
    double silent, unacked;
    bool dead;
  } cases[] = {{30, 0, false}, {30.001, 0, true}, {12, 11, true}, {9, 60, false}, {11, 10, false}};
  for (const auto& c : cases) EXPECT_EQ(WebSocketServer::isDead(c.silent, c.unacked), c.dead) << c.silent << " " << c.unacked;
}

TEST_F(ServerTest, LinksThatNeverSayHelloAreDropped) {
  auto admitted = connect(3, true);
  auto idle = connect(3, false, "10.0.0.9");
  auto talking = connect(3, false, "10.0.0.9");
  auto pinging = connect(3, false, "10.0.0.9");
  driver->runFor(1s);
  talking->deliver(R"({"type":"pair_request"})");  // a message is progress
  pinging->deliver("", false, true);                 // a pong is not
  driver->runFor(WebSocketServer::idleHelloDeadline - 1s - 1ms);
  EXPECT_TRUE(idle->cancels.empty());
  driver->runFor(2ms);
  EXPECT_EQ(idle->cancels, std::vector<bool>{true});
  EXPECT_EQ(pinging->cancels, std::vector<bool>{true});
  EXPECT_TRUE(talking->cancels.empty());
  EXPECT_NE(std::find(logs.begin(), logs.end(), "conexão sem hello há 5s · encerrada"), logs.end());
  // A link that is talking has the longer deadline, but not forever.
  driver->runFor(WebSocketServer::helloDeadline - WebSocketServer::idleHelloDeadline);
  EXPECT_EQ(talking->cancels, std::vector<bool>{true});
  EXPECT_NE(std::find(logs.begin(), logs.end(), "conexão sem hello há 20s · encerrada"), logs.end());
  EXPECT_TRUE(admitted->cancels.empty());
}

TEST_F(ServerTest, ANewcomerTakesTheOldestIdlePlace) {
  // One address that holds its idle places gives up its own oldest one.
  std::vector<std::shared_ptr<FakeLink>> here;
  for (std::size_t i = 0; i < WebSocketServer::maxWaitingPerHost; ++i) {
    here.push_back(connect(3, false, "10.0.0.7"));
    driver->runFor(10ms);
  }
  auto neighbour = connect(3, false, "10.0.0.7");
  EXPECT_TRUE(neighbour->cancels.empty());
  EXPECT_EQ(here[0]->cancels, std::vector<bool>{true});
  for (std::size_t i = 1; i < here.size(); ++i) EXPECT_TRUE(here[i]->cancels.empty()) << i;
  here[1]->deliver(R"({"type":"pair_request"})");  // saying something: not idle, not counted
  // The address now holds 7 idle links and one talking: one more idle fits without pushing anyone.
  auto another = connect(3, false, "10.0.0.7");
  EXPECT_TRUE(here[2]->cancels.empty());
  EXPECT_TRUE(another->cancels.empty());
  // Eight idle again: the next one pushes out the oldest idle, not the talking one.
  auto third = connect(3, false, "10.0.0.7");
  EXPECT_TRUE(here[1]->cancels.empty());
  EXPECT_EQ(here[2]->cancels, std::vector<bool>{true});
  EXPECT_TRUE(third->cancels.empty());
  // Another address is not touched by this one's places.
  auto otherHost = connect(3, false, "10.0.0.8");
  EXPECT_TRUE(otherHost->cancels.empty());
  EXPECT_NE(std::find(logs.begin(), logs.end(), "conexão sem hello dispensada · 10.0.0.7 · o lugar vai para uma nova"),
            logs.end());
}

TEST_F(ServerTest, FullPlacesPushOutTheOldestIdleLinkOfAnyone) {
  std::vector<std::shared_ptr<FakeLink>> strangers;
  for (std::size_t i = 0; i < WebSocketServer::maxWaiting; ++i) {
    strangers.push_back(connect(3, false, "10.1.0." + std::to_string(i)));
    driver->runFor(1ms);
  }
  strangers[0]->deliver(R"({"type":"pair_request"})");  // the oldest is talking: it stays
  auto device = connect(3, false, "192.168.1.30");
  EXPECT_TRUE(device->cancels.empty());
  EXPECT_TRUE(strangers[0]->cancels.empty());
  EXPECT_EQ(strangers[1]->cancels, std::vector<bool>{true});
  for (std::size_t i = 2; i < strangers.size(); ++i) EXPECT_TRUE(strangers[i]->cancels.empty()) << i;
  // Authenticated links hold no place at all.
  server->markAuthed(device->id(), 3);
  auto next = connect(3, false, "192.168.1.31");
  EXPECT_TRUE(next->cancels.empty());
  EXPECT_TRUE(strangers[2]->cancels.empty());
}

TEST_F(ServerTest, WhenEveryWaitingLinkIsTalkingANewcomerIsRefused) {
  std::vector<std::shared_ptr<FakeLink>> talking;
  for (std::size_t i = 0; i < WebSocketServer::maxWaiting; ++i) {
    talking.push_back(connect(3, false, "10.2.0." + std::to_string(i % 200)));
    talking.back()->deliver(R"({"type":"pair_request"})");
  }
  auto late = connect(3, false, "10.3.0.1");
  EXPECT_EQ(late->cancels, std::vector<bool>{true});
  for (const auto& t : talking) EXPECT_TRUE(t->cancels.empty());
  EXPECT_EQ(logs.back(), "conexão recusada · 10.3.0.1 · esperas demais sem hello");
}

TEST_F(ServerTest, ShortOfDescriptorsTheOldestIdleLinkGoes) {
  auto oldest = connect(3, false, "10.0.0.1");
  driver->runFor(1s);
  auto talking = connect(3, false, "10.0.0.2");
  talking->deliver(R"({"type":"pair_request"})");
  auto younger = connect(3, false, "10.0.0.3");
  auto viewer = connect();
  // Only links older than the listener's own oldest handshake are asked for.
  EXPECT_FALSE(server->dropOldestIdle(HostClock::now() - 2s));
  EXPECT_TRUE(server->dropOldestIdle(HostClock::now()));
  EXPECT_EQ(oldest->cancels, std::vector<bool>{true});
  EXPECT_TRUE(server->dropOldestIdle());
  EXPECT_EQ(younger->cancels, std::vector<bool>{true});
  EXPECT_FALSE(server->dropOldestIdle());
  EXPECT_TRUE(talking->cancels.empty());
  EXPECT_TRUE(viewer->cancels.empty());
  EXPECT_NE(std::find(logs.begin(), logs.end(), "conexão sem hello dispensada · 10.0.0.1 · faltam descritores"),
            logs.end());
}

TEST_F(ServerTest, RemovalReportsInOrderAndForgetsTheViewer) {
  auto local = connect(3, false);
  server->markLocal(local->id());
  auto viewer = connect();
  server->setDevice(viewer->id(), "iPad");
  events.clear();
  local->events.closed();
  viewer->events.closed();
  // A second closed report (a real link makes one when cancelled after it
  // ended, inline on its own executor) neither cancels nor reports again.
  viewer->events.closed();
  EXPECT_EQ(events, (std::vector<std::string>{
                        "link gone " + std::to_string(local->id()), "local gone " + std::to_string(local->id()),
                        "link gone " + std::to_string(viewer->id()), "viewer gone " + std::to_string(viewer->id()),
                        "viewers 0"}));
  EXPECT_EQ(viewer->cancels, (std::vector<bool>{false}));
  EXPECT_FALSE(server->deviceName(viewer->id()));
  // Marks for a removed link are ignored.
  server->markAuthed(viewer->id(), 3);
  EXPECT_FALSE(server->isAuthed(viewer->id()));
}

TEST_F(ServerTest, TextDeliveryFollowsTheRoles) {
  auto device = connect();
  auto local = connect(3, false);
  server->markLocal(local->id());
  auto accountless = connect(3, false);
  server->markAccountless(accountless->id());

  server->broadcastText(sm::LockState{.locked = true});
  server->broadcastText(sm::Tabs{});
  EXPECT_EQ(device->takeSent().size(), 2u);
  auto toLocal = local->takeSent();
  ASSERT_EQ(toLocal.size(), 1u);
  EXPECT_EQ(WebSocketServer::kindOf(toLocal[0].bytes), "lock_state");
  EXPECT_TRUE(accountless->takeSent().empty());  // not authenticated: no broadcasts

  server->send(accountless->id(), sm::Tabs{});
  server->send(accountless->id(), sm::Error{.message = "x"});
  auto toAccountless = accountless->takeSent();
  ASSERT_EQ(toAccountless.size(), 1u);
  EXPECT_EQ(WebSocketServer::kindOf(toAccountless[0].bytes), "error");
  server->send(local->id(), sm::Tabs{});
  EXPECT_TRUE(local->takeSent().empty());
}

TEST_F(ServerTest, KindOfReadsTheFirstTypeKey) {
  EXPECT_EQ(WebSocketServer::kindOf(R"({"type":"tabs","x":{"type":"y"}})"), "tabs");
  EXPECT_EQ(WebSocketServer::kindOf(R"({"type": "tabs"})"), "mensagem");
  EXPECT_EQ(WebSocketServer::kindOf(R"({"a":1})"), "mensagem");
  EXPECT_EQ(WebSocketServer::kindOf("{\"type\":\"a\xFF\"}"), "a\xEF\xBF\xBD");
}

TEST_F(ServerTest, FramesReachViewersByVersionAndPause) {
  auto v1 = connect(1), v2 = connect(2), v3 = connect(3), v3paused = connect(3);
  server->setVideoPaused(v3paused->id(), true);
  std::vector<uint8_t> jpeg(100, 0xAB);
  server->broadcastFrame(jpeg, 7, FrameKind::full, false);
  EXPECT_TRUE(v1->takeSent().empty());
  EXPECT_EQ(v2->takeSent().size(), 1u);
  EXPECT_TRUE(v3->takeSent().empty());
  server->broadcastFrame(jpeg, 7, FrameKind::full, true);
  auto bare = v1->takeSent();
  ASSERT_EQ(bare.size(), 1u);
  EXPECT_EQ(bare[0].bytes.size(), 100u);  // no header for the oldest viewers
  v2->takeSent();
  server->broadcastFrame(jpeg, 7, FrameKind::thumbnail, false);
  EXPECT_TRUE(v1->takeSent().empty());
  EXPECT_EQ(v2->takeSent().size(), 1u);
  auto thumb = v3paused->takeSent();
  ASSERT_EQ(thumb.size(), 1u);
  EXPECT_EQ(thumb[0].bytes.substr(0, 4), std::string("\xE5\x07\x01\x00", 4));
  EXPECT_EQ(v3->takeSent().size(), 1u);

  // A large still opens the heavy window of a video viewer even though it is not sent to it.
  std::vector<uint8_t> big(64'000 - 4, 1);
  server->broadcastFrame(big, 7, FrameKind::full, true);
  EXPECT_TRUE(v3->takeSent().empty());
  EXPECT_EQ(server->unackedFrames(v3->id()), 0);
  bool sentShot = false;
  server->sendShot(jpeg, 999999, [&] { sentShot = true; });
  EXPECT_TRUE(sentShot);  // unknown viewer: processed at once
  server->sendShot(jpeg, v3->id(), {});
  EXPECT_EQ(v3->takeSent().size(), 1u);
}

TEST_F(ServerTest, VideoCopiesShareOnePictureWithTheirOwnPrefix) {
  auto a = connect(3), b = connect(3), old = connect(2), paused = connect(3);
  server->setVideoPaused(paused->id(), true);
  a->holdCompletions = true;
  EncodedVideoFrame frame;
  frame.data = std::vector<uint8_t>(1000, 9);
  frame.isKeyframe = true;
  frame.codec = VideoCodec::hevc;
  frame.parameterSets = {{1, 2, 3}, {4, 5}};
  std::vector<ViewerId> to{a->id(), b->id(), old->id(), paused->id()};
  server->broadcastVideo(frame, 5, to);
  auto sa = a->takeSent(), sb = b->takeSent();
  ASSERT_EQ(sa.size(), 2u);
  ASSERT_EQ(sb.size(), 2u);
  EXPECT_TRUE(old->takeSent().empty());
  EXPECT_TRUE(paused->takeSent().empty());
  // The configuration frame carries the HEVC flag; the video frame only the keyframe flag.
  EXPECT_EQ(sa[0].bytes.substr(0, 4), std::string("\xE5\x05\x03\x02", 4));
  EXPECT_EQ(sa[1].bytes.substr(0, 4), std::string("\xE5\x05\x02\x01", 4));
  EXPECT_TRUE(sa[1].sharedBody);
  EXPECT_EQ(sa[1].bytes.size(), 4u + 8u + 1000u);
  auto seqA = VideoFramePrefix::parse(std::span<const uint8_t>(
      reinterpret_cast<const uint8_t*>(sa[1].bytes.data()) + 4, sa[1].bytes.size() - 4));
  auto seqB = VideoFramePrefix::parse(std::span<const uint8_t>(
      reinterpret_cast<const uint8_t*>(sb[1].bytes.data()) + 4, sb[1].bytes.size() - 4));
  ASSERT_TRUE(seqA && seqB);
  EXPECT_EQ(seqA->prefix.seq, 1);
  EXPECT_EQ(seqB->prefix.seq, 2);
  EXPECT_EQ(seqA->prefix.rttMs, 0);
  auto traffic = server->takeTraffic();
  EXPECT_EQ(traffic.sent, 2);
  EXPECT_EQ(traffic.keyframes, 2);
  EXPECT_EQ(traffic.videoBytes, 2 * (1000 + static_cast<int64_t>(sa[0].bytes.size())));
  EXPECT_EQ(server->unackedFrames(a->id()), 1);
  EXPECT_TRUE(server->keyframeInTransit(to, HostClock::now() + 1400ms));
  EXPECT_FALSE(server->keyframeInTransit(to, HostClock::now() + 1600ms));

  // b completed its copy at once: nobody has more than one in flight, so drained.
  EXPECT_EQ(std::count(events.begin(), events.end(), "drained"), 1);
  // b acknowledges its copy; a does not, and after 3 s it is stalled and gets no video.
  events.clear();
  server->recordAck(b->id(), seqB->prefix.seq, seqB->prefix.sentAtMs);
  EXPECT_EQ(server->unackedFrames(b->id()), 0);
  EXPECT_EQ(events, std::vector<std::string>{"drained"});
  driver->runFor(3500ms);
  EXPECT_TRUE(server->isStalled(a->id()));
  frame.isKeyframe = false;
  server->broadcastVideo(frame, 5, to);
  EXPECT_TRUE(a->takeSent().empty());
  EXPECT_FALSE(b->takeSent().empty());
}

// A viewer a picture skipped (silent, or paused) takes up the tab's stream
// again only at a keyframe; a viewer that never missed one gets every frame.
TEST_F(ServerTest, AViewerThatMissedFramesWaitsForAKeyframe) {
  auto silent = connect(3), steady = connect(3), paused = connect(3);
  const std::vector<ViewerId> to{silent->id(), steady->id(), paused->id()};
  auto video = [&](bool key, int64_t tab = 5) {
    EncodedVideoFrame f;
    f.data = std::vector<uint8_t>(100, key ? 1 : 2);
    f.isKeyframe = key;
    if (key) f.parameterSets = {{1, 2}, {3}};
    server->broadcastVideo(f, tab, to);
  };
  // The video frames (kind 2) a link got since the last look, K or P each;
  // acknowledged at once unless kept for later.
  std::vector<VideoFramePrefix> kept;
  auto got = [&](const std::shared_ptr<FakeLink>& link, bool acking = true) {
    std::string out;
    for (const auto& m : link->takeSent()) {
      if (m.bytes.size() < 4 || uint8_t(m.bytes[2]) != uint8_t(FrameKind::video)) continue;
      out += (uint8_t(m.bytes[3]) & VideoFrameFlags::keyframe) ? 'K' : 'P';
      const auto p = VideoFramePrefix::parse(std::span<const uint8_t>(
          reinterpret_cast<const uint8_t*>(m.bytes.data()) + 4, m.bytes.size() - 4));
      if (!p) continue;
      if (acking) server->recordAck(link->id(), p->prefix.seq, p->prefix.sentAtMs);
      else kept.push_back(p->prefix);
    }
    return out;
  };
  video(true);
  video(false);
  EXPECT_EQ(got(silent, false), "KP");
  EXPECT_EQ(got(steady), "KP");
  EXPECT_EQ(got(paused), "KP");

  // `silent` acknowledges nothing for 3.5 s and `paused` pauses: both miss the
  // next frames, among them a keyframe (the window changed size meanwhile).
  server->setVideoPaused(paused->id(), true);
  driver->runFor(3500ms);
  ASSERT_TRUE(server->isStalled(silent->id()));
  video(false);
  video(true);
  video(false);
  EXPECT_EQ(got(silent), "");
  EXPECT_EQ(got(paused), "");
  EXPECT_EQ(got(steady), "PKP");

  // Both come back; the ordinary frames encoded before their keyframe pass them by.
  ASSERT_EQ(kept.size(), 2u);
  for (const auto& p : kept) server->recordAck(silent->id(), p.seq, p.sentAtMs);
  ASSERT_FALSE(server->isStalled(silent->id()));
  server->setVideoPaused(paused->id(), false);
  video(false);
  video(false, 6);  // another tab's chain is its own: it was never broken
  EXPECT_EQ(got(silent), "P");
  EXPECT_EQ(got(paused), "P");
  EXPECT_EQ(got(steady), "PP");
  video(true);
  video(false);
  EXPECT_EQ(got(silent), "KP");
  EXPECT_EQ(got(paused), "KP");
  EXPECT_EQ(got(steady), "KP");
}

TEST_F(ServerTest, BonjourAnnouncementAndPairingId) {
  server->advertisePairing(std::string("P123"));
  auto s = advertiser->current();
  ASSERT_TRUE(s);
  EXPECT_EQ(s->type, "_vorn._tcp");
  EXPECT_EQ(s->txt, (std::map<std::string, std::string>{{"pid", "P123"}}));
  server->announce(MacAnnouncement{"Studio", "Mac14,13", "2.1", std::nullopt});
  EXPECT_EQ(advertiser->current()->txt.at("pid"), "P123");
  EXPECT_EQ(advertiser->current()->txt.at("name"), "Studio");
  server->announce(std::nullopt);
  EXPECT_EQ(advertiser->current()->txt, (std::map<std::string, std::string>{{"pid", "P123"}}));
  server->advertisePairing(std::nullopt);
  EXPECT_FALSE(advertiser->current());
  EXPECT_EQ(logs.back(), "Bonjour: anúncio _vorn._tcp retirado");
  // Saying the same again publishes nothing and logs nothing.
  const auto published = advertiser->history().size();
  const auto logged = logs.size();
  server->advertisePairing(std::nullopt);
  server->advertisePairing(std::string("P9"));
  server->advertisePairing(std::string("P9"));
  EXPECT_EQ(advertiser->history().size(), published + 1);
  EXPECT_EQ(logs.size(), logged + 1);
  EXPECT_EQ(advertiser->current()->txt.at("pid"), "P9");
}

TEST_F(ServerTest, SelectionRules) {
  std::map<ViewerId, int64_t> versions{{1, 1}, {2, 2}, {3, 3}, {4, 4}};
  std::vector<ViewerId> all{1, 2, 3, 4, 5};
  EXPECT_EQ(WebSocketServer::jpegViewers(all, versions), (std::vector<ViewerId>{1, 2}));
  EXPECT_EQ(WebSocketServer::videoViewers(all, versions), (std::vector<ViewerId>{3, 4}));
  EXPECT_EQ(WebSocketServer::watchingVideoViewers(all, versions, {4}), (std::vector<ViewerId>{3}));
  std::map<ViewerId, std::set<VideoCodec>> codecs{{3, {VideoCodec::h264, VideoCodec::hevc}}, {4, {VideoCodec::h264}}};
  EXPECT_FALSE(WebSocketServer::allDecodeHEVC({}, versions, codecs));
  EXPECT_FALSE(WebSocketServer::allDecodeHEVC(all, versions, codecs));
  EXPECT_TRUE(WebSocketServer::allDecodeHEVC({1, 2, 3}, versions, codecs));
}

// The stream is HEVC whenever every video viewer decodes it, whether or not it also decodes H.264.
TEST_F(ServerTest, HevcWheneverEveryVideoViewerDecodesIt) {
  std::map<ViewerId, int64_t> versions{{1, 1}, {3, 3}, {4, 4}, {5, 3}, {6, 3}, {7, 3}};
  using C = VideoCodec;
  std::map<ViewerId, std::set<VideoCodec>> codecs{
      {3, {C::h264, C::hevc}}, {4, {C::h264}}, {5, {C::hevc}}, {6, {C::hevc}}};
  struct Case {
    std::vector<ViewerId> among;
    bool hevc;
  };
  const Case cases[] = {
      {{}, false},
      {{3}, true},       // both: HEVC
      {{5}, true},       // HEVC only
      {{3, 5}, true},
      {{3, 4}, false},   // one decodes H.264 only
      {{4, 5}, false},   // no codec serves both: H.264
      {{7}, false},      // no codec list: H.264
      {{1, 3}, true},    // a picture viewer takes no video and does not count
  };
  for (const Case& c : cases)
    EXPECT_EQ(WebSocketServer::allDecodeHEVC(c.among, versions, codecs), c.hevc) << c.among.size();
}

// Two links whose frames come back late under a standing queue, while their transport's round
// trips stay at the floor: the queue sits in the host, before the transport. The link that
// reports what it still holds steps its goodput cap down to the goodput it measured; the one
// that cannot tell keeps the alarm withdrawn as a clear network and its cap far above the link.
TEST_F(ServerTest, AQueueInTheHostStepsTheGoodputCapDown) {
  server->setLinkAlarmFix(true);
  server->setBlindStartFix(true);
  auto told = connect(3), blind = connect(3);
  const std::vector<ViewerId> to{told->id(), blind->id()};
  TransferSample sample;
  sample.sentBytes = 1'200'000;
  sample.smoothedRttMs = 22;
  sample.minimumRttMs = 20;
  sample.durationMs = 1000;
  blind->transfer = sample;
  sample.unsentBytes = 240'000;  // 200 ms at the 9.6 Mbit/s the link carries
  told->transfer = sample;
  std::map<ViewerId, std::deque<std::pair<VideoFramePrefix, HostClock::time_point>>> inFlight;
  int64_t frames = 0;
  // One 40-kB frame every 33 ms for `seconds`, each acknowledged `rtt` after it was sent.
  auto run = [&](double seconds, std::chrono::milliseconds rtt) {
    for (const auto end = HostClock::now() + HostClock::fromSeconds(seconds); HostClock::now() < end;) {
      EncodedVideoFrame f;
      f.data = std::vector<uint8_t>(40'000, 2);
      f.isKeyframe = frames++ == 0;
      if (f.isKeyframe) f.parameterSets = {{1, 2}, {3}};
      server->broadcastVideo(f, 5, to);
      for (const auto& link : {told, blind})
        for (const auto& m : link->takeSent()) {
          if (m.bytes.size() < 4 || uint8_t(m.bytes[2]) != uint8_t(FrameKind::video)) continue;
          const auto p = VideoFramePrefix::parse(std::span<const uint8_t>(
              reinterpret_cast<const uint8_t*>(m.bytes.data()) + 4, m.bytes.size() - 4));
          if (p) inFlight[link->id()].emplace_back(p->prefix, HostClock::now());
        }
      driver->runFor(33ms);
      for (const auto& link : {told, blind}) {
        auto& q = inFlight[link->id()];
        while (!q.empty() && q.front().second + rtt <= HostClock::now()) {
          server->recordAck(link->id(), q.front().first.seq, q.front().first.sentAtMs);
          q.pop_front();
        }
      }
      if (frames % 30 == 0)
        for (auto id : to) server->collectTransfer(id, nullptr);
    }
  };
  run(2, 20ms);  // an empty link first: the baseline, and the proven start's rise
  const auto provenTold = server->goodputCap({told->id()}, 50'000'000);
  const auto provenBlind = server->goodputCap({blind->id()}, 50'000'000);
  ASSERT_TRUE(provenTold && provenBlind);
  EXPECT_GT(*provenBlind, 15'000'000);  // twice 40 kB over one 33-ms step
  logs.clear();
  run(4, 200ms);
  const auto capTold = server->goodputCap({told->id()}, 50'000'000);
  const auto capBlind = server->goodputCap({blind->id()}, 50'000'000);
  ASSERT_TRUE(capTold && capBlind);
  // 0.85 of the 9.6 Mbit/s measured, give or take the busy stretch's span.
  EXPECT_LT(*capTold, 9'600'000);
  EXPECT_GT(*capTold, 6'000'000);
  EXPECT_EQ(*capBlind, *provenBlind);
  bool barred = false;
  for (const auto& l : logs) barred = barred || l.rfind("alarme barrado: dispositivo", 0) == 0;
  EXPECT_TRUE(barred);
}

// The goodput estimator dates its acknowledgements and relaxing steps on the clock that counts
// the machine's sleep: a sleep is time gone by for its hold and its rises, while the link's
// monotonic clocks (round trips, stalls) stand still through it.
TEST_F(ServerTest, TheGoodputCapCountsTheMachinesSleep) {
  auto link = connect(3);
  server->setDevice(link->id(), "iPad");
  const std::vector<ViewerId> to{link->id()};
  auto pressureText = [&] {
    const auto snapshots = server->goodputSnapshots();
    if (snapshots.size() != 1u) return std::string("no snapshot");
    const auto line = snapshots[0].line();
    return line.substr(line.find(" · pressão "));
  };
  // A fresh cap's hold is already over; three seconds of sleep are three whole seconds of
  // warming rise: 8000 × 1.5³.
  EXPECT_EQ(pressureText(), " · pressão há 5000 ms");
  driver->sleepMachine(3s);
  EXPECT_EQ(pressureText(), " · pressão há 8000 ms");
  EXPECT_EQ(server->goodputCap(to, 100'000'000), 27'000'000);

  // One 40-kB frame every 33 ms, each acknowledged `rtt` after it was sent: a quick link first
  // (the monitor's baseline), then a queue whose late acknowledgements step the cap down.
  std::deque<std::pair<VideoFramePrefix, HostClock::time_point>> inFlight;
  int64_t frames = 0;
  auto run = [&](double seconds, std::chrono::milliseconds rtt) {
    for (const auto end = HostClock::now() + HostClock::fromSeconds(seconds); HostClock::now() < end;) {
      EncodedVideoFrame f;
      f.data = std::vector<uint8_t>(40'000, 2);
      f.isKeyframe = frames++ == 0;
      if (f.isKeyframe) f.parameterSets = {{1, 2}, {3}};
      server->broadcastVideo(f, 5, to);
      for (const auto& m : link->takeSent()) {
        if (m.bytes.size() < 4 || uint8_t(m.bytes[2]) != uint8_t(FrameKind::video)) continue;
        const auto p = VideoFramePrefix::parse(std::span<const uint8_t>(
            reinterpret_cast<const uint8_t*>(m.bytes.data()) + 4, m.bytes.size() - 4));
        if (p) inFlight.emplace_back(p->prefix, HostClock::now());
      }
      driver->runFor(33ms);
      while (!inFlight.empty() && inFlight.front().second + rtt <= HostClock::now()) {
        server->recordAck(link->id(), inFlight.front().first.seq, inFlight.front().first.sentAtMs);
        inFlight.pop_front();
      }
    }
  };
  run(2, 20ms);
  run(3, 200ms);
  const auto pressed = server->goodputCap(to, 100'000'000);
  ASSERT_TRUE(pressed);
  ASSERT_LT(*pressed, 27'000'000) << "the queue stepped the cap down";
  ASSERT_EQ(server->goodputCap(to, 100'000'000), pressed) << "held after the step";
  // Six seconds of sleep outlast the 5-s hold: the next relaxing step rises once.
  driver->sleepMachine(6s);
  const auto woken = server->goodputCap(to, 100'000'000);
  ASSERT_TRUE(woken);
  EXPECT_EQ(*woken, static_cast<int64_t>(static_cast<double>(*pressed) * 1.1));
}

// With acknowledgement tracing on, every acknowledgement from a known viewer
// writes its line: what it confirmed, the backlog before and after, and the
// verdict unless the round trip (in 32-bit milliseconds) is 10 s or more.
TEST_F(ServerTest, WithAckTracingOnEachAcknowledgementWritesItsLine) {
  auto link = connect(3);
  EncodedVideoFrame frame;
  frame.data = std::vector<uint8_t>(1000, 9);
  frame.isKeyframe = true;
  frame.codec = VideoCodec::h264;
  auto sendOne = [&] {
    server->broadcastVideo(frame, 5, {link->id()});
    auto sent = link->takeSent();
    auto p = VideoFramePrefix::parse(std::span<const uint8_t>(
        reinterpret_cast<const uint8_t*>(sent.back().bytes.data()) + 4, sent.back().bytes.size() - 4));
    return p->prefix;
  };
  auto ackLines = [&] {
    std::vector<std::string> out;
    for (const auto& l : logs)
      if (l.rfind("ack: ", 0) == 0) out.push_back(l);
    logs.clear();
    return out;
  };

  auto first = sendOne();
  server->recordAck(link->id(), first.seq, first.sentAtMs, 4);
  EXPECT_TRUE(ackLines().empty()) << "tracing is off";

  server->setAckTrace(true);
  server->setDevice(link->id(), "iPad");
  auto second = sendOne();
  server->recordAck(link->id(), second.seq, second.sentAtMs, 4);
  auto lines = ackLines();
  ASSERT_EQ(lines.size(), 1u);
  const auto& l = lines[0];
  EXPECT_EQ(l.rfind("ack: iPad · às ", 0), 0u) << l;
  EXPECT_NE(l.find(" · seq " + std::to_string(second.seq) + " · confirmou 1 ("), std::string::npos) << l;
  EXPECT_NE(l.find(" B, idr) · rtt "), std::string::npos) << l;
  EXPECT_NE(l.find(" ms · segurado 4 ms · mais velho há "), std::string::npos) << l;
  EXPECT_NE(l.find(" depois 0 (0 B) · base "), std::string::npos) << l;
  EXPECT_NE(l.find(" · desculpa janela-idr"), std::string::npos) << l;

  // A send stamp later than the server's clock wraps to a round trip past 10 s: no verdict.
  auto third = sendOne();
  server->recordAck(link->id(), third.seq, third.sentAtMs + 5, 0);
  lines = ackLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(" · rtt 4294967291 ms"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[0].find(" · base "), std::string::npos) << lines[0];

  // An acknowledgement on a link that is no viewer writes nothing.
  server->recordAck(9999, 1, 0, 0);
  EXPECT_TRUE(ackLines().empty());
}

// Each viewer's cap changes are gathered in a tally: a start or any other step
// than a rise is handed over at once, with the rises gathered before it; rises
// alone wait 10 s after the viewer's last take; the stop takes every tally and
// forgets when each was taken. Snapshots cover the watching viewers.
TEST_F(ServerTest, CapChangesAreHandedOverWhenDueAndAllAtTheStop) {
  auto link = connect(3);
  auto paused = connect(3);
  server->setVideoPaused(paused->id(), true);
  auto lineOf = [&](const std::map<ViewerId, GoodputChangeTally>& taken) -> std::string {
    auto it = taken.find(link->id());
    if (it == taken.end()) return "";
    return it->second.line("iPad").value_or("");
  };
  auto rise = [&] {
    driver->runFor(1s);
    server->goodputCap({link->id()}, 50'000'000);
  };

  EXPECT_EQ(lineOf(server->takeGoodputChanges()), "teto do enlace: iPad · partida sem teto → 8000 kbps");
  EXPECT_TRUE(server->takeGoodputChanges().empty());

  rise();
  EXPECT_EQ(lineOf(server->takeGoodputChanges()), "") << "a rise alone waits 10 s";
  server->resetGoodput();
  EXPECT_EQ(lineOf(server->takeGoodputChanges()),
            "teto do enlace: iPad · aquecimento 8000 → 12000 kbps · partida 12000 → 8000 kbps");

  rise();
  EXPECT_EQ(lineOf(server->takeGoodputChanges()), "");
  EXPECT_EQ(lineOf(server->takeAllGoodputChanges()), "teto do enlace: iPad · aquecimento 8000 → 12000 kbps");
  rise();
  EXPECT_EQ(lineOf(server->takeGoodputChanges()), "teto do enlace: iPad · aquecimento 12000 → 18000 kbps")
      << "after the stop a rise is due at once";

  server->setDevice(link->id(), "iPad");
  const auto snapshots = server->goodputSnapshots();
  ASSERT_EQ(snapshots.size(), 1u) << "the paused viewer has none";
  EXPECT_EQ(snapshots[0].line().rfind("enlace: iPad · teto 18000 kbps · pico — · aquecendo sim", 0), 0u)
      << snapshots[0].line();
}

namespace {
// An "error" message whose encoding is exactly `bytes` long.
sm::Error errorOfSize(std::size_t bytes) {
  const std::size_t overhead = ServerMessage(sm::Error{.message = ""}).encode()->size();
  return sm::Error{.message = std::string(bytes - overhead, 'a')};
}

EncodedVideoFrame pictureOf(std::size_t bytes, bool key = false) {
  EncodedVideoFrame f;
  f.data = std::vector<uint8_t>(bytes, 7);
  f.isKeyframe = key;
  return f;
}
}  // namespace

// What the engine records about a viewer is kept only while its link is registered, and the
// questions about a link answer their defaults for an unknown id.
TEST_F(ServerTest, FactsAboutAViewerAndItsLink) {
  auto slow = connect(3), fast = connect(3), old = connect(2), stranger = connect(3, false);
  server->setMaxFps(slow->id(), 30);
  server->setMaxFps(fast->id(), 60);
  EXPECT_EQ(server->maxFps({slow->id(), fast->id()}), 30);
  EXPECT_EQ(server->maxFps({old->id()}), std::nullopt);
  EXPECT_EQ(server->viewerCodecs(), (ViewerCodecs{true, true}));

  server->setFeatures(stranger->id(), {ViewerFeature::terminal});
  EXPECT_FALSE(server->hasFeature(stranger->id(), ViewerFeature::terminal)) << "not authenticated";
  server->setFeatures(slow->id(), {ViewerFeature::terminal});
  EXPECT_TRUE(server->hasFeature(slow->id(), ViewerFeature::terminal));
  EXPECT_FALSE(server->hasFeature(slow->id(), ViewerFeature::filePanel));

  auto shortPeer = std::make_shared<FakeLink>(ViewerTransport::iroh, "", "abc");
  auto longPeer = std::make_shared<FakeLink>(ViewerTransport::iroh, "", "0123456789abcdef");
  server->accept(shortPeer);
  server->accept(longPeer);
  EXPECT_EQ(server->remoteAddress(slow->id()), "192.168.1.20:50000");
  EXPECT_EQ(server->remoteHost(slow->id()), "192.168.1.20");
  EXPECT_EQ(server->remoteAddress(shortPeer->id()), "iroh abc");
  EXPECT_EQ(server->remoteAddress(longPeer->id()), "iroh 0123456789");
  EXPECT_EQ(server->remoteHost(longPeer->id()), std::nullopt);
  EXPECT_EQ(server->irohPeer(longPeer->id()), "0123456789abcdef");
  EXPECT_EQ(server->irohPeer(slow->id()), std::nullopt);
  EXPECT_EQ(server->transport(longPeer->id()), ViewerTransport::iroh);

  std::vector<std::string> rejected;
  server->setOnTokenRejected([&](const std::string& peer) { rejected.push_back(peer); });
  server->noteTokenRejected(slow->id());
  server->noteTokenRejected(longPeer->id());
  EXPECT_EQ(rejected, std::vector<std::string>{"0123456789abcdef"}) << "a WebSocket viewer is counted nowhere";

  const ViewerId gone = 424242;
  server->setMaxFps(gone, 1);
  server->setDevice(gone, "ghost");
  EXPECT_EQ(server->maxFps({gone}), std::nullopt);
  EXPECT_EQ(server->deviceName(gone), std::nullopt);
  EXPECT_EQ(server->transport(gone), ViewerTransport::websocket);
  EXPECT_EQ(server->remoteAddress(gone), std::nullopt);

  old->events.closed();
  slow->events.closed();
  fast->events.closed();
  EXPECT_EQ(server->viewerCodecs(), (ViewerCodecs{false, false}));
}

// A text message of 64,000 bytes or more excuses late acknowledgements for a while, as a
// large still does; one of more than 100,000 bytes writes a line with its size.
TEST_F(ServerTest, LargeTextMessagesAreHeavyAndLogged) {
  auto viewer = connect(3);
  server->broadcastVideo(pictureOf(500), 5, {viewer->id()});
  driver->runFor(3500ms);
  ASSERT_TRUE(server->isStalled(viewer->id()));
  server->send(viewer->id(), errorOfSize(63'999));
  EXPECT_TRUE(server->isStalled(viewer->id())) << "63,999 bytes are no heavy send";
  server->send(viewer->id(), errorOfSize(64'000));
  EXPECT_FALSE(server->isStalled(viewer->id())) << "64,000 bytes are";
  EXPECT_EQ(viewer->takeSent().back().bytes.size(), 64'000u);

  auto other = connect(3);
  server->broadcastVideo(pictureOf(500), 5, {other->id()});
  driver->runFor(3500ms);
  ASSERT_TRUE(server->isStalled(other->id()));
  server->broadcastText(errorOfSize(64'000), {viewer->id()});
  EXPECT_FALSE(server->isStalled(other->id())) << "a broadcast is heavy for each recipient";

  logs.clear();
  server->send(viewer->id(), errorOfSize(100'000));
  EXPECT_TRUE(logs.empty());
  server->send(viewer->id(), errorOfSize(100'001));
  server->setDevice(viewer->id(), "iPad");
  server->send(viewer->id(), errorOfSize(100'001));
  EXPECT_EQ(logs, (std::vector<std::string>{"error · 97 kB para dispositivo", "error · 97 kB para iPad"}));
}

// The pressure reading over the watching viewers: calm without viewers, "fila" when a full
// queue holds a frame longer than its viewer's round trips allow, calm under 16,000 bytes, and
// "sem ack" for a viewer that stopped acknowledging when the blind-start fix is on.
TEST_F(ServerTest, PressureReadsTheWatchingViewers) {
  EXPECT_EQ(server->videoPressure(), VideoPressure{});

  auto viewer = connect(3);
  for (int i = 0; i < 3; ++i) server->broadcastVideo(pictureOf(7'000), 5, {viewer->id()});
  driver->runFor(1s);
  auto full = server->videoPressure();
  EXPECT_EQ(full.reason, "fila");
  EXPECT_TRUE(full.rttPressured);
  EXPECT_EQ(full.unacked, 3);
  EXPECT_EQ(full.unackedBytes, 21'000);
  EXPECT_EQ(full.oldestUnackedMs, 1000);
  EXPECT_EQ(full.inFlight, 0) << "the fake link completes every send at once";

  auto light = connect(3);
  server->broadcastVideo(pictureOf(5'333), 6, {light->id()});
  server->broadcastVideo(pictureOf(5'333), 6, {light->id()});
  server->broadcastVideo(pictureOf(5'333), 6, {light->id()});
  driver->runFor(1s);
  auto calm = server->videoPressure({light->id()});
  EXPECT_EQ(calm.unackedBytes, 15'999);
  EXPECT_EQ(calm.reason, "—");
  EXPECT_FALSE(calm.rttPressured);

  driver->runFor(2500ms);  // both viewers are stalled now: nobody watches
  EXPECT_EQ(server->videoPressure().reason, "—") << "the fix is off";
  server->setBlindStartFix(true);
  auto blind = server->videoPressure({light->id()});
  EXPECT_EQ(blind.reason, "sem ack");
  EXPECT_TRUE(blind.rttPressured);
  EXPECT_GE(blind.rttMs, 3500);
  EXPECT_EQ(blind.unacked, 0) << "a stalled viewer is not watching";
}

// The queue gate: an age gate only for one video viewer that acknowledges every frame, with
// its transport's round trip as the reference, or its baseline raised to 0.1 s without one.
TEST_F(ServerTest, QueueGateFollowsTheOneViewerThatAcksEveryFrame) {
  auto viewer = connect(3);
  EXPECT_EQ(server->videoPressure().gateReferenceMs(), std::nullopt);
  server->noteAcksEveryFrame(viewer->id());

  server->broadcastVideo(pictureOf(100), 5, {viewer->id()});
  auto sent = viewer->takeSent();
  ASSERT_EQ(sent.size(), 1u);
  auto prefix = VideoFramePrefix::parse(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(sent[0].bytes.data()) + 4, sent[0].bytes.size() - 4));
  ASSERT_TRUE(prefix);
  driver->runFor(40ms);
  server->recordAck(viewer->id(), prefix->prefix.seq, prefix->prefix.sentAtMs);
  auto noTransport = server->videoPressure();
  EXPECT_EQ(noTransport.baselineMs, 40);
  EXPECT_EQ(noTransport.gateReferenceMs(), 100) << "a baseline of 0.04 s is raised to 0.1 s";

  TransferSample sample;
  sample.smoothedRttMs = 35;
  viewer->transfer = sample;
  bool done = false;
  server->collectTransfer(viewer->id(), [&](TransferSample) { done = true; });
  EXPECT_TRUE(done);
  EXPECT_EQ(server->videoPressure().gateReferenceMs(), 35);

  auto second = connect(3);
  EXPECT_EQ(server->videoPressure().gateReferenceMs(), std::nullopt) << "two video viewers: legacy";
  bool asked = false;
  server->collectTransfer(424242, [&](TransferSample) { asked = true; });
  EXPECT_FALSE(asked) << "no link: the completion is never called";
}

namespace {
VideoFramePrefix prefixOf(const FakeLink::Sent& sent) {
  auto parsed = VideoFramePrefix::parse(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(sent.bytes.data()) + 4, sent.bytes.size() - 4));
  return parsed ? parsed->prefix : VideoFramePrefix{};
}
}  // namespace

// The engine hears "drained" after a completed video send only when no authenticated viewer
// still has more than one copy in its link.
TEST_F(ServerTest, DrainedOnlyWhenNoViewerHoldsMoreThanOneCopy) {
  auto slow = connect(3), quick = connect(3);
  slow->holdCompletions = true;
  events.clear();
  server->broadcastVideo(pictureOf(100), 5, {slow->id(), quick->id()});
  server->broadcastVideo(pictureOf(100), 5, {slow->id(), quick->id()});
  EXPECT_EQ(std::count(events.begin(), events.end(), "drained"), 1) << "the first copy of quick: slow holds one";
  events.clear();
  EXPECT_EQ(server->videoPressure().inFlight, 2);
  slow->completeHeld();
  EXPECT_EQ(std::count(events.begin(), events.end(), "drained"), 2);
  EXPECT_EQ(server->videoPressure().inFlight, 0);
}

// Round trips of 10 s or more are left out of the monitor and the tally; a duplicate
// acknowledgement still feeds them, and an acknowledgement against no ledger calls no drain.
TEST_F(ServerTest, AcknowledgementRoundTripsAndDuplicates) {
  auto viewer = connect(3);
  server->broadcastVideo(pictureOf(100), 5, {viewer->id()});
  auto first = prefixOf(viewer->takeSent().at(0));
  driver->runFor(9999ms);
  events.clear();
  server->recordAck(viewer->id(), first.seq, first.sentAtMs);
  EXPECT_EQ(events, std::vector<std::string>{"drained"});
  server->recordAck(viewer->id(), first.seq, first.sentAtMs);  // a duplicate: nothing left to drain
  EXPECT_EQ(events, std::vector<std::string>{"drained"});
  auto tally = server->takeAckRtt();
  ASSERT_EQ(tally.count(viewer->id()), 1u);
  EXPECT_EQ(tally[viewer->id()].samplesMs, (std::vector<int64_t>{9999, 9999}));

  server->broadcastVideo(pictureOf(100), 5, {viewer->id()});
  auto second = prefixOf(viewer->takeSent().at(0));
  driver->runFor(10s);
  server->recordAck(viewer->id(), second.seq, second.sentAtMs);
  EXPECT_TRUE(server->takeAckRtt().empty()) << "10 s is no round trip";
  EXPECT_EQ(server->unackedFrames(viewer->id()), 0) << "the frame is acknowledged all the same";

  auto fresh = connect(3);
  events.clear();
  server->recordAck(fresh->id(), 1, 0);
  EXPECT_TRUE(events.empty());
}

// Terminal output goes only to authenticated viewers that declared the terminal feature, paused
// ones included, and excuses late acknowledgements; audio only to watching video viewers;
// addressed stills reach the oldest viewers whatever the active tab. Each counts its bytes.
TEST_F(ServerTest, TerminalAudioAndAddressedFrames) {
  auto v1 = connect(1), v3 = connect(3), plain = connect(3), paused = connect(3), stranger = connect(3, false);
  for (auto& l : {v3, paused, stranger}) server->setFeatures(l->id(), {ViewerFeature::terminal});
  server->setVideoPaused(paused->id(), true);
  server->takeWireBytes();

  server->broadcastVideo(pictureOf(100), 5, {v3->id()});
  v3->takeSent();
  driver->runFor(3500ms);
  ASSERT_TRUE(server->isStalled(v3->id()));
  const std::string output = std::string("\xE5\x00\x07\x00", 4) + std::string(16, '\0') + "ls\r\n";
  const auto bytes = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(output.data()), output.size());
  for (auto& l : {v3, plain, paused, stranger}) server->sendTerminal(l->id(), bytes);
  auto toV3 = v3->takeSent();
  ASSERT_EQ(toV3.size(), 1u);
  EXPECT_EQ(toV3[0].bytes, output) << "sent unchanged";
  EXPECT_EQ(toV3[0].opcode, ViewerLinkOpcode::binary);
  EXPECT_EQ(paused->takeSent().size(), 1u);
  EXPECT_TRUE(plain->takeSent().empty());
  EXPECT_TRUE(stranger->takeSent().empty());
  EXPECT_FALSE(server->isStalled(v3->id())) << "terminal output opens the heavy window";
  auto wire = server->takeWireBytes();
  EXPECT_EQ(wire.bytes[WireCategory::terminal], 2 * static_cast<int64_t>(output.size()));

  std::vector<uint8_t> pcm(960, 1);
  server->takeTraffic();
  server->broadcastAudio(pcm, 9);
  auto audio = plain->takeSent();
  ASSERT_EQ(audio.size(), 1u);
  EXPECT_EQ(audio[0].bytes.substr(0, 4), std::string("\xE5\x09\x05\x00", 4));
  EXPECT_EQ(v3->takeSent().size(), 1u);
  EXPECT_TRUE(paused->takeSent().empty());
  EXPECT_TRUE(v1->takeSent().empty());
  EXPECT_EQ(server->takeTraffic().audioBytes, 2 * (4 + 960));
  EXPECT_TRUE(server->takeWireBytes().bytes.empty()) << "audio is counted in the traffic meter only";

  std::vector<uint8_t> jpeg(50, 0xCD);
  server->sendFrame(jpeg, 3, FrameKind::full, {v1->id(), v3->id(), stranger->id()});
  auto bare = v1->takeSent();
  ASSERT_EQ(bare.size(), 1u);
  EXPECT_EQ(bare[0].bytes.size(), 50u) << "no header and no active-tab condition";
  EXPECT_TRUE(v3->takeSent().empty());
  EXPECT_TRUE(stranger->takeSent().empty());
  server->sendFrame(jpeg, 3, FrameKind::windowShot, {v3->id()});
  EXPECT_TRUE(v3->takeSent().empty());
  server->sendFrame(jpeg, 3, FrameKind::thumbnail, {v3->id(), paused->id()});
  EXPECT_EQ(v3->takeSent().size(), 1u);
  EXPECT_EQ(paused->takeSent().size(), 1u);
  wire = server->takeWireBytes();
  EXPECT_EQ(wire.bytes[WireCategory::jpeg], 50);
  EXPECT_EQ(wire.bytes[WireCategory::thumbnails], 2 * (4 + 50));

  EXPECT_TRUE(server->hasUnpausedViewers());
  for (auto& l : {v1, v3, plain}) server->setVideoPaused(l->id(), true);
  EXPECT_FALSE(server->hasUnpausedViewers());
}

// Links share one budget for large messages only by what they proved: the tunnel's peer at
// once, a home-network link's device key once it signed the challenge. A device id a hello
// names is only a claim, and neither spends another link's room nor buys fresh room.
TEST_F(ServerTest, TheReadBudgetFollowsWhatALinkProved) {
  constexpr auto large = DeviceReadBudget::perDevice;
  auto tunnel = [&](std::string peer) {
    auto link = std::make_shared<FakeLink>(ViewerTransport::iroh, "", std::move(peer));
    server->accept(link);
    server->markAuthed(link->id(), 3);
    return link;
  };
  auto homeA = connect(), homeB = connect(), homeC = connect();
  auto peerK = tunnel("key-k"), peerKagain = tunnel("key-k"), peerL = tunnel("key-l");
  for (const auto& l : {homeA, homeB, homeC, peerK, peerKagain, peerL}) {
    server->helloAccepted(l->id());
    ASSERT_TRUE(l->budget);
  }
  server->helloAccepted(homeC->id());          // a later hello on the link
  server->deviceProven(homeC->id(), "key-l");  // signed for the tunnel peer's key

  EXPECT_TRUE(homeA->budget->hold(large));
  EXPECT_TRUE(homeB->budget->hold(large)) << "unproven links are devices of their own";
  EXPECT_TRUE(peerK->budget->hold(large));
  EXPECT_FALSE(peerKagain->budget->hold(large)) << "one peer, whatever ids its hellos claim";
  EXPECT_TRUE(homeC->budget->hold(large));
  EXPECT_FALSE(peerL->budget->hold(large)) << "a proven key's links share, across transports";
  peerK->budget->release();
  EXPECT_TRUE(peerKagain->budget->hold(large));

  // A link proven while it holds a message takes its hold along: the old key is free of it.
  auto late = connect();
  server->helloAccepted(late->id());
  ASSERT_TRUE(late->budget->hold(large));
  server->deviceProven(late->id(), "key-m");
  auto peerM = tunnel("key-m");
  server->helloAccepted(peerM->id());
  EXPECT_FALSE(peerM->budget->hold(large));
  late->events.closed();
  late->budget.reset();  // the link's end gives its share back
  EXPECT_TRUE(peerM->budget->hold(large));
  server->deviceProven(late->id(), "key-k");  // a gone link: nothing to move
}

// An acknowledgement that comes after its link went (it raced the removal, or came late)
// leaves no round trip, ledger or callback behind for the gone viewer.
TEST_F(ServerTest, AnAcknowledgementAfterItsLinkWentLeavesNothing) {
  auto viewer = connect(3);
  server->broadcastVideo(pictureOf(100), 5, {viewer->id()});
  auto frame = prefixOf(viewer->takeSent().at(0));
  viewer->events.closed();
  events.clear();
  server->recordAck(viewer->id(), frame.seq, frame.sentAtMs);
  server->recordAck(viewer->id(), frame.seq, frame.sentAtMs, 0);  // late and duplicated
  EXPECT_TRUE(server->takeAckRtt().empty());
  EXPECT_TRUE(server->takeAllGoodputChanges().empty());
  EXPECT_EQ(server->unackedFrames(viewer->id()), 0);
  EXPECT_TRUE(events.empty());
}

// Automatic mode is switched on only for the server's own viewers, never for the local
// companion, and a link's reading is handed out only while its viewer watches.
TEST_F(ServerTest, AutomaticModeOnlyForRemoteViewersReadWhileTheyWatch) {
  auto viewer = connect(3), local = connect(3), paused = connect(3);
  server->markLocal(local->id());
  server->setVideoPaused(paused->id(), true);
  const std::vector<ViewerId> all{viewer->id(), local->id(), paused->id(), 999'999};
  for (auto id : all) server->setAuto(id, true);
  auto readings = server->autoReadings(all);
  ASSERT_EQ(readings.size(), 1u);
  ASSERT_EQ(readings.count(viewer->id()), 1u);
  EXPECT_TRUE(readings.at(viewer->id()).isLinkBound) << "nothing acknowledged yet";
  server->setVideoPaused(paused->id(), false);
  readings = server->autoReadings(all);
  EXPECT_EQ(readings.size(), 2u);
  EXPECT_EQ(readings.count(local->id()), 0u);

  // An acknowledgement reaches the link's controller once the server has recorded it.
  server->broadcastVideo(pictureOf(20'000), 5, {viewer->id()});
  const auto frame = prefixOf(viewer->takeSent().at(0));
  driver->runFor(40ms);
  server->recordAck(viewer->id(), frame.seq, frame.sentAtMs);
  EXPECT_FALSE(server->autoReadings({viewer->id()}).at(viewer->id()).isLinkBound);

  server->setAuto(viewer->id(), false);
  EXPECT_TRUE(server->autoReadings({viewer->id()}).empty());
}
