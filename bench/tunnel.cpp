// 1 MiB binary messages from the host to a device on loopback: over the tunnel
// (QUIC with TLS 1.3, our endpoint and IrohLink) and over the WebSocket link
// (TCP, with and without TLS), all through the ViewerLink interface the viewer
// server uses.
// Each iteration sends 32 messages back to back and waits until the device
// has read every byte; bytes_per_second is the delivered payload rate.
#include <benchmark/benchmark.h>

#include "ByteCounter.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/Crypto.h"
#include "CorvaneEngine/Iroh/IrohLink.h"
#include "VornTunnel/Tunnel/QuicEndpoint.h"
#include "CorvaneEngine/Server/WebSocketListener.h"
#include "../mac-daemon/Tests/CorvaneEngineTests/Server/TestTls.h"

using namespace corvane;
namespace asio = boost::asio;

namespace {

constexpr std::size_t kMessage = 1 << 20;
constexpr int kBurst = 32;

std::shared_ptr<const std::vector<uint8_t>> payload() {
  static auto body = [] {
    auto v = std::make_shared<std::vector<uint8_t>>(kMessage - 1);
    for (std::size_t i = 0; i < v->size(); ++i) v->at(i) = static_cast<uint8_t>(i * 31);
    return std::shared_ptr<const std::vector<uint8_t>>(v);
  }();
  return body;
}

void sendBurst(ViewerLink& link) {
  for (int i = 0; i < kBurst; ++i) link.send(LinkMessage{std::string("\xE5", 1), payload()}, ViewerLinkOpcode::binary);
}

void BM_TunnelMessages1MiB(benchmark::State& state) {
  Runtime runtime(2);
  std::string error;
  QuicEndpointOptions hostOptions;
  hostOptions.bindAddress = "127.0.0.1:0";
  hostOptions.secretKey = Crypto::ed25519Generate().privateKey;
  hostOptions.acceptIncoming = true;
  auto host = QuicEndpoint::bind(runtime.context(), hostOptions, error);
  QuicEndpointOptions deviceOptions;
  deviceOptions.bindAddress = "127.0.0.1:0";
  deviceOptions.secretKey = Crypto::ed25519Generate().privateKey;
  auto device = QuicEndpoint::bind(runtime.context(), deviceOptions, error);
  if (!host || !device) {
    state.SkipWithError(error.c_str());
    return;
  }
  runtime.start();

  std::promise<std::shared_ptr<IrohLink>> linkReady;
  std::shared_ptr<TunnelConnection> hostConn;
  host->acceptNext([&](std::shared_ptr<TunnelConnection> c) {
    hostConn = c;
    c->acceptBiStream([&, c](std::shared_ptr<TunnelStream> s) {
      auto link = IrohLink::make(c, s, std::nullopt, HostClock::now() + std::chrono::seconds(30), nullptr,
                                 makeTunnelTimer(runtime.context()));
      std::weak_ptr<IrohLink> weak = link;
      ViewerLinkEvents ev;
      ev.received = [weak](std::optional<std::string_view>, bool isMessage, bool) {
        if (auto l = weak.lock(); l && isMessage) l->helloAccepted(nullptr);
      };
      ev.closed = [] {};
      link->start(ev);
      linkReady.set_value(link);
    });
  });

  std::promise<std::shared_ptr<TunnelConnection>> dialed;
  device->connect("127.0.0.1", host->port(), host->id(), "vorn/1",
                  [&](std::shared_ptr<TunnelConnection> c, std::string) { dialed.set_value(c); });
  auto conn = dialed.get_future().get();
  if (!conn) {
    state.SkipWithError("dial failed");
    return;
  }
  std::promise<std::shared_ptr<TunnelStream>> opened;
  conn->openBiStream([&](std::shared_ptr<TunnelStream> s) { opened.set_value(s); });
  auto stream = opened.get_future().get();
  TunnelBytes helloBytes;
  helloBytes.head = IrohFrame::text(R"({"type":"hello","token":"bench"})").encoded();
  stream->writeAll(std::move(helloBytes), [](bool) {});
  auto link = linkReady.get_future().get();

  ByteCounter counter;
  std::function<void()> readMore;
  readMore = [&] {
    stream->read(262'144, [&](std::optional<std::vector<uint8_t>> chunk) {
      if (!chunk || chunk->empty()) return;
      counter.add(chunk->size());
      readMore();
    });
  };
  readMore();

