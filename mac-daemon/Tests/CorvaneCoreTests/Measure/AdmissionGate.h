#pragma once
// The host's admission of a captured picture, for the link simulators: a single viewer that
// acknowledges every frame is judged by the queue's age gate, whose reference is the round trip
// the viewer's transport measures (a queue in the host's own interface does not lengthen it, so
// the simulators take the link's base round trip). A withheld picture is not encoded; the next
// capture tick asks again. Off, every picture goes out, as the simulators did before.
#include <cstdint>

#include "CorvaneCore/Adapt/QueueState.h"
#include "CorvaneCore/Adapt/SendLedger.h"

namespace corvane {

struct AdmissionGate {
  bool on = false;
  double transportRtt = 0.04;  // seconds

  // Whether the picture due at `now` is withheld, with the ledger as it stands then.
  bool holds(const SendLedger& ledger, HostClock::time_point now, int64_t bitrate) const {
    if (!on) return false;
    QueueState q;
    q.unackedBytes = ledger.unackedBytes();
    q.oldestAge = ledger.oldestAge(now).value_or(0);
    q.baseline = transportRtt;
    q.unacked = ledger.unacked();
    q.gate = QueueGate::ageGate(transportRtt);
    return q.holds(bitrate);
  }
};

}  // namespace corvane
