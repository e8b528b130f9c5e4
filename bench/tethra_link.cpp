// 1 MiB binary messages received by a device: through the kit's
// WebSocketMirrorLink (its read loop, mailbox and hand-off to the caller)
// against a bare Beast read loop on the same kind of link, a plain WebSocket
// on loopback from a sender that writes as fast as it can. The figure to read
// is the ratio of the two times per message (target: at most 1.2).
#include <benchmark/benchmark.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <future>
#include <thread>

#include "CorvaneCore/Async.h"
#include "TethraKit/Links/WebSocketMirrorLink.h"

namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = boost::asio::ip::tcp;

constexpr std::size_t kMessageBytes = 1 << 20;
constexpr int64_t kMessages = 2000;

// Accepts one WebSocket and writes `count` binary messages of 1 MiB to it.
class Sender {
 public:
  explicit Sender(int64_t count) {
    thread_ = std::thread([this, count] {
      tcp::socket socket(io_);
      beast::error_code ec;
      acceptor_.accept(socket, ec);
      if (ec) return;
      websocket::stream<tcp::socket> ws(std::move(socket));
      ws.accept(ec);
      ws.binary(true);
      ws.auto_fragment(false);
      std::vector<uint8_t> payload(kMessageBytes, 0xA5);
      for (int64_t i = 0; i < count && !ec; ++i) ws.write(boost::asio::buffer(payload), ec);
      beast::flat_buffer sink;
      ws.read(sink, ec);  // until the reader goes
    });
  }
  ~Sender() { thread_.join(); }
  uint16_t port() const { return acceptor_.local_endpoint().port(); }

 private:
  boost::asio::io_context io_;
  tcp::acceptor acceptor_{io_, tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0)};
  std::thread thread_;
};

void BareBeastReadLoop(benchmark::State& state) {
  Sender sender(kMessages);
  boost::asio::io_context io;
  websocket::stream<tcp::socket> ws(io);
  ws.next_layer().connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), sender.port()));
  ws.next_layer().set_option(tcp::no_delay(true));
  ws.read_message_max(16u << 20);
  ws.handshake("127.0.0.1", "/");
  beast::flat_buffer buffer;
  for (auto _ : state) {
    ws.read(buffer);
    std::vector<uint8_t> message(static_cast<const uint8_t*>(buffer.data().data()),
                                 static_cast<const uint8_t*>(buffer.data().data()) + buffer.size());
    benchmark::DoNotOptimize(message.data());
    buffer.consume(buffer.size());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kMessageBytes));
  beast::error_code ec;
  ws.next_layer().close(ec);
}
BENCHMARK(BareBeastReadLoop)->Iterations(kMessages)->UseRealTime()->Unit(benchmark::kMicrosecond);

void KitMirrorLink(benchmark::State& state) {
  Sender sender(kMessages);
  corvane::Runtime runtime{1};
  runtime.start();
  auto link = tethra::WebSocketMirrorLink::make(runtime.context(), "ws://127.0.0.1:" + std::to_string(sender.port()) + "/");
  link->resume();
  for (auto _ : state) {
    std::promise<tethra::LinkReceipt> received;
    auto next = received.get_future();
    link->receive([&](tethra::LinkReceipt r) { received.set_value(std::move(r)); });
    auto r = next.get();
    auto* m = std::get_if<tethra::MirrorLinkMessage>(&r);
    if (!m || m->data.size() != kMessageBytes) {
      state.SkipWithError("the link failed");
      break;
    }
    benchmark::DoNotOptimize(m->data.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kMessageBytes));
  link->cancel();
  link.reset();
  runtime.stop();
}
BENCHMARK(KitMirrorLink)->Iterations(kMessages)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
