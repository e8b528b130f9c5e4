#pragma once
// A relay server on loopback with a test authority, run on its own thread, a
// plain blocking relay client that speaks the protocol frame by frame, so
// tests can send what a well-behaved client never would, and a proxy that
// makes a stuck or slow road to the relay.
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <mutex>
#include <optional>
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

  // A `receiveBuffer` in bytes makes a small socket receive buffer (set before
  // the window is agreed), so what this client does not read waits at the relay.
  RawClient(uint16_t port, const std::string& caFile, int receiveBuffer = 0) {
    tls.load_verify_file(caFile);
    tls.set_verify_mode(asio::ssl::verify_peer);
    auto& socket = beast::get_lowest_layer(ws).socket();
    socket.open(asio::ip::tcp::v4());
    if (receiveBuffer > 0) socket.set_option(asio::socket_base::receive_buffer_size(receiveBuffer));
    beast::get_lowest_layer(ws).expires_after(std::chrono::seconds(20));
    beast::get_lowest_layer(ws).connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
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

// Passes bytes both ways between one client and the relay; the client's bytes
// only while `flowing`, and at most at `pace` bits per second when that is set
// (a slow path to the relay). Its receive buffer is small, so what it does not
// pass stays with the client.
struct StallingProxy {
  using tcp = asio::ip::tcp;
  asio::io_context io;
  tcp::acceptor acceptor{io};
  std::optional<tcp::socket> client, relay;
  std::thread thread, up, down;
  std::mutex lock;
  std::condition_variable changed;
  bool flowing = true;
  const double pace;

  explicit StallingProxy(uint16_t relayPort, double paceBitsPerSecond = 0) : pace(paceBitsPerSecond) {
    tcp::endpoint at(asio::ip::make_address("127.0.0.1"), 0);
    acceptor.open(at.protocol());
    // Inherited by the accepted socket, before the window is agreed.
    acceptor.set_option(asio::socket_base::receive_buffer_size(8 * 1024));
    acceptor.bind(at);
    acceptor.listen();
    thread = std::thread([this, relayPort] {
      client.emplace(io);
      acceptor.accept(*client);
      relay.emplace(io);
      relay->connect({asio::ip::make_address("127.0.0.1"), relayPort});
      down = std::thread([this] { pump(*relay, *client, false); });
      up = std::thread([this] { pump(*client, *relay, true); });
    });
  }
  ~StallingProxy() {
    flow(true);
    thread.join();
    boost::system::error_code ec;
    if (client) client->shutdown(tcp::socket::shutdown_both, ec);
    if (relay) relay->shutdown(tcp::socket::shutdown_both, ec);
    if (up.joinable()) up.join();
    if (down.joinable()) down.join();
  }
  void flow(bool on) {
    std::lock_guard g(lock);
    flowing = on;
    changed.notify_all();
  }
  void pump(tcp::socket& from, tcp::socket& to, bool stalls) {
    std::array<char, 4096> buf;
    auto due = std::chrono::steady_clock::now();
    for (;;) {
      if (stalls) {
        std::unique_lock g(lock);
        changed.wait(g, [this] { return flowing; });
      }
      boost::system::error_code ec;
      // Paced, a read takes no more than a millisecond's worth at a time.
      const std::size_t most = stalls && pace > 0 ? std::clamp<std::size_t>(std::size_t(pace / 8000), 256, buf.size())
                                                  : buf.size();
      auto n = from.read_some(asio::buffer(buf.data(), most), ec);
      if (ec) return;
      asio::write(to, asio::buffer(buf.data(), n), ec);
      if (ec) return;
      if (stalls && pace > 0) {
        due = std::max(due, std::chrono::steady_clock::now() - std::chrono::milliseconds(5)) +
              std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(n * 8 / pace));
        std::this_thread::sleep_until(due);
      }
    }
  }
  uint16_t port() const { return acceptor.local_endpoint().port(); }
};

}  // namespace relaytest
