#include "TethraKit/Links/WebSocketMirrorLink.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/websocket/error.hpp>
#include <boost/url/parse.hpp>

#include <deque>

#include "CorvaneCore/Async.h"
#include "TethraKit/Links/ClientWebSocket.h"

namespace tethra {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace wslink {

LinkError failure(asio::error::basic_errors e) { return LinkError::from(boost::system::error_code(e)); }

// A failed lookup of `host`; a name that no resolver knows is told apart from a
// lookup that could not run (no DNS server answered), which is a network problem.
LinkError resolveFailure(std::string_view host, const boost::system::error_code& ec) {
  if (ec == asio::error::operation_aborted) return LinkError::from(ec);
  return LinkError::unresolved(host, ec, ec == asio::error::host_not_found);
}

struct WsTarget {
  bool tls = false;
  std::string host;  // without brackets
  std::string port;
  std::string target;
};

std::optional<WsTarget> wsTarget(std::string_view url) {
  auto parsed = boost::urls::parse_uri(url);
  if (!parsed) return std::nullopt;
  WsTarget t;
  auto scheme = parsed->scheme();
  if (scheme == "wss") t.tls = true;
  else if (scheme != "ws") return std::nullopt;
  t.host = std::string(parsed->host_address());
  if (t.host.empty()) return std::nullopt;
  t.port = parsed->has_port() ? std::string(parsed->port()) : (t.tls ? "443" : "80");
  t.target = parsed->encoded_path().empty() ? "/" : std::string(parsed->encoded_path());
  if (parsed->has_query()) t.target += "?" + std::string(parsed->encoded_query());
  return t;
}

std::string wsLabel(std::string_view url) {
  auto parsed = boost::urls::parse_uri(url);
  if (!parsed) return "?";
  std::string host(parsed->host_address());
  return host.empty() ? "?" : host;
}

// How long a close may wait for the peer's answer before the socket is dropped.
constexpr auto closeGrace = std::chrono::seconds(5);

}  // namespace wslink
using wslink::WsTarget;
using wslink::closeGrace;

struct WebSocketMirrorLink::Impl : std::enable_shared_from_this<WebSocketMirrorLink::Impl> {
  struct Outgoing {
    enum class Kind { text, data, ping } kind;
    std::string bytes;
    LinkCompletion completion;
  };
  using Strand = asio::strand<asio::io_context::executor_type>;

  Impl(asio::io_context& ctx, std::string url, std::shared_ptr<CertificatePinner> pinner, const std::string& label,
       MirrorLinkMailbox::Bound bound)
      : strand(asio::make_strand(ctx)),
        resolver(strand),
        url(std::move(url)),
        pinner(std::move(pinner)),
        mailbox(ctx, label, bound) {}

  Strand strand;
  tcp::resolver resolver;
  std::string url;
  std::shared_ptr<CertificatePinner> pinner;
  MirrorLinkMailbox mailbox;
  std::optional<asio::ssl::context> tls;
  std::unique_ptr<ClientWebSocket> ws;
  // Each message is read straight into the bytes that the receiver gets, so
  // a binary message is neither zeroed before nor copied after the read.
  MessageBytes incoming;
  std::optional<asio::dynamic_vector_buffer<uint8_t, MessageBytes::allocator_type>> incomingBuffer;
  // Room for the next message: the size of the last binary one, so a run of
  // frames of one size reads without growing the vector.
  std::size_t lastDataBytes = 0;
  std::deque<Outgoing> outgoing;
  std::deque<LinkCompletion> pongWaiters;
  std::optional<LinkError> ended;
  bool started = false, open = false, writing = false, closing = false, closeSent = false;
  // The mailbox is full: no read runs until its user makes room.
  bool held = false;
  corvane::Scheduled closeGuard;

  tcp::socket* socket() { return ws ? &ws->socket() : nullptr; }

  // All state below is touched only on the strand.
  void run(std::function<void()> job) { asio::post(strand, std::move(job)); }

