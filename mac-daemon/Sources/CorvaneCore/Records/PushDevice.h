#pragma once
// A viewer device's push registration ("push_token" message): where the cloud
// service reaches the device and what the registration is for. The token is a
// credential: it is only passed on to the cloud service, never logged or shown.
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

struct PushDevice {
  std::string token;        // 32 to 200 lower-case hexadecimal digits
  std::string platform;     // one of `platforms`
  std::string environment;  // one of `environments`
  std::string name;         // at most `longestName` characters, may be empty
  std::string kind;         // one of `kinds`
  std::optional<std::string> ref;  // kind "activity" only

  static constexpr std::array<std::string_view, 3> platforms{"ios", "ipados", "macos"};
  static constexpr std::array<std::string_view, 2> environments{"production", "sandbox"};
  static constexpr std::array<std::string_view, 4> kinds{"alert", "activity_start", "activity", "widget"};
  static constexpr std::string_view alertKind = "alert";
  static constexpr std::string_view activityKind = "activity";
  static constexpr std::size_t longestRef = 120;
  static constexpr std::size_t longestName = 80;
  static constexpr std::size_t shortestToken = 32;
  static constexpr std::size_t longestToken = 200;

  bool operator==(const PushDevice&) const = default;

  // Checks and normalises the keys of a "push_token" message; nothing when any
  // rule fails.
  static std::optional<PushDevice> decode(const boost::json::object& o);

  // Keyed form: "token", "platform", "environment", "name", "kind" required as
  // text, "ref" optional. Reading it applies none of decode's checks.
  boost::json::object json() const;
  static std::optional<PushDevice> from(const boost::json::value& v);
};

}  // namespace corvane
