#pragma once
// The owner's voiceprint as devices send it, and the device commands that set or clear it
// ("voiceprint" message).
#include <boost/json/object.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace corvane {

struct OwnerVoiceprint {
  std::string id;                // 1 to 64 characters
  std::vector<double> anchor;    // `dimension` finite values, not all zero
  std::vector<double> current;   // same rule
  int64_t learned = 0;           // 0 or more
  std::string created;           // ISO 8601 text, at most 40 characters, may be empty
  std::optional<std::string> device;   // 1 to 64 characters
  std::optional<std::string> account;  // 1 to 64 characters

  static constexpr std::string_view model = "wespeaker_v2@7eab74f3";
  static constexpr std::size_t dimension = 256;
  static constexpr std::size_t longestId = 64;

  // Reads the stored and wire form; nothing when a required key breaks its rule.
  static std::optional<OwnerVoiceprint> decode(const boost::json::object& o);
  boost::json::object json() const;

  bool operator==(const OwnerVoiceprint&) const = default;
};

struct VoiceprintCommand {
  struct Set {
    OwnerVoiceprint print;
    bool operator==(const Set&) const = default;
  };
  struct Clear {
    std::string id;
    bool operator==(const Clear&) const = default;
  };
  std::variant<Set, Clear> value;

  // "action" "set" with a readable "print" object, or "clear" with an "id" of 1 to 64 characters.
  static std::optional<VoiceprintCommand> decode(const boost::json::object& message);

  bool operator==(const VoiceprintCommand&) const = default;
};

}  // namespace corvane
