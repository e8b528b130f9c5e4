#pragma once
// What the package's information file (Contents/Info.plist) says: one text
// value by key, and the addresses of the outside services it names.
#include <boost/json/object.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::PackageInfo {

// The non-empty <string> right after <key>name</key>, or nothing.
std::optional<std::string> text(const std::filesystem::path& bundle, std::string_view name);
// The outside-services keys the file names, as texts (for `OutsideServices::overriddenBy`).
boost::json::object outsideServices(const std::filesystem::path& bundle);

}  // namespace corvane::PackageInfo
