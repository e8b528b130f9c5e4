#include "VornTurnActivity/AppUsage.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

#include "CorvaneCore/JsonRead.h"

namespace tethra {

namespace jr = corvane::jr;

double AppUse::score(Time at) const {
  const double age = std::max(0.0, std::chrono::duration<double>(at - last).count());
  return static_cast<double>(count) * std::exp2(-age / static_cast<double>(halfLife.count()));
}

boost::json::object AppUse::json() const {
  return {{"count", count}, {"last", corvane::referenceSeconds(last)}, {"name", name}};
}

std::optional<AppUse> AppUse::from(const boost::json::object& object) {
  auto count = jr::integer(object, "count");
  auto last = jr::real(object, "last");
  auto name = jr::text(object, "name");
  if (!count || !last || !name) return std::nullopt;
  return AppUse{*count, corvane::fromReferenceSeconds(*last), std::string(*name)};
}

UsageMap AppUsage::recording(std::string_view bundleId, std::string_view name, UsageMap usage, AppUse::Time at) {
  auto it = usage.find(bundleId);
  const int64_t count = it == usage.end() ? 1 : it->second.count + 1;
  usage.insert_or_assign(std::string(bundleId), AppUse{count, at, std::string(name)});
  return usage;
}

std::vector<std::string> AppUsage::ranked(const UsageMap& usage, const std::vector<std::string>& fallback,
                                          AppUse::Time at, std::size_t limit) {
  std::vector<std::pair<double, const std::string*>> scored;
  scored.reserve(usage.size());
  for (const auto& [id, use] : usage) scored.emplace_back(use.score(at), &id);
  std::sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first > b.first;
    return *a.second < *b.second;
  });
  std::vector<std::string> out;
  out.reserve(std::min(limit, scored.size() + fallback.size()));
  for (const auto& [score, id] : scored) {
    if (out.size() == limit) return out;
    out.push_back(*id);
  }
  // Views of the map's keys and the fallback list, which outlive this call.
  std::set<std::string_view> taken;
  for (const auto& [id, use] : usage) taken.insert(id);
  for (const auto& id : fallback) {
    if (out.size() == limit) break;
    if (taken.insert(id).second) out.push_back(id);
  }
  return out;
}

}  // namespace tethra
