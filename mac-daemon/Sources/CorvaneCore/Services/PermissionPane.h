#pragma once
// The privacy panes of System Settings the host sends the owner to, and the
// address that opens each one.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

enum class PermissionPane { screenRecording, accessibility, fullDiskAccess, microphone };

namespace PermissionPanes {
inline constexpr std::array<PermissionPane, 4> allCases = {PermissionPane::screenRecording,
                                                           PermissionPane::accessibility,
                                                           PermissionPane::fullDiskAccess, PermissionPane::microphone};
inline constexpr std::string_view settingsPrefix = "x-apple.systempreferences:com.apple.preference.security?";

std::string_view rawValue(PermissionPane pane);
// Exact, case-sensitive; nothing for any other text.
std::optional<PermissionPane> from(std::string_view raw);
std::string settingsURL(PermissionPane pane);
}  // namespace PermissionPanes

// The one permission question the assistant can put to the owner through a
// device: the Mac lacks Full Disk Access and the assistant needs it.
namespace PermissionRequest {
inline constexpr std::string_view fullDiskAccess = "full_disk_access";  // the only kind
inline constexpr std::size_t longestWhy = 120;                          // characters of the reason a request carries
inline constexpr std::string_view questionPrefix = "permission-";
const std::vector<std::string>& options();  // "Open System Settings", "Not now"

// The reason is trimmed, not shortened: the cut happens when the request is read.
std::string question(std::string_view why);

enum class State { granted, opened, declined };
std::string_view rawValue(State state);
std::optional<State> stateFrom(std::string_view raw);
}  // namespace PermissionRequest

}  // namespace corvane
