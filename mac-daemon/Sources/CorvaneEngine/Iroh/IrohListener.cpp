#include "CorvaneEngine/Iroh/IrohListener.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "CorvaneCore/Crypto.h"
#include "CorvaneCore/Outbound/ServerMessage.h"
#include "VornTunnel/Tunnel/QuicEndpoint.h"
#include "CorvaneEngine/Server/WebSocketServer.h"

namespace corvane {

IrohListenerServer IrohListenerServer::of(std::shared_ptr<WebSocketServer> server) {
  IrohListenerServer s;
  s.accept = [server](std::shared_ptr<ViewerLink> link) { server->accept(std::move(link)); };
  s.setTokenRejectedHook = [server](std::function<void(const std::string&)> hook) {
    server->setOnTokenRejected(std::move(hook));
  };
  return s;
}

std::shared_ptr<IrohListener> IrohListener::make(boost::asio::io_context& ctx, std::array<uint8_t, 32> secretKey,
                                                 IrohRelaySetting relay,
                                                 std::function<std::vector<TunnelRelay>()> relayInfo,
                                                 IrohListenerServer server, std::shared_ptr<TrustBook> trust,
                                                 std::string bindHost, uint16_t preferredPort,
                                                 std::function<std::optional<RescueRoute>()> rescue, Log log) {
  return std::shared_ptr<IrohListener>(new IrohListener(ctx, secretKey, std::move(relay), std::move(relayInfo),
                                                        std::move(server), std::move(trust), std::move(bindHost),
                                                        preferredPort, std::move(rescue), std::move(log)));
}

IrohListener::IrohListener(boost::asio::io_context& ctx, std::array<uint8_t, 32> secretKey, IrohRelaySetting relay,
                           std::function<std::vector<TunnelRelay>()> relayInfo, IrohListenerServer server,
                           std::shared_ptr<TrustBook> trust, std::string bindHost, uint16_t preferredPort,
                           std::function<std::optional<RescueRoute>()> rescue, Log log)
    : ctx_(ctx),
      secretKey_(secretKey),
      relay_(std::move(relay)),
      relayInfo_(std::move(relayInfo)),
      rescue_(std::move(rescue)),
      server_(std::move(server)),
      trust_(std::move(trust)),
      log_(std::move(log)),
      bindHost_(std::move(bindHost)),
      preferredPort_(preferredPort),
      timer_(makeTunnelTimer(ctx)) {}

IrohListener::~IrohListener() {
  // The secret key leaves memory with the listener.
  explicit_bzero(secretKey_.data(), secretKey_.size());
}

void IrohListener::log(const std::string& line) const {
  if (log_) log_(line);
}

std::string IrohListener::newLinkId() {
  auto b = Crypto::randomBytes(16);
  b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);
  char text[37];
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return text;
}

void IrohListener::configureRelays(std::string caFile,
                                   std::function<std::shared_ptr<RelayClient>(RelayClientOptions)> connector) {
  relayCaFile_ = std::move(caFile);
  relayConnector_ = std::move(connector);
}

std::shared_ptr<QuicEndpoint> IrohListener::bind(std::string& error) {
  auto mode = relay_.mode();
  struct Candidate {
    std::string address;
    uint16_t port;
  };
  std::vector<Candidate> candidates{{bindHost_ + ":" + std::to_string(preferredPort_), preferredPort_},
                                    {bindHost_ + ":0", 0}};
  for (const auto& c : candidates) {
    QuicEndpointOptions options;
    options.bindAddress = c.address;
    options.secretKey = secretKey_;
    options.alpns = {std::string(alpn)};
    options.acceptIncoming = true;
    options.peerStreams = 1;
    options.relayMode = mode;
    options.relayCaFile = relayCaFile_;
    options.relayConnector = relayConnector_;
    std::string why;
    auto endpoint = QuicEndpoint::bind(ctx_, options, why);
    if (endpoint) {
      state_.with([&](State& s) { s.port = c.port; });
      return endpoint;
    }
    log("iroh: não liguei em " + c.address + " · " + why);
    if (c.port == 0) {
      error = why;
      return nullptr;
    }
  }
  error = "unbound";
  return nullptr;
}

