#pragma once
// Admission of tunnel connections that have not yet said hello: how many may
// wait (in all and per peer), how long, the back-off after a wrong token, and
// what happens to each tunnel frame before and after the hello. A value: every
// operation returns a new gate; the owner keeps it under its own lock.
#include <chrono>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <variant>

#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Link/IrohFrame.h"

namespace corvane {

class HelloGate {
 public:
  using Seconds = std::chrono::duration<double>;
  // Back-offs are dated on the calendar, which runs on while the machine sleeps.
  using Instant = HostClock::WallTime;

  static constexpr Seconds knownDeadline{10};
  static constexpr Seconds strangerDeadline{4};
  static constexpr int maxPending = 32;
  static constexpr int maxPerPeer = 4;
  static constexpr Seconds firstBackoff{1};
  static constexpr Seconds maxBackoff{300};
  static constexpr Seconds forgetAfter{300};
  static constexpr int maxBackoffExponent = 20;

  struct Pending {
    std::string peer;
    bool known = false;
    bool operator==(const Pending&) const = default;
  };
  struct FailureRecord {
    int64_t count = 0;
    Instant until;
    bool operator==(const FailureRecord&) const = default;
  };

  struct Admit {
    bool operator==(const Admit&) const = default;
  };
  struct TooMany {
    bool operator==(const TooMany&) const = default;
  };
  struct BackingOff {
    Instant until;
    bool operator==(const BackingOff&) const = default;
  };
  using Verdict = std::variant<BackingOff, Admit, TooMany>;

  // The fate of one tunnel frame.
  enum class Fate { answer, deliver, alive, drop, close };
  struct Admission {
    Fate fate;
    IrohFrame reply;  // the frame to send back, for `answer`
  };

  Verdict verdict(std::string_view peer, bool known, Instant now) const;
  Verdict verdict(std::string_view peer, Instant now) const { return verdict(peer, false, now); }

  [[nodiscard]] HelloGate admitting(const std::string& link, const std::string& peer, bool known) const;
  [[nodiscard]] HelloGate admitting(const std::string& link) const { return admitting(link, link, false); }
  [[nodiscard]] HelloGate releasing(const std::string& link) const;
  [[nodiscard]] HelloGate helloAccepted(const std::string& peer) const;
  [[nodiscard]] HelloGate tokenRejected(const std::string& peer, Instant now) const;

  // 0 for n <= 0; else 2^(n-1) seconds with the exponent capped at 20, at most 300 s.
  static Seconds backoff(int64_t afterFailures);
  static Seconds deadline(bool known) { return known ? knownDeadline : strangerDeadline; }
  // A text frame holding a JSON object of "type" "hello" with a non-empty
  // "token" or, failing that, a non-empty "proof".
  static bool isHello(const IrohFrame& frame);
  static Admission admission(const IrohFrame& frame, bool helloSeen, bool helloDone);

  const std::map<std::string, Pending>& links() const { return links_; }
  const std::map<std::string, FailureRecord>& failures() const { return failures_; }
  std::set<std::string> pending() const;

 private:
  std::map<std::string, Pending> links_;
  std::map<std::string, FailureRecord> failures_;
};

}  // namespace corvane
