#include "CorvaneCore/Support/SkillText.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>

namespace corvane::SkillText {

std::string slug(std::string_view utf8) {
  UErrorCode status = U_ZERO_ERROR;
  const auto* nfd = icu::Normalizer2::getNFDInstance(status);
  const auto* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return {};
  auto text = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  text.foldCase(U_FOLD_CASE_DEFAULT);
  auto decomposed = nfd->normalize(text, status);
  if (U_FAILURE(status)) return {};
  // Diacritics are the non-spacing marks left after decomposition.
  icu::UnicodeString bare;
  for (int32_t i = 0; i < decomposed.length();) {
    UChar32 c = decomposed.char32At(i);
    if (u_charType(c) != U_NON_SPACING_MARK) bare.append(c);
    i += U16_LENGTH(c);
  }
  auto folded = nfc->normalize(bare, status);
  if (U_FAILURE(status)) return {};
  folded.toLower(icu::Locale::getRoot());

  std::string out, run;
  auto flush = [&] {
    if (run.empty()) return;
    if (!out.empty()) out += '-';
    out += run;
    run.clear();
  };
  for (int32_t i = 0; i < folded.length();) {
    UChar32 c = folded.char32At(i);
    i += U16_LENGTH(c);
    if (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK)) {
      icu::UnicodeString one(c);
      one.toUTF8String(run);
    } else {
      flush();
    }
  }
  flush();
  return out;
}

std::vector<std::string_view> pieces(std::string_view text, char separator) {
  std::vector<std::string_view> out;
  std::size_t at = 0;
  while (at <= text.size()) {
    auto end = std::min(text.find(separator, at), text.size());
    if (end > at) out.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

std::string lowered(std::string_view utf8) {
  bool ascii = true;
  for (unsigned char c : utf8) ascii = ascii && c < 0x80;
  if (ascii) {
    std::string out(utf8);
    for (auto& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }
  auto text = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  text.toLower(icu::Locale::getRoot());
  std::string out;
  text.toUTF8String(out);
  return out;
}

std::string canonical(std::string_view utf8) {
  UErrorCode status = U_ZERO_ERROR;
  const auto* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return std::string(utf8);
  // Plain ASCII is already canonical; most paths and names are.
  bool ascii = true;
  for (unsigned char c : utf8) ascii = ascii && c < 0x80;
  if (ascii) return std::string(utf8);
  int32_t at = 0;
  const auto n = static_cast<int32_t>(utf8.size());
  while (at < n) {
    UChar32 c;
    U8_NEXT(utf8.data(), at, n, c);
    if (c < 0) return std::string(utf8);
  }
  auto source = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), n));
  if (nfc->isNormalized(source, status) && U_SUCCESS(status)) return std::string(utf8);
  status = U_ZERO_ERROR;
  auto result = nfc->normalize(source, status);
  if (U_FAILURE(status)) return std::string(utf8);
  std::string out;
  result.toUTF8String(out);
  return out;
}

bool canonicalLess(std::string_view a, std::string_view b) {
  // UTF-8 byte order is scalar order.
  return canonical(a) < canonical(b);
}

}  // namespace corvane::SkillText

#include "CorvaneCore/IsoDate.h"

namespace corvane::SkillText {

std::optional<HostClock::WallTime> wholeSecondDate(std::string_view text) {
  // The form IsoDate::format writes; the reader alone would also take a fraction or an offset.
  static constexpr std::string_view shape = "dddd-dd-ddTdd:dd:ddZ";
  if (text.size() != shape.size()) return std::nullopt;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (shape[i] == 'd' ? !digit : text[i] != shape[i]) return std::nullopt;
  }
  return IsoDate::parse(text);
}

}  // namespace corvane::SkillText
