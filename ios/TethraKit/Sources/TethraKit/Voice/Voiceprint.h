#pragma once
// The owner's voiceprint as the device holds it: the enrolled vector, the
// vector turns are compared with, and how it was refined. Its record is the
// core's `OwnerVoiceprint`, the same one the Mac keeps. A biometric: it lives
// only in the secret store and goes only to the owner's own Macs.
#include <boost/json/object.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "CorvaneCore/HostClock.h"

namespace tethra {

struct Voiceprint {
  static constexpr std::size_t dimension = 256;

  std::string id;
  std::vector<float> anchor;
  std::vector<float> current;
  int64_t learnedTurns = 0;
  corvane::HostClock::WallTime created{};
  std::optional<std::string> device;
  std::optional<std::string> account;

  // The shared record; "created" as an ISO date.
  boost::json::object json() const;
  // Nothing for a record that does not read; vectors come out normalised.
  static std::optional<Voiceprint> fromJson(const boost::json::object& record);

  // The refined successor after an accepted turn, or none: needs score >=
  // 0.55, seconds >= 1.5 and a finite, non-zero vector of 256; the new
  // `current` must stay within the anchor floor.
  std::optional<Voiceprint> learning(const std::vector<float>& vector, float score, double seconds) const;

  friend bool operator==(const Voiceprint&, const Voiceprint&) = default;
};

}  // namespace tethra
