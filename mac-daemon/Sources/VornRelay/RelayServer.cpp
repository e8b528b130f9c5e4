#include "VornRelay/RelayServer.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <atomic>
#include <cstring>
#include <set>
#include <deque>
#include <map>
#include <unordered_map>

#include "CorvaneCore/Crypto.h"
#include "CorvaneCore/Hex.h"
#include "CorvaneCore/Net/UnsentLowWater.h"
#include "VornRelay/RelayTokens.h"
#include "VornTunnel/Relay/CoalescingStream.h"
#include "VornTunnel/Relay/RelayFrame.h"
#include "VornTunnel/Relay/RelayWebSocket.h"
#include "VornTunnel/Relay/Reflector.h"

namespace corvane {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using udp = asio::ip::udp;

namespace {

using Strand = asio::strand<asio::io_context::executor_type>;
using Key = relay::Key;

std::string shortId(const Key& k) { return Hex::encode(std::span<const uint8_t>(k.data(), 5)); }

struct KeyHash {
  std::size_t operator()(const Key& k) const {
    std::size_t h;
    std::memcpy(&h, k.data(), sizeof h);
    return h;
  }
};

struct Counters {
  std::atomic<uint64_t> connections{0}, relayed{0}, dropped{0}, queueFull{0}, controlDropped{0}, peerGone{0},
      refused{0};
};

class Server;

class Session : public std::enable_shared_from_this<Session> {
 public:
  using SslStream = relay::RelayWebSocket::TlsStream;
  Session(std::shared_ptr<Server> server, tcp::socket socket, asio::ssl::context& tls, std::string address);

  void run();
  enum class Delivery { queued, full, closing };
  // Queues one frame of datagrams towards this endpoint, unless its queue is
  // full or the connection is ending.
  Delivery deliver(std::vector<uint8_t> frame);
  // Queues one of the relay's own frames, which datagrams never crowd out.
  void say(std::vector<uint8_t> frame);
  // Closes with a code and reason after what is queued.
  void closeWith(uint16_t code, std::string reason);
  void stop();
  // Pings this endpoint; `answered` runs on the strand after `wait`, with
  // whether anything came from it since the ping left (false once it ended).
  void check(std::chrono::milliseconds wait, std::function<void(bool answered)> answered);
  bool ended() const { return ended_; }

  const std::string& address() const { return address_; }

 private:
  void readRequest();
  void answerPlain(http::status status);
  void upgrade();
  void read();
  void onMessage(std::span<const uint8_t> bytes);
  void onAuth(const relay::Auth& auth);
  void writeNext();
  void end();
  // Bytes held for this endpoint: the queue and what the two joining layers
  // took but TLS or the socket have not.
  std::size_t held() const;
  void enqueue(std::vector<uint8_t> frame);

  struct Item {
    std::vector<uint8_t> bytes;
    std::optional<relay::RelayWebSocket::CloseReason> close;
  };

  std::shared_ptr<Server> server_;
  std::optional<SslStream> ssl_;
  std::optional<relay::RelayWebSocket> ws_;
  beast::flat_buffer buffer_;
  http::request<http::empty_body> request_;
  std::optional<http::response<http::empty_body>> response_;
  asio::steady_timer authTimer_;
  std::string address_;
  std::array<uint8_t, relay::challengeSize> nonce_{};
  std::optional<Key> id_;
  std::deque<Item> queue_;
  std::size_t queuedBytes_ = 0;
  bool writing_ = false;
  bool closing_ = false;  // a close is queued or done: nothing more is read or queued
  bool ended_ = false;
  bool warnedFull_ = false;
  // Frames read so far, and their count when the holder check's ping left.
  uint64_t heard_ = 0;
  asio::steady_timer checkTimer_;
  std::vector<std::function<void(bool)>> checkWaiters_;
};

class Server final : public RelayServer, public std::enable_shared_from_this<Server> {
 public:
  Server(asio::io_context& ctx, RelayServerOptions o, Log log)
      : strand(asio::make_strand(ctx)),
        tls(asio::ssl::context::tls_server),
        acceptor(strand),
        reflector(strand),
        options(std::move(o)),
        log_(std::move(log)) {}

  bool open(std::string& error);
  void acceptNext();
  void receiveProbe();

