#pragma once
// One background worker of utility priority for the kit's file work (cache
// and transcript writes and reads): jobs run in posting order, never on the
// caller's thread, and never touch a client's state directly.
#include <functional>

namespace tethra::KitBackground {

void post(std::function<void()> job);
// Returns once every job posted before the call has run (tests, shutdown).
void drain();

}  // namespace tethra::KitBackground
