#include "CorvaneEngine/Folders/FolderArrangement.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/stsearch.h>
#include <unicode/unistr.h>

#include <memory>
#include <numeric>

namespace corvane::FolderArrangement {

namespace {

// One collator per thread: the user's locale, numeric, case at the tertiary
// level only. Nothing when ICU cannot make one (names then compare as bytes).
icu::Collator* nameCollator() {
  thread_local std::unique_ptr<icu::Collator> collator = [] {
    UErrorCode status = U_ZERO_ERROR;
    // The C locale reads as en_US_POSIX, whose order puts every capital
    // before every small letter; the owner's language without it is meant.
    icu::Locale locale = icu::Locale::getDefault();
    if (std::string_view(locale.getVariant()) == "POSIX") locale = icu::Locale(locale.getLanguage(), locale.getCountry());
    std::unique_ptr<icu::Collator> c(icu::Collator::createInstance(locale, status));
    if (U_FAILURE(status)) return std::unique_ptr<icu::Collator>();
    c->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    c->setStrength(icu::Collator::TERTIARY);
    return c;
  }();
  return collator.get();
}

icu::Collator* filterCollator() {
  thread_local std::unique_ptr<icu::Collator> collator = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> c(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) return std::unique_ptr<icu::Collator>();
    c->setStrength(icu::Collator::PRIMARY);
    return c;
  }();
  return collator.get();
}

std::string sortKey(std::string_view name) {
  auto* c = nameCollator();
  if (!c) return std::string(name);
  const auto text = icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
  std::string key(64, '\0');
  int32_t n = c->getSortKey(text, reinterpret_cast<uint8_t*>(key.data()), static_cast<int32_t>(key.size()));
  if (n > static_cast<int32_t>(key.size())) {
    key.resize(static_cast<std::size_t>(n));
    n = c->getSortKey(text, reinterpret_cast<uint8_t*>(key.data()), n);
  }
  key.resize(static_cast<std::size_t>(n));
  return key;
}

int signOf(int64_t v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

template <class T>
int ordering(const T& a, const T& b) {
  return a < b ? -1 : b < a ? 1 : 0;
}

}  // namespace

int compareNames(std::string_view a, std::string_view b) {
  auto* c = nameCollator();
  if (!c) return ordering(a, b);
  UErrorCode status = U_ZERO_ERROR;
  const auto r = c->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
  return U_FAILURE(status) ? ordering(a, b) : static_cast<int>(r);
}

bool matches(std::string_view name, std::string_view filter) {
  if (filter.empty()) return true;
  auto* c = filterCollator();
  const auto pattern = icu::UnicodeString::fromUTF8(icu::StringPiece(filter.data(), static_cast<int32_t>(filter.size())));
  const auto text = icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
  if (!c || text.isEmpty()) return false;
  UErrorCode status = U_ZERO_ERROR;
  auto* rules = dynamic_cast<icu::RuleBasedCollator*>(c);
  if (!rules) return false;
  icu::StringSearch search(pattern, text, rules, nullptr, status);
  if (U_FAILURE(status)) return false;
  return search.first(status) != USEARCH_DONE && U_SUCCESS(status);
}

std::vector<FolderEntry> arranged(std::vector<FolderEntry> entries, FolderSort sort, bool ascending,
                                  const std::optional<std::string>& filter) {
  if (filter) std::erase_if(entries, [&](const FolderEntry& e) { return !matches(e.name, *filter); });
  // Collation keys once per entry: a large folder sorts in n log n byte compares.
  struct Keyed {
    std::string name;
    std::string kind;
    std::size_t at;
  };
  std::vector<Keyed> keys(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    keys[i].name = sortKey(entries[i].name);
    if (sort == FolderSort::kind) keys[i].kind = sortKey(entries[i].kindName);
    keys[i].at = i;
  }
  const auto past = HostClock::WallTime::min();
  auto compare = [&](const Keyed& x, const Keyed& y) -> int {
    const auto& a = entries[x.at];
    const auto& b = entries[y.at];
    switch (sort) {
      case FolderSort::name: return ordering(x.name, y.name);
      case FolderSort::date: return ordering(a.modified.value_or(past), b.modified.value_or(past));
      case FolderSort::size: return signOf(a.size.value_or(-1) - b.size.value_or(-1));
      case FolderSort::kind: return ordering(x.kind, y.kind);
      case FolderSort::added:
        return ordering(a.added ? *a.added : a.created.value_or(past), b.added ? *b.added : b.created.value_or(past));
    }
    return 0;
  };
  std::stable_sort(keys.begin(), keys.end(), [&](const Keyed& x, const Keyed& y) {
    const int c = compare(x, y);
    if (c != 0) return ascending ? c < 0 : c > 0;
    const int n = ordering(x.name, y.name);
    if (n != 0) return n < 0;
    return entries[x.at].url.native() < entries[y.at].url.native();
  });
  std::vector<FolderEntry> out;
  out.reserve(entries.size());
  for (const auto& k : keys) out.push_back(std::move(entries[k.at]));
  return out;
}

}  // namespace corvane::FolderArrangement
