#include "VornTunnel/Relay/RelayClient.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/url/parse.hpp>

#include <deque>

#include "CorvaneCore/Crypto.h"
#include "CorvaneCore/Net/UnsentLowWater.h"
#include "VornTunnel/Relay/CoalescingStream.h"
#include "VornTunnel/Relay/RelaySendBound.h"
#include "VornTunnel/Relay/RelayWebSocket.h"

namespace corvane {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

std::optional<RelayUrl> RelayUrl::parse(const std::string& url) {
  auto u = boost::urls::parse_absolute_uri(url);
  if (!u || u->scheme() != "https" || !u->has_authority()) return std::nullopt;
  RelayUrl out;
  out.host = std::string(u->encoded_host_address());
  if (out.host.size() >= 2 && out.host.front() == '[' && out.host.back() == ']')
    out.host = out.host.substr(1, out.host.size() - 2);
  if (out.host.empty()) return std::nullopt;
  if (u->has_port()) {
    if (u->port_number() == 0) return std::nullopt;
    out.port = u->port_number();
  }
  std::string path(u->encoded_path());
  out.path = path.empty() ? "/" : path;
  return out;
}

namespace {

// Between two frames from an idle relay; the relay closes after 60 s of silence.
constexpr auto kPingEvery = std::chrono::seconds(15);
constexpr auto kConnectLimit = std::chrono::seconds(10);
static_assert(RelayClient::sendQueueCap >= 2 * relay::maxFrame, "a full batch must fit beside the one being written");
static_assert(RelayClient::sendQueueCap == RelaySendBound::ceilingBytes, "one ceiling");

class Client final : public RelayClient, public std::enable_shared_from_this<Client> {
 public:
  Client(const asio::any_io_executor& ex, RelayClientOptions o)
      : ex_(ex),
        options_(std::move(o)),
        tls_(asio::ssl::context::tls_client),
        resolver_(ex),
        pinger_(ex),
        closeBy_(ex) {}

  void start(Handlers handlers) override {
    asio::post(ex_, [self = shared_from_this(), h = std::move(handlers)]() mutable {
      self->handlers_ = std::move(h);
      self->begin();
    });
  }

  void send(const relay::Key& to, std::span<const uint8_t> datagram) override {
    if (!ready_ || closing_ || datagram.size() > relay::maxDatagram) return;
    if (held() + datagram.size() > bound_.limit(RelaySendBound::clock::now())) return;
    std::vector<uint8_t> frame;
    frame.reserve(33 + datagram.size());
    frame.push_back(uint8_t(relay::FrameType::send));
    frame.insert(frame.end(), to.begin(), to.end());
    frame.insert(frame.end(), datagram.begin(), datagram.end());
    enqueue(std::move(frame));
  }

  void sendBatch(const relay::Key& to, std::span<const uint8_t> data, std::size_t segment) override {
    if (!ready_ || closing_ || segment == 0 || segment > relay::maxDatagram) return;
    if (data.size() <= segment) return send(to, data);
    const std::size_t perFrame = relay::maxBatch * segment;
    const std::size_t room = bound_.limit(RelaySendBound::clock::now());
    for (std::size_t at = 0; at < data.size(); at += perFrame) {
      auto part = data.subspan(at, std::min(perFrame, data.size() - at));
      const std::size_t now = held();
      if (now + part.size() > room) {
        // The datagrams that fit leave and the rest are dropped, as they would be one by one.
        const std::size_t fit = now >= room ? 0 : (room - now) / segment * segment;
        if (fit == 0) return;
        part = part.first(fit);
        if (part.size() == segment) return send(to, part);
        enqueue(relay::encodeBatch(relay::FrameType::sendBatch, to, part, segment));
        return;
      }
      enqueue(relay::encodeBatch(relay::FrameType::sendBatch, to, part, segment));
    }
  }

  void close() override {
    asio::post(ex_, [self = shared_from_this()] { self->finish({self->ready_, false, "fechado"}, true); });
  }

  const std::string& url() const override { return options_.url; }
  bool isReady() const override { return ready_; }

 private:
  // Frames written while one socket write is under way leave together in the
  // next, and so do the TLS records they become.
  using Stream = relay::RelayWebSocket;

  // What the host holds for the relay: our queue and what the two joining
  // layers took but TLS or the socket have not (the socket's own unsent bytes
  // are held to its low water).
  std::size_t held() const {
    if (!ws_) return queuedBytes_;
    auto& upper = ws_->upper();
    return queuedBytes_ + upper.waiting() + upper.next_layer().next_layer().waiting();
  }

