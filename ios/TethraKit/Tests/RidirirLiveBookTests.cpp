// The live session book event by event, its echoes, moves, pruning and the
// list it shows, and the session list's sections.
#include <gtest/gtest.h>

#include "TethraKit/Ridirir/RidirirLiveBook.h"
#include "TethraKit/Ridirir/RidirirSection.h"

namespace ridirirlivebooktest {

using namespace tethra;
using E = RidirirEvent;

RidirirMessage said(RidirirMessage::Role role, std::string text, std::string uuid, int64_t index = -1) {
  return RidirirMessage{index, role, {RidirirBlock::plain(std::move(text))}, std::move(uuid)};
}
RidirirMessage user(std::string text, std::string uuid, int64_t index = -1) {
  return said(RidirirMessage::Role::user, std::move(text), std::move(uuid), index);
}
RidirirPending approval(std::string id, std::string session, std::string tool = "Bash") {
  return RidirirPending{std::move(id), std::move(session), RidirirPending::Approval{std::move(tool), {}, false}};
}

TEST(RidirirLiveBook, EventsChangeTheEntryAsTheirKindSays) {
  RidirirLiveBook book;
  book = book.applying(E{E::Delta{"s", "Hel"}});
  EXPECT_EQ(book.live("s"), (RidirirLive{false, "Hel", {}, {}, std::nullopt}));  // created, not busy
  book = book.applying(E{E::Started{"s", "t"}}).applying(E{E::Delta{"s", "lo"}});
  EXPECT_TRUE(book.live("s").busy);
  EXPECT_EQ(book.live("s").streaming, "Hello");
  // Thinking-only assistant messages and user messages leave the stream.
  RidirirMessage thinking{-1, RidirirMessage::Role::assistant, {RidirirBlock{RidirirBlock::Kind::thinking, "hm", "", "", {}, false}}, "a1"};
  book = book.applying(E{E::Message{"s", thinking}}).applying(E{E::Message{"s", user("u", "u1")}});
  EXPECT_EQ(book.live("s").streaming, "Hello");
  book = book.applying(E{E::Message{"s", said(RidirirMessage::Role::assistant, "Hello", "a2")}});
  EXPECT_EQ(book.live("s").streaming, "");
  EXPECT_EQ(book.live("s").messages.size(), 3u);

  // One element per pending id, the first one kept.
  book = book.applying(E{approval("r1", "s", "Bash")}).applying(E{approval("r1", "s", "Write")}).applying(E{approval("r2", "s")});
  ASSERT_EQ(book.live("s").pending.size(), 2u);
  EXPECT_EQ(std::get<RidirirPending::Approval>(book.live("s").pending[0].kind).tool, "Bash");
  const auto before = book;
  EXPECT_EQ(book.applying(E{E::Result{"s", true, "fine"}}), before);
  EXPECT_EQ(book.applying(E{E::Result{"other", true, ""}}), before);  // no entry created
  EXPECT_EQ(book.applying(E{E::Notice{"s", "Claude", "x"}}), before);
  EXPECT_EQ(book.applying(E{E::Failed{std::nullopt, "t", "x"}}), before);
  EXPECT_EQ(book.applying(E{E::Done{std::nullopt, "t"}}), before);
  auto unsuccessful = book.applying(E{E::Result{"s", false, "bad"}});
  EXPECT_EQ(unsuccessful.live("s").note, "bad");
  EXPECT_TRUE(unsuccessful.live("s").busy);

  auto answered = book.applying(E{E::Answered{"s", "r1"}}).applying(E{E::Answered{"new", "zz"}});
  ASSERT_EQ(answered.live("s").pending.size(), 1u);
  EXPECT_EQ(answered.live("s").pending[0].id, "r2");
  EXPECT_TRUE(answered.sessions.contains("new"));

  auto failed = book.applying(E{E::Failed{"s", std::nullopt, "it broke"}});
  EXPECT_EQ(failed.live("s"), (RidirirLive{false, "", book.live("s").messages, book.live("s").pending, "it broke"}));
  auto done = failed.applying(E{E::Done{"s", std::nullopt}});
  EXPECT_TRUE(done.live("s").pending.empty());
  EXPECT_EQ(done.live("s").note, "it broke");
  EXPECT_EQ(done.applying(E{E::Started{"s", std::nullopt}}).live("s").note, std::nullopt);
  EXPECT_EQ(book.busySessions(), (std::set<std::string>{"s"}));
}

TEST(RidirirLiveBook, EchoesWaitUntilAPageHoldsTheirText) {
  const auto echo = RidirirLiveBook::localEcho("hi");
  ASSERT_EQ(echo.uuid.size(), 6u + 36u);
  EXPECT_TRUE(echo.uuid.starts_with("local-"));
  EXPECT_EQ(echo.uuid.find_first_of("abcdef", 6), std::string::npos);  // upper-case
  EXPECT_NE(echo.uuid, RidirirLiveBook::localEcho("hi").uuid);

  auto book = RidirirLiveBook{}.applying(E{E::Started{"s", std::nullopt}}).echoing("hi there", "s");
  EXPECT_TRUE(book.live("s").busy);
  EXPECT_EQ(book.settling("s"), book);  // an echo still waits
  // Any difference in the text keeps the echo; a live message goes by its uuid.
  book = book.applying(E{E::Message{"s", said(RidirirMessage::Role::assistant, "ok", "m1")}});
  auto kept = book.pruned("s", {user("hi there ", "x", 0), said(RidirirMessage::Role::assistant, "hi there", "y", 1)});
  EXPECT_EQ(kept.live("s").messages.size(), 2u);
  auto pruned = book.pruned("s", {user("hi there", "x", 0), said(RidirirMessage::Role::assistant, "ok", "m1", 1)});
  EXPECT_TRUE(pruned.live("s").messages.empty());
  EXPECT_TRUE(pruned.live("s").busy);
  EXPECT_FALSE(pruned.settling("s").live("s").busy);
  EXPECT_EQ(RidirirLiveBook{}.pruned("s", {}), RidirirLiveBook{});
  EXPECT_EQ(RidirirLiveBook{}.settling("s"), RidirirLiveBook{});

  auto noted = book.noting("refused", "s");
  EXPECT_FALSE(noted.live("s").busy);
  EXPECT_EQ(noted.live("s").note, "refused");
  EXPECT_EQ(noted.echoing("again", "s").live("s").note, std::nullopt);
}

TEST(RidirirLiveBook, MovingMergesTheDraftIntoTheRealSession) {
  auto draft = RidirirLiveBook{}.echoing("hi", "draft").applying(E{E::Delta{"draft", "B"}}).noting("n", "draft");
  draft = draft.applying(E{approval("r1", "draft")});
  EXPECT_EQ(draft.moving("draft", "draft"), draft);
  EXPECT_EQ(draft.moving("none", "s"), draft);
  auto target = draft.applying(E{E::Started{"s", std::nullopt}}).applying(E{E::Delta{"s", "A"}});
  target = target.applying(E{E::Message{"s", user("mac", "m")}}).applying(E{approval("r2", "s")});
  auto moved = target.moving("draft", "s");
  EXPECT_FALSE(moved.sessions.contains("draft"));
  const auto s = moved.live("s");
  EXPECT_TRUE(s.busy);
  EXPECT_EQ(s.streaming, "AB");
  ASSERT_EQ(s.messages.size(), 2u);
  EXPECT_EQ(s.messages[0].blocks[0].text, "hi");
  EXPECT_EQ(s.messages[1].uuid, "m");
  ASSERT_EQ(s.pending.size(), 2u);
  EXPECT_EQ(s.pending[0].id, "r1");
  EXPECT_EQ(s.note, "n");
}

TEST(RidirirLiveBook, ShownNumbersLiveMessagesAfterThePage) {
  auto book = RidirirLiveBook{}.applying(E{E::Message{"s", user("a", "m1")}}).echoing("b", "s");
  book = book.applying(E{E::Message{"s", user("c", "m2")}});
  auto fromZero = book.shown({}, "s", 0);
  ASSERT_EQ(fromZero.size(), 3u);
  EXPECT_EQ(fromZero[0].index, 0);
  EXPECT_EQ(fromZero[2].index, 2);
  const std::vector<RidirirMessage> page{user("a", "m1", 4)};
  auto shown = book.shown(page, "s", 5);
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0], page[0]);
  EXPECT_EQ(shown[1].blocks[0].text, "b");
  EXPECT_EQ(shown[1].index, 5);
  EXPECT_EQ(shown[2].uuid, "m2");
  EXPECT_EQ(shown[2].index, 6);
  EXPECT_EQ(book.shown(page, "other", 5), page);
}

