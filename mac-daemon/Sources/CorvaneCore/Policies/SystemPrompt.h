#pragma once
// Questions macOS shows in windows of system processes (password and permission requests,
// automation consent, AirPlay codes, notification alerts): which on-screen windows are such prompts,
// which are protected, which are answered live on the device, which float over a tab, and the
// record of one prompt that viewers receive ("system_prompt"). Frames are window-server bounds in
// global screen points.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/Policies/PromptKind.h"
#include "CorvaneCore/Policies/TrafficLights.h"
#include "CorvaneCore/Geometry.h"

namespace boost::json {
class object;
}  // namespace boost::json

namespace corvane {

namespace SystemPromptRule {

// A window of one of these owners is a prompt whatever its layer.
inline constexpr std::array<std::string_view, 8> promptOwners{
    "UserNotificationCenter", "CoreServicesUIAgent", "SecurityAgent", "universalAccessAuthWarn",
    "coreautha",              "osascript",           "System Events", "AirPlayUIAgent"};
// Prompts of these owners are protected (they ask for a password).
inline constexpr std::array<std::string_view, 2> protectedOwners{"SecurityAgent", "coreautha"};
// Protected prompts of these owners are answered live on the device.
inline constexpr std::array<std::string_view, 2> answeredOnDevice{"SecurityAgent", "coreautha"};
inline constexpr int64_t answeredCornerRadius = 26;
inline constexpr int64_t modalPanelLayer = 8;
inline constexpr double minWidth = 120;
inline constexpr double minHeight = 60;
inline constexpr std::string_view systemDialogSubrole = "AXSystemDialog";

bool isPromptOwner(std::string_view owner);
// `ownApp`: the window belongs to the host or one of its own apps; `subrole` absent when not read;
// `alpha` 1 for a window without one.
bool isPrompt(std::string_view owner, int64_t layer, platform::Size size, bool ownApp,
              std::optional<std::string_view> subrole, std::string_view title, double alpha);
// Whether the window's accessibility subrole must be read before `isPrompt` can decide.
bool readsSubrole(std::string_view owner, int64_t layer, platform::Size size, bool ownApp);
bool isProtected(std::string_view owner);
bool answersOnDevice(std::string_view owner);
// Dialogs and tool panels float over their app's tab; system prompts only when answered on the device.
bool floatsOverTab(std::optional<PromptKind> kind, std::string_view owner);

}  // namespace SystemPromptRule

struct SystemPrompt {
  int64_t id = 0;  // the prompt window's window number
  std::string owner;
  std::string title;
  platform::Rect frame;
  bool isProtected = false;
  std::optional<std::vector<uint8_t>> image;  // JPEG picture of the window
  int64_t pid = 0;
  std::optional<PromptKind> kind;
  std::optional<int64_t> basePid;  // the app the prompt belongs to, for an app's dialog or tool panel
  bool isAbout = false;
  std::optional<TrafficLights> lights;

  // "type", "id", "owner", "title", "width", "height" (whole points, fraction dropped), "protected";
  // then "image" (Base64), "live" with "radius", "kind", "basePid", "about" and "closeAt", each only
  // under its condition.
  boost::json::object fields() const;
  // A protected prompt opens as a window only when it is answered on the device.
  bool opensAsWindow() const;
  SystemPrompt withoutImage() const;
  // A tap at these fractions of the prompt (from its top-left corner) as a Mac point; nothing
  // outside 0 ... 1.
  std::optional<platform::Point> point(double x, double y) const;

  bool operator==(const SystemPrompt&) const = default;
};

}  // namespace corvane
