#include "TethraKit/Voice/VoiceText.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/locid.h>

#include "CorvaneCore/JsonRead.h"

namespace tethra::VoiceText {

namespace {

icu::UnicodeString decomposedFold(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  auto s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
  s.foldCase();
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  if (U_FAILURE(status)) return s;
  auto d = nfd->normalize(s, status);
  if (U_FAILURE(status)) return s;
  icu::UnicodeString out;
  for (int32_t i = 0; i < d.length();) {
    UChar32 c = d.char32At(i);
    i += U16_LENGTH(c);
    if (u_charType(c) == U_NON_SPACING_MARK) continue;
    out.append(c);
  }
  return out;
}

std::string utf8(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

bool alphanumeric(UChar32 c) { return u_isalnum(c) || u_getCombiningClass(c) != 0 || u_charType(c) == U_NON_SPACING_MARK || u_charType(c) == U_COMBINING_SPACING_MARK || u_charType(c) == U_ENCLOSING_MARK; }

// The runs of `s` between the code points `cut` picks, as UTF-8; empty runs dropped.
template <class Cut>
std::vector<std::string> piecesBetween(const icu::UnicodeString& s, Cut cut) {
  std::vector<std::string> out;
  icu::UnicodeString piece;
  auto flush = [&] {
    if (!piece.isEmpty()) out.push_back(utf8(piece));
    piece.remove();
  };
  for (int32_t i = 0; i < s.length();) {
    UChar32 c = s.char32At(i);
    i += U16_LENGTH(c);
    if (cut(c)) flush();
    else piece.append(c);
  }
  flush();
  return out;
}

}  // namespace

std::string fold(std::string_view text) { return utf8(decomposedFold(text)); }

std::vector<std::string> alphanumericPieces(std::string_view text) {
  return piecesBetween(decomposedFold(text), [](UChar32 c) { return !alphanumeric(c); });
}

std::string alphanumericKey(std::string_view word) {
  auto s = decomposedFold(word);
  icu::UnicodeString out;
  for (int32_t i = 0; i < s.length();) {
    UChar32 c = s.char32At(i);
    i += U16_LENGTH(c);
    if (alphanumeric(c)) out.append(c);
  }
  return utf8(out);
}

std::string trimmed(std::string_view text) {
  auto s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
  int32_t start = 0, end = s.length();
  while (start < end) {
    UChar32 c = s.char32At(start);
    if (!u_isUWhiteSpace(c)) break;
    start += U16_LENGTH(c);
  }
  while (end > start) {
    UChar32 c = s.char32At(end - 1);
    if (!u_isUWhiteSpace(c)) break;
    end -= U16_LENGTH(c);
  }
  return utf8(s.tempSubStringBetween(start, end));
}

std::vector<std::string> splitWhere(std::string_view text, bool (*cut)(int32_t codePoint), bool lowered) {
  auto s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
  if (lowered) s.toLower(icu::Locale::getRoot());
  return piecesBetween(s, cut);
}

std::vector<std::string> whitespaceSplit(std::string_view text) {
  return splitWhere(text, [](int32_t c) { return bool(u_isUWhiteSpace(c)); });
}

std::size_t characters(std::string_view text) { return corvane::jr::graphemeCount(text); }
std::string prefix(std::string_view text, std::size_t n) { return corvane::jr::graphemePrefix(text, n); }

std::string lowercased(std::string_view text) {
  auto s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
  s.toLower(icu::Locale::getRoot());
  return utf8(s);
}

}  // namespace tethra::VoiceText
