#include "CorvaneEngine/Sessions/HelloDesk.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "CorvaneCore/Pairing/PairedDevice.h"
#include "CorvaneCore/Pairing/TrustedDevices.h"
#include "CorvaneCore/Services/LogLine.h"
#include "CorvaneCore/Wire/LocalRole.h"
#include "CorvaneEngine/Iroh/TrustBook.h"

namespace corvane {

namespace {

bool helloDeskAsk(const std::function<bool()>& question) { return question && question(); }

// The hello's device name as log lines carry it.
std::string named(const std::optional<std::string>& device, std::string_view fallback) {
  return device ? LogLine::field(*device) : std::string(fallback);
}

std::optional<std::string_view> view(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  return std::string_view(*s);
}

}  // namespace

HelloDesk::HelloDesk(EngineCore& core, Welcome welcome) : core_(core), welcome_(std::move(welcome)) {
  core_.route(ClientKind::hello, [this](ViewerId viewer, const ClientMessage& message) {
    if (const auto* h = message.as<client::Hello>()) hello(viewer, *h);
  });
}

std::string HelloDesk::processHostName() {
  std::array<char, 256> buf{};
  if (::gethostname(buf.data(), buf.size() - 1) != 0) return {};
  return std::string(buf.data());
}

bool HelloDesk::accepted(ViewerId viewer) const {
  const auto& ch = *core_.channel;
  return ch.isAuthed(viewer) || ch.isAccountless(viewer) || ch.isLocal(viewer);
}

std::string HelloDesk::backoffKey(std::string_view host, const std::optional<std::string>& deviceId) {
  std::string key(host);
  key += '\n';  // never part of an address
  if (deviceId) key += *deviceId;
  return key;
}

int64_t HelloDesk::secondsLeft(HelloGate::Instant until, HelloGate::Instant now) {
  const double left = std::chrono::duration<double>(until - now).count();
  return std::max<int64_t>(1, static_cast<int64_t>(std::ceil(left)));
}

std::string HelloDesk::tooManyAttempts(int64_t seconds) {
  return std::string(sm::Error::tooManyAttemptsPrefix) + std::to_string(seconds) + " s";
}

std::string HelloDesk::tooManyDevices(std::size_t count) {
  return std::string(sm::Error::tooManyDevicesPrefix) + " (" + std::to_string(count) +
         " at most): change its token, or remove devices on its Devices page";
}

void HelloDesk::refuse(ViewerId viewer, std::string_view text) {
  core_.channel->send(viewer, sm::Error{std::string(text)});
  core_.channel->disconnect(viewer);
}

void HelloDesk::hello(ViewerId viewer, const client::Hello& h) {
  auto& channel = *core_.channel;
  const std::string device = named(h.device, EngineCore::unnamedDevice);

  // Links that are no longer accepted (closed, or never got past a hello)
  // leave the book; the channel's marks are the truth about which still are.
  std::vector<ViewerId> known;
  links_.with([&](auto& links) {
    for (const auto& [id, link] : links) known.push_back(id);
  });
  std::vector<ViewerId> stale;
  for (auto id : known)
    if (!accepted(id)) stale.push_back(id);
  if (!stale.empty())
    links_.with([&](auto& links) {
      for (auto id : stale) links.erase(id);
    });

  // 1. Transport.
  const bool overIroh = channel.transport(viewer) == ViewerTransport::iroh;
  const std::optional<std::string> peer = channel.irohPeer(viewer);
  std::optional<std::string> macNode;
  if (overIroh && core_.callbacks.irohAdvert) {
    if (auto advert = core_.callbacks.irohAdvert()) macNode = advert->node;
  }

  // An address that recently sent wrong tokens waits before a token from it
  // is checked again, so the token cannot be guessed at line speed, whatever
  // device ids the guesses claim. A device that proved its key on this Mac
  // (its id and key as the trust book holds them) has a wait of its own, so
  // a stale device behind the same address never keeps it out.
  const std::optional<std::string> host = overIroh ? std::nullopt : channel.remoteHost(viewer);
  const auto& trustBook = core_.callbacks.trustBook;
  bool provenClaim = false;
  if (host && trustBook && h.clientId && h.deviceId && !h.deviceId->empty()) {
    const auto book = trustBook->current();
    const auto entry = book.byClient.find(*h.clientId);
    provenClaim = entry != book.byClient.end() && entry->second.deviceId == *h.deviceId;
  }
  const std::optional<std::string> attempts =
      host ? std::optional<std::string>(backoffKey(*host, provenClaim ? h.deviceId : std::nullopt)) : std::nullopt;
  if (attempts) {
    const auto now = HostClock::wallNow();
    const auto verdict = backoff_.with([&](HelloGate& g) { return g.verdict(*attempts, true, now); });
    if (const auto* waiting = std::get_if<HelloGate::BackingOff>(&verdict)) {
      const int64_t left = secondsLeft(waiting->until, now);
      refuse(viewer, tooManyAttempts(left));
      core_.logHello(viewer, std::string(backingOffNote) + " · faltam " + std::to_string(left) + " s · conexão encerrada",
                     h.deviceId);
      return;
    }
  }

  // 2. Credential.
  const auto credential = TunnelProof::credential(h.token, view(h.proof), overIroh, core_.config.token,
                                                  view(macNode), view(peer));
  if (!credential) {
    channel.noteTokenRejected(viewer);
    if (attempts) {
      const auto now = HostClock::wallNow();
      backoff_.with([&](HelloGate& g) { g = g.tokenRejected(*attempts, now); });
    }
    refuse(viewer, sm::Error::badToken);
    core_.logHello(viewer, h.proof ? "prova do túnel não confere · conexão encerrada" : "token inválido · conexão encerrada",
                   h.deviceId);
    return;
  }
  if (attempts) backoff_.with([&](HelloGate& g) { g = g.helloAccepted(*attempts); });
  if (*credential == TunnelProof::Credential::legacyToken)
    core_.logHello(viewer, named(h.device, "aparelho") + std::string(legacyHelloNote), h.deviceId);

  // The assistant's worker lives on this Mac: over the home network its role
  // is honoured only from a loopback address, since a link from elsewhere
  // would get her rights. (The tunnel's verdict refuses it itself; the
  // companion's welcome turns away a "local" link that is not this Mac's.)
  const bool isAgent = h.role && *h.role == Viewer::agentRole;
  if (!overIroh && isAgent && !LocalRole::isLoopback(view(channel.remoteHost(viewer)))) {
    refuse(viewer, sm::Error::roleNotAllowed);
    core_.logHello(viewer, device + " recusado · o papel " + LogLine::field(*h.role) + " só vale deste Mac", h.deviceId);
    return;
  }

  // 3. Trust.
  const auto& book = core_.callbacks.trustBook;
  const TrustedDevices trusted = book ? book->current() : TrustedDevices{};
  const auto verdict = IrohHello::verdict(overIroh, view(h.role), view(peer), view(h.clientId), view(h.deviceId), trusted);
  if (verdict.kind == IrohHello::Kind::refuse) {
    refuse(viewer, verdict.reason);
    core_.logHello(viewer, device + " recusado pelo iroh · " + verdict.reason, h.deviceId);
    return;
  }
  // The Mac's list of devices is bounded: a device it does not know yet is
  // turned away once the list is full, and no known device loses its place.
  // A device turned away is not trusted either, so the trust book stays
  // within the list's bound too.
  const bool roleKeepsNoRecord = isAgent || (h.role && *h.role == LocalRole::name);
  if (h.deviceId && !h.deviceId->empty() && !roleKeepsNoRecord && core_.callbacks.deviceRoom &&
      !core_.callbacks.deviceRoom(*h.deviceId)) {
    refuse(viewer, tooManyDevices(PairedDeviceList::maxDevices));
    core_.logHello(viewer, device + " recusado · a lista de aparelhos deste Mac está cheia", h.deviceId);
    return;
  }

  std::optional<Link::Trust> pendingTrust;
  const bool wantsTrust = verdict.kind == IrohHello::Kind::welcome || verdict.trust;
  if (wantsTrust && h.clientId && h.deviceId && book) {
    // Over the tunnel the client id is the peer's own key, proved by the
    // tunnel: its place is taken now, or the hello is refused. On the home
    // network it is only a claim until the device signs the key challenge.
    if (overIroh && h.clientId == peer) {
      if (!claimPlace(*h.deviceId)) {
        refuse(viewer, tooManyDevices(PairedDeviceList::maxDevices));
        core_.logHello(viewer, device + " recusado · a lista de aparelhos deste Mac está cheia", h.deviceId);
        return;
      }
      book->record(*h.clientId, *h.deviceId, h.device);
    } else {
      pendingTrust = Link::Trust{*h.clientId, *h.deviceId, h.device};
    }
  }

  // 4. The link takes full-size messages from here on (uploads and clipboard
  // parts are larger than a hello may be), on the home network as through the tunnel;
  // the links of one proven device share one budget for them.
  channel.helloAccepted(viewer);
  if (overIroh && welcome_.tunnelEntry) welcome_.tunnelEntry(h.clientId, h.device);

  links_.with([&](auto& links) {
    auto& link = links[viewer];
    link.deviceId = h.deviceId;
    link.pendingTrust = pendingTrust;
  });

  // 5. The companion.
  if (h.role && *h.role == LocalRole::name) {
    if (welcome_.helloLocal) welcome_.helloLocal(viewer, h.device, h.deviceId);
    return;
  }

  // 6. The tunnel answer proof.
  std::optional<std::string> macProof;
  if (*credential == TunnelProof::Credential::proof && h.nonce && peer)
    macProof = TunnelProof::mac(core_.config.token, *h.nonce, *peer);

  // 7. The account gate. A non-loopback agent was refused above.
  const bool authed = !core_.callbacks.requiresAccount || (isAgent && LocalRole::isLoopback(view(channel.remoteHost(viewer)))) ||
                      helloDeskAsk(welcome_.hasAccount);
  if (authed)
    authenticated(viewer, h, overIroh, peer, macProof);
  else
    accountless(viewer, h, macProof);
}

void HelloDesk::authenticated(ViewerId viewer, const client::Hello& h, bool overIroh,
                              const std::optional<std::string>& peer, const std::optional<std::string>& macProof) {
  auto& channel = *core_.channel;
  const std::string device = named(h.device, EngineCore::unnamedDevice);
  const bool isAgent = h.role && *h.role == Viewer::agentRole;

  channel.markAuthed(viewer, h.protocolVersion);

  std::optional<std::string> provenKey;
  std::optional<std::string> challenge;
  if (overIroh) {
    if (h.clientId && h.clientId == peer) provenKey = h.clientId;
  } else if (!isAgent && h.clientId && !h.clientId->empty() && core_.callbacks.tlsFingerprint) {
    challenge = DeviceKeyProof::challenge();
  }
  core_.withViewer(viewer, [&](Viewer& v) {
    v.clientId = h.clientId;
    v.provenKey = provenKey;
    v.challenge = challenge;
  });

  if (!overIroh && !isAgent) {
    std::string line = device + " · desafio da chave ";
    if (challenge)
      line += "enviado";
    else
      line += std::string("não enviado (clientId ") + (h.clientId ? "presente" : "ausente") + ", TLS " +
              (core_.callbacks.tlsFingerprint ? "com" : "sem") + " impressão)";
    core_.logHello(viewer, line, h.deviceId);
  }

  if (h.paused) channel.setVideoPaused(viewer, true);
  channel.setDevice(viewer, h.device);

  std::string connected = device + " conectou";
  if (auto address = channel.remoteAddress(viewer)) connected += " · " + *address;
  core_.logHello(viewer, connected, h.deviceId, EngineCore::linesANewLinkBrings);

  channel.send(viewer, answer(h, false, macProof, challenge));

  core_.withViewer(viewer, [&](Viewer& v) {
    v.deviceId = h.deviceId;
    v.role = h.role;
    v.have = h.have;
    v.protocolVersion = h.protocolVersion;
    v.contextMenus = h.contextMenus && !isAgent;
    if (h.screenWidth > 0 && h.screenHeight > 0)
      v.screen = Viewer::Size{static_cast<double>(h.screenWidth), static_cast<double>(h.screenHeight)};
  });

  core_.emitStatus();
  if (welcome_.recountAwake) welcome_.recountAwake();
  if (!isAgent && welcome_.sessionOpened) welcome_.sessionOpened(viewer);

  const auto record = core_.viewer(viewer);
  if (record && record->isPersonMain()) {
    if (welcome_.stayAwakeOption) channel.send(viewer, sm::StayAwake{welcome_.stayAwakeOption()});
    if (welcome_.personMainExtras) welcome_.personMainExtras(viewer);
  }

  if (h.deviceId) {
    // Her own link is no device of the owner's: seen, it would join the paired devices.
    if (!isAgent && core_.callbacks.onDeviceSeen) core_.callbacks.onDeviceSeen(*h.deviceId, h.device);
    if (provenKey && !isAgent && core_.callbacks.onDeviceProven && claimPlace(*h.deviceId))
      core_.callbacks.onDeviceProven(*h.deviceId, h.device);
    const bool pane = h.role && *h.role == Viewer::paneRole;
    if (!pane && welcome_.reclaimParkedTabs) welcome_.reclaimParkedTabs(*h.deviceId, viewer);
  }

  if (!isAgent && welcome_.viewerExtras) welcome_.viewerExtras(viewer);
  if (welcome_.firstPicture) welcome_.firstPicture(viewer);

  // The assistant starts paused while the owner has the Mac.
  if (isAgent && core_.presence.get() == OwnerPhase::ownerHasMac) {
    sm::AgentEvent paused;
    paused.kind = AgentEventKind::paused;
    channel.send(viewer, paused);
  }

  if (welcome_.ownerPresenceChanged) welcome_.ownerPresenceChanged(viewer);

  if (Viewer::receivesWallpaper(h.role) && welcome_.sendWallpaper)
    welcome_.sendWallpaper(viewer, record ? record->screen : std::nullopt, h.have.wallpaperPlan());
}

void HelloDesk::accountless(ViewerId viewer, const client::Hello& h, const std::optional<std::string>& macProof) {
  auto& channel = *core_.channel;
  channel.markAccountless(viewer);
  channel.setDevice(viewer, h.device);
  channel.send(viewer, answer(h, true, macProof, std::nullopt));
  channel.send(viewer, sm::Error{std::string(AccountGate::required)});
  if (welcome_.setupState) channel.send(viewer, welcome_.setupState(viewer));
  core_.logHello(viewer,
                 named(h.device, EngineCore::unnamedDevice) +
                     " conectou · este Mac ainda não tem conta Wendrel · só a conta passa",
                 h.deviceId);
}

sm::AuthOk HelloDesk::answer(const client::Hello& h, bool accountlessViewer, const std::optional<std::string>& macProof,
                             const std::optional<std::string>& challenge) const {
  const bool isAgent = h.role && *h.role == Viewer::agentRole;
  sm::AuthOk ok;
  ok.hostName = welcome_.hostName.empty() ? processHostName() : welcome_.hostName;
  ok.family = welcome_.family;
  if (welcome_.familyNow)
    if (auto now = welcome_.familyNow(); !now.empty()) ok.family = std::move(now);
  ok.version = welcome_.version;
  ok.macProof = macProof;
  if (accountlessViewer) return ok;
  ok.agent = helloDeskAsk(welcome_.hasAgent);
  ok.terminal = helloDeskAsk(welcome_.terminalOn);
  if (!isAgent && core_.callbacks.irohAdvert) {
    if (auto advert = core_.callbacks.irohAdvert()) ok.iroh = advert->json();
  }
  if (h.protocolVersion >= 4 && welcome_.nativeBase) ok.scaleBase = welcome_.nativeBase();
  ok.challenge = challenge;
  ok.capabilities = capabilities(isAgent);
  return ok;
}

std::vector<std::string> HelloDesk::capabilities(bool agentRole) const {
  HostCapabilities::Context context;
  context.micFeedPresent = helloDeskAsk(welcome_.micFeedPresent);
  context.micDriverBundled = helloDeskAsk(welcome_.micDriverBundled);
  context.updateHandlerWired = static_cast<bool>(core_.callbacks.onHostUpdateRequest);
  context.terminalAvailable = helloDeskAsk(welcome_.terminalAvailable);
  context.lidAwakeSupported = helloDeskAsk(welcome_.lidAwakeSupported);
  context.agentRole = agentRole;
  return HostCapabilities::advertised(core_.trials, context);
}

void HelloDesk::deviceKeyProven(ViewerId viewer) {
  std::optional<std::string> deviceId;
  const auto trust = links_.with([&](auto& links) -> std::optional<Link::Trust> {
    auto it = links.find(viewer);
    if (it == links.end()) return std::nullopt;
    deviceId = it->second.deviceId;
    if (!it->second.pendingTrust) return std::nullopt;
    return std::exchange(it->second.pendingTrust, std::nullopt);
  });
  if (!deviceId || deviceId->empty()) return;
  // Only now does the device keep a place in the Mac's list of devices, and
  // the trust book follows the list: a device left without a place is not trusted.
  if (!claimPlace(*deviceId)) {
    core_.logHello(viewer, named(core_.channel->deviceName(viewer), "aparelho") +
                               " · chave provada, mas a lista de aparelhos deste Mac está cheia · não guardado",
                   deviceId);
    return;
  }
  if (trust && core_.callbacks.trustBook) core_.callbacks.trustBook->record(trust->client, trust->deviceId, trust->name);
  if (core_.callbacks.onDeviceProven) core_.callbacks.onDeviceProven(*deviceId, core_.channel->deviceName(viewer));
}

bool HelloDesk::claimPlace(const std::string& deviceId) const {
  return !core_.callbacks.claimDevicePlace || core_.callbacks.claimDevicePlace(deviceId);
}

}  // namespace corvane
