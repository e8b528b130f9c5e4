#pragma once
// tethra rescue [--restart]: asks the active Mac's rescue agent, over the
// route the Mac announced while its host ran, whether the host runs, and with
// --restart to restart it; prints the host's state and the owner's sentence.
#include <optional>
#include <string>
#include <vector>

namespace tethra::cli {

class TethraState;

const char* rescueUsage();
// The command's exit code, or nothing when `args` is not this command.
std::optional<int> runRescueCommand(TethraState& state, const std::vector<std::string>& args);

}  // namespace tethra::cli
