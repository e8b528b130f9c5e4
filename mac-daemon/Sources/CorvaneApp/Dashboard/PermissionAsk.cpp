#include "CorvaneApp/Dashboard/PermissionAsk.h"

#include <optional>

#include "CorvaneApp/Dashboard/DashboardModel.h"
#include "CorvaneApp/HostSwitches.h"
#include "CorvaneCore/Services/Onboarding.h"
#include "platform/PrivacyAccess.h"
#include "platform/Workspace.h"

namespace corvane {

void PermissionAsk::openSettings(const DashboardModel& model, PermissionPane pane) {
  const auto address = PermissionPanes::settingsURL(pane);
  if (!address.empty() && model.platform().workspace) model.platform().workspace->openURL(address);
}

void PermissionAsk::allow(DashboardModel& model, PermissionPane pane) {
  // The two required permissions are rows of the setup steps, whose rule says what Allow does.
  std::optional<SetupStep> step;
  if (pane == PermissionPane::accessibility) step = SetupStep::accessibility;
  if (pane == PermissionPane::screenRecording) step = SetupStep::screenRecording;
  const bool asks = step ? SetupSteps::action(*step, model.asked(pane)) == SetupSteps::Action::request
                         : !model.asked(pane);
  if (asks) request(model, pane);
  else openSettings(model, pane);
}

void PermissionAsk::request(DashboardModel& model, PermissionPane pane) {
  if (const auto& defaults = model.defaults()) defaults->set(PermissionAsked::key(pane), true);
  auto* privacy = model.platform().privacy.get();
  switch (pane) {
    case PermissionPane::fullDiskAccess:
    case PermissionPane::microphone: openSettings(model, pane); break;
    case PermissionPane::accessibility:
      if (privacy) privacy->accessibilityTrusted(true);
      break;
    case PermissionPane::screenRecording:
      if (privacy) privacy->requestScreenCapture();
      break;
  }
  model.refresh();
}

}  // namespace corvane