  void end(LinkError error) {
    if (ended) return;
    // Once the host's close said it restarts, that is why the link ended: the teardown after a close
    // (our answer and TLS's close_notify, to a host that may already have ended TCP) can fail with a
    // transport error of its own, and a device must still wait for the host to come back.
    if (!error.hostRestarting && ws && ws->peerCloseCode() == ClientWebSocket::closeServiceRestart)
      error = LinkError::restarting(error.code);
    ended = error;
    open = false;
    closeGuard.cancel();
    resolver.cancel();
    if (auto* s = socket()) {
      boost::system::error_code ignored;
      s->close(ignored);
    }
    mailbox.fail(error);
    auto waiters = std::move(pongWaiters);
    pongWaiters.clear();
    auto queue = std::move(outgoing);
    outgoing.clear();
    for (auto& w : waiters)
      if (w) w(error);
    for (auto& o : queue)
      if (o.completion) o.completion(error);
  }

  void start() {
    if (started || ended) return;
    started = true;
    auto target = wslink::wsTarget(url);
    if (!target) return end(LinkError::from(std::make_error_code(std::errc::invalid_argument)));
    if (target->tls) {
      tls.emplace(asio::ssl::context::tls_client);
      tls->set_options(asio::ssl::context::no_sslv2 | asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                       asio::ssl::context::no_tlsv1_1);
      auto stream = std::make_unique<ClientWebSocket>(strand, *tls);
      auto judge = pinner;
      stream->tls().set_verify_mode(asio::ssl::verify_peer);
      stream->tls().set_verify_callback([judge](bool preverified, asio::ssl::verify_context& vc) {
        // Without a pinner nothing is trusted: the host's certificate is self-signed.
        return judge ? judge->verify(preverified, vc.native_handle()) : false;
      });
      ws = std::move(stream);
    } else {
      ws = std::make_unique<ClientWebSocket>(strand);
    }
    ws->readMessageMax(maxMessageBytes);
    ws->autoFragment(false);
    std::weak_ptr<Impl> weak = weak_from_this();
    ws->onControl([weak](ClientWebSocket::Control kind) {
      if (kind != ClientWebSocket::Control::pong) return;
      if (auto self = weak.lock()) self->ponged();
    });
    resolver.async_resolve(target->host, target->port,
                           [self = shared_from_this(), target = *target](boost::system::error_code ec,
                                                                        tcp::resolver::results_type results) {
                             if (ec) return self->end(wslink::resolveFailure(target.host, ec));
                             self->connect(target, results);
                           });
  }

  void connect(const WsTarget& target, const tcp::resolver::results_type& results) {
    if (ended) return;
    asio::async_connect(*socket(), results, [self = shared_from_this(), target](boost::system::error_code ec, const tcp::endpoint&) {
      if (ec) return self->end(LinkError::from(ec));
      if (self->ended) return;
      boost::system::error_code ignored;
      self->socket()->set_option(tcp::no_delay(true), ignored);
      if (self->ws->usesTls()) {
        auto& ssl = self->ws->tls();
        if (!target.host.empty() && target.host.find(':') == std::string::npos)
          SSL_set_tlsext_host_name(ssl.native_handle(), target.host.c_str());
        self->ws->asyncTlsHandshake([self, target](boost::system::error_code hec) {
          if (hec) return self->end(LinkError::from(hec));
          self->upgrade(target);
        });
      } else {
        self->upgrade(target);
      }
    });
  }

  void upgrade(const WsTarget& target) {
    if (ended) return;
    std::string hostHeader = target.host.find(':') == std::string::npos ? target.host : "[" + target.host + "]";
    hostHeader += ":" + target.port;
    ws->asyncHandshake(hostHeader, target.target, [self = shared_from_this()](boost::system::error_code ec) {
      if (ec) return self->end(LinkError::from(ec));
      if (self->ended) return;
      self->open = true;
      self->read();
      self->pump();
    });
  }

  void read() {
    incoming = {};
    incoming.reserve(lastDataBytes);
    incomingBuffer.emplace(incoming);
    readPart();
  }

