#pragma once
// A helper's log lines for the service manager's journal, which keeps the
// level a unit's standard error gives each line in its "<N>" prefix. Each line
// names the helper's subsystem and category beside the message.
#include <string>
#include <string_view>

namespace corvane::LevelledLog {

enum class Level { standard, error };

// "<5>" (notice) or "<3>" (error), then "subsystem[category] message"; no line feed.
std::string line(std::string_view subsystem, std::string_view category, Level level, std::string_view message);
// The line and a line feed on standard error, flushed.
void write(std::string_view subsystem, std::string_view category, Level level, std::string_view message);

}  // namespace corvane::LevelledLog
