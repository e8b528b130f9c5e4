#pragma once
// The awake service's outside world on this machine: the power tool run as a
// child process with a time limit, the power probe, the uptime clock and the
// marker file, all under the helper's root.
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "CorvaneCore/Services/LidAwakeService.h"

namespace platform {
class ProcessRunner;
}

namespace vorn::SystemPmset {

using Log = std::function<void(const std::string&)>;

// The power tool's path under `root` (LidAwake::pmsetPath).
std::filesystem::path toolPath(const std::filesystem::path& root);

// Runs the tool once: output read while it runs, standard error to the null
// device, an empty environment. A tool that cannot start, or runs past `limit`
// (then killed), gives status -1 and no output; both are logged to `failed`.
corvane::LidAwakeSystem::Run run(const platform::ProcessRunner& runner, const std::filesystem::path& tool,
                                 const std::vector<std::string>& arguments, const Log& failed,
                                 std::chrono::nanoseconds limit);

// The service's system: the tool under `root` with the 10 s limit, power from
// `root`'s kernel folders, seconds of the monotonic clock (which stops while
// the machine sleeps), and the marker under `root`.
// The tool's failures go to `failed`.
corvane::LidAwakeSystem system(const std::filesystem::path& root, const platform::ProcessRunner& runner, Log failed);

// One line on standard error, which the service manager keeps in its journal,
// under the subsystem "com.qorm.vorn.host.awake" and the category "awake": at
// the default level, or at error level for the tool's failures.
void log(const std::string& message);
void logError(const std::string& message);

}  // namespace vorn::SystemPmset
