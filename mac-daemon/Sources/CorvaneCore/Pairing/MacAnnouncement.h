#pragma once
// The Mac's Bonjour announcement (the TXT record of "_vorn._tcp"), the gate on
// how often a device may ask the Mac to start pairing, and where the host
// application takes such a request.
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "CorvaneCore/HostClock.h"

namespace corvane {

struct MacAnnouncement {
  static constexpr std::string_view serviceType = "_vorn._tcp";
  static constexpr std::string_view nameKey = "name", modelKey = "model", versionKey = "ver", pairIdKey = "pid";
  static constexpr std::size_t maxValueBytes = 200;

  std::string name;
  std::string model;
  std::string version;
  std::optional<std::string> pairId;

  MacAnnouncement with(std::optional<std::string> newPairId) const {
    MacAnnouncement out = *this;
    out.pairId = std::move(newPairId);
    return out;
  }
  // Trimmed values cut to whole characters within 200 bytes; empty ones left out.
  std::map<std::string, std::string> txt() const;
  friend bool operator==(const MacAnnouncement&, const MacAnnouncement&) = default;
};

// Not persisted: monotonic time, so a clock step cannot shut pair requests out.
struct PairRequestGate {
  static constexpr std::chrono::seconds pause{20};
  std::optional<HostClock::time_point> lastAdmitted;

  bool admit(HostClock::time_point at);
};

struct PairRequestRoute {
  enum class Kind { onboarding, panel };
  Kind kind = Kind::panel;
  bool skipWelcome = false;
  friend bool operator==(const PairRequestRoute&, const PairRequestRoute&) = default;

  // `Stage` is the onboarding stage enumeration, with `welcome` and `pair` cases.
  template <class Stage>
  static PairRequestRoute route(bool onboardingVisible, Stage stage, Stage afterWelcome) {
    if (onboardingVisible && stage == Stage::pair) return {Kind::onboarding, false};
    if (onboardingVisible && stage == Stage::welcome && afterWelcome == Stage::pair) return {Kind::onboarding, true};
    return {Kind::panel, false};
  }
};

}  // namespace corvane
