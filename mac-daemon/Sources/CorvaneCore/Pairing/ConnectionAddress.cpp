#include "CorvaneCore/Pairing/ConnectionAddress.h"

#include <algorithm>
#include <array>

#include "CorvaneCore/JsonRead.h"
#include "CorvaneCore/Pairing/PairingLink.h"
#include "CorvaneCore/Pairing/TextTools.h"

namespace corvane {

namespace {
constexpr std::array<std::string_view, 6> kKinds = {"tailscale", "lan", "ipv6", "internet", "loopback", "tunnel"};

bool isPrivateV4(std::string_view address) {
  auto n = PairingAddresses::numericPieces(address);
  if (n.size() != 4) return false;
  return n[0] == 10 || (n[0] == 192 && n[1] == 168) || (n[0] == 172 && n[1] >= 16 && n[1] <= 31);
}
}  // namespace

std::string_view ConnectionAddress::text(Kind k) { return kKinds[static_cast<std::size_t>(k)]; }

std::optional<ConnectionAddress::Kind> ConnectionAddress::kindFrom(std::string_view raw) {
  for (std::size_t i = 0; i < kKinds.size(); ++i)
    if (kKinds[i] == raw) return static_cast<Kind>(i);
  return std::nullopt;
}

std::string ConnectionAddress::unmapped(std::string_view address) {
  constexpr std::string_view prefix = "::ffff:";
  if (address.size() > prefix.size() && TextTools::lowered(address.substr(0, prefix.size())) == prefix) {
    const auto rest = address.substr(prefix.size());
    if (rest.find(':') == std::string_view::npos && std::count(rest.begin(), rest.end(), '.') == 3 &&
        PairingAddresses::numericPieces(rest).size() == 4)
      return std::string(rest);
  }
  return std::string(address);
}

ConnectionAddress::Kind ConnectionAddress::kind(std::string_view address) {
  std::string a = TextTools::lowered(address);
  std::string_view v = a;
  if (PairingAddresses::isTailscale(v) || v.substr(0, 15) == "fd7a:115c:a1e0:") return Kind::tailscale;
  if (v.substr(0, 4) == "127." || v == "::1") return Kind::loopback;
  if (v.find(':') != std::string_view::npos) return v.substr(0, 5) == "fe80:" ? Kind::lan : Kind::ipv6;
  if (isPrivateV4(v)) return Kind::lan;
  if (v.substr(0, 8) == "169.254.") return Kind::lan;
  return Kind::internet;
}

TailscalePeerPath TailscalePeerPath::reading(std::string_view status, std::string_view address) {
  auto root = jr::parseObject(status);
  if (!root) return {};
  const auto* peers = jr::objectAt(*root, "Peer");
  if (!peers) return {};
  // "Peer" must map names to peer objects throughout, as Tailscale writes it.
  for (const auto& kv : *peers)
    if (!kv.value().is_object()) return {};
  for (const auto& kv : *peers) {
    const auto& peer = kv.value().get_object();
    auto ips = jr::textList(peer, "TailscaleIPs");
    if (!ips || std::find(ips->begin(), ips->end(), address) == ips->end()) continue;
    const auto* active = jr::find(peer, "Active");
    if (!active || !active->is_bool() || !active->get_bool()) return {};
    if (auto p = jr::nonEmptyText(peer, "PeerRelay")) return {Kind::peerRelay, std::string(*p)};
    if (auto c = jr::nonEmptyText(peer, "CurAddr")) return {Kind::direct, std::string(*c)};
    if (auto r = jr::nonEmptyText(peer, "Relay")) return {Kind::relay, std::string(*r)};
    return {};
  }
  return {};
}

std::string TailscalePeerPath::kindText() const {
  switch (kind) {
    case Kind::direct:
      return "direto";
    case Kind::relay:
      return "relay " + detail;
    case Kind::peerRelay:
      return "peer relay";
    case Kind::unread:
      break;
  }
  return "sem leitura";
}

std::string TailscalePeerPath::label() const {
  switch (kind) {
    case Kind::direct:
      return "direto " + detail;
    case Kind::relay:
      return "relay " + detail;
    case Kind::peerRelay:
      return "peer relay " + detail;
    case Kind::unread:
      break;
  }
  return "sem leitura";
}

}  // namespace corvane
