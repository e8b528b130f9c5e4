#include "CorvaneApp/Dashboard/PermissionsContent.h"

#include "CorvaneApp/Dashboard/DashboardModel.h"

namespace corvane {

namespace {
PermissionsContent::Row permissionRow(PermissionPane pane, std::string_view icon, KitColor color,
                                      std::string_view title, std::string_view detail, bool granted,
                                      PermissionsContent::Request request) {
  using T = PermissionsContent::Trailing;
  PermissionsContent::Row row{pane, icon, color, title, detail, T::openSettings, request};
  if (granted) row.trailing = T::allowed;
  else if (request != PermissionsContent::Request::none) row.trailing = T::allow;
  return row;
}
}  // namespace

PermissionsContent PermissionsContent::make(const DashboardModel& model) {
  PermissionsContent c;
  c.restartCard = model.needsRestart();
  // The microphone is asked through the system only while it is undecided.
  const auto mic = model.microphone.get();
  const auto micRequest =
      mic == platform::PrivacyState::notDetermined ? Request::microphone : Request::none;
  c.rows = {
      permissionRow(PermissionPane::accessibility, "accessibility", KitColor::blue, "Accessibility",
                    "Moves and clicks windows for your devices.", model.accessibility.get(), Request::accessibility),
      permissionRow(PermissionPane::screenRecording, "record.circle", KitColor::red, "Screen Recording",
                    "Streams the windows you open on a device.", model.screenRecording.get(),
                    Request::screenRecording),
      permissionRow(PermissionPane::microphone, "mic.fill", KitColor::orange, "Microphone",
                    "Talk to Rodazi on this Mac.", mic == platform::PrivacyState::granted, micRequest),
      permissionRow(PermissionPane::fullDiskAccess, "externaldrive.fill", KitColor::gray, "Full Disk Access",
                    "Lets Find show every folder, and Rodazi read Messages and Mail.", model.fullDiskAccess.get(),
                    Request::none),
  };
  return c;
}

void PermissionsContent::requestMicrophone(const std::shared_ptr<DashboardModel>& model,
                                           std::function<void(std::function<void()>)> post) {
  if (!model) return;
  auto privacy = model->platform().privacy;
  if (!privacy) return;
  std::weak_ptr<DashboardModel> weak = model;
  // The answer itself is not used: the grant is read back through the refresh.
  privacy->requestMicrophone([post = std::move(post), weak](bool) {
    auto refresh = [weak] {
      if (auto m = weak.lock()) m->refresh();
    };
    if (post) post(std::move(refresh));
    else refresh();
  });
}

}  // namespace corvane
