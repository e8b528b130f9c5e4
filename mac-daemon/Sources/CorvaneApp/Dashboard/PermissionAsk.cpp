#include "CorvaneApp/Dashboard/PermissionAsk.h"

#include "CorvaneApp/Dashboard/DashboardModel.h"
#include "CorvaneApp/HostSwitches.h"

namespace corvane::PermissionAsk {

void open(const DashboardModel& model, PermissionPane pane) {
  const auto address = PermissionPanes::settingsURL(pane);
  if (address.empty()) return;
  if (const auto& workspace = model.platform().workspace) workspace->openURL(address);
}

void request(DashboardModel& model, PermissionPane pane) {
  // The flag first: a prompt that never comes back still counts as asked.
  if (const auto& defaults = model.defaults()) defaults->set(PermissionAsked::key(pane), true);
  if (auto* privacy = model.platform().privacy.get()) {
    // The answers are not used: the grant is read back through the refresh.
    if (pane == PermissionPane::accessibility) (void)privacy->accessibilityTrusted(true);
    if (pane == PermissionPane::screenRecording) (void)privacy->requestScreenCapture();
  }
  model.refresh();
}

void allow(DashboardModel& model, PermissionPane pane) {
  if (model.asked(pane)) open(model, pane);
  else request(model, pane);
}

void requestMicrophone(const std::shared_ptr<DashboardModel>& model, std::function<void(std::function<void()>)> post) {
  if (!model) return;
  auto privacy = model->platform().privacy;
  if (!privacy) return;
  std::weak_ptr<DashboardModel> weak = model;
  privacy->requestMicrophone([post = std::move(post), weak](bool) {
    auto refresh = [weak] {
      if (auto m = weak.lock()) m->refresh();
    };
    if (post) post(std::move(refresh));
    else refresh();
  });
}

}  // namespace corvane::PermissionAsk
