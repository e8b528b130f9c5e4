// The tunnel through our relay server against the direct tunnel, in the same
// run: 1 MiB messages on one QUIC stream, dialer to host (the relayed path
// should keep at least half the direct one's rate on loopback), and a
// connection dialed through the relay that punched its way to the direct path
// (at least 0.95 of the tunnel dialed directly); the relay server alone:
// datagrams relayed per second on its one thread; and the delay that builds
// in the relay client behind a slow path to the relay.
#include <benchmark/benchmark.h>

#include "ByteCounter.h"

#include <boost/asio/strand.hpp>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>

#include "../mac-daemon/Tests/VornRelayTests/RelayHarness.h"
#include "CorvaneCore/Async.h"
#include "CorvaneCore/Crypto.h"
#include "VornTunnel/Relay/RelayClient.h"
#include "VornTunnel/Tunnel/QuicEndpoint.h"

using namespace corvane;

namespace {

constexpr std::size_t kMessage = 1 << 20;
constexpr int kBurst = 8;

// range(0): 0 direct, 1 through the relay, 2 through the relay and then
// moved to the direct path by punching.
void BM_TunnelMessages1MiB(benchmark::State& state) {
  const bool relayed = state.range(0) >= 1;
  const bool upgraded = state.range(0) == 2;
  relaytest::Relay relay;
  Runtime runtime(2);
  std::string error;
  QuicEndpointOptions h;
  h.bindAddress = "127.0.0.1:0";
  h.secretKey = Crypto::ed25519Generate().privateKey;
  h.acceptIncoming = true;
  h.relayCaFile = relay.ca.caFile;
  if (relayed) h.relayMode = {IrohRelayMode::Kind::custom, {{relay.url(), 7842, std::nullopt}}};
  h.punch = upgraded;
  auto host = QuicEndpoint::bind(runtime.context(), h, error);
  QuicEndpointOptions d;
  d.bindAddress = "127.0.0.1:0";
  d.secretKey = Crypto::ed25519Generate().privateKey;
  d.relayCaFile = relay.ca.caFile;
  d.punch = upgraded;
  auto device = QuicEndpoint::bind(runtime.context(), d, error);
  if (!host || !device) {
    state.SkipWithError(error.c_str());
    return;
  }
  runtime.start();
  if (relayed) {
    std::promise<void> online;
    host->whenOnline([&] { online.set_value(); });
    online.get_future().wait();
  }
  ByteCounter counter;
  std::function<void(std::shared_ptr<TunnelStream>)> readMore = [&](std::shared_ptr<TunnelStream> s) {
    s->read(262'144, [&, s](std::optional<std::vector<uint8_t>> chunk) {
      if (!chunk || chunk->empty()) return;
      counter.add(chunk->size());
      readMore(s);
    });
  };
  std::shared_ptr<TunnelConnection> hostConn;
  host->acceptNext([&](std::shared_ptr<TunnelConnection> c) {
    hostConn = c;
    c->acceptBiStream([&](std::shared_ptr<TunnelStream> s) { readMore(s); });
  });
  std::promise<std::shared_ptr<TunnelConnection>> dialed;
  auto onDial = [&](std::shared_ptr<TunnelConnection> c, std::string) { dialed.set_value(c); };
  if (relayed) {
    QuicDialTarget target;
    target.relayUrl = relay.url();
    device->connect(host->id(), target, "vorn/1", onDial);
  } else {
    device->connect("127.0.0.1", host->port(), host->id(), "vorn/1", onDial);
  }
  auto conn = dialed.get_future().get();
  if (!conn) {
    state.SkipWithError("dial failed");
    return;
  }
  std::promise<std::shared_ptr<TunnelStream>> opened;
  conn->openBiStream([&](std::shared_ptr<TunnelStream> s) { opened.set_value(s); });
  auto stream = opened.get_future().get();
  if (upgraded) {
    // Measured from the moment the connection runs on the direct path.
    auto small = std::make_shared<const std::vector<uint8_t>>(64, uint8_t(1));
    uint64_t nudged = 0;
    for (int i = 0; i < 200; ++i) {
      auto paths = conn->paths();
      if (!paths.empty() && !paths[0].isRelay) break;
      stream->writeAll(TunnelBytes{{}, small}, [](bool) {});
      nudged += small->size();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    auto paths = conn->paths();
    if (paths.empty() || paths[0].isRelay) {
      state.SkipWithError("the connection never left the relay");
      return;
    }
    counter.waitFor(nudged, std::chrono::seconds(10));
    std::lock_guard g(counter.m);
    counter.bytes -= nudged;
  }
  auto body = std::make_shared<const std::vector<uint8_t>>(kMessage, uint8_t(0xE5));
  uint64_t target = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBurst; ++i) stream->writeAll(TunnelBytes{{}, body}, [](bool) {});
    target += kBurst * kMessage;
    if (!counter.waitFor(target, std::chrono::seconds(60))) {
      state.SkipWithError("tunnel stalled");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBurst * static_cast<int64_t>(kMessage));
  state.counters["relay_dropped"] = static_cast<double>(relay.server->stats().dropped);
  if (auto paths = conn->paths(); !paths.empty()) {
    state.counters["rtt_ms"] = static_cast<double>(paths[0].rttMs);
    state.counters["relay_path"] = paths[0].isRelay ? 1 : 0;
    state.counters["cwnd_kib"] = static_cast<double>(paths[0].cwndBytes) / 1024.0;
    state.counters["congestion"] = static_cast<double>(paths[0].congestionEvents);
    state.counters["lost"] = static_cast<double>(paths[0].lostPackets);
  }
  device->close();
  host->close();
  runtime.stop();
}
BENCHMARK(BM_TunnelMessages1MiB)->Arg(0)->Arg(1)->Arg(2)->ArgNames({"relayed"})->Unit(benchmark::kMillisecond)->UseRealTime();

