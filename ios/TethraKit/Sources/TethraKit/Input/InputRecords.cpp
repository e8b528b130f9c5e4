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

std::optional<PrecisionTouchAnalysis> PrecisionTouchAnalysis::fromJson(const json::object& m) {
  auto id = hm::intAt(m, "id");
  auto tab = hm::intAt(m, "tab");
  if (!id || !tab) return std::nullopt;
  return PrecisionTouchAnalysis{*id, *tab, m};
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

std::optional<UnlockSecretOutcome> UnlockSecretOutcome::fromJson(const json::object& m) {
  auto ok = hm::boolAt(m, "ok");
  if (!ok) return std::nullopt;
  if (*ok) return UnlockSecretOutcome{Kind::saved, std::nullopt};
  auto error = hm::textAt(m, "error").value_or("");
  if (error == "too_many_tries") return UnlockSecretOutcome{Kind::tooManyTries, hm::intAt(m, "retryIn")};
  if (error == "wrong_password") return UnlockSecretOutcome{Kind::wrongPassword, std::nullopt};
  if (error == "busy") return UnlockSecretOutcome{Kind::busy, std::nullopt};
  if (error == "not_allowed") return UnlockSecretOutcome{Kind::notAllowed, std::nullopt};
  // Any other word, or none: the Mac did not keep the password.
  return UnlockSecretOutcome{Kind::notSaved, std::nullopt};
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
