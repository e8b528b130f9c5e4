#pragma once
// The life of one relayed context menu as the device that answers it sees it: items being read, offer
// delivered, cancel pending, ending. A plain value: every transition returns a new life, or nothing
// when it does not apply, which is how a late, repeated or foreign request is recognised and ignored.
// Generic over the viewer identity `V`, like the context-menu records.
#include <cstdint>
#include <optional>
#include <utility>

#include "CorvaneCore/Access/ContextMenuRule.h"
#include "CorvaneCore/HostClock.h"

namespace corvane {

template <class V>
struct ContextMenuLife {
  enum class Phase : uint8_t {
    reading,     // accepted for relaying; windows and items are being read, nothing sent
    delivered,   // the offer is with the device, waiting for its answer
    cancelling,  // the device cancelled; the menu closes after the cancel grace unless a pick comes
    ending,      // picked, cancel confirmed, or abandoned after delivery; being finished
  };

  struct Abandon;

  V viewer;
  Phase phase = Phase::reading;
  std::optional<HostClock::time_point> deliveredAt;
  bool orphaned = false;  // abandoned; never cleared

  explicit ContextMenuLife(V v) : viewer(std::move(v)) {}
  ContextMenuLife(V v, Phase p, std::optional<HostClock::time_point> at, bool orphan)
      : viewer(std::move(v)), phase(p), deliveredAt(at), orphaned(orphan) {}

  bool isDelivered() const { return phase != Phase::reading; }

  std::optional<ContextMenuLife> delivered(HostClock::time_point at) const {
    if (phase != Phase::reading || orphaned) return std::nullopt;
    return ContextMenuLife(viewer, Phase::delivered, at, orphaned);
  }

  // A pick is honoured also while a cancel waits out its grace.
  std::optional<ContextMenuLife> picked(const V& by) const {
    if (!(by == viewer) || (phase != Phase::delivered && phase != Phase::cancelling)) return std::nullopt;
    return moved(Phase::ending);
  }

  std::optional<ContextMenuLife> cancelled(const V& by) const {
    if (!(by == viewer) || phase != Phase::delivered) return std::nullopt;
    return moved(Phase::cancelling);
  }

  std::optional<ContextMenuLife> confirmedCancel() const {
    if (phase != Phase::cancelling) return std::nullopt;
    return moved(Phase::ending);
  }

  // Always applies. The delivery time is kept: it still tells when the offer went out.
  Abandon abandoned() const {
    const bool out = phase == Phase::delivered || phase == Phase::cancelling;
    return Abandon{ContextMenuLife(viewer, phase == Phase::reading ? Phase::reading : Phase::ending, deliveredAt,
                                   true),
                   out};
  }

  // Only a delivered offer expires, `deliveredLifetime` or more after delivery.
  bool expired(HostClock::time_point now) const {
    return phase == Phase::delivered && deliveredAt && now - *deliveredAt >= ContextMenuRule::deliveredLifetime;
  }

  bool operator==(const ContextMenuLife&) const = default;

 private:
  ContextMenuLife moved(Phase p) const { return ContextMenuLife(viewer, p, deliveredAt, orphaned); }
};

template <class V>
struct ContextMenuLife<V>::Abandon {
  ContextMenuLife<V> life;
  bool cancelsNow = false;  // the menu must be closed on the Mac at once
  bool operator==(const Abandon&) const = default;
};

}  // namespace corvane
