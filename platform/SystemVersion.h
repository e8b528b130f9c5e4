#pragma once
// The version of the Mac's system ("26.1", "15.5.2"), which decides what the
// system offers (the on-device language model from 26.0 on).
#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct SystemVersion {
  int major = 0;
  int minor = 0;
  int patch = 0;

  // "major.minor" or "major.minor.patch", each part decimal digits; nothing otherwise.
  static std::optional<SystemVersion> parse(std::string_view text);
  std::string text() const;
  auto operator<=>(const SystemVersion&) const = default;
};

}  // namespace platform
