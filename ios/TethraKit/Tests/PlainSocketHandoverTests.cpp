// The unlock password over a link the device cannot vouch for: a plain
// WebSocket host that offers the hand-over, reached with no pinned
// certificate, is refused it on the device and receives nothing.
#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <atomic>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/Outbound/ServerMessage.h"
#include "CorvaneCore/Pairing/Unlock.h"
#include "CorvaneCore/Wire/ClientMessage.h"
#include "CorvaneEngine/Server/ServiceAdvertiser.h"
#include "CorvaneEngine/Server/WebSocketServer.h"
#include "TethraKit/Client/MirrorClient.h"

using namespace std::chrono_literals;

namespace plainsockethandovertest {

// An engine double serving plain ws: it welcomes any hello with the right
// token and offers the password hand-over.
struct PlainEngine {
  corvane::Runtime runtime{1};
  std::shared_ptr<corvane::WebSocketServer> server;
  std::atomic<int> passwords{0};
  std::atomic<int> locks{0};

  PlainEngine() {
    corvane::WebSocketServer::Options options;
    options.host = "127.0.0.1";
    options.port = 0;
    std::string error;
    server = corvane::WebSocketServer::make(runtime.context(), options,
                                            std::make_shared<corvane::RecordingAdvertiser>(), error);
    EXPECT_TRUE(server) << error;
    server->onControl = [this](corvane::ViewerId id, const corvane::ClientMessage& m) {
      if (m.is<corvane::client::UnlockSecretSet>()) ++passwords;
      if (m.kind() == corvane::ClientKind::lockScreen) ++locks;
      auto* hello = m.as<corvane::client::Hello>();
      if (!hello) return;
      if (hello->token != "plain-token") {
        server->send(id, corvane::sm::Error{"token inválido"});
        return;
      }
      server->markAuthed(id, hello->protocolVersion);
      corvane::sm::AuthOk ok;
      ok.hostName = "Plain";
      ok.capabilities = {std::string(corvane::UnlockSecretWire::capabilityName)};
      server->send(id, ok);
    };
    server->start();
    runtime.start();
  }
  ~PlainEngine() {
    server->disconnectAll();
    runtime.stop();
  }
};

TEST(PlainSocketHandover, APlainLinkIsNeverHandedThePassword) {
  PlainEngine engine;
  boost::asio::io_context main;
  auto guard = boost::asio::make_work_guard(main);
  auto client = tethra::MirrorClient::make(main, tethra::ConnectionRole::main);
  client->addedByLink(false);  // paired by code: only the route stands in the way
  client->connect("127.0.0.1", engine.server->port(), "plain-token", std::nullopt);
  auto runUntil = [&](const std::function<bool()>& done) {
    const auto giveUp = std::chrono::steady_clock::now() + 10s;
    while (!done() && std::chrono::steady_clock::now() < giveUp) {
      main.restart();
      main.run_for(10ms);
    }
    return done();
  };
  ASSERT_TRUE(runUntil([&] { return client->isConnected() || !client->isConnecting(); }));
  ASSERT_TRUE(client->isConnected()) << client->lastError().value_or("");
  ASSERT_TRUE(client->offersUnlockSecret());

  std::optional<tethra::UnlockSecretOutcome> got;
  client->storeUnlockPassword("correct horse", [&](tethra::UnlockSecretOutcome o) { got = o; });
  ASSERT_TRUE(got);
  EXPECT_EQ(got->kind, tethra::UnlockSecretOutcome::Kind::notSecure);
  // What the device sends next reaches the host, and the password came not before it.
  client->lockMac();
  EXPECT_TRUE(runUntil([&] { return engine.locks.load() == 1; }));
  EXPECT_EQ(engine.passwords.load(), 0);
  client->disconnect();
  main.restart();
  main.poll();
}

}  // namespace plainsockethandovertest
