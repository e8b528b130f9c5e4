#pragma once
// The kit's WebSocket client over TCP, with or without TLS. Beast's WebSocket
// operations are templates over the stream and the completion handler, and
// the optimiser's time on them dominated the build of every file that used
// them; here they are compiled once, in ClientWebSocket.cpp, with the handler
// type-erased. What goes on the wire is Beast's, as before.
//
// Each asynchronous call takes any completion token (a callback, or a
// coroutine's awaitable) and completes as the matching Beast call does: on
// the stream's executor unless the handler names its own. One call of a kind
// at a time, as with Beast.
#include <boost/asio/async_result.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/system/error_code.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "CorvaneCore/Net/ErasedHandler.h"
#include "CorvaneCore/UninitializedBytes.h"

namespace tethra {

class ClientWebSocket {
 public:
  using Socket = boost::asio::ip::tcp::socket;
  using TlsStream = boost::beast::ssl_stream<Socket>;
  // A buffer that reads into a message's own bytes.
  using BytesBuffer = boost::asio::dynamic_vector_buffer<uint8_t, corvane::UninitializedBytes::allocator_type>;
  using Done = corvane::ErasedHandler<void(boost::system::error_code)>;
  using DoneBytes = corvane::ErasedHandler<void(boost::system::error_code, std::size_t)>;
  enum class Control { ping, pong, close };
  // Close codes the kit sends.
  static constexpr uint16_t closeNormal = 1000;
  static constexpr uint16_t closeGoingAway = 1001;
  // The code a host's links close with when the host stops to start again at once.
  static constexpr uint16_t closeServiceRestart = 1012;

  // Plain WebSocket.
  explicit ClientWebSocket(const boost::asio::any_io_executor& ex);
  // WebSocket over TLS, with `tls` outliving the stream.
  ClientWebSocket(const boost::asio::any_io_executor& ex, boost::asio::ssl::context& tls);
  ~ClientWebSocket();
  ClientWebSocket(const ClientWebSocket&) = delete;
  ClientWebSocket& operator=(const ClientWebSocket&) = delete;

  bool usesTls() const { return tls_ != nullptr; }
  // The TCP socket under it all.
  Socket& socket();
  // The TLS layer; only when `usesTls`.
  TlsStream& tls() { return *tls_; }

  void readMessageMax(std::size_t bytes);
  void autoFragment(bool on);
  // Whether the next messages written are text (else binary).
  void text(bool on);
  // Pings, pongs and the peer's close as they are read; never messages.
  void onControl(std::function<void(Control)> callback);
  // The upgrade request carries this "Authorization" header.
  void authorization(std::string value);

  // The code of the peer's close frame once one was read; 0 before.
  uint16_t peerCloseCode() const;
  bool gotText() const;
  bool gotBinary() const;
  bool isMessageDone() const;
  // What the next read of the message in hand would take at most, as Beast tells it.
  std::size_t readSizeHint(BytesBuffer& buffer) const;

  template <class Token>
  auto asyncTlsHandshake(Token&& token) {
    return initiate<void(boost::system::error_code)>([this](Done h) { tlsHandshake(std::move(h)); }, token);
  }
  template <class Token>
  auto asyncHandshake(std::string host, std::string target, Token&& token) {
    return initiate<void(boost::system::error_code)>(
        [this, host = std::move(host), target = std::move(target)](Done h) { handshake(host, target, std::move(h)); },
        token);
  }
  // Reads a whole message.
  template <class Token>
  auto asyncRead(boost::beast::flat_buffer& buffer, Token&& token) {
    return initiate<void(boost::system::error_code, std::size_t)>(
        [this, &buffer](DoneBytes h) { read(buffer, std::move(h)); }, token);
  }
  // Reads what the message has ready, up to `limit` bytes (0: no limit).
  template <class Token>
  auto asyncReadSome(BytesBuffer& buffer, std::size_t limit, Token&& token) {
    return initiate<void(boost::system::error_code, std::size_t)>(
        [this, &buffer, limit](DoneBytes h) { readSome(buffer, limit, std::move(h)); }, token);
  }
  // Writes one message.
  template <class Token>
  auto asyncWrite(boost::asio::const_buffer bytes, Token&& token) {
    return initiate<void(boost::system::error_code, std::size_t)>(
        [this, bytes](DoneBytes h) { write(bytes, std::move(h)); }, token);
  }
  // A ping with no payload.
  template <class Token>
  auto asyncPing(Token&& token) {
    return initiate<void(boost::system::error_code)>([this](Done h) { ping(std::move(h)); }, token);
  }
  // The closing handshake, with `code` and no reason.
  template <class Token>
  auto asyncClose(uint16_t code, Token&& token) {
    return initiate<void(boost::system::error_code)>([this, code](Done h) { close(code, std::move(h)); }, token);
  }

 private:
  struct Impl;

  template <class Signature, class Start, class Token>
  static auto initiate(Start&& start, Token& token) {
    return boost::asio::async_initiate<Token, Signature>(
        [](auto handler, Start start) { start(std::move(handler)); }, token, std::forward<Start>(start));
  }

  void tlsHandshake(Done handler);
  void handshake(const std::string& host, const std::string& target, Done handler);
  void read(boost::beast::flat_buffer& buffer, DoneBytes handler);
  void readSome(BytesBuffer& buffer, std::size_t limit, DoneBytes handler);
  void write(boost::asio::const_buffer bytes, DoneBytes handler);
  void ping(Done handler);
  void close(uint16_t code, Done handler);

  std::unique_ptr<Impl> impl_;
  TlsStream* tls_ = nullptr;
};

}  // namespace tethra
