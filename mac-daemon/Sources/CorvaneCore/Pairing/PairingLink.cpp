#include "CorvaneCore/Pairing/PairingLink.h"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include <charconv>
#include <set>

#include "CorvaneCore/Crypto.h"
#include "CorvaneCore/Hex.h"
#include "CorvaneCore/Pairing/TextTools.h"

namespace corvane {

std::vector<int64_t> PairingAddresses::numericPieces(std::string_view text) {
  std::vector<int64_t> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto dot = text.find('.', start);
    if (dot == std::string_view::npos) dot = text.size();
    auto piece = text.substr(start, dot - start);
    if (!piece.empty()) {
      int64_t n = 0;
      auto [p, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), n);
      if (ec == std::errc() && p == piece.data() + piece.size()) out.push_back(n);
    }
    if (dot == text.size()) break;
    start = dot + 1;
  }
  return out;
}

bool PairingAddresses::isTailscale(std::string_view text) {
  auto n = numericPieces(text);
  return n.size() == 4 && n[0] == 100 && n[1] >= 64 && n[1] <= 127;
}

bool PairingAddresses::isLinkLocal(std::string_view text) { return text.substr(0, 8) == "169.254."; }
bool PairingAddresses::isLoopback(std::string_view text) { return text.substr(0, 4) == "127."; }

std::vector<std::string> PairingAddresses::unique(const std::vector<std::string>& list) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const auto& raw : list) {
    std::string t(TextTools::trimmed(raw));
    if (t.empty() || !seen.insert(t).second) continue;
    out.push_back(std::move(t));
  }
  return out;
}

std::vector<std::string> PairingAddresses::ordered(std::optional<std::string_view> tailscale,
                                                   const std::vector<std::string>& lan,
                                                   std::optional<std::string_view> bonjourHost) {
  std::vector<std::string> all;
  if (tailscale) all.emplace_back(*tailscale);
  for (const auto& a : lan)
    if (!isLinkLocal(a) && !isLoopback(a) && !isTailscale(a)) all.push_back(a);
  if (bonjourHost) all.emplace_back(*bonjourHost);
  return unique(all);
}

namespace {
boost::urls::encoding_opts plainOpts() {
  boost::urls::encoding_opts o;
  o.space_as_plus = false;
  return o;
}

std::optional<std::string> build(const std::vector<std::string>& list, bool writeHosts, int64_t port,
                                 std::string_view token, std::optional<std::string_view> fingerprint) {
  if (list.empty()) return std::nullopt;
  boost::urls::url u;
  u.set_scheme(PairingLink::scheme);
  u.set_encoded_host(PairingLink::host);
  auto params = u.params(plainOpts());
  params.append({"host", list.front()});
  params.append({"port", std::to_string(port)});
  params.append({"token", token});
  if (writeHosts && list.size() >= 2) {
    std::string joined;
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (i) joined.push_back(',');
      joined += list[i];
    }
    params.append({"hosts", joined});
  }
  if (fingerprint && !fingerprint->empty()) params.append({PairingLink::fingerprintItem, *fingerprint});
  return std::string(u.buffer());
}
}  // namespace

std::optional<std::string> PairingLink::url(std::string_view host, int64_t port, std::string_view token,
                                            std::optional<std::string_view> fingerprint) {
  return build(PairingAddresses::unique({std::string(host)}), false, port, token, fingerprint);
}

std::optional<std::string> PairingLink::url(const std::vector<std::string>& hosts, int64_t port,
                                            std::string_view token, std::optional<std::string_view> fingerprint) {
  return build(PairingAddresses::unique(hosts), true, port, token, fingerprint);
}

std::optional<PairingLink::Parsed> PairingLink::parse(std::string_view text) {
  auto r = boost::urls::parse_uri(text);
  if (!r) return std::nullopt;
  auto u = *r;
  if (TextTools::lowered(u.scheme()) != scheme) return std::nullopt;
  if (TextTools::lowered(u.host()) != host) return std::nullopt;
  // An empty query holds none of the link's items; and Boost.URL 1.81 reads
  // past the text when it walks the parameters of an empty query before a fragment.
  if (!u.has_query() || u.encoded_query().empty()) return std::nullopt;
  std::optional<std::string> hostItem, portItem, tokenItem, hostsItem, fpItem;
  for (auto p : u.params(plainOpts())) {
    if (!p.has_value) continue;
    auto set = [&](std::optional<std::string>& slot) {
      if (!slot) slot = p.value;
    };
    if (p.key == "host") set(hostItem);
    else if (p.key == "port") set(portItem);
    else if (p.key == "token") set(tokenItem);
    else if (p.key == "hosts") set(hostsItem);
    else if (p.key == fingerprintItem) set(fpItem);
  }
  if (!hostItem || hostItem->empty() || !tokenItem || tokenItem->empty() || !portItem) return std::nullopt;
  int64_t port = 0;
  auto [end, ec] = std::from_chars(portItem->data(), portItem->data() + portItem->size(), port);
  if (ec != std::errc() || end != portItem->data() + portItem->size() || port < 1 || port > 65535)
    return std::nullopt;
  Parsed out;
  out.host = *hostItem;
  out.port = port;
  out.token = *tokenItem;
  if (fpItem && !fpItem->empty()) out.fingerprint = *fpItem;
  std::vector<std::string> hosts;
  if (hostsItem) {
    std::string_view all = *hostsItem;
    std::size_t start = 0;
    while (start <= all.size()) {
      auto comma = all.find(',', start);
      if (comma == std::string_view::npos) comma = all.size();
      if (comma > start) hosts.emplace_back(all.substr(start, comma - start));
      if (comma == all.size()) break;
      start = comma + 1;
    }
  }
  hosts.push_back(*hostItem);
  out.hosts = PairingAddresses::unique(hosts);
  return out;
}

std::string PairingProof::of(std::string_view text) { return Hex::encode(Crypto::sha256(Crypto::view(text))); }

}  // namespace corvane
