#include "TethraKit/Connection/MacEntry.h"

#include <algorithm>
#include <cctype>

namespace tethra {

namespace mac_entry_detail {
std::string lowered(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return out;
}
}  // namespace mac_entry_detail

std::string MacEntry::address() const {
  return port == MirrorConfig::defaultPort ? host : host + ":" + std::to_string(port);
}

std::string MacEntry::displayName() const { return name && !name->empty() ? *name : host; }

bool MacEntry::isSameMac(const MirrorConfig& config) const {
  if (port != config.port) return false;
  if (token == config.token) return true;
  return fingerprint && config.fingerprint &&
         mac_entry_detail::lowered(*fingerprint) == mac_entry_detail::lowered(*config.fingerprint);
}

bool AppLinkScheme::accepts(std::string_view scheme) {
  auto s = mac_entry_detail::lowered(scheme);
  return s == "wendrel" || s == "tethra";
}

}  // namespace tethra