  const uint64_t perBurst = kBurst * (kMessage + IrohFrame::headerBytes);
  uint64_t target = 0;
  for (auto _ : state) {
    target += perBurst;
    sendBurst(*link);
    if (!counter.waitFor(target, std::chrono::seconds(30))) {
      state.SkipWithError("tunnel stalled");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBurst * static_cast<int64_t>(kMessage));
  auto stats = conn->stats();
  state.counters["datagrams_per_MiB"] =
      stats.udpDatagramsReceived / std::max<double>(1.0, double(state.iterations()) * kBurst);
  state.counters["host_lost_packets"] = static_cast<double>(hostConn->stats().lostPackets);
  if (auto paths = hostConn->paths(); !paths.empty()) {
    state.counters["host_rtt_ms"] = static_cast<double>(paths[0].rttMs);
    state.counters["host_cwnd_kB"] = static_cast<double>(paths[0].cwndBytes) / 1024.0;
    state.counters["host_congestion_events"] = static_cast<double>(paths[0].congestionEvents);
  }
  link->cancel(true);
  device->close();
  host->close();
  runtime.stop();
}

template <bool Tls>
void BM_WebSocketMessages1MiB(benchmark::State& state) {
  Runtime runtime(2);
  std::string error;
  std::optional<TlsServerIdentity> identity;
  if (Tls) identity = testtls::makeIdentity();
  auto listener = WebSocketListener::make(runtime.context(), "127.0.0.1", 0, identity, error);
  if (!listener) {
    state.SkipWithError(error.c_str());
    return;
  }
  std::promise<std::shared_ptr<ViewerLink>> linkReady;
  listener->start([&](std::shared_ptr<ViewerLink> link) {
    ViewerLinkEvents ev;
    ev.received = [](std::optional<std::string_view>, bool, bool) {};
    ev.closed = [] {};
    link->start(ev);
    linkReady.set_value(link);
  });
  runtime.start();

  asio::io_context clientCtx;
  asio::ssl::context tls(asio::ssl::context::tls_client);
  tls.set_verify_mode(asio::ssl::verify_none);  // a throw-away certificate on loopback
  using Plain = boost::beast::websocket::stream<asio::ip::tcp::socket>;
  using Secure = boost::beast::websocket::stream<asio::ssl::stream<asio::ip::tcp::socket>>;
  using Ws = std::conditional_t<Tls, Secure, Plain>;
  std::unique_ptr<Ws> ws;
  if constexpr (Tls) ws = std::make_unique<Ws>(clientCtx, tls);
  else ws = std::make_unique<Ws>(clientCtx);
  asio::ip::tcp::resolver resolver(clientCtx);
  asio::connect(boost::beast::get_lowest_layer(*ws), resolver.resolve("127.0.0.1", std::to_string(listener->port())));
  if constexpr (Tls) ws->next_layer().handshake(asio::ssl::stream_base::client);
  ws->read_message_max(64u << 20);
  ws->handshake("127.0.0.1", "/");
  auto link = linkReady.get_future().get();

  ByteCounter counter;
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    boost::beast::flat_buffer buffer;
    boost::system::error_code ec;
    while (!stop) {
      std::size_t n = ws->read(buffer, ec);
      if (ec) return;
      buffer.consume(n);
      counter.add(n);
    }
  });

  const uint64_t perBurst = kBurst * kMessage;
  uint64_t target = 0;
  for (auto _ : state) {
    target += perBurst;
    sendBurst(*link);
    if (!counter.waitFor(target, std::chrono::seconds(30))) {
      state.SkipWithError("websocket stalled");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBurst * static_cast<int64_t>(kMessage));
  stop = true;
  link->cancel(true);
  boost::system::error_code ec;
  boost::beast::get_lowest_layer(*ws).shutdown(asio::ip::tcp::socket::shutdown_both, ec);
  reader.join();
  listener->stop();
  runtime.stop();
}

}  // namespace

BENCHMARK(BM_TunnelMessages1MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_WebSocketMessages1MiB<false>)->Name("BM_WebSocketMessages1MiB")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_WebSocketMessages1MiB<true>)->Name("BM_WebSocketTlsMessages1MiB")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

BENCHMARK_MAIN();
