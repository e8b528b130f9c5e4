#include "CorvaneCore/Services/Onboarding.h"

#include <vector>

namespace corvane {

using OnboardingPage = OnboardingStage;  // short local name

int OnboardingStages::step(OnboardingPage stage) {
  switch (stage) {
    case OnboardingPage::welcome: return 0;
    case OnboardingPage::permissions:
    case OnboardingPage::recommended:
    case OnboardingPage::reopening: return 1;
    case OnboardingPage::pair: return 2;
    case OnboardingPage::account:
    case OnboardingPage::live: return 3;
  }
  return 0;
}

std::optional<OnboardingPage> OnboardingStages::previous(OnboardingPage stage) {
  switch (stage) {
    case OnboardingPage::welcome: return std::nullopt;
    case OnboardingPage::permissions:
    case OnboardingPage::recommended:
    case OnboardingPage::reopening: return OnboardingPage::welcome;
    case OnboardingPage::pair: return OnboardingPage::permissions;
    case OnboardingPage::account:
    case OnboardingPage::live: return OnboardingPage::pair;
  }
  return std::nullopt;
}

OnboardingPage OnboardingStages::current(bool accessibility, bool screenRecording, bool needsRestart, bool deviceSeen,
                                bool tabOpen, bool welcomed, bool fullDiskAccess, bool recommendedSkipped) {
  if (!welcomed) return OnboardingPage::welcome;
  if (!accessibility || !screenRecording) return OnboardingPage::permissions;
  if (needsRestart) return OnboardingPage::reopening;
  if (!fullDiskAccess && !recommendedSkipped) return OnboardingPage::recommended;
  if (tabOpen) return OnboardingPage::live;
  if (deviceSeen) return OnboardingPage::account;
  return OnboardingPage::pair;
}

std::optional<OnboardingPage> OnboardingStages::forward(OnboardingPage from, OnboardingPage current) {
  const bool pastPair = current == OnboardingPage::account || current == OnboardingPage::live;
  switch (from) {
    case OnboardingPage::welcome:
      return current == OnboardingPage::pair || pastPair ? std::optional(OnboardingPage::permissions) : std::nullopt;
    case OnboardingPage::permissions:
    case OnboardingPage::recommended:
    case OnboardingPage::reopening: return pastPair ? std::optional(OnboardingPage::pair) : std::nullopt;
    case OnboardingPage::pair:
    case OnboardingPage::account:
    case OnboardingPage::live: return std::nullopt;
  }
  return std::nullopt;
}

bool OnboardingStages::publishesPairing(bool finished, OnboardingPage stage) {
  return finished || stage == OnboardingPage::recommended || stage == OnboardingPage::pair || stage == OnboardingPage::account ||
         stage == OnboardingPage::live;
}

bool OnboardingStages::isShown(bool setupComplete, bool finished) { return !(setupComplete && finished); }

bool OnboardingStages::reopensNow(OnboardingPage stage, bool windowVisible) {
  return stage == OnboardingPage::reopening && windowVisible;
}

SetupSteps::State SetupSteps::state(SetupStep step, bool accessibility, bool screenRecording, bool) {
  switch (step) {
    case SetupStep::accessibility: return accessibility ? State::done : State::current;
    case SetupStep::screenRecording:
      return screenRecording ? State::done : accessibility ? State::current : State::upcoming;
    case SetupStep::restart: return accessibility && screenRecording ? State::current : State::upcoming;
  }
  return State::upcoming;
}

SetupSteps::Action SetupSteps::action(SetupStep step, bool alreadyAsked) {
  if (step == SetupStep::restart) return Action::restart;
  return alreadyAsked ? Action::openSettings : Action::request;
}

std::optional<std::string> SetupSignal::menuLine(bool accessibility, bool screenRecording, bool needsRestart) {
  std::vector<std::string> missing;
  if (!accessibility) missing.emplace_back("Accessibility");
  if (!screenRecording) missing.emplace_back("Screen Recording");
  if (missing.empty()) {
    if (needsRestart) return std::string("Restart Wendrel Host to apply the new permissions");
    return std::nullopt;
  }
  std::string names = missing.size() == 1 ? missing[0] : missing[0] + " and " + missing[1];
  return names + (missing.size() == 1 ? " is" : " are") + " off · Open Wendrel Host to fix";
}

}  // namespace corvane
