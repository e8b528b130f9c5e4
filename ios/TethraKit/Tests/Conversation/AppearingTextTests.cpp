// Streamed and appearing text: the store's edge cases, the reveal ledger, the
// appearing text that never replays, the paragraph split and spacing, and the
// glyph fade's schedule.
#include <gtest/gtest.h>

#include "ConversationTestKit.h"
#include "TethraKit/Assistant/StreamedText.h"
#include "TethraKit/Conversation/AppearingText.h"

namespace tethra {
namespace appearing_text_tests {

using namespace conversation_tests;
using namespace std::chrono_literals;
using Clock = corvane::HostClock;

Clock::time_point at(double s) { return Clock::time_point{} + Clock::fromSeconds(100 + s); }

TEST(StreamedTextStore, EdgeCases) {
  StreamedText s;
  s.append(1, "lost");
  EXPECT_TRUE(s.texts.empty());
  EXPECT_EQ(s.end(1), std::nullopt);
  EXPECT_TRUE(s.ids.empty());
  s.begin(2, "Hel");
  s.append(2, "lo");
  s.begin(2, "Again");  // begin replaces the text of a line already streaming
  EXPECT_EQ(s.texts.at(2), "Again");
  s.begin(3, "other");
  EXPECT_EQ(s.end(4), std::nullopt);
  EXPECT_EQ(s.ids, (std::set<int64_t>{2, 3}));
  ASSERT_NE(s.text(3), nullptr);
  EXPECT_EQ(*s.text(3), "other");
  EXPECT_EQ(s.text(4), nullptr);
  EXPECT_EQ(s.end(2), "Again");
  EXPECT_EQ(s.ids, (std::set<int64_t>{3}));
  EXPECT_EQ(s.text(2), nullptr);  // an ended line's text has been handed back
}

TEST(RevealLedgerTest, CountsOnlyGrow) {
  RevealLedger ledger(second(0));
  EXPECT_EQ(ledger.shown(7), 0);
  ledger.mark(7, 12);
  ledger.mark(7, 5);
  EXPECT_EQ(ledger.shown(7), 12);
  ledger.mark(7, 30);
  EXPECT_EQ(ledger.shown(7), 30);
  EXPECT_EQ(ledger.born(), second(0));
}

class Appearing : public ::testing::Test {
 protected:
  std::shared_ptr<RevealLedger> ledger = std::make_shared<RevealLedger>(second(10));
};

TEST_F(Appearing, ALineOlderThanTheLedgerShowsWholeAndMarksNothing) {
  AppearingText text(1, 0, second(5), ledger);
  text.update("already here", at(0));
  EXPECT_TRUE(text.plain());
  EXPECT_EQ(text.revealed(at(0)), 12);
  text.update("already here and growing", at(0.1));
  EXPECT_EQ(text.revealed(at(0.1)), 24);
  EXPECT_FALSE(text.animating(at(0.1)));
  EXPECT_TRUE(ledger->entries().empty());
  EXPECT_EQ(text.fade(at(0.1), 24).complete(), true);
}

TEST_F(Appearing, GrowthFadesInOverAnEaseOutAndMarksTheLedger) {
  AppearingText text(1, 0, second(20), ledger);
  text.update("Hello", at(0));
  EXPECT_EQ(text.revealed(at(0)), 0);
  EXPECT_EQ(ledger->shown(1), 5);
  const double mid = text.revealed(at(0.1));
  EXPECT_GT(mid, 0);
  EXPECT_LT(mid, 5);
  // Ease-out: more than a linear share early on.
  EXPECT_GT(mid, 5 * 0.1 / 0.45);
  // A new piece takes over the run from where it stands.
  text.update("Hello there", at(0.2));
  const double taken = text.revealed(at(0.2));
  EXPECT_GT(taken, mid);
  EXPECT_LT(taken, 11);
  EXPECT_EQ(ledger->shown(1), 11);
  EXPECT_EQ(text.revealed(at(0.65)), 11);
  EXPECT_FALSE(text.animating(at(0.65)));
  // A smaller count is set at once and leaves the ledger alone.
  text.update("Hi", at(1));
  EXPECT_EQ(text.revealed(at(1)), 2);
  EXPECT_FALSE(text.animating(at(1)));
  EXPECT_EQ(ledger->shown(1), 11);
}

TEST_F(Appearing, MadeAgainItDoesNotReplay) {
  {
    AppearingText first(1, 0, second(20), ledger);
    first.update("Fully shown", at(0));
  }
  AppearingText again(1, 0, second(20), ledger);
  again.update("Fully shown", at(5));
  EXPECT_EQ(again.revealed(at(5)), 11);
  EXPECT_FALSE(again.animating(at(5)));
  // Part of a line: only what lies past the offset counts.
  AppearingText tail(1, 4, second(20), ledger);
  tail.update("y shown and more", at(5));
  EXPECT_EQ(tail.revealed(at(5)), 7);
  EXPECT_TRUE(tail.animating(at(5)));
  EXPECT_EQ(ledger->shown(1), 4 + 16);
}

TEST_F(Appearing, CountsCharactersNotBytes) {
  AppearingText text(1, 0, second(20), ledger);
  text.update("Olá 👍🏽", at(0));
  EXPECT_EQ(text.count(), 5);
}

TEST(StreamingParagraphSplit, KeepsEmptyPartsAndOffsets) {
  struct Case {
    std::string text;
    std::vector<std::string> finished;
    std::string growing;
    int64_t offset;
  };
  const std::vector<Case> cases = {
      {"", {}, "", 0},
      {"one line\nand another", {}, "one line\nand another", 0},
      {"first\n\nsecond", {"first"}, "second", 7},
      {"first\n\n", {"first"}, "", 7},
      {"a\n\n\n\nb", {"a", ""}, "b", 5},
      {"é\n\nü", {"é"}, "ü", 3},
  };
  for (const auto& c : cases) {
    const auto s = StreamingParagraphs::split(c.text);
    EXPECT_EQ(s.finished, c.finished) << c.text;
    EXPECT_EQ(s.growing, c.growing) << c.text;
    EXPECT_EQ(s.offset, c.offset) << c.text;
  }
}

TEST(StreamingParagraphSplit, SpacingIsLineHeightLessPixelRoundedGlyphHeight) {
  // Ascent 11.1, descent 2.6 (Qt's positive form), leading 0.5, at 2 pixels a point:
  // 14.2 − ceil(27.4) / 2 = 14.2 − 14 = 0.2.
  EXPECT_NEAR(StreamingParagraphs::spacing(11.1, 2.6, 0.5, 2), 0.2, 1e-9);
  EXPECT_NEAR(StreamingParagraphs::spacing(11, 3, 1, 1), 1, 1e-9);
}

TEST(StreamingParagraphsModel, TheGrowingParagraphKeepsItsStateAcrossAFinish) {
  auto ledger = std::make_shared<RevealLedger>(second(0));
  StreamingParagraphs reply(3, second(1), ledger);
  reply.update("First para", at(0));
  EXPECT_EQ(reply.growing().offset(), 0);
  EXPECT_EQ(reply.growing().revealed(at(1)), 10);
  // The paragraph finishes and a new one starts: its count falls below what
  // was revealed, so the characters already there show without fading.
  reply.update("First para\n\nNe", at(1));
  EXPECT_EQ(reply.paragraphs().finished, std::vector<std::string>{"First para"});
  EXPECT_EQ(reply.growing().offset(), 12);
  EXPECT_EQ(reply.growing().revealed(at(1)), 2);
  EXPECT_FALSE(reply.growing().animating(at(1)));
  reply.update("First para\n\nNew words", at(1.1));
  EXPECT_TRUE(reply.growing().animating(at(1.2)));
  EXPECT_EQ(ledger->shown(3), 12 + 9);
}

TEST(GlyphFadeSchedule, HeadWindowAndEarlyExits) {
  struct Case {
    double revealed;
    int64_t total, glyphs;
    double head;
    bool complete;
  };
  const std::vector<Case> cases = {
      {0, 0, 0, 10, true},        // nothing to reveal: progress 1
      {0, 40, 40, 0, false},      // nothing shown yet
      {20, 40, 40, 25, false},    // half way: head at 0.5 × 50
      {40, 40, 40, 50, true},     // done: N + 10
      {80, 40, 40, 50, true},     // clamped
      {-5, 40, 40, 0, false},     // clamped
      {20, 40, 38, 24, false},    // fewer glyphs than characters (ligatures)
  };
  for (const auto& c : cases) {
    const auto f = GlyphFade::of(c.revealed, c.total, c.glyphs);
    EXPECT_DOUBLE_EQ(f.head, c.head) << c.revealed << "/" << c.total;
    EXPECT_EQ(f.complete(), c.complete) << c.revealed << "/" << c.total;
  }
  const auto f = GlyphFade::of(20, 40, 40);  // head 25
  EXPECT_EQ(f.fade(15), 1);
  EXPECT_DOUBLE_EQ(f.fade(20), 0.5);
  EXPECT_DOUBLE_EQ(f.drop(20), 1.5);
  EXPECT_EQ(f.fade(25), 0);
  EXPECT_EQ(f.fade(30), 0);
  EXPECT_EQ(f.span(0, 15), GlyphFade::Span::whole);
  EXPECT_EQ(f.span(10, 20), GlyphFade::Span::partial);
  EXPECT_EQ(f.span(25, 39), GlyphFade::Span::hidden);
  EXPECT_EQ(f.plainText(), "N=40 head=25.0: 16 whole, 9 fading, 15 hidden");
}

}  // namespace appearing_text_tests
}  // namespace tethra
