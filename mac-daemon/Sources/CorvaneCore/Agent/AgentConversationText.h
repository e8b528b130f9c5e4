#pragma once
// Text rules of the assistant's conversations as devices search them.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::AgentConversationText {

inline constexpr std::size_t longestQuery = 200;

// The search query as the system uses it: trimmed of white space and line breaks, cut to its first
// 200 characters (the cut is not trimmed again); nothing when empty or absent.
std::optional<std::string> query(std::optional<std::string_view> raw);

}  // namespace corvane::AgentConversationText
