#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <atomic>
#include <thread>

#include "CorvaneCore/Async.h"
#include "CorvaneEngine/Server/WebSocketServer.h"
#include "FakeLink.h"

using namespace corvane;
using corvane::testing::FakeLink;

namespace {

// A started server without a listener, the way the engine runs it before the
// tunnel endpoint comes up.
struct HookTest : ::testing::Test {
  boost::asio::io_context ctx;
  std::unique_ptr<VirtualTimeDriver> driver = std::make_unique<VirtualTimeDriver>(ctx);
  std::shared_ptr<WebSocketServer> server;

  void SetUp() override {
    std::string error;
    WebSocketServer::Options options;
    options.listen = false;
    server = WebSocketServer::make(ctx, options, std::make_shared<RecordingAdvertiser>(), error);
    ASSERT_TRUE(server) << error;
    server->start();
  }

  std::shared_ptr<FakeLink> tunnel(std::string peer) {
    auto link = std::make_shared<FakeLink>(ViewerTransport::iroh, "", std::move(peer));
    server->accept(link);
    return link;
  }
};

}  // namespace

TEST_F(HookTest, RejectionBeforeTheTunnelHookIsHandedToItWhenSet) {
  auto early = tunnel("peer-early");
  auto web = std::make_shared<FakeLink>(ViewerTransport::websocket);
  server->accept(web);
  auto noPeer = std::make_shared<FakeLink>(ViewerTransport::iroh, "", std::nullopt);
  server->accept(noPeer);

  server->noteTokenRejected(early->id());
  server->noteTokenRejected(early->id());
  server->noteTokenRejected(web->id());     // not a tunnel link: nothing to count
  server->noteTokenRejected(noPeer->id());  // a tunnel link without a peer id: nothing either
  server->noteTokenRejected(999'999);       // not registered

  std::vector<std::string> seen;
  server->setOnTokenRejected([&](const std::string& peer) { seen.push_back(peer); });
  EXPECT_EQ(seen, (std::vector<std::string>{"peer-early", "peer-early"}));

  // With the hook in place a rejection goes straight to it, and nothing is
  // handed out twice when the hook is replaced.
  auto later = tunnel("peer-later");
  server->noteTokenRejected(later->id());
  EXPECT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen.back(), "peer-later");

  std::vector<std::string> next;
  server->setOnTokenRejected([&](const std::string& peer) { next.push_back(peer); });
  EXPECT_TRUE(next.empty());
  server->noteTokenRejected(early->id());
  EXPECT_EQ(next, (std::vector<std::string>{"peer-early"}));
  EXPECT_EQ(seen.size(), 3u);

  // Cleared (the endpoint went away): held again for the next one.
  server->setOnTokenRejected({});
  server->noteTokenRejected(later->id());
  std::vector<std::string> third;
  server->setOnTokenRejected([&](const std::string& peer) { third.push_back(peer); });
  EXPECT_EQ(third, (std::vector<std::string>{"peer-later"}));
}

TEST_F(HookTest, HeldRejectionsKeepOnlyTheLatest) {
  const std::size_t total = WebSocketServer::maxHeldRejections + 8;
  for (std::size_t i = 0; i < total; ++i) server->noteTokenRejected(tunnel("p" + std::to_string(i))->id());
  std::vector<std::string> seen;
  server->setOnTokenRejected([&](const std::string& peer) { seen.push_back(peer); });
  ASSERT_EQ(seen.size(), WebSocketServer::maxHeldRejections);
  EXPECT_EQ(seen.front(), "p8");
  EXPECT_EQ(seen.back(), "p" + std::to_string(total - 1));
}

TEST_F(HookTest, HookSetWhileRejectionsArriveLosesNone) {
  std::vector<std::shared_ptr<FakeLink>> links;
  for (int i = 0; i < 4; ++i) links.push_back(tunnel("peer" + std::to_string(i)));
  // Fewer than the held limit can be outstanding before the hook lands, so
  // every rejection must reach it.
  const int rounds = static_cast<int>(WebSocketServer::maxHeldRejections) / 4;
  std::atomic<int> counted{0};
  std::atomic<bool> go{false};
  std::thread reporter([&] {
    while (!go.load()) std::this_thread::yield();
    for (int r = 0; r < rounds; ++r)
      for (auto& l : links) server->noteTokenRejected(l->id());
  });
  go = true;
  server->setOnTokenRejected([&](const std::string&) { counted.fetch_add(1); });
  reporter.join();
  EXPECT_EQ(counted.load(), rounds * 4);
}

TEST(ServerAnnouncement, SetBeforeStartIsPublishedByStartWithItsReport) {
  boost::asio::io_context ctx;
  VirtualTimeDriver driver(ctx);
  auto advertiser = std::make_shared<RecordingAdvertiser>();
  std::string error;
  WebSocketServer::Options options;
  options.listen = false;
  auto server = WebSocketServer::make(ctx, options, advertiser, error);
  ASSERT_TRUE(server) << error;
  std::vector<std::string> logs;
  server->onLog = [&](const std::string& l) { logs.push_back(l); };
  server->announce(MacAnnouncement{"Studio", "Mac14,13", "2.1", std::nullopt});
  server->advertisePairing("P1");
  EXPECT_TRUE(advertiser->history().empty());
  server->start();
  ASSERT_EQ(advertiser->history().size(), 1u);
  ASSERT_TRUE(advertiser->current());
  EXPECT_EQ(advertiser->current()->txt.at("name"), "Studio");
  EXPECT_EQ(advertiser->current()->txt.at("pid"), "P1");
  // The Mac is said to be announced once the advertiser took the record.
  EXPECT_EQ(logs, (std::vector<std::string>{"Bonjour: _vorn._tcp anunciado na rede local",
                                            "rede local: anunciado como 'Studio' · Mac14,13 · host 2.1"}));
}

TEST(ServerAnnouncement, CarriesTheListenerPort) {
  boost::asio::io_context ctx;
  auto advertiser = std::make_shared<RecordingAdvertiser>();
  std::string error;
  WebSocketServer::Options options;
  options.host = "127.0.0.1";
  options.port = 0;
  auto server = WebSocketServer::make(ctx, options, advertiser, error);
  ASSERT_TRUE(server) << error;
  ASSERT_NE(server->port(), 0);
  server->start();
  server->announce(MacAnnouncement{"Studio", "Mac14,13", "2.1", std::nullopt});
  ASSERT_TRUE(advertiser->current());
  EXPECT_EQ(advertiser->current()->port, server->port());
  EXPECT_EQ(advertiser->current()->type, "_vorn._tcp");
  server->advertisePairing("P1");
  EXPECT_EQ(advertiser->current()->port, server->port());
  EXPECT_EQ(advertiser->current()->txt.at("pid"), "P1");
}
