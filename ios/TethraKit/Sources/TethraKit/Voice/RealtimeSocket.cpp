#include "TethraKit/Voice/RealtimeSocket.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/websocket/error.hpp>
#include <boost/json/serialize.hpp>
#include <boost/url/parse.hpp>

#include <atomic>
#include <deque>
#include <mutex>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/Crypto.h"
#include "TethraKit/Links/ClientWebSocket.h"

namespace tethra {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

bool validUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    uint32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    for (std::size_t k = 1; k < n; ++k) {
      auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    if ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += n;
  }
  return true;
}

}  // namespace

struct RealtimeSocket::Impl : std::enable_shared_from_this<RealtimeSocket::Impl> {
  Impl(asio::io_context& io, Options options)
      : strand(asio::make_strand(io)), tls(asio::ssl::context::tls_client), resolver(strand), ws(strand, tls) {
    tls.set_options(asio::ssl::context::no_sslv2 | asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                    asio::ssl::context::no_tlsv1_1);
    boost::system::error_code ignored;
    if (options.useSystemStore) tls.set_default_verify_paths(ignored);
    if (options.extraAuthorityPem) tls.add_certificate_authority(asio::buffer(*options.extraAuthorityPem), ignored);
  }

  asio::strand<asio::io_context::executor_type> strand;
  asio::ssl::context tls;
  tcp::resolver resolver;
  ClientWebSocket ws;
  beast::flat_buffer buffer;

  std::string host, port, target;
  std::string secret;  // until the upgrade is written; never logged
  bool validUrl = false;

  std::mutex lock;
  bool closed = false;  // under `lock`; set once by the client's close, never reset
  std::atomic<bool> ownerGone{false};
  bool started = false;
  bool upgraded = false;
  bool timedOut = false;
  bool ended = false;
  corvane::Scheduled openTimer;
  std::deque<std::string> outgoing;
  bool writing = false;
  bool reading = false;
  bool closeWanted = false;
  bool closeSent = false;

  EventSink onEvent;
  EndSink onEnd;

  bool isClosed() {
    std::lock_guard g(lock);
    return closed;
  }

  void start() {
    if (!validUrl) {
      fail(asio::error::invalid_argument);
      return;
    }
    openTimer = corvane::schedule(strand, openTimeout, [weak = weak_from_this()] {
      auto self = weak.lock();
      if (!self || self->upgraded || self->ended) return;
      self->timedOut = true;
      self->abortTransport();
    });
    resolver.async_resolve(host, port, [self = shared_from_this()](boost::system::error_code ec, tcp::resolver::results_type r) {
      if (ec) return self->fail(ec);
      self->connect(std::move(r));
    });
  }

  void connect(tcp::resolver::results_type results) {
    asio::async_connect(ws.socket(), results,
                        [self = shared_from_this()](boost::system::error_code ec, const tcp::endpoint&) {
                          if (ec) return self->fail(ec);
                          self->tlsHandshake();
                        });
  }

  void tlsHandshake() {
    auto& ssl = ws.tls();
    if (!SSL_set_tlsext_host_name(ssl.native_handle(), host.c_str())) return fail(asio::error::invalid_argument);
    ssl.set_verify_mode(asio::ssl::verify_peer);
    ssl.set_verify_callback(asio::ssl::host_name_verification(host));
    ws.asyncTlsHandshake([self = shared_from_this()](boost::system::error_code ec) {
      if (ec) return self->fail(ec);
      self->upgrade();
    });
  }

  void upgrade() {
    ws.readMessageMax(maxMessageBytes);
    ws.authorization("Bearer " + secret);
    corvane::Crypto::wipe(secret);
    secret.clear();
    ws.asyncHandshake(host, target, [self = shared_from_this()](boost::system::error_code ec) {
      if (ec) return self->fail(ec);
      self->upgraded = true;
      self->openTimer.cancel();
      if (self->isClosed()) return self->sendClose();
      self->flushOutgoing();
      self->read();
    });
  }

  void read() {
    reading = true;
    ws.asyncRead(buffer, [self = shared_from_this()](boost::system::error_code ec, std::size_t) {
      self->reading = false;
      if (self->ownerGone) return self->end();
      if (ec) return self->fail(ec);
      std::string text = beast::buffers_to_string(self->buffer.data());
      self->buffer.consume(self->buffer.size());
      const bool readable = self->ws.gotText() || validUtf8(text);
      if (readable)
        if (auto event = RealtimeServerEvent::decode(text); event && self->onEvent) self->onEvent(std::move(*event));
      self->read();
    });
  }

