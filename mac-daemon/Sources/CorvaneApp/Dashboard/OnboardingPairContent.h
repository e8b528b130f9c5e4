#pragma once
// What the onboarding's pair page shows, from the host window's model and the
// pairing moment the flow hands it: heading, status line, the typed code, the
// devices iCloud already knows (the first three) and the paired label.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/HostClock.h"

namespace corvane {

class DashboardModel;

struct OnboardingPairContent {
  static constexpr int ringSide = 300;
  static constexpr int fadeMs = 350;
  static constexpr std::size_t chipsShown = 3;
  static constexpr std::string_view waitingTitle = "Pair your iPhone";
  static constexpr std::string_view waitingSubtitle =
      "On your iPhone, open Wendrel, tap Find Macs and then Pair. Hold it over the sphere.";
  static constexpr std::string_view pairedTitle = "Paired";
  static constexpr std::string_view pairedSubtitle = "It can now bring this Mac with it, at home or away.";
  static constexpr std::string_view noLink = "Pairing link unavailable.";
  static constexpr std::string_view waiting = "Waiting for your iPhone…";
  static constexpr std::string_view cantScan = "Can't scan?";
  static constexpr std::string_view iCloudLabel = "Ready on your iCloud";
  static constexpr std::string_view iCloudHint = "Open Wendrel on it and tap Connect to pair, no sphere needed.";
  static constexpr std::string_view iCloudEmpty =
      "Same Apple Account on the iPhone? This Mac shows up there by itself, no sphere needed.";
  static constexpr std::string_view pairedSuffix = " detected and paired";

  enum class Status { paired, noLink, waiting };
  struct Chip {
    std::string id, name;
    std::string_view symbol;
    friend bool operator==(const Chip&, const Chip&) = default;
  };

  bool isPaired = false;
  std::string_view title, subtitle;
  Status status = Status::waiting;
  std::string pairedLabel;                // deviceName + " detected and paired"
  std::optional<std::string> typedCode;   // while not paired and a secret is held
  bool iCloudShown = false;               // while not paired
  std::vector<Chip> chips;                // the first three iCloud devices
  bool iCloudListEmpty = true;

  // The first paired device's name; "Device" when it has none; "Your iPhone" without one.
  static std::string deviceName(const DashboardModel& model);
  static OnboardingPairContent of(const DashboardModel& model, std::optional<HostClock::WallTime> pairedAt);
  friend bool operator==(const OnboardingPairContent&, const OnboardingPairContent&) = default;
};

}  // namespace corvane
