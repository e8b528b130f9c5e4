#include "CorvaneEngine/Iroh/IrohListener.h"

#include <gtest/gtest.h>

#include <boost/asio/ip/udp.hpp>
#include <boost/json/parse.hpp>

#include <csignal>
#include <thread>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>

#include "../../VornRelayTests/RelayProgram.h"
#include "../../VornRelayTests/RelayTestCa.h"
#include "../../VornTunnelTests/FakeRelay.h"
#include "../../VornTunnelTests/TunnelLoopback.h"

namespace corvane {
namespace {

using namespace corvane::testing;
namespace fs = std::filesystem;

// Stands in for the engine: accepts every hello, echoes "hello" back as
// "auth_ok", and keeps what else arrives.
struct EngineDouble {
  std::mutex m;
  std::vector<std::shared_ptr<ViewerLink>> links;
  std::vector<std::string> messages;
  int closed = 0;
  std::condition_variable cv;

  IrohListenerServer server(std::function<void(const std::string&)>* hook) {
    IrohListenerServer s;
    s.accept = [this](std::shared_ptr<ViewerLink> link) {
      std::weak_ptr<ViewerLink> weak = link;
      {
        std::lock_guard g(m);
        links.push_back(link);
      }
      ViewerLinkEvents ev;
      ev.received = [this, weak](std::optional<std::string_view> bytes, bool isMessage, bool) {
        auto l = weak.lock();
        if (!l || !bytes || !isMessage) return;
        std::string text(*bytes);
        if (text.find("\"hello\"") != std::string::npos) {
          l->helloAccepted(nullptr);
          l->send(LinkMessage{R"({"type":"auth_ok"})", nullptr}, ViewerLinkOpcode::text);
        }
        std::lock_guard g(m);
        messages.push_back(text);
        cv.notify_all();
      };
      ev.closed = [this] {
        std::lock_guard g(m);
        ++closed;
        cv.notify_all();
      };
      link->start(ev);
    };
    s.setTokenRejectedHook = [hook](std::function<void(const std::string&)> h) { *hook = std::move(h); };
    return s;
  }

  bool waitMessages(std::size_t n) {
    std::unique_lock g(m);
    return cv.wait_for(g, std::chrono::seconds(10), [&] { return messages.size() >= n; });
  }
};

struct ListenerTest : ::testing::Test {
  Runtime runtime{2};
  fs::path dir = fs::temp_directory_path() / ("iroh-listener-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::shared_ptr<TrustBook> trust;
  EngineDouble engine;
  std::function<void(const std::string&)> tokenHook;
  std::mutex logLock;
  std::vector<std::string> lines;
  std::shared_ptr<IrohListener> listener;
  std::promise<std::optional<std::string>> ended;

  void SetUp() override {
    fs::create_directories(dir);
    trust = std::make_shared<TrustBook>(dir / "iroh-trusted.json", nullptr);
    runtime.start();
  }
  void TearDown() override {
    if (listener) {
      auto p = std::make_shared<std::promise<void>>();
      auto f = p->get_future();
      listener->shutdown([p] { p->set_value(); });
      f.wait_for(std::chrono::seconds(5));
    }
    runtime.stop();
    fs::remove_all(dir);
  }

  void startListener(uint16_t preferredPort = 0, std::string bindHost = "127.0.0.1",
                     IrohRelaySetting relays = IrohRelaySetting({"none"}, std::map<std::string, std::string>{}),
                     std::string relayCaFile = "") {
    listener = IrohListener::make(
        runtime.context(), freshSecret(), std::move(relays),
        [] { return std::vector<TunnelRelay>{}; }, engine.server(&tokenHook), trust, bindHost, preferredPort,
        [] { return std::optional<RescueRoute>(); },
        [this](const std::string& l) {
          std::lock_guard g(logLock);
          lines.push_back(l);
        });
    listener->configureRelays(relayCaFile);
    listener->start([this](std::optional<std::string> e) { ended.set_value(e); });
  }

  uint16_t listenerPort() {
    auto addr = listener->endpointAddr();
    EXPECT_TRUE(addr);
    auto s = addr->directAddresses.at(0);
    return static_cast<uint16_t>(std::stoi(s.substr(s.rfind(':') + 1)));
  }
  EndpointId hostId() { return *EndpointId::parse(listener->advert()->node); }
  bool logged(std::string_view needle) {
    std::lock_guard g(logLock);
    for (auto& l : lines)
      if (l.find(needle) != std::string::npos) return true;
    return false;
  }
};

std::string hello() { return R"({"type":"hello","token":"t"})"; }

TEST_F(ListenerTest, TrustedDialerSaysHelloIsAcceptedAndPingsAreAnswered) {
  auto secret = freshSecret();
  auto peer = EndpointId::ofSecret(secret)->text();
  trust->record(peer, "device-1", std::string("Phone"));
  startListener();
  auto dialer = dialerEndpoint(runtime.context(), secret);
  auto dialed = dial(*dialer, listenerPort(), hostId());
  ASSERT_TRUE(dialed.connection) << dialed.error;
  auto stream = openStream(*dialed.connection);
  ASSERT_TRUE(stream);
  FrameInbox inbox(stream);

  ASSERT_TRUE(writeFrame(*stream, IrohFrame::text(hello())));
  auto answer = inbox.next();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->kind, IrohFrameKind::text);
  EXPECT_EQ(text(*answer), R"({"type":"auth_ok"})");

