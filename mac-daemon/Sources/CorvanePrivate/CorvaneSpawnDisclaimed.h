#pragma once
// Starts a program detached from the host's descriptors and signal state:
// every inherited descriptor closed, default signal actions, an empty signal
// mask, standard input, output and error on /dev/null. On the Mac the child is
// also made responsible for its own privacy permissions; Linux has no such
// notion, so that step does nothing here.
#include <sys/types.h>

namespace corvane {

// The child's process id, or -1 with errno set. With `status`, waits for the
// child to end (a wait interrupted by a signal is repeated) and stores its status.
pid_t CorvaneSpawnDisclaimed(const char* path, char* const argv[], char* const envp[], int* status);

}  // namespace corvane
