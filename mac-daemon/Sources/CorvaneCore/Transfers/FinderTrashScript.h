#pragma once
// The AppleScript that asks the Finder to move items to the Trash, and the
// reader of what it prints. The paths reach the script as arguments of their
// own, never inside its text, so they need no quoting.
#include <map>
#include <string>
#include <string_view>

namespace corvane::FinderTrashScript {

// 27 lines, tab-indented, no line feed after the last.
extern const std::string_view source;

// One failure per line: the path, a tab, the message (further tabs kept).
// A line without a tab is a path with an empty message; a line that begins
// with a tab is skipped; the last line for a path wins.
std::map<std::string, std::string> failures(std::string_view output);

}  // namespace corvane::FinderTrashScript
