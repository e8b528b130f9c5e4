#pragma once
// One background worker of utility priority for the kit's file work (cache
// and transcript writes and reads): jobs run in posting order, never on the
// caller's thread, and never touch a client's state directly.
#include <functional>

#include "CorvaneCore/ThreadPriority.h"

namespace tethra::KitBackground {

void post(std::function<void()> job);
// Returns once every job posted before the call has run (tests, shutdown).
void drain();

// A second worker of the same kind for decoding the Mac's pictures, so that a
// batch of them waits behind no file work and holds up none.
void decode(std::function<void()> job);
void drainDecodes();

// The serial worker of the assistant's transcript file, its reads and its
// writes: a thread of its own named "vorn.rodazi.transcript", at utility
// priority (a nice value, see ThreadPriority).
void transcript(std::function<void()> job);
void drainTranscripts();

// Decoding thumbnails of the Mac's files: those the owner asked for (the
// browser's) on a worker of user-initiated priority, the desktop's on one of
// utility priority; any other level counts as the first.
void decodeThumbnails(corvane::QueuePriority priority, std::function<void()> job);
void drainThumbnailDecodes();

}  // namespace tethra::KitBackground
