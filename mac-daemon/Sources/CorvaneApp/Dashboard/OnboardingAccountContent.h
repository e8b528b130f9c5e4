#pragma once
// What the onboarding's account page shows, from the host window's model and
// the assistant model it holds: the sign-in header, the away, alerts and
// assistant rows with their badges, and on the live stage the window that is
// on the device and the menu-bar note.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "CorvaneApp/Dashboard/KitColor.h"
#include "CorvaneCore/Support/OnboardingRodazi.h"

namespace corvane {

class DashboardModel;
class RodaziModel;

// The badge at the right of an account-page row.
enum class OnboardingBadge { on, off, working, preparing, ready, stopped };

struct OnboardingAccountContent {
  static constexpr std::string_view liveTitle = "Your Mac is on your iPhone";
  static constexpr std::string_view signedInTitle = "Signed in with Apple";
  static constexpr std::string_view signedOutTitle = "Not signed in";
  static constexpr std::string_view signedOutDetail = "Sign in on your iPhone to use it away from home.";
  static constexpr std::string_view signedInSymbol = "person.crop.circle.fill";
  static constexpr std::string_view signedOutSymbol = "person.crop.circle.badge.questionmark";
  static constexpr std::string_view liveDetail = "On screen on your iPhone";
  static constexpr std::string_view liveBadge = "Live";
  static constexpr std::string_view menuBarNote = "Wendrel Host stays in the menu bar. Close this window any time.";
  static constexpr std::string_view onText = "On", offText = "Off", readyText = "Ready", stoppedText = "Stopped",
                                    preparingText = "Preparing";

  // How far the assistant's install is, as its settings model follows it.
  struct Install {
    bool installing = false;
    bool installed = false;  // the install state says so, or the instance reports it
    bool failed = false;
  };

  struct Row {
    std::string_view symbol;
    KitColor color;
    std::string_view title;
    std::string_view detail;
    OnboardingBadge badge;
    friend bool operator==(const Row&, const Row&) = default;
  };
  struct LiveTab {
    int64_t id = 0;
    std::string app;
    friend bool operator==(const LiveTab&, const LiveTab&) = default;
  };

  bool signedIn = false;
  std::optional<std::string> detail;  // the header's second line
  Row away, alerts, rodazi;
  OnboardingRodazi rodaziStatus = OnboardingRodazi::needsAccount;
  bool isLive = false;
  std::optional<LiveTab> live;  // the live card, only on the live stage
  bool menuBarNoteShown = false;

  static Row rodaziRow(OnboardingRodazi status);
  static OnboardingAccountContent of(const DashboardModel& model, bool isLive, Install install);
  // With the install facts of the model's assistant: its installer's state, or else its instance's files.
  static OnboardingAccountContent of(const DashboardModel& model, bool isLive);
  static Install installOf(const RodaziModel& assistant);
  friend bool operator==(const OnboardingAccountContent&, const OnboardingAccountContent&) = default;
};

}  // namespace corvane
