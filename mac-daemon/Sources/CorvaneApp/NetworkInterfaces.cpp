#include "CorvaneApp/NetworkInterfaces.h"

#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>

#include "CorvaneCore/Pairing/PairingLink.h"

namespace corvane::NetworkInterfaces {

std::vector<Address> ipv4Addresses() {
  std::vector<Address> out;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return out;
  for (ifaddrs* it = list; it; it = it->ifa_next) {
    if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET) continue;
    char host[1025];
    if (::getnameinfo(it->ifa_addr, sizeof(sockaddr_in), host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0)
      continue;
    out.push_back({it->ifa_name ? it->ifa_name : "", host});
  }
  ::freeifaddrs(list);
  return out;
}

std::optional<std::string> tailscaleIPv4(const std::vector<Address>& addresses) {
  for (const auto& a : addresses) {
    if (PairingAddresses::isTailscale(a.address)) return a.address;
  }
  return std::nullopt;
}
std::optional<std::string> tailscaleIPv4() { return tailscaleIPv4(ipv4Addresses()); }

std::vector<std::string> lanIPv4Addresses(const std::vector<Address>& addresses) {
  std::vector<std::string> out;
  for (const auto& a : addresses) {
    const std::string_view name = a.interface;
    if (name.starts_with("en") || name.starts_with("eth") || name.starts_with("wl")) out.push_back(a.address);
  }
  return out;
}
std::vector<std::string> lanIPv4Addresses() { return lanIPv4Addresses(ipv4Addresses()); }

std::optional<std::string> bonjourHostName(const std::string& localHostName) {
  std::string name = localHostName.substr(0, localHostName.find('.'));
  if (name.empty()) return std::nullopt;
  return name + ".local";
}

std::optional<std::string> bonjourHostName() {
  char buf[256] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0) return std::nullopt;
  return bonjourHostName(std::string(buf));
}

}  // namespace corvane::NetworkInterfaces
