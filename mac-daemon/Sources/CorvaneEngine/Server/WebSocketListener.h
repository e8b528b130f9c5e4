#pragma once
// The viewer server's listener: TCP (no-delay, keep-alive probing after 5 s,
// every 5 s, given up after 3), optional TLS 1.2+ with ALPN "http/1.1", and
// WebSocket (version 13) on top. Each accepted connection becomes a
// WebSocketLink handed to `onAccept`.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "CorvaneEngine/Server/ViewerLink.h"

struct ssl_ctx_st;  // OpenSSL's SSL_CTX

namespace boost::asio {
class io_context;
}

namespace corvane {

// The server's certificate and key: PEM text, or a function that installs them
// on the TLS context itself (the host's stored identity does that).
struct TlsServerIdentity {
  std::string certificatePem;
  std::string privateKeyPem;
  std::function<bool(ssl_ctx_st*, std::string* error)> configure;
};

class WebSocketListener {
 public:
  using AcceptHandler = std::function<void(std::shared_ptr<ViewerLink>)>;

  // Binds `host` ("*" for every interface) and `port` (0 picks a free port).
  // Returns nothing and sets `error` when the address cannot be bound.
  static std::unique_ptr<WebSocketListener> make(boost::asio::io_context& ctx, const std::string& host, uint16_t port,
                                                 std::optional<TlsServerIdentity> identity, std::string& error);
  ~WebSocketListener();
  WebSocketListener(const WebSocketListener&) = delete;
  WebSocketListener& operator=(const WebSocketListener&) = delete;

  void start(AcceptHandler onAccept);
  void stop();
  uint16_t port() const;
  bool usesTls() const;

  // Largest message a viewer may send before its hello is accepted, and after.
  static constexpr std::size_t maxMessageBeforeHello = 65'536;
  static constexpr std::size_t maxMessageAfterHello = 16'777'216;

 private:
  struct Impl;
  explicit WebSocketListener(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> impl_;
};

}  // namespace corvane
