#pragma once
// The owner's Tailscale status, read through its command-line tool ("status
// --json"): the output when the tool ran to a clean end within its budget,
// nothing otherwise. May block for up to the budget (plus the second the
// process group gets between the terminate and the kill): call it where a
// thread may wait.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace platform {
class ProcessRunner;
}

namespace corvane::TailscaleStatus {

// The Mac application's tool, and the tool of the Debian package this host uses in its place.
inline constexpr std::string_view macTool = "/Applications/Tailscale.app/Contents/MacOS/Tailscale";
inline constexpr std::string_view hostTool = "/usr/bin/tailscale";
// One budget for the output and the exit together: a tool that closes its
// output and lingers is ended as one that never answers.
inline constexpr std::chrono::seconds budget{3};
// A status larger than this is not a status.
inline constexpr std::size_t maxOutput = std::size_t{4} << 20;

using Environment = std::map<std::string, std::string, std::less<>>;

// The inherited environment, with "TERM" = "dumb" added when it has no "TERM".
Environment environment(Environment inherited);
// This process's environment.
Environment processEnvironment();

std::optional<std::string> read(const platform::ProcessRunner& runner, const std::filesystem::path& tool,
                                const Environment& inherited);
// Through a runner of its own, with this process's environment.
std::optional<std::string> read(const std::filesystem::path& tool = std::filesystem::path(hostTool));

}  // namespace corvane::TailscaleStatus
