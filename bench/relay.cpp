// The tunnel through our relay server against the direct tunnel, in the same
// run: 1 MiB messages on one QUIC stream, dialer to host (the relayed path
// should keep at least half the direct one's rate on loopback), and a
// connection dialed through the relay that punched its way to the direct path
// (at least 0.95 of the tunnel dialed directly); and the relay server alone:
// datagrams relayed per second on its one thread.
#include <benchmark/benchmark.h>

#include "ByteCounter.h"

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "../mac-daemon/Tests/VornRelayTests/RelayHarness.h"
#include "CorvaneCore/Async.h"
#include "CorvaneCore/Crypto.h"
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

}  // namespace

BENCHMARK_MAIN();
