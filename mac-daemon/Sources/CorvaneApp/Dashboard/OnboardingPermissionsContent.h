#pragma once
// What the onboarding's permissions page shows, from the host window's model:
// the trailing of each card, the Full Disk Access card's three forms, the
// note under the cards and the one primary button, if any.
#include <optional>
#include <string_view>

#include "CorvaneApp/Dashboard/KitColor.h"
#include "CorvaneCore/Link/HostAccountPresentation.h"
#include "CorvaneCore/Services/Onboarding.h"
#include "CorvaneCore/Services/PermissionPane.h"

namespace corvane {

class DashboardModel;

struct OnboardingPermissionsContent {
  static constexpr std::string_view title = "Let Wendrel use your Mac";
  static constexpr std::string_view subtitle = "macOS asks once for each. You can change them later in System Settings.";
  static constexpr std::string_view allowed = "Allowed";
  static constexpr std::string_view allow = "Allow";
  static constexpr std::string_view settings = "Settings";
  static constexpr std::string_view quitAndReopen = "Quit & Reopen";
  static constexpr std::string_view reopening = "Reopening…";
  static constexpr std::string_view recommendedAsked =
      "Turn on Wendrel Host in Full Disk Access (use + if it isn't listed), then Quit & Reopen.";
  static constexpr std::string_view recommendedNotAsked =
      "Without Full Disk Access, Find can't show everything on your Mac.";
  static constexpr std::string_view reopensByItself = "Wendrel Host reopens by itself when both are on.";

  struct Card {
    std::string_view symbol, title, detail;
    KitColor tint;
  };
  static constexpr Card screenRecordingCard{"record.circle", "Screen Recording",
                                            "To show your Mac's windows on the iPhone", KitColor::red};
  static constexpr Card accessibilityCard{"accessibility", "Accessibility",
                                          "To click and type for you from the iPhone", KitColor::blue};
  static constexpr Card fullDiskCard{"externaldrive.fill", "Full Disk Access", "To browse all your files in Find",
                                     KitColor::gray};

  // A required card: the "Allowed" mark, or "Allow".
  enum class Required { allowed, allow };
  enum class Footer { reopening, recommended, reopensByItself };
  enum class Primary { none, continueOn, notNow };

  Required screenRecording = Required::allow;
  Required accessibility = Required::allow;
  // allowed: the mark; openSettings: "Allow"; reopen: "Settings" and "Quit & Reopen".
  FullDiskAccessStep fullDisk = FullDiskAccessStep::openSettings;
  Footer footer = Footer::reopensByItself;
  std::string_view footerText;
  Primary primary = Primary::none;

  static bool granted(const DashboardModel& model, PermissionPane pane);
  // `revisiting`: the flow handed the page a Continue.
  static OnboardingPermissionsContent of(const DashboardModel& model, bool isReopening, bool revisiting);
  friend bool operator==(const OnboardingPermissionsContent&, const OnboardingPermissionsContent&) = default;
};

}  // namespace corvane
