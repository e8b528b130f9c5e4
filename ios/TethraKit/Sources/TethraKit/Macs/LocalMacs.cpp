#include "TethraKit/Macs/LocalMacs.h"

#include <algorithm>
#include <set>

namespace tethra {

std::vector<std::string> LocalHosts::addresses() { return {}; }

std::vector<MacEntry> LocalMacFilter::remote(const std::vector<MacEntry>& macs, const std::vector<std::string>& ownHosts) {
  const std::set<std::string> own(ownHosts.begin(), ownHosts.end());
  if (own.empty()) return macs;
  std::vector<MacEntry> out;
  for (const auto& m : macs)
    if (std::none_of(m.hosts.begin(), m.hosts.end(), [&](const std::string& h) { return own.count(h) > 0; }))
      out.push_back(m);
  return out;
}

std::optional<std::string> LocalMacFilter::activeId(const std::optional<std::string>& id,
                                                    const std::vector<MacEntry>& macs) {
  if (id && std::any_of(macs.begin(), macs.end(), [&](const MacEntry& m) { return m.id == *id; })) return id;
  if (!macs.empty()) return macs.front().id;
  return std::nullopt;
}

}  // namespace tethra