  ASSERT_TRUE(writeFrame(*stream, IrohFrame(IrohFrameKind::ping, {1, 2, 3})));
  auto pong = inbox.next();
  ASSERT_TRUE(pong);
  EXPECT_EQ(pong->kind, IrohFrameKind::pong);
  EXPECT_EQ(pong->payload, (std::vector<uint8_t>{1, 2, 3}));

  // After acceptance a large binary message passes.
  std::vector<uint8_t> big(200'000, 0xE5);
  ASSERT_TRUE(writeFrame(*stream, IrohFrame(IrohFrameKind::binary, big)));
  ASSERT_TRUE(engine.waitMessages(2));
  {
    std::lock_guard g(engine.m);
    EXPECT_EQ(engine.messages[0], hello());
    EXPECT_EQ(engine.messages[1].size(), big.size());
    ASSERT_EQ(engine.links.size(), 1u);
    EXPECT_EQ(engine.links[0]->peer(), peer);
    EXPECT_EQ(engine.links[0]->transport(), ViewerTransport::iroh);
    EXPECT_EQ(engine.links[0]->tunnelPath(), TunnelPath::direct);
  }
  EXPECT_TRUE(logged("conectou"));
  // The settled link left the gate.
  EXPECT_TRUE(listener->gate().links().empty());

  // The server's graceful cancel: a close frame, then code 0 "bye".
  engine.links[0]->cancel(false);
  auto closeFrame = inbox.next();
  ASSERT_TRUE(closeFrame);
  EXPECT_EQ(closeFrame->kind, IrohFrameKind::close);
  auto info = closeOf(*dialed.connection, std::chrono::seconds(5));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->code, 0u);
  EXPECT_EQ(info->reason, "bye");
  closeAndWait(*dialer);
}

TEST_F(ListenerTest, BlockedKeyGetsNotTrustedTextAndCloseCodeThree) {
  auto secret = freshSecret();
  auto peer = EndpointId::ofSecret(secret)->text();
  trust->record(peer, "device-9", std::nullopt);
  trust->forget("device-9");
  ASSERT_TRUE(trust->isBlocked(peer));
  startListener();
  auto dialer = dialerEndpoint(runtime.context(), secret);
  auto dialed = dial(*dialer, listenerPort(), hostId());
  ASSERT_TRUE(dialed.connection) << dialed.error;
  auto started = std::chrono::steady_clock::now();
  auto stream = openStream(*dialed.connection);
  ASSERT_TRUE(stream);
  ASSERT_TRUE(writeFrame(*stream, IrohFrame::text(hello())));
  FrameInbox inbox(stream);
  auto refusal = inbox.next();
  ASSERT_TRUE(refusal);
  auto v = boost::json::parse(text(*refusal));
  EXPECT_EQ(v.at("type").as_string(), "error");
  EXPECT_EQ(v.at("message").as_string(), "device_not_trusted");
  auto info = closeOf(*dialed.connection, std::chrono::seconds(5));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->code, 3u);
  EXPECT_EQ(info->reason, "device_not_trusted");
  EXPECT_TRUE(info->byApplication);
  // The refusal holds the connection for its 2 s, never less.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1500));
  EXPECT_TRUE(logged("foi removido deste Mac · recusado"));
  EXPECT_TRUE(engine.links.empty());
  EXPECT_TRUE(listener->gate().links().empty());
  closeAndWait(*dialer);
}

TEST_F(ListenerTest, StrangerWithoutAStreamIsClosedAfterItsDeadline) {
  startListener();
  auto dialer = dialerEndpoint(runtime.context(), freshSecret());
  auto dialed = dial(*dialer, listenerPort(), hostId());
  ASSERT_TRUE(dialed.connection) << dialed.error;
  auto info = closeOf(*dialed.connection, std::chrono::seconds(8));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->code, 2u);
  EXPECT_EQ(info->reason, "no stream");
  EXPECT_TRUE(listener->gate().links().empty());
  EXPECT_TRUE(engine.links.empty());
  closeAndWait(*dialer);
}

