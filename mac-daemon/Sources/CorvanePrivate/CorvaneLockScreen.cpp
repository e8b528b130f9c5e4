#include "CorvanePrivate/CorvaneLockScreen.h"

namespace corvane {

bool CorvaneLockScreen(platform::ScreenLock& lock) { return lock.canLockScreen() && lock.lockScreenImmediate() == 0; }

}  // namespace corvane
