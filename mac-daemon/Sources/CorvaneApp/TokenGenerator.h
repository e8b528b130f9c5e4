#pragma once
// New host tokens: "corvane-" and 24 characters drawn uniformly from an
// alphabet without look-alike characters (no I, O, l, 0, 1).
#include <string>
#include <string_view>

namespace corvane::TokenGenerator {

inline constexpr std::string_view alphabet = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
std::string make();

}  // namespace corvane::TokenGenerator
