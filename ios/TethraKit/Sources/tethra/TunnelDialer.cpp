#include "TunnelDialer.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <deque>

#include "CorvaneCore/Crypto.h"
#include "CorvaneCore/Hex.h"
#include "CorvaneCore/Link/IrohFrame.h"
#include "CorvaneCore/Pairing/Rescue.h"
#include "TethraKit/Links/MirrorLinkMailbox.h"
#include "VornTunnel/Tunnel/QuicEndpoint.h"

namespace tethra::cli {

namespace asio = boost::asio;
using corvane::IrohFrame;
using corvane::IrohFrameKind;

namespace {

constexpr std::size_t kReadChunk = 262'144;

LinkError linkError(std::errc code, std::string message, std::optional<TunnelDialFailure> dial = std::nullopt) {
  LinkError e = LinkError::from(std::make_error_code(code));
  e.message = std::move(message);
  e.dial = std::move(dial);
  return e;
}

// The addresses given, and the Mac's home relay with its token only when the route allows one there.
corvane::QuicDialTarget dialTarget(const IrohRoute& route, std::vector<std::string> directAddresses) {
  corvane::QuicDialTarget target;
  target.directAddresses = std::move(directAddresses);
  std::optional<std::string> relay = route.relay;
  if (!relay && !route.relays.empty()) relay = route.relays.front();
  if (relay) {
    target.relayUrl = *relay;
    auto tokens = route.relayTokens();
    if (auto it = tokens.find(*relay); it != tokens.end()) target.relayToken = it->second;
  }
  return target;
}

// One tunnel connection to the Mac as a MirrorLink: every message is a tunnel
// frame on the one bidirectional stream the device opens.
class TunnelLink final : public MirrorLink, public std::enable_shared_from_this<TunnelLink> {
 public:
  TunnelLink(asio::io_context& ctx, std::shared_ptr<DeviceKeyDialer> dialer, IrohRoute route,
             std::vector<std::string> hosts)
      : strand_(asio::make_strand(ctx)),
        dialer_(std::move(dialer)),
        route_(std::move(route)),
        hosts_(std::move(hosts)),
        mailbox_(ctx, "iroh." + route_.node.substr(0, 10)) {}

  ~TunnelLink() override {
    if (connection_) connection_->close(0, "bye");
  }

  std::string label() const override { return "iroh"; }

  MirrorPath path() const override {
    std::shared_ptr<corvane::TunnelConnection> c;
    {
      std::lock_guard g(lock_);
      c = connection_;
    }
    if (!c) return MirrorPath::tunnel;
    for (const auto& p : c->paths())
      if (p.isSelected) return MirrorPaths::tunnel(p.isRelay);
    return MirrorPath::tunnel;
  }

  void resume() override {
    asio::post(strand_, [self = shared_from_this()] { self->start(); });
  }

  void sendText(std::string text, LinkCompletion completion) override {
    send(IrohFrame::text(text), std::move(completion));
  }

  void sendData(std::vector<uint8_t> data, LinkCompletion completion) override {
    send(IrohFrame(IrohFrameKind::binary, std::move(data)), std::move(completion));
  }

  void receive(LinkReceiver receiver) override { mailbox_.receive(std::move(receiver)); }

  void sendPing(LinkCompletion completion) override {
    asio::post(strand_, [self = shared_from_this(), c = std::move(completion)]() mutable {
      if (self->failure_) return c(*self->failure_);
      self->pings_.push_back(std::move(c));
      self->write(IrohFrame(IrohFrameKind::ping, {}), nullptr);
    });
  }

  void cancel() override {
    asio::post(strand_, [self = shared_from_this()] {
      self->end(linkError(std::errc::operation_canceled, "cancelado"), true);
    });
  }

 private:
  struct Pending {
    std::vector<uint8_t> bytes;
    LinkCompletion completion;
  };

