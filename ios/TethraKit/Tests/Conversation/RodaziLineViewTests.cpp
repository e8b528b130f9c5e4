// One transcript line as the conversation draws it: its look by role, where
// a reply's text comes from, the folded thought, the staggered re-entry and
// the equality that decides whether a row redraws.
#include <gtest/gtest.h>

#include <chrono>

#include "../MirrorClientTestKit.h"
#include "ConversationTestKit.h"
#include "TethraKit/Conversation/AgentImageDecoder.h"
#include "TethraKit/Conversation/RodaziLineView.h"

namespace tethra {
namespace rodazi_line_view_tests {

using namespace conversation_tests;
using namespace std::chrono_literals;
using Role = AgentLine::Role;
using Look = RodaziLineView::Look;
using Kind = RodaziLineView::Reply::Kind;

RodaziLineView viewOf(AgentLine line) {
  RodaziLineView v;
  v.line = std::move(line);
  return v;
}

AgentLine cardLine(int64_t id, AgentCard::Kind kind) {
  auto l = line(id, Role::card, "");
  AgentCard card;
  card.kind = kind;
  card.name = "report.pdf";
  card.size = 2048;
  card.id = "f1";
  l.card = card;
  return l;
}

class LineViews : public mirrorclienttest::MirrorClientTest {
 protected:
  std::shared_ptr<MarkdownCache> markdown = MarkdownCache::make();
  std::shared_ptr<AgentImageDecoder> pictures = AgentImageDecoder::make();
};

TEST_F(LineViews, EachRoleHasItsLookAndPlainText) {
  auto question = line(6, Role::question, "Which one?");
  question.questionId = "q1";
  question.options = {"Yes", "No"};
  auto reply = line(2, Role::rodazi, "a **bold** plan");
  struct Case {
    AgentLine line;
    bool withClient;
    Look look;
    std::string text;
  };
  const std::vector<Case> cases = {
      {line(1, Role::user, "open mail\nplease"), false, Look::user, "› open mail\n  please"},
      {reply, false, Look::reply, "a bold plan"},
      {thought(3, "\n\n  Let me look  \nmore", 0), false, Look::thought, "▸ Thought  Let me look"},
      {step(4, "vorn_click", 0), false, Look::step, "• Clicking…"},
      {line(5, Role::image, "the screen"), false, Look::image, "[photo] Screenshot no longer stored\nthe screen"},
      {question, false, Look::question, "? Which one?\nNot answered"},
      {line(7, Role::error, "It broke"), false, Look::error, "⚠ It broke"},
      {line(8, Role::notice, "Stopped."), false, Look::notice, "— Stopped. —"},
      {cardLine(9, AgentCard::Kind::file), true, Look::card, "[file] report.pdf\nsize: 2 kB\nfile: on the Mac"},
      // Without a client the transcript is an archived one: the file is not kept.
      {cardLine(9, AgentCard::Kind::file), false, Look::archivedCard,
       "[file] report.pdf\nsize: 2 kB\nShared in this conversation. The file itself is not kept in the history."},
  };
  for (const auto& c : cases) {
    auto v = viewOf(c.line);
    if (c.withClient) v.client = client;
    EXPECT_EQ(v.look(), c.look) << RodaziLineView::name(c.look);
    EXPECT_EQ(v.plainText(*markdown, *pictures), c.text) << RodaziLineView::name(c.look);
  }
  // An open question shows its options; the first tinted.
  auto open = viewOf(question);
  open.questionOpen = true;
  EXPECT_EQ(open.plainText(*markdown, *pictures), "? Which one?\n[Yes] (No)");
}

TEST_F(LineViews, AReplyReadsTheStreamThenTypedTextThenMarkdown) {
  auto v = viewOf(line(5, Role::rodazi, "so *far* é👍🏽"));
  StreamedText stream;
  stream.begin(5, "so *far* é👍🏽 and more");
  v.streamed = &stream;
  v.settled = false;
  auto r = v.reply(*markdown);
  EXPECT_EQ(r.kind, Kind::streaming);
  EXPECT_EQ(r.text, "so *far* é👍🏽 and more");
  EXPECT_EQ(r.count, 11) << "characters of the line's own text, an emoji with its tone counted once";
  // A stream that holds nothing for the line shows the line's own text.
  StreamedText other;
  other.begin(9, "elsewhere");
  v.streamed = &other;
  EXPECT_EQ(v.reply(*markdown).text, "so *far* é👍🏽");
  // Not streamed, not settled: typed text; settled: the cached markdown.
  v.streamed = nullptr;
  EXPECT_EQ(v.reply(*markdown).kind, Kind::verbatim);
  EXPECT_EQ(v.reply(*markdown).text, "so *far* é👍🏽");
  v.settled = true;
  r = v.reply(*markdown);
  ASSERT_EQ(r.kind, Kind::markdown);
  EXPECT_EQ(r.markdown->plainText(), "so *far* é👍🏽");
  EXPECT_EQ(r.markdown->runs.size(), 3u);
  EXPECT_TRUE(markdown->contains("so *far* é👍🏽"));
}

TEST(ThoughtRows, PreviewIsTheFirstNonEmptyLineTrimmedOfSpacesAndTabs) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"\n\n \t a phrase with spaces \t\nmore\nlines", "a phrase with spaces"},
      {"", ""},
      {"\n\r\n\u2028", ""},
      {"   \nsecond", ""},
      {"one\r\ntwo", "one"},
      {"\u00a0kept\u00a0", "\u00a0kept\u00a0"},  // only spaces and tabs are trimmed
  };
  for (const auto& [text, preview] : cases) EXPECT_EQ(ThoughtRow::preview(text), preview) << text;
}

