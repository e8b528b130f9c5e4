#pragma once
// One background worker of utility priority for the kit's file work (cache
// and transcript writes and reads): jobs run in posting order, never on the
// caller's thread, and never touch a client's state directly.
#include <functional>

namespace tethra::KitBackground {

void post(std::function<void()> job);
// Returns once every job posted before the call has run (tests, shutdown).
void drain();

// A second worker of the same kind for decoding the Mac's pictures, so that a
// batch of them waits behind no file work and holds up none.
void decode(std::function<void()> job);
void drainDecodes();

}  // namespace tethra::KitBackground
