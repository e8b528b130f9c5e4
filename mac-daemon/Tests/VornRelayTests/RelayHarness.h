#pragma once
// A relay server on loopback with a test authority, run on its own thread, and
// a plain blocking relay client that speaks the protocol frame by frame, so
// tests can send what a well-behaved client never would.
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <mutex>
#include <thread>

#include "CorvaneCore/Crypto.h"
#include "RelayTestCa.h"
#include "VornRelay/RelayServer.h"
#include "VornTunnel/Relay/RelayFrame.h"

namespace relaytest {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

struct Relay {
  TestCa ca;
  asio::io_context ctx;
  std::shared_ptr<corvane::RelayServer> server;
  std::thread thread;
  std::mutex logLock;
  std::vector<std::string> lines;

  explicit Relay(corvane::RelayServerOptions o = {}) {
    o.listen = "127.0.0.1:0";
    o.udpPort = 0;
    o.certFile = ca.certFile;
    o.keyFile = ca.keyFile;
    std::string error;
    server = corvane::RelayServer::start(ctx, o, [this](const std::string& l) {
      std::lock_guard g(logLock);
      lines.push_back(l);
    }, error);
    if (!server) throw std::runtime_error(error);
    thread = std::thread([this] {
      auto guard = asio::make_work_guard(ctx);
      ctx.run();
    });
  }
  ~Relay() {
    server->close();
    // Let the close run, then stop.
    asio::post(ctx, [this] { asio::post(ctx, [this] { ctx.stop(); }); });
    thread.join();
  }
  std::string url() const { return "https://127.0.0.1:" + std::to_string(server->port()) + "/"; }
  std::vector<std::string> log() {
    std::lock_guard g(logLock);
    return lines;
  }
};

// One blocking connection to the relay.
struct RawClient {
  asio::io_context io;
  asio::ssl::context tls{asio::ssl::context::tls_client};
  websocket::stream<beast::ssl_stream<beast::tcp_stream>> ws{io, tls};
  std::array<uint8_t, 32> secret = corvane::Crypto::ed25519Generate().privateKey;
  corvane::relay::Key id = *corvane::Crypto::ed25519PublicKey(secret);
  std::array<uint8_t, 32> nonce{};

  RawClient(uint16_t port, const std::string& caFile) {
    tls.load_verify_file(caFile);
    tls.set_verify_mode(asio::ssl::verify_peer);
    asio::ip::tcp::resolver resolver(io);
    beast::get_lowest_layer(ws).expires_after(std::chrono::seconds(20));
    beast::get_lowest_layer(ws).connect(resolver.resolve("127.0.0.1", std::to_string(port)));
    ws.next_layer().handshake(asio::ssl::stream_base::client);
    ws.binary(true);
    ws.handshake("127.0.0.1", "/");
    auto first = read();
    if (!first || !std::holds_alternative<corvane::relay::Challenge>(*first))
      throw std::runtime_error("no challenge");
    nonce = std::get<corvane::relay::Challenge>(*first).nonce;
  }
  void write(const std::vector<uint8_t>& bytes) { ws.write(asio::buffer(bytes)); }
  void write(const corvane::relay::Frame& f) { write(corvane::relay::encode(f)); }
  // The next frame; nothing once the relay closed (its code in closeCode).
  std::optional<corvane::relay::Frame> read() {
    beast::flat_buffer b;
    boost::system::error_code ec;
    ws.read(b, ec);
    if (ec) {
      closeCode = ws.reason().code;
      return std::nullopt;
    }
    auto d = b.cdata();
    return corvane::relay::parse({static_cast<const uint8_t*>(d.data()), d.size()});
  }
  void authenticate(const std::string& token = "") {
    auto sig = corvane::Crypto::ed25519Sign(secret, corvane::relay::authMessage(nonce));
    write(corvane::relay::Auth{id, *sig, token});
  }
  bool ready(const std::string& token = "") {
    authenticate(token);
    auto f = read();
    return f && std::holds_alternative<corvane::relay::Ready>(*f);
  }
  uint16_t closeCode = 0;
};

}  // namespace relaytest