  uint16_t port() const override { return port_; }
  uint16_t udpPort() const override { return udpPort_; }
  RelayServerStats stats() const override {
    RelayServerStats s;
    s.connections = counters.connections.load();
    s.relayed = counters.relayed.load();
    s.dropped = counters.dropped.load();
    s.queueFull = counters.queueFull.load();
    s.controlDropped = counters.controlDropped.load();
    s.peerGone = counters.peerGone.load();
    s.refused = counters.refused.load();
    return s;
  }
  void close() override {
    asio::post(strand, [self = shared_from_this()] { self->closeNow(); });
  }

  void closeNow() {
    if (closed) return;
    closed = true;
    boost::system::error_code ec;
    acceptor.close(ec);
    reflector.close(ec);
    auto all = sessions;
    for (auto& s : all) s->stop();
  }

  void log(const std::string& line) const {
    if (log_) log_(line);
  }

  // A proven endpoint. When another connection holds its id, that one is
  // checked first: it keeps the id if it answers (`admitted` false), and is
  // replaced if not. `admitted` runs on the strand, never for a session that ended.
  void claim(const Key& id, const std::shared_ptr<Session>& s, std::function<void(bool admitted)> admitted) {
    auto it = byId.find(id);
    auto holder = it != byId.end() ? it->second.lock() : nullptr;
    if (!holder || holder == s || holder->ended()) {
      enroll(id, s);
      return admitted(true);
    }
    std::weak_ptr<Session> newcomer = s, held = holder;
    holder->check(options.holderCheck, [self = shared_from_this(), id, newcomer, held,
                                        admitted = std::move(admitted)](bool answered) {
      auto s = newcomer.lock();
      if (!s || s->ended()) return;
      auto it = self->byId.find(id);
      auto current = it != self->byId.end() ? it->second.lock() : nullptr;
      if (answered && current && current == held.lock()) return admitted(false);
      self->enroll(id, s);
      admitted(true);
    });
  }

  // Takes the id for `s`; a connection that held it is replaced.
  void enroll(const Key& id, const std::shared_ptr<Session>& s) {
    auto [it, fresh] = byId.try_emplace(id, s);
    if (!fresh) {
      auto old = it->second.lock();
      it->second = s;
      if (old && old != s) {
        log("relay: " + shortId(id) + " substituído por uma conexão mais nova");
        old->closeWith(relay::closeReplaced, "replaced");
      }
    }
    counters.connections = byId.size();
  }

  void leave(const Key& id, const Session* s) {
    auto it = byId.find(id);
    if (it != byId.end()) {
      auto held = it->second.lock();
      if (!held || held.get() == s) byId.erase(it);
    }
    counters.connections = byId.size();
  }

  void forget(const std::shared_ptr<Session>& s) {
    sessions.erase(s);
    auto it = perAddress.find(s->address());
    if (it != perAddress.end() && --it->second == 0) perAddress.erase(it);
  }

  void forward(const Key& from, const std::shared_ptr<Session>& sender, const relay::Send& send) {
    auto it = byId.find(send.to);
    auto dest = it != byId.end() ? it->second.lock() : nullptr;
    if (!dest) {
      counters.peerGone += 1;
      sender->say(relay::encode(relay::PeerGone{send.to}));
      return;
    }
    std::vector<uint8_t> frame;
    frame.reserve(33 + send.datagram.size());
    frame.push_back(uint8_t(relay::FrameType::receive));
    frame.insert(frame.end(), from.begin(), from.end());
    frame.insert(frame.end(), send.datagram.begin(), send.datagram.end());
    count(dest->deliver(std::move(frame)), 1);
  }

  // A checked batch goes on as it came, with the sender's id in place of the destination's.
  void forwardBatch(const Key& from, const std::shared_ptr<Session>& sender, std::span<const uint8_t> batch,
                    std::size_t count) {
    Key to;
    std::copy_n(batch.begin() + 1, to.size(), to.begin());
    auto it = byId.find(to);
    auto dest = it != byId.end() ? it->second.lock() : nullptr;
    if (!dest) {
      counters.peerGone += 1;
      sender->say(relay::encode(relay::PeerGone{to}));
      return;
    }
    std::vector<uint8_t> frame(batch.begin(), batch.end());
    frame[0] = uint8_t(relay::FrameType::receiveBatch);
    std::copy(from.begin(), from.end(), frame.begin() + 1);
    this->count(dest->deliver(std::move(frame)), count);
  }

