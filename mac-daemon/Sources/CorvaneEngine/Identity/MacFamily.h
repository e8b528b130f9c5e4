#pragma once
// Which kind of Mac this is, as one lower-case word ("macbook", "macmini",
// "imac", "macstudio", "macpro"), for the devices' picture of it. The model
// identifier gives it at once for most Macs; newer ones ("Mac14,13") are named
// only by their machine name, which a background detection reads once.
//
// On Linux the model identifier is the firmware's product name
// (sys/class/dmi/id/product_name) and the machine name its product family,
// else the device tree's model; `root` is where those files are read from.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "CorvaneCore/ContextThreads.h"

namespace corvane::MacFamily {

inline constexpr std::string_view macbook = "macbook";
inline constexpr std::string_view macmini = "macmini";
inline constexpr std::string_view imac = "imac";
inline constexpr std::string_view macstudio = "macstudio";
inline constexpr std::string_view macpro = "macpro";

// By prefix: "MacBook", "Macmini", "iMac", "MacPro"; nothing for any other.
std::optional<std::string> fromModelIdentifier(std::string_view identifier);
// By what the lower-cased name contains, in this order: "macbook"; "mac mini"
// or "macmini"; "imac"; "mac studio"; "mac pro".
std::optional<std::string> fromModelName(std::string_view name);

// The detected family when there is one, else the model identifier's, else "".
std::string current(const std::filesystem::path& root = "/");
// Starts the machine-name detection through `run` (the engine's blocking
// runner, so the engine's end waits for it) unless a family was already
// detected; returns at once.
void detect(const std::filesystem::path& root, const ContextThreads::Runner& run);
// The model identifier ("" when unreadable) and the machine name.
std::string modelIdentifier(const std::filesystem::path& root = "/");
std::optional<std::string> machineName(const std::filesystem::path& root = "/");
// Test seam: forgets the detected family.
void forgetDetected();

}  // namespace corvane::MacFamily
