#include "CorvaneCore/Adapt/NetworkQueueSignal.h"

#include <algorithm>

#include "CorvaneCore/Format.h"

namespace corvane {

std::optional<NetworkQueueVerdict> networkQueueVerdictFromRaw(std::string_view raw) {
  if (raw == "unmeasured") return NetworkQueueVerdict::unmeasured;
  if (raw == "absent") return NetworkQueueVerdict::absent;
  if (raw == "clear") return NetworkQueueVerdict::clear;
  if (raw == "queued") return NetworkQueueVerdict::queued;
  return std::nullopt;
}

std::string_view rawValue(NetworkQueueVerdict v) {
  switch (v) {
    case NetworkQueueVerdict::unmeasured: return "unmeasured";
    case NetworkQueueVerdict::absent: return "absent";
    case NetworkQueueVerdict::clear: return "clear";
    case NetworkQueueVerdict::queued: return "queued";
  }
  return "absent";
}

std::optional<int64_t> NetworkQueueSignal::Reading::queueMs(std::optional<int64_t> floorMs) const {
  if (!smoothedRttMs || !minimumRttMs) return std::nullopt;
  int64_t floor = *minimumRttMs;
  if (floorMs && *floorMs < floor) floor = *floorMs;
  return std::max<int64_t>(*smoothedRttMs - floor, 0) + hostWaitMs.value_or(0);
}

std::optional<int64_t> NetworkQueueSignal::hostWaitMs(const TransferSample& sample) {
  if (!sample.unsentBytes || !sample.durationMs || sample.sentBytes < 1 || *sample.durationMs < 1) return std::nullopt;
  const double wait = static_cast<double>(std::max<int64_t>(*sample.unsentBytes, 0)) *
                      static_cast<double>(*sample.durationMs) / static_cast<double>(sample.sentBytes);
  return Format::rounded(wait);
}

NetworkQueueSignal NetworkQueueSignal::noting(const TransferSample& sample, time_point at) const {
  NetworkQueueSignal s;
  s.resumedAt = resumedAt;
  for (const Reading& r : readings) {
    if (isFresh(r, at)) s.readings.push_back(r);
  }
  Reading reading{at, std::nullopt, std::nullopt};
  if (sample.transport == TransferTransport::tcp && sample.sentBytes >= minimumBusyBytes && sample.smoothedRttMs >= 1) {
    reading.smoothedRttMs = sample.smoothedRttMs;
    reading.minimumRttMs = sample.minimumRttMs;
    // A link whose bottleneck is the host's own interface queues in the host's socket, where
    // the transport's round trips cannot see it; without this a standing queue reads clear.
    reading.hostWaitMs = hostWaitMs(sample);
  }
  s.readings.push_back(reading);
  return s;
}

NetworkQueueVerdict NetworkQueueSignal::verdict(time_point at, std::optional<double> baseline) const {
  std::optional<int64_t> baseMs;
  if (baseline) {
    int64_t ms = Format::rounded(*baseline * 1000.0);
    if (ms > 0) baseMs = ms;
  }
  const Reading* latest = nullptr;
  for (const Reading& r : readings) {
    if (isFresh(r, at)) latest = &r;
  }
  if (latest == nullptr || !latest->smoothedRttMs || !latest->minimumRttMs) return NetworkQueueVerdict::absent;
  for (const Reading& r : readings) {
    if (!isFresh(r, at)) continue;
    auto q = r.queueMs(baseMs);
    if (q && *q >= queuedAtMs) return NetworkQueueVerdict::queued;
  }
  return NetworkQueueVerdict::clear;
}

bool NetworkQueueSignal::isResuming(time_point at) const {
  return resumedAt && HostClock::seconds(at - *resumedAt) < resumeSpan;
}

NetworkQueueSignal NetworkQueueSignal::notingResume(std::optional<time_point> at) const {
  NetworkQueueSignal s = *this;
  if (at) s.resumedAt = at;
  return s;
}

NetworkQueueSignal NetworkQueueSignal::barring(Bar bar) const {
  NetworkQueueSignal s = *this;
  switch (bar) {
    case Bar::clearNetwork: ++s.barredClear; break;
    case Bar::ownFrame: ++s.barredOwn; break;
    case Bar::resuming: ++s.barredResuming; break;
  }
  return s;
}

std::optional<std::string> NetworkQueueSignal::barredLine(std::string_view device, const TransferSample& sample) const {
  if (barredClear + barredOwn + barredResuming < 1) return std::nullopt;
  std::string out = "alarme barrado: " + std::string(device) + " · " + std::to_string(barredClear) +
                    " com a rede limpa · " + std::to_string(barredOwn) + " pelo próprio quadro · retx " +
                    std::to_string(sample.retransmittedBytes / 1024) + " kB (" +
                    TransferSample::percent(sample.retransmittedBytes, sample.sentBytes) + " %) · srtt " +
                    std::to_string(sample.smoothedRttMs) + " ms · mín " + std::to_string(sample.minimumRttMs) + " ms";
  if (barredResuming >= 1) out += " · " + std::to_string(barredResuming) + " na retomada sem leitura da rede";
  return out;
}

}  // namespace corvane
