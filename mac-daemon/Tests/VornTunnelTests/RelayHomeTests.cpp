// The endpoint's home relay, in virtual time with stand-in relay connections.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/Crypto.h"
#include "FakeRelay.h"
#include "VornTunnel/Tunnel/QuicEndpoint.h"

namespace corvane {
namespace {

using namespace corvane::testing;
using namespace std::chrono_literals;

struct HomeRelay : ::testing::Test {
  boost::asio::io_context ctx;
  VirtualTimeDriver driver{ctx};
  FakeRelays relays;
  std::shared_ptr<QuicEndpoint> endpoint;

  void bind(std::vector<IrohRelayEntry> entries) {
    QuicEndpointOptions o;
    o.bindAddress = "127.0.0.1:0";
    o.secretKey = Crypto::ed25519Generate().privateKey;
    o.relayMode = {IrohRelayMode::Kind::custom, std::move(entries)};
    o.relayConnector = relays.connector();
    std::string error;
    endpoint = QuicEndpoint::bind(ctx, o, error);
    ASSERT_TRUE(endpoint) << error;
    driver.poll();
  }
  void TearDown() override {
    if (endpoint) endpoint->close();
    driver.poll();
  }
};

TEST_F(HomeRelay, TheFirstRelayThatAcceptsBecomesHomeAndItsTokenGoesOnlyToIt) {
  bind({{"https://a.test/", 7842, "token-a"}, {"https://b.test/", 7842, std::nullopt}});
  bool online = false;
  endpoint->whenOnline([&] { online = true; });
  ASSERT_EQ(relays.opened.size(), 1u);
  EXPECT_EQ(relays.last().options.url, "https://a.test/");
  EXPECT_EQ(relays.last().options.token, "token-a");
  relays.last().end({false, true, "token refused"});
  driver.poll();
  ASSERT_EQ(relays.opened.size(), 2u);
  EXPECT_EQ(relays.last().options.url, "https://b.test/");
  EXPECT_FALSE(relays.last().options.token);
  EXPECT_FALSE(online);
  EXPECT_FALSE(endpoint->homeRelay());
  relays.last().accept();
  driver.poll();
  EXPECT_TRUE(online);
  EXPECT_EQ(endpoint->homeRelay(), "https://b.test/");
  // Asked once online, the answer comes at once.
  bool again = false;
  endpoint->whenOnline([&] { again = true; });
  driver.poll();
  EXPECT_TRUE(again);
}

TEST_F(HomeRelay, ADroppedRelayIsRetriedAfterOneSecondDoublingToThirty) {
  bind({{"https://a.test/", 7842, std::nullopt}});
  relays.last().accept();
  driver.poll();
  ASSERT_TRUE(endpoint->homeRelay());
  relays.last().drop();
  driver.poll();
  EXPECT_FALSE(endpoint->homeRelay());
  for (auto wait : {1s, 2s, 4s, 8s, 16s, 30s, 30s}) {
    auto before = relays.opened.size();
    driver.runFor(wait - 1ms);
    EXPECT_EQ(relays.opened.size(), before) << "before " << wait.count() << " s";
    driver.runFor(1ms);
    ASSERT_EQ(relays.opened.size(), before + 1) << "at " << wait.count() << " s";
    relays.last().drop();  // this attempt fails too
    driver.poll();
  }
  driver.runFor(30s);
  relays.last().accept();
  driver.poll();
  EXPECT_EQ(endpoint->homeRelay(), "https://a.test/");
  // Accepted again: the next drop starts over at 1 s.
  relays.last().drop();
  driver.poll();
  auto before = relays.opened.size();
  driver.runFor(1s);
  EXPECT_EQ(relays.opened.size(), before + 1);
}

TEST_F(HomeRelay, AfterThirtySecondsOfFailuresTheNextRelayIsTried) {
  bind({{"https://a.test/", 7842, std::nullopt}, {"https://b.test/", 7842, std::nullopt}});
  relays.last().accept();
  driver.poll();
  relays.last().drop();
  driver.poll();
  for (auto wait : {1s, 2s, 4s, 8s, 16s, 30s}) {
    driver.runFor(wait);
    EXPECT_EQ(relays.last().options.url, "https://a.test/");
    relays.last().drop();
    driver.poll();
  }
  driver.runFor(1s);
  EXPECT_EQ(relays.last().options.url, "https://b.test/");
}

TEST_F(HomeRelay, NoRelaysMeansNoConnectionAndNeverOnline) {
  bind({});
  bool online = false;
  endpoint->whenOnline([&] { online = true; });
  driver.runFor(60s);
  EXPECT_TRUE(relays.opened.empty());
  EXPECT_FALSE(online);
}

}  // namespace
}  // namespace corvane
