#pragma once
// Runs a command-line tool (argument list, no shell) with a time limit and
// gives the lines it printed: at the limit it is stopped and the lines so far
// are the result; its exit status is not consulted.
#include <filesystem>
#include <string>
#include <vector>

#include "CorvaneCore/HostClock.h"
#include "CorvaneEngine/Folders/FolderError.h"

namespace platform {
class ProcessRunner;
}

namespace corvane::ProcessLines {

// Blocking. Fails only when the tool cannot start: its path, " did not start: "
// and the system's description.
FolderResult<std::vector<std::string>> lines(const platform::ProcessRunner& runner,
                                             const std::filesystem::path& executable,
                                             const std::vector<std::string>& arguments, HostClock::duration timeout);
// The output split at line feeds, invalid UTF-8 replaced, empty lines dropped.
std::vector<std::string> split(std::string_view output);

}  // namespace corvane::ProcessLines
