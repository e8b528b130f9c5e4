#include "CorvaneCore/Adapt/SessionPathStats.h"

#include <algorithm>
#include <cmath>

#include "CorvaneCore/Format.h"

namespace corvane {

void SessionPathStats::addSeconds(std::string_view name, double seconds) {
  for (PathTime& p : paths) {
    if (p.name == name) {
      p.seconds += seconds;
      return;
    }
  }
  paths.push_back({std::string(name), seconds});
}

void SessionPathStats::notePath(std::string_view name, time_point at) {
  if (!currentPath && at > startedAt) addSeconds(unreadPath, HostClock::seconds(at - startedAt));
  if (currentPath && currentPath->name == name) return;
  if (currentPath) {
    addSeconds(currentPath->name, std::max(HostClock::seconds(at - currentPath->since), 0.0));
    currentPath.reset();
  }
  currentPath = CurrentPath{std::string(name), at};
}

void SessionPathStats::noteNetwork(std::string_view name) {
  if (networks.empty() || networks.back() != name) networks.emplace_back(name);
}

void SessionPathStats::noteSample(int64_t baselineMs, int64_t rttMs, bool pressured, int64_t bytes) {
  ++samples;
  videoBytes += bytes;
  if (pressured) ++pressuredSamples;
  if (baselineMs > 0 || rttMs > 0) {
    baselines.push_back(baselineMs);
    rtts.push_back(rttMs);
  }
}

void SessionPathStats::noteTransfer(const TransferSample& sample) {
  transportSent += sample.sentBytes;
  transportRetransmitted += sample.retransmittedBytes;
  transport = sample.transport;
  if (sample.retransmittedBytes > 0 || (sample.quicPath && sample.quicPath->congestionEvents > 0)) ++lossySeconds;
}

std::optional<int64_t> SessionPathStats::percentile(std::vector<int64_t> values, double p) {
  if (values.empty()) return std::nullopt;
  std::sort(values.begin(), values.end());
  auto n = static_cast<int64_t>(values.size());
  int64_t rank = std::clamp<int64_t>(static_cast<int64_t>(std::ceil(p * static_cast<double>(n))), 1, n);
  return values[static_cast<std::size_t>(rank - 1)];
}

std::string SessionPathStats::durationText(double seconds) {
  if (seconds < 60) return std::to_string(Format::rounded(seconds)) + " s";
  return std::to_string(Format::rounded(seconds / 60)) + " min";
}

std::optional<std::string> SessionPathStats::pathShares() const {
  double total = 0;
  for (const PathTime& p : paths) total += p.seconds;
  if (paths.empty() || !(total > 0)) return std::nullopt;
  std::vector<std::string> parts;
  for (const PathTime& p : paths) {
    parts.push_back(p.name + " " + std::to_string(Format::rounded(p.seconds * 100 / total)) + " %");
  }
  return Format::join(parts, " / ");
}

std::optional<std::string> SessionPathStats::line(std::string_view device, ConnectionAddress::Kind address,
                                                  time_point endedAt) const {
  if (videoBytes <= 0 || samples <= 0) return std::nullopt;
  SessionPathStats closed = *this;
  if (closed.currentPath) {
    closed.addSeconds(closed.currentPath->name, std::max(HostClock::seconds(endedAt - closed.currentPath->since), 0.0));
    closed.currentPath.reset();
  }
  std::vector<std::string> parts;
  parts.push_back("sessão: " + std::string(device));
  parts.emplace_back(ConnectionAddress::text(address));
  parts.push_back(durationText(HostClock::seconds(endedAt - startedAt)));
  if (auto shares = closed.pathShares()) parts.push_back(*shares);
  std::string nets;
  for (std::size_t i = 0; i < networks.size(); ++i) nets += (i ? "→" : "") + networks[i];
  parts.push_back("rede " + (networks.empty() ? std::string("?") : nets));
  auto b50 = percentile(baselines, 0.5), b90 = percentile(baselines, 0.9), r90 = percentile(rtts, 0.9);
  if (b50 && b90 && r90) {
    parts.push_back("base p50 " + std::to_string(*b50) + " / p90 " + std::to_string(*b90) + " ms");
    parts.push_back("rtt p90 " + std::to_string(*r90) + " ms");
  }
  parts.push_back("pressão " +
                  std::to_string(Format::rounded(static_cast<double>(pressuredSamples) * 100 / static_cast<double>(samples))) +
                  " %");
  parts.push_back(std::to_string(videoBytes / samples / 1024) + " kB/s");
  if (transportSent >= 1) {
    parts.push_back(std::string(transport == TransferTransport::quic ? "perda" : "retx") + " " +
                    TransferSample::percent(transportRetransmitted, transportSent) + " % em " +
                    std::to_string(lossySeconds) + " s");
  }
  return Format::join(parts);
}

}  // namespace corvane
