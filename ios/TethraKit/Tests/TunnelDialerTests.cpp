// The command-line device's tunnel dialer against a real tunnel endpoint on
// loopback: the link carries tunnel frames both ways, reads its path from the
// connection and reports a dial that had no path.
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>

#include "../../../mac-daemon/Tests/VornTunnelTests/TunnelLoopback.h"
#include "CorvaneCore/Async.h"
#include "CorvaneCore/Crypto.h"
#include "CorvaneCore/Pairing/Rescue.h"
#include "TethraKit/Tunnel/TunnelProof.h"
#include "TunnelDialer.h"

namespace tunneldialertest {

using namespace corvane;
using namespace corvane::testing;
using tethra::IrohRoute;
using tethra::LinkError;
using tethra::LinkReceipt;
using tethra::MirrorLink;
using tethra::MirrorLinkMessage;
using tethra::MirrorPath;
using tethra::cli::DeviceKeyDialer;

// A host endpoint that answers each text frame with "echo:" and the text, and
// each ping with a pong.
struct EchoHost {
  Runtime runtime{1};
  std::shared_ptr<QuicEndpoint> endpoint;
  std::thread worker;

  EchoHost() {
    QuicEndpointOptions o;
    o.bindAddress = "127.0.0.1:0";
    o.secretKey = freshSecret();
    o.acceptIncoming = true;
    std::string error;
    endpoint = QuicEndpoint::bind(runtime.context(), o, error);
    runtime.start();
    auto accepted = std::make_shared<std::promise<std::shared_ptr<TunnelStream>>>();
    endpoint->acceptNext([accepted](std::shared_ptr<TunnelConnection> c) {
      if (!c) return accepted->set_value(nullptr);
      c->acceptBiStream([accepted, c](std::shared_ptr<TunnelStream> s) { accepted->set_value(s); });
    });
    worker = std::thread([accepted] {
      auto f = accepted->get_future();
      if (f.wait_for(std::chrono::seconds(15)) != std::future_status::ready) return;
      auto stream = f.get();
      if (!stream) return;
      FrameInbox inbox(stream);
      while (auto frame = inbox.next()) {
        if (frame->kind == IrohFrameKind::text) {
          if (!writeFrame(*stream, IrohFrame::text("echo:" + text(*frame)))) return;
        } else if (frame->kind == IrohFrameKind::ping) {
          if (!writeFrame(*stream, IrohFrame(IrohFrameKind::pong, frame->payload))) return;
        }
      }
    });
  }
  ~EchoHost() {
    closeAndWait(*endpoint);
    if (worker.joinable()) worker.join();
    runtime.stop();
  }
};

std::optional<LinkReceipt> receiveOne(MirrorLink& link) {
  auto p = std::make_shared<std::promise<LinkReceipt>>();
  auto f = p->get_future();
  link.receive([p](LinkReceipt r) { p->set_value(std::move(r)); });
  if (f.wait_for(std::chrono::seconds(15)) != std::future_status::ready) return std::nullopt;
  return f.get();
}

std::optional<std::optional<LinkError>> complete(const std::function<void(tethra::LinkCompletion)>& op) {
  auto p = std::make_shared<std::promise<std::optional<LinkError>>>();
  auto f = p->get_future();
  op([p](std::optional<LinkError> e) { p->set_value(std::move(e)); });
  if (f.wait_for(std::chrono::seconds(15)) != std::future_status::ready) return std::nullopt;
  return f.get();
}

TEST(TunnelDialer, NamesTheDeviceByItsEndpointKeyAndSignsWithIt) {
  Runtime runtime(1);
  auto pair = Crypto::ed25519Generate();
  auto dialer = std::make_shared<DeviceKeyDialer>(runtime.context(), pair.privateKey);
  ASSERT_TRUE(dialer->clientId());
  EXPECT_EQ(*dialer->clientId(), EndpointId{pair.publicKey}.text());
  std::vector<uint8_t> message = {1, 2, 3};
  auto signature = dialer->sign(message);
  ASSERT_TRUE(signature && signature->size() == 64);
  std::array<uint8_t, 64> sig{};
  std::copy(signature->begin(), signature->end(), sig.begin());
  EXPECT_TRUE(Crypto::ed25519Verify(pair.publicKey, message, sig));
  std::string error;
  auto endpoint = dialer->endpoint(error);
  ASSERT_TRUE(endpoint) << error;
  EXPECT_EQ(endpoint->id().text(), *dialer->clientId());
}

TEST(TunnelDialer, CarriesFramesBothWaysOnTheDirectPath) {
  EchoHost host;
  ASSERT_TRUE(host.endpoint);
  Runtime runtime(2);
  runtime.start();
  auto dialer = std::make_shared<DeviceKeyDialer>(runtime.context(), freshSecret(),
                                                  tethra::cli::TunnelDialerOptions{"127.0.0.1:0", ""});
  IrohRoute route;
  route.node = host.endpoint->id().text();
  route.port = host.endpoint->port();
  auto link = dialer->dial(route, {"127.0.0.1"});
  ASSERT_TRUE(link);
  EXPECT_EQ(link->path(), MirrorPath::tunnel);  // nothing is known before the dial
  link->resume();
  auto sent = complete([&](tethra::LinkCompletion c) { link->sendText("{\"type\":\"hello\"}", std::move(c)); });
  ASSERT_TRUE(sent);
  EXPECT_FALSE(*sent);
  auto reply = receiveOne(*link);
  ASSERT_TRUE(reply);
  auto* message = std::get_if<MirrorLinkMessage>(&*reply);
  ASSERT_TRUE(message);
  EXPECT_EQ(message->kind, MirrorLinkMessage::Kind::text);
  EXPECT_EQ(message->text, "echo:{\"type\":\"hello\"}");
  EXPECT_EQ(link->path(), MirrorPath::tunnelDirect);
  auto pong = complete([&](tethra::LinkCompletion c) { link->sendPing(std::move(c)); });
  ASSERT_TRUE(pong);
  EXPECT_FALSE(*pong);
  link->cancel();
  auto after = receiveOne(*link);
  ASSERT_TRUE(after);
  EXPECT_TRUE(std::holds_alternative<LinkError>(*after));
  tethra::IrohDialer::setCurrent(nullptr);
  link.reset();
  dialer.reset();
  runtime.stop();
}

TEST(TunnelDialer, ADialWithNoPathFailsSayingNoRelayWasTried) {
  Runtime runtime(1);
  runtime.start();
  auto dialer = std::make_shared<DeviceKeyDialer>(runtime.context(), freshSecret(),
                                                  tethra::cli::TunnelDialerOptions{"127.0.0.1:0", ""});
  IrohRoute route;
  route.node = EndpointId{Crypto::ed25519Generate().publicKey}.text();
  route.port = 0;  // no direct address, no relay
  auto link = dialer->dial(route, {"127.0.0.1"});
  link->resume();
  auto result = receiveOne(*link);
  ASSERT_TRUE(result);
  auto* error = std::get_if<LinkError>(&*result);
  ASSERT_TRUE(error);
  ASSERT_TRUE(error->dial);
  EXPECT_EQ(error->dial->reachedRelay, std::nullopt);
  auto late = complete([&](tethra::LinkCompletion c) { link->sendText("x", std::move(c)); });
  ASSERT_TRUE(late);
  EXPECT_TRUE(*late);  // a failed link fails its sends
  link.reset();
  dialer.reset();
  runtime.stop();
}

// A rescue agent's endpoint that keeps what the device sends and answers
// each of its text frames with the next scripted reply (none: stays silent).
struct ScriptedAgent {
  Runtime runtime{1};
  std::shared_ptr<QuicEndpoint> endpoint;
  std::thread worker;
  std::mutex lock;
  std::vector<std::string> received;
  std::string alpn;

