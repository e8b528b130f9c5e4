#pragma once
// The viewer server's listener: TCP (no-delay, keep-alive probing after 5 s,
// every 5 s, given up after 3, unsent bytes held to `unsentLowWater`),
// optional TLS 1.2+ with ALPN "http/1.1", and
// WebSocket (version 13) on top. Each accepted connection becomes a
// WebSocketLink handed to `onAccept`.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Net/UnsentLowWater.h"
#include "CorvaneEngine/Server/ViewerLink.h"

struct ssl_ctx_st;  // OpenSSL's SSL_CTX

namespace boost::asio {
class io_context;
}

namespace corvane {

// The server's certificate and key: PEM text, or a function that installs them
// on the TLS context itself (the host's stored identity does that).
struct TlsServerIdentity {
  std::string certificatePem{};
  std::string privateKeyPem{};
  std::function<bool(ssl_ctx_st*, std::string* error)> configure{};
};

class WebSocketListener {
 public:
  using AcceptHandler = std::function<void(std::shared_ptr<ViewerLink>)>;

  // What the listener asks its owner.
  struct Hooks {
    std::function<void(const std::string&)> log;
    // The process ran out of descriptors: drop the owner's oldest idle link
    // that has not said hello and arrived before the given instant (any, when
    // unset); false when the owner has none.
    std::function<bool(std::optional<HostClock::time_point>)> dropIdle;
  };

  // Most bytes a link's socket keeps written but not yet sent (see
  // CorvaneCore/Net/UnsentLowWater.h): a message is processed once nearly all
  // of it has left, so the frames in flight see the path and not our queue.
  static constexpr int unsentLowWater = corvane::unsentLowWater;
  // The pool of threads at user-initiated priority that the listener's accepts and
  // handshakes and every link's socket work (its receptions, sends and closing) run on,
  // each link on a strand of its own; its threads carry this name.
  static constexpr std::string_view linkThreadName = "vorn.links";
  static constexpr unsigned linkThreads = 2;
  // The queue a link's transfer sample is handed on from, at utility priority.
  static constexpr std::string_view sampleQueueLabel = "vorn.link-stats";
  // The TLS handshake and the WebSocket upgrade together must end within this.
  static constexpr auto handshakeDeadline = std::chrono::seconds(5);
  // When accepting fails for want of descriptors, the next try waits this
  // long, doubling up to `maxAcceptBackoff` while the failures go on.
  static constexpr auto firstAcceptBackoff = std::chrono::milliseconds(10);
  static constexpr auto maxAcceptBackoff = std::chrono::seconds(1);
  // TLS 1.2 suites: forward secrecy and authenticated encryption only (TLS 1.3 keeps its own).
  static constexpr const char* tls12Ciphers =
      "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384:"
      "ECDHE-RSA-AES256-GCM-SHA384:ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";

  // Soft limit of open descriptors raised to the hard limit; the line to log
  // (nothing when the limit could not be read).
  static std::optional<std::string> raiseDescriptorLimit();

  // Binds `host` ("*" for every interface) and `port` (0 picks a free port).
  // Returns nothing and sets `error` when the address cannot be bound.
  static std::unique_ptr<WebSocketListener> make(boost::asio::io_context& ctx, const std::string& host, uint16_t port,
                                                 std::optional<TlsServerIdentity> identity, std::string& error);
  ~WebSocketListener();
  WebSocketListener(const WebSocketListener&) = delete;
  WebSocketListener& operator=(const WebSocketListener&) = delete;

  void start(AcceptHandler onAccept, Hooks hooks = {});
  // Connections still in their TLS handshake or WebSocket upgrade.
  std::size_t handshaking() const;
  void stop();
  uint16_t port() const;
  bool usesTls() const;

  // Largest message a viewer may send before its hello is accepted, and after: after it, the
  // largest any message type can need (a file part), so no link of a device makes the host hold
  // more than that for one message (MessageBounds::largestOfAll).
  static constexpr std::size_t maxMessageBeforeHello = 65'536;
  static constexpr std::size_t maxMessageAfterHello = 2'097'152;
  // The most a link with a device's budget reads of a message at once, after taking room for it:
  // a link holds this much more of the budget than it has read of a message it is reading.
  static constexpr std::size_t readChunk = 65'536;

 private:
  struct Impl;
  explicit WebSocketListener(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> impl_;
};

}  // namespace corvane