  void fail(boost::system::error_code ec) {
    if (ended) return;
    if (timedOut) ec = asio::error::timed_out;
    if (!isClosed() && !ownerGone && onEvent) onEvent(RealtimeServerEvent::Error{words(ec)});
    abortTransport();
    end();
  }

  void end() {
    if (ended) return;
    ended = true;
    openTimer.cancel();
    auto done = std::move(onEnd);
    onEvent = nullptr;
    if (done) done();
  }

  void abortTransport() {
    boost::system::error_code ignored;
    resolver.cancel();
    ws.socket().close(ignored);
  }

  // On the strand, after `closed` was set: the close frame goes after what was sent before it.
  void sendClose() {
    if (!started || ended) return;
    if (!upgraded) {
      abortTransport();
      return;
    }
    closeWanted = true;
    flushOutgoing();
  }

  // One write at a time (the close frame counts as one), in the order sent.
  void flushOutgoing() {
    if (writing || !upgraded || ended) return;
    if (outgoing.empty()) {
      if (!closeWanted || closeSent) return;
      closeSent = true;
      writing = true;
      ws.asyncClose(ClientWebSocket::closeNormal, [self = shared_from_this()](boost::system::error_code) {
        self->writing = false;
        self->abortTransport();
        if (!self->reading) self->end();
      });
      return;
    }
    writing = true;
    ws.text(true);
    ws.asyncWrite(asio::buffer(outgoing.front()), [self = shared_from_this()](boost::system::error_code ec, std::size_t) {
      self->outgoing.pop_front();
      self->writing = false;
      // A failed send is not reported: the receive loop reports the broken connection.
      if (ec) self->outgoing.clear();
      self->flushOutgoing();
    });
  }
};

RealtimeSocket::RealtimeSocket(asio::io_context& io, std::string url, std::string secret)
    : RealtimeSocket(io, std::move(url), std::move(secret), Options{}) {}

RealtimeSocket::RealtimeSocket(asio::io_context& io, std::string url, std::string secret, Options options)
    : impl_(std::make_shared<Impl>(io, std::move(options))) {
  if (auto parsed = boost::urls::parse_absolute_uri(url); parsed && parsed->scheme() == "wss" && parsed->has_authority()) {
    impl_->host = std::string(parsed->host_address());
    impl_->port = parsed->has_port() ? std::string(parsed->port()) : "443";
    impl_->target = std::string(parsed->encoded_target());
    if (impl_->target.empty()) impl_->target = "/";
    impl_->validUrl = !impl_->host.empty();
  }
  impl_->secret = std::move(secret);
}

RealtimeSocket::~RealtimeSocket() {
  impl_->ownerGone = true;
  close();
}

void RealtimeSocket::open(EventSink onEvent, EndSink onEnd) {
  asio::post(impl_->strand, [impl = impl_, onEvent = std::move(onEvent), onEnd = std::move(onEnd)]() mutable {
    if (impl->started) return;
    impl->started = true;
    impl->onEvent = std::move(onEvent);
    impl->onEnd = std::move(onEnd);
    if (impl->isClosed()) return impl->end();
    impl->start();
  });
}

void RealtimeSocket::send(const boost::json::object& event) {
  if (impl_->isClosed()) return;
  std::string text;
  try {
    text = boost::json::serialize(event);
  } catch (...) {
    return;  // an event that cannot be written is dropped
  }
  asio::post(impl_->strand, [impl = impl_, text = std::move(text)]() mutable {
    impl->outgoing.push_back(std::move(text));
    impl->flushOutgoing();
  });
}

void RealtimeSocket::close() {
  {
    std::lock_guard g(impl_->lock);
    if (impl_->closed) return;
    impl_->closed = true;
  }
  asio::post(impl_->strand, [impl = impl_] { impl->sendClose(); });
}

std::string RealtimeSocket::words(const boost::system::error_code& error) {
  namespace err = asio::error;
  if (error == websocket::error::upgrade_declined || error == beast::http::error::bad_version ||
      error == websocket::error::bad_http_version || error == websocket::error::no_upgrade ||
      error == websocket::error::bad_sec_accept)
    return "The voice service refused the session.";
  if (error == err::connection_refused || error == err::host_not_found || error == err::host_not_found_try_again ||
      error == err::no_data || error == err::network_unreachable || error == err::network_down ||
      error == err::host_unreachable || error == err::connection_reset || error == err::connection_aborted ||
      error == err::broken_pipe || error == err::eof || error == beast::http::error::end_of_stream)
    return "The phone has no way to reach the voice service.";
  if (error == err::timed_out || error == beast::error::timeout) return "The voice service took too long to answer.";
  return "The voice connection ended: " + error.message();
}

}  // namespace tethra
