#include "CorvaneCore/Pairing/VornPairingExchange.h"

#include <boost/json/array.hpp>

#include "CorvaneCore/Base64.h"
#include "CorvaneCore/Crypto.h"
#include "CorvaneCore/JsonRead.h"

namespace corvane {

namespace {
constexpr std::array<std::string_view, 5> kPairingRefusalTexts = {"unknown", "expired", "exhausted", "closed", "proof"};

template <std::size_t N>
std::optional<std::array<uint8_t, N>> fixedBytes(const boost::json::object& o, std::string_view key) {
  auto b = jr::bytes(o, key, N);
  if (!b) return std::nullopt;
  std::array<uint8_t, N> out{};
  std::copy(b->begin(), b->end(), out.begin());
  return out;
}
}  // namespace

std::string_view text(VornPairingRefusal r) { return kPairingRefusalTexts[static_cast<std::size_t>(r)]; }

std::optional<VornPairingRefusal> pairingRefusal(std::string_view t) {
  for (std::size_t i = 0; i < kPairingRefusalTexts.size(); ++i)
    if (kPairingRefusalTexts[i] == t) return static_cast<VornPairingRefusal>(i);
  return std::nullopt;
}

namespace VornPairingWire {

PairRequest decodeRequest(const boost::json::object& o) {
  PairRequest r;
  if (auto d = jr::text(o, "device")) r.device = std::string(*d);
  return r;
}

std::optional<PairHello> decodeHello(const boost::json::object& o) {
  auto id = jr::nonEmptyText(o, "id");
  auto nonce = fixedBytes<PairHello::nonceBytes>(o, "nonce");
  if (!id || !nonce) return std::nullopt;
  return PairHello{std::string(*id), *nonce};
}

std::optional<PairProof> decodeProof(const boost::json::object& o) {
  auto p = fixedBytes<PairProof::proofBytes>(o, "proof");
  if (!p) return std::nullopt;
  return PairProof{*p};
}

std::optional<PairingMessage> decode(const boost::json::object& o) {
  auto type = jr::text(o, "type");
  if (!type) return std::nullopt;
  if (*type == requestType) return PairingMessage(decodeRequest(o));
  if (*type == helloType) {
    if (auto h = decodeHello(o)) return PairingMessage(std::move(*h));
    return std::nullopt;
  }
  if (*type == proofType) {
    if (auto p = decodeProof(o)) return PairingMessage(*p);
    return std::nullopt;
  }
  return std::nullopt;
}

boost::json::object hello(const PairHello& h) {
  return {{"type", helloType}, {"id", h.id}, {"nonce", Base64::encode(h.nonce)}};
}

boost::json::object proof(const PairProof& p) { return {{"type", proofType}, {"proof", Base64::encode(p.proof)}}; }

boost::json::object request(const PairRequest& r) {
  boost::json::object o{{"type", requestType}};
  if (r.device) o["device"] = *r.device;
  return o;
}

boost::json::object challenge(std::span<const uint8_t> nonce, std::span<const uint8_t> proof) {
  return {{"type", challengeType}, {"nonce", Base64::encode(nonce)}, {"proof", Base64::encode(proof)}};
}

boost::json::object refused(VornPairingRefusal reason) { return {{"type", refusedType}, {"reason", text(reason)}}; }

boost::json::object ok(const VornPairingGrant& grant) {
  boost::json::array hosts;
  for (const auto& h : grant.hosts) hosts.emplace_back(h);
  return {{"type", okType},           {"token", grant.token}, {"host", grant.host()}, {"hosts", std::move(hosts)},
          {"port", grant.port},       {"fp", grant.fingerprint}, {"name", grant.name}};
}

}  // namespace VornPairingWire

VornPairingReply VornPairingReply::refuse(VornPairingRefusal r) {
  VornPairingReply reply;
  reply.kind = Kind::refuse;
  reply.refusal = r;
  return reply;
}

std::optional<boost::json::object> VornPairingReply::message() const {
  switch (kind) {
    case Kind::challenge:
      return VornPairingWire::challenge(nonce, proof);
    case Kind::refuse:
      return VornPairingWire::refused(refusal);
    case Kind::pair:
      return VornPairingWire::ok(*grant);
    case Kind::ignore:
      break;
  }
  return std::nullopt;
}

VornPairingWindow::Verdict VornPairingWindow::verdict(std::string_view pairId, HostClock::time_point at) const {
  if (isExhausted()) return Verdict::exhausted;
  if (isExpired(at)) return Verdict::expired;
  if (pairId == secret.pairId()) return Verdict::open;
  return Verdict::unknown;
}

std::optional<std::string> VornPairingExchange::pairId() const {
  if (!window_) return std::nullopt;
  return window_->secret.pairId();
}

std::array<uint8_t, PairHello::nonceBytes> VornPairingExchange::freshNonce() {
  auto bytes = Crypto::randomBytes(PairHello::nonceBytes);
  std::array<uint8_t, PairHello::nonceBytes> out{};
  std::copy(bytes.begin(), bytes.end(), out.begin());
  return out;
}

void VornPairingExchange::open(const VornPairingSecret& secret, VornPairingGrant grant, HostClock::time_point at) {
  window_ = VornPairingWindow{secret, at, 0};
  grant_ = std::move(grant);
}

void VornPairingExchange::close() {
  window_.reset();
  grant_.reset();
}

VornPairingReply VornPairingExchange::respond(const PairingMessage& message, Connection from,
                                              const std::array<uint8_t, PairHello::nonceBytes>& macNonce,
                                              HostClock::time_point at) {
  std::optional<Step> step;
  if (auto it = steps_.find(from); it != steps_.end()) step = it->second;
  steps_[from] = Finished{};

  if (const auto* hello = std::get_if<PairHello>(&message); hello && !step) {
    if (!window_ || !grant_) return VornPairingReply::ignore();
    if (window_->isExhausted()) return VornPairingReply::refuse(VornPairingRefusal::exhausted);
    if (window_->isExpired(at)) return VornPairingReply::refuse(VornPairingRefusal::expired);
    if (hello->id != window_->secret.pairId()) return VornPairingReply::refuse(VornPairingRefusal::unknown);
    steps_[from] = Challenged{hello->id, hello->nonce, macNonce};
    VornPairingReply reply;
    reply.kind = VornPairingReply::Kind::challenge;
    reply.nonce = macNonce;
    reply.proof = window_->secret.macProof(hello->nonce, macNonce, grant_->fingerprint);
    return reply;
  }

  const auto* challenged = step ? std::get_if<Challenged>(&*step) : nullptr;
  if (const auto* proof = std::get_if<PairProof>(&message); proof && challenged) {
    if (!window_ || !grant_) return VornPairingReply::refuse(VornPairingRefusal::closed);
    if (window_->isExhausted()) return VornPairingReply::refuse(VornPairingRefusal::exhausted);
    if (window_->isExpired(at)) return VornPairingReply::refuse(VornPairingRefusal::expired);
    if (challenged->pairId != window_->secret.pairId()) return VornPairingReply::refuse(VornPairingRefusal::unknown);
    if (window_->secret.verifiesApp(proof->proof, challenged->appNonce, challenged->macNonce, grant_->fingerprint)) {
      VornPairingReply reply;
      reply.kind = VornPairingReply::Kind::pair;
      reply.grant = std::move(grant_);
      close();
      return reply;
    }
    window_->noteFailure();
    return VornPairingReply::refuse(VornPairingRefusal::proof);
  }

  return VornPairingReply::ignore();
}

}  // namespace corvane
