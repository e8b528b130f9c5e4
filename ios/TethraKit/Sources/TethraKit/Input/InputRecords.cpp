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
  if (!id || !tab || !x || !y || !width || !height) return std::nullopt;
  const auto* region = hm::objectAt(m, "region");
  return PrecisionTouchOffer{*id, *tab, *x, *y, region ? *region : json::object{}, *width, *height};
}

std::optional<PrecisionTouchAnalysis> PrecisionTouchAnalysis::fromJson(const json::object& m) {
  auto id = hm::intAt(m, "id");
  auto tab = hm::intAt(m, "tab");
  if (!id || !tab) return std::nullopt;
  return PrecisionTouchAnalysis{*id, *tab, m};
}

std::optional<SelectionTap> SelectionTap::fromJson(const json::object& m) {
  auto tab = hm::intAt(m, "tab");
  auto seq = hm::intAt(m, "seq");
  auto x = hm::numberAt(m, "x");
  auto y = hm::numberAt(m, "y");
  if (!tab || !seq || !x || !y) return std::nullopt;
  return SelectionTap{*tab, *seq, *x, *y};
}

std::optional<UnlockSecretOutcome> UnlockSecretOutcome::fromJson(const json::object& m) {
  auto ok = hm::boolAt(m, "ok");
  if (!ok) return std::nullopt;
  if (*ok) return UnlockSecretOutcome{Kind::saved, std::nullopt};
  auto error = hm::textAt(m, "error").value_or("");
  if (error == "too_many_tries") return UnlockSecretOutcome{Kind::tooManyTries, hm::intAt(m, "retryIn")};
  if (error == "wrong_password") return UnlockSecretOutcome{Kind::wrongPassword, std::nullopt};
  if (error == "busy") return UnlockSecretOutcome{Kind::busy, std::nullopt};
  if (error == "not_saved") return UnlockSecretOutcome{Kind::notSaved, std::nullopt};
  // "not_allowed" and the host's refusals of the connection itself.
  return UnlockSecretOutcome{Kind::notAllowed, std::nullopt};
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

}  // namespace tethra
