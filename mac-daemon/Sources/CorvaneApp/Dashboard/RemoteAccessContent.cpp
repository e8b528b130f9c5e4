#include "CorvaneApp/Dashboard/RemoteAccessContent.h"

#include <boost/url/parse.hpp>

#include "CorvaneApp/PackageInfo.h"

namespace corvane {

RemoteAccessContent RemoteAccessContent::make(const std::optional<std::string>& tailscaleIP) {
  RemoteAccessContent c;
  c.on = tailscaleIP.has_value();
  if (c.on) {
    c.symbol = "checkmark.shield.fill";
    c.color = KitColor::green;
    c.title = "Remote access is on";
    c.detail = "Wendrel is reachable away from home through Tailscale.";
    c.address = tailscaleIP;
  } else {
    c.symbol = "globe";
    c.color = KitColor::indigo;
    c.title = "Use Wendrel away from home";
    c.detail = "Follow the steps below to reach your Mac from anywhere.";
  }
  return c;
}

bool RemoteAccessContent::openable(std::string_view address) {
  auto url = boost::urls::parse_absolute_uri(address);
  if (!url) return false;
  const auto scheme = url->scheme();
  return (scheme == "https" || scheme == "http") && !url->host().empty();
}

std::optional<std::string> RemoteAccessContent::downloadAddress(const std::filesystem::path& bundle) {
  auto address = PackageInfo::text(bundle, downloadKey);
  if (!address || !openable(*address)) return std::nullopt;
  return address;
}

TailscaleMarkGeometry TailscaleMarkGeometry::of(double size) {
  TailscaleMarkGeometry g;
  g.size = size;
  g.dot = size / 4.2;
  g.gap = (size - 3 * g.dot) / 2;
  return g;
}

}  // namespace corvane
