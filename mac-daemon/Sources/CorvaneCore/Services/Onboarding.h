#pragma once
// The first-run window's rules: which page the owner should be on, the step of
// the four-step progress bar each page belongs to, where "back" and "forward"
// lead when revisiting, whether the window shows, the rows of the permissions
// page and the menu-bar warning for a missing permission.
#include <optional>
#include <string>

namespace corvane {

// The onboarding's pages, in order.
enum class OnboardingStage { welcome, permissions, recommended, reopening, pair, account, live };

namespace OnboardingStages {
inline constexpr int stepCount = 4;
int step(OnboardingStage stage);
std::optional<OnboardingStage> previous(OnboardingStage stage);
OnboardingStage current(bool accessibility, bool screenRecording, bool needsRestart, bool deviceSeen, bool tabOpen,
                        bool welcomed, bool fullDiskAccess, bool recommendedSkipped);
// Forward only leads back toward the current stage, never past an unfinished step.
std::optional<OnboardingStage> forward(OnboardingStage from, OnboardingStage current);
bool publishesPairing(bool finished, OnboardingStage stage);
bool isShown(bool setupComplete, bool finished);
bool reopensNow(OnboardingStage stage, bool windowVisible);
}  // namespace OnboardingStages

// The rows of the permissions page, in order.
enum class SetupStep { accessibility, screenRecording, restart };

namespace SetupSteps {
enum class State { done, current, upcoming };
enum class Action { request, openSettings, restart };
// `needsRestart` changes no row; the restart row is never done.
State state(SetupStep step, bool accessibility, bool screenRecording, bool needsRestart);
Action action(SetupStep step, bool alreadyAsked);
}  // namespace SetupSteps

namespace SetupSignal {
// The menu-bar warning, or none when nothing is missing and no restart is due.
std::optional<std::string> menuLine(bool accessibility, bool screenRecording, bool needsRestart);
}  // namespace SetupSignal

}  // namespace corvane
