#pragma once
// The one rule by which the host window asks for a privacy permission, on
// the onboarding's permissions page and on the dashboard's Permissions page
// alike: the system's prompt the first time (recorded before it shows), the
// pane in System Settings every time after; the grant is read back only
// through the model's refresh.
#include <functional>
#include <memory>

#include "CorvaneCore/Services/PermissionPane.h"

namespace corvane {

class DashboardModel;

namespace PermissionAsk {
// Already asked: opens the pane's settings. Not yet: `request`.
void allow(DashboardModel& model, PermissionPane pane);
// Records the request under `PermissionAsked::key`, then shows the system's
// prompt for Accessibility or Screen Recording, then refreshes the model.
void request(DashboardModel& model, PermissionPane pane);
// Opens the pane's System Settings address through the workspace; a pane
// without one opens nothing. Records nothing.
void open(const DashboardModel& model, PermissionPane pane);
// Asks for the microphone and, once the system answered (on any thread),
// hands `post` the job that refreshes the model; `post` puts it back on the
// main queue. A model gone by then is not refreshed.
void requestMicrophone(const std::shared_ptr<DashboardModel>& model, std::function<void(std::function<void()>)> post);
}  // namespace PermissionAsk

}  // namespace corvane
