#include "CorvaneCore/Wire/LocalRole.h"

#include <algorithm>

namespace corvane::LocalRole {

bool isLoopback(std::optional<std::string_view> host) {
  if (!host) return false;
  std::string_view h = host->substr(0, host->find('%'));
  return h == "::1" || h == "127.0.0.1" || h.starts_with("127.") || h == "::ffff:127.0.0.1";
}

bool reachesLocal(std::string_view serverKindName) {
  return std::find(reachingLocal.begin(), reachingLocal.end(), serverKindName) != reachingLocal.end();
}

}  // namespace corvane::LocalRole