TEST_F(ListenerTest, WrongTokenMakesThePeersNextConnectionBusy) {
  startListener();
  auto secret = freshSecret();
  auto peer = EndpointId::ofSecret(secret)->text();
  ASSERT_TRUE(tokenHook);
  tokenHook(peer);
  auto dialer = dialerEndpoint(runtime.context(), secret);
  auto dialed = dial(*dialer, listenerPort(), hostId());
  ASSERT_TRUE(dialed.connection) << dialed.error;
  auto info = closeOf(*dialed.connection, std::chrono::seconds(5));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->code, 1u);
  EXPECT_EQ(info->reason, "busy");
  EXPECT_TRUE(logged("recusado · esperando depois de token errado"));
  closeAndWait(*dialer);
}

TEST_F(ListenerTest, TakenPreferredPortFallsBackToASystemPortAndAdvertsPortZero) {
  boost::asio::io_context other;
  boost::asio::ip::udp::socket holder(other, boost::asio::ip::udp::endpoint(boost::asio::ip::udp::v4(), 0));
  uint16_t taken = holder.local_endpoint().port();
  startListener(taken, "0.0.0.0");
  auto advert = listener->advert();
  ASSERT_TRUE(advert);
  EXPECT_EQ(advert->port, 0);
  EXPECT_NE(listenerPort(), taken);
  EXPECT_TRUE(logged("iroh: não liguei em 0.0.0.0:" + std::to_string(taken) + " · "));
  EXPECT_TRUE(logged("iroh ligado · id " + hostId().shortText() + " · 0.0.0.0:" + std::to_string(listenerPort())));
  // Still reachable on the port it got.
  auto dialer = dialerEndpoint(runtime.context(), freshSecret());
  auto dialed = dial(*dialer, listenerPort(), hostId());
  EXPECT_TRUE(dialed.connection) << dialed.error;
  closeAndWait(*dialer);
}

TEST_F(ListenerTest, ShutdownEndsTheAcceptLoopAndTheAdvert) {
  startListener();
  ASSERT_TRUE(listener->advert());
  listener->shutdown();
  auto f = ended.get_future();
  auto r = waitFor(f);
  ASSERT_TRUE(r);
  EXPECT_FALSE(*r);
  EXPECT_FALSE(listener->advert());
  EXPECT_TRUE(logged("iroh desligado"));
}

TEST_F(ListenerTest, ShutdownBeforeStartLogsNothingAndStartReturnsAtOnce) {
  listener = IrohListener::make(
      runtime.context(), freshSecret(), IrohRelaySetting({}, std::map<std::string, std::string>{}), nullptr,
      engine.server(&tokenHook), trust, "127.0.0.1", 0, nullptr, [this](const std::string& l) {
        std::lock_guard g(logLock);
        lines.push_back(l);
      });
  listener->shutdown();
  listener->start([this](std::optional<std::string> e) { ended.set_value(e); });
  auto f = ended.get_future();
  auto r = waitFor(f);
  ASSERT_TRUE(r);
  EXPECT_FALSE(*r);
  EXPECT_FALSE(listener->advert());
  std::lock_guard g(logLock);
  EXPECT_TRUE(lines.empty());
}

TEST(IrohListenerAdvert, RelayInfoLabelsOnlyRelaysWithTokens) {
  std::string a = "https://a.example", b = "https://b.example", c = "https://c.example";
  IrohRelaySetting setting({a, b, c}, std::map<std::string, std::string>{{a, "ta"}, {b, "tb"}});
  std::vector<TunnelRelay> info{{a, "x", "eu", "A1"}, {a, "y", "us", "A2"}, {c, "z", "sa", "C"}};
  auto out = IrohListener::advertised(info, setting);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], (TunnelRelay{a, "ta", "eu", "A1"}));  // the first record of a URL wins
  EXPECT_EQ(out[1], (TunnelRelay{b, "tb", "", ""}));      // token but no record
}

