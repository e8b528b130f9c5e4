#pragma once
// tethra's commands about the Mac's desktop and the Dock's folder tile: the
// desktop printed (grouped into stacks as the device shows it) with its
// previews saved as PNG, and the Dock folder's stack opened and printed.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "DriveCommands.h"

namespace tethra::cli {

const char* deskUsage();
// `desk [--stacks] [--thumbs DIR]` on a connected session.
int printDesk(DriveSession& session, const std::vector<std::string>& args);
// Runs `dock-folder [PATH] [--watch]`; nothing for other commands.
std::optional<int> runDeskCommand(const std::vector<std::string>& args,
                                  const std::function<std::optional<DriveSession>()>& open);

}  // namespace tethra::cli