TEST(ThoughtRows, ATapUnfoldsUntilTheParentChangesAgain) {
  auto markdown = MarkdownCache::make();
  const auto t0 = corvane::HostClock::time_point{} + 100s;
  ThoughtRow row(thought(3, "Let me *look*\nfirst", 0), nullptr, false);
  EXPECT_FALSE(row.effectiveOpen());
  EXPECT_EQ(row.accessibilityLabel(), "Show the thought");
  EXPECT_EQ(row.plainText(*markdown), "▸ Thought  Let me *look*");
  row.tap(t0);
  EXPECT_EQ(row.toggled(), std::optional<bool>(true));
  EXPECT_EQ(row.accessibilityLabel(), "Hide the thought");
  EXPECT_TRUE(row.animating(t0 + 100ms));
  EXPECT_DOUBLE_EQ(row.unfolding(t0 + 300ms), 1);
  // Not streaming: the body is the line's markdown.
  EXPECT_EQ(row.plainText(*markdown), "▾ Thought\n  Let me look\n  first");
  // The parent unfolds too: the owner's choice is forgotten and the row follows the parent.
  row.update(thought(3, "Let me *look*\nfirst", 0), nullptr, true, t0 + 1s);
  EXPECT_EQ(row.toggled(), std::nullopt);
  EXPECT_TRUE(row.effectiveOpen());
  row.update(thought(3, "Let me *look*\nfirst", 0), nullptr, false, t0 + 2s);
  EXPECT_FALSE(row.effectiveOpen());
  // Streaming: the header previews the stream and the body is verbatim.
  StreamedText stream;
  stream.begin(3, "Now *this*");
  row.update(thought(3, "Let me", 0), &stream, false, t0 + 3s);
  EXPECT_EQ(row.headerPreview(), "Now *this*");
  row.tap(t0 + 3s);
  EXPECT_TRUE(row.bodyVerbatim());
  EXPECT_EQ(row.body(*markdown)->plain(), "Now *this*");
}

