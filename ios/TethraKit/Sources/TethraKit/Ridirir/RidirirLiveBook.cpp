#include "TethraKit/Ridirir/RidirirLiveBook.h"

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <algorithm>
#include <cctype>
#include <string_view>
#include <unordered_set>

namespace tethra {

namespace ridirir_live_book_detail {
using Names = std::unordered_set<std::string_view>;

// The uuids among `live` (local echoes left out) that some message of `page` carries. The
// live list is the short one, so it is the one hashed; the page is only looked through.
Names heldIds(const std::vector<RidirirMessage>& live, const std::vector<RidirirMessage>& page) {
  Names wanted, held;
  wanted.reserve(live.size());
  for (const auto& m : live)
    if (!m.uuid.empty() && !RidirirLiveBook::isLocalEcho(m)) wanted.insert(m.uuid);
  if (wanted.empty()) return held;
  for (const auto& m : page)
    if (!m.uuid.empty() && wanted.contains(m.uuid)) held.insert(m.uuid);
  return held;
}

template <class F>
RidirirLiveBook changed(const RidirirLiveBook& book, const std::string& key, F&& change) {
  RidirirLiveBook out = book;
  auto& entry = out.sessions[key];
  change(entry);
  return out;
}
}  // namespace ridirir_live_book_detail

namespace rlbd = ridirir_live_book_detail;

RidirirLive RidirirLiveBook::live(const std::string& session) const {
  auto it = sessions.find(session);
  return it == sessions.end() ? RidirirLive{} : it->second;
}

std::set<std::string> RidirirLiveBook::busySessions() const {
  std::set<std::string> out;
  for (const auto& [id, entry] : sessions)
    if (entry.busy) out.insert(id);
  return out;
}

RidirirLiveBook RidirirLiveBook::applying(const RidirirEvent& event) const {
  using E = RidirirEvent;
  if (const auto* e = event.as<E::Started>())
    return rlbd::changed(*this, e->session, [](RidirirLive& l) {
      l.busy = true;
      l.note.reset();
    });
  if (const auto* e = event.as<E::Delta>())
    return rlbd::changed(*this, e->session, [&](RidirirLive& l) { l.streaming += e->text; });
  if (const auto* e = event.as<E::Message>())
    return rlbd::changed(*this, e->session, [&](RidirirLive& l) {
      l.messages.push_back(e->message);
      if (e->message.role == RidirirMessage::Role::assistant && e->message.hasText()) l.streaming.clear();
    });
  if (const auto* p = event.as<RidirirPending>())
    return rlbd::changed(*this, p->session, [&](RidirirLive& l) {
      if (std::none_of(l.pending.begin(), l.pending.end(), [&](const RidirirPending& q) { return q.id == p->id; }))
        l.pending.push_back(*p);
    });
  if (const auto* e = event.as<E::Answered>()) return resolving(e->request, e->session);
  if (const auto* e = event.as<E::Result>()) {
    if (e->ok) return *this;
    return rlbd::changed(*this, e->session, [&](RidirirLive& l) { l.note = e->text; });
  }
  if (const auto* e = event.as<E::Failed>()) {
    if (!e->session) return *this;
    return rlbd::changed(*this, *e->session, [&](RidirirLive& l) {
      l.busy = false;
      l.streaming.clear();
      l.note = e->text;
    });
  }
  if (const auto* e = event.as<E::Done>()) {
    if (!e->session) return *this;
    return rlbd::changed(*this, *e->session, [](RidirirLive& l) {
      l.busy = false;
      l.streaming.clear();
      l.pending.clear();
    });
  }
  return *this;  // a notice
}

RidirirLiveBook RidirirLiveBook::resolving(const std::string& request, const std::string& session) const {
  return rlbd::changed(*this, session, [&](RidirirLive& l) {
    std::erase_if(l.pending, [&](const RidirirPending& p) { return p.id == request; });
  });
}

RidirirLiveBook RidirirLiveBook::echoing(const std::string& text, const std::string& session) const {
  return rlbd::changed(*this, session, [&](RidirirLive& l) {
    l.messages.push_back(localEcho(text));
    l.busy = true;
    l.note.reset();
  });
}

RidirirLiveBook RidirirLiveBook::moving(const std::string& from, const std::string& to) const {
  if (from == to) return *this;
  auto it = sessions.find(from);
  if (it == sessions.end()) return *this;
  RidirirLiveBook out = *this;
  RidirirLive old = std::move(out.sessions.find(from)->second);
  out.sessions.erase(from);
  auto& target = out.sessions[to];
  RidirirLive merged;
  merged.busy = old.busy || target.busy;
  merged.streaming = target.streaming + old.streaming;
  merged.messages = std::move(old.messages);
  merged.messages.insert(merged.messages.end(), target.messages.begin(), target.messages.end());
  merged.pending = std::move(old.pending);
  merged.pending.insert(merged.pending.end(), target.pending.begin(), target.pending.end());
  merged.note = old.note ? old.note : target.note;
  target = std::move(merged);
  return out;
}

RidirirLiveBook RidirirLiveBook::settling(const std::string& session) const {
  auto it = sessions.find(session);
  if (it == sessions.end() || !it->second.busy) return *this;
  const auto& messages = it->second.messages;
  if (std::any_of(messages.begin(), messages.end(), isLocalEcho)) return *this;
  return rlbd::changed(*this, session, [](RidirirLive& l) { l.busy = false; });
}

RidirirLiveBook RidirirLiveBook::noting(const std::string& text, const std::string& session) const {
  return rlbd::changed(*this, session, [&](RidirirLive& l) {
    l.note = text;
    l.busy = false;
  });
}

RidirirLiveBook RidirirLiveBook::pruned(const std::string& session, const std::vector<RidirirMessage>& messages) const {
  auto it = sessions.find(session);
  if (it == sessions.end()) return *this;
  const auto& live = it->second.messages;
  const auto ids = rlbd::heldIds(live, messages);
  // The texts of the echoes that the page's user messages repeat word for word.
  rlbd::Names echoed, texts;
  for (const auto& m : live)
    if (isLocalEcho(m))
      for (const auto& b : m.blocks)
        if (b.kind == RidirirBlock::Kind::text) echoed.insert(b.text);
  if (!echoed.empty())
    for (const auto& m : messages)
      if (m.role == RidirirMessage::Role::user)
        for (const auto& b : m.blocks)
          if (b.kind == RidirirBlock::Kind::text && echoed.contains(b.text)) texts.insert(b.text);
  auto matches = [&](const RidirirMessage& m) {
    if (!isLocalEcho(m)) return !m.uuid.empty() && ids.contains(m.uuid);
    return std::any_of(m.blocks.begin(), m.blocks.end(),
                       [&](const RidirirBlock& b) { return b.kind == RidirirBlock::Kind::text && texts.contains(b.text); });
  };
  if (std::none_of(live.begin(), live.end(), matches)) return *this;
  return rlbd::changed(*this, session, [&](RidirirLive& l) { std::erase_if(l.messages, matches); });
}

std::vector<RidirirMessage> RidirirLiveBook::shown(const std::vector<RidirirMessage>& messages, const std::string& session,
                                                   int64_t total) const {
  auto it = sessions.find(session);
  if (it == sessions.end() || it->second.messages.empty()) return messages;
  const auto& live = it->second.messages;
  const auto held = rlbd::heldIds(live, messages);
  std::vector<RidirirMessage> out;
  out.reserve(messages.size() + live.size());
  out.insert(out.end(), messages.begin(), messages.end());
  int64_t next = total;
  for (const auto& m : live) {
    if (!isLocalEcho(m) && !m.uuid.empty() && held.contains(m.uuid)) continue;
    out.push_back(m);
    out.back().index = next++;
  }
  return out;
}

RidirirMessage RidirirLiveBook::localEcho(const std::string& text) {
  static thread_local boost::uuids::random_generator generate;
  auto uuid = boost::uuids::to_string(generate());
  std::transform(uuid.begin(), uuid.end(), uuid.begin(), [](unsigned char c) { return char(std::toupper(c)); });
  return RidirirMessage{-1, RidirirMessage::Role::user, {RidirirBlock::plain(text)}, std::string(echoPrefix) + uuid};
}

bool RidirirLiveBook::isLocalEcho(const RidirirMessage& message) { return message.uuid.starts_with(echoPrefix); }

}  // namespace tethra
