#pragma once
// Lower-case hexadecimal text of bytes, and its inverse (either case accepted).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::Hex {

std::string encode(std::span<const uint8_t> data);
std::optional<std::vector<uint8_t>> decode(std::string_view text);

}  // namespace corvane::Hex
