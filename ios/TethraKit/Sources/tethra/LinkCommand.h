#pragma once
// tethra link <url> [--yes]: opens a link as the device application would. A
// pairing link goes to `pair`; a quick link (wendrel://app?mac=…&bundle=…)
// opens its app on its Mac, but only with --yes, since any page can carry
// one; an island link (wendrel://rodazi?mac=…) names the Mac whose assistant
// chat it opens.
#include <optional>
#include <string>
#include <vector>

namespace tethra::cli {

class TethraState;

const char* linkUsage();

// What a link comes to: an exit code now, or the command to run in its place.
struct LinkRoute {
  std::optional<int> exitCode;
  std::vector<std::string> command;
};
// Nothing when `args` is not this command.
std::optional<LinkRoute> routeLink(TethraState& state, const std::vector<std::string>& args);

}  // namespace tethra::cli