TEST(Entrances, RowsReenterLastFirstEach35msApartCappedAtTheNinth) {
  EXPECT_DOUBLE_EQ(Entrance::delay(0), 0);
  EXPECT_NEAR(Entrance::delay(3), 0.105, 1e-12);
  EXPECT_NEAR(Entrance::delay(8), 0.28, 1e-12);
  EXPECT_NEAR(Entrance::delay(40), 0.28, 1e-12);

  const auto t0 = corvane::HostClock::time_point{} + 50s;
  // First appearance: in place at once, nothing to animate.
  Entrance last(0, 0, Entrance::rowFrom), fourth(0, 3, Entrance::rowFrom), far(0, 12, Entrance::rowFrom);
  EXPECT_DOUBLE_EQ(last.progress(t0), 1);
  EXPECT_FALSE(last.animating(t0));
  EXPECT_DOUBLE_EQ(last.offset(t0), 0);
  for (auto* e : {&last, &fourth, &far}) e->update(1, e->order(), t0);
  struct Case {
    Entrance* entrance;
    double delay;
  };
  for (auto [e, delay] : {Case{&last, 0}, Case{&fourth, 0.105}, Case{&far, 0.28}}) {
    const auto start =
        t0 + std::chrono::duration_cast<corvane::HostClock::duration>(std::chrono::duration<double>(delay));
    EXPECT_EQ(e->revealAt(), start) << e->order();
    // Hidden 18 points down until its spring starts, then on its way, then in place.
    if (delay > 0) {
      EXPECT_DOUBLE_EQ(e->opacity(start - 1ms), 0) << e->order();
      EXPECT_DOUBLE_EQ(e->offset(start - 1ms), 18) << e->order();
    }
    EXPECT_GT(e->opacity(start + 100ms), 0);
    EXPECT_LT(e->offset(start + 100ms), 18);
    EXPECT_TRUE(e->animating(start + 100ms));
    EXPECT_FALSE(e->animating(start + 3s));
    EXPECT_DOUBLE_EQ(e->opacity(start + 3s), 1);
  }
  // The same tick again changes nothing; a new one before the reveal ends starts over.
  fourth.update(1, 3, t0 + 1s);
  EXPECT_EQ(fourth.revealAt(), t0 + 105ms);
  fourth.update(2, 3, t0 + 150ms);
  EXPECT_EQ(fourth.revealAt(), t0 + 255ms);
  EXPECT_DOUBLE_EQ(fourth.opacity(t0 + 200ms), 0);
  // The top bar drops in from above, without delay.
  Entrance bar(0, 0, Entrance::barFrom);
  bar.update(1, 0, t0);
  EXPECT_DOUBLE_EQ(bar.offset(t0), -14);
}

TEST_F(LineViews, RowsRedrawOnlyWhenWhatTheyShowDiffers) {
  auto ledger = std::make_shared<RevealLedger>();
  StreamedText stream;
  auto base = [&] {
    auto l = line(4, Role::image, "shot", 10);
    l.image = SharedBytes(std::vector<uint8_t>{1, 2, 3});
    auto v = viewOf(l);
    v.ledger = ledger;
    v.client = client;
    v.onOption = [](std::string) {};
    return v;
  };
  const auto a = base();
  struct Case {
    const char* what;
    std::function<void(RodaziLineView&)> change;
    bool equal;
  };
  const std::vector<Case> cases = {
      {"the time", [](auto& v) { v.line.at += 5s; }, true},
      {"picture bytes of the same length",
       [](auto& v) {
         v.line.image = SharedBytes({9, 9, 9});
       },
       true},
      {"the actions",
       [](auto& v) {
         v.onOption = nullptr;
         v.onImageTap = [] {};
       },
       true},
      {"the picture's length",
       [](auto& v) {
         v.line.image = SharedBytes({1, 2});
       },
       false},
      {"no picture", [](auto& v) { v.line.image.reset(); }, false},
      {"the text", [](auto& v) { v.line.text = "shot 2"; }, false},
      {"the answer", [](auto& v) { v.line.answer = "Yes"; }, false},
      {"questionOpen", [](auto& v) { v.questionOpen = true; }, false},
      {"settled", [](auto& v) { v.settled = false; }, false},
      {"a live card", [](auto& v) { v.isLiveCard = true; }, false},
      {"the card", [](auto& v) { v.line.card = AgentCard{}; }, false},
      {"another ledger with the same content", [](auto& v) { v.ledger = std::make_shared<RevealLedger>(*v.ledger); },
       false},
      {"a stream", [&](auto& v) { v.streamed = &stream; }, false},
      {"no client", [](auto& v) { v.client.reset(); }, false},
  };
  for (const auto& c : cases) {
    auto b = base();
    c.change(b);
    EXPECT_EQ(a == b, c.equal) << c.what;
  }
}

}  // namespace rodazi_line_view_tests
}  // namespace tethra
