// The command-line device's tunnel dialer against a real tunnel endpoint on
// loopback: the link carries tunnel frames both ways, reads its path from the
// connection and reports a dial that had no path.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "../../../mac-daemon/Tests/VornTunnelTests/TunnelLoopback.h"
#include "CorvaneCore/Async.h"
#include "CorvaneCore/Crypto.h"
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

}  // namespace tunneldialertest
