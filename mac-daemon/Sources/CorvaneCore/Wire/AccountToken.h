#pragma once
// The form of the owner's account token as the cloud account service issues it: the product prefix
// of four lower-case letters and "_", then 43 URL-safe Base64 characters (48 in all).
#include <cstddef>
#include <string_view>

namespace corvane::AccountToken {

inline constexpr std::string_view prefix = "vorn_";
inline constexpr std::size_t bodyLength = 43;
inline constexpr std::size_t length = 48;

// Whether the whole text has the token's form.
bool matches(std::string_view text);

}  // namespace corvane::AccountToken
