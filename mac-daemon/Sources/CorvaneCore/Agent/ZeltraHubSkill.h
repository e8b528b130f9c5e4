#pragma once
// One skill of the ZeltraHub catalogue, and the name and id rules that tell a
// ZeltraHub skill from one of the public skills registry.
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

struct ZeltraHubSkill {
  std::string slug;
  std::optional<std::string> owner;

  static constexpr std::string_view prefix = "zeltrahub";

  // 1 to 100 bytes, an ASCII letter or digit first, then ASCII letters, digits, ".", "_" or "-".
  static bool isValidName(std::string_view name);
  // The slug of an id "zeltrahub/<slug>"; nothing for any other id.
  static std::optional<std::string> slugOfId(std::string_view id);
  // The skill an id names, its owner taken from a source "zeltrahub/<owner>" when valid.
  static std::optional<ZeltraHubSkill> from(std::string_view id, std::string_view source);

  bool operator==(const ZeltraHubSkill&) const = default;
};

}  // namespace corvane
