#pragma once
// tethra code: the Mac's coding sessions. `status` and `install` show and
// install the Mac side; `list` shows the sessions in their sections; `open`
// prints a session's messages with one line per tool call; `new` starts a
// session in a folder of the Mac with a first message; `stop`, `mode`, `bell`
// and `fork` steer one. With --follow, `open` and `new` stay on the session:
// live events are printed (waiting approvals and questions with their ids),
// and each line read from standard input is sent as the owner's message,
// which answers the earliest waiting item when there is one (an approval is
// then refused with the line as the reason). "/approve", "/always" and
// "/deny" answer the earliest waiting item explicitly. A line waits until the
// turn ends or something waits for an answer.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "DriveCommands.h"

namespace tethra::cli {

const char* codeUsage();
// Runs `args` when it is the code command; nothing otherwise (2 for a usage error).
std::optional<int> runCodeCommand(const std::vector<std::string>& args,
                                  const std::function<std::optional<DriveSession>()>& open);

}  // namespace tethra::cli
