#pragma once
// What the dashboard's Permissions page shows: the restart card while a
// grant waits for a new process, and the four permission rows with what
// each offers at its right.
#include <array>
#include <functional>
#include <memory>
#include <string_view>

#include "CorvaneApp/Dashboard/KitColor.h"
#include "CorvaneCore/Services/PermissionPane.h"

namespace corvane {

class DashboardModel;

struct PermissionsContent {
  static constexpr std::string_view subtitle =
      "What Wendrel Host is allowed to do on this Mac. Each one is asked once and can be changed in System Settings.";
  static constexpr std::string_view restartIcon = "arrow.clockwise.circle.fill";
  static constexpr std::string_view restartTitle = "Restart to apply";
  static constexpr std::string_view restartDetail = "macOS applies a new permission when Wendrel Host starts again.";
  static constexpr std::string_view restartButton = "Restart now";
  static constexpr std::string_view mirroringCard = "Needed for mirroring";
  static constexpr std::string_view rodaziCard = "For Rodazi";
  static constexpr std::string_view allowedBadge = "Allowed";
  static constexpr std::string_view allowButton = "Allow";
  static constexpr std::string_view openSettingsButton = "Open System Settings";

  enum class Trailing { allowed, allow, openSettings };
  // What "Allow" runs.
  enum class Request { none, accessibility, screenRecording, microphone };
  struct Row {
    PermissionPane pane;
    std::string_view icon;
    KitColor color;
    std::string_view title, detail;
    Trailing trailing = Trailing::openSettings;
    Request request = Request::none;
    friend bool operator==(const Row&, const Row&) = default;
  };

  bool restartCard = false;
  // Accessibility and Screen Recording ("Needed for mirroring"), then Microphone and Full Disk Access.
  std::array<Row, 4> rows{};

  static PermissionsContent make(const DashboardModel& model);
  // Asks the system for the microphone and, once it answered (on any
  // thread), hands `post` the job that refreshes the model; `post` puts it
  // back on the main queue. A model gone by then is not refreshed.
  static void requestMicrophone(const std::shared_ptr<DashboardModel>& model,
                                std::function<void(std::function<void()>)> post);
};

}  // namespace corvane
