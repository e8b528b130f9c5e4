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

#include "CorvaneCore/HostClock.h"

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
  // The JSON text of `json`; nothing when it cannot be written (a value that is not finite).
  std::optional<std::string> data() const;
  // Reads JSON bytes whose top level is an object holding a print.
  static std::optional<OwnerVoiceprint> fromData(std::string_view bytes);

  // A copy recorded on `name` (cut to 64 characters), or on no device when the name is absent or empty.
  OwnerVoiceprint with(const std::optional<std::string>& name) const;
  // The print as it is when it names its device, else recorded on `name`.
  OwnerVoiceprint recorded(const std::optional<std::string>& name) const;
  // An ISO 8601 date and time ending in "Z" or an offset, with or without a fraction of seconds.
  static std::optional<HostClock::WallTime> date(std::string_view text);
  // Both `created` texts read as dates and this one is earlier.
  bool isOlder(const OwnerVoiceprint& other) const;
  // The line the assistant settings show about the print (or its absence). `locale` is an ICU
  // locale id ("en_US"), `timeZone` an IANA zone id; either empty means the Mac's own.
  static std::string overviewLine(const std::optional<OwnerVoiceprint>& print, std::string_view locale,
                                  std::string_view timeZone);
  // The day `created` names, in the locale's medium date style; nothing when it is no date.
  static std::optional<std::string> recordedDay(std::string_view created, std::string_view locale,
                                                std::string_view timeZone);

  bool operator==(const OwnerVoiceprint&) const = default;
};

// What a device's command does to the stored print.
struct VoiceprintChange {
  struct Store {
    OwnerVoiceprint print;
    bool operator==(const Store&) const = default;
  };
  struct Erase {
    bool operator==(const Erase&) const = default;
  };
  // Leave the stored print as it is and send it back to the device.
  struct Refuse {
    bool operator==(const Refuse&) const = default;
  };
  std::variant<Store, Erase, Refuse> value;
  bool operator==(const VoiceprintChange&) const = default;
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
  // Against the stored print and the id of the print last erased; nothing when there is nothing to do.
  std::optional<VoiceprintChange> change(const std::optional<OwnerVoiceprint>& current,
                                         const std::optional<std::string>& erased) const;

  bool operator==(const VoiceprintCommand&) const = default;
};

}  // namespace corvane
