#include "CorvaneCore/Pairing/TextTools.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <memory>

#include "CorvaneCore/JsonRead.h"

namespace corvane::TextTools {

std::string_view trimmed(std::string_view utf8) {
  return jr::trimmed(utf8);
}

std::string_view prefixWithin(std::string_view utf8, std::size_t maxBytes) {
  if (utf8.size() <= maxBytes) return utf8;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  UText* ut = utext_openUTF8(nullptr, utf8.data(), static_cast<int64_t>(utf8.size()), &status);
  if (!it || U_FAILURE(status)) {
    if (ut) utext_close(ut);
    // Without ICU's rules, still never split a code point.
    std::size_t end = maxBytes;
    while (end > 0 && (static_cast<uint8_t>(utf8[end]) & 0xC0) == 0x80) --end;
    return utf8.substr(0, end);
  }
  it->setText(ut, status);
  int32_t kept = 0;
  for (int32_t next = it->next(); next != icu::BreakIterator::DONE; next = it->next()) {
    if (static_cast<std::size_t>(next) > maxBytes) break;
    kept = next;
  }
  utext_close(ut);
  return utf8.substr(0, static_cast<std::size_t>(kept));
}

std::string lowered(std::string_view ascii) {
  std::string out(ascii);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace corvane::TextTools
