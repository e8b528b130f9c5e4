#include "TethraKit/Input/InputRecords.h"

#include "TethraKit/Client/HostMessageRead.h"

namespace tethra {

namespace json = boost::json;

std::optional<PrecisionTouchOffer> PrecisionTouchOffer::fromJson(const json::object& m) {
  auto id = hm::intAt(m, "id");
  auto tab = hm::intAt(m, "tab");
  auto x = hm::numberAt(m, "x");
  auto y = hm::numberAt(m, "y");
  auto width = hm::intAt(m, "streamWidth");
  auto height = hm::intAt(m, "streamHeight");
  const auto* regionObject = hm::objectAt(m, "region");
  if (!id || *id <= 0 || !tab || !x || !y || !width || *width <= 0 || !height || *height <= 0 || !regionObject)
    return std::nullopt;
  if (!(*x >= 0 && *x <= 1 && *y >= 0 && *y <= 1)) return std::nullopt;
  auto region = PrecisionTouchFrame::fromJson(*regionObject);
  if (!region || !region->contains(*x, *y)) return std::nullopt;
  return PrecisionTouchOffer{*id, *tab, *x, *y, *region, *width, *height};
}

std::optional<PrecisionTouchCandidateAnalysis> PrecisionTouchCandidateAnalysis::fromJson(const json::object& item) {
  const auto* frameObject = hm::objectAt(item, "frame");
  auto probability = hm::numberAt(item, "probability");
  auto size = hm::numberAt(item, "size");
  auto direct = hm::boolAt(item, "direct");
  auto treeOnly = hm::boolAt(item, "treeOnly");
  if (!frameObject || !probability || !size || !direct || !treeOnly) return std::nullopt;
  auto frame = PrecisionTouchFrame::fromJson(*frameObject);
  if (!frame) return std::nullopt;
  return PrecisionTouchCandidateAnalysis{*frame, hm::textAt(item, "role"), *probability, *size, *direct, *treeOnly};
}

std::optional<PrecisionTouchAnalysis> PrecisionTouchAnalysis::fromJson(const json::object& m) {
  auto id = hm::intAt(m, "id");
  auto tab = hm::intAt(m, "tab");
  auto outcome = hm::textAt(m, "outcome");
  auto reason = hm::textAt(m, "reason");
  auto ms = hm::intAt(m, "ms");
  auto confidence = hm::numberAt(m, "confidence");
  auto required = hm::numberAt(m, "required");
  auto displayScale = hm::numberAt(m, "displayScale");
  // A list of objects, or no analysis; a candidate object the reader rejects is only skipped.
  const auto* items = hm::objectsAt(m, "items");
  if (!id || *id <= 0 || !tab || !outcome || !reason || !ms || !confidence || !required || !displayScale || !items)
    return std::nullopt;
  PrecisionTouchAnalysis a{*id, *tab, *outcome, *reason, *ms, *confidence, *required, *displayScale, {}};
  for (const auto& item : *items)
    if (auto candidate = PrecisionTouchCandidateAnalysis::fromJson(item.get_object()))
      a.candidates.push_back(std::move(*candidate));
  return a;
}

std::optional<SelectionTap> SelectionTap::fromJson(const json::object& m) {
  // An older host names no tab: the report then counts for tab 0.
  auto tab = hm::intAt(m, "tab").value_or(0);
  auto seq = hm::intAt(m, "seq");
  auto x = hm::numberAt(m, "x");
  auto y = hm::numberAt(m, "y");
  if (hm::textAt(m, "type") != "selection_tap" || !seq || !x || !y) return std::nullopt;
  return SelectionTap{tab, *seq, *x, *y};
}

json::object UnlockSecretWire::request(std::string_view id, std::string_view password) {
  return {{"type", requestType}, {"id", id}, {"password", password}};
}

bool UnlockSecretWire::accepts(std::string_view password) {
  return !password.empty() && password.size() <= maxPasswordBytes;
}

std::optional<UnlockSecretWire::Answer> UnlockSecretWire::outcome(const json::object& m) {
  using Kind = UnlockSecretOutcome::Kind;
  auto id = hm::textAt(m, "id");
  if (hm::textAt(m, "type") != resultType || !id) return std::nullopt;
  auto answer = [&](Kind kind, std::optional<int64_t> retryIn = std::nullopt) {
    return Answer{std::move(*id), UnlockSecretOutcome{kind, retryIn}};
  };
  if (hm::boolAt(m, "ok") == true) return answer(Kind::saved);
  auto error = hm::textAt(m, "error").value_or("");
  // The wait is a whole number of seconds, however the number is written.
  if (error == "too_many_tries") return answer(Kind::tooManyTries, hm::wholeAt(m, "retryIn"));
  if (error == "wrong_password") return answer(Kind::wrongPassword);
  if (error == "busy") return answer(Kind::busy);
  if (error == "not_allowed") return answer(Kind::notAllowed);
  // Any other word, or none: the Mac did not keep the password.
  return answer(Kind::notSaved);
}

std::optional<UnlockSecretOutcome::Kind> UnlockSecretHandover::check(bool isMainRole, bool isConnected, bool offered,
                                                                     bool trustsRoute, bool addedByLink,
                                                                     std::string_view password) {
  using Kind = UnlockSecretOutcome::Kind;
  if (!isMainRole || !isConnected || !offered) return Kind::notConnected;
  if (!UnlockSecretWire::accepts(password)) return Kind::invalid;
  if (addedByLink) return Kind::addedByLink;
  if (!trustsRoute) return Kind::notSecure;
  return std::nullopt;
}

std::string_view UnlockSecretOutcome::word() const {
  switch (kind) {
    case Kind::tooManyTries: return "tooManyTries";
    case Kind::saved: return "saved";
    case Kind::wrongPassword: return "wrongPassword";
    case Kind::notAllowed: return "notAllowed";
    case Kind::busy: return "busy";
    case Kind::notSaved: return "notSaved";
    case Kind::notSecure: return "notSecure";
    case Kind::addedByLink: return "addedByLink";
    case Kind::notConnected: return "notConnected";
    case Kind::noAnswer: return "noAnswer";
    case Kind::invalid: break;
  }
  return "invalid";
}

std::string UnlockSecretOutcome::message(const std::string& mac) const {
  switch (kind) {
    case Kind::saved: return "Saved on " + mac + ". It's kept in the Mac's Keychain, not on this device.";
    case Kind::wrongPassword: return "That isn't the password of " + mac + ". Nothing was saved.";
    case Kind::notAllowed: return mac + " doesn't accept the password from this device. Update Wendrel on both.";
    case Kind::busy: return mac + " is still checking another password. Try again in a moment.";
    case Kind::notSaved: return mac + " couldn't save it. Open Wendrel Host › Devices on the Mac to see why.";
    case Kind::notSecure:
      return "This connection to " + mac + " isn't verified, so the password wasn't sent. Pair the Mac again with the dot code.";
    case Kind::addedByLink: return mac + " was added from a link, so the password wasn't sent. Pair again with the dot code.";
    case Kind::notConnected: return "Not connected to " + mac + ". Nothing was sent.";
    case Kind::noAnswer: return mac + " didn't answer. Check Wendrel Host › Devices on the Mac.";
    case Kind::invalid: return "Type the Mac password, up to 1024 bytes.";
    case Kind::tooManyTries: {
      std::string when = "later";
      if (retryAfter && *retryAfter > 0) {
        // Whole minutes, rounded up without adding to the host's figure (which may sit at the top of the range).
        const int64_t minutes = *retryAfter / 60 + (*retryAfter % 60 != 0 ? 1 : 0);
        when = minutes < 2 ? "in a minute" : "in " + std::to_string(minutes) + " minutes";
      }
      return "Too many wrong passwords. Try again " + when + ".";
    }
  }
  return "";
}

}  // namespace tethra
