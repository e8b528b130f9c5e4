#pragma once
// The host's own-event marker: written into the event-source user-data field
// of every synthetic event the host posts (the injector, the pointer glide,
// the context-menu relay's Escape key and the per-window deliverer), so the
// host's monitors of the owner's input can tell its events from the owner's.
#include <cstdint>

#include "platform/EventTap.h"

namespace corvane {

// "VORN" in ASCII: any fixed value that fits in 32 bits, the same everywhere.
inline constexpr int64_t syntheticMarker = 0x564F524E;

inline void markSynthetic(platform::Event& event) {
  event.setIntegerField(platform::EventField::eventSourceUserData, syntheticMarker);
}

// The host's own event: it carries the marker, or the host's process posted it.
inline bool isSyntheticEvent(const platform::Event& event, platform::Pid hostPid) {
  if (event.integerField(platform::EventField::eventSourceUserData) == syntheticMarker) return true;
  return event.integerField(platform::EventField::eventSourceUnixProcessID) == int64_t(hostPid);
}

}  // namespace corvane
