#pragma once
// Most bytes a sending TCP socket of ours keeps written but not yet sent.
// A write counts as done when the socket has taken its last byte; without a
// bound the kernel's send buffer (megabytes, autotuned) takes many pictures at
// once, so a message was done while it still queued in the host and the rate
// control saw nothing in flight behind a queue of hundreds of milliseconds.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace corvane {

inline constexpr int unsentLowWater = 16 * 1024;

// Holds the socket's unsent bytes to `unsentLowWater`; false when the system refused.
inline bool holdUnsentToLowWater(int fd) {
  int lowWater = unsentLowWater;
  return ::setsockopt(fd, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &lowWater, sizeof lowWater) == 0;
}

}  // namespace corvane