  void begin() {
    auto parsed = RelayUrl::parse(options_.url);
    if (!parsed) return finish({false, false, "URL de relay inválida"}, false);
    url_ = *parsed;
    boost::system::error_code ec;
    tls_.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                     asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1);
    tls_.set_default_verify_paths(ec);
    if (!options_.caFile.empty()) {
      tls_.load_verify_file(options_.caFile, ec);
      if (ec) return finish({false, false, "não li as autoridades de " + options_.caFile}, false);
    }
    tls_.set_verify_mode(asio::ssl::verify_peer);
    ws_ = std::make_unique<Stream>(ex_, tls_);
    auto anchor = [w = weak_from_this()]() -> std::shared_ptr<void> { return w.lock(); };
    ws_->upper().setAnchor(anchor);
    auto& ssl = ws_->tls();
    ssl.next_layer().setAnchor(anchor);
    ssl.next_layer().readAhead(relay::readAheadBytes);
    // The socket's writes measure the road to the relay: the socket keeps
    // little unsent, so a write is done as fast as the road takes bytes.
    ssl.next_layer().observeWrites([this](std::size_t bytes, bool done) {
      if (done)
        bound_.writeDone(bytes, RelaySendBound::clock::now());
      else
        bound_.writeStarted(RelaySendBound::clock::now());
    });
    ssl.set_verify_callback(asio::ssl::host_name_verification(url_.host));
    asio::ip::make_address(url_.host, ec);
    if (ec && !SSL_set_tlsext_host_name(ssl.native_handle(), url_.host.c_str()))
      return finish({false, false, "SNI recusado"}, false);
    resolver_.async_resolve(url_.host, std::to_string(url_.port),
                            [self = shared_from_this()](boost::system::error_code e, tcp::resolver::results_type r) {
                              if (e) return self->finish({false, false, e.message()}, false);
                              self->connect(std::move(r));
                            });
  }

  void connect(tcp::resolver::results_type results) {
    auto& low = ws_->tcp();
    low.expires_after(kConnectLimit);
    low.async_connect(results, [self = shared_from_this()](boost::system::error_code e, const tcp::endpoint&) {
      if (e || self->closing_) return self->finish({false, false, e ? e.message() : "fechado"}, false);
      auto& socket = self->ws_->tcp().socket();
      socket.set_option(tcp::no_delay(true));
      // What the socket has taken, QUIC has counted sent: keep it to a little,
      // so a slow relay's backlog stays in our bounded queue.
      holdUnsentToLowWater(socket.native_handle());
      self->ws_->tls().async_handshake(asio::ssl::stream_base::client, [self](boost::system::error_code e2) {
        if (e2 || self->closing_) return self->finish({false, false, e2 ? e2.message() : "fechado"}, false);
        self->upgrade();
      });
    });
  }

  void upgrade() {
    auto host = url_.host + ":" + std::to_string(url_.port);
    ws_->binary(true);
    ws_->readMessageMax(relay::maxFrame + 64);
    // A client masks what it sends through a buffer of this size: a whole
    // batch at once, instead of a dozen small writes per message.
    ws_->writeBufferBytes(relay::maxFrame + 64);
    ws_->asyncHandshake(host, url_.path, [self = shared_from_this()](boost::system::error_code e) {
      if (e || self->closing_) return self->finish({false, false, e ? e.message() : "fechado"}, false);
      self->ws_->tcp().expires_never();
      self->read();
    });
  }

  void read() {
    ws_->asyncRead(buffer_, [self = shared_from_this()](boost::system::error_code e, std::size_t) {
      if (e) {
        RelayEnd end{self->ready_, false, e.message()};
        if (Stream::isClosed(e)) {
          auto why = self->ws_->reason();
          end.refused = relay::isTokenRefusal(why.code);
          end.reason = why.reason.empty() ? std::string("fechado pelo relay") : why.reason;
        }
        return self->finish(std::move(end), false);
      }
      auto data = self->buffer_.cdata();
      std::span<const uint8_t> bytes(static_cast<const uint8_t*>(data.data()), data.size());
      // The bulk of the traffic: a batch's datagrams go up straight from the buffer.
      if (self->ready_ && !bytes.empty() && bytes[0] == uint8_t(relay::FrameType::receiveBatch) &&
          relay::isBatch(bytes)) {
        self->onBatch(bytes);
        self->buffer_.consume(self->buffer_.size());
        if (!self->closing_) self->read();
        return;
      }
      auto frame = relay::parse(bytes);
      self->buffer_.consume(self->buffer_.size());
      if (frame) self->onFrame(*frame);
      if (!self->closing_) self->read();
    });
  }

  // A receive batch already checked whole (relay::isBatch).
  void onBatch(std::span<const uint8_t> m) {
    relay::Key from;
    std::copy_n(m.begin() + 1, from.size(), from.begin());
    for (std::size_t at = 33; at < m.size() && handlers_.datagram && !closing_;) {
      std::size_t len = (std::size_t(m[at]) << 8) | m[at + 1];
      handlers_.datagram(from, m.subspan(at + 2, len));
      at += 2 + len;
    }
  }

