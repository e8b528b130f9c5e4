#include "platform/SystemVersion.h"

#include <charconv>

namespace platform {

std::optional<SystemVersion> SystemVersion::parse(std::string_view text) {
  int parts[3] = {0, 0, 0};
  int count = 0;
  while (count < 3) {
    const auto dot = text.find('.');
    const auto part = text.substr(0, dot);
    if (part.empty() || part.size() > 4) return std::nullopt;
    for (char c : part)
      if (c < '0' || c > '9') return std::nullopt;
    std::from_chars(part.data(), part.data() + part.size(), parts[count]);
    ++count;
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
    if (count == 3) return std::nullopt;
  }
  if (count < 2) return std::nullopt;
  return SystemVersion{parts[0], parts[1], parts[2]};
}

std::string SystemVersion::text() const {
  std::string out = std::to_string(major) + "." + std::to_string(minor);
  if (patch != 0) out += "." + std::to_string(patch);
  return out;
}

}  // namespace platform
