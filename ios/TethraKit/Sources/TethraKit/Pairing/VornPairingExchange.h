#pragma once
// The device's half of the proof exchange that ends pairing by code, as a pure
// state machine fed with the texts the Mac sends, and `run`, which drives it
// over any text channel. Both proofs cover the certificate fingerprint that the
// channel saw, so a Mac (or anything between) with another certificate cannot
// pass, and the grant must name that same certificate.
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "CorvaneCore/Pairing/VornPairing.h"
#include "TethraKit/Pairing/VornPairingMessages.h"

namespace tethra {

// The transport of one exchange: one text at a time each way.
class VornPairingChannel {
 public:
  virtual ~VornPairingChannel() = default;
  // The Mac's certificate fingerprint as the transport saw it; nothing when none was seen.
  virtual std::optional<std::string> fingerprint() const = 0;
  // Nothing on success.
  virtual boost::asio::awaitable<std::optional<VornPairingError>> send(std::string text) = 0;
  virtual boost::asio::awaitable<std::variant<std::string, VornPairingError>> receive() = 0;
};

class VornPairingExchange {
 public:
  enum class Stage { awaitingChallenge, awaitingGrant, finished };

  struct Step {
    enum class Kind { send, paired, failed };
    Kind kind = Kind::failed;
    std::optional<VornPairingOutgoing> message;  // send
    std::optional<VornPairingGrant> grant;       // paired
    std::optional<VornPairingError> error;       // failed

    static Step sending(VornPairingOutgoing m) { return {Kind::send, std::move(m), std::nullopt, std::nullopt}; }
    static Step pairedWith(VornPairingGrant g) { return {Kind::paired, std::nullopt, std::move(g), std::nullopt}; }
    static Step failing(VornPairingError e) { return {Kind::failed, std::nullopt, std::nullopt, e}; }
    friend bool operator==(const Step&, const Step&) = default;
  };

  // The fingerprint is lower-cased here.
  VornPairingExchange(corvane::VornPairingSecret secret, std::string fingerprint, std::vector<uint8_t> appNonce);

  const corvane::VornPairingSecret& secret() const { return secret_; }
  const std::string& fingerprint() const { return fingerprint_; }
  const std::vector<uint8_t>& appNonce() const { return appNonce_; }
  Stage stage() const { return stage_; }

  // "pair_hello" with the secret's pair id and the device's nonce.
  VornPairingOutgoing opening() const;
  // Reads one text from the Mac and answers with the next step.
  Step receive(std::string_view text);

  // 16 bytes from the secure random source.
  static std::vector<uint8_t> freshNonce();

  // One whole exchange: refuses with `untrustedMac` before sending anything
  // when the channel saw no certificate. The channel's errors come back as they are.
  static boost::asio::awaitable<std::variant<VornPairingGrant, VornPairingError>> run(
      corvane::VornPairingSecret secret, VornPairingChannel& channel);

 private:
  Step next(const std::optional<VornPairingIncoming>& message) const;

  corvane::VornPairingSecret secret_;
  std::string fingerprint_;
  std::vector<uint8_t> appNonce_;
  Stage stage_ = Stage::awaitingChallenge;
};

}  // namespace tethra
