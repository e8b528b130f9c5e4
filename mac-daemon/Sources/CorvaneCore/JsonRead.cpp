#include "CorvaneCore/JsonRead.h"

#include <boost/json/parse.hpp>
#include <boost/json/parser.hpp>
#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "CorvaneCore/Base64.h"
#include "CorvaneCore/HiddenCharacters.h"
#include "CorvaneCore/IsoDate.h"

namespace corvane::jr {

namespace {
std::optional<value> parseAny(std::string_view bytes) {
  boost::json::parse_options opts;
  opts.max_depth = 64;
  boost::json::error_code ec;
  value v = boost::json::parse(bytes, ec, {}, opts);
  if (ec) return std::nullopt;
  return v;
}
}  // namespace

std::optional<object> parseObject(std::string_view bytes) {
  auto v = parseAny(bytes);
  if (!v || !v->is_object()) return std::nullopt;
  return std::move(v->get_object());
}

std::optional<value> parseContainer(std::string_view bytes) {
  auto v = parseAny(bytes);
  if (!v || !(v->is_object() || v->is_array())) return std::nullopt;
  return v;
}

std::optional<std::string_view> text(const value& v) {
  if (!v.is_string()) return std::nullopt;
  const auto& s = v.get_string();
  return std::string_view(s.data(), s.size());
}

std::optional<int64_t> integer(const value& v) {
  switch (v.kind()) {
    case boost::json::kind::int64:
      return v.get_int64();
    case boost::json::kind::uint64:
      if (v.get_uint64() > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
      return static_cast<int64_t>(v.get_uint64());
    case boost::json::kind::double_: {
      double d = v.get_double();
      if (!std::isfinite(d) || std::trunc(d) != d) return std::nullopt;
      // 2^63 itself does not fit.
      if (d < -9223372036854775808.0 || d >= 9223372036854775808.0) return std::nullopt;
      return static_cast<int64_t>(d);
    }
    default:
      return std::nullopt;
  }
}

std::optional<double> real(const value& v) {
  switch (v.kind()) {
    case boost::json::kind::int64:
      return static_cast<double>(v.get_int64());
    case boost::json::kind::uint64:
      return static_cast<double>(v.get_uint64());
    case boost::json::kind::double_:
      if (!std::isfinite(v.get_double())) return std::nullopt;
      return v.get_double();
    default:
      return std::nullopt;
  }
}

std::optional<bool> flag(const value& v) {
  if (v.is_bool()) return v.get_bool();
  if (v.is_number()) {
    auto n = integer(v);
    if (n && *n == 1) return true;
    if (n && *n == 0) return false;
  }
  return std::nullopt;
}

const value* find(const object& o, std::string_view key) { return o.if_contains(key); }

const value* present(const object& o, std::string_view key) {
  const value* v = o.if_contains(key);
  return v && !v->is_null() ? v : nullptr;
}

std::optional<std::string_view> text(const object& o, std::string_view key) {
  const value* v = find(o, key);
  return v ? text(*v) : std::nullopt;
}

std::optional<std::string_view> nonEmptyText(const object& o, std::string_view key) {
  auto t = text(o, key);
  if (!t || t->empty()) return std::nullopt;
  return t;
}

std::optional<std::string_view> nonBlankText(const object& o, std::string_view key) {
  auto t = text(o, key);
  if (!t || isBlank(*t)) return std::nullopt;
  return t;
}

std::optional<std::string_view> textUpTo(const object& o, std::string_view key, std::size_t maxChars) {
  auto t = nonEmptyText(o, key);
  if (!t) return std::nullopt;
  // Each character takes at least one byte, so short texts need no counting.
  if (t->size() > maxChars && graphemeCount(*t) > maxChars) return std::nullopt;
  return t;
}

std::optional<int64_t> integer(const object& o, std::string_view key) {
  const value* v = find(o, key);
  return v ? integer(*v) : std::nullopt;
}

std::optional<double> real(const object& o, std::string_view key) {
  const value* v = find(o, key);
  return v ? real(*v) : std::nullopt;
}

std::optional<bool> flag(const object& o, std::string_view key) {
  const value* v = find(o, key);
  return v ? flag(*v) : std::nullopt;
}

const object* objectAt(const object& o, std::string_view key) {
  const value* v = find(o, key);
  return v ? v->if_object() : nullptr;
}

const boost::json::array* arrayAt(const object& o, std::string_view key) {
  const value* v = find(o, key);
  return v ? v->if_array() : nullptr;
}

std::optional<std::vector<std::string>> textList(const object& o, std::string_view key) {
  const auto* a = arrayAt(o, key);
  if (!a) return std::nullopt;
  std::vector<std::string> out;
  out.reserve(a->size());
  for (const auto& e : *a) {
    auto t = text(e);
    if (!t) return std::nullopt;
    out.emplace_back(*t);
  }
  return out;
}

std::optional<std::vector<int64_t>> integerList(const object& o, std::string_view key) {
  const value* v = find(o, key);
  return v ? integerList(*v) : std::nullopt;
}

std::optional<std::vector<int64_t>> integerList(const value& v) {
  const auto* a = v.if_array();
  if (!a) return std::nullopt;
  std::vector<int64_t> out;
  out.reserve(a->size());
  for (const auto& e : *a) {
    auto n = integer(e);
    if (!n) return std::nullopt;
    out.push_back(*n);
  }
  return out;
}

std::optional<std::vector<std::vector<double>>> realListList(const object& o, std::string_view key) {
  const auto* a = arrayAt(o, key);
  if (!a) return std::nullopt;
  std::vector<std::vector<double>> out;
  out.reserve(a->size());
  for (const auto& row : *a) {
    const auto* inner = row.if_array();
    if (!inner) return std::nullopt;
    std::vector<double> r;
    r.reserve(inner->size());
    for (const auto& e : *inner) {
      auto d = real(e);
      if (!d) return std::nullopt;
      r.push_back(*d);
    }
    out.push_back(std::move(r));
  }
  return out;
}

std::optional<std::string> requestId(const object& o) {
  auto t = nonEmptyText(o, "id");
  if (!t) return std::nullopt;
  return std::string(*t);
}

std::optional<std::vector<uint8_t>> bytes(const value& v, std::size_t count) {
  auto t = text(v);
  if (!t) return std::nullopt;
  auto d = Base64::decode(*t);
  if (!d || d->size() != count) return std::nullopt;
  return d;
}

std::optional<std::vector<uint8_t>> bytes(const object& o, std::string_view key, std::size_t count) {
  const value* v = find(o, key);
  return v ? bytes(*v, count) : std::nullopt;
}

std::optional<HostClock::WallTime> moment(std::string_view text) { return IsoDate::parse(text); }

namespace {

bool plainAscii(std::string_view s) {
  for (unsigned char c : s) {
    if (c >= 0x80) return false;
  }
  return true;
}

// Walks grapheme boundaries with a cached ICU iterator, calling `onBound` with
// the byte offset after each of at most `limit` characters; returns the count.
template <class OnBound>
std::size_t eachBound(std::string_view utf8, std::size_t limit, OnBound onBound) {
  std::size_t chars = 0;
  if (plainAscii(utf8)) {
    // ASCII: one character per byte, except CR LF which is one.
    std::size_t i = 0;
    while (i < utf8.size() && chars < limit) {
      if (utf8[i] == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n') i += 2;
      else i += 1;
      ++chars;
      onBound(i);
    }
    return chars;
  }
  thread_local std::unique_ptr<icu::BreakIterator> iter = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) it.reset();
    return it;
  }();
  UErrorCode status = U_ZERO_ERROR;
  UText* ut = utext_openUTF8(nullptr, utf8.data(), static_cast<int64_t>(utf8.size()), &status);
  if (!iter || U_FAILURE(status)) {
    if (ut) utext_close(ut);
    // Without ICU's rules, one character per code point.
    for (std::size_t i = 1; i <= utf8.size() && chars < limit; ++i)
      if (i == utf8.size() || (static_cast<uint8_t>(utf8[i]) & 0xC0) != 0x80) {
        ++chars;
        onBound(i);
      }
    return chars;
  }
  iter->setText(ut, status);
  iter->first();
  while (chars < limit) {
    int32_t next = iter->next();
    if (next == icu::BreakIterator::DONE) break;
    ++chars;
    onBound(static_cast<std::size_t>(next));
  }
  utext_close(ut);
  return chars;
}

}  // namespace

std::size_t graphemeCount(std::string_view utf8) {
  return eachBound(utf8, SIZE_MAX, [](std::size_t) {});
}

std::string graphemePrefix(std::string_view utf8, std::size_t maxChars) {
  std::size_t end = 0;
  eachBound(utf8, maxChars, [&](std::size_t bound) { end = bound; });
  return std::string(utf8.substr(0, end));
}

namespace {

// Characters that never show as themselves: the controls, the bidirectional marks, embeddings,
// overrides and isolates (which turn the text around them), the zero-width space and word joiner,
// the invisible operators, the byte-order mark, and the line and paragraph separators.
bool neverShows(UChar32 c) {
  return (c >= 0 && c < 0x20) || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x180E || c == 0x200B ||
         c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) ||
         c == 0x2028 || c == 0x2029 || c == 0xFEFF;
}

bool isJoiner(UChar32 c) { return c == 0x200C || c == 0x200D; }

bool emojiEnd(UChar32 c) {
  return u_hasBinaryProperty(c, UCHAR_EXTENDED_PICTOGRAPHIC) || u_hasBinaryProperty(c, UCHAR_EMOJI_MODIFIER) ||
         c == 0xFE0F || c == 0x20E3;
}

// A letter of a script whose letters a joiner or non-joiner shapes (Arabic, Persian, the Indic
// scripts and others); in Latin, Greek or Cyrillic text one only hides.
bool shapedLetter(UChar32 c) {
  if (!u_isalpha(c)) return false;
  UErrorCode error = U_ZERO_ERROR;
  const UScriptCode script = uscript_getScript(c, &error);
  return U_SUCCESS(error) && script != USCRIPT_LATIN && script != USCRIPT_GREEK && script != USCRIPT_CYRILLIC &&
         script != USCRIPT_COMMON && script != USCRIPT_INHERITED;
}

// Whether the joiner between `before` and `after` does what it is for: a zero-width joiner inside
// an emoji sequence, either joiner between the letters (or a letter's marks) of a shaped script.
bool joins(UChar32 joiner, UChar32 before, UChar32 after) {
  if (before < 0 || after < 0 || neverShows(before) || isJoiner(before)) return false;
  if (joiner == 0x200D && emojiEnd(before) && u_hasBinaryProperty(after, UCHAR_EXTENDED_PICTOGRAPHIC)) return true;
  const bool letterBefore = shapedLetter(before) || (U_GET_GC_MASK(before) & U_GC_M_MASK) != 0;
  return letterBefore && shapedLetter(after);
}

}  // namespace

