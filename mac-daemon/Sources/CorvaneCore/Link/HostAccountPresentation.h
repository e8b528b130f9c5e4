#pragma once
// What the dashboard shows about the owner's account, and what the Full Disk
// Access step of the onboarding offers.
#include <optional>

#include "CorvaneCore/Services/Onboarding.h"

namespace corvane {

enum class HostAccountIssue { invalid, unreachable, other };
enum class HostAccountState { connected, disconnected, checking, signedOut, unreachable, attention };

struct HostAccountPresentation {
  static HostAccountState state(bool tokenStored, bool confirmed, bool checking, std::optional<HostAccountIssue> issue);
};

enum class FullDiskAccessStep { allowed, openSettings, reopen };

struct FullDiskAccessSteps {
  static FullDiskAccessStep state(bool granted, bool openedSettings);
  // Only on the recommended page, and not while revisiting it.
  static bool offersSkip(OnboardingStage stage, bool visiting) {
    return stage == OnboardingStage::recommended && !visiting;
  }
};

}  // namespace corvane
