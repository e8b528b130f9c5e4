#include "TethraKit/Assistant/ConversationHistory.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/stsearch.h>
#include <unicode/tblcoll.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

#include "TethraKit/Voice/VoiceText.h"
#include "TethraKit/Client/HostMessageRead.h"

namespace tethra {

namespace json = boost::json;

namespace {

std::optional<corvane::HostClock::WallTime> dateAt(const json::object& o, std::string_view key) {
  auto text = hm::textAt(o, key);
  return text ? ArchivedItem::conversationDate(*text) : std::nullopt;
}

}  // namespace

std::optional<ConversationSummary> ConversationSummary::fromJson(const json::object& o) {
  auto id = hm::textAt(o, "id");
  auto started = dateAt(o, "startedAt");
  if (!id || id->empty() || !started) return std::nullopt;
  ConversationSummary s;
  s.id = std::move(*id);
  s.title = hm::textAt(o, "title").value_or("");
  s.startedAt = *started;
  s.endedAt = dateAt(o, "endedAt");
  s.isActive = hm::boolAt(o, "active").value_or(false);
  if (auto match = hm::textAt(o, "match"); match && !match->empty()) s.match = std::move(*match);
  return s;
}

std::optional<std::string> ConversationHistory::query(std::string_view text) {
  auto trimmed = VoiceText::trimmed(text);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

const ConversationSummary* ConversationHistory::active() const {
  for (const auto& s : list)
    if (s.isActive) return &s;
  return nullptr;
}

std::vector<ConversationSummary> ConversationHistory::earlier() const {
  std::vector<ConversationSummary> out;
  for (const auto& s : list)
    if (!s.isActive) out.push_back(s);
  return out;
}

ConversationHistory ConversationHistory::requesting(std::optional<std::string> query) const {
  auto h = *this;
  h.requested = std::move(query);
  return h;
}

ConversationHistory ConversationHistory::deletingIds(const std::set<std::string>& ids) const {
  auto h = *this;
  h.deleting.insert(ids.begin(), ids.end());
  h.failure.reset();
  return h;
}

ConversationHistory ConversationHistory::needingNewerHost() const {
  auto h = *this;
  h.list.clear();
  h.requested.reset();
  h.shownQuery.reset();
  h.note = std::string(olderHostNote);
  h.isLoaded = true;
  return h;
}

ConversationHistory ConversationHistory::losingConnection() const {
  auto h = *this;
  h.deleting.clear();
  return h;
}

ConversationHistory ConversationHistory::clearingFailure() const {
  auto h = *this;
  h.failure.reset();
  return h;
}

ConversationHistory ConversationHistory::receivingList(const json::object& reply) const {
  auto query = hm::textAt(reply, "query");
  // Only the answer to the last request counts; an older search's is dropped.
  if (query != requested) return *this;
  auto h = *this;
  h.list.clear();
  // A list with one element that is no object reads as no list at all, as every list of the Mac's replies.
  if (const auto* items = hm::objectsAt(reply, "conversations"))
    for (const auto& v : *items)
      if (auto s = ConversationSummary::fromJson(v.get_object())) h.list.push_back(std::move(*s));
  h.shownQuery = std::move(query);
  auto note = hm::textAt(reply, "note");
  h.note = note && !note->empty() ? note : std::nullopt;
  h.isLoaded = true;
  return h;
}

ConversationHistory ConversationHistory::receivingConversation(const json::object& reply) const {
  auto id = hm::textAt(reply, "id");
  if (!id) return *this;
  std::vector<ConversationLine> lines;
  if (const auto* items = hm::objectsAt(reply, "lines")) {
    int64_t position = 0;
    for (const auto& v : *items) {
      if (auto line = ConversationLine::fromJson(v.get_object())) {
        line->id = position;
        lines.push_back(std::move(*line));
      }
      ++position;  // a line that does not read keeps its number from the others
    }
  }
  std::vector<ArchivedItem> stored;
  if (const auto* items = hm::objectsAt(reply, "items"))
    for (const auto& v : *items)
      if (auto item = ArchivedItem::fromJson(v.get_object())) stored.push_back(std::move(*item));
  auto h = *this;
  h.chats.insert_or_assign(*id, ArchivedChat::lines(lines, stored));
  h.opened.insert_or_assign(*id, std::move(lines));
  return h;
}

ConversationHistory ConversationHistory::receivingChange(const json::object& reply) const {
  const auto ids = hm::textsAt(reply, "ids").value_or(std::vector<std::string>{});
  auto h = *this;
  if (auto error = hm::textAt(reply, "error"); error && !error->empty()) {
    h.failure = std::move(*error);
    h.deleting.clear();
    return h;
  }
  auto named = [&](const std::string& id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); };
  std::erase_if(h.list, [&](const ConversationSummary& s) { return named(s.id); });
  for (const auto& id : ids) {
    h.opened.erase(id);
    h.chats.erase(id);
    h.deleting.erase(id);
  }
  ++h.changes;
  return h;
}

HighlightedText ConversationHighlight::text(std::string_view text, const std::optional<std::string>& query) {
  HighlightedText out{std::string(text), {}};
  if (!query || query->empty() || text.empty()) return out;
  UErrorCode status = U_ZERO_ERROR;
  auto source = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
  auto pattern = icu::UnicodeString::fromUTF8(icu::StringPiece(query->data(), int32_t(query->size())));
  // The root collator at primary strength: no locale, case and diacritics ignored.
  std::unique_ptr<icu::Collator> base(icu::Collator::createInstance(icu::Locale::getRoot(), status));
  auto* collator = dynamic_cast<icu::RuleBasedCollator*>(base.get());
  if (U_FAILURE(status) || !collator) return out;
  collator->setStrength(icu::Collator::PRIMARY);
  icu::StringSearch search(pattern, source, collator, nullptr, status);
  if (U_FAILURE(status)) return out;
  search.setAttribute(USEARCH_OVERLAP, USEARCH_OFF, status);
  // UTF-16 offsets of ICU back to byte offsets of the original text.
  auto bytesBefore = [&](int32_t units) {
    std::string prefix;
    source.tempSubString(0, units).toUTF8String(prefix);
    return prefix.size();
  };
  for (int32_t at = search.first(status); U_SUCCESS(status) && at != USEARCH_DONE; at = search.next(status)) {
    int32_t length = search.getMatchedLength();
    if (length <= 0) break;
    out.strong.emplace_back(bytesBefore(at), bytesBefore(at + length));
  }
  return out;
}

}  // namespace tethra
