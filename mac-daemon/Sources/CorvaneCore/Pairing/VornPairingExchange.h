#pragma once
// The Mac's side of the pairing handshake as a pure state machine, and the wire
// form of the pairing messages. The owner keeps one exchange under a lock and
// calls every operation inside it; the exchange sends and closes nothing.
#include <boost/json/object.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Pairing/VornPairing.h"

namespace corvane {

// What a paired device receives: enough to reach and authenticate to the Mac.
struct VornPairingGrant {
  std::string token;
  std::vector<std::string> hosts;
  int64_t port = 0;
  std::string fingerprint;
  std::string name;

  std::string host() const { return hosts.empty() ? std::string() : hosts.front(); }
  friend bool operator==(const VornPairingGrant&, const VornPairingGrant&) = default;
};

enum class VornPairingRefusal { unknown, expired, exhausted, closed, proof };
std::string_view text(VornPairingRefusal r);
std::optional<VornPairingRefusal> pairingRefusal(std::string_view text);

// Decoded pairing messages from a device. `std::monostate` stands for any
// other client message, which the exchange ignores.
struct PairRequest {
  std::optional<std::string> device;
  friend bool operator==(const PairRequest&, const PairRequest&) = default;
};
struct PairHello {
  static constexpr std::size_t nonceBytes = 16;
  std::string id;
  std::array<uint8_t, nonceBytes> nonce{};
  friend bool operator==(const PairHello&, const PairHello&) = default;
};
struct PairProof {
  static constexpr std::size_t proofBytes = 32;
  std::array<uint8_t, proofBytes> proof{};
  friend bool operator==(const PairProof&, const PairProof&) = default;
};
using PairingMessage = std::variant<std::monostate, PairRequest, PairHello, PairProof>;

namespace VornPairingWire {
inline constexpr std::string_view requestType = "pair_request";
inline constexpr std::string_view helloType = "pair_hello";
inline constexpr std::string_view challengeType = "pair_challenge";
inline constexpr std::string_view proofType = "pair_proof";
inline constexpr std::string_view refusedType = "pair_refused";
inline constexpr std::string_view okType = "pair_ok";

// Each reads the members of its own kind; the caller has dispatched on "type".
// A hello without a non-empty "id" or with a "nonce" that is not strict Base64
// of 16 bytes, and a proof that is not Base64 of 32 bytes, give nothing.
PairRequest decodeRequest(const boost::json::object& o);
std::optional<PairHello> decodeHello(const boost::json::object& o);
std::optional<PairProof> decodeProof(const boost::json::object& o);
// Dispatches on "type": one of the three kinds, or nothing for any other type or
// a malformed pairing message.
std::optional<PairingMessage> decode(const boost::json::object& o);

boost::json::object hello(const PairHello& h);
boost::json::object proof(const PairProof& p);
boost::json::object request(const PairRequest& r);
boost::json::object challenge(std::span<const uint8_t> nonce, std::span<const uint8_t> proof);
boost::json::object refused(VornPairingRefusal reason);
boost::json::object ok(const VornPairingGrant& grant);
}  // namespace VornPairingWire

struct VornPairingReply {
  enum class Kind { challenge, refuse, pair, ignore };
  Kind kind = Kind::ignore;
  std::array<uint8_t, PairHello::nonceBytes> nonce{};        // challenge
  VornPairingSecret::Proof proof{};                            // challenge
  VornPairingRefusal refusal = VornPairingRefusal::unknown;    // refuse
  std::optional<VornPairingGrant> grant;                       // pair

  static VornPairingReply ignore() { return {}; }
  static VornPairingReply refuse(VornPairingRefusal r);

  // The message to send, nothing for `ignore`.
  std::optional<boost::json::object> message() const;
  // Every reply but a challenge ends the pairing connection.
  bool disconnects() const { return kind != Kind::challenge; }
};

struct VornPairingWindow {
  static constexpr std::chrono::seconds lifetime{120};
  static constexpr int maximumFailures = 5;
  enum class Verdict { open, unknown, expired, exhausted };

  VornPairingSecret secret;
  HostClock::time_point opened;  // monotonic: a wall-clock step neither ends nor stretches a window
  int failures = 0;

  Verdict verdict(std::string_view pairId, HostClock::time_point at) const;
  void noteFailure() { ++failures; }
  bool isExhausted() const { return failures >= maximumFailures; }
  bool isExpired(HostClock::time_point at) const { return at - opened > lifetime; }
};

class VornPairingExchange {
 public:
  // The viewer server's opaque identity of one link.
  using Connection = uint64_t;

  bool isOpen() const { return window_.has_value(); }
  std::optional<std::string> pairId() const;
  const std::optional<VornPairingWindow>& window() const { return window_; }
  const std::optional<VornPairingGrant>& grant() const { return grant_; }

  void open(const VornPairingSecret& secret, VornPairingGrant grant, HostClock::time_point at);
  void close();
  void forget(Connection connection) { steps_.erase(connection); }

  // A fresh Mac nonce from the secure random source, for each call of `respond`.
  static std::array<uint8_t, PairHello::nonceBytes> freshNonce();
  // `macNonce` is drawn fresh by the caller for every call.
  VornPairingReply respond(const PairingMessage& message, Connection from,
                           const std::array<uint8_t, PairHello::nonceBytes>& macNonce, HostClock::time_point at);

 private:
  struct Challenged {
    std::string pairId;
    std::array<uint8_t, PairHello::nonceBytes> appNonce;
    std::array<uint8_t, PairHello::nonceBytes> macNonce;
  };
  struct Finished {};
  using Step = std::variant<Challenged, Finished>;

  std::optional<VornPairingWindow> window_;
  std::optional<VornPairingGrant> grant_;
  std::map<Connection, Step> steps_;
};

}  // namespace corvane