RidirirSession filed(std::string id, std::optional<RidirirGroup> group = std::nullopt, bool pinned = false,
                     bool archived = false) {
  RidirirSession s;
  s.id = std::move(id);
  s.filing = {std::move(group), pinned, archived};
  return s;
}

std::vector<std::string> layout(const std::vector<RidirirSection>& sections) {
  std::vector<std::string> out;
  for (const auto& section : sections) {
    std::string line = section.id + ":" + section.title + (section.startsCollapsed ? "(c)" : "") + ":";
    for (const auto& s : section.sessions) line += " " + s.id;
    out.push_back(line);
  }
  return out;
}

TEST(RidirirSections, EverySessionInExactlyOneSection) {
  const RidirirGroup two{"g2", "Two", 2, true}, minus{"gm", "Minus", -1, false};
  const struct {
    const char* name;
    std::vector<RidirirSession> sessions;
    std::vector<std::string> want;
  } cases[] = {
      {"empty", {}, {}},
      {"archived wins over pinned", {filed("a", two, true, true)}, {"archived:Archived(c): a"}},
      {"a pinned session's group gets no section of its own",
       {filed("p", two, true), filed("l")},
       {"pinned:Pinned: p", "sessions:Sessions: l"}},
      {"groups by order between pinned and loose",
       {filed("l"), filed("x", two), filed("p", std::nullopt, true), filed("y", minus), filed("z", two), filed("q", two, false, true)},
       {"pinned:Pinned: p", "gm:Minus: y", "g2:Two(c): x z", "sessions:Sessions: l", "archived:Archived(c): q"}},
      {"one id, the first session's name",
       {filed("a", RidirirGroup{"g", "First", 0, false}), filed("b", RidirirGroup{"g", "Second", 5, true})},
       {"g:First: a b"}},
      {"equal orders keep their first appearance",
       {filed("a", RidirirGroup{"zz", "Z", 1, false}), filed("b", RidirirGroup{"aa", "A", 1, false})},
       {"zz:Z: a", "aa:A: b"}},
  };
  for (const auto& c : cases) EXPECT_EQ(layout(RidirirSection::sections(c.sessions)), c.want) << c.name;
}

}  // namespace ridirirlivebooktest
