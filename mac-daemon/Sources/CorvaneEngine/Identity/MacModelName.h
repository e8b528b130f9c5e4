#pragma once
// The machine's model name as the local network announcement shows it.
#include <filesystem>
#include <optional>
#include <string>

namespace corvane::MacModelName {

// Never empty: the firmware's product name, else the device tree's model,
// else "Mac". `root` is where the system's files are read from (tests point
// it at a folder of their own).
std::string read(const std::filesystem::path& root = "/");

// A firmware file's text without white space or zero characters at either
// end; nothing when the file is missing or that leaves nothing.
std::optional<std::string> firmwareText(const std::filesystem::path& file);

}  // namespace corvane::MacModelName
