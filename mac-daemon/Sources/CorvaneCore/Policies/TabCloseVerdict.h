#pragma once
// Whether a requester may close a tab (or quit the app behind tabs), and if not, why.
#include <cstdint>

namespace corvane {

enum class TabCloseVerdict : uint8_t {
  close,       // the requester may close it
  hers,        // the assistant holds the tab's window and the requester is not the assistant
  another,     // other viewers hold the tab
  parked,      // nobody holds it and it is parked for another device
  notDriving,  // nobody holds it, it is not parked, and the requester does not drive the Mac
};

}  // namespace corvane
