#include "TethraKit/Pairing/VornPairingExchange.h"

#include <boost/asio/use_awaitable.hpp>

#include "CorvaneCore/Crypto.h"
#include "CorvaneCore/Pairing/TextTools.h"

namespace tethra {


VornPairingExchange::VornPairingExchange(corvane::VornPairingSecret secret, std::string fingerprint,
                                         std::vector<uint8_t> appNonce)
    : secret_(secret), fingerprint_(corvane::TextTools::lowered(fingerprint)), appNonce_(std::move(appNonce)) {}

VornPairingOutgoing VornPairingExchange::opening() const {
  return VornPairingOutgoing::hello(secret_.pairId(), appNonce_);
}

std::vector<uint8_t> VornPairingExchange::freshNonce() {
  return corvane::Crypto::randomBytes(VornPairingOutgoing::nonceBytes);
}

VornPairingExchange::Step VornPairingExchange::next(const std::optional<VornPairingIncoming>& message) const {
  if (stage_ == Stage::finished || !message) return Step::failing(VornPairingError::of(VornPairingError::Kind::malformed));
  switch (message->kind) {
    case VornPairingIncoming::Kind::refused:
      return Step::failing(VornPairingError::refused(message->refusal));
    case VornPairingIncoming::Kind::challenge: {
      if (stage_ != Stage::awaitingChallenge) return Step::failing(VornPairingError::of(VornPairingError::Kind::malformed));
      // The secret's verdict compares in constant time.
      if (!secret_.verifiesMac(message->proof, appNonce_, message->nonce, fingerprint_))
        return Step::failing(VornPairingError::of(VornPairingError::Kind::untrustedMac));
      auto proof = secret_.appProof(appNonce_, message->nonce, fingerprint_);
      return Step::sending(VornPairingOutgoing::proof({proof.begin(), proof.end()}));
    }
    case VornPairingIncoming::Kind::ok:
      if (stage_ != Stage::awaitingGrant) return Step::failing(VornPairingError::of(VornPairingError::Kind::malformed));
      if (corvane::TextTools::lowered(message->grant.fingerprint) != fingerprint_)
        return Step::failing(VornPairingError::of(VornPairingError::Kind::untrustedMac));
      return Step::pairedWith(message->grant);
  }
  return Step::failing(VornPairingError::of(VornPairingError::Kind::malformed));
}

VornPairingExchange::Step VornPairingExchange::receive(std::string_view text) {
  Step step = next(VornPairingIncoming::parse(text));
  stage_ = step.kind == Step::Kind::send ? Stage::awaitingGrant : Stage::finished;
  return step;
}

boost::asio::awaitable<std::variant<VornPairingGrant, VornPairingError>> VornPairingExchange::run(
    corvane::VornPairingSecret secret, VornPairingChannel& channel) {
  auto seen = channel.fingerprint();
  if (!seen || seen->empty()) co_return VornPairingError::of(VornPairingError::Kind::untrustedMac);
  VornPairingExchange exchange(secret, *seen, freshNonce());
  auto sending = channel.send(exchange.opening().text());
  if (auto failed = co_await std::move(sending)) co_return *failed;
  for (;;) {
    auto receiving = channel.receive();
    auto received = co_await std::move(receiving);
    if (auto* error = std::get_if<VornPairingError>(&received)) co_return *error;
    Step step = exchange.receive(std::get<std::string>(received));
    switch (step.kind) {
      case Step::Kind::send: {
        auto answering = channel.send(step.message->text());
        if (auto failed = co_await std::move(answering)) co_return *failed;
        break;
      }
      case Step::Kind::paired: co_return *step.grant;
      case Step::Kind::failed: co_return *step.error;
    }
  }
}

}  // namespace tethra
