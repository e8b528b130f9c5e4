// The realtime socket against a stand-in of the voice service: a Beast wss
// server on loopback with a test authority, driven by one scripted
// conversation per test.
#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/json.hpp>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "KitTestCerts.h"
#include "TethraKit/Voice/RealtimeSocket.h"

using namespace tethra;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using ServerSocket = websocket::stream<beast::ssl_stream<tcp::socket>>;

namespace {

// Accepts one connection and runs `script` on it, on a thread of its own.
class VoiceServiceStandIn {
 public:
  struct Seen {
    std::string authorization;
    std::string target;
    std::vector<std::string> received;
    int closeFrames = 0;
    int closeCode = 0;
  };
  using Script = std::function<void(ServerSocket&, Seen&)>;

  explicit VoiceServiceStandIn(Script script, bool refuse = false)
      : certs_(kittest::authorityAndServer()), tls_(asio::ssl::context::tls_server), acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}) {
    tls_.use_certificate_chain(asio::buffer(certs_.server.certificate));
    tls_.use_private_key(asio::buffer(certs_.server.key), asio::ssl::context::pem);
    thread_ = std::thread([this, script = std::move(script), refuse] {
      try {
        tcp::socket raw(io_);
        acceptor_.accept(raw);
        ServerSocket ws(std::move(raw), tls_);
        ws.next_layer().handshake(asio::ssl::stream_base::server);
        beast::flat_buffer buffer;
        http::request<http::string_body> request;
        http::read(ws.next_layer(), buffer, request);
        {
          std::lock_guard g(mutex_);
          seen_.authorization = std::string(request[http::field::authorization]);
          seen_.target = std::string(request.target());
        }
        if (refuse) {
          http::response<http::string_body> no{http::status::unauthorized, 11};
          no.body() = "no";
          no.prepare_payload();
          http::write(ws.next_layer(), no);
          return;
        }
        ws.accept(request);
        Seen local;
        script(ws, local);
        std::lock_guard g(mutex_);
        seen_.received = local.received;
        seen_.closeFrames = local.closeFrames;
        seen_.closeCode = local.closeCode;
      } catch (const std::exception&) {
      }
    });
  }
  ~VoiceServiceStandIn() {
    acceptor_.close();
    if (thread_.joinable()) thread_.join();
  }
  std::string url() const { return "wss://localhost:" + std::to_string(acceptor_.local_endpoint().port()) + "/v1/realtime?model=m"; }
  const std::string& authority() const { return certs_.authority.certificate; }
  Seen seen() {
    if (thread_.joinable()) thread_.join();
    std::lock_guard g(mutex_);
    return seen_;
  }

  // Reads until the client's close, recording texts and the close.
  static void readUntilClosed(ServerSocket& ws, Seen& seen) {
    beast::flat_buffer b;
    for (;;) {
      boost::system::error_code ec;
      ws.read(b, ec);
      if (ec == websocket::error::closed) {
        ++seen.closeFrames;
        seen.closeCode = ws.reason().code;
        return;
      }
      if (ec) return;
      seen.received.push_back(beast::buffers_to_string(b.data()));
      b.consume(b.size());
    }
  }

 private:
  kittest::AuthorityPair certs_;
  asio::io_context io_;
  asio::ssl::context tls_;
  tcp::acceptor acceptor_;
  std::thread thread_;
  std::mutex mutex_;
  Seen seen_;
};

// The client side: its own io_context on a thread; events gathered until the stream ends.
struct Consumer {
  Consumer() : guard(asio::make_work_guard(io)), thread([this] { io.run(); }) {}
  ~Consumer() {
    guard.reset();
    io.stop();
    thread.join();
  }
  void open(RealtimeSocket& socket) {
    socket.open(
        [this](RealtimeServerEvent::Event e) {
          std::lock_guard g(mutex);
          events.push_back(std::move(e));
          wake.notify_all();
        },
        [this] {
          std::lock_guard g(mutex);
          ended = true;
          wake.notify_all();
        });
  }
  bool waitFor(std::function<bool()> ready) {
    std::unique_lock g(mutex);
    return wake.wait_for(g, std::chrono::seconds(20), ready);
  }
  bool waitEnd() { return waitFor([this] { return ended; }); }
  std::vector<RealtimeServerEvent::Event> snapshot() {
    std::lock_guard g(mutex);
    return events;
  }

  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> guard;
  std::thread thread;
  std::mutex mutex;
  std::condition_variable wake;
  std::vector<RealtimeServerEvent::Event> events;
  bool ended = false;
};

RealtimeSocket::Options trusting(const std::string& pem) { return {pem, false}; }

// Opens a socket and gathers every event until its stream ends.
std::vector<RealtimeServerEvent::Event> eventsUntilTheEnd(const std::string& url, RealtimeSocket::Options options) {
  Consumer consumer;
  RealtimeSocket socket(consumer.io, url, "s", std::move(options));
  consumer.open(socket);
  EXPECT_TRUE(consumer.waitEnd());
  return consumer.snapshot();
}

}  // namespace