  // A message is read a part at a time so that, in the middle of a large
  // frame, the socket wakes the reader only once a good share of the rest has
  // arrived rather than for every segment.
  void readPart() {
    ws->asyncReadSome(*incomingBuffer, 0, [self = shared_from_this()](boost::system::error_code ec, std::size_t) {
      if (ec) return self->end(LinkError::from(ec));
      const bool done = self->ws->isMessageDone();
      const std::size_t rest = done ? 0 : self->ws->readSizeHint(*self->incomingBuffer);
      self->awaitBytes(rest);
      if (!done) return self->readPart();
      if (self->delivered()) self->read();
      else self->held = true;
    });
  }


  // Sets the socket's receive low watermark for the frame being read. `rest`
  // is what the stream has still to deliver of it. Some of that may already
  // have been read from the socket and be held by the stream or the TLS layer
  // (together well under `watermarkMargin`), so the watermark stays that far
  // below it: the peer always sends enough to reach it, and a read never waits
  // for bytes that are not coming. It also stays well inside the socket's
  // receive buffer, so the kernel neither grows the buffer nor narrows the
  // window for it. Between frames and for small rests it is 1: control frames
  // and small messages wake the reader at once.
  void awaitBytes(std::size_t rest) {
    auto* s = socket();
    if (!s) return;
    boost::system::error_code ec;
    std::size_t want = rest > 2 * watermarkMargin ? std::min(rest - watermarkMargin, watermarkMax) : 1;
    if (want > 1) {
      asio::socket_base::receive_buffer_size room;
      s->get_option(room, ec);
      want = ec || room.value() < 8 ? 1 : std::min(want, static_cast<std::size_t>(room.value()) / 4);
    }
    if (want == watermark) return;
    s->set_option(asio::socket_base::receive_low_watermark(static_cast<int>(want)), ec);
    if (!ec) watermark = want;
  }
  static constexpr std::size_t watermarkMargin = 65536;
  static constexpr std::size_t watermarkMax = 262144;
  std::size_t watermark = 1;

  // The mailbox's user caught up: reading goes on.
  void resumeReading() {
    if (!held || ended) return;
    held = false;
    read();
  }

  // False when the mailbox is full.
  bool delivered() {
    const bool text = ws->gotText(), binary = ws->gotBinary();
    incoming.resize(incomingBuffer->size());
    incomingBuffer.reset();
    if (binary) lastDataBytes = incoming.size();
    if (text) return mailbox.arrive(MirrorLinkMessage::ofText(std::string(incoming.begin(), incoming.end())));
    if (binary) return mailbox.arrive(MirrorLinkMessage::ofData(std::move(incoming)));
    return mailbox.arrive(MirrorLinkMessage::other());
  }

  void ponged() {
    if (pongWaiters.empty()) return;
    auto waiter = std::move(pongWaiters.front());
    pongWaiters.pop_front();
    if (waiter) waiter(std::nullopt);
  }

  void enqueue(Outgoing o) {
    if (ended || closing) {
      LinkError error = ended ? *ended : wslink::failure(asio::error::operation_aborted);
      if (o.completion) o.completion(error);
      return;
    }
    outgoing.push_back(std::move(o));
    pump();
  }

  void pump() {
    if (!open || writing || ended) return;
    if (outgoing.empty()) {
      if (closing && !closeSent) sendClose();
      return;
    }
    writing = true;
    auto o = std::make_shared<Outgoing>(std::move(outgoing.front()));
    outgoing.pop_front();
    auto self = shared_from_this();
    // The pong may be read before the ping's own write completes, so its
    // waiter is in place before the ping goes out.
    if (o->kind == Outgoing::Kind::ping) pongWaiters.push_back(std::move(o->completion));
    auto done = [self, o](boost::system::error_code ec, std::size_t = 0) {
      self->writing = false;
      if (ec) {
        if (o->completion) o->completion(LinkError::from(ec));
        return self->end(LinkError::from(ec));
      }
      if (o->completion) o->completion(std::nullopt);
      self->pump();
    };
    if (o->kind == Outgoing::Kind::ping) {
      ws->asyncPing([done](boost::system::error_code ec) { done(ec); });
    } else {
      ws->text(o->kind == Outgoing::Kind::text);
      ws->asyncWrite(asio::buffer(o->bytes), done);
    }
  }

