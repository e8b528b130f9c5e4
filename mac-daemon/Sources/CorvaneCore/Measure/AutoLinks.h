#pragma once
// The automatic-rate state of every viewer link in automatic mode, keyed by the
// link's id (the monotonic number the viewer server gives each connection). The
// viewer server feeds it every acknowledgement and transport reading; only links
// in automatic mode fold them. One lock guards the table; it is held for one
// lookup, fold and store, and never while calling out. The viewer server takes its
// own lock before this one, never the other way round.
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <unordered_map>

#include "CorvaneCore/Measure/AutoLinkState.h"

namespace corvane {

class AutoLinks {
 public:
  using LinkId = uint64_t;
  using time_point = HostClock::time_point;

  explicit AutoLinks(double maxPlausibleRtt) : maxPlausibleRtt_(maxPlausibleRtt) {}
  AutoLinks(const AutoLinks&) = delete;
  AutoLinks& operator=(const AutoLinks&) = delete;

  double maxPlausibleRtt() const { return maxPlausibleRtt_; }

  // On: a fresh state unless the link already has one. Off: the state goes.
  void setAuto(LinkId link, bool on);
  bool isAuto(LinkId link) const;
  // Only the low 16 bits of `seq` are used.
  void noteAck(LinkId link, int64_t seq, const SendLedger& before, const SendLedger& after, double rtt,
               time_point at);
  // `path` is read outside the lock, and only for a link in automatic mode.
  void noteTransfer(LinkId link, const TransferSample& sample, const std::function<std::optional<TunnelPath>()>& path,
                    time_point at);
  // The link moved to a new network interface: its controller starts over.
  void notePathChange(LinkId link);
  void noteNominal(LinkId link, std::optional<int64_t> nominal);
  // The readings of the listed links that are in automatic mode.
  std::unordered_map<LinkId, RateReading> readings(std::span<const LinkId> among, time_point at) const;
  void forget(LinkId link);

  // A copy of one link's state (for diagnostics and tests).
  std::optional<AutoLinkState> state(LinkId link) const;

 private:
  const double maxPlausibleRtt_;
  mutable std::mutex mutex_;
  std::unordered_map<LinkId, AutoLinkState> state_;
};

}  // namespace corvane
