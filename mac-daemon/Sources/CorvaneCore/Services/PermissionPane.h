#pragma once
// The privacy panes of System Settings the host sends the owner to, and the
// address that opens each one.
#include <array>
#include <optional>
#include <string>
#include <string_view>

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

}  // namespace corvane