  void cancel() {
    if (ended || closing) return;
    closing = true;
    // What was queued but not yet written will not be.
    auto queue = std::move(outgoing);
    outgoing.clear();
    for (auto& o : queue)
      if (o.completion) o.completion(wslink::failure(asio::error::operation_aborted));
    if (!open) return end(wslink::failure(asio::error::operation_aborted));
    if (!writing) sendClose();
  }

  void sendClose() {
    closeSent = true;
    std::weak_ptr<Impl> weak = weak_from_this();
    closeGuard = corvane::schedule(strand, closeGrace, [weak] {
      if (auto self = weak.lock()) self->end(wslink::failure(asio::error::timed_out));
    });
    ws->asyncClose(ClientWebSocket::closeGoingAway, [self = shared_from_this()](boost::system::error_code ec) {
      // The reader ends the link once the peer's close arrives; a failed close ends it now.
      if (ec) self->end(LinkError::from(ec));
    });
  }
};

WebSocketMirrorLink::WebSocketMirrorLink(std::shared_ptr<Impl> impl, std::string label)
    : impl_(std::move(impl)), label_(std::move(label)) {}

std::shared_ptr<WebSocketMirrorLink> WebSocketMirrorLink::make(asio::io_context& ctx, std::string url,
                                                               std::shared_ptr<CertificatePinner> pinner,
                                                               MirrorLinkMailbox::Bound bound) {
  std::string label = wslink::wsLabel(url);
  auto impl = std::make_shared<Impl>(ctx, std::move(url), std::move(pinner), label, bound);
  std::weak_ptr<Impl> weak = impl;
  impl->mailbox.onRoom([weak] {
    if (auto self = weak.lock()) self->run([self] { self->resumeReading(); });
  });
  return std::shared_ptr<WebSocketMirrorLink>(new WebSocketMirrorLink(std::move(impl), std::move(label)));
}

WebSocketMirrorLink::~WebSocketMirrorLink() {
  auto impl = impl_;
  impl->run([impl]() {
    if (!impl->started) return impl->end(wslink::failure(asio::error::operation_aborted));
    impl->cancel();
  });
}

std::string WebSocketMirrorLink::label() const { return label_; }

MirrorPath WebSocketMirrorLink::path() const { return MirrorPaths::host(label_); }

void WebSocketMirrorLink::resume() {
  impl_->run([impl = impl_] { impl->start(); });
}

void WebSocketMirrorLink::sendText(std::string text, LinkCompletion completion) {
  impl_->run([impl = impl_, text = std::move(text), completion = std::move(completion)]() mutable {
    impl->enqueue({Impl::Outgoing::Kind::text, std::move(text), std::move(completion)});
  });
}

void WebSocketMirrorLink::sendData(std::vector<uint8_t> data, LinkCompletion completion) {
  impl_->run([impl = impl_, data = std::move(data), completion = std::move(completion)]() mutable {
    impl->enqueue({Impl::Outgoing::Kind::data, std::string(data.begin(), data.end()), std::move(completion)});
  });
}

void WebSocketMirrorLink::receive(LinkReceiver receiver) { impl_->mailbox.receive(std::move(receiver)); }

MirrorLinkMailbox::Held WebSocketMirrorLink::held() const { return impl_->mailbox.held(); }

void WebSocketMirrorLink::sendPing(LinkCompletion completion) {
  impl_->run([impl = impl_, completion = std::move(completion)]() mutable {
    impl->enqueue({Impl::Outgoing::Kind::ping, {}, std::move(completion)});
  });
}

void WebSocketMirrorLink::cancel() {
  impl_->run([impl = impl_] { impl->cancel(); });
}

}  // namespace tethra
