#pragma once
// A count of the Mac's own input events for the log: whose they were (the person
// at the Mac or the host's synthetic events) and the origins of the person's.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

struct InputTally {
  std::map<std::string, int64_t, std::less<>> owner;
  std::map<std::string, int64_t, std::less<>> host;
  std::map<std::string, int64_t, std::less<>> origins;

  [[nodiscard]] InputTally adding(std::string_view kind, bool byOwner, std::optional<std::string_view> origin) const;
  // "vigia · dono: … · origem: … · host: …", or nothing when neither the owner
  // nor the host has an event.
  std::optional<std::string> summary() const;

  bool operator==(const InputTally&) const = default;
};

}  // namespace corvane
