#pragma once
// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks). Decoding is
// strict: white space, missing padding or stray characters give nothing.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::Base64 {

std::string encode(std::span<const uint8_t> data);
std::string encode(std::string_view data);
std::optional<std::vector<uint8_t>> decode(std::string_view text);

}  // namespace corvane::Base64
