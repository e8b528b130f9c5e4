#include "TethraKit/Video/AckPacer.h"

#include <cmath>

namespace tethra {

std::string AckPacer::Ack::json() const {
  std::string s = "{\"type\":\"ack\",\"seq\":" + std::to_string(seq) + ",\"sent\":" + std::to_string(sentMs);
  if (heldMs >= 1) s += ",\"held\":" + std::to_string(heldMs);
  s += "}";
  return s;
}

std::optional<AckPacer::Ack> AckPacer::offer(int64_t seq, int64_t sentMs, corvane::HostClock::time_point now,
                                             bool urgent) {
  const bool goesNow = !lastAckAt || now < *lastAckAt || now - *lastAckAt >= interval || urgent;
  if (!goesNow) {
    pending = Pending{seq, sentMs, now};
    return std::nullopt;
  }
  pending.reset();  // the newer acknowledgement stands for a held one
  lastAckAt = now;
  return Ack{seq, sentMs, 0};
}

std::optional<corvane::HostClock::time_point> AckPacer::flushTime() const {
  if (!pending || !lastAckAt) return std::nullopt;
  return *lastAckAt + interval;
}

std::optional<AckPacer::Ack> AckPacer::flushDue(corvane::HostClock::time_point now) {
  if (!pending || !lastAckAt) return std::nullopt;
  if (now < *lastAckAt + interval && now >= *lastAckAt) return std::nullopt;
  const auto held = std::chrono::duration<double, std::milli>(now - pending->arrivedAt).count();
  Ack a{pending->seq, pending->sentMs, std::max<int64_t>(0, int64_t(std::round(held)))};
  pending.reset();
  lastAckAt = now;
  return a;
}

}  // namespace tethra
