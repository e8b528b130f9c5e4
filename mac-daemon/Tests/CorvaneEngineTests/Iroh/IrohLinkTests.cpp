#include "CorvaneEngine/Iroh/IrohLink.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <deque>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/Link/DeviceReadBudget.h"

namespace corvane {
namespace {

struct FakeStream : TunnelStream {
  std::vector<std::vector<uint8_t>> written;
  bool stall = false;
  std::deque<std::pair<std::vector<uint8_t>, std::function<void(bool)>>> held;
  ReadHandler pendingRead;
  std::size_t lastMax = 0;

  void read(std::size_t max, ReadHandler h) override {
    lastMax = max;
    pendingRead = std::move(h);
  }
  void writeAll(TunnelBytes b, std::function<void(bool)> done) override {
    std::vector<uint8_t> bytes = b.head;
    if (b.body) bytes.insert(bytes.end(), b.body->begin(), b.body->end());
    if (stall) {
      held.emplace_back(std::move(bytes), std::move(done));
      return;
    }
    written.push_back(std::move(bytes));
    done(true);
  }
  void finish() override {}
  // Lets one held write through.
  void release(bool ok = true) {
    auto [bytes, done] = std::move(held.front());
    held.pop_front();
    if (ok) written.push_back(bytes);
    done(ok);
  }
  void push(const std::vector<uint8_t>& bytes) {
    ASSERT_TRUE(pendingRead);
    auto h = std::move(pendingRead);
    pendingRead = nullptr;
    h(bytes);
  }
  void end() {
    auto h = std::move(pendingRead);
    pendingRead = nullptr;
    if (h) h(std::vector<uint8_t>{});
  }
  std::vector<IrohFrame> frames() const {
    IrohFrameReader r(IrohFrame::messageLimit);
    std::vector<IrohFrame> out;
    for (auto& w : written) {
      auto p = r.push(w);
      for (auto& f : p.frames) out.push_back(f);
    }
    return out;
  }
};

struct FakeConnection : TunnelConnection {
  std::vector<std::pair<uint64_t, std::string>> closes;
  TunnelConnectionStats stat;
  std::vector<TunnelPathInfo> pathList;
  std::optional<int64_t> rtt;

  EndpointId remoteId() const override { return {}; }
  void acceptBiStream(StreamHandler h) override { h(nullptr); }
  void openBiStream(StreamHandler h) override { h(nullptr); }
  void close(uint64_t code, std::string_view reason) override { closes.emplace_back(code, std::string(reason)); }
  TunnelConnectionStats stats() const override { return stat; }
  std::vector<TunnelPathInfo> paths() const override { return pathList; }
  std::optional<int64_t> rttMs() const override { return rtt; }
  void onClosed(std::function<void(TunnelCloseInfo)>) override {}
};

std::vector<uint8_t> bytesOf(const IrohFrame& f) { return f.encoded(); }
IrohFrame helloFrame() { return IrohFrame::text(R"({"type":"hello","token":"secret"})"); }

struct LinkTest : ::testing::Test {
  boost::asio::io_context ctx;
  VirtualTimeDriver driver{ctx};
  std::shared_ptr<FakeConnection> conn = std::make_shared<FakeConnection>();
  std::shared_ptr<FakeStream> stream = std::make_shared<FakeStream>();
  std::vector<bool> settled;
  std::vector<std::string> delivered;
  int alive = 0;
  int closed = 0;
  bool acceptOnHello = true;
  // The link's part of its device's budget, given with the hello's acceptance; none: unbounded.
  std::shared_ptr<DeviceReadBudget::Share> share;
  std::shared_ptr<IrohLink> link;

