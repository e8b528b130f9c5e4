// What an item of the Mac's listings shows and how it changes after a rename,
// a move or a detailed answer. The byte counts and dates are written in the
// device's locale and time zone.
#include <unicode/locid.h>
#include <unicode/rbnf.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

#include "TethraKit/Assistant/LocaleText.h"
#include "TethraKit/Files/FindChannel.h"

namespace tethra {

namespace {

// The path without trailing "/" and without its last component: "/a/b" gives
// "/a", "/a" gives "/", a bare name gives "".
std::string findParentOf(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

std::string_view findLastComponent(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path == "/") return path;
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// "0 bytes" with the number spelled out and capitalised ("Zero bytes").
std::string findZeroBytes() {
  std::string digits = LocaleText::fileSize(0);
  UErrorCode status = U_ZERO_ERROR;
  icu::RuleBasedNumberFormat spell(icu::URBNF_SPELLOUT, icu::Locale::getDefault(), status);
  if (U_FAILURE(status)) return digits;
  icu::UnicodeString word;
  spell.format(static_cast<int32_t>(0), word);
  word.toTitle(nullptr, icu::Locale::getDefault(), U_TITLECASE_NO_LOWERCASE | U_TITLECASE_NO_BREAK_ADJUSTMENT);
  std::string text;
  word.toUTF8String(text);
  const auto at = digits.find('0');
  if (at == std::string::npos || text.empty()) return digits;
  return digits.replace(at, 1, text);
}

}  // namespace

std::string FindItem::parentPath() const { return findParentOf(path); }

std::optional<int64_t> FindItem::used() const {
  if (!capacity || !available) return std::nullopt;
  // Subtracting in wider steps: neither bound may overflow the difference.
  if (*available >= *capacity) return 0;
  const auto difference = static_cast<__int128>(*capacity) - *available;
  return difference > INT64_MAX ? INT64_MAX : static_cast<int64_t>(difference);
}

std::string FindItem::sizeText() const {
  if (kind != Kind::file || !size) return std::string(missingValue);
  if (*size == 0) return findZeroBytes();
  return LocaleText::fileSize(*size);
}

std::string FindItem::modifiedText() const {
  if (!modified) return std::string(missingValue);
  return LocaleText::abbreviatedDateTime(*modified);
}

std::string FindItem::detailText() const {
  std::vector<std::string> parts;
  if (modified) parts.push_back(modifiedText());
  if (kind == Kind::file) parts.push_back(sizeText());
  if (kindName) parts.push_back(*kindName);
  std::string line;
  for (const auto& part : parts) {
    if (part.empty()) continue;
    if (!line.empty()) line += " \u00B7 ";
    line += part;
  }
  return line;
}

FindItem FindItem::renamed(const std::string& newName) const {
  FindItem next = *this;
  const auto parent = parentPath();
  next.name = newName;
  next.path = parent.empty() ? newName : parent == "/" ? "/" + newName : parent + "/" + newName;
  next.capacity.reset();
  next.available.reset();
  return next;
}

FindItem FindItem::moved(const std::string& to) const {
  FindItem next = *this;
  next.path = to;
  next.name = std::string(findLastComponent(to));
  next.capacity.reset();
  next.available.reset();
  return next;
}

FindItem FindItem::described(const FindItem& info) const {
  FindItem next = info;
  next.name = name;
  next.path = path;
  next.iconKey = iconKey;
  next.hasThumbnail = hasThumbnail;
  return next;
}

}  // namespace tethra