void eachNamePoint(std::string_view utf8, const std::function<void(const NamePoint&)>& each) {
  const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
  const auto size = static_cast<int32_t>(utf8.size());
  bool inFlag = false;  // after a waving black flag, until its cancel tag
  UChar32 before = -1;  // the code point before this one
  for (int32_t at = 0; at < size;) {
    const int32_t start = at;
    UChar32 c;
    U8_NEXT(s, at, size, c);
    bool hidden = neverShows(c);
    if (c >= 0xE0000 && c <= 0xE007F) {
      hidden = !inFlag || c < 0xE0020;
      if (c == 0xE007F) inFlag = false;
    } else {
      inFlag = c == 0x1F3F4;
    }
    if (isJoiner(c)) {
      UChar32 after = -1;
      int32_t next = at;
      if (next < size) U8_NEXT(s, next, size, after);
      hidden = !joins(c, before, after);
    }
    each(NamePoint{std::size_t(start), std::size_t(at - start), c, hidden});
    before = c;
  }
}

bool holdsHiddenCharacter(std::string_view utf8) {
  bool found = false;
  eachNamePoint(utf8, [&](const NamePoint& p) { found = found || p.hidden; });
  return found;
}

std::string withoutHiddenCharacters(std::string_view utf8) {
  if (!holdsHiddenCharacter(utf8)) return std::string(utf8);
  std::string out;
  out.reserve(utf8.size());
  eachNamePoint(utf8, [&](const NamePoint& p) {
    if (!p.hidden) out.append(utf8.substr(p.start, p.length));
  });
  return out;
}

