#include "VornRescue/RescueServer.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>

#include <algorithm>

#include "CorvaneCore/Link/IrohFrame.h"
#include "CorvaneCore/Rodazi/AgentActivity.h"
#include "VornRescue/Awaiting.h"
#include "VornRescue/HostControl.h"
#include "VornRescue/RescueLog.h"
#include "VornTunnel/Tunnel/IrohRelaySetting.h"
#include "VornTunnel/Tunnel/QuicEndpoint.h"

namespace vorn {

using namespace corvane;
namespace asio = boost::asio;

namespace {

using Bytes = std::vector<uint8_t>;

asio::awaitable<std::shared_ptr<TunnelConnection>> nextConnection(std::shared_ptr<QuicEndpoint> endpoint) {
  using Handler = std::function<void(std::shared_ptr<TunnelConnection>)>;
  Starting<std::shared_ptr<TunnelConnection>> start = [endpoint](Handler done) {
    endpoint->acceptNext(std::move(done));
  };
  co_return co_await callback<std::shared_ptr<TunnelConnection>>(std::move(start));
}

asio::awaitable<std::shared_ptr<TunnelStream>> nextStream(std::shared_ptr<TunnelConnection> connection) {
  using Handler = std::function<void(std::shared_ptr<TunnelStream>)>;
  Starting<std::shared_ptr<TunnelStream>> start = [connection](Handler done) {
    connection->acceptBiStream(std::move(done));
  };
  co_return co_await callback<std::shared_ptr<TunnelStream>>(std::move(start));
}

asio::awaitable<std::optional<Bytes>> readSome(std::shared_ptr<TunnelStream> stream, std::size_t most) {
  Starting<std::optional<Bytes>> start = [stream, most](std::function<void(std::optional<Bytes>)> done) {
    stream->read(most, std::move(done));
  };
  co_return co_await callback<std::optional<Bytes>>(std::move(start));
}

asio::awaitable<bool> writeAll(std::shared_ptr<TunnelStream> stream, Bytes bytes) {
  Starting<bool> start = [stream, bytes = std::move(bytes)](std::function<void(bool)> done) mutable {
    TunnelBytes out;
    out.head = std::move(bytes);
    stream->writeAll(std::move(out), std::move(done));
  };
  co_return co_await callback<bool>(std::move(start));
}

bool endsWithAnyPort(std::string_view address) {
  return address.size() >= 2 && address.substr(address.size() - 2) == ":0";
}

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : ", ") + p;
  return out;
}

}  // namespace

std::string_view name(RescueServerError e) { return e == RescueServerError::badKey ? "badKey" : "unbound"; }

std::vector<std::string> RescueServer::defaultBindAddresses() {
  return {"0.0.0.0:" + std::to_string(Rescue::port), "0.0.0.0:0"};
}

RescueServer::Started RescueServer::start(const RescueSetup& setup, const Agent& agent,
                                          const std::vector<std::string>& bindAddresses) {
  auto key = setup.keyBytes();
  if (!key) return std::string(name(RescueServerError::badKey));
  const IrohRelaySetting relays(setup.relays, setup.relayTokens());
  QuicEndpointOptions options;
  std::copy(key->begin(), key->end(), options.secretKey.begin());
  options.alpns = {std::string(Rescue::alpn)};
  options.acceptIncoming = true;
  options.relayMode = relays.mode();
  std::shared_ptr<QuicEndpoint> endpoint;
  std::string failure(name(RescueServerError::unbound));
  for (const auto& address : bindAddresses) {
    options.bindAddress = address;
    std::string error;
    endpoint = QuicEndpoint::bind(agent.ctx, options, error);
    if (endpoint) break;
    agent.log("socorro: não liguei em " + address + " · " + error);
    if (endsWithAnyPort(address)) {
      failure = error;
      break;
    }
  }
  // The endpoint keeps its own copy of the secret; these go.
  std::fill(options.secretKey.begin(), options.secretKey.end(), uint8_t{0});
  std::fill(key->begin(), key->end(), uint8_t{0});
  if (!endpoint) return failure;
  auto server = std::make_shared<RescueServer>(endpoint, agent, endpoint->id().text());
  agent.log("socorro ligado · id " + endpoint->id().shortText() + " · " + joined(endpoint->boundSockets()));
  return server;
}

RescueServer::RescueServer(std::shared_ptr<QuicEndpoint> endpoint, const Agent& agent, std::string node)
    : endpoint_(std::move(endpoint)),
      files_(agent.files),
      log_(agent.log),
      restarts_(agent.restarts),
      host_(agent.host),
      node_(std::move(node)),
      ctx_(agent.ctx) {}

RescueServer::~RescueServer() {
  if (endpoint_) endpoint_->close();
}

uint16_t RescueServer::port() const { return endpoint_->port(); }

void RescueServer::close() { endpoint_->close(); }

asio::awaitable<void> RescueServer::acceptLoop() {
  auto self = shared_from_this();
  for (;;) {
    auto connection = co_await nextConnection(endpoint_);
    if (!connection) co_return;
    // Each admission runs on a strand of its own, so connections go on side by side.
    asio::co_spawn(asio::make_strand(ctx_), admit(weak_from_this(), std::move(connection)), asio::detached);
  }
}

asio::awaitable<void> RescueServer::handle(std::shared_ptr<TunnelConnection> connection) {
  co_await admit(weak_from_this(), std::move(connection));
}

