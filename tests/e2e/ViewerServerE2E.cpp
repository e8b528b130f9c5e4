// The viewer server on loopback with a real WebSocket client, plain and over TLS.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <pthread.h>

#include <condition_variable>
#include <mutex>
#include <string>

#include "CorvaneCore/Adapt/VideoFramePrefix.h"
#include "CorvaneCore/Async.h"
#include "CorvaneEngine/Server/WebSocketServer.h"
#include "../../mac-daemon/Tests/CorvaneEngineTests/Server/TestTls.h"

// Each file keeps its names to itself: the files here build together.
namespace viewer_server_e2e_unit {

using namespace corvane;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

namespace {

// A stand-in for the engine: authenticates every "hello" and records what reaches it.
struct EngineDouble {
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::pair<ViewerId, ClientKind>> controls;
  // The thread each request reached the engine on, and its nice value.
  std::vector<std::pair<std::string, int>> threads;
  std::shared_ptr<WebSocketServer> server;

  void attach(std::shared_ptr<WebSocketServer> s) {
    server = std::move(s);
    server->onControl = [this](ViewerId id, const ClientMessage& message) {
      if (message.kind() == ClientKind::hello) {
        server->markAuthed(id, 3);
        server->helloAccepted(id);
        server->send(id, sm::Error{.message = "just checking"});
      }
      if (message.kind() == ClientKind::ack) {
        const auto& ack = *message.as<client::Ack>();
        server->recordAck(id, ack.seq, ack.sentAtMs);
      }
      char name[16] = {};
      ::pthread_getname_np(::pthread_self(), name, sizeof name);
      std::lock_guard lock(m);
      controls.emplace_back(id, message.kind());
      threads.emplace_back(name, ThreadPriority::currentNice());
      cv.notify_all();
    };
  }
  bool waitFor(std::size_t n) {
    std::unique_lock lock(m);
    return cv.wait_for(lock, std::chrono::seconds(10), [&] { return controls.size() >= n; });
  }
};

template <class Ws>
std::string readOne(Ws& ws, bool& binary) {
  beast::flat_buffer buf;
  ws.read(buf);
  binary = ws.got_binary();
  return beast::buffers_to_string(buf.data());
}

template <class Ws>
void exercise(Ws& client, EngineDouble& engine) {
  client.text(true);
  client.write(asio::buffer(std::string(R"({"type":"hello","token":"x","device":"iPad","v":3})")));
  ASSERT_TRUE(engine.waitFor(1));
  EXPECT_EQ(engine.controls[0].second, ClientKind::hello);
  bool binary = false;
  auto answer = readOne(client, binary);
  EXPECT_FALSE(binary);
  EXPECT_EQ(WebSocketServer::kindOf(answer), "error");
  ViewerId id = engine.controls[0].first;
  ASSERT_TRUE(engine.server->isAuthed(id));

  // A still to a video viewer's thumbnail slot carries the 4-byte header.
  std::vector<uint8_t> thumb(50, 7);
  engine.server->broadcastFrame(thumb, 3, FrameKind::thumbnail, true);
  auto t = readOne(client, binary);
  EXPECT_TRUE(binary);
  EXPECT_EQ(t.substr(0, 4), std::string("\xE5\x03\x01\x00", 4));
  EXPECT_EQ(t.size(), 54u);

  // Two pictures: consecutive sequence numbers in their prefixes; acknowledging
  // them feeds the round trip and the goodput estimate.
  EncodedVideoFrame frame;
  frame.data.assign(20000, 1);
  frame.isKeyframe = true;
  frame.parameterSets = {{0x67, 1}, {0x68, 2}};
  engine.server->broadcastVideo(frame, 3, {id});
  auto config = readOne(client, binary);
  EXPECT_EQ(config.substr(0, 4), std::string("\xE5\x03\x03\x00", 4));
  auto first = readOne(client, binary);
  frame.isKeyframe = false;
  engine.server->broadcastVideo(frame, 3, {id});
  auto second = readOne(client, binary);
  auto p1 = VideoFramePrefix::parse(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(first.data()) + 4, first.size() - 4));
  auto p2 = VideoFramePrefix::parse(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(second.data()) + 4, second.size() - 4));
  ASSERT_TRUE(p1 && p2);
  EXPECT_EQ(static_cast<uint16_t>(p1->prefix.seq + 1), p2->prefix.seq);
  EXPECT_EQ(first.substr(0, 4), std::string("\xE5\x03\x02\x01", 4));
  EXPECT_EQ(engine.server->unackedFrames(id), 2);
  client.write(asio::buffer("{\"type\":\"ack\",\"seq\":" + std::to_string(p2->prefix.seq) +
                            ",\"sent\":" + std::to_string(p2->prefix.sentAtMs) + "}"));
  ASSERT_TRUE(engine.waitFor(2));
  EXPECT_EQ(engine.controls[1].second, ClientKind::ack);
  EXPECT_EQ(engine.server->unackedFrames(id), 0);
  auto rtts = engine.server->takeAckRtt();
  EXPECT_EQ(rtts.count(id), 1u);
  // Requests reach the engine on the link's own thread: the links' pool, at user-initiated.
  std::lock_guard lock(engine.m);
  for (const auto& [name, nice] : engine.threads) {
    EXPECT_EQ(name, WebSocketListener::linkThreadName);
    EXPECT_EQ(nice, ThreadPriority::niceFor(QueuePriority::userInitiated));
  }
}

}  // namespace

TEST(ViewerServerE2E, PlainWebSocketViewerSaysHelloAndReceivesFramesAndVideo) {
  Runtime runtime{2};
  std::string error;
  WebSocketServer::Options options;
  options.host = "127.0.0.1";
  options.port = 0;
  auto server = WebSocketServer::make(runtime.context(), options, std::make_shared<RecordingAdvertiser>(), error);
  ASSERT_TRUE(server) << error;
  EngineDouble engine;
  engine.attach(server);
  server->start();
  runtime.start();
  asio::io_context io;
  websocket::stream<tcp::socket> client(io);
  client.next_layer().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), server->port()));
  client.handshake("127.0.0.1", "/");
  exercise(client, engine);
  server->disconnectAll();
  runtime.stop();
}

TEST(ViewerServerE2E, TlsViewerGetsTheSameService) {
  Runtime runtime{2};
  std::string error;
  WebSocketServer::Options options;
  options.host = "127.0.0.1";
  options.port = 0;
  options.identity = testtls::makeIdentity();
  auto server = WebSocketServer::make(runtime.context(), options, std::make_shared<RecordingAdvertiser>(), error);
  ASSERT_TRUE(server) << error;
  EngineDouble engine;
  engine.attach(server);
  server->start();
  runtime.start();
  asio::io_context io;
  ssl::context ctx(ssl::context::tls_client);
  ctx.set_verify_mode(ssl::verify_none);  // the device pins the fingerprint; not under test here
  websocket::stream<beast::ssl_stream<tcp::socket>> client(io, ctx);
  beast::get_lowest_layer(client).connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), server->port()));
  client.next_layer().handshake(ssl::stream_base::client);
  client.handshake("127.0.0.1", "/");
  exercise(client, engine);
  server->disconnectAll();
  runtime.stop();
}

}  // namespace viewer_server_e2e_unit