void IrohListener::start(std::function<void(std::optional<std::string>)> done) {
  std::string error;
  auto endpoint = bind(error);
  if (!endpoint) {
    if (done) done(error);
    return;
  }
  bool stopped = state_.with([&](State& s) {
    if (s.stopped) return true;
    s.endpoint = endpoint;
    return false;
  });
  if (stopped) {
    endpoint->close();
    if (done) done(std::nullopt);
    return;
  }
  std::weak_ptr<IrohListener> weak = weak_from_this();
  if (server_.setTokenRejectedHook) {
    server_.setTokenRejectedHook([weak](const std::string& peer) {
      if (auto self = weak.lock()) {
        self->gate_.with([&](HelloGate& g) { g = g.tokenRejected(peer, HostClock::wallNow()); });
      }
    });
  }
  std::string sockets;
  for (const auto& s : endpoint->boundSockets()) sockets += (sockets.empty() ? "" : ", ") + s;
  log("iroh ligado · id " + endpoint->id().shortText() + " · " + sockets);

  // Relay watch: whichever comes first, the endpoint reaching its home relay
  // or the wait, says so once; reaching it later still counts, silently.
  // Direct paths keep working either way.
  auto settled = std::make_shared<std::atomic<bool>>(false);
  std::weak_ptr<QuicEndpoint> weakEndpoint = endpoint;
  endpoint->whenOnline([weak, weakEndpoint, settled] {
    auto self = weak.lock();
    if (!self) return;
    self->reachedRelay_.set(true);
    if (settled->exchange(true)) return;
    auto ep = weakEndpoint.lock();
    auto url = ep ? ep->homeRelay() : std::nullopt;
    self->log("iroh: no relay " + url.value_or("?"));
  });
  timer_(relayWait, [weak, settled] {
    auto self = weak.lock();
    if (!self || settled->exchange(true)) return;
    if (self->state_.with([](State& s) { return s.stopped; })) return;
    self->log("iroh: relay não respondeu em 15 s · só direto por enquanto");
  });
  acceptLoop(endpoint, std::move(done));
}

void IrohListener::acceptLoop(std::shared_ptr<QuicEndpoint> endpoint,
                              std::function<void(std::optional<std::string>)> done) {
  std::weak_ptr<IrohListener> weak = weak_from_this();
  std::weak_ptr<QuicEndpoint> weakEndpoint = endpoint;
  endpoint->acceptNext([weak, weakEndpoint, done = std::move(done)](std::shared_ptr<TunnelConnection> c) mutable {
    auto self = weak.lock();
    auto ep = weakEndpoint.lock();
    if (!c || !self || !ep) {
      if (c) c->close(busyCode, "busy");
      if (done) done(std::nullopt);
      return;
    }
    self->admit(std::move(c));
    self->acceptLoop(std::move(ep), std::move(done));
  });
}

void IrohListener::release(const std::string& linkId) {
  gate_.with([&](HelloGate& g) { g = g.releasing(linkId); });
}

void IrohListener::admit(std::shared_ptr<TunnelConnection> connection) {
  auto id = connection->remoteId();
  std::string peer = id.text();
  std::string shortId = id.shortText();
  std::string linkId = newLinkId();
  bool known = trust_ && trust_->knows(peer);
  auto now = HostClock::now();
  auto helloBy = now + std::chrono::duration_cast<HostClock::duration>(HelloGate::deadline(known));

  auto verdict = gate_.with([&](HelloGate& g) {
    // The back-off is dated on the calendar; the hello deadline stays on the host clock.
    auto v = g.verdict(peer, known, HostClock::wallNow());
    if (std::holds_alternative<HelloGate::Admit>(v)) g = g.admitting(linkId, peer, known);
    return v;
  });
  if (!std::holds_alternative<HelloGate::Admit>(verdict)) {
    bool tooMany = std::holds_alternative<HelloGate::TooMany>(verdict);
    log("iroh: " + shortId + " recusado · " +
        (tooMany ? std::string("conexões demais sem hello") : std::string("esperando depois de token errado")));
    connection->close(busyCode, "busy");
    return;
  }
  if (trust_ && trust_->isBlocked(peer)) {
    if (trust_->isUnread()) {
      // The block lists could not be read: a passing refusal, not the
      // "removed from this Mac" answer a device would act on.
      log("iroh: " + shortId + " recusado · aparelhos confiáveis ilegíveis");
      connection->close(busyCode, "busy");
      release(linkId);
      return;
    }
    log("iroh: " + shortId + " foi removido deste Mac · recusado");
    refuse(connection, linkId);
    return;
  }

  // Race the peer's stream against the hello deadline; the first one settles.
  auto settled = std::make_shared<std::atomic<bool>>(false);
  std::weak_ptr<IrohListener> weak = weak_from_this();
  auto cancelDeadline = timer_(helloBy - now, [weak, connection, settled, linkId] {
    if (settled->exchange(true)) return;
    if (auto self = weak.lock()) self->release(linkId);
    connection->close(noStreamCode, "no stream");
  });
  connection->acceptBiStream([weak, connection, settled, linkId, peer, shortId, helloBy,
                              cancelDeadline](std::shared_ptr<TunnelStream> stream) {
    if (settled->exchange(true)) return;
    cancelDeadline();
    auto self = weak.lock();
    if (!self) {
      connection->close(busyCode, "busy");
      return;
    }
    if (!stream) {
      self->release(linkId);
      return;
    }
    std::weak_ptr<IrohListener> weakSelf = self;
    auto link = IrohLink::make(
        connection, stream, peer, helloBy,
        [weakSelf, linkId, peer](bool accepted) {
          auto owner = weakSelf.lock();
          if (!owner) return;
          owner->gate_.with([&](HelloGate& g) {
            g = g.releasing(linkId);
            if (accepted) g = g.helloAccepted(peer);
          });
        },
        self->timer_);
    self->log("iroh: " + shortId + " conectou");
    if (self->server_.accept) self->server_.accept(link);
    else link->cancel(true);
  });
}

