#pragma once
// Where the on-Mac assistant stands, as the onboarding's account page shows it.
namespace corvane {

enum class OnboardingRodazi { needsAccount, installing, readyAfterWindows, ready, stopped, waiting };

namespace OnboardingRodazis {
// The first fact that applies, in this order: no account, a pending relaunch, an installation in
// progress, installed, a failed installation; else waiting.
constexpr OnboardingRodazi status(bool account, bool installing, bool installed, bool failed, bool relaunchPending) {
  if (!account) return OnboardingRodazi::needsAccount;
  if (relaunchPending) return OnboardingRodazi::readyAfterWindows;
  if (installing) return OnboardingRodazi::installing;
  if (installed) return OnboardingRodazi::ready;
  if (failed) return OnboardingRodazi::stopped;
  return OnboardingRodazi::waiting;
}
}  // namespace OnboardingRodazis

}  // namespace corvane