  void count(Session::Delivery d, std::size_t datagrams) {
    if (d == Session::Delivery::queued) {
      counters.relayed += datagrams;
      return;
    }
    counters.dropped += datagrams;
    if (d == Session::Delivery::full) counters.queueFull += datagrams;
  }

  Strand strand;
  asio::ssl::context tls;
  tcp::acceptor acceptor;
  udp::socket reflector;
  RelayServerOptions options;
  Counters counters;
  std::set<std::shared_ptr<Session>> sessions;
  std::map<std::string, std::size_t> perAddress;
  std::unordered_map<Key, std::weak_ptr<Session>, KeyHash> byId;
  std::vector<uint8_t> probeBuffer = std::vector<uint8_t>(2048);
  udp::endpoint probeFrom;
  bool closed = false;

 private:
  Log log_;
  uint16_t port_ = 0;
  uint16_t udpPort_ = 0;
};

// ---------------------------------------------------------------- session

Session::Session(std::shared_ptr<Server> server, tcp::socket socket, asio::ssl::context& tls, std::string address)
    : server_(std::move(server)), authTimer_(server_->strand), address_(std::move(address)),
      checkTimer_(server_->strand) {
  ssl_.emplace(beast::tcp_stream(std::move(socket)), tls);
}

void Session::run() {
  ssl_->next_layer().setAnchor([w = weak_from_this()]() -> std::shared_ptr<void> { return w.lock(); });
  ssl_->next_layer().readAhead(relay::readAheadBytes);
  beast::get_lowest_layer(*ssl_).expires_after(server_->options.handshakeLimit);
  ssl_->async_handshake(asio::ssl::stream_base::server, [self = shared_from_this()](boost::system::error_code e) {
    if (e) return self->end();
    self->readRequest();
  });
}

void Session::readRequest() {
  http::async_read(*ssl_, buffer_, request_, [self = shared_from_this()](boost::system::error_code e, std::size_t) {
    if (e) return self->end();
    auto& req = self->request_;
    auto target = req.target();
    auto path = target.substr(0, target.find('?'));
    // The relay protocol lives at the relay's own path only, the path of the
    // URL it is published under; an upgrade anywhere else is not ours.
    if (relay::RelayWebSocket::isUpgrade(req)) {
      if (path == self->server_->options.path) return self->upgrade();
      return self->answerPlain(http::status::not_found);
    }
    if (req.method() == http::verb::get && path == "/ping") return self->answerPlain(http::status::ok);
    self->answerPlain(http::status::not_found);
  });
}

void Session::answerPlain(http::status status) {
  response_.emplace(status, request_.version());
  response_->keep_alive(false);
  response_->content_length(0);
  http::async_write(*ssl_, *response_, [self = shared_from_this()](boost::system::error_code, std::size_t) {
    self->ssl_->async_shutdown([self](boost::system::error_code) {
      // The answer and the closing alert may still wait below TLS.
      self->ssl_->next_layer().whenDrained([self](boost::system::error_code) { self->end(); });
    });
  });
}

void Session::upgrade() {
  ws_.emplace(std::move(*ssl_));
  ssl_.reset();
  ws_->upper().setAnchor([w = weak_from_this()]() -> std::shared_ptr<void> { return w.lock(); });
  ws_->binary(true);
  ws_->autoFragment(false);
  ws_->readMessageMax(relay::maxFrame + 64);
  ws_->asyncAccept(request_, [self = shared_from_this()](boost::system::error_code e) {
    if (e) return self->end();
    self->ws_->tcp().expires_never();
    // Silence for the idle time closes the connection (no keep-alive pings of ours).
    self->ws_->timeouts(self->server_->options.handshakeLimit, self->server_->options.idle);
    self->authTimer_.expires_after(self->server_->options.handshakeLimit);
    self->authTimer_.async_wait([w = self->weak_from_this()](boost::system::error_code ec) {
      auto s = w.lock();
      if (!ec && s && !s->id_) s->stop();
    });
    auto nonce = Crypto::randomBytes(relay::challengeSize);
    std::copy(nonce.begin(), nonce.end(), self->nonce_.begin());
    self->say(relay::encode(relay::Challenge{self->nonce_}));
    self->read();
  });
}

void Session::read() {
  ws_->asyncRead(buffer_, [self = shared_from_this()](boost::system::error_code e, std::size_t) {
    if (e) return self->end();
    auto data = self->buffer_.cdata();
    bool text = !self->ws_->gotBinary();
    if (!text) self->onMessage({static_cast<const uint8_t*>(data.data()), data.size()});
    self->buffer_.consume(self->buffer_.size());
    if (!self->ended_) self->read();
  });
}

void Session::onMessage(std::span<const uint8_t> bytes) {
  heard_ += 1;
  if (closing_) return;
  // The bulk of the traffic: a checked batch goes on without being taken apart.
  if (id_ && !bytes.empty() && bytes[0] == uint8_t(relay::FrameType::sendBatch)) {
    if (auto count = relay::batchSize(bytes)) return server_->forwardBatch(*id_, shared_from_this(), bytes, count);
    server_->counters.dropped += 1;
    return;
  }
  auto frame = relay::parse(bytes);
  if (!id_) {
    // Before the proof only the proof counts.
    auto* auth = frame ? std::get_if<relay::Auth>(&*frame) : nullptr;
    if (!auth) {
      server_->counters.refused += 1;
      return closeWith(relay::closeProtocol, "auth expected");
    }
    return onAuth(*auth);
  }
  if (!frame) {
    server_->counters.dropped += 1;
    return;
  }
  if (auto* send = std::get_if<relay::Send>(&*frame)) {
    server_->forward(*id_, shared_from_this(), *send);
  } else if (auto* ping = std::get_if<relay::Ping>(&*frame)) {
    say(relay::encode(relay::Pong{ping->data}));
  } else if (!std::holds_alternative<relay::Pong>(*frame)) {
    // A frame only the relay sends (a receive with a sender of its choosing,
    // among them): dropped.
    server_->counters.dropped += 1;
  }
}

void Session::onAuth(const relay::Auth& auth) {
  auto message = relay::authMessage(nonce_);
  if (!Crypto::ed25519Verify(auth.id, message, auth.signature)) {
    server_->counters.refused += 1;
    server_->log("relay: " + address_ + " recusado · assinatura inválida");
    return closeWith(relay::closeBadSignature, "bad signature");
  }
  if (const auto& tokens = server_->options.tokens) {
    if (auth.token.empty()) {
      server_->counters.refused += 1;
      server_->log("relay: " + shortId(auth.id) + " recusado · sem token");
      return closeWith(relay::closeTokenMissing, std::string(relay::reasonTokenMissing));
    }
    if (!RelayTokens::accepts(*tokens, auth.token)) {
      server_->counters.refused += 1;
      server_->log("relay: " + shortId(auth.id) + " recusado · token errado");
      return closeWith(relay::closeTokenRefused, std::string(relay::reasonTokenRefused));
    }
  }
  authTimer_.cancel();
  // Until the id is ours nothing else from this endpoint counts: the proof is its last word.
  closing_ = true;
  server_->claim(auth.id, shared_from_this(), [self = shared_from_this(), id = auth.id](bool admitted) {
    self->closing_ = false;
    if (!admitted) {
      self->server_->counters.refused += 1;
      self->server_->log("relay: " + shortId(id) + " recusado · a chave já está em uso por outra conexão");
      return self->closeWith(relay::closeIdInUse, "id in use");
    }
    self->id_ = id;
    self->server_->log("relay: " + shortId(id) + " entrou de " + self->address_);
    self->say(relay::encode(relay::Ready{}));
  });
}

void Session::check(std::chrono::milliseconds wait, std::function<void(bool)> answered) {
  // Claims that come while a check is under way wait for its verdict.
  checkWaiters_.push_back(std::move(answered));
  if (checkWaiters_.size() > 1) return;
  const auto before = heard_;
  relay::Ping ping;
  auto nonce = Crypto::randomBytes(ping.data.size());
  std::copy(nonce.begin(), nonce.end(), ping.data.begin());
  say(relay::encode(ping));
  checkTimer_.expires_after(wait);
  checkTimer_.async_wait([w = weak_from_this(), before](boost::system::error_code) {
    auto self = w.lock();
    if (!self) return;
    const bool alive = !self->ended_ && self->heard_ > before;
    auto waiters = std::move(self->checkWaiters_);
    self->checkWaiters_.clear();
    for (auto& a : waiters) a(alive);
  });
}

std::size_t Session::held() const {
  if (!ws_) return queuedBytes_;
  const auto& upper = ws_->upper();
  return queuedBytes_ + upper.waiting() + upper.next_layer().next_layer().waiting();
}

Session::Delivery Session::deliver(std::vector<uint8_t> frame) {
  if (closing_ || ended_ || !ws_) return Delivery::closing;
  if (held() + frame.size() > server_->options.queueCap) {
    if (!warnedFull_ && id_) server_->log("relay: fila de " + shortId(*id_) + " cheia · descartando");
    warnedFull_ = true;
    return Delivery::full;
  }
  warnedFull_ = false;
  enqueue(std::move(frame));
  return Delivery::queued;
}

void Session::say(std::vector<uint8_t> frame) {
  if (closing_ || ended_ || !ws_) return;
  // Only an endpoint that keeps asking without reading the answers fills the reserve.
  if (held() + frame.size() > server_->options.queueCap + server_->options.controlReserve) {
    server_->counters.controlDropped += 1;
    return;
  }
  enqueue(std::move(frame));
}

void Session::enqueue(std::vector<uint8_t> frame) {
  queuedBytes_ += frame.size();
  queue_.push_back({std::move(frame), std::nullopt});
  if (!writing_) writeNext();
}

void Session::closeWith(uint16_t code, std::string reason) {
  if (closing_ || ended_ || !ws_) return;
  closing_ = true;
  queue_.push_back({{}, relay::RelayWebSocket::CloseReason{code, std::move(reason)}});
  if (!writing_) writeNext();
}

void Session::writeNext() {
  if (queue_.empty() || ended_) {
    writing_ = false;
    if (!ended_) ws_->upper().release();
    return;
  }
  writing_ = true;
  auto& item = queue_.front();
  // The frames queued now leave in one socket write once the queue is empty.
  ws_->upper().hold();
  if (item.close) {
    ws_->upper().release();
    // The socket's own expiry cannot bound the close while a read and a write
    // are both under way, which is the rule here: a timer of its own ends it.
    authTimer_.expires_after(std::chrono::seconds(2));
    authTimer_.async_wait([w = weak_from_this()](boost::system::error_code ec) {
      if (auto s = w.lock(); s && !ec) s->stop();
    });
    ws_->asyncClose(*item.close, [self = shared_from_this()](boost::system::error_code) {
      self->writing_ = false;
      self->stop();
    });
    return;
  }
  ws_->asyncWrite(asio::buffer(item.bytes), [self = shared_from_this()](boost::system::error_code e, std::size_t) {
    if (!self->queue_.empty()) {
      self->queuedBytes_ -= self->queue_.front().bytes.size();
      self->queue_.pop_front();
    }
    if (e) {
      self->writing_ = false;
      return self->end();
    }
    self->writeNext();
  });
}

void Session::stop() {
  boost::system::error_code ec;
  if (ws_) ws_->tcp().socket().close(ec);
  if (ssl_) beast::get_lowest_layer(*ssl_).socket().close(ec);
  end();
}

void Session::end() {
  if (ended_) return;
  ended_ = true;
  authTimer_.cancel();
  // A holder that ends has lost its id: the claims that waited on it go ahead.
  checkTimer_.cancel();
  for (auto& waiter : checkWaiters_) asio::post(server_->strand, [a = std::move(waiter)] { a(false); });
  checkWaiters_.clear();
  queue_.clear();
  queuedBytes_ = 0;
  if (id_) {
    server_->leave(*id_, this);
    server_->log("relay: " + shortId(*id_) + " saiu");
  }
  boost::system::error_code ec;
  if (ws_) ws_->tcp().socket().close(ec);
  if (ssl_) beast::get_lowest_layer(*ssl_).socket().close(ec);
  server_->forget(shared_from_this());
}

// ---------------------------------------------------------------- server

bool Server::open(std::string& error) {
  boost::system::error_code ec;
  if (options.path.empty() || options.path.front() != '/' || options.path.find('?') != std::string::npos) {
    error = "caminho inválido: " + options.path;
    return false;
  }
  tls.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                  asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1);
  tls.use_certificate_chain_file(options.certFile, ec);
  if (ec) {
    error = "não li o certificado " + options.certFile + ": " + ec.message();
    return false;
  }
  tls.use_private_key_file(options.keyFile, asio::ssl::context::pem, ec);
  if (ec) {
    error = "não li a chave " + options.keyFile + ": " + ec.message();
    return false;
  }
  auto colon = options.listen.rfind(':');
  if (colon == std::string::npos) {
    error = "endereço sem porta: " + options.listen;
    return false;
  }
  auto host = options.listen.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[') host = host.substr(1, host.size() - 2);
  auto ip = asio::ip::make_address(host, ec);
  unsigned long port = 0;
  try {
    port = std::stoul(options.listen.substr(colon + 1));
  } catch (...) {
    port = 70000;
  }
  if (ec || port > 65535) {
    error = "endereço inválido: " + options.listen;
    return false;
  }
  tcp::endpoint at(ip, static_cast<uint16_t>(port));
  acceptor.open(at.protocol(), ec);
  if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(at, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    error = "não ouvi em " + options.listen + ": " + ec.message();
    return false;
  }
  port_ = acceptor.local_endpoint().port();
  if (options.udpPort) {
    udp::endpoint u(ip, *options.udpPort);
    reflector.open(u.protocol(), ec);
    if (!ec) reflector.bind(u, ec);
    if (ec) {
      error = "não liguei o refletor UDP em " + std::to_string(*options.udpPort) + ": " + ec.message();
      return false;
    }
    udpPort_ = reflector.local_endpoint().port();
  }
  return true;
}

void Server::acceptNext() {
  acceptor.async_accept(strand,
                        [self = shared_from_this()](boost::system::error_code e, tcp::socket socket) {
                          if (self->closed) return;
                          if (e) return self->acceptNext();
                          boost::system::error_code ec;
                          auto peer = socket.remote_endpoint(ec);
                          if (ec) return self->acceptNext();
                          auto address = peer.address().to_string();
                          auto& count = self->perAddress[address];
                          if (self->sessions.size() >= self->options.maxConnections ||
                              count >= self->options.maxPerAddress) {
                            if (count == 0) self->perAddress.erase(address);
                            self->counters.refused += 1;
                            self->log("relay: " + address + " recusado · conexões demais");
                            socket.close(ec);
                            return self->acceptNext();
                          }
                          count += 1;
                          socket.set_option(tcp::no_delay(true), ec);
                          // What the socket has taken counts as sent for both QUIC ends:
                          // keep it to a little, so a slow receiver's backlog stays in
                          // the session's bounded queue.
                          holdUnsentToLowWater(socket.native_handle());
                          auto s = std::make_shared<Session>(self, std::move(socket), self->tls, address);
                          self->sessions.insert(s);
                          s->run();
                          self->acceptNext();
                        });
}

void Server::receiveProbe() {
  reflector.async_receive_from(asio::buffer(probeBuffer), probeFrom,
                               [self = shared_from_this()](boost::system::error_code e, std::size_t n) {
                                 if (self->closed) return;
                                 if (!e) {
                                   Reflector::Observed from;
                                   auto a = self->probeFrom.address();
                                   if (a.is_v4()) {
                                     auto b = a.to_v4().to_bytes();
                                     from.address.assign(b.begin(), b.end());
                                   } else {
                                     auto b = a.to_v6().to_bytes();
                                     from.address.assign(b.begin(), b.end());
                                   }
                                   from.port = self->probeFrom.port();
                                   auto reply = Reflector::answer({self->probeBuffer.data(), n}, from);
                                   boost::system::error_code ignored;
                                   if (reply) self->reflector.send_to(asio::buffer(*reply), self->probeFrom, 0, ignored);
                                 }
                                 self->receiveProbe();
                               });
}

}  // namespace

std::shared_ptr<RelayServer> RelayServer::start(asio::io_context& ctx, RelayServerOptions options, Log log,
                                                std::string& error) {
  auto server = std::make_shared<Server>(ctx, std::move(options), std::move(log));
  if (!server->open(error)) return nullptr;
  asio::post(server->strand, [server] {
    server->acceptNext();
    if (server->reflector.is_open()) server->receiveProbe();
  });
  return server;
}

}  // namespace corvane
