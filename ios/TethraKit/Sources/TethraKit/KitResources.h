#pragma once
// The kit's own resource bundle: the folder its readers find their files in.
// By default the Resources folder the kit was built with; an application that
// carries the bundle elsewhere points the kit at it once, at start.
#include <filesystem>
#include <optional>
#include <string_view>

namespace tethra::KitResources {

// The bundle folder in force.
std::filesystem::path bundle();
// Points the kit at another bundle folder; none restores the built-in one.
void useBundle(std::optional<std::filesystem::path> folder);
// The resource `name`.`extension` in the bundle; none when it is not there.
std::optional<std::filesystem::path> url(std::string_view name, std::string_view extension);

// The bundle's folder name inside an application that carries it.
inline constexpr std::string_view bundleName = "TethraKit_TethraKit.bundle";
// Where an application package (the folder "X.app") carries the bundle: its
// Contents/Resources first, else directly in the package; an existing folder
// only. None when neither is there.
std::optional<std::filesystem::path> inApplication(const std::filesystem::path& appPackage);

}  // namespace tethra::KitResources