  void send(IrohFrame frame, LinkCompletion completion) {
    asio::post(strand_, [self = shared_from_this(), f = std::move(frame), c = std::move(completion)]() mutable {
      self->write(f, std::move(c));
    });
  }

  void start() {
    if (started_ || failure_) return;
    started_ = true;
    auto node = corvane::EndpointId::parse(route_.node);
    if (!node) return end(linkError(std::errc::invalid_argument, "nó do túnel inválido", TunnelDialFailure{}), false);
    std::string error;
    auto endpoint = dialer_->endpoint(error);
    if (!endpoint) return end(linkError(std::errc::network_unreachable, error, TunnelDialFailure{}), false);
    auto target = dialTarget(route_, route_.directAddresses(hosts_));
    endpoint->dial(*node, std::move(target), corvane::QuicEndpointOptions{}.alpns.front(),
                   [weak = weak_from_this(), strand = strand_](corvane::QuicDialResult r) {
                     asio::post(strand, [weak, r = std::move(r)]() mutable {
                       if (auto self = weak.lock()) self->dialed(std::move(r));
                     });
                   });
  }

  void dialed(corvane::QuicDialResult r) {
    if (failure_) {
      if (r.connection) r.connection->close(0, "bye");
      return;
    }
    if (!r.connection)
      return end(linkError(std::errc::host_unreachable, r.error, TunnelDialFailure{r.reachedRelay}), false);
    {
      std::lock_guard g(lock_);
      connection_ = r.connection;
    }
    connection_->onClosed([weak = weak_from_this(), strand = strand_](corvane::TunnelCloseInfo info) {
      asio::post(strand, [weak, info] {
        if (auto self = weak.lock())
          self->end(linkError(std::errc::connection_reset, info.reason.empty() ? "túnel fechado" : info.reason), false);
      });
    });
    connection_->openBiStream([weak = weak_from_this(), strand = strand_](std::shared_ptr<corvane::TunnelStream> s) {
      asio::post(strand, [weak, s] {
        if (auto self = weak.lock()) self->opened(s);
      });
    });
  }

  void opened(std::shared_ptr<corvane::TunnelStream> stream) {
    if (failure_) return;
    if (!stream) return end(linkError(std::errc::connection_aborted, "o túnel não abriu o canal"), false);
    stream_ = std::move(stream);
    auto waiting = std::move(pending_);
    pending_.clear();
    for (auto& p : waiting) put(std::move(p.bytes), std::move(p.completion));
    readNext();
  }

  void write(const IrohFrame& frame, LinkCompletion completion) {
    if (failure_) {
      if (completion) completion(*failure_);
      return;
    }
    if (!stream_) {
      pending_.push_back({frame.encoded(), std::move(completion)});
      return;
    }
    put(frame.encoded(), std::move(completion));
  }

  void put(std::vector<uint8_t> bytes, LinkCompletion completion) {
    corvane::TunnelBytes b;
    b.head = std::move(bytes);
    stream_->writeAll(std::move(b), [weak = weak_from_this(), strand = strand_, c = std::move(completion)](bool ok) {
      asio::post(strand, [weak, ok, c] {
        auto self = weak.lock();
        if (!ok && self) self->end(linkError(std::errc::broken_pipe, "o túnel não aceitou a escrita"), false);
        if (!c) return;
        if (ok) return c(std::nullopt);
        c(self && self->failure_ ? *self->failure_ : linkError(std::errc::broken_pipe, "túnel fechado"));
      });
    });
  }

  void readNext() {
    stream_->read(kReadChunk, [weak = weak_from_this(), strand = strand_](std::optional<std::vector<uint8_t>> chunk) {
      asio::post(strand, [weak, chunk = std::move(chunk)]() mutable {
        if (auto self = weak.lock()) self->onChunk(std::move(chunk));
      });
    });
  }

