#pragma once
// <algorithm> for the precompiled headers. clang forgets, for a header read
// from a precompiled header, that it is a system header, and then reports the
// deprecated std::get_temporary_buffer that libstdc++ 12's std::stable_sort
// calls. The report is silenced for the lines of these headers only.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wdeprecated-declarations"
#include <algorithm>
#pragma clang diagnostic pop
#else
#include <algorithm>
#endif