  void onFrame(const relay::Frame& frame) {
    if (auto* c = std::get_if<relay::Challenge>(&frame)) {
      if (authSent_) return;
      authSent_ = true;
      auto id = Crypto::ed25519PublicKey(options_.secretKey);
      auto sig = Crypto::ed25519Sign(options_.secretKey, relay::authMessage(c->nonce));
      if (!id || !sig) return finish({false, false, "chave inválida"}, true);
      relay::Auth auth{*id, *sig, options_.token.value_or("")};
      enqueue(relay::encode(auth));
      return;
    }
    if (std::holds_alternative<relay::Ready>(frame)) {
      if (ready_ || !authSent_) return;
      ready_ = true;
      schedulePing();
      if (handlers_.ready) handlers_.ready();
      return;
    }
    if (!ready_) return;
    if (auto* r = std::get_if<relay::Receive>(&frame)) {
      if (handlers_.datagram) handlers_.datagram(r->from, r->datagram);
    } else if (auto* b = std::get_if<relay::ReceiveBatch>(&frame)) {
      for (std::size_t i = 0; i < b->size() && handlers_.datagram && !closing_; ++i) handlers_.datagram(b->peer, (*b)[i]);
    } else if (auto* g = std::get_if<relay::PeerGone>(&frame)) {
      if (handlers_.peerGone) handlers_.peerGone(g->peer);
    } else if (auto* p = std::get_if<relay::Ping>(&frame)) {
      enqueue(relay::encode(relay::Pong{p->data}));
    }
  }

  void schedulePing() {
    pinger_.expires_after(kPingEvery);
    pinger_.async_wait([w = weak_from_this()](boost::system::error_code e) {
      auto self = w.lock();
      if (e || !self || self->closing_) return;
      relay::Ping ping;
      auto r = Crypto::randomBytes(8);
      std::copy(r.begin(), r.end(), ping.data.begin());
      self->enqueue(relay::encode(ping));
      self->schedulePing();
    });
  }

  void enqueue(std::vector<uint8_t> frame) {
    queuedBytes_ += frame.size();
    queue_.push_back(std::move(frame));
    if (!writing_) writeNext();
  }

  void writeNext() {
    if (queue_.empty() || closing_) {
      writing_ = false;
      if (!closing_) ws_->upper().release();
      return;
    }
    writing_ = true;
    // The frames queued now leave in one socket write once the queue is empty.
    ws_->upper().hold();
    ws_->asyncWrite(asio::buffer(queue_.front()), [self = shared_from_this()](boost::system::error_code e, std::size_t) {
      if (!self->queue_.empty()) {
        self->queuedBytes_ -= self->queue_.front().size();
        self->queue_.pop_front();
      }
      if (e) {
        self->writing_ = false;
        return self->finish({self->ready_, false, e.message()}, false);
      }
      self->writeNext();
    });
  }

  void finish(RelayEnd end, bool closeSocket) {
    if (closing_) return;
    closing_ = true;
    ready_ = false;
    pinger_.cancel();
    resolver_.cancel();
    if (ws_) {
      if (closeSocket && ws_->isOpen() && !writing_) {
        // A polite close; the socket goes when the relay answers or the time
        // runs out. The socket's own expiry cannot bound it while a read and
        // a write below TLS are both under way, so a timer of its own does.
        closeBy_.expires_after(std::chrono::seconds(2));
        closeBy_.async_wait([self = shared_from_this()](boost::system::error_code ec) {
          if (!ec) self->ws_->tcp().close();
        });
        ws_->asyncClose({Stream::closeNormal, {}}, [self = shared_from_this()](boost::system::error_code) {
          self->closeBy_.cancel();
          self->ws_->tcp().close();
        });
      } else {
        ws_->tcp().close();
      }
    }
    queue_.clear();
    queuedBytes_ = 0;
    auto closed = std::move(handlers_.closed);
    handlers_ = {};
    if (closed) closed(std::move(end));
  }

  asio::any_io_executor ex_;
  RelayClientOptions options_;
  RelayUrl url_;
  asio::ssl::context tls_;
  tcp::resolver resolver_;
  std::unique_ptr<Stream> ws_;
  beast::flat_buffer buffer_;
  asio::steady_timer pinger_;
  asio::steady_timer closeBy_;
  Handlers handlers_;
  std::deque<std::vector<uint8_t>> queue_;
  std::size_t queuedBytes_ = 0;
  RelaySendBound bound_;
  bool writing_ = false;
  bool authSent_ = false;
  bool ready_ = false;
  bool closing_ = false;
};

}  // namespace

std::shared_ptr<RelayClient> RelayClient::make(const asio::any_io_executor& strand, RelayClientOptions options) {
  return std::make_shared<Client>(strand, std::move(options));
}

}  // namespace corvane