  void make(HostClock::duration deadline = std::chrono::seconds(4)) {
    link = IrohLink::make(conn, stream, std::string("peer"), HostClock::now() + deadline,
                          [this](bool ok) { settled.push_back(ok); }, makeTunnelTimer(ctx));
    ViewerLinkEvents ev;
    ev.received = [this](std::optional<std::string_view> b, bool isMessage, bool isAlive) {
      if (b && isMessage) {
        delivered.emplace_back(*b);
        if (acceptOnHello && delivered.size() == 1) link->helloAccepted(share);
      } else if (isAlive) {
        ++alive;
      }
    };
    ev.closed = [this] { ++closed; };
    link->start(ev);
  }
  void accept() {
    stream->push(bytesOf(helloFrame()));
    ASSERT_EQ(settled, std::vector<bool>{true});
  }
  bool byeOnce() const { return conn->closes == std::vector<std::pair<uint64_t, std::string>>{{0, "bye"}}; }
};

TEST_F(LinkTest, FirstFrameThatIsNotAHelloFinishesTheLink) {
  struct Case {
    const char* name;
    IrohFrame frame;
  };
  std::vector<Case> cases{
      {"binary", IrohFrame(IrohFrameKind::binary, {1})},
      {"ping", IrohFrame(IrohFrameKind::ping, {})},
      {"pong", IrohFrame(IrohFrameKind::pong, {})},
      {"other text", IrohFrame::text(R"({"type":"input"})")},
      {"hello without credential", IrohFrame::text(R"({"type":"hello","token":""})")},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    conn = std::make_shared<FakeConnection>();
    stream = std::make_shared<FakeStream>();
    settled.clear();
    delivered.clear();
    closed = 0;
    make();
    stream->push(bytesOf(c.frame));
    EXPECT_TRUE(delivered.empty());
    EXPECT_EQ(settled, std::vector<bool>{false});
    EXPECT_EQ(closed, 1);
    EXPECT_TRUE(byeOnce());
    EXPECT_TRUE(link->isClosed());
  }
}

TEST_F(LinkTest, FrameLimitsBeforeAndAfterTheHello) {
  make();
  EXPECT_EQ(stream->lastMax, IrohLink::readLimit);
  // 65,537 bytes announced before acceptance: nothing is delivered.
  std::vector<uint8_t> header{0, 1, 0, 1, 1};
  stream->push(header);
  EXPECT_TRUE(delivered.empty());
  EXPECT_EQ(closed, 1);

  conn = std::make_shared<FakeConnection>();
  stream = std::make_shared<FakeStream>();
  closed = 0;
  delivered.clear();
  settled.clear();
  make();
  accept();
  stream->push(bytesOf(IrohFrame(IrohFrameKind::binary, std::vector<uint8_t>(IrohFrame::messageLimit, 7))));
  EXPECT_EQ(delivered.size(), 2u);
  EXPECT_EQ(delivered[1].size(), static_cast<std::size_t>(IrohFrame::messageLimit));
  EXPECT_EQ(closed, 0);
  std::vector<uint8_t> over{1, 0, 0, 1, 2};  // 16,777,217
  stream->push(over);
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(delivered.size(), 2u);
}

// What a tunnel link holds of a frame not yet handed on counts against its device's budget until
// the frame is handed on or the link ends; a frame for which the device's other links leave no
// room finishes the link, as a frame past the limit does.
TEST_F(LinkTest, FramesCountAgainstTheDeviceBudgetUntilHandedOn) {
  DeviceReadBudget budget;
  share = budget.share("phone");
  make();
  accept();
  const auto frame = bytesOf(IrohFrame::text(std::string(1'000'000, 'x')));
  const std::vector<uint8_t> firstPart(frame.begin(), frame.begin() + 600'000);
  stream->push(firstPart);
  EXPECT_EQ(budget.held("phone"), 600'000u);
  stream->push(std::vector<uint8_t>(frame.begin() + 600'000, frame.end()));
  ASSERT_EQ(delivered.size(), 2u);
  EXPECT_EQ(budget.held("phone"), 0u);
  stream->push(firstPart);
  EXPECT_EQ(budget.held("phone"), 600'000u);

  // Another link of the device holds most of the budget: the rest of the frame has no room.
  auto other = budget.share("phone");
  ASSERT_TRUE(other->hold(1'400'000));
  stream->push(std::vector<uint8_t>(frame.begin() + 600'000, frame.end()));
  EXPECT_EQ(delivered.size(), 2u);
  EXPECT_EQ(closed, 1);
  EXPECT_TRUE(byeOnce());
  EXPECT_EQ(budget.held("phone"), 1'400'000u);  // the finished link holds nothing
  EXPECT_TRUE(budget.share("tablet")->hold(2'000'000));  // another device is not affected
}

TEST_F(LinkTest, MessageAfterTheHelloInOneChunkDependsOnAcceptanceDuringTheHello) {
  for (bool acceptNow : {false, true}) {
    SCOPED_TRACE(acceptNow);
    conn = std::make_shared<FakeConnection>();
    stream = std::make_shared<FakeStream>();
    delivered.clear();
    settled.clear();
    acceptOnHello = acceptNow;
    make();
    auto chunk = bytesOf(helloFrame());
    auto msg = bytesOf(IrohFrame::text(R"({"type":"list"})"));
    chunk.insert(chunk.end(), msg.begin(), msg.end());
    stream->push(chunk);
    EXPECT_EQ(delivered.size(), acceptNow ? 2u : 1u);
    EXPECT_FALSE(link->isClosed());
  }
}

TEST_F(LinkTest, PingsAreAnsweredOnlyAfterAcceptanceAndAfterWhatWasQueued) {
  acceptOnHello = false;
  make();
  stream->push(bytesOf(helloFrame()));
  stream->push(bytesOf(IrohFrame(IrohFrameKind::ping, {9})));
  EXPECT_TRUE(stream->written.empty());
  EXPECT_EQ(alive, 0);

  link->helloAccepted(nullptr);
  stream->stall = true;
  link->send(LinkMessage{"first", nullptr}, ViewerLinkOpcode::text);
  stream->push(bytesOf(IrohFrame(IrohFrameKind::ping, {4, 2})));
  EXPECT_EQ(alive, 1);
  stream->push(bytesOf(IrohFrame(IrohFrameKind::pong, {})));
  EXPECT_EQ(alive, 2);
  stream->stall = false;
  stream->release();
  auto frames = stream->frames();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0], IrohFrame::text("first"));
  EXPECT_EQ(frames[1], IrohFrame(IrohFrameKind::pong, {4, 2}));
}

TEST_F(LinkTest, NoAcceptedHelloByTheDeadlineFinishesTheLink) {
  acceptOnHello = false;
  make(std::chrono::seconds(4));
  stream->push(bytesOf(helloFrame()));
  driver.runFor(std::chrono::milliseconds(3900));
  EXPECT_EQ(closed, 0);
  driver.runFor(std::chrono::milliseconds(200));
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(settled, std::vector<bool>{false});
  EXPECT_TRUE(byeOnce());
}

TEST_F(LinkTest, AcceptedHelloOutlivesTheDeadline) {
  make(std::chrono::seconds(10));
  accept();
  driver.runFor(std::chrono::seconds(11));
  EXPECT_EQ(closed, 0);
  EXPECT_TRUE(conn->closes.empty());
}

TEST_F(LinkTest, GracefulCancelWritesQueuedFramesThenCloseFrame) {
  make();
  accept();
  stream->stall = true;
  int processed = 0;
  auto body = std::make_shared<const std::vector<uint8_t>>(std::vector<uint8_t>{0xE5, 1, 2});
  link->send(LinkMessage{"a", nullptr}, ViewerLinkOpcode::text, [&] { ++processed; });
  link->send(LinkMessage{std::string("\x01", 1), body}, ViewerLinkOpcode::binary, [&] { ++processed; });
  link->cancel(false);
  EXPECT_EQ(closed, 0);
  stream->release();
  stream->release();
  EXPECT_EQ(processed, 2);
  EXPECT_EQ(closed, 0);
  stream->release();  // the close frame
  EXPECT_EQ(closed, 1);
  auto frames = stream->frames();
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[1], IrohFrame(IrohFrameKind::binary, {1, 0xE5, 1, 2}));
  EXPECT_EQ(frames[2], IrohFrame(IrohFrameKind::close, {}));
  EXPECT_TRUE(byeOnce());
  EXPECT_TRUE(settled == std::vector<bool>{true});
}

TEST_F(LinkTest, StalledWriterStillFinishesOneSecondAfterCancel) {
  make();
  accept();
  stream->stall = true;
  int processed = 0;
  link->send(LinkMessage{"stuck", nullptr}, ViewerLinkOpcode::text, [&] { ++processed; });
  link->send(LinkMessage{"never", nullptr}, ViewerLinkOpcode::text, [&] { ++processed; });
  link->cancel(false);
  driver.runFor(std::chrono::milliseconds(900));
  EXPECT_EQ(closed, 0);
  driver.runFor(std::chrono::milliseconds(200));
  EXPECT_EQ(closed, 1);
  // The queued message that was never written counts as processed.
  EXPECT_EQ(processed, 1);
  // After the finish: nothing is queued, processed runs at once.
  link->send(LinkMessage{"late", nullptr}, ViewerLinkOpcode::text, [&] { ++processed; });
  EXPECT_EQ(processed, 2);
  link->cancel(true);
  EXPECT_EQ(closed, 1);  // finishing twice does nothing more
  EXPECT_TRUE(byeOnce());
}

TEST_F(LinkTest, TransferReadingsReportDeltasFromTheSecondCallOn) {
  make();
  std::vector<std::pair<TransferSample, double>> reports;
  auto collect = [&] { link->collectTransfer([&](TransferSample s, double rtt) { reports.emplace_back(s, rtt); }); };
  conn->stat = {10, 10'000, 5, 500, 1, 1'452};
  conn->pathList = {{"p", true, "1.2.3.4:5", false, 20, 64'000, 1, 1}};
  conn->rtt = 21;
  collect();
  EXPECT_TRUE(reports.empty());
  conn->stat = {20, 25'000, 9, 900, 3, 4'356};
  conn->pathList = {{"p", true, "1.2.3.4:5", false, 22, 80'000, 2, 3}};
  collect();
  ASSERT_EQ(reports.size(), 1u);
  auto& [s, rtt] = reports[0];
  EXPECT_EQ(s.sentBytes, 15'000);
  EXPECT_EQ(s.retransmittedBytes, 2'904);
  EXPECT_EQ(s.smoothedRttMs, 21);
  EXPECT_EQ(s.minimumRttMs, 21);
  EXPECT_DOUBLE_EQ(rtt, 0.021);
  EXPECT_EQ(s.transport, TransferTransport::quic);
  ASSERT_TRUE(s.quicPath);
  EXPECT_EQ(s.quicPath->congestionEvents, 1);
  EXPECT_EQ(s.quicPath->lostPackets, 2);
  EXPECT_FALSE(s.durationMs);
  // Counters that went back count nothing; no round trip reads as 0.
  conn->stat = {1, 1, 1, 1, 0, 0};
  conn->rtt.reset();
  collect();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[1].first.sentBytes, 0);
  EXPECT_EQ(reports[1].first.retransmittedBytes, 0);
  EXPECT_EQ(reports[1].second, 0.0);
}

TEST_F(LinkTest, PathReadingFollowsTheSelectedPath) {
  make();
  conn->pathList = {{"a", false, "1.1.1.1:1", false, 1, 1, 0, 0}, {"r", true, "relay.example:7842", true, 50, 2, 0, 0}};
  EXPECT_EQ(link->tunnelPath(), TunnelPath::relay);
  auto reading = IrohLink::selectedPath(conn->pathList);
  ASSERT_TRUE(reading);
  EXPECT_TRUE(reading->isRelay);
  EXPECT_EQ(reading->relay, std::optional<std::string>("relay.example:7842"));
  conn->pathList = {{"a", true, "1.1.1.1:1", false, UINT64_MAX, 1, 0, 0}};
  EXPECT_EQ(link->tunnelPath(), TunnelPath::direct);
  EXPECT_EQ(IrohLink::selectedPath(conn->pathList)->rttMs, std::numeric_limits<int64_t>::max());
  EXPECT_FALSE(IrohLink::selectedPath(conn->pathList)->relay);
  conn->pathList = {{"a", false, "1.1.1.1:1", false, 1, 1, 0, 0}};
  EXPECT_EQ(link->tunnelPath(), TunnelPath::unread);
  EXPECT_FALSE(IrohLink::selectedPath(conn->pathList));
}

// A peer that writes its last messages and goes makes our next write fail while
// those messages are still on their way in: they are handled before the link ends.
TEST_F(LinkTest, WriteFailureStillHandsOnWhatThePeerSentThenFinishesOnce) {
  make();
  accept();
  stream->stall = true;
  int processed = 0;
  link->send(LinkMessage{"x", nullptr}, ViewerLinkOpcode::text, [&] { ++processed; });
  link->send(LinkMessage{"queued", nullptr}, ViewerLinkOpcode::text, [&] { ++processed; });
  stream->release(false);
  EXPECT_EQ(processed, 2);  // the failed one and the one that will never be written
  EXPECT_EQ(closed, 0);
  EXPECT_TRUE(stream->held.empty());
  link->send(LinkMessage{"late", nullptr}, ViewerLinkOpcode::text, [&] { ++processed; });
  EXPECT_EQ(processed, 3);
  EXPECT_TRUE(stream->held.empty());  // nothing more is written
  auto last = bytesOf(IrohFrame::text(R"({"type":"input","kind":"text","text":"a"})"));
  auto ping = bytesOf(IrohFrame(IrohFrameKind::ping, {7}));
  last.insert(last.end(), ping.begin(), ping.end());
  stream->push(last);
  EXPECT_EQ(delivered, (std::vector<std::string>{R"({"type":"hello","token":"secret"})",
                                                 R"({"type":"input","kind":"text","text":"a"})"}));
  EXPECT_TRUE(stream->held.empty());  // no pong goes out
  EXPECT_EQ(closed, 0);
  stream->end();
  EXPECT_EQ(closed, 1);
  driver.runFor(std::chrono::seconds(2));
  EXPECT_EQ(closed, 1);
  EXPECT_TRUE(byeOnce());
}

TEST_F(LinkTest, WriteFailureWithAPeerThatNeverEndsFinishesAfterTheGrace) {
  make();
  accept();
  stream->stall = true;
  link->send(LinkMessage{"x", nullptr}, ViewerLinkOpcode::text);
  stream->release(false);
  driver.runFor(std::chrono::milliseconds(900));
  EXPECT_EQ(closed, 0);
  driver.runFor(std::chrono::milliseconds(200));
  EXPECT_EQ(closed, 1);
  EXPECT_TRUE(byeOnce());
}

TEST_F(LinkTest, StreamEndFinishesOnce) {
  make();
  accept();
  stream->end();
  EXPECT_EQ(closed, 1);
  link->cancel(true);
  EXPECT_EQ(closed, 1);
  EXPECT_TRUE(byeOnce());
}

}  // namespace
}  // namespace corvane