TEST(IrohListenerIds, LinkIdsAreUpperCaseUuids) {
  auto id = IrohListener::newLinkId();
  ASSERT_EQ(id.size(), 36u);
  EXPECT_EQ(id[8], '-');
  EXPECT_EQ(id[14], '4');
  for (char ch : id) EXPECT_TRUE(ch == '-' || std::isdigit(static_cast<unsigned char>(ch)) || (ch >= 'A' && ch <= 'F'));
  EXPECT_NE(id, IrohListener::newLinkId());
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

using namespace corvane::testing;

TEST_F(ListenerTest, StrangersFifthPendingConnectionIsBusyWhileAKnownPeerIsNeverTooMany) {
  auto strangerSecret = freshSecret();
  auto knownSecret = freshSecret();
  trust->record(EndpointId::ofSecret(knownSecret)->text(), "dev-k", std::nullopt);
  startListener();
  auto stranger = dialerEndpoint(runtime.context(), strangerSecret);
  auto known = dialerEndpoint(runtime.context(), knownSecret);
  std::vector<std::shared_ptr<TunnelConnection>> held;
  for (int i = 0; i < 4; ++i) {
    auto d = dial(*stranger, listenerPort(), hostId());
    ASSERT_TRUE(d.connection) << d.error;
    held.push_back(d.connection);
  }
  for (int i = 0; i < 6; ++i) {
    auto d = dial(*known, listenerPort(), hostId());
    ASSERT_TRUE(d.connection) << d.error;
    held.push_back(d.connection);
  }
  auto fifth = dial(*stranger, listenerPort(), hostId());
  ASSERT_TRUE(fifth.connection) << fifth.error;
  auto info = closeOf(*fifth.connection, std::chrono::seconds(3));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->code, 1u);
  EXPECT_EQ(info->reason, "busy");
  EXPECT_TRUE(logged("recusado · conexões demais sem hello"));
  // None of the known peer's six was refused.
  for (std::size_t i = 4; i < held.size(); ++i) {
    auto early = closeOf(*held[i], std::chrono::milliseconds(50));
    EXPECT_FALSE(early) << i;
  }
  closeAndWait(*stranger);
  closeAndWait(*known);
}

TEST_F(ListenerTest, UnreadableTrustFileRefusesAsBusyNotAsRemoved) {
  fs::remove(dir / "iroh-trusted.json");
  fs::create_directories(dir / "iroh-trusted.json");  // opens, cannot be read
  trust = std::make_shared<TrustBook>(dir / "iroh-trusted.json", nullptr);
  startListener();
  auto dialer = dialerEndpoint(runtime.context(), freshSecret());
  auto dialed = dial(*dialer, listenerPort(), hostId());
  ASSERT_TRUE(dialed.connection) << dialed.error;
  auto info = closeOf(*dialed.connection, std::chrono::seconds(3));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->code, 1u);
  EXPECT_TRUE(logged("recusado · aparelhos confiáveis ilegíveis"));
  EXPECT_TRUE(listener->gate().links().empty());
  closeAndWait(*dialer);
}

// ---------------------------------------------------------------- relays


