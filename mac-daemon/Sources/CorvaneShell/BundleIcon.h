#pragma once
// The host's own pictures in its application package's Resources folder: the
// product logo and its icons. A picture that loaded is kept for the life of
// the process; one that is missing or unreadable is looked up again on the
// next call. Icon files (".icns") are read by Qt's image-format plugins.
#include <QImage>

#include <filesystem>
#include <optional>
#include <string>

namespace corvane::BundleIcon {

inline constexpr const char* logoResource = "wendrel-logo-dark";
inline constexpr const char* appIconResource = "icon-vorn-host";

// The product logo ("wendrel-logo-dark.png"), cached under "logo".
std::optional<QImage> logo();
// The resource `name` + ".icns", cached under its name.
std::optional<QImage> icns(const std::string& name);
// The running host's own icon: its package's "icon-vorn-host".
std::optional<QImage> appIcon();

// Where the resources are read: the package's "Contents/Resources" beside the
// running program's "Contents/MacOS" unless set here (tests); setting it
// empties the cache.
void useResources(std::optional<std::filesystem::path> folder);
std::filesystem::path resources();

}  // namespace corvane::BundleIcon
