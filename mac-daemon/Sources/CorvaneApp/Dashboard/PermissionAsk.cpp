#include "CorvaneApp/Dashboard/PermissionAsk.h"

#include "CorvaneApp/Dashboard/DashboardModel.h"
#include "CorvaneApp/HostSwitches.h"
#include "platform/PrivacyAccess.h"
#include "platform/Workspace.h"

namespace corvane {

void PermissionAsk::openSettings(const DashboardModel& model, PermissionPane pane) {
  const auto address = PermissionPanes::settingsURL(pane);
  if (!address.empty() && model.platform().workspace) model.platform().workspace->openURL(address);
}

void PermissionAsk::allow(DashboardModel& model, PermissionPane pane) {
  if (!model.asked(pane)) request(model, pane);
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