  void onChunk(std::optional<std::vector<uint8_t>> chunk) {
    if (failure_) return;
    if (!chunk || chunk->empty()) return end(linkError(std::errc::connection_reset, "o Mac fechou o túnel"), false);
    auto pushed = reader_.push(*chunk);
    if (!pushed.ok()) return end(linkError(std::errc::bad_message, pushed.failure->text()), true);
    for (auto& f : pushed.frames) {
      switch (f.kind) {
        case IrohFrameKind::text:
          mailbox_.arrive(MirrorLinkMessage::ofText(std::string(f.payload.begin(), f.payload.end())));
          break;
        case IrohFrameKind::binary:
          mailbox_.arrive(MirrorLinkMessage::ofData(std::span<const uint8_t>(f.payload)));
          break;
        case IrohFrameKind::ping:
          write(IrohFrame(IrohFrameKind::pong, std::move(f.payload)), nullptr);
          break;
        case IrohFrameKind::pong:
          if (!pings_.empty()) {
            auto c = std::move(pings_.front());
            pings_.pop_front();
            if (c) c(std::nullopt);
          }
          break;
        case IrohFrameKind::close:
          return end(linkError(std::errc::connection_reset, "o Mac fechou o túnel"), true);
      }
      if (failure_) return;
    }
    readNext();
  }

  void end(LinkError error, bool closeConnection) {
    if (failure_) return;
    failure_ = error;
    auto pending = std::move(pending_);
    pending_.clear();
    for (auto& p : pending)
      if (p.completion) p.completion(error);
    auto pings = std::move(pings_);
    pings_.clear();
    for (auto& c : pings)
      if (c) c(error);
    std::shared_ptr<corvane::TunnelConnection> c;
    {
      std::lock_guard g(lock_);
      c = connection_;
    }
    if (c && closeConnection) c->close(0, "bye");
    mailbox_.fail(std::move(error));
  }

  asio::strand<asio::io_context::executor_type> strand_;
  std::shared_ptr<DeviceKeyDialer> dialer_;
  IrohRoute route_;
  std::vector<std::string> hosts_;
  MirrorLinkMailbox mailbox_;
  mutable std::mutex lock_;  // guards connection_ for path()
  std::shared_ptr<corvane::TunnelConnection> connection_;
  std::shared_ptr<corvane::TunnelStream> stream_;
  std::vector<Pending> pending_;
  std::deque<LinkCompletion> pings_;
  corvane::IrohFrameReader reader_{IrohFrame::messageLimit};
  std::optional<LinkError> failure_;
  bool started_ = false;
};


// One session with a Mac's rescue agent: dial, hello, the answer, then the
// restart request and its answer when asked. Each wait has its own deadline;
// the first of an answer, a failure or a deadline settles it.
class RescueCall final : public std::enable_shared_from_this<RescueCall> {
 public:
  RescueCall(asio::io_context& ctx, std::chrono::milliseconds wait, bool restart,
             std::function<void(RescueReport)> done)
      : strand_(asio::make_strand(ctx)), timer_(strand_), wait_(wait), restart_(restart), done_(std::move(done)) {}

  void start(std::shared_ptr<corvane::QuicEndpoint> endpoint, corvane::EndpointId node, corvane::QuicDialTarget target,
             std::vector<uint8_t> hello) {
    asio::post(strand_, [self = shared_from_this(), endpoint, node, target = std::move(target),
                         hello = std::move(hello)]() mutable {
      // Nothing else holds the session: it holds itself until it settles.
      self->keepAlive_ = self;
      self->hello_ = std::move(hello);
      self->arm("o agente de resgate não atendeu a tempo");
      endpoint->dial(node, std::move(target), std::string(HostRescue::alpn),
                     [weak = self->weak_from_this(), strand = self->strand_](corvane::QuicDialResult r) {
                       asio::post(strand, [weak, r = std::move(r)]() mutable {
                         if (auto me = weak.lock()) me->dialed(std::move(r));
                         else if (r.connection) r.connection->close(corvane::Rescue::closeBye, corvane::Rescue::byeReason);
                       });
                     });
    });
  }