TEST(RealtimeSocket, ConversationWithBearerAndOneClose) {
  VoiceServiceStandIn service([](ServerSocket& ws, VoiceServiceStandIn::Seen& seen) {
    ws.text(true);
    ws.write(asio::buffer(std::string(R"({"type":"session.created"})")));
    ws.write(asio::buffer(std::string("not json")));
    ws.binary(true);
    ws.write(asio::buffer(std::string("\xff\xfe", 2)));  // not UTF-8: skipped
    ws.write(asio::buffer(std::string(R"({"type":"input_audio_buffer.committed","item_id":"i1"})")));
    VoiceServiceStandIn::readUntilClosed(ws, seen);
  });
  Consumer consumer;
  RealtimeSocket socket(consumer.io, service.url(), "ek_SECRET", trusting(service.authority()));
  consumer.open(socket);
  ASSERT_TRUE(consumer.waitFor([&] { return consumer.events.size() >= 2; }));
  socket.send(RealtimeClientEvent::createResponse(RealtimeClientEvent::ResponseTool::sayHerAnswer));
  socket.send(RealtimeClientEvent::systemNote("hello"));
  socket.close();
  socket.close();
  socket.send(boost::json::object{{"type", "after.close"}});
  ASSERT_TRUE(consumer.waitEnd());
  auto seen = service.seen();
  EXPECT_EQ(seen.authorization, "Bearer ek_SECRET");
  EXPECT_EQ(seen.target, "/v1/realtime?model=m");
  EXPECT_EQ(seen.closeFrames, 1);
  EXPECT_EQ(seen.closeCode, 1000);
  // What was sent before the close went out ahead of it; nothing after it.
  ASSERT_EQ(seen.received.size(), 2u);
  EXPECT_EQ(seen.received[0], R"({"type":"response.create","response":{"tool_choice":"none"}})");
  EXPECT_EQ(boost::json::parse(seen.received[1]), RealtimeClientEvent::systemNote("hello"));
  auto events = consumer.snapshot();
  ASSERT_EQ(events.size(), 2u);  // no error event for the client's own close
  EXPECT_EQ(events[0], RealtimeServerEvent::Event(RealtimeServerEvent::SessionReady{}));
  EXPECT_EQ(events[1], RealtimeServerEvent::Event(RealtimeServerEvent::Committed{"i1"}));
}

TEST(RealtimeSocket, RefusedUpgrade) {
  VoiceServiceStandIn service([](ServerSocket&, VoiceServiceStandIn::Seen&) {}, true);
  auto events = eventsUntilTheEnd(service.url(), trusting(service.authority()));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], RealtimeServerEvent::Event(RealtimeServerEvent::Error{"The voice service refused the session."}));
}

TEST(RealtimeSocket, MessageOverFourMegabytesEndsTheStream) {
  VoiceServiceStandIn service([](ServerSocket& ws, VoiceServiceStandIn::Seen&) {
    ws.text(true);
    std::string big = R"({"type":"x","pad":")" + std::string(RealtimeSocket::maxMessageBytes, 'a') + "\"}";
    boost::system::error_code ec;
    ws.write(asio::buffer(big), ec);
    beast::flat_buffer b;
    ws.read(b, ec);
  });
  auto events = eventsUntilTheEnd(service.url(), trusting(service.authority()));
  ASSERT_EQ(events.size(), 1u);
  const auto* error = std::get_if<RealtimeServerEvent::Error>(&events[0]);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->message.rfind("The voice connection ended: ", 0), 0u) << error->message;
}

TEST(RealtimeSocket, UntrustedCertificateAndUnreachable) {
  {
    VoiceServiceStandIn service([](ServerSocket&, VoiceServiceStandIn::Seen&) {});
    auto events = eventsUntilTheEnd(service.url(), RealtimeSocket::Options{std::nullopt, false});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(std::get<RealtimeServerEvent::Error>(events[0]).message.rfind("The voice connection ended: ", 0), 0u);
  }
  unsigned short port = 0;
  {
    asio::io_context io;
    tcp::acceptor a(io, {asio::ip::make_address("127.0.0.1"), 0});
    port = a.local_endpoint().port();
  }
  auto events = eventsUntilTheEnd("wss://127.0.0.1:" + std::to_string(port) + "/", {});
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], RealtimeServerEvent::Event(RealtimeServerEvent::Error{"The phone has no way to reach the voice service."}));
}

TEST(RealtimeSocket, DroppingTheSocketClosesIt) {
  VoiceServiceStandIn service([](ServerSocket& ws, VoiceServiceStandIn::Seen& seen) {
    ws.text(true);
    ws.write(asio::buffer(std::string(R"({"type":"session.created"})")));
    VoiceServiceStandIn::readUntilClosed(ws, seen);
  });
  Consumer consumer;
  {
    RealtimeSocket socket(consumer.io, service.url(), "s", trusting(service.authority()));
    consumer.open(socket);
    ASSERT_TRUE(consumer.waitFor([&] { return !consumer.events.empty(); }));
  }
  ASSERT_TRUE(consumer.waitEnd());
  auto seen = service.seen();
  EXPECT_EQ(seen.closeFrames, 1);
  EXPECT_EQ(seen.closeCode, 1000);
}

TEST(RealtimeSocket, Words) {
  namespace err = asio::error;
  EXPECT_EQ(RealtimeSocket::words(websocket::error::upgrade_declined), "The voice service refused the session.");
  EXPECT_EQ(RealtimeSocket::words(err::connection_refused), "The phone has no way to reach the voice service.");
  EXPECT_EQ(RealtimeSocket::words(err::host_not_found), "The phone has no way to reach the voice service.");
  EXPECT_EQ(RealtimeSocket::words(err::timed_out), "The voice service took too long to answer.");
  auto other = boost::system::error_code(websocket::error::message_too_big);
  EXPECT_EQ(RealtimeSocket::words(other), "The voice connection ended: " + other.message());
}
