#pragma once
// The application package the running program belongs to: the folder above
// "Contents/MacOS/<program>", as on the Mac. Helpers the package carries sit under its
// "Contents/Helpers".
#include <filesystem>
#include <optional>

namespace platform {

// Nothing when the program does not run from such a package (a test program, say).
std::optional<std::filesystem::path> mainBundleFolder();
// The package of a program at `executable`, by the same rule.
std::optional<std::filesystem::path> bundleFolderOf(const std::filesystem::path& executable);

}  // namespace platform
