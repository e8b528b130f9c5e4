#pragma once
// Text rules of the assistant's conversations: the context notes in front of
// stored requests, transcript lines, the search query, matching and excerpts.
// Matching ignores case and diacritics, in no particular locale.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/Agent/AgentConversation.h"
#include "CorvaneCore/HostClock.h"

namespace corvane::AgentConversationText {

// Every context note begins with `noteStart` and ends with `noteEnd` (its "]" and the blank line
// before the request).
inline constexpr std::string_view noteStart = "[Context only, not a request";
inline constexpr std::string_view noteEnd = "]\n\n";
inline constexpr std::size_t snippetRadius = 60;  // characters
inline constexpr std::size_t longestQuery = 200;   // characters

// The search query as the system uses it: trimmed of white space and line breaks, cut to its first
// 200 characters (the cut is not trimmed again); nothing when empty or absent.
std::optional<std::string> query(std::optional<std::string_view> raw);

// The readable part of a stored message: the notes at its very beginning removed (a note without
// its end stays), then trimmed of white space and line breaks.
std::string said(std::string_view text);

struct Row {
  std::string role;
  std::string content;
  HostClock::WallTime at{};
  bool thought = false;
};
// Transcript lines: user rows without their notes (never thoughts), assistant rows trimmed
// (with their thought flag), other roles and empty texts dropped; order kept.
std::vector<AgentConversationLine> lines(const std::vector<Row>& rows);
struct PlainRow {
  std::string role;
  std::string content;
  HostClock::WallTime at{};
};
std::vector<AgentConversationLine> lines(const std::vector<PlainRow>& rows);

// Whether the readable part of `text` contains `query`, case and diacritics ignored.
bool matches(std::string_view text, std::string_view query);
// A one-line excerpt of the readable text around the first occurrence of the query: at most 60
// characters each side, "…" where the text goes on; nothing when the query does not occur.
std::optional<std::string> snippet(std::string_view text, std::string_view query);

}  // namespace corvane::AgentConversationText
