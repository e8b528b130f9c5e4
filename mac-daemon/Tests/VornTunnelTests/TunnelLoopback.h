#pragma once
// Loopback helpers for tunnel tests: a real QUIC dialer, frame I/O over one
// stream, and blocking waits with a time limit.
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/Crypto.h"
#include "CorvaneCore/Link/IrohFrame.h"
#include "VornTunnel/Tunnel/QuicEndpoint.h"

namespace corvane::testing {

template <class T>
std::optional<T> waitFor(std::future<T>& f, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  if (f.wait_for(limit) != std::future_status::ready) return std::nullopt;
  return f.get();
}

inline std::array<uint8_t, 32> freshSecret() { return Crypto::ed25519Generate().privateKey; }

struct Dialed {
  std::shared_ptr<TunnelConnection> connection;
  std::string error;
};

inline std::shared_ptr<QuicEndpoint> dialerEndpoint(boost::asio::io_context& ctx, std::array<uint8_t, 32> secret) {
  QuicEndpointOptions o;
  o.bindAddress = "127.0.0.1:0";
  o.secretKey = secret;
  std::string error;
  return QuicEndpoint::bind(ctx, o, error);
}

inline Dialed dial(QuicEndpoint& from, uint16_t port, EndpointId expected, std::string alpn = "vorn/1") {
  auto p = std::make_shared<std::promise<Dialed>>();
  auto f = p->get_future();
  from.connect("127.0.0.1", port, expected, alpn,
               [p](std::shared_ptr<TunnelConnection> c, std::string e) { p->set_value({std::move(c), std::move(e)}); });
  auto r = waitFor(f);
  return r ? *r : Dialed{nullptr, "timeout"};
}

// Dials through the relay at `url` only, knowing nothing but the peer's id.
inline Dialed dialRelayed(QuicEndpoint& from, EndpointId expected, std::string url,
                          std::optional<std::string> token = std::nullopt, std::string alpn = "vorn/1") {
  auto p = std::make_shared<std::promise<Dialed>>();
  auto f = p->get_future();
  QuicDialTarget target;
  target.relayUrl = std::move(url);
  target.relayToken = std::move(token);
  from.connect(expected, target, alpn,
               [p](std::shared_ptr<TunnelConnection> c, std::string e) { p->set_value({std::move(c), std::move(e)}); });
  auto r = waitFor(f, std::chrono::seconds(20));
  return r ? *r : Dialed{nullptr, "timeout"};
}

inline std::shared_ptr<TunnelStream> openStream(TunnelConnection& c) {
  auto p = std::make_shared<std::promise<std::shared_ptr<TunnelStream>>>();
  auto f = p->get_future();
  c.openBiStream([p](std::shared_ptr<TunnelStream> s) { p->set_value(std::move(s)); });
  auto r = waitFor(f);
  return r ? *r : nullptr;
}

inline bool writeAll(TunnelStream& s, std::vector<uint8_t> bytes) {
  auto p = std::make_shared<std::promise<bool>>();
  auto f = p->get_future();
  TunnelBytes b;
  b.head = std::move(bytes);
  s.writeAll(std::move(b), [p](bool ok) { p->set_value(ok); });
  auto r = waitFor(f);
  return r && *r;
}

inline bool writeFrame(TunnelStream& s, const IrohFrame& f) { return writeAll(s, f.encoded()); }

inline std::optional<std::vector<uint8_t>> readChunk(TunnelStream& s, std::size_t max = 1 << 20) {
  auto p = std::make_shared<std::promise<std::optional<std::vector<uint8_t>>>>();
  auto f = p->get_future();
  s.read(max, [p](std::optional<std::vector<uint8_t>> c) { p->set_value(std::move(c)); });
  auto r = waitFor(f);
  if (!r) return std::nullopt;
  return *r;
}

// Reads tunnel frames until one is complete; nothing when the stream ends first.
class FrameInbox {
 public:
  explicit FrameInbox(std::shared_ptr<TunnelStream> s) : stream_(std::move(s)) {}
  std::optional<IrohFrame> next() {
    while (frames_.empty()) {
      auto chunk = readChunk(*stream_);
      if (!chunk || chunk->empty()) return std::nullopt;
      auto pushed = reader_.push(*chunk);
      if (!pushed.ok()) return std::nullopt;
      for (auto& f : pushed.frames) frames_.push_back(std::move(f));
    }
    auto f = std::move(frames_.front());
    frames_.erase(frames_.begin());
    return f;
  }

 private:
  std::shared_ptr<TunnelStream> stream_;
  IrohFrameReader reader_{IrohFrame::messageLimit};
  std::vector<IrohFrame> frames_;
};

inline std::optional<TunnelCloseInfo> closeOf(TunnelConnection& c, std::chrono::milliseconds limit) {
  auto p = std::make_shared<std::promise<TunnelCloseInfo>>();
  auto f = p->get_future();
  c.onClosed([p](TunnelCloseInfo i) { p->set_value(std::move(i)); });
  return waitFor(f, limit);
}

// Closes and waits until the endpoint has ended its connections, so that a
// runtime stopped afterwards leaves nothing of it behind.
inline void closeAndWait(QuicEndpoint& e) {
  auto p = std::make_shared<std::promise<void>>();
  auto f = p->get_future();
  e.close([p] { p->set_value(); });
  f.wait_for(std::chrono::seconds(5));
}

inline std::string text(const IrohFrame& f) { return std::string(f.payload.begin(), f.payload.end()); }

}  // namespace corvane::testing
