#include "TethraKit/Owner/LockScreen.h"

namespace tethra {

bool UnlockPreference::isOn(const platform::UserDefaults& defaults) {
  return defaults.flag(key).value_or(defaultValue);
}

bool UnlockAutomation::shouldAttempt(bool enabled, bool canUnlock, std::optional<Biometry> biometry, bool attempted) {
  return enabled && canUnlock && biometry.has_value() && !attempted;
}

LockMotion LockMotions::after(bool locked, bool deskShown) {
  if (!deskShown) return LockMotion::shut;
  return locked ? LockMotion::shutting : LockMotion::opening;
}

LockMotion LockMotions::shown(LockMotion current, bool locked, bool seen, bool deskShown) {
  return locked == seen ? current : after(locked, deskShown);
}

LockStatus LockStatuses::shown(bool isConnected, UnlockPhase phase, LockMotion motion) {
  if (motion == LockMotion::opening) return LockStatus::unlocked;
  if (!isConnected) return LockStatus::disconnected;
  switch (phase) {
    case UnlockPhase::idle: return LockStatus::connected;
    case UnlockPhase::authenticating: return LockStatus::authenticating;
    case UnlockPhase::unlocking: return LockStatus::unlocking;
  }
  return LockStatus::connected;
}

std::string_view LockStatuses::title(LockStatus s) {
  switch (s) {
    case LockStatus::connected: return "Connected";
    case LockStatus::disconnected: return "Disconnected";
    case LockStatus::authenticating: return "Authenticating…";
    case LockStatus::unlocking: return "Unlocking…";
    case LockStatus::unlocked: return "Unlocked";
  }
  return "";
}

}  // namespace tethra