asio::awaitable<void> RescueServer::admit(std::weak_ptr<RescueServer> weak,
                                         std::shared_ptr<TunnelConnection> connection) {
  auto self = weak.lock();
  if (!self) co_return;
  const std::string peer = connection->remoteId().text();
  const std::string link = AgentActivity::newId();
  const bool admitted = self->gate_.with([&](HelloGate& gate) {
    const bool ok = std::holds_alternative<HelloGate::Admit>(gate.verdict(peer, false, HostClock::wallNow()));
    if (ok) gate = gate.admitting(link, peer, false);
    return ok;
  });
  if (!admitted) {
    connection->close(Rescue::closeBusy, Rescue::busyReason);
    co_return;
  }
  auto ex = co_await asio::this_coro::executor;
  Scheduled deadline = schedule(ex, Rescue::helloDeadline, [connection] {
    connection->close(Rescue::closeNoHello, Rescue::noHelloReason);
  });
  auto stream = co_await nextStream(connection);
  if (!stream) {
    deadline.cancel();
    self->gate_.with([&](HelloGate& gate) { gate = gate.releasing(link); });
    co_return;
  }
  co_await self->serve(connection, stream, peer, deadline);
  deadline.cancel();
  connection->close(Rescue::closeBye, Rescue::byeReason);
  self->gate_.with([&](HelloGate& gate) { gate = gate.releasing(link); });
}

asio::awaitable<void> RescueServer::serve(std::shared_ptr<TunnelConnection> connection,
                                          std::shared_ptr<TunnelStream> stream, std::string peer,
                                          Scheduled& deadline) {
  const std::string shortId = connection->remoteId().shortText();
  IrohFrameReader reader(static_cast<int64_t>(Rescue::frameLimit));
  RescueSession session(peer, node_);
  for (;;) {
    auto chunk = co_await readSome(stream, largestRead);
    if (!chunk || chunk->empty()) co_return;
    auto pushed = reader.push(*chunk);
    if (!pushed.ok()) co_return;
    for (const auto& frame : pushed.frames) {
      if (frame.kind != IrohFrameKind::text) continue;
      const std::string_view payload(reinterpret_cast<const char*>(frame.payload.data()), frame.payload.size());
      if (!session.hello) {
        deadline.cancel();
        auto hello = RescueHello::fromJson(payload);
        if (!hello) {
          const auto refusal = RescueRefusal::notTrusted;
          co_await refuse(refusal, peer, shortId, stream);
          co_return;
        }
        const auto context = files_.context();
        if (auto refusal = session.admit(*hello, context)) {
          co_await refuse(*refusal, peer, shortId, stream);
          co_return;
        }
        gate_.with([&](HelloGate& gate) { gate = gate.helloAccepted(peer); });
        log_("socorro: " + shortId + " entrou · aparelho " + hello->deviceId);
        auto state = co_await host_->state();
        auto welcome = RescueReply::state(std::move(state));
        // A reply that cannot be written ends the session.
        if (!co_await reply(std::move(welcome), stream)) co_return;
        continue;
      }
      auto request = rescueRequestFromJson(payload);
      if (!request) continue;
      if (*request == RescueRequest::restart) {
        const auto context = files_.context();
        if (auto refusal = session.mayRestart(context)) {
          co_await refuse(*refusal, peer, shortId, stream);
          co_return;
        }
      }
      const auto asked = *request;
      auto deviceId = session.hello->deviceId;
      auto answered = co_await answer(asked, std::move(deviceId));
      if (!co_await reply(std::move(answered), stream)) co_return;
    }
  }
}

asio::awaitable<void> RescueServer::refuse(RescueRefusal refusal, std::string peer, std::string shortId,
                                           std::shared_ptr<TunnelStream> send) {
  if (refusal == RescueRefusal::badProof)
    gate_.with([&](HelloGate& gate) { gate = gate.tokenRejected(peer, HostClock::wallNow()); });
  log_("socorro: " + shortId + " recusado · " + std::string(text(refusal)));
  auto refused = RescueReply::refused(refusal);
  co_await reply(std::move(refused), send);
  send->finish();
  // The device gets the time to read the answer before the connection closes.
  co_await after(refusalPause);
}

asio::awaitable<bool> RescueServer::reply(RescueReply answer, std::shared_ptr<TunnelStream> send) {
  auto bytes = IrohFrame::text(answer.encoded()).encoded();
  const bool written = co_await writeAll(send, std::move(bytes));
  if (written) co_return true;
  // The transport's words for it; a transport without any only says the stream ended.
  const std::string why = send->writeError();
  log_("socorro: a resposta não saiu · " + (why.empty() ? std::string("o stream fechou") : why));
  co_return false;
}

asio::awaitable<RescueReply> RescueServer::answer(RescueRequest request, std::string deviceId) {
  if (request == RescueRequest::status) {
    auto state = co_await host_->state();
    co_return RescueReply::state(std::move(state));
  }
  const auto now = HostClock::wallNow();
  RescueRestartGate before;
  const int64_t wait = restarts_->with([&](RescueRestartGate& gate) {
    before = gate;
    const int64_t w = gate.waitBeforeRestart(now);
    if (w == 0) gate.lastAt = now;
    return w;
  });
  if (wait > 0) {
    log_("socorro: reinício pedido por " + deviceId + " · cedo demais, faltam " + std::to_string(wait) + " s");
    co_return RescueReply::tooSoon(wait);
  }
  log_("socorro: reinício do host pedido por " + deviceId);
  auto started = co_await host_->restart(log_);
  // A restart that started nothing does not count against the spacing.
  if (!started) restarts_->with([&](RescueRestartGate& gate) { gate = before; });
  co_return Rescue::reply(started);
}

}  // namespace vorn
