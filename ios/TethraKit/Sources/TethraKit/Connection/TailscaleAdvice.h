#pragma once
// Tailscale, the owner's private network: recognising its addresses and
// machine names, telling whether this device's own Tailscale interface is up,
// and the advice shown when the Mac is reachable only through it and is not
// answering.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tethra {

struct TailscaleAdvice {
  enum class Kind { turnOn, restart, offline };
  Kind kind = Kind::turnOn;

  static constexpr double offAfter = 6;     // s before advising turnOn or offline
  static constexpr double stuckAfter = 15;  // s before advising restart
  // Tailscale's machine names end in "." + this domain.
  static constexpr std::string_view machineDomain = "ts.net";
  static constexpr std::string_view appURL = "tailscale://";
  static constexpr std::string_view storeURL = "https://apps.apple.com/app/tailscale/id1470499037";

  // Tailscale's IPv6 range (any case), a machine name, or an IPv4 address in 100.64.0.0/10.
  static bool isTailscale(std::string_view host);
  // `waiting`: seconds the client has been trying to reach the Mac.
  static std::optional<TailscaleAdvice> advice(const std::vector<std::string>& hosts, bool tunnelUp, bool online,
                                               double waiting);

  std::string title(std::string_view device) const;
  std::string_view detail() const;
  bool opensTailscale() const { return kind != Kind::offline; }

  friend bool operator==(const TailscaleAdvice&, const TailscaleAdvice&) = default;
};

namespace TailscaleTunnel {
using InterfaceAddress = std::pair<std::string, std::string>;  // interface name, numeric address
// Every IPv4 and IPv6 address of this device's interfaces; empty when the list cannot be read.
std::vector<InterfaceAddress> interfaceAddresses();
// True when an interface named like a tunnel ("utun…", or "tailscale…" as
// Linux names Tailscale's own) carries a Tailscale address.
bool isUp(const std::vector<InterfaceAddress>& interfaces);
bool isUp();
}  // namespace TailscaleTunnel

}  // namespace tethra
