#include "ShapedLink/LinkProfile.h"

namespace shaped {

const std::vector<LinkProfile>& LinkProfile::all() {
  using std::chrono::milliseconds;
  static const std::vector<LinkProfile> profiles{
      {"wifi", 20'000'000, milliseconds(20), 0.0, milliseconds(100)},
      {"far", 8'000'000, milliseconds(80), 0.0, milliseconds(200)},
      {"cellular", 3'000'000, milliseconds(60), 0.01, milliseconds(300)},
  };
  return profiles;
}

std::optional<LinkProfile> LinkProfile::named(const std::string& name) {
  for (const auto& p : all())
    if (p.name == name) return p;
  return std::nullopt;
}

}  // namespace shaped
