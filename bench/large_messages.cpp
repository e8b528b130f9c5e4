// Large messages from many links of one device: the built host on a fresh home, 4 and then 8
// links of one device on loopback, each proving the device's one key (the host keeps one read
// budget per proven key; a link that only claims a device id is a device of its own) and then
// sending large text messages back to back for 20 s (a link the host ends comes back with a new
// hello and proof, as a device does), the host's resident set
// read from /proc while they send and a while after they left. Two shapes: 16 MiB of zeros in an
// array (`[0,0,…]`), and an upload part as large as its type allows whose data is such an array,
// the costliest message the host still reads. Run by hand: bench_large_messages (about 2 min);
// BENCH_LARGE_MESSAGES_HOST runs another host program (a kept copy of an earlier build) to
// compare. Figures are printed, never asserted.
#include <benchmark/benchmark.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "CorvaneCore/Crypto.h"
#include "CorvaneCore/Hex.h"
#include "CorvaneCore/Pairing/TunnelProof.h"
#include "CorvaneCore/Transfers/FileUploads.h"
#include "CorvaneCore/Wire/MessageBounds.h"
#include "HostProcess.h"
#include "ShapedLink/ShapedHost.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace json = boost::json;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

constexpr auto kSending = 20s;

// The one device whose links send: its id and its key.
struct Device {
  std::string id = "large-messages-device";
  corvane::Crypto::Ed25519KeyPair key = corvane::Crypto::ed25519Generate();
};

// One link of the device: TLS, the hello with the token, the device id and its key, the signed
// challenge, then messages.
class Link {
 public:
  Link(const shaped::ShapedHost& host, const Device& device) : tls_(asio::ssl::context::tls_client) {
    tls_.set_verify_mode(asio::ssl::verify_none);
    ws_ = std::make_unique<websocket::stream<beast::ssl_stream<tcp::socket>>>(io_, tls_);
    beast::error_code ec;
    beast::get_lowest_layer(*ws_).connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), host.port()), ec);
    if (!ec) ws_->next_layer().handshake(asio::ssl::stream_base::client, ec);
    if (!ec) ws_->handshake("127.0.0.1", "/", ec);
    if (ec) return;
    ws_->read_message_max(64 << 20);
    ws_->text(true);
    const json::object hello{{"type", "hello"},
                             {"token", host.token()},
                             {"device", "large messages"},
                             {"deviceId", device.id},
                             {"clientId", corvane::Hex::encode(device.key.publicKey)},
                             {"protocol", 3},
                             {"screenWidth", 1180},
                             {"screenHeight", 820}};
    ws_->write(asio::buffer(json::serialize(hello)), ec);
    bool proved = false;
    while (!ec) {
      beast::flat_buffer buf;
      ws_->read(buf, ec);
      if (ec || ws_->got_binary()) continue;
      const std::string text = beast::buffers_to_string(buf.data());
      if (text.find("\"error\"") != std::string::npos || text.find("auth_failed") != std::string::npos) break;
      if (!proved && text.find("\"auth_ok\"") != std::string::npos) {
        boost::system::error_code parse;
        const auto ok = json::parse(text, parse);
        const auto* challenge = !parse && ok.is_object() ? ok.as_object().if_contains("challenge") : nullptr;
        if (!challenge || !challenge->is_string()) break;  // the host asks no proof: nothing shared
        const auto signature = corvane::Crypto::ed25519Sign(
            device.key.privateKey,
            corvane::DeviceKeyProof::message(host.fingerprint(), std::string(challenge->as_string())));
        if (!signature) break;
        const json::object proof{{"type", "device_proof"}, {"signature", corvane::Hex::encode(*signature)}};
        ws_->write(asio::buffer(json::serialize(proof)), ec);
        proved = true;
        continue;
      }
      // The lock state answers the proof (the welcome's own may come first: a proof taken while
      // the first message is read moves what that holds onto the device's budget).
      if (proved && text.find("\"lock_state\"") != std::string::npos) {
        ready_ = true;
        break;
      }
    }
  }
  bool ready() const { return ready_; }
  // False once the host ended the link.
  bool send(const std::string& message) {
    beast::error_code ec;
    ws_->write(asio::buffer(message), ec);
    return !ec;
  }

 private:
  asio::io_context io_;
  asio::ssl::context tls_;
  std::unique_ptr<websocket::stream<beast::ssl_stream<tcp::socket>>> ws_;
  bool ready_ = false;
};

