#pragma once
// The values of the Mac's lock screen on the device: the owner's switch for
// unlocking with biometry, when the automatic attempt runs, the attempt's
// phases, the status line and the lock's motion.
#include <chrono>
#include <optional>
#include <string_view>

#include "TethraKit/Owner/Biometry.h"
#include "platform/UserDefaults.h"

namespace tethra {

namespace UnlockPreference {
inline constexpr std::string_view key = "unlock.biometrics";
inline constexpr bool defaultValue = true;
// The kept Boolean; on when never written or when it holds no Boolean.
bool isOn(const platform::UserDefaults& defaults);
}  // namespace UnlockPreference

namespace UnlockAutomation {
inline constexpr std::chrono::seconds hostWindow{9};
inline constexpr std::chrono::milliseconds poll{100};
inline constexpr int polls = 90;
bool shouldAttempt(bool enabled, bool canUnlock, std::optional<Biometry> biometry, bool attempted);
}  // namespace UnlockAutomation

enum class UnlockPhase { idle, authenticating, unlocking };

enum class LockMotion { shut, shutting, opening };

namespace LockMotions {
inline constexpr std::chrono::milliseconds shutDelay{400};
inline constexpr std::chrono::milliseconds openLinger{950};
// Off screen the lock rests shut; on screen it closes over a locked Mac and opens for an unlocked one.
LockMotion after(bool locked, bool deskShown);
// A new motion only when the Mac's locked state differs from the one last seen.
LockMotion shown(LockMotion current, bool locked, bool seen, bool deskShown);
inline bool startsOpen(LockMotion m) { return m == LockMotion::shutting; }
inline bool holdsScreen(LockMotion m) { return m == LockMotion::opening; }
inline bool takesTaps(LockMotion m) { return m != LockMotion::opening; }
inline LockMotion screenGone(LockMotion m) { return m == LockMotion::shutting ? LockMotion::shut : m; }
}  // namespace LockMotions

enum class LockStatus { connected, disconnected, authenticating, unlocking, unlocked };

namespace LockStatuses {
LockStatus shown(bool isConnected, UnlockPhase phase, LockMotion motion);
std::string_view title(LockStatus s);
inline bool isGood(LockStatus s) { return s == LockStatus::connected || s == LockStatus::unlocked; }
inline bool isBad(LockStatus s) { return s == LockStatus::disconnected; }
}  // namespace LockStatuses

}  // namespace tethra
