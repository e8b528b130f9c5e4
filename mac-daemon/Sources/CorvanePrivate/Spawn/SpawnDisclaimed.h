#pragma once
// Starting a helper program that must not inherit anything of the host: every signal at its
// default and none blocked, no inherited descriptor, standard streams on the null device. On the
// Mac the new process is also made responsible for itself in the privacy checks; Linux has no
// such notion, so that part has no effect here.
#include <cstdint>

extern "C" {

// `argv` and `envp` are null-terminated lists ("KEY=value" entries for the environment); the
// first argument is argument 0. Returns the new process id, or -1 with errno set when the spawn
// could not be prepared or failed. With `status` given, waits for the process (retrying when
// interrupted) and stores its wait status there.
int32_t CorvaneSpawnDisclaimed(const char* path, char* const* argv, char* const* envp, int* status);

// The same, waiting for the process, with its standard error captured instead of discarded: the
// last `errorSize` - 1 bytes it wrote are stored in `error`, nul-terminated (so a helper that
// fails can say why). The capture stops when the process has ended, even when a process it
// left behind still holds the stream. Returns the process id or -1 like the call above.
int32_t CorvaneSpawnDisclaimedCapturingError(const char* path, char* const* argv, char* const* envp, int* status,
                                             char* error, unsigned long errorSize);
}