struct Round {
  std::string shape;
  int links = 0;
  double idle = 0, peak = 0, after = 0;
  int64_t sent = 0, ended = 0, proven = 0;
};

// How many links the host says proved a device key, from its log.
int64_t provenLinks(const shaped::ShapedHost& host) {
  const std::string log = host.log(), line = "chave do aparelho provada";
  int64_t n = 0;
  for (auto at = log.find(line); at != std::string::npos; at = log.find(line, at + line.size())) ++n;
  return n;
}

Round sendFromLinks(shaped::ShapedHost& host, const Device& device, const std::string& shape,
                    const std::string& message, int links) {
  Round r{shape, links};
  const int64_t provenBefore = provenLinks(host);
  r.idle = bench_host::memoryField(host.pid(), "VmRSS");
  std::atomic<int64_t> sent{0}, ended{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> senders;
  for (int i = 0; i < links; ++i)
    senders.emplace_back([&] {
      while (!stop) {
        Link link(host, device);
        if (!link.ready()) {
          std::this_thread::sleep_for(50ms);
          continue;
        }
        while (!stop && link.send(message)) ++sent;
        if (!stop) ++ended;
      }
    });
  const auto until = std::chrono::steady_clock::now() + kSending;
  while (std::chrono::steady_clock::now() < until) {
    r.peak = std::max(r.peak, bench_host::memoryField(host.pid(), "VmRSS"));
    std::this_thread::sleep_for(20ms);
  }
  stop = true;
  for (auto& t : senders) t.join();
  std::this_thread::sleep_for(5s);
  r.after = bench_host::memoryField(host.pid(), "VmRSS");
  r.sent = sent;
  r.ended = ended;
  r.proven = provenLinks(host) - provenBefore;
  return r;
}

// `[0,0,…]` of `bytes` characters.
std::string zeros(std::size_t bytes) {
  std::string s = "[0";
  while (s.size() + 3 <= bytes) s += ",0";
  s += ']';
  return s;
}

void largeMessages(benchmark::State& state) {
  for (auto _ : state) {
    shaped::HostSettings hs;
    const char* other = std::getenv("BENCH_LARGE_MESSAGES_HOST");
    hs.program = other && *other ? other : VORN_HOST_PROGRAM;
    shaped::ShapedHost host(hs);
    std::string why;
    if (!host.start(why)) {
      state.SkipWithError(("host: " + why).c_str());
      return;
    }
    std::this_thread::sleep_for(3s);
    const std::string array = zeros(16 << 20);
    const std::string head = R"({"type":"file_put","id":"p","data":)";
    const std::string part = head + zeros(corvane::MessageBounds::largest("file_put") - head.size() - 1) + "}";
    const Device device;
    std::vector<Round> rounds;
    for (int links : {4, 8}) {
      rounds.push_back(sendFromLinks(host, device, "16 MiB [0,0,…]", array, links));
      rounds.push_back(sendFromLinks(host, device, "file part of [0,0,…]", part, links));
    }
    const double peak = bench_host::memoryField(host.pid(), "VmHWM");
    fmt::print("\nlarge messages · links of one proven device key sending for {} s; host RSS in MB\n",
               std::chrono::duration_cast<std::chrono::seconds>(kSending).count());
    fmt::print("{:<24}{:>6}{:>8}{:>12}{:>10}{:>10}{:>12}{:>14}\n", "message", "links", "idle", "most during",
               "5 s after", "sent", "links ended", "links proven");
    for (const auto& r : rounds)
      fmt::print("{:<24}{:>6}{:>8.1f}{:>12.1f}{:>10.1f}{:>10}{:>12}{:>14}\n", r.shape, r.links, r.idle, r.peak, r.after,
                 r.sent, r.ended, r.proven);
    fmt::print("peak (VmHWM) {:.1f} MB\n", peak);
    state.counters["rss_peak_mb"] = peak;
  }
}

}  // namespace

BENCHMARK(largeMessages)->Name("large_messages")->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_MAIN();
