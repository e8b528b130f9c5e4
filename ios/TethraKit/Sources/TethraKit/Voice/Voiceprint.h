#pragma once
// The owner's voiceprint as the device holds it: the enrolled vector, the
// vector turns are compared with, and how it was refined. Its record is the
// core's `OwnerVoiceprint`, the same one the Mac keeps. A biometric: it lives
// only in the secret store and goes only to the owner's own Macs.
#include <boost/json/object.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/HostClock.h"

namespace tethra {

struct Voiceprint {
  static constexpr std::size_t dimension = 256;
  static constexpr std::size_t phraseCount = 4;
  static constexpr std::string_view model = "wespeaker_v2@7eab74f3";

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

  // JSON bytes of `json`; nothing when they cannot be written.
  std::optional<std::string> data() const;
  // Bytes holding a JSON object that reads as a print; nothing otherwise.
  static std::optional<Voiceprint> fromData(std::string_view bytes);

  // A new print from the enrollment's sentence vectors: exactly four, each
  // usable, with a usable mean as both anchor and current; none otherwise.
  static std::optional<Voiceprint> enrolling(const std::vector<std::vector<float>>& vectors, std::string id,
                                             corvane::HostClock::WallTime at);
  // How much a turn's vector sounds like this print: its cosine with `current`.
  float score(std::span<const float> vector) const;
  // The same voice: the anchors' cosine is at least the gate's threshold (0.4).
  bool matches(const Voiceprint& other) const;
  // A copy belonging to `account` (not cut).
  Voiceprint owned(std::string account) const;
  // The Mac panel's line about the owner's voice; `locale` is an ICU id
  // ("en_US"), the day is told in the machine's own time zone.
  static std::string macLine(const std::optional<Voiceprint>& print, std::string_view locale);

  // The refined successor after an accepted turn, or none: needs score >=
  // 0.55, seconds >= 1.5 and a finite, non-zero vector of 256; the new
  // `current` must stay within the anchor floor.
  std::optional<Voiceprint> learning(const std::vector<float>& vector, float score, double seconds) const;

  friend bool operator==(const Voiceprint&, const Voiceprint&) = default;
};

}  // namespace tethra