  // Settles at once, without dialling.
  void fail(std::string error) {
    asio::post(strand_, [self = shared_from_this(), error = std::move(error)]() mutable { self->finish(std::move(error)); });
  }

 private:
  void arm(std::string onExpiry) {
    timer_.expires_after(wait_);
    timer_.async_wait([weak = weak_from_this(), onExpiry = std::move(onExpiry)](const boost::system::error_code& ec) {
      if (ec) return;
      if (auto self = weak.lock()) self->finish(onExpiry);
    });
  }

  void dialed(corvane::QuicDialResult r) {
    if (!done_) {
      if (r.connection) r.connection->close(corvane::Rescue::closeBye, corvane::Rescue::byeReason);
      return;
    }
    if (!r.connection) return finish(r.error.empty() ? "o agente de resgate não respondeu" : r.error);
    connection_ = r.connection;
    connection_->openBiStream([weak = weak_from_this(), strand = strand_](std::shared_ptr<corvane::TunnelStream> s) {
      asio::post(strand, [weak, s] {
        if (auto self = weak.lock()) self->opened(s);
      });
    });
  }

  void opened(std::shared_ptr<corvane::TunnelStream> stream) {
    if (!done_) return;
    if (!stream) return finish("o agente de resgate não abriu o canal");
    stream_ = std::move(stream);
    arm("o agente de resgate não respondeu ao olá a tempo");
    put(std::string(hello_.begin(), hello_.end()));
    readNext();
  }

  void put(std::string text) {
    corvane::TunnelBytes b;
    b.head = IrohFrame::text(text).encoded();
    stream_->writeAll(std::move(b), [weak = weak_from_this(), strand = strand_](bool ok) {
      asio::post(strand, [weak, ok] {
        auto self = weak.lock();
        if (self && !ok) self->finish("o agente de resgate não aceitou a escrita");
      });
    });
  }

  void readNext() {
    stream_->read(kReadChunk, [weak = weak_from_this(), strand = strand_](std::optional<std::vector<uint8_t>> chunk) {
      asio::post(strand, [weak, chunk = std::move(chunk)]() mutable {
        if (auto self = weak.lock()) self->onChunk(std::move(chunk));
      });
    });
  }

  void onChunk(std::optional<std::vector<uint8_t>> chunk) {
    if (!done_) return;
    if (!chunk || chunk->empty()) return finish("o agente de resgate fechou a ligação");
    auto pushed = reader_.push(*chunk);
    if (!pushed.ok()) return finish(pushed.failure->text());
    for (auto& f : pushed.frames) {
      if (f.kind != IrohFrameKind::text) continue;
      // A message that is no answer is passed over; the deadline still runs.
      auto answer = RescueAnswer::fromJson(std::string_view(reinterpret_cast<const char*>(f.payload.data()), f.payload.size()));
      if (!answer) continue;
      if (!report_.admission) {
        report_.admission = answer;
        if (answer->kind != RescueAnswer::Kind::state || !restart_) return finish({});
        arm("o agente de resgate não respondeu ao reinício a tempo");
        put(std::string(HostRescue::restartRequest));
        continue;
      }
      report_.restart = answer;
      return finish({});
    }
    readNext();
  }

  void finish(std::string error) {
    if (!done_) return;
    timer_.cancel();
    report_.error = std::move(error);
    if (connection_) connection_->close(corvane::Rescue::closeBye, corvane::Rescue::byeReason);
    auto done = std::move(done_);
    done_ = nullptr;
    // Released once this call returns, whatever `done` does.
    auto self = std::move(keepAlive_);
    done(std::move(report_));
  }