void IrohListener::refuse(std::shared_ptr<TunnelConnection> connection, const std::string& linkId) {
  auto message = ServerMessage(sm::Error{std::string(IrohHello::notTrusted)}).encode().value_or("");
  auto frame = IrohFrame::text(message).encoded();
  connection->acceptBiStream([frame](std::shared_ptr<TunnelStream> stream) {
    if (!stream) return;
    TunnelBytes bytes;
    bytes.head = frame;
    stream->writeAll(std::move(bytes), [stream](bool ok) {
      if (ok) stream->finish();
    });
  });
  std::weak_ptr<IrohListener> weak = weak_from_this();
  timer_(refusalDelay, [weak, connection, linkId] {
    if (auto self = weak.lock()) self->release(linkId);
    connection->close(notTrustedCode, IrohHello::notTrusted);
  });
}

void IrohListener::shutdown(std::function<void()> done) {
  auto endpoint = state_.with([](State& s) {
    s.stopped = true;
    auto e = std::move(s.endpoint);
    s.endpoint.reset();
    return e;
  });
  if (endpoint) {
    endpoint->close(std::move(done));
    log("iroh desligado");
    return;
  }
  if (done) done();
}

std::optional<IrohAdvert> IrohListener::advert() const {
  auto [endpoint, port] = state_.read([](const State& s) { return std::make_pair(s.endpoint, s.port); });
  if (!endpoint) return std::nullopt;
  IrohAdvert a;
  a.node = endpoint->id().text();
  a.relay = endpoint->homeRelay();
  a.relays = relay_.relays;
  a.port = port;
  a.relayToken = relay_.advertisedToken();
  a.rescue = rescue_ ? rescue_() : std::nullopt;
  a.relayInfo = advertised(relayInfo_ ? relayInfo_() : std::vector<TunnelRelay>{}, relay_);
  return a;
}

std::optional<IrohEndpointAddr> IrohListener::endpointAddr() const {
  auto endpoint = state_.read([](const State& s) { return s.endpoint; });
  if (!endpoint) return std::nullopt;
  return IrohEndpointAddr{endpoint->id().text(), endpoint->directAddresses(), endpoint->homeRelay()};
}

std::vector<TunnelRelay> IrohListener::advertised(const std::vector<TunnelRelay>& relayInfo,
                                                  const IrohRelaySetting& setting) {
  std::map<std::string, const TunnelRelay*> byUrl;
  for (const auto& r : relayInfo) byUrl.emplace(r.url, &r);  // the first record of a URL wins
  std::vector<TunnelRelay> out;
  for (const auto& url : setting.relays) {
    auto token = setting.tokens.find(url);
    if (token == setting.tokens.end()) continue;
    auto record = byUrl.find(url);
    out.push_back({url, token->second, record != byUrl.end() ? record->second->region : std::string(),
                   record != byUrl.end() ? record->second->name : std::string()});
  }
  return out;
}

}  // namespace corvane