// Datagrams of a full QUIC packet's size from one endpoint to another
// through the relay, whose one thread does all the work.
void BM_RelayedDatagrams(benchmark::State& state) {
  // Room for a whole burst towards the receiver: this measures the relay's
  // work per datagram, not its cap.
  RelayServerOptions o;
  o.queueCap = 1u << 20;
  relaytest::Relay relay(o);
  relaytest::RawClient sender(relay.server->port(), relay.ca.caFile), receiver(relay.server->port(), relay.ca.caFile);
  if (!sender.ready() || !receiver.ready()) {
    state.SkipWithError("relay refused");
    return;
  }
  constexpr int kBatch = 400;  // well under that queue cap
  auto frame = relay::encode(relay::Send{receiver.id, std::vector<uint8_t>(1200, 0x42)});
  std::mutex m;
  std::condition_variable cv;
  int64_t received = 0;
  bool stop = false;
  std::thread reader([&] {
    while (true) {
      auto f = receiver.read();
      std::lock_guard g(m);
      if (!f || stop) return;
      received += 1;
      cv.notify_all();
    }
  });
  int64_t target = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) sender.write(frame);
    target += kBatch;
    std::unique_lock g(m);
    if (!cv.wait_for(g, std::chrono::seconds(10), [&] { return received >= target; })) {
      state.SkipWithError("datagrams lost");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  {
    std::lock_guard g(m);
    stop = true;
  }
  sender.write(relay::Send{receiver.id, {1}});  // wakes the reader to see `stop`
  reader.join();
}
BENCHMARK(BM_RelayedDatagrams)->Unit(benchmark::kMillisecond)->UseRealTime();

