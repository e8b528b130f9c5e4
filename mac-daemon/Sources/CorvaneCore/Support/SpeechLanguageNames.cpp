#include "CorvaneCore/Support/SpeechLanguageNames.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
#include <utility>

namespace corvane::SpeechLanguageNames {

std::string name(std::string_view identifier) {
  const std::string id(identifier);
  UErrorCode status = U_ZERO_ERROR;
  auto locale = icu::Locale::forLanguageTag(id, status);
  if (U_FAILURE(status)) locale = icu::Locale(id.c_str());
  std::string code = locale.getLanguage();
  if (code.empty()) code = id;
  if (code.empty()) return id;
  icu::UnicodeString display;
  icu::Locale(code.c_str()).getDisplayLanguage(locale, display);
  std::string lowered, lowCode;
  icu::UnicodeString(display).toLower(icu::Locale::getRoot()).toUTF8String(lowered);
  icu::UnicodeString::fromUTF8(code).toLower(icu::Locale::getRoot()).toUTF8String(lowCode);
  // ICU answers a language it cannot name with its code.
  if (display.isEmpty() || lowered == lowCode) return id;
  display.toTitle(nullptr, locale, U_TITLECASE_NO_LOWERCASE);
  std::string out;
  display.toUTF8String(out);
  return out;
}

std::vector<std::string> sortedByName(std::vector<std::string> identifiers) {
  std::vector<std::pair<icu::UnicodeString, std::string>> named;
  named.reserve(identifiers.size());
  for (auto& id : identifiers) named.emplace_back(icu::UnicodeString::fromUTF8(name(id)), std::move(id));
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(icu::Locale::getDefault(), status));
  if (U_FAILURE(status)) collator.reset();
  std::stable_sort(named.begin(), named.end(), [&](const auto& a, const auto& b) {
    if (!collator) return bool(a.first < b.first);
    UErrorCode s = U_ZERO_ERROR;
    return collator->compare(a.first, b.first, s) == UCOL_LESS;
  });
  std::vector<std::string> out;
  out.reserve(named.size());
  for (auto& n : named) out.push_back(std::move(n.second));
  return out;
}

}  // namespace corvane::SpeechLanguageNames
