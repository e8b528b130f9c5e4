#pragma once
// The WebSocket of a relay connection, as the relay server accepts it and as
// the host's relay client opens it: WebSocket over a joining layer over TLS
// over a joining layer over TCP (see CoalescingStream.h). Beast's WebSocket
// operations are templates over the stream and the completion handler, and
// the optimiser's time on them dominated the build of the server and the
// client; here they are compiled once, in RelayWebSocket.cpp, for both, with
// the handler type-erased. What goes on the wire is Beast's, as before.
//
// Each asynchronous call completes as the matching Beast call does, on the
// stream's executor; one call of a kind at a time, as with Beast.
#include <boost/asio/async_result.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/system/error_code.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "CorvaneCore/Net/ErasedHandler.h"
#include "VornTunnel/Relay/CoalescingStream.h"

namespace corvane::relay {

class RelayWebSocket {
 public:
  // TLS records written while one socket write is under way leave together in the next.
  using Socket = CoalescingStream<boost::beast::tcp_stream>;
  using TlsStream = boost::beast::ssl_stream<Socket>;
  // Frames queued while one socket write is under way leave together in the next.
  using Upper = CoalescingStream<TlsStream>;
  using Request = boost::beast::http::request<boost::beast::http::empty_body>;
  using Done = ErasedHandler<void(boost::system::error_code)>;
  using DoneBytes = ErasedHandler<void(boost::system::error_code, std::size_t)>;
  struct CloseReason {
    uint16_t code = 0;
    std::string reason;
  };
  static constexpr uint16_t closeNormal = 1000;

  // The client's, before its TCP connect.
  RelayWebSocket(const boost::asio::any_io_executor& ex, boost::asio::ssl::context& tls);
  // The server's, once the TLS stream read an upgrade request.
  explicit RelayWebSocket(TlsStream&& tls);
  ~RelayWebSocket();
  RelayWebSocket(const RelayWebSocket&) = delete;
  RelayWebSocket& operator=(const RelayWebSocket&) = delete;

  // Whether `request` asks for a WebSocket upgrade.
  static bool isUpgrade(const Request& request);

  // The joining layer over TLS, the TLS stream, and the TCP stream at the bottom.
  Upper& upper();
  const Upper& upper() const;
  TlsStream& tls() { return upper().next_layer(); }
  boost::beast::tcp_stream& tcp() { return boost::beast::get_lowest_layer(upper()); }

  void binary(bool on);
  void autoFragment(bool on);
  void readMessageMax(std::size_t bytes);
  void writeBufferBytes(std::size_t bytes);
  // Silence for `idle` closes the connection; no keep-alive pings of ours.
  void timeouts(std::chrono::steady_clock::duration handshake, std::chrono::steady_clock::duration idle);

  bool gotBinary() const;
  bool isOpen() const;
  // The peer's close frame, once a read failed with websocket::error::closed.
  CloseReason reason() const;
  // Whether `ec` says the peer closed the WebSocket.
  static bool isClosed(const boost::system::error_code& ec);

  template <class Handler>
  void asyncAccept(const Request& request, Handler&& handler) {
    accept(request, Done(std::forward<Handler>(handler)));
  }
  template <class Handler>
  void asyncHandshake(const std::string& host, const std::string& target, Handler&& handler) {
    handshake(host, target, Done(std::forward<Handler>(handler)));
  }
  template <class Handler>
  void asyncRead(boost::beast::flat_buffer& buffer, Handler&& handler) {
    read(buffer, DoneBytes(std::forward<Handler>(handler)));
  }
  template <class Handler>
  void asyncWrite(boost::asio::const_buffer bytes, Handler&& handler) {
    write(bytes, DoneBytes(std::forward<Handler>(handler)));
  }
  template <class Handler>
  void asyncClose(const CloseReason& why, Handler&& handler) {
    close(why, Done(std::forward<Handler>(handler)));
  }

 private:
  struct Impl;

  void accept(const Request& request, Done handler);
  void handshake(const std::string& host, const std::string& target, Done handler);
  void read(boost::beast::flat_buffer& buffer, DoneBytes handler);
  void write(boost::asio::const_buffer bytes, DoneBytes handler);
  void close(const CloseReason& why, Done handler);

  std::unique_ptr<Impl> impl_;
};

}  // namespace corvane::relay
