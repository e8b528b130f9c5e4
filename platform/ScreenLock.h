#pragma once
// The screen lock: the login session dictionary (with "CGSSessionScreenIsLocked"),
// the lock and unlock notices, and locking at once.
#include <functional>
#include <optional>
#include <string>

#include "platform/PropertyValue.h"

namespace platform {

inline constexpr const char* kSessionScreenIsLocked = "CGSSessionScreenIsLocked";
inline constexpr const char* kScreenIsLockedNotification = "com.apple.screenIsLocked";
inline constexpr const char* kScreenIsUnlockedNotification = "com.apple.screenIsUnlocked";

class ScreenLock {
 public:
  virtual ~ScreenLock() = default;
  // The current login session's dictionary; nothing when there is none.
  virtual std::optional<PropertyDictionary> sessionDictionary() = 0;
  // Observes a distributed notification by name (the two above).
  virtual void observe(const std::string& notificationName, std::function<void()> fn) = 0;
  // Locks the screen at once; 0 on success, as the private call answers.
  virtual int lockScreenImmediate() = 0;
  // Whether the facility exists (the private login framework was found).
  virtual bool canLockScreen() = 0;
};

}  // namespace platform
