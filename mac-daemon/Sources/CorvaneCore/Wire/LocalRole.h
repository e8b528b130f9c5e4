#pragma once
// The role of the assistant's own application on this Mac, which connects like a device over the
// loopback address and says hello with the role "local": its constants, the loopback test, and the
// host message kinds that may reach it. The client kinds it may send are ClientKinds::allowedFromLocal.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace corvane {

// One panel rectangle a local viewer reports, in screen coordinates (x, y, width, height).
struct PanelRect {
  double x = 0, y = 0, width = 0, height = 0;
  bool contains(double px, double py) const { return px >= x && px < x + width && py >= y && py < y + height; }
  bool operator==(const PanelRect&) const = default;
};

namespace LocalRole {

inline constexpr std::string_view name = "local";
inline constexpr std::size_t maxPanels = 4;
inline constexpr int64_t yieldSeconds = 3;
inline constexpr std::string_view refusedTyping =
    "local_focus: the Rodazi conversation on this Mac has the keyboard; nothing was typed. Wait a moment and type "
    "again";

// Whether a link's remote host is this Mac: "::1", "127.0.0.1", anything beginning "127." or
// "::ffff:127.0.0.1", after dropping an IPv6 zone suffix ("%lo0"). No host is not loopback.
bool isLoopback(std::optional<std::string_view> host);

// The host message kinds (by their kind names) that may be sent to a local viewer; every other
// kind is dropped for it.
inline constexpr std::array<std::string_view, 19> reachingLocal{
    "authOk",       "lockState",        "agentHolding", "agentWindows",   "error",      "agentEvent",
    "agentCard",    "file",             "fileError",    "filePart",       "filePartError", "agentHistory",
    "agentHistorySame", "rodaziSetup",  "voiceSession", "localYield",     "localMirroring", "voiceMoved",
    "voiceprint"};
bool reachesLocal(std::string_view serverKindName);

}  // namespace LocalRole
}  // namespace corvane
