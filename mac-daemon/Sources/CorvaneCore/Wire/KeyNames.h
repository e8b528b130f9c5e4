#pragma once
// The key names a device may send in a "key" input and their virtual key
// codes on a US layout. A key is one of these names (any case) or a single
// character; the host posts nothing for any other name, so a device refuses
// it before sending.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::KeyNames {

// The virtual key code of a named key, its name read in any case.
std::optional<uint16_t> code(std::string_view name);
// UTF-8 to Unicode scalars; a malformed sequence becomes U+FFFD.
std::u32string scalars(std::string_view s);
// Whether the Mac takes `name` as a key: a named key or exactly one character.
bool isKey(std::string_view name);
// The named keys, sorted.
std::vector<std::string> names();

}  // namespace corvane::KeyNames
