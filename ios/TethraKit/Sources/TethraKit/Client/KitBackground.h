#pragma once
// One background worker of utility priority for the kit's file work (cache
// and transcript writes and reads): jobs run in posting order, never on the
// caller's thread, and never touch a client's state directly.
#include <functional>

#include "CorvaneCore/ThreadPriority.h"

namespace boost::asio {
class io_context;
}

namespace tethra::KitBackground {

// Runs `job` once, off the main strand, on a thread of its own named `name` at
// `priority`, which `main`'s end waits for: a step a caller waits on and
// picks up again on `main` (starting an audio engine, making a transcription
// session). In virtual time (the tests) the job is posted to `main` instead,
// so the test driver decides when it runs.
void once(boost::asio::io_context& main, const char* name, corvane::QueuePriority priority,
          std::function<void()> job);

void post(std::function<void()> job);
// Returns once every job posted before the call has run (tests, shutdown).
void drain();

// A second worker for decoding the conversation's pictures ahead of their
// showing, so that a batch of them waits behind no file work and holds up
// none: "vorn.kit.decode", at user-initiated priority, as the owner is about
// to look at them.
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
