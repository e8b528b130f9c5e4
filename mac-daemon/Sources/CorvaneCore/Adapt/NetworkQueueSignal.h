#pragma once
// Whether the delay on a viewer link comes from a queue in the network, judged from the round
// trips its transport reports (smoothed at least 50 ms above the floor: a queue) and from the
// bytes still waiting in the host before the transport, plus when the
// link last resumed after an idle spell and how many late-acknowledgement alarms were withdrawn
// since the last transport sample, by reason.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/Adapt/TransferSample.h"
#include "CorvaneCore/HostClock.h"

namespace corvane {

enum class NetworkQueueVerdict : uint8_t { unmeasured, absent, clear, queued };
std::optional<NetworkQueueVerdict> networkQueueVerdictFromRaw(std::string_view raw);
std::string_view rawValue(NetworkQueueVerdict v);

struct NetworkQueueSignal {
  using time_point = HostClock::time_point;

  struct Reading {
    time_point at{};
    std::optional<int64_t> smoothedRttMs{};
    std::optional<int64_t> minimumRttMs{};
    // How long the bytes the host still held at the sample wait at the rate the link carried
    // over the sample's interval; absent when the sample could not tell.
    std::optional<int64_t> hostWaitMs{};
    // The transport's queue (smoothed above the floor) plus the host's own wait.
    std::optional<int64_t> queueMs(std::optional<int64_t> floorMs = std::nullopt) const;
    bool operator==(const Reading&) const = default;
  };

  enum class Bar : uint8_t { clearNetwork, ownFrame, resuming };

  std::vector<Reading> readings;
  int64_t barredClear = 0;
  int64_t barredOwn = 0;
  int64_t barredResuming = 0;
  std::optional<time_point> resumedAt;

  static constexpr int64_t queuedAtMs = 50;
  static constexpr double freshFor = 2;
  static constexpr int64_t minimumBusyBytes = 32'000;
  static constexpr double resumeSpan = 2;

  NetworkQueueSignal noting(const TransferSample& sample, time_point at) const;
  // The wait of a sample's unsent bytes at the rate the sample carried, in milliseconds.
  static std::optional<int64_t> hostWaitMs(const TransferSample& sample);
  NetworkQueueVerdict verdict(time_point at, std::optional<double> baseline) const;
  bool isResuming(time_point at) const;
  NetworkQueueSignal notingResume(std::optional<time_point> at) const;
  NetworkQueueSignal barring(Bar bar) const;
  // "alarme barrado: …", or nothing when no alarm was withdrawn since the last sample.
  std::optional<std::string> barredLine(std::string_view device, const TransferSample& sample) const;

  bool operator==(const NetworkQueueSignal&) const = default;

 private:
  bool isFresh(const Reading& r, time_point at) const { return HostClock::seconds(at - r.at) < freshFor; }
};

}  // namespace corvane
