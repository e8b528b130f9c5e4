#include "CorvaneEngine/Sessions/PairingDesk.h"

#include <algorithm>

#include "CorvaneCore/Async.h"

namespace corvane {

namespace {

// The handshake message in the exchange's own terms; a malformed one reads as
// "any other message", which the exchange ignores.
PairingMessage toExchange(const ClientMessage& message) {
  if (const auto* hello = message.as<client::PairHello>()) {
    if (hello->id.empty() || hello->nonce.size() != PairHello::nonceBytes) return std::monostate{};
    PairHello out;
    out.id = hello->id;
    std::copy(hello->nonce.begin(), hello->nonce.end(), out.nonce.begin());
    return out;
  }
  if (const auto* proof = message.as<client::PairProof>()) {
    if (proof->proof.size() != PairProof::proofBytes) return std::monostate{};
    PairProof out;
    std::copy(proof->proof.begin(), proof->proof.end(), out.proof.begin());
    return out;
  }
  return std::monostate{};
}

std::optional<ServerMessage> toWire(const VornPairingReply& reply) {
  using Kind = VornPairingReply::Kind;
  switch (reply.kind) {
    case Kind::challenge:
      return ServerMessage{sm::PairChallenge{sm::Bytes(reply.nonce.begin(), reply.nonce.end()),
                                             sm::Bytes(reply.proof.begin(), reply.proof.end())}};
    case Kind::refuse:
      return ServerMessage{sm::PairRefused{std::string(text(reply.refusal))}};
    case Kind::pair: {
      if (!reply.grant) return std::nullopt;
      const auto& g = *reply.grant;
      return ServerMessage{sm::PairOk{g.token, g.hosts, g.port, g.fingerprint, g.name}};
    }
    case Kind::ignore:
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

PairingDesk::PairingDesk(EngineCore& core, Services services)
    : core_(core), services_(std::move(services)), alive_(std::make_shared<PairingDesk*>(this)) {
  core_.route(ClientKind::pairRequest, [this](ViewerId viewer, const ClientMessage& message) {
    if (const auto* r = message.as<client::PairRequest>()) pairRequest(viewer, r->device);
  });
  for (auto kind : {ClientKind::pairHello, ClientKind::pairProof})
    core_.route(kind, [this](ViewerId viewer, const ClientMessage& message) { pairing(viewer, message); });
  core_.hooks.linkGone = [this](ViewerId viewer) { linkGone(viewer); };
}

PairingDesk::~PairingDesk() = default;

std::string PairingDesk::suffix(ViewerId viewer) const {
  auto address = core_.channel->remoteAddress(viewer);
  return address ? " · " + *address : std::string();
}

void PairingDesk::advertise(std::optional<std::string> pairId) {
  if (services_.advertisePairing) services_.advertisePairing(std::move(pairId));
}

bool PairingDesk::openPairing(const VornPairingSecret& secret, VornPairingGrant grant) {
  const auto now = HostClock::now();
  exchange_.with([&](VornPairingExchange& ex) { ex.open(secret, std::move(grant), now); });
  advertise(secret.pairId());
  core_.log("pareamento pelo código: janela aberta por " + std::to_string(VornPairingWindow::lifetime.count()) + " s");
  return true;
}

void PairingDesk::closePairing() {
  const bool wasOpen = exchange_.with([](VornPairingExchange& ex) {
    const bool open = ex.isOpen();
    ex.close();
    return open;
  });
  advertise(std::nullopt);
  if (wasOpen) core_.log("pareamento pelo código: janela fechada");
}

bool PairingDesk::isOpen() const {
  return exchange_.read([](const VornPairingExchange& ex) { return ex.isOpen(); });
}

// The server says "rede local: anunciado como …" once the network took the announcement.
void PairingDesk::announce(std::optional<MacAnnouncement> announcement) {
  if (services_.announce) services_.announce(std::move(announcement));
}

void PairingDesk::pairRequest(ViewerId viewer, const std::optional<std::string>& device) {
  auto& channel = *core_.channel;
  const std::string tail = suffix(viewer);
  if (channel.isAuthed(viewer) || channel.isLocal(viewer) || channel.transport(viewer) == ViewerTransport::iroh) {
    core_.log("pedido de pareamento ignorado · só de aparelho novo na rede local" + tail);
  } else if (!requests_.with([](PairRequestGate& gate) { return gate.admit(HostClock::now()); })) {
    core_.log("pedido de pareamento ignorado · outro há menos de " + std::to_string(PairRequestGate::pause.count()) +
              " s" + tail);
  } else {
    core_.log("pedido de pareamento de '" + (device ? *device : std::string("aparelho")) +
              "' · abrindo a janela do código" + tail);
    if (core_.callbacks.onPairRequested) core_.callbacks.onPairRequested(device);
  }
  // A pair request never stays connected.
  channel.disconnect(viewer);
}

void PairingDesk::pairing(ViewerId viewer, const ClientMessage& message) {
  auto& channel = *core_.channel;
  if (channel.isAuthed(viewer) || channel.isLocal(viewer)) return;
  const std::string tail = suffix(viewer);
  if (channel.transport(viewer) == ViewerTransport::iroh) {
    core_.log("pareamento pelo código: recusado pelo Vorn Tunnel · só na rede local · conexão encerrada");
    channel.disconnect(viewer);
    return;
  }
  const auto nonce = VornPairingExchange::freshNonce();
  const auto now = HostClock::now();
  const auto reply =
      exchange_.with([&](VornPairingExchange& ex) { return ex.respond(toExchange(message), viewer, nonce, now); });

  if (auto wire = toWire(reply)) channel.send(viewer, *wire);

  using Kind = VornPairingReply::Kind;
  if (reply.kind == Kind::pair) {
    // The device needs a moment to read its grant before the link goes.
    std::weak_ptr<PairingDesk*> weak = alive_;
    schedule(core_.context.get_executor(), grantedLinger, [weak, viewer] {
      if (auto alive = weak.lock()) (*alive)->core_.channel->disconnect(viewer);
    });
  } else if (reply.disconnects()) {
    channel.disconnect(viewer);
  }

  switch (reply.kind) {
    case Kind::challenge:
      core_.log("pareamento pelo código: desafio enviado" + tail);
      break;
    case Kind::refuse:
      core_.log("pareamento pelo código: recusado (" + std::string(text(reply.refusal)) + ") · conexão encerrada" + tail);
      break;
    case Kind::pair:
      core_.log("pareamento pelo código: aparelho pareado · janela fechada" + tail);
      break;
    case Kind::ignore:
      core_.log("pareamento pelo código: mensagem fora da janela ou fora de ordem · conexão encerrada" + tail);
      break;
  }

  if (reply.kind == Kind::pair) {
    advertise(std::nullopt);
    if (core_.callbacks.onPairingUsed) core_.callbacks.onPairingUsed();
  }
}

void PairingDesk::linkGone(ViewerId viewer) {
  exchange_.with([&](VornPairingExchange& ex) { ex.forget(viewer); });
}

}  // namespace corvane
