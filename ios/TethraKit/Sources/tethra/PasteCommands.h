#pragma once
// tethra's copies and pastes of files: the Mac copies its files onto its own
// clipboard or onto this device's pasteboard, a Mac folder takes the Mac's
// clipboard or this device's pasteboard, and an item's information rows.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "DriveCommands.h"

namespace tethra::cli {

const char* pasteUsage();
// Runs `args` when its first word names one of these commands; nothing otherwise.
std::optional<int> runPasteCommand(const std::vector<std::string>& args,
                                   const std::function<std::optional<DriveSession>()>& open);

}  // namespace tethra::cli