TEST_F(ListenerTest, ADialerKnowingOnlyTheHostsIdAndRelayConnectsThroughTheBuiltRelay) {
  relaytest::RelayProgram relay{VORN_RELAY_PROGRAM};
  ASSERT_NE(relay.port, 0) << "vorn-relay did not start";
  auto secret = freshSecret();
  trust->record(EndpointId::ofSecret(secret)->text(), "device-1", std::string("Phone"));
  startListener(0, "127.0.0.1", IrohRelaySetting({relay.url()}, std::map<std::string, std::string>{}),
                relay.ca.caFile);
  for (int i = 0; i < 500 && !listener->onRelay(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(listener->onRelay());
  EXPECT_TRUE(logged("iroh: no relay " + relay.url()));
  EXPECT_EQ(listener->advert()->relay, relay.url());
  EXPECT_EQ(listener->endpointAddr()->relayUrl, relay.url());

  QuicEndpointOptions o;
  o.bindAddress = "127.0.0.1:0";
  o.secretKey = secret;
  o.relayCaFile = relay.ca.caFile;
  o.punch = false;  // the connection stays on the relay
  std::string error;
  auto dialer = QuicEndpoint::bind(runtime.context(), o, error);
  ASSERT_TRUE(dialer) << error;
  auto dialed = dialRelayed(*dialer, hostId(), listener->advert()->relay.value());
  ASSERT_TRUE(dialed.connection) << dialed.error;
  auto stream = openStream(*dialed.connection);
  ASSERT_TRUE(stream);
  FrameInbox inbox(stream);
  ASSERT_TRUE(writeFrame(*stream, IrohFrame::text(hello())));
  auto answer = inbox.next();
  ASSERT_TRUE(answer);
  EXPECT_EQ(text(*answer), R"({"type":"auth_ok"})");
  std::shared_ptr<ViewerLink> link;
  {
    std::lock_guard g(engine.m);
    ASSERT_EQ(engine.links.size(), 1u);
    link = engine.links[0];
  }
  EXPECT_EQ(link->tunnelPath(), TunnelPath::relay);
  // The first reading only sets the baseline; the second sample names the relay.
  std::vector<TransferSample> samples;
  for (int i = 0; i < 2; ++i) link->collectTransfer([&](TransferSample s, double) { samples.push_back(s); });
  ASSERT_EQ(samples.size(), 1u);
  ASSERT_TRUE(samples[0].quicPath);
  EXPECT_TRUE(samples[0].quicPath->isRelay);
  EXPECT_EQ(samples[0].quicPath->relay, relay.url());
  closeAndWait(*dialer);
}

// The relay watch in virtual time, with stand-in relay connections.
struct RelayWatch : ::testing::Test {
  boost::asio::io_context ctx;
  VirtualTimeDriver driver{ctx};
  FakeRelays relays;
  std::vector<std::string> lines;
  std::shared_ptr<IrohListener> listener;

  void SetUp() override {
    listener = IrohListener::make(
        ctx, freshSecret(), IrohRelaySetting({"https://relay.test/"}, std::map<std::string, std::string>{}),
        [] { return std::vector<TunnelRelay>{}; }, IrohListenerServer{}, nullptr, "127.0.0.1", 0,
        [] { return std::optional<RescueRoute>(); }, [this](const std::string& l) { lines.push_back(l); });
    listener->configureRelays("", relays.connector());
    listener->start(nullptr);
    driver.poll();
    ASSERT_EQ(relays.opened.size(), 1u);
  }
  void TearDown() override {
    listener->shutdown();
    driver.poll();
  }
  int count(std::string_view needle) const {
    int n = 0;
    for (const auto& l : lines) n += l.find(needle) != std::string::npos ? 1 : 0;
    return n;
  }
};

TEST_F(RelayWatch, NoAnswerGivesTheFifteenSecondLineOnceAndALaterAnswerStillCountsSilently) {
  driver.runFor(std::chrono::seconds(20));
  EXPECT_EQ(count("iroh: relay não respondeu em 15 s · só direto por enquanto"), 1);
  EXPECT_FALSE(listener->onRelay());
  relays.last().accept();
  driver.poll();
  EXPECT_TRUE(listener->onRelay());
  EXPECT_EQ(count("iroh: no relay"), 0);
  driver.runFor(std::chrono::seconds(30));
  EXPECT_EQ(count("não respondeu"), 1);
  EXPECT_EQ(listener->advert()->relay, "https://relay.test/");
}

TEST_F(RelayWatch, AnAnswerInTimeLogsTheHomeRelayAndNoFifteenSecondLine) {
  driver.runFor(std::chrono::seconds(3));
  relays.last().accept();
  driver.poll();
  EXPECT_TRUE(listener->onRelay());
  EXPECT_EQ(count("iroh: no relay https://relay.test/"), 1);
  driver.runFor(std::chrono::seconds(20));
  EXPECT_EQ(count("não respondeu"), 0);
}

// An address the Mac does not have: the preferred port and any port both fail,
// each logged, and the start ends with the second attempt's error.
TEST_F(ListenerTest, BothBindAttemptsFailingEndTheStartWithTheSecondError) {
  startListener(7843, "203.0.113.9");
  auto f = ended.get_future();
  auto r = waitFor(f);
  ASSERT_TRUE(r);
  ASSERT_TRUE(*r) << "the start ends with an error";
  EXPECT_FALSE(r->value().empty());
  EXPECT_TRUE(logged("iroh: não liguei em 203.0.113.9:7843 · "));
  EXPECT_TRUE(logged("iroh: não liguei em 203.0.113.9:0 · " + r->value()));
  EXPECT_FALSE(listener->advert());
  EXPECT_FALSE(logged("iroh ligado"));
}

}  // namespace
}  // namespace corvane
