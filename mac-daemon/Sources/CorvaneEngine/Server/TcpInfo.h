#pragma once
// The kernel's statistics of one TCP connection (cumulative since it opened).
#include <cstdint>
#include <optional>

namespace corvane {

struct TcpInfoReading {
  uint64_t bytesSent = 0;
  uint64_t bytesRetransmitted = 0;
  double smoothedRttMs = 0;
  double minimumRttMs = 0;
  uint64_t notSentBytes = 0;  // in the socket, not yet sent (a moment's reading, not cumulative)
};

std::optional<TcpInfoReading> readTcpInfo(int fd);

}  // namespace corvane
