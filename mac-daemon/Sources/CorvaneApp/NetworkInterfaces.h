#pragma once
// The IPv4 addresses and the local network name this machine can be reached
// under. Read afresh on every call; failures give fewer answers, never errors.
#include <optional>
#include <string>
#include <vector>

namespace corvane::NetworkInterfaces {

struct Address {
  std::string interface;  // e.g. en0, utun3
  std::string address;    // dotted decimal
  bool operator==(const Address&) const = default;
};

std::vector<Address> ipv4Addresses();
// The first address in 100.64.0.0/10 (Tailscale's range, as the pairing
// addresses judge it), on any interface.
std::optional<std::string> tailscaleIPv4();
std::optional<std::string> tailscaleIPv4(const std::vector<Address>& addresses);
// Addresses of the machine's Ethernet and Wi-Fi interfaces: names beginning with
// "en" (a Mac's, and Linux's predictable names such as enp3s0), "eth" or "wl"
// (Linux's classic and wireless names). Bridges, tunnels and containers' links are left out.
std::vector<std::string> lanIPv4Addresses();
std::vector<std::string> lanIPv4Addresses(const std::vector<Address>& addresses);
// The local host name followed by ".local", or none without a name.
std::optional<std::string> bonjourHostName();
std::optional<std::string> bonjourHostName(const std::string& localHostName);

}  // namespace corvane::NetworkInterfaces
