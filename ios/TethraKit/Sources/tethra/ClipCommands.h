#pragma once
// tethra's clipboard commands: paste on the Mac (this device's text, or
// whichever clipboard wins), copy on the Mac, and copy the Mac's clipboard to
// this device's pasteboard, which tethra keeps in a file between runs.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "DriveCommands.h"

namespace tethra::cli {

const char* clipUsage();
// The pasteboard file under the device's application-support folder.
std::string pasteboardFile();
// Runs `args` when it is a clip command; nothing otherwise.
std::optional<int> runClipCommand(const std::vector<std::string>& args,
                                  const std::function<std::optional<DriveSession>()>& open);

}  // namespace tethra::cli
