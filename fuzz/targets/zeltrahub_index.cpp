// The public skills index through the ZeltraHub reader, the matcher and the cache's round trip.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "CorvaneCore/Agent/ZeltraHubCache.h"
#include "CorvaneCore/Agent/ZeltraHubCatalog.h"
#include "CorvaneCore/Agent/ZeltraHubMatcher.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace corvane;
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto skills = ZeltraHubCatalog::skills(in);
  if (!skills) return 0;
  if (skills->empty()) std::abort();
  std::set<std::string> lowered;
  for (const auto& s : *skills) {
    if (!ZeltraHubSkill::isValidName(s.slug) || (s.owner && !ZeltraHubSkill::isValidName(*s.owner))) std::abort();
    if (ZeltraHubSkill::slugOfId(s.id()) != s.slug) std::abort();
    std::string key = s.slug;
    for (char& c : key)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (!lowered.insert(key).second) std::abort();
  }
  ZeltraHubMatcher matcher(*skills);
  const std::set<std::string> installed{skills->front().id()};
  for (const auto& s : *skills) {
    auto found = matcher.candidates("com.example.app", s.slug, 2, installed);
    if (found.size() > 2 + installed.size()) std::abort();
  }
  const ZeltraHubCache cache{HostClock::WallTime(std::chrono::seconds(1'769'850'900)), *skills};
  auto bytes = cache.encoded();
  if (!bytes || ZeltraHubCache::decode(*bytes) != cache) std::abort();
  return 0;
}
