#pragma once
// Locks the Mac's screen at once.
#include "platform/ScreenLock.h"

namespace corvane {

// True when the lock was requested successfully; false when the facility is
// missing or refused.
bool CorvaneLockScreen(platform::ScreenLock& lock);

}  // namespace corvane
