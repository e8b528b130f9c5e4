#include "CorvaneCore/Agent/AgentConversationText.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <map>
#include <memory>
#include <set>

#include "CorvaneCore/IsoDate.h"
#include "CorvaneCore/JsonRead.h"

namespace corvane::AgentConversationText {

namespace {

constexpr std::string_view ellipsis = "\u2026";

// The one folding of this search: canonical decomposition, nonspacing marks dropped, case folded.
// Root rules, no locale: "München" and "MUNCHEN" fold alike.
std::string fold(std::string_view utf8) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  auto text = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  icu::UnicodeString decomposed = U_SUCCESS(status) ? nfd->normalize(text, status) : text;
  if (U_FAILURE(status)) decomposed = text;
  icu::UnicodeString bare;
  for (int32_t i = 0; i < decomposed.length();) {
    UChar32 c = decomposed.char32At(i);
    if (u_charType(c) != U_NON_SPACING_MARK) bare.append(c);
    i += U16_LENGTH(c);
  }
  bare.foldCase();
  std::string out;
  bare.toUTF8String(out);
  return out;
}

// Text folded character by character, with the character each folded byte came from.
struct FoldedText {
  std::vector<std::size_t> bounds;  // byte offsets of the characters of the original
  std::string folded;
  std::vector<std::size_t> owner;   // for each folded byte, its character's index
  std::vector<bool> starts;         // for each folded byte, whether a character's fold begins there

  explicit FoldedText(std::string_view text) : bounds(jr::graphemeBounds(text)) {
    folded.reserve(text.size());
    for (std::size_t g = 0; g + 1 < bounds.size(); ++g) {
      const auto original = text.substr(bounds[g], bounds[g + 1] - bounds[g]);
      // A lone ASCII character folds to its small letter; only others need ICU.
      const bool ascii = original.size() == 1 && static_cast<uint8_t>(original[0]) < 0x80;
      const std::string piece =
          ascii ? std::string(1, (original[0] >= 'A' && original[0] <= 'Z') ? char(original[0] - 'A' + 'a') : original[0])
                : fold(original);
      for (std::size_t i = 0; i < piece.size(); ++i) {
        owner.push_back(g);
        starts.push_back(i == 0);
      }
      folded += piece;
    }
  }
  std::size_t characters() const { return bounds.size() - 1; }

  // The first occurrence as character indices [first, last), starting on a character.
  std::optional<std::pair<std::size_t, std::size_t>> find(const std::string& foldedQuery) const {
    if (foldedQuery.empty()) return std::nullopt;
    for (auto at = folded.find(foldedQuery); at != std::string::npos; at = folded.find(foldedQuery, at + 1)) {
      if (!starts[at]) continue;
      return std::pair{owner[at], owner[at + foldedQuery.size() - 1] + 1};
    }
    return std::nullopt;
  }
};

std::string_view trimmedSpacesAndTabs(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::optional<std::string> query(std::optional<std::string_view> raw) {
  if (!raw) return std::nullopt;
  auto t = jr::trimmed(*raw);
  if (t.empty()) return std::nullopt;
  if (t.size() > longestQuery) return jr::graphemePrefix(t, longestQuery);
  return std::string(t);
}

std::string said(std::string_view text) {
  while (text.starts_with(noteStart)) {
    auto end = text.find(noteEnd);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + noteEnd.size());
  }
  return std::string(jr::trimmed(text));
}

std::vector<AgentConversationLine> lines(const std::vector<Row>& rows) {
  std::vector<AgentConversationLine> out;
  for (const auto& r : rows) {
    AgentConversationLine line;
    if (r.role == AgentConversationLine::ownerRole) {
      line.text = said(r.content);
    } else if (r.role == AgentConversationLine::herRole) {
      line.text = std::string(jr::trimmed(r.content));
      line.isThought = r.thought;
    } else {
      continue;
    }
    if (line.text.empty()) continue;
    line.role = r.role;
    line.at = r.at;
    out.push_back(std::move(line));
  }
  return out;
}

std::vector<AgentConversationLine> lines(const std::vector<PlainRow>& rows) {
  std::vector<Row> full;
  full.reserve(rows.size());
  for (const auto& r : rows) full.push_back({r.role, r.content, r.at, false});
  return lines(full);
}

bool matches(std::string_view text, std::string_view query) {
  const auto readable = said(text);
  return FoldedText(readable).find(fold(query)).has_value();
}

std::optional<std::string> snippet(std::string_view text, std::string_view query) {
  auto readable = said(text);
  for (auto& c : readable)
    if (c == '\n') c = ' ';
  const FoldedText folded(readable);
  const auto hit = folded.find(fold(query));
  if (!hit) return std::nullopt;
  const std::size_t count = folded.characters();
  const std::size_t start = hit->first >= snippetRadius ? hit->first - snippetRadius : 0;
  const std::size_t end = count - hit->second >= snippetRadius ? hit->second + snippetRadius : count;
  const std::string_view all = readable;
  auto piece = trimmedSpacesAndTabs(all.substr(folded.bounds[start], folded.bounds[end] - folded.bounds[start]));
  std::string out;
  if (start > 0) out += ellipsis;
  out += piece;
  if (end < count) out += ellipsis;
  return out;
}

}  // namespace corvane::AgentConversationText

namespace corvane {

namespace {
namespace bj = boost::json;
}

bj::object AgentConversationSummary::json() const {
  bj::object o{{"id", id},
               {"title", title},
               {"startedAt", IsoDate::format(startedAt)},
               {"messages", messageCount},
               {"active", isActive()}};
  if (endedAt) o["endedAt"] = IsoDate::format(*endedAt);
  if (match) o["match"] = *match;
  return o;
}

bj::object AgentConversationLine::json() const {
  bj::object o{{"role", role}, {"text", text}, {"at", IsoDate::format(at)}};
  if (isThought) o["thought"] = true;
  return o;
}

std::vector<AgentConversationSummary> AgentConversationSearch::found(
    const std::vector<AgentConversationSummary>& summaries, const std::vector<Spoken>& spoken,
    std::string_view query) {
  // Messages of conversations that are not candidates are not searched at all.
  std::set<std::string_view> candidates;
  for (const auto& summary : summaries) candidates.insert(summary.id);
  std::map<std::string, std::string, std::less<>> snippets;
  for (const auto& s : spoken) {
    if (!candidates.contains(s.session) || snippets.contains(s.session)) continue;
    if (auto cut = AgentConversationText::snippet(s.content, query)) snippets.emplace(s.session, std::move(*cut));
  }
  std::vector<AgentConversationSummary> out;
  for (const auto& summary : summaries) {
    if (auto it = snippets.find(summary.id); it != snippets.end()) {
      auto hit = summary;
      hit.match = it->second;
      out.push_back(std::move(hit));
    } else if (AgentConversationText::matches(summary.title, query)) {
      out.push_back(summary);
    }
  }
  return out;
}

}  // namespace corvane
