#pragma once
// The one rule by which the host window asks for a privacy permission, on the
// onboarding's permissions page and on the dashboard's Permissions page: the
// system's prompt the first time (recorded before it shows), the pane's page
// in System Settings every later time. A grant is read back only through the
// model's refresh.
#include "CorvaneCore/Services/PermissionPane.h"

namespace corvane {

class DashboardModel;

namespace PermissionAsk {
// Already asked: opens the pane's settings address; not yet: `request`.
void allow(DashboardModel& model, PermissionPane pane);
// Records the ask, then prompts (screen recording, accessibility) or opens
// the pane (Full Disk Access, microphone), then refreshes the model.
void request(DashboardModel& model, PermissionPane pane);
// Opens the pane's page in System Settings; without an address or a workspace nothing.
void openSettings(const DashboardModel& model, PermissionPane pane);
}  // namespace PermissionAsk

}  // namespace corvane
