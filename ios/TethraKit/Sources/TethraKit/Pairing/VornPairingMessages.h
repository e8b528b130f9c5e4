#pragma once
// The device's vocabulary for pairing with a Mac by its code: the two messages
// it sends, the three it accepts, the Mac's refusals, the ways an attempt ends
// (each with its log label), the grant a successful exchange hands over and
// the settings it becomes, and how the pairing Mac is recognised on the local
// network. Plain values and pure functions.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "CorvaneCore/Pairing/VornPairingExchange.h"
#include "TethraKit/Settings/MirrorConfig.h"

namespace tethra {

// The Mac's words are the host's own: one enumeration serves both ends.
using VornPairingRefusal = corvane::VornPairingRefusal;
namespace VornPairingRefusals {
inline constexpr std::array<VornPairingRefusal, 5> allCases = {
    VornPairingRefusal::unknown, VornPairingRefusal::expired, VornPairingRefusal::exhausted,
    VornPairingRefusal::closed, VornPairingRefusal::proof};
inline std::string_view rawValue(VornPairingRefusal r) { return corvane::text(r); }
inline std::optional<VornPairingRefusal> fromRawValue(std::string_view t) { return corvane::pairingRefusal(t); }
}  // namespace VornPairingRefusals

struct VornPairingOutgoing {
  static constexpr std::size_t nonceBytes = 16;
  static constexpr std::size_t proofBytes = 32;
  enum class Kind { hello, proof };
  Kind kind = Kind::hello;
  std::string pairId;          // hello
  std::vector<uint8_t> bytes;  // hello: the device's nonce; proof: the device's proof

  static VornPairingOutgoing hello(std::string pairId, std::vector<uint8_t> nonce);
  static VornPairingOutgoing proof(std::vector<uint8_t> proof);
  // Compact JSON with its keys in ascending order; empty only if writing failed.
  std::string text() const;
  friend bool operator==(const VornPairingOutgoing&, const VornPairingOutgoing&) = default;
};

// The device's own record of a grant (the host keeps one of the same name with other fields).
struct VornPairingGrant {
  std::string token;
  std::string host;
  std::vector<std::string> hosts;
  int64_t port = 0;
  std::string fingerprint;          // as the Mac sent it
  std::optional<std::string> name;  // never empty when read from a message

  // The stored connection settings; the name is not part of them.
  MirrorConfig config() const;
  friend bool operator==(const VornPairingGrant&, const VornPairingGrant&) = default;
};

struct VornPairingIncoming {
  enum class Kind { challenge, refused, ok };
  Kind kind = Kind::challenge;
  std::vector<uint8_t> nonce;  // challenge: 16 bytes
  std::vector<uint8_t> proof;  // challenge: 32 bytes
  VornPairingRefusal refusal = VornPairingRefusal::unknown;  // refused
  VornPairingGrant grant;                                    // ok

  // Nothing for any text that is not exactly one of the three messages.
  static std::optional<VornPairingIncoming> parse(std::string_view text);
  friend bool operator==(const VornPairingIncoming&, const VornPairingIncoming&) = default;
};

struct VornPairingError {
  enum class Kind { refused, macNotFound, unreachable, timedOut, closed, malformed, untrustedMac };
  Kind kind = Kind::malformed;
  VornPairingRefusal reason = VornPairingRefusal::unknown;  // refused only

  static VornPairingError refused(VornPairingRefusal r) { return {Kind::refused, r}; }
  static VornPairingError of(Kind k) { return {k, VornPairingRefusal::unknown}; }
  // For the log only; the kit shows the owner nothing of its own.
  std::string logLabel() const;
  friend bool operator==(const VornPairingError& a, const VornPairingError& b) {
    return a.kind == b.kind && (a.kind != Kind::refused || a.reason == b.reason);
  }
};

// An attempt given up because its task or its client was stopped.
struct VornPairingCancelled {
  friend bool operator==(const VornPairingCancelled&, const VornPairingCancelled&) = default;
};

// How one pairing step ends: its value, a pairing error, or a cancellation.
template <class T>
using VornPairingResult = std::variant<T, VornPairingError, VornPairingCancelled>;

namespace VornPairingBrowse {
inline constexpr std::string_view serviceType = "_vorn._tcp";
inline constexpr std::string_view pairIdKey = "pid";
// The record's "pid", lower-cased, equals the pair id, lower-cased.
bool matches(const std::map<std::string, std::string>& txt, std::string_view pairId);
}  // namespace VornPairingBrowse

// The first line of every pairing log line.
inline constexpr std::string_view pairingLogPrefix = "pareamento por código · ";

}  // namespace tethra
