// The control-center feed in virtual time: the opening snapshot, one read per
// distinct detail per cycle, authenticated viewers only, the end of the feed
// and an opening that meets it.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "../Engine/EngineFixture.h"
#include "CorvaneEngine/Desk/ControlCenterFeed.h"

using namespace corvane;

namespace control_center_feed_tests {

constexpr ViewerId feedIpad = 1;
constexpr ViewerId feedPhone = 2;
constexpr ViewerId feedAgent = 3;
constexpr ViewerId feedStranger = 4;

class CountingControlCenter final : public ControlCenterReading {
 public:
  std::vector<std::optional<std::string>> reads;
  boost::asio::awaitable<ControlCenterInfo> snapshot(std::optional<std::string> detail) override {
    reads.push_back(detail);
    ControlCenterInfo info;
    info.wifi.available = true;
    if (detail == "wifi") info.wifi.networks.emplace();
    co_return info;
  }
  boost::asio::awaitable<std::optional<std::string>> perform(ControlAction) override { co_return std::nullopt; }
};

class ControlCenterFeedTest : public ::testing::Test {
 protected:
  boost::asio::io_context ctx;
  VirtualTimeDriver driver{ctx};
  std::shared_ptr<test::RecordingChannel> channel = std::make_shared<test::RecordingChannel>();
  std::unique_ptr<EngineCore> core = std::make_unique<EngineCore>(ctx, test::testConfig(), HostTrials{}, channel);
  std::shared_ptr<CountingControlCenter> center = std::make_shared<CountingControlCenter>();
  std::shared_ptr<ControlCenterFeed> feed;
  std::vector<std::string> logs;

  void SetUp() override {
    core->callbacks.onLog = [this](const std::string& l) { logs.push_back(l); };
    for (const ViewerId v : {feedIpad, feedPhone, feedAgent}) channel->authenticate(v);
    channel->name(feedIpad, "iPad");
    channel->name(feedPhone, "iPhone");
    core->withViewer(feedAgent, [](Viewer& v) { v.role = std::string(Viewer::agentRole); });
    feed = ControlCenterFeed::make(*core, center);
  }
  void open(ViewerId v, bool want, std::optional<std::string> detail = std::nullopt) {
    core->handler(ClientKind::controlCenter)(v, ClientMessage{client::ControlCenter{want, std::move(detail)}});
  }
  std::size_t snapshotsTo(ViewerId v) const {
    std::size_t n = 0;
    for (const auto& o : channel->objectsTo(v)) n += o.at("type").as_string() == "control_center";
    return n;
  }
  // Lets the feed run `cycles` periods from now.
  void cycles(int cycles) { driver.runFor(ControlCenterFeed::period * cycles + std::chrono::milliseconds(1)); }
};

TEST_F(ControlCenterFeedTest, OpeningCreatesTheRecordLogsAnswersAtOnceAndStartsOneFeed) {
  open(feedIpad, true);
  driver.poll();
  ASSERT_EQ(logs, std::vector<std::string>{"central de controle aberta por iPad"});
  EXPECT_TRUE(core->viewer(feedIpad)->wantsControlCenter);
  EXPECT_EQ(snapshotsTo(feedIpad), 1u);
  EXPECT_TRUE(feed->feedRunning());

  // A second device joins the running feed and gets its own opening snapshot.
  open(feedPhone, true, "wifi");
  driver.poll();
  EXPECT_EQ(logs.back(), "central de controle aberta por iPhone · wifi");
  EXPECT_EQ(snapshotsTo(feedPhone), 1u);
  center->reads.clear();
  cycles(1);
  // "wifi" and none: two reads in the cycle, each viewer its own.
  EXPECT_EQ(center->reads, (std::vector<std::optional<std::string>>{std::nullopt, "wifi"}));
  EXPECT_EQ(snapshotsTo(feedIpad), 2u);
  EXPECT_EQ(snapshotsTo(feedPhone), 2u);
  EXPECT_TRUE(channel->objectsTo(feedPhone).back().at("wifi").as_object().contains("networks"));
  EXPECT_FALSE(channel->objectsTo(feedIpad).back().at("wifi").as_object().contains("networks"));
}

// The period counts the machine's sleep: a sleep of one period brings the next
// cycle while the host clock stands still.
TEST_F(ControlCenterFeedTest, AMachinesSleepCountsTowardThePeriod) {
  open(feedIpad, true);
  driver.poll();
  const auto first = snapshotsTo(feedIpad);
  ASSERT_GE(first, 1u);
  const auto before = HostClock::now();
  driver.sleepMachine(ControlCenterFeed::period);
  driver.poll();
  EXPECT_EQ(HostClock::now(), before);
  EXPECT_EQ(snapshotsTo(feedIpad), first + 1);
}

TEST_F(ControlCenterFeedTest, ViewersSharingADetailShareOneReadAndOnlyAuthenticatedOnesAreSent) {
  open(feedIpad, true);
  open(feedPhone, true);
  core->withViewer(feedStranger, [](Viewer& v) { v.noteControlCenter(true, "bluetooth"); });
  driver.poll();
  center->reads.clear();
  cycles(3);
  EXPECT_EQ(center->reads, (std::vector<std::optional<std::string>>(3, std::nullopt)));
  EXPECT_EQ(snapshotsTo(feedIpad), 4u);
  EXPECT_EQ(snapshotsTo(feedPhone), 4u);
  EXPECT_EQ(snapshotsTo(feedStranger), 0u);
}

TEST_F(ControlCenterFeedTest, TheLastToCloseEndsTheFeedAtTheNextCycle) {
  open(feedIpad, true);
  open(feedPhone, true);
  cycles(1);
  open(feedIpad, false);
  EXPECT_EQ(logs.back(), "central de controle fechada por iPad");
  cycles(1);
  EXPECT_TRUE(feed->feedRunning());
  const auto ipadHad = snapshotsTo(feedIpad);
  open(feedPhone, false);
  cycles(1);
  EXPECT_FALSE(feed->feedRunning());
  EXPECT_EQ(snapshotsTo(feedIpad), ipadHad);
  const auto reads = center->reads.size();
  cycles(5);
  EXPECT_EQ(center->reads.size(), reads);

  // A later opening starts a new feed.
  open(feedIpad, true);
  EXPECT_TRUE(feed->feedRunning());
}

TEST_F(ControlCenterFeedTest, AnOpeningThatMeetsTheFeedsEndStillGetsARunningFeed) {
  open(feedIpad, true);
  driver.poll();
  open(feedIpad, false);
  bool crossed = false;
  feed->afterEmptyLook([&] {
    if (crossed) return;
    crossed = true;
    open(feedPhone, true);  // sees the ending feed still stored
  });
  cycles(1);
  ASSERT_TRUE(crossed);
  EXPECT_TRUE(feed->feedRunning());
  const auto before = snapshotsTo(feedPhone);
  cycles(1);
  EXPECT_EQ(snapshotsTo(feedPhone), before + 1);
}

TEST_F(ControlCenterFeedTest, TheAssistantsRequestChangesNothing) {
  open(feedAgent, true, "wifi");
  cycles(2);
  EXPECT_TRUE(logs.empty());
  EXPECT_FALSE(core->viewer(feedAgent)->wantsControlCenter);
  EXPECT_EQ(snapshotsTo(feedAgent), 0u);
  EXPECT_FALSE(feed->feedRunning());
  EXPECT_TRUE(center->reads.empty());
}

}  // namespace control_center_feed_tests
