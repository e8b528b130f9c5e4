#pragma once
// What every tethra command returns to the shell.
namespace tethra::cli {

inline constexpr int exitOk = 0;
// The command ran and did not get what it asked for (no Mac, a refusal, an error).
inline constexpr int exitFailed = 1;
// The command line was wrong; the usage went to stderr.
inline constexpr int exitUsage = 2;

}  // namespace tethra::cli
