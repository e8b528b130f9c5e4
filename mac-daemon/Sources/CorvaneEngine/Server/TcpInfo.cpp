// Kept apart: <linux/tcp.h> has the byte counters but clashes with <netinet/tcp.h>.
#include "CorvaneEngine/Server/TcpInfo.h"

#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace corvane {

std::optional<TcpInfoReading> readTcpInfo(int fd) {
  struct tcp_info info {};
  socklen_t len = sizeof info;
  if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) != 0) return std::nullopt;
  TcpInfoReading r;
  r.bytesSent = info.tcpi_bytes_sent;
  r.bytesRetransmitted = info.tcpi_bytes_retrans;
  r.smoothedRttMs = info.tcpi_rtt / 1000.0;
  r.minimumRttMs = info.tcpi_min_rtt / 1000.0;
  r.notSentBytes = info.tcpi_notsent_bytes;
  return r;
}

}  // namespace corvane
