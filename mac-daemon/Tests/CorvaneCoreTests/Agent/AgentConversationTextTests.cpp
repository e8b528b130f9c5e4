#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CorvaneCore/Agent/AgentContextNotes.h"
#include "CorvaneCore/Agent/AgentConversation.h"
#include "CorvaneCore/Agent/AgentConversationText.h"
#include "../JsonTestObjects.h"

using namespace corvane;
namespace Text = corvane::AgentConversationText;

namespace {

HostClock::WallTime talkTime(int64_t s) { return HostClock::WallTime(std::chrono::seconds(1'797'501'600 + s)); }

const std::string kNoteA = "[Context only, not a request — the owner is away]\n\n";
const std::string kNoteB = "[Context only, not a request — they look at Mail]\n\n";

std::string letters(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += static_cast<char>('a' + i % 26);
  return out;
}

}  // namespace

TEST(AgentConversationRecords, SummaryAndLineJson) {
  AgentConversationSummary active{"c1", "", talkTime(0), std::nullopt, 4, std::nullopt};
  EXPECT_EQ(active.json(), test::obj(R"({"id":"c1","title":"","startedAt":"2026-12-17T10:00:00Z","messages":4,)"
                                     R"("active":true})"));
  AgentConversationSummary ended{"c2", "T", talkTime(0), talkTime(90), 1, "…hit…"};
  EXPECT_EQ(ended.json(), test::obj(R"({"id":"c2","title":"T","startedAt":"2026-12-17T10:00:00Z","messages":1,)"
                                    R"("active":false,"endedAt":"2026-12-17T10:01:30Z","match":"…hit…"})"));
  EXPECT_EQ((AgentConversationLine{"user", "hi", talkTime(0), false}.json()),
            test::obj(R"({"role":"user","text":"hi","at":"2026-12-17T10:00:00Z"})"));
  EXPECT_EQ((AgentConversationLine{"assistant", "hm", talkTime(0), true}.json()),
            test::obj(R"({"role":"assistant","text":"hm","at":"2026-12-17T10:00:00Z","thought":true})"));
}

TEST(AgentConversationText, SaidStripsLeadingNotesOnly) {
  const struct {
    std::string stored;
    std::string said;
  } cases[] = {
      {kNoteA + kNoteB, ""},
      {kNoteA + kNoteB + "  What is due?\n", "What is due?"},
      {"Hello " + kNoteA + "there", "Hello " + kNoteA + "there"},
      {"[Context only, not a request without an end", "[Context only, not a request without an end"},
      {kNoteA + "[Context only, not a request, unended", "[Context only, not a request, unended"},
      {"[context only, not a request]\n\nx", "[context only, not a request]\n\nx"},  // exact case only
      {" \t plain \n", "plain"},
  };
  for (const auto& c : cases) EXPECT_EQ(Text::said(c.stored), c.said) << c.stored;
}

TEST(AgentConversationText, LinesByRole) {
  std::vector<Text::Row> rows{
      {"user", kNoteA + kNoteB, talkTime(0), false},
      {"user", kNoteA + kNoteB + "Book a table", talkTime(1), true},
      {"assistant", kNoteA + "Sure", talkTime(2), false},
      {"assistant", "  Looking…  ", talkTime(3), true},
      {"tool", "{\"ok\":true}", talkTime(4), false},
      {"assistant", " \n ", talkTime(5), false},
  };
  EXPECT_EQ(Text::lines(rows), (std::vector<AgentConversationLine>{
                                   {"user", "Book a table", talkTime(1), false},
                                   {"assistant", kNoteA + "Sure", talkTime(2), false},
                                   {"assistant", "Looking…", talkTime(3), true},
                               }));
  std::vector<Text::PlainRow> plain{{"assistant", "x", talkTime(9)}};
  EXPECT_EQ(Text::lines(plain), (std::vector<AgentConversationLine>{{"assistant", "x", talkTime(9), false}}));
}

TEST(AgentConversationText, QueryRule) {
  EXPECT_EQ(Text::query("  word \n"), "word");
  EXPECT_EQ(Text::query(std::string(250, 'q')), std::string(200, 'q'));
  EXPECT_EQ(Text::query("   "), std::nullopt);
  EXPECT_EQ(Text::query(std::nullopt), std::nullopt);
}

TEST(AgentConversationText, MatchingIgnoresCaseAndDiacritics) {
  const struct {
    std::string text;
    std::string query;
    bool found;
  } cases[] = {
      {"Ausflug nach München", "munchen", true},
      {"Café au lait", "cafe", true},
      {"CAFÉ", "cafe", true},
      {"cafe", "CAFÉ", true},
      {"Straße", "STRASSE", true},
      {"notes", "", false},
      {"caffeine", "cafe", false},
      {kNoteA + "the request", "owner", false},  // notes are not searched
      {"a note inside " + kNoteA, "owner", true},
  };
  for (const auto& c : cases) EXPECT_EQ(Text::matches(c.text, c.query), c.found) << c.text << " / " << c.query;
}

TEST(AgentConversationText, SnippetEllipsesAndRadius) {
  const std::string tail = letters(100);
  // A hit at character 10: no leading ellipsis, a trailing one.
  EXPECT_EQ(Text::snippet(letters(10) + "TARGET" + tail, "target"),
            letters(10) + "TARGET" + tail.substr(0, 60) + "…");
  // In the middle of a long text: both.
  EXPECT_EQ(Text::snippet(letters(100) + "TARGET" + tail, "target"),
            "…" + letters(100).substr(40) + "TARGET" + tail.substr(0, 60) + "…");
  // Exactly 60 characters before the hit: no leading ellipsis.
  EXPECT_EQ(Text::snippet(letters(60) + "x", "x"), letters(60) + "x");
  // Characters, not bytes, count toward the radius.
  std::string accents;
  for (int i = 0; i < 70; ++i) accents += "é";
  EXPECT_EQ(Text::snippet(accents + "hit", "HIT"), "…" + accents.substr(20) + "hit");
  EXPECT_EQ(Text::snippet("short text", "text"), "short text");
  EXPECT_EQ(Text::snippet("line one\nline two", "two"), "line one line two");
  EXPECT_EQ(Text::snippet("  padded hit  ", "hit"), "padded hit");
  EXPECT_EQ(Text::snippet("nothing here", "absent"), std::nullopt);
  EXPECT_EQ(Text::snippet(kNoteA + "Trip to Café Central", "cafe"), "Trip to Café Central");
}

TEST(AgentConversationSearch, FoundTakesTheEarliestMessageOrTheTitle) {
  std::vector<AgentConversationSummary> summaries{
      {"new", "Groceries", talkTime(300), std::nullopt, 2, std::nullopt},
      {"mid", kNoteA + "Weekend in München", talkTime(200), talkTime(250), 2, std::nullopt},
      {"old", "Taxes", talkTime(100), talkTime(150), 2, std::nullopt},
  };
  std::vector<AgentConversationSearch::Spoken> spoken{
      {"old", "first munchen mention"},
      {"old", "second Munchen mention"},
      {"gone", "munchen in a conversation that is not listed"},
      {"new", "milk and bread"},
  };
  auto hits = AgentConversationSearch::found(summaries, spoken, "munchen");
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].id, "mid");
  EXPECT_EQ(hits[0].match, std::nullopt);  // found by its title
  EXPECT_EQ(hits[1].id, "old");
  EXPECT_EQ(hits[1].match, "first munchen mention");
  EXPECT_TRUE(AgentConversationSearch::found(summaries, spoken, "owner").empty());  // a note in a title is not read
}

TEST(AgentContextNotes, WindowNoteTexts) {
  AgentWindowNote mine("Safari", "Safari", 42, false);
  EXPECT_EQ(mine.note(),
            "[Context only, not a request — do not answer this note, answer only the message after it. When the user "
            "sent this message they were looking, on their device, at the Safari window (window 42). If the message "
            "is about that window (\"this\", \"here\", \"this file\"), take it with vorn_open, target \"Safari\" and "
            "window 42: it becomes yours and leaves their hands. If the message is about something else, ignore this "
            "note.]");
  AgentWindowNote hers("Notes", "Shopping", 7, true);
  EXPECT_EQ(hers.note(),
            "[Context only, not a request — do not answer this note, answer only the message after it. When the user "
            "sent this message they were looking, on their device, at the Notes window \"Shopping\" (window 7), which "
            "is already yours: when the message is about it (\"this\", \"here\", \"this file\"), it means that "
            "window.]");
  EXPECT_EQ(AgentWindowNote("Mail", "", 1, true).note().find("Mail window (window 1)") != std::string::npos, true);
  EXPECT_EQ(AgentWindowNote("A", std::string(150, 't'), 1, false).title, std::string(120, 't'));
  EXPECT_EQ(hers.prefixing(""), hers.note() + "\n\n");
}

TEST(AgentContextNotes, TakeoverNoteInTheMacsTimeStyle) {
  // 2026-12-17T14:05:00Z.
  AgentTakeoverNote none{{}, HostClock::WallTime(std::chrono::seconds(1'797'516'300))};
  EXPECT_EQ(none.note("de_DE", "Europe/Berlin"),
            "[Context only, not a request — do not answer this note, answer only the message after it. At 15:05 the "
            "user took control of the window you were working in and you stopped controlling it at that moment. It "
            "is theirs now: do not act in it unless they ask, and look before assuming anything about it.]");
  AgentTakeoverNote two{{"Safari", "Mail"}, none.at};
  const auto en = two.note("en_US", "America/New_York");
  EXPECT_NE(en.find("At 9:05\u202FAM the user took control of the window of Safari, Mail and you stopped"),
            std::string::npos)
      << en;
  EXPECT_FALSE(two.note().empty());
}

TEST(AgentContextNotes, NotesStripBackToTheRequestAndForgetRule) {
  AgentTakeoverNote takeover{{"Finder"}, talkTime(0)};
  AgentWindowNote window("Finder", "Downloads", 3, false);
  EXPECT_EQ(Text::said(takeover.prefixing(window.prefixing("Open the newest file"))), "Open the newest file");
  EXPECT_FALSE(ConversationForget::startsNewConversation(true, false));
  EXPECT_FALSE(ConversationForget::startsNewConversation(false, true));
  EXPECT_FALSE(ConversationForget::startsNewConversation(false, false));
  EXPECT_TRUE(ConversationForget::startsNewConversation(true, true));
}
