#pragma once
// The driver's seat: whether a requester may act on the Mac now, must take it over, or is turned
// away, and whether it is the one driving. Identities compare by equality only.
#include <cstdint>
#include <optional>

namespace corvane {

struct ViewerPolicy {
  enum class Decision : uint8_t { proceed, busy, takeOver };

  // A free seat or the requester's own lets the request through; otherwise it takes over when it
  // asked to, else it is busy.
  template <class Id>
  static Decision decide(const std::optional<Id>& active, const Id& requester, bool takeover) {
    if (!active || *active == requester) return Decision::proceed;
    return takeover ? Decision::takeOver : Decision::busy;
  }

  // Only the identity in the seat drives; with the seat free nobody does.
  template <class Id>
  static bool mayDrive(const std::optional<Id>& active, const Id& requester) {
    return active && *active == requester;
  }
};

}  // namespace corvane
