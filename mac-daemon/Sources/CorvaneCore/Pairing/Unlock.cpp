#include "CorvaneCore/Pairing/Unlock.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "CorvaneCore/Crypto.h"
#include "CorvaneCore/Format.h"
#include "CorvaneCore/JsonRead.h"
#include "CorvaneCore/Pairing/TunnelProof.h"

namespace corvane {

namespace {
constexpr std::array<std::string_view, 5> kErrorTexts = {"wrong_password", "too_many_tries", "not_allowed", "busy",
                                                         "not_saved"};
constexpr std::array<std::string_view, 4> kRefusalTexts = {
    "não é a conexão principal de uma pessoa", "sem id de aparelho",
    "a chave do aparelho não foi provada nesta conexão", "a chave deste aparelho não é a que o dono autorizou"};

// Whole seconds of a positive remainder, rounded up.
std::optional<int64_t> ceilSeconds(HostClock::duration remaining) {
  if (remaining <= HostClock::duration::zero()) return std::nullopt;
  return static_cast<int64_t>(std::ceil(HostClock::seconds(remaining)));
}
}  // namespace

UnlockSecretSet::~UnlockSecretSet() {
  Crypto::wipe(password);
}

std::string_view text(UnlockSecretError e) { return kErrorTexts[static_cast<std::size_t>(e)]; }

std::optional<UnlockSecretError> unlockSecretError(std::string_view t) {
  for (std::size_t i = 0; i < kErrorTexts.size(); ++i)
    if (kErrorTexts[i] == t) return static_cast<UnlockSecretError>(i);
  return std::nullopt;
}

bool UnlockSecretWire::acceptsPassword(std::string_view password) {
  return !password.empty() && password.size() <= maxPasswordBytes;
}

bool UnlockSecretWire::acceptsId(std::string_view id) {
  return !id.empty() && jr::graphemeCount(id) <= maxIdLength;
}

std::optional<UnlockSecretSet> UnlockSecretWire::decode(const boost::json::object& o) {
  auto id = jr::text(o, "id");
  auto password = jr::text(o, "password");
  if (!id || !acceptsId(*id) || !password || !acceptsPassword(*password)) return std::nullopt;
  return UnlockSecretSet{std::string(*id), std::string(*password)};
}

boost::json::object UnlockSecretWire::result(std::string_view id, std::optional<UnlockSecretError> error,
                                             std::optional<int64_t> retryIn) {
  boost::json::object o{{"type", resultType}, {"id", id}, {"ok", !error.has_value()}};
  if (error) o["error"] = text(*error);
  if (retryIn) o["retryIn"] = *retryIn;
  return o;
}

std::string_view UnlockSecretGate::text(Refusal r) { return kRefusalTexts[static_cast<std::size_t>(r)]; }

std::optional<UnlockSecretGate::Refusal> UnlockSecretGate::refusal(bool isPersonMain,
                                                                   std::optional<std::string_view> deviceId,
                                                                   std::optional<std::string_view> provenKey,
                                                                   const UnlockGrants& grants) {
  if (!isPersonMain) return Refusal::notPerson;
  if (!deviceId || deviceId->empty()) return Refusal::unknownDevice;
  if (!provenKey || provenKey->empty()) return Refusal::keyNotProven;
  auto it = grants.find(std::string(*deviceId));
  if (it != grants.end() && !TokenMatch::equals(*provenKey, it->second)) return Refusal::otherKey;
  return std::nullopt;
}

UnlockSelfGrant::Verdict UnlockSelfGrant::verdict(bool isPersonMain, std::optional<std::string_view> deviceId,
                                                  std::optional<std::string_view> provenKey,
                                                  const UnlockGrants& grants) {
  if (auto r = UnlockSecretGate::refusal(isPersonMain, deviceId, provenKey, grants))
    return {Verdict::Kind::skipped, std::nullopt, r};
  if (grants.count(std::string(*deviceId))) return {Verdict::Kind::alreadyGranted, std::nullopt, std::nullopt};
  return {Verdict::Kind::grant, UnlockGrant{std::string(*deviceId), std::string(*provenKey)}, std::nullopt};
}

std::vector<HostClock::time_point> UnlockSecretAttempts::within(HostClock::time_point now) const {
  std::vector<HostClock::time_point> out;
  for (auto f : failures)
    if (now - f < window) out.push_back(f);
  return out;
}

int UnlockSecretAttempts::recent(HostClock::time_point now) const { return static_cast<int>(within(now).size()); }

std::optional<int64_t> UnlockSecretAttempts::waiting(HostClock::time_point now) const {
  auto recentOnes = within(now);
  if (recentOnes.size() < static_cast<std::size_t>(maxFailures)) return std::nullopt;
  std::sort(recentOnes.begin(), recentOnes.end());
  auto fifthNewest = recentOnes[recentOnes.size() - maxFailures];
  return ceilSeconds(fifthNewest + window - now);
}

UnlockSecretAttempts UnlockSecretAttempts::failing(HostClock::time_point at) const {
  UnlockSecretAttempts out{within(at)};
  out.failures.push_back(at);
  return out;
}

std::optional<int64_t> UnlockGate::cooling(HostClock::time_point now) const {
  if (!lastFailure) return std::nullopt;
  return ceilSeconds(*lastFailure + cooldown - now);
}

UnlockGate::Verdict UnlockGate::verdict(std::optional<std::string_view> deviceId,
                                        std::optional<std::string_view> provenKey, const UnlockGrants& grants,
                                        bool locked, HostClock::time_point now) const {
  using K = Verdict::Kind;
  if (!deviceId) return {K::unknownDevice};
  auto it = grants.find(std::string(*deviceId));
  if (it == grants.end()) return {K::deviceNotAllowed};
  if (!provenKey) return {K::keyNotProven};
  if (!TokenMatch::equals(*provenKey, it->second)) return {K::otherKey};
  if (!locked) return {K::screenNotLocked};
  if (auto n = cooling(now)) return {K::coolingDown, *n};
  return {K::go};
}

UnlockKeyChoice UnlockKeyChoice::choose(const std::set<std::string>& proven) {
  if (proven.empty()) return {Kind::notSeen, {}};
  if (proven.size() == 1) return {Kind::bind, *proven.begin()};
  return {Kind::conflicting, {}};
}

std::string DeviceKeyCode::shortForm(std::string_view key) {
  // Device keys are hexadecimal; characters are taken as bytes.
  std::string head(key.substr(0, 12));
  std::string out;
  for (std::size_t i = 0; i < head.size(); ++i) {
    if (i > 0 && i % 4 == 0) out.push_back(' ');
    char c = head[i];
    out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
  }
  return out;
}

bool UnlockAttempt::keepsTrying(int attempt, bool stillLocked) { return attempt < maxTries && stillLocked; }

bool UnlockAttempt::waitsForDisplay(bool asleep, bool locked, double waitedSeconds) {
  return asleep && locked && waitedSeconds < displayWait;
}

std::string UnlockAttempt::wakeNote(bool awake, int64_t waitedMs) {
  if (awake) return "desbloqueio · tela dormindo · acendeu em " + std::to_string(waitedMs) + " ms · agora digito";
  return "desbloqueio · tela dormindo · não acendeu em " + std::to_string(waitedMs) + " ms · digito assim mesmo";
}

std::string UnlockAttempt::note(int attempt, bool displayAsleep, bool lockedBefore, bool lockedAfter,
                                int64_t elapsedMs) {
  std::string display = displayAsleep ? "zuro dormindo" : "zuro acesa";
  std::string outcome = !lockedBefore ? "já estava livre" : lockedAfter ? "travado antes e depois" : "destravou";
  return Format::join(std::vector<std::string>{"desbloqueio", "tentativa " + std::to_string(attempt) + " de " + std::to_string(maxTries),
                       display, outcome, std::to_string(elapsedMs) + " ms"});
}

}  // namespace corvane