// The relay client offers datagrams at twice what its 4 Mbit/s path to the
// relay carries, and the peer notes how long each took. QUIC counts what the
// client holds for the relay as sent, so the delay that builds there is unseen
// by the rate control; it is what the client's send bound (about 100 ms of
// the rate it measures its road to the relay taking) keeps short. Measured on
// the datagrams sent after the queue filled.
void BM_RelayClientQueueDelay(benchmark::State& state) {
  namespace asio = boost::asio;
  using clock = std::chrono::steady_clock;
  constexpr double kPath = 4e6, kOffered = 8e6;
  constexpr std::size_t kSize = 1200;
  constexpr auto kRun = std::chrono::seconds(4), kFilled = std::chrono::seconds(2);
  relaytest::Relay relay;
  relaytest::RawClient peer(relay.server->port(), relay.ca.caFile);
  if (!peer.ready()) {
    state.SkipWithError("relay refused");
    return;
  }
  relaytest::StallingProxy proxy(relay.server->port(), kPath);
  asio::io_context io;
  auto strand = asio::make_strand(io);
  std::optional work(asio::make_work_guard(io));
  std::thread runner([&] { io.run(); });
  RelayClientOptions o;
  o.url = "https://127.0.0.1:" + std::to_string(proxy.port()) + "/";
  o.secretKey = Crypto::ed25519Generate().privateKey;
  o.caFile = relay.ca.caFile;
  auto client = RelayClient::make(strand, o);
  std::promise<void> ready;
  RelayClient::Handlers h;
  h.ready = [&] { ready.set_value(); };
  client->start(std::move(h));
  auto stop = [&] {
    client->close();
    work.reset();
    runner.join();
  };
  if (ready.get_future().wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    stop();
    state.SkipWithError("the client never got ready");
    return;
  }

  // Each datagram: its number, then its send time.
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::pair<int64_t, double>> seen;  // send time (ns since start), delay (ms)
  bool ended = false;
  const auto t0 = clock::now();
  std::thread reader([&] {
    while (auto f = peer.read()) {
      auto* r = std::get_if<relay::Receive>(&*f);
      if (!r || r->datagram.size() < 12) continue;
      uint32_t seq = 0;
      int64_t sent = 0;
      std::memcpy(&seq, r->datagram.data(), 4);
      std::memcpy(&sent, r->datagram.data() + 4, 8);
      const double delay = std::chrono::duration<double, std::milli>(clock::now() - t0).count() - sent / 1e6;
      std::lock_guard g(m);
      if (seq == UINT32_MAX) {
        ended = true;
        cv.notify_all();
        return;
      }
      seen.emplace_back(sent, delay);
    }
  });
  auto send = [&](uint32_t seq) {
    asio::post(strand, [&, seq] {
      std::vector<uint8_t> d(kSize, 0x42);
      const int64_t sent = std::chrono::duration_cast<std::chrono::nanoseconds>(clock::now() - t0).count();
      std::memcpy(d.data(), &seq, 4);
      std::memcpy(d.data() + 4, &sent, 8);
      client->send(peer.id, d);
    });
  };
  uint32_t offered = 0;
  for (auto _ : state) {
    // Ten datagrams every so often, at the offered rate.
    const auto every = std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(10 * kSize * 8 / kOffered));
    for (auto next = clock::now(); next - t0 < kRun; next += every) {
      std::this_thread::sleep_until(next);
      for (int i = 0; i < 10; ++i) send(offered++);
    }
  }
  // The end marker, again until it gets through the full queue.
  bool marked = false;
  for (int i = 0; i < 200 && !marked; ++i) {
    send(UINT32_MAX);
    std::unique_lock g(m);
    marked = cv.wait_for(g, std::chrono::milliseconds(100), [&] { return ended; });
  }
  boost::system::error_code ec;
  boost::beast::get_lowest_layer(peer.ws).socket().shutdown(asio::ip::tcp::socket::shutdown_both, ec);
  reader.join();
  stop();
  if (!marked) {
    state.SkipWithError("the end never arrived");
    return;
  }
  std::vector<double> delays;
  const int64_t from = std::chrono::duration_cast<std::chrono::nanoseconds>(kFilled).count();
  for (auto [sent, delay] : seen)
    if (sent >= from) delays.push_back(delay);
  std::sort(delays.begin(), delays.end());
  auto at = [&](double q) { return delays.empty() ? 0.0 : delays[std::size_t(q * double(delays.size() - 1))]; };
  state.counters["ceiling_kib"] = double(RelayClient::sendQueueCap) / 1024.0;
  state.counters["delay_p50_ms"] = at(0.5);
  state.counters["delay_p95_ms"] = at(0.95);
  state.counters["delay_max_ms"] = at(1.0);
  state.counters["delivered"] = offered ? double(seen.size()) / offered : 0.0;
}
BENCHMARK(BM_RelayClientQueueDelay)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
