#pragma once
// How one viewer session travelled and how well it carried video: time on each network path,
// the networks the device reported, round trips, the share of seconds under pressure, the video
// rate and the transport's loss, summed up in one line when the session ends.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "CorvaneCore/Adapt/TransferSample.h"
#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Pairing/ConnectionAddress.h"

namespace corvane {

struct SessionPathStats {
  using time_point = HostClock::time_point;

  struct PathTime {
    std::string name;
    double seconds = 0;
    bool operator==(const PathTime&) const = default;
  };
  struct CurrentPath {
    std::string name;
    time_point since{};
    bool operator==(const CurrentPath&) const = default;
  };

  time_point startedAt{};
  std::vector<PathTime> paths;
  std::optional<CurrentPath> currentPath;
  std::vector<std::string> networks;
  // One entry a sample for the whole session: its percentiles cover all of it.
  std::vector<int64_t> baselines;
  std::vector<int64_t> rtts;
  int64_t samples = 0;
  int64_t pressuredSamples = 0;
  int64_t videoBytes = 0;
  int64_t transportSent = 0;
  int64_t transportRetransmitted = 0;
  int64_t lossySeconds = 0;
  TransferTransport transport = TransferTransport::tcp;

  static constexpr std::string_view unreadPath = "sem leitura";

  SessionPathStats() = default;
  explicit SessionPathStats(time_point startedAt) : startedAt(startedAt) {}

  void notePath(std::string_view name, time_point at);
  void noteNetwork(std::string_view name);
  void noteSample(int64_t baselineMs, int64_t rttMs, bool pressured, int64_t videoBytes);
  void noteTransfer(const TransferSample& sample);
  // "sessão: …", or nothing for a session that carried no video.
  std::optional<std::string> line(std::string_view device, ConnectionAddress::Kind address, time_point endedAt) const;

  // Nearest-rank percentile; nothing for an empty list.
  static std::optional<int64_t> percentile(std::vector<int64_t> values, double p);
  static std::string durationText(double seconds);

  bool operator==(const SessionPathStats&) const = default;

 private:
  void addSeconds(std::string_view name, double seconds);
  std::optional<std::string> pathShares() const;
};

}  // namespace corvane