std::string textPrefix(std::string_view utf8, std::size_t maxChars, std::size_t maxBytes) {
  // A bound depends on the characters before it and the one after it: in a window four bytes
  // past `maxBytes` every bound up to `maxBytes` has that whole character, so it is the text's own.
  const auto window = utf8.substr(0, std::min(utf8.size(), maxBytes + 4));
  std::size_t end = 0;
  eachBound(window, maxChars, [&](std::size_t bound) {
    if (bound <= maxBytes) end = bound;
  });
  if (end == 0 && maxChars > 0 && utf8.size() > maxBytes) {
    end = maxBytes;
    while (end > 0 && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) --end;
  }
  return std::string(utf8.substr(0, end));
}

std::vector<std::size_t> graphemeBounds(std::string_view utf8) {
  std::vector<std::size_t> bounds{0};
  eachBound(utf8, SIZE_MAX, [&](std::size_t bound) { bounds.push_back(bound); });
  if (bounds.back() != utf8.size()) bounds.push_back(utf8.size());
  return bounds;
}

namespace {

// Unicode's white space, line breaks among it.
bool trimsWhiteSpace(UChar32 c) { return u_isUWhiteSpace(c); }
// Spaces, tabs and the like: white space other than line breaks (tabs and the
// space separators, the no-break space among them).
bool trimsBlank(UChar32 c) { return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR; }
// Line ends of every kind: line feed, vertical tab, form feed, carriage
// return, the next-line character and the line and paragraph separators.
bool trimsLineEnd(UChar32 c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

// The text without the characters `trims` takes at its start, and at its end
// too when `bothEnds`. Invalid UTF-8 stops the trim where it is met.
std::string_view trimmedWhere(std::string_view utf8, bool (*trims)(UChar32), bool bothEnds) {
  const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
  int32_t begin = 0, end = static_cast<int32_t>(utf8.size());
  while (begin < end) {
    int32_t next = begin;
    UChar32 c;
    U8_NEXT(s, next, end, c);
    if (c < 0 || !trims(c)) break;
    begin = next;
  }
  while (bothEnds && end > begin) {
    int32_t prev = end;
    UChar32 c;
    U8_PREV(s, begin, prev, c);
    if (c < 0 || !trims(c)) break;
    end = prev;
  }
  return utf8.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

}  // namespace

std::string_view trimmed(std::string_view utf8) { return trimmedWhere(utf8, trimsWhiteSpace, true); }

std::string_view trimmedStart(std::string_view utf8) { return trimmedWhere(utf8, trimsWhiteSpace, false); }

std::string_view trimmedBlanks(std::string_view utf8) { return trimmedWhere(utf8, trimsBlank, true); }

std::string_view trimmedLineEnds(std::string_view utf8) { return trimmedWhere(utf8, trimsLineEnd, true); }

// Invalid UTF-8 stops the trim, so such text is never blank.
bool isBlank(std::string_view utf8) { return trimmed(utf8).empty(); }

bool isUtf8(std::string_view bytes) {
  const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
  const auto length = static_cast<int32_t>(bytes.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c = 0;
    U8_NEXT(s, i, length, c);
    if (c < 0) return false;
  }
  return true;
}

}  // namespace corvane::jr
