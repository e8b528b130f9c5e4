#include "CorvaneCore/Link/ConnectedDevice.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace corvane {

std::string_view ConnectedDevice::label(Route r) {
  switch (r) {
    case Route::thisMac:
      return "this Mac";
    case Route::network:
      return "Wi\u2011Fi";
    case Route::tailscale:
      return "Tailscale";
    case Route::relay:
      return "Relay";
  }
  return "";
}

const std::set<std::string, std::less<>>& ConnectedDevice::uncountedRoles() {
  static const std::set<std::string, std::less<>> roles{"agent", "local"};
  return roles;
}

bool ConnectedDevice::isTailscale(std::string_view host) {
  std::vector<int64_t> numbers;
  std::size_t i = 0;
  while (i <= host.size()) {
    std::size_t dot = host.find('.', i);
    if (dot == std::string_view::npos) dot = host.size();
    std::string_view part = host.substr(i, dot - i);
    if (!part.empty()) {
      // A decimal integer: optional sign and digits (larger values are still numbers).
      std::string_view digits = part;
      if (digits.front() == '+' || digits.front() == '-') digits.remove_prefix(1);
      if (!digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        int64_t v = 0;
        auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
        if (ec == std::errc{} && p == digits.data() + digits.size()) {
          numbers.push_back(part.front() == '-' ? -v : v);
        }
      }
    }
    i = dot + 1;
  }
  if (numbers.size() == 4) return numbers[0] == 100 && numbers[1] >= 64 && numbers[1] <= 127;
  std::string lower(host);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower.starts_with("fd7a:115c:a1e0");
}

ConnectedDevice::Route ConnectedDevice::routeOf(std::optional<std::string_view> address) {
  if (!address) return Route::network;
  if (address->starts_with("iroh")) return Route::relay;
  std::string_view host = *address;
  if (auto colon = host.rfind(':'); colon != std::string_view::npos) host = host.substr(0, colon);
  // A listener on both address families names an IPv4 peer in IPv6 form: "::ffff:127.0.0.1".
  if (host.starts_with("[")) host.remove_prefix(1);
  if (host.ends_with("]")) host.remove_suffix(1);
  if (host.size() > 7 && (host.starts_with("::ffff:") || host.starts_with("::FFFF:")) &&
      host.find('.') != std::string_view::npos)
    host.remove_prefix(7);
  if (host.starts_with("::1") || host.starts_with("127.")) return Route::thisMac;
  if (isTailscale(host)) return Route::tailscale;
  return Route::network;
}

namespace {
std::string_view trimSpacesAndTabs(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}
}  // namespace

std::vector<ConnectedDevice> ConnectedDevice::list(const std::vector<Connection>& connections,
                                                   std::optional<std::string_view> conductor) {
  std::vector<ConnectedDevice> out;
  std::set<std::string, std::less<>> taken;
  for (const auto& c : connections) {
    if (c.role && uncountedRoles().contains(*c.role)) continue;
    if (!taken.insert(c.identity).second) continue;
    ConnectedDevice d;
    d.identity = c.identity;
    std::string_view name = c.name ? trimSpacesAndTabs(*c.name) : std::string_view{};
    d.name = name.empty() ? std::string(unnamed) : std::string(name);
    d.route = routeOf(c.address ? std::optional<std::string_view>(*c.address) : std::nullopt);
    d.isConductor = conductor && *conductor == c.identity;
    out.push_back(std::move(d));
  }
  return out;
}

std::string ConnectedDevice::menuTitle(bool streaming) const {
  return name + " \u2014 " + (streaming && isConductor ? "streaming" : "app open") + " \u00b7 " +
         std::string(label(route));
}

}  // namespace corvane
