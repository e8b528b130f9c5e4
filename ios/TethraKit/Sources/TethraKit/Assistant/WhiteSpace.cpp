#include "TethraKit/Assistant/WhiteSpace.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace tethra::WhiteSpace {

namespace {

template <class IsSeparator>
std::vector<std::string_view> split(std::string_view utf8, IsSeparator isSeparator) {
  std::vector<std::string_view> out;
  const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
  const auto n = static_cast<int32_t>(utf8.size());
  int32_t start = 0, at = 0;
  while (at < n) {
    int32_t next = at;
    UChar32 c;
    U8_NEXT(s, next, n, c);
    if (c >= 0 && isSeparator(c)) {
      if (at > start) out.push_back(utf8.substr(std::size_t(start), std::size_t(at - start)));
      start = next;
    }
    at = next;
  }
  if (n > start) out.push_back(utf8.substr(std::size_t(start)));
  return out;
}

}  // namespace

std::vector<std::string_view> words(std::string_view utf8) {
  return split(utf8, [](UChar32 c) { return u_isUWhiteSpace(c) != 0; });
}

std::vector<std::string_view> lines(std::string_view utf8) {
  return split(utf8, [](UChar32 c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
  });
}

}  // namespace tethra::WhiteSpace
