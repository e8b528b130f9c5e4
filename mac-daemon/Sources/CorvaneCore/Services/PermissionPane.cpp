#include "CorvaneCore/Services/PermissionPane.h"

#include "CorvaneCore/JsonRead.h"

namespace corvane {

std::string_view PermissionPanes::rawValue(PermissionPane pane) {
  switch (pane) {
    case PermissionPane::screenRecording:
      return "Privacy_ScreenCapture";
    case PermissionPane::accessibility:
      return "Privacy_Accessibility";
    case PermissionPane::fullDiskAccess:
      return "Privacy_AllFiles";
    case PermissionPane::microphone:
      return "Privacy_Microphone";
  }
  return "";
}

std::optional<PermissionPane> PermissionPanes::from(std::string_view raw) {
  for (PermissionPane pane : allCases)
    if (rawValue(pane) == raw) return pane;
  return std::nullopt;
}

std::string PermissionPanes::settingsURL(PermissionPane pane) {
  return std::string(settingsPrefix) + std::string(rawValue(pane));
}

const std::vector<std::string>& PermissionRequest::options() {
  static const std::vector<std::string> texts{"Open System Settings", "Not now"};
  return texts;
}

std::string PermissionRequest::question(std::string_view why) {
  // Every white space and line break the assistant may leave around her reason
  // (no-break spaces, line and paragraph separators too), not only ASCII's.
  const std::string_view kept = jr::trimmed(why);
  const std::string reason = kept.empty() ? std::string() : " to " + std::string(kept);
  return "Rodazi needs Full Disk Access" + reason +
         ". Open System Settings on the Mac? Turn on Wendrel Host there (use + if it isn't listed), then choose Quit "
         "& Reopen.";
}

std::string_view PermissionRequest::rawValue(State state) {
  switch (state) {
    case State::granted: return "granted";
    case State::opened: return "opened";
    case State::declined: return "declined";
  }
  return "declined";
}

std::optional<PermissionRequest::State> PermissionRequest::stateFrom(std::string_view raw) {
  for (auto s : {State::granted, State::opened, State::declined}) {
    if (rawValue(s) == raw) return s;
  }
  return std::nullopt;
}

}  // namespace corvane