  explicit ScriptedAgent(std::vector<std::string> replies) {
    QuicEndpointOptions o;
    o.bindAddress = "127.0.0.1:0";
    o.secretKey = freshSecret();
    o.acceptIncoming = true;
    o.alpns = {"vorn-rescue/1"};
    std::string error;
    endpoint = QuicEndpoint::bind(runtime.context(), o, error);
    runtime.start();
    auto accepted = std::make_shared<std::promise<std::shared_ptr<TunnelStream>>>();
    endpoint->acceptNext([accepted](std::shared_ptr<TunnelConnection> c) {
      if (!c) return accepted->set_value(nullptr);
      c->acceptBiStream([accepted, c](std::shared_ptr<TunnelStream> s) { accepted->set_value(s); });
    });
    worker = std::thread([this, accepted, replies = std::move(replies)] {
      auto f = accepted->get_future();
      if (f.wait_for(std::chrono::seconds(15)) != std::future_status::ready) return;
      auto stream = f.get();
      if (!stream) return;
      FrameInbox inbox(stream);
      std::size_t next = 0;
      while (auto frame = inbox.next()) {
        if (frame->kind != IrohFrameKind::text) continue;
        {
          std::lock_guard g(lock);
          received.push_back(text(*frame));
        }
        if (next < replies.size() && !writeFrame(*stream, IrohFrame::text(replies[next++]))) return;
      }
    });
  }
  ~ScriptedAgent() {
    closeAndWait(*endpoint);
    if (worker.joinable()) worker.join();
    runtime.stop();
  }
  std::vector<std::string> seen() {
    std::lock_guard g(lock);
    return received;
  }
};

std::optional<tethra::cli::RescueReport> rescueOnce(DeviceKeyDialer& dialer, const IrohRoute& route, bool restart) {
  auto p = std::make_shared<std::promise<tethra::cli::RescueReport>>();
  auto f = p->get_future();
  dialer.rescueSession(route, {"127.0.0.1"}, "pair-token", "device-9", restart,
                       [p](tethra::cli::RescueReport r) { p->set_value(std::move(r)); });
  if (f.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return std::nullopt;
  return f.get();
}

IrohRoute rescueRoute(const std::string& node, int64_t port) {
  IrohRoute route;
  route.node = EndpointId{Crypto::ed25519Generate().publicKey}.text();  // the host's own node plays no part
  route.port = 1;
  route.rescue = tethra::RescueRoute{node, port};
  return route;
}

TEST(TunnelDialer, TheRescueSessionSendsTheHelloThenTheRestartAndReadsBothAnswers) {
  ScriptedAgent agent({R"({"type":"rescue_state","host":{"running":false}})",
                       R"({"type":"restart_started","how":"open"})"});
  ASSERT_TRUE(agent.endpoint);
  Runtime runtime(1);
  runtime.start();
  auto dialer = std::make_shared<DeviceKeyDialer>(runtime.context(), freshSecret(),
                                                  tethra::cli::TunnelDialerOptions{"127.0.0.1:0", ""});
  const auto route = rescueRoute(agent.endpoint->id().text(), agent.endpoint->port());
  auto report = rescueOnce(*dialer, route, true);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->admission, tethra::RescueAnswer::state(false)) << report->error;
  EXPECT_EQ(report->restart, tethra::RescueAnswer::restarting());
  EXPECT_EQ(report->outcome(), tethra::RescueOutcome::restarting());
  const auto seen = agent.seen();
  ASSERT_EQ(seen.size(), 2u);
  // The hello proves the token over the agent's node and the id the device connected with.
  auto hello = RescueHello::fromJson(seen[0]);
  ASSERT_TRUE(hello);
  EXPECT_EQ(hello->clientId, *dialer->clientId());
  EXPECT_EQ(hello->deviceId, "device-9");
  EXPECT_EQ(hello->proof, tethra::TunnelProof::hello("pair-token", agent.endpoint->id().text(), *dialer->clientId()));
  EXPECT_EQ(seen[1], R"({"type":"restart_host"})");
  dialer.reset();
  runtime.stop();
}

TEST(TunnelDialer, ARescueEndsAtTheAgentsRefusalSilenceOrAbsence) {
  Runtime runtime(1);
  runtime.start();
  tethra::cli::TunnelDialerOptions options{"127.0.0.1:0", ""};
  // Short enough to keep the silent cases quick, long enough for a loaded machine to dial loopback.
  options.rescueWait = std::chrono::milliseconds(5000);
  auto dialer = std::make_shared<DeviceKeyDialer>(runtime.context(), freshSecret(), options);
  {
    // Refused at the hello: no restart request follows.
    ScriptedAgent agent({R"({"type":"error","message":"device_not_trusted"})"});
    auto report = rescueOnce(*dialer, rescueRoute(agent.endpoint->id().text(), agent.endpoint->port()), true);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->outcome(), tethra::RescueOutcome::refused("device_not_trusted"));
    EXPECT_EQ(agent.seen().size(), 1u);
  }
  {
    // Only the state is asked for.
    ScriptedAgent agent({R"({"type":"rescue_state","host":{"running":true}})"});
    auto report = rescueOnce(*dialer, rescueRoute(agent.endpoint->id().text(), agent.endpoint->port()), false);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->admission, tethra::RescueAnswer::state(true));
    EXPECT_FALSE(report->restart);
    EXPECT_EQ(agent.seen().size(), 1u);
  }
  {
    // An agent that admits the device but never answers the restart.
    ScriptedAgent agent({R"({"type":"rescue_state"})"});
    auto report = rescueOnce(*dialer, rescueRoute(agent.endpoint->id().text(), agent.endpoint->port()), true);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->admission, tethra::RescueAnswer::state(false));
    EXPECT_EQ(report->outcome(), tethra::RescueOutcome::unreachable());
    EXPECT_FALSE(report->error.empty());
  }
  // Nobody on the port at all, and a route without a rescue agent.
  std::string gone;
  {
    ScriptedAgent agent({});
    gone = agent.endpoint->id().text();
    auto port = agent.endpoint->port();
    closeAndWait(*agent.endpoint);
    auto report = rescueOnce(*dialer, rescueRoute(gone, port), true);
    ASSERT_TRUE(report);
    EXPECT_FALSE(report->admission);
    EXPECT_EQ(report->outcome(), tethra::RescueOutcome::unreachable());
  }
  IrohRoute bare = rescueRoute(gone, 1);
  bare.rescue.reset();
  auto report = rescueOnce(*dialer, bare, true);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->outcome(), tethra::RescueOutcome::unreachable());
  // The kit's interface gives the same outcome.
  auto p = std::make_shared<std::promise<tethra::RescueOutcome>>();
  dialer->rescue(bare, {}, "t", "d", [p](tethra::RescueOutcome o) { p->set_value(o); });
  auto f = p->get_future();
  ASSERT_EQ(f.wait_for(std::chrono::seconds(15)), std::future_status::ready);
  EXPECT_EQ(f.get(), tethra::RescueOutcome::unreachable());
  dialer.reset();
  runtime.stop();
}

}  // namespace tunneldialertest
