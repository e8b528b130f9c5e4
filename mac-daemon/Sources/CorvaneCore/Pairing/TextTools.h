#pragma once
// Small text helpers the pairing values share.
#include <cstddef>
#include <string>
#include <string_view>

namespace corvane::TextTools {

// Without white space and line breaks (Unicode's definition) at both ends.
std::string_view trimmed(std::string_view utf8);
// The longest prefix of whole user-perceived characters that fits in `maxBytes`.
std::string_view prefixWithin(std::string_view utf8, std::size_t maxBytes);
std::string lowered(std::string_view ascii);

}  // namespace corvane::TextTools
