#pragma once
// Rules around the Mac-unlock password: the wire of its hand-over from a device,
// who may store it, whether the storing device becomes an unlocker, how many
// wrong passwords are tolerated, and the gate and attempts of unlocking the
// screen. Instants here are monotonic: none of these gates is persisted.
#include <boost/json/object.hpp>

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "CorvaneCore/HostClock.h"

namespace corvane {

using UnlockGrants = std::map<std::string, std::string>;  // device id -> device key

// The password is never logged or echoed, and its bytes are overwritten when
// the request is dropped, so it stays in memory only while it is being stored.
struct UnlockSecretSet {
  std::string id;
  std::string password;

  UnlockSecretSet(std::string id, std::string password) : id(std::move(id)), password(std::move(password)) {}
  UnlockSecretSet(const UnlockSecretSet&) = default;
  UnlockSecretSet(UnlockSecretSet&&) = default;
  UnlockSecretSet& operator=(const UnlockSecretSet&) = default;
  UnlockSecretSet& operator=(UnlockSecretSet&&) = default;
  ~UnlockSecretSet();
};

enum class UnlockSecretError { wrongPassword, tooManyTries, notAllowed, busy, notSaved };
std::string_view text(UnlockSecretError e);
std::optional<UnlockSecretError> unlockSecretError(std::string_view text);

namespace UnlockSecretWire {
inline constexpr std::string_view requestType = "unlock_secret_set";
inline constexpr std::string_view resultType = "unlock_secret_result";
inline constexpr std::string_view capabilityName = "unlock.secret";
inline constexpr std::size_t maxPasswordBytes = 1024;
inline constexpr std::size_t maxIdLength = 64;  // user-perceived characters

bool acceptsPassword(std::string_view password);
bool acceptsId(std::string_view id);
std::optional<UnlockSecretSet> decode(const boost::json::object& o);
boost::json::object result(std::string_view id, std::optional<UnlockSecretError> error,
                           std::optional<int64_t> retryIn);
}  // namespace UnlockSecretWire

struct UnlockGrant {
  std::string deviceId;
  std::string key;
  friend bool operator==(const UnlockGrant&, const UnlockGrant&) = default;
};

namespace UnlockSecretGate {
enum class Refusal { notPerson, unknownDevice, keyNotProven, otherKey };
std::string_view text(Refusal r);  // for the host log
inline UnlockSecretError answer(Refusal) { return UnlockSecretError::notAllowed; }
std::optional<Refusal> refusal(bool isPersonMain, std::optional<std::string_view> deviceId,
                               std::optional<std::string_view> provenKey, const UnlockGrants& grants);
}  // namespace UnlockSecretGate

namespace UnlockSelfGrant {
struct Verdict {
  enum class Kind { grant, skipped, alreadyGranted };
  Kind kind = Kind::alreadyGranted;
  std::optional<UnlockGrant> grant;
  std::optional<UnlockSecretGate::Refusal> skippedFor;
  friend bool operator==(const Verdict&, const Verdict&) = default;
};
Verdict verdict(bool isPersonMain, std::optional<std::string_view> deviceId, std::optional<std::string_view> provenKey,
                const UnlockGrants& grants);
}  // namespace UnlockSelfGrant

struct UnlockSecretAttempts {
  static constexpr int maxFailures = 5;
  static constexpr std::chrono::seconds window{900};

  std::vector<HostClock::time_point> failures;  // oldest first

  int recent(HostClock::time_point now) const;
  std::optional<int64_t> waiting(HostClock::time_point now) const;
  UnlockSecretAttempts failing(HostClock::time_point at) const;
  UnlockSecretAttempts succeeding() const { return {}; }
  friend bool operator==(const UnlockSecretAttempts&, const UnlockSecretAttempts&) = default;

 private:
  std::vector<HostClock::time_point> within(HostClock::time_point now) const;
};

struct UnlockGate {
  static constexpr std::chrono::seconds cooldown{30};

  struct Verdict {
    enum class Kind { coolingDown, go, unknownDevice, deviceNotAllowed, keyNotProven, otherKey, screenNotLocked };
    Kind kind = Kind::go;
    int64_t seconds = 0;  // coolingDown
    friend bool operator==(const Verdict&, const Verdict&) = default;
  };

  std::optional<HostClock::time_point> lastFailure;

  Verdict verdict(std::optional<std::string_view> deviceId, std::optional<std::string_view> provenKey,
                  const UnlockGrants& grants, bool locked, HostClock::time_point now) const;
  std::optional<int64_t> cooling(HostClock::time_point now) const;
  UnlockGate failing(HostClock::time_point at) const { return UnlockGate{at}; }
  UnlockGate succeeding() const { return UnlockGate{}; }
  friend bool operator==(const UnlockGate&, const UnlockGate&) = default;
};

struct UnlockKeyChoice {
  enum class Kind { bind, notSeen, conflicting };
  Kind kind = Kind::notSeen;
  std::string key;  // bind
  friend bool operator==(const UnlockKeyChoice&, const UnlockKeyChoice&) = default;
  static UnlockKeyChoice choose(const std::set<std::string>& proven);
};

namespace DeviceKeyCode {
// First 12 characters, upper-cased, in groups of 4 joined by spaces.
std::string shortForm(std::string_view key);
}  // namespace DeviceKeyCode

namespace UnlockAttempt {
inline constexpr int maxTries = 4;
inline constexpr double wakeDelay = 0.4;     // seconds
inline constexpr double settle = 1.2;        // seconds
inline constexpr double displayWait = 20;    // seconds
inline constexpr double displayPoll = 0.25;  // seconds
inline constexpr double window = maxTries * (wakeDelay + settle);

bool keepsTrying(int attempt, bool stillLocked);
bool waitsForDisplay(bool asleep, bool locked, double waitedSeconds);
std::string wakeNote(bool awake, int64_t waitedMs);
std::string note(int attempt, bool displayAsleep, bool lockedBefore, bool lockedAfter, int64_t elapsedMs);
}  // namespace UnlockAttempt

}  // namespace corvane
