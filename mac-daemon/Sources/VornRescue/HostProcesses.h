#pragma once
// The running copies of the host on Linux: processes of this user whose
// program (/proc/<pid>/exe) is the host's executable, or was started from its
// path before an update replaced the file, in ascending pid order,
// with the time each started; and their forced end, through a process
// descriptor taken before the checks, so that a pid the system has reused for
// another process is never signalled.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "CorvaneCore/HostClock.h"

namespace vorn {

struct HostProcess {
  int32_t pid = 0;
  std::optional<corvane::HostClock::WallTime> since;
};

namespace HostProcesses {

std::vector<HostProcess> list(const std::filesystem::path& executable, uid_t uid);
// Whether `pid` is, at this moment, a process of `uid` running `executable`.
bool isHost(int32_t pid, const std::filesystem::path& executable, uid_t uid);
// SIGKILL to `pid` once it was checked to be a host copy of `uid`; true when the signal was accepted.
bool forceTerminate(int32_t pid, const std::filesystem::path& executable, uid_t uid);

}  // namespace HostProcesses
}  // namespace vorn
