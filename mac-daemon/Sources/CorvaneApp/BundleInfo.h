#pragma once
// The program's own version, as an application bundle's info would carry it
// (short version and build). Raised with every release.
#include <string_view>

namespace corvane::bundle {

inline constexpr std::string_view shortVersion = "0.1";
inline constexpr std::string_view build = "326";

}  // namespace corvane::bundle
