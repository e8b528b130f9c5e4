#include "TethraKit/Connection/TailscaleAdvice.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <sys/socket.h>

#include <charconv>

namespace tethra {

namespace {

std::string tailscaleLowered(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool validUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
    i += n;
  }
  return true;
}

}  // namespace

bool TailscaleAdvice::isTailscale(std::string_view host) {
  std::string h = tailscaleLowered(host);
  if (h.rfind("fd7a:115c:a1e0:", 0) == 0) return true;
  std::string suffix = "." + std::string(machineDomain);
  if (h.size() >= suffix.size() && h.compare(h.size() - suffix.size(), suffix.size(), suffix) == 0) return true;
  std::vector<long long> numbers;
  std::size_t start = 0;
  while (start <= h.size()) {
    std::size_t dot = h.find('.', start);
    if (dot == std::string::npos) dot = h.size();
    std::string_view piece(h.data() + start, dot - start);
    // A part reads as an integer with an optional sign ("+100" is 100).
    if (piece.size() > 1 && piece.front() == '+' && piece[1] != '-') piece.remove_prefix(1);
    if (!piece.empty()) {
      long long n = 0;
      auto [p, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), n);
      if (ec == std::errc() && p == piece.data() + piece.size()) numbers.push_back(n);
    }
    start = dot + 1;
  }
  return numbers.size() == 4 && numbers[0] == 100 && numbers[1] >= 64 && numbers[1] <= 127;
}

std::optional<TailscaleAdvice> TailscaleAdvice::advice(const std::vector<std::string>& hosts, bool tunnelUp,
                                                       bool online, double waiting) {
  if (!online) {
    if (waiting >= offAfter) return TailscaleAdvice{Kind::offline};
    return std::nullopt;
  }
  bool anyTailscale = false;
  for (const auto& h : hosts) anyTailscale = anyTailscale || isTailscale(h);
  if (!anyTailscale) return std::nullopt;
  if (tunnelUp) {
    if (waiting >= stuckAfter) return TailscaleAdvice{Kind::restart};
    return std::nullopt;
  }
  if (waiting >= offAfter) return TailscaleAdvice{Kind::turnOn};
  return std::nullopt;
}

std::string TailscaleAdvice::title(std::string_view device) const {
  switch (kind) {
    case Kind::turnOn: return "Tailscale is off on this " + std::string(device);
    case Kind::restart: return "Can\u2019t reach your Mac through Tailscale";
    case Kind::offline: return "This " + std::string(device) + " has no internet";
  }
  return {};
}

std::string_view TailscaleAdvice::detail() const {
  switch (kind) {
    case Kind::turnOn: return "Away from home, Wendrel reaches your Mac through Tailscale. Open it and turn it on.";
    case Kind::restart: return "Tailscale may be stuck. Open it, turn it off and on again.";
    case Kind::offline: return "Turn on Wi\u2011Fi or mobile data to reach your Mac.";
  }
  return {};
}

std::vector<TailscaleTunnel::InterfaceAddress> TailscaleTunnel::interfaceAddresses() {
  std::vector<InterfaceAddress> out;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return out;
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    if (!a->ifa_addr) continue;
    int family = a->ifa_addr->sa_family;
    if (family != AF_INET && family != AF_INET6) continue;
    char buffer[1025];
    socklen_t length = family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
    if (getnameinfo(a->ifa_addr, length, buffer, sizeof(buffer), nullptr, 0, NI_NUMERICHOST) != 0) continue;
    std::string address(buffer);
    out.emplace_back(a->ifa_name ? a->ifa_name : "", validUtf8(address) ? address : std::string());
  }
  freeifaddrs(list);
  return out;
}

bool TailscaleTunnel::isUp(const std::vector<InterfaceAddress>& interfaces) {
  for (const auto& [name, address] : interfaces) {
    bool tunnel = name.rfind("utun", 0) == 0 || name.rfind("tailscale", 0) == 0;
    if (tunnel && TailscaleAdvice::isTailscale(address)) return true;
  }
  return false;
}

bool TailscaleTunnel::isUp() { return isUp(interfaceAddresses()); }

}  // namespace tethra
