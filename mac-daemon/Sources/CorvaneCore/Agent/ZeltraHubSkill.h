#pragma once
// One skill of the ZeltraHub registry: its name and owner, the names it goes
// by in the program (its id, its source, the registry's own identifier), the
// name and id rules, and its stored JSON form.
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

struct ZeltraHubSkill {
  std::string slug;
  std::optional<std::string> owner;

  static constexpr std::string_view prefix = "zeltrahub";

  // "zeltrahub/<slug>": the key of an imported ZeltraHub skill.
  std::string id() const;
  // "zeltrahub", or "zeltrahub/<owner>" when there is an owner.
  std::string source() const;
  // "@<owner>/<slug>", or the slug alone when there is no owner.
  std::string identifier() const;

  // 1 to 100 bytes, an ASCII letter or digit first, then ASCII letters, digits, ".", "_" or "-".
  static bool isValidName(std::string_view name);
  // The slug of an id "zeltrahub/<slug>"; nothing for any other id.
  static std::optional<std::string> slugOfId(std::string_view id);
  // Whether the id gives a slug (`slugOfId`).
  static bool isValidId(std::string_view id);
  // The skill an id names, its owner taken from a source "zeltrahub/<owner>" when valid.
  static std::optional<ZeltraHubSkill> from(std::string_view id, std::string_view source);

  // {"slug", "owner" when present}; reading needs "slug" and applies no name rule.
  boost::json::object json() const;
  static std::optional<ZeltraHubSkill> from(const boost::json::value& json);

  bool operator==(const ZeltraHubSkill&) const = default;
};

}  // namespace corvane

template <>
struct std::hash<corvane::ZeltraHubSkill> {
  std::size_t operator()(const corvane::ZeltraHubSkill& skill) const noexcept;
};