  asio::strand<asio::io_context::executor_type> strand_;
  asio::steady_timer timer_;
  std::chrono::milliseconds wait_;
  bool restart_;
  std::function<void(RescueReport)> done_;
  std::vector<uint8_t> hello_;
  std::shared_ptr<corvane::TunnelConnection> connection_;
  std::shared_ptr<corvane::TunnelStream> stream_;
  corvane::IrohFrameReader reader_{static_cast<int64_t>(corvane::Rescue::frameLimit)};
  RescueReport report_;
  std::shared_ptr<RescueCall> keepAlive_;
};

}  // namespace

RescueOutcome RescueReport::outcome() const {
  if (admission && admission->kind != RescueAnswer::Kind::state) return HostRescue::outcome(admission);
  return HostRescue::outcome(restart);
}

DeviceKeyDialer::DeviceKeyDialer(asio::io_context& ctx, std::array<uint8_t, 32> privateKey, TunnelDialerOptions options)
    : ctx_(ctx), privateKey_(privateKey), options_(std::move(options)) {
  if (auto pub = corvane::Crypto::ed25519PublicKey(privateKey_)) clientId_ = corvane::Hex::encode(*pub);
}

DeviceKeyDialer::~DeviceKeyDialer() {
  if (endpoint_) endpoint_->close();
}

std::shared_ptr<corvane::QuicEndpoint> DeviceKeyDialer::endpoint(std::string& error) {
  std::lock_guard g(lock_);
  if (endpoint_) return endpoint_;
  corvane::QuicEndpointOptions o;
  o.bindAddress = options_.bindAddress;
  o.secretKey = privateKey_;
  o.relayCaFile = options_.relayCaFile;
  o.relayMode = corvane::IrohRelayMode{};  // the build's relays, if any
  endpoint_ = corvane::QuicEndpoint::bind(ctx_, std::move(o), error);
  return endpoint_;
}

void DeviceKeyDialer::homeRelay(std::function<void(std::optional<std::string>)> done) {
  std::shared_ptr<corvane::QuicEndpoint> ep;
  {
    std::lock_guard g(lock_);
    ep = endpoint_;
  }
  done(ep ? ep->homeRelay() : std::nullopt);
}

std::shared_ptr<MirrorLink> DeviceKeyDialer::dial(const IrohRoute& route, const std::vector<std::string>& hosts) {
  return std::make_shared<TunnelLink>(ctx_, shared_from_this(), route, hosts);
}

std::optional<std::vector<uint8_t>> DeviceKeyDialer::sign(std::span<const uint8_t> bytes) {
  auto signature = corvane::Crypto::ed25519Sign(privateKey_, bytes);
  if (!signature) return std::nullopt;
  return std::vector<uint8_t>(signature->begin(), signature->end());
}

void DeviceKeyDialer::rescueSession(const IrohRoute& route, const std::vector<std::string>& hosts,
                                    const std::string& token, const std::string& deviceId, bool restart,
                                    std::function<void(RescueReport)> done) {
  auto call = std::make_shared<RescueCall>(ctx_, options_.rescueWait, restart, std::move(done));
  if (!route.rescue) return call->fail("o Mac não anunciou o agente de resgate");
  auto node = corvane::EndpointId::parse(route.rescue->node);
  if (!node) return call->fail("nó do agente de resgate inválido");
  if (clientId_.empty()) return call->fail("sem chave do dispositivo");
  std::string error;
  auto ep = endpoint(error);
  if (!ep) return call->fail(error);
  // The agent is homed on the Mac's relays too.
  auto target = dialTarget(route, route.rescueAddresses(hosts));
  // The agent admits only the client id of the key this endpoint connects with.
  call->start(ep, *node, std::move(target), HostRescue::hello(token, route.rescue->node, clientId_, deviceId));
}

void DeviceKeyDialer::rescue(const IrohRoute& route, const std::vector<std::string>& hosts, const std::string& token,
                             const std::string& deviceId, std::function<void(RescueOutcome)> done) {
  rescueSession(route, hosts, token, deviceId, true,
                [done = std::move(done)](RescueReport report) { done(report.outcome()); });
}

}  // namespace tethra::cli
