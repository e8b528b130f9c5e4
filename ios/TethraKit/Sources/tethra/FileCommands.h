#pragma once
// tethra's commands about the Mac's files: browse a folder (sorted, filtered, paged,
// watched), its places and thumbnails, bring a Mac file to
// this machine (shelved on the Mac, then fetched in parts), send a file up.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "DriveCommands.h"

namespace tethra::cli {

const char* fileUsage();
// Runs `args` when its first word names one of these commands; nothing otherwise.
std::optional<int> runFileCommand(const std::vector<std::string>& args,
                                  const std::function<std::optional<DriveSession>()>& open);

}  // namespace tethra::cli
