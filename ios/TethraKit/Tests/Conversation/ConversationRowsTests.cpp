// The activity row, the question card, the picture line and its viewer, and
// the window dots: their forms and texts, read from their plain-text forms.
#include <gtest/gtest.h>

#include "../MirrorClientTestKit.h"
#include "ConversationTestKit.h"
#include "TethraKit/Conversation/ActivityRow.h"
#include "TethraKit/Conversation/AgentImageBubble.h"
#include "TethraKit/Conversation/AgentQuestionCard.h"
#include "TethraKit/Conversation/WindowDot.h"

namespace tethra {
namespace conversation_rows_tests {

using namespace conversation_tests;
using Role = AgentLine::Role;

TEST(ActivityRowTexts, HeadlineAndElapsed) {
  EXPECT_EQ(ActivityRow::headline(0), "Her thoughts");
  EXPECT_EQ(ActivityRow::headline(1), "Done in 1 step");
  EXPECT_EQ(ActivityRow::headline(12), "Done in 12 steps");
  const std::vector<std::pair<double, std::string>> times = {
      {0.4, "0 s"},     {0.5, "1 s"},     {59.4, "59 s"},   {59.5, "1 min"}, {119, "1 min"},
      {120, "2 min"},   {-3, "0 s"},      {-0.4, "0 s"},    {42, "42 s"},    {200, "3 min"},
  };
  for (const auto& [s, text] : times) EXPECT_EQ(ActivityRow::elapsed(s), text) << s;
}

class ActivityRows : public ::testing::Test {
 protected:
  std::shared_ptr<MarkdownCache> markdown = MarkdownCache::make();
  ActivityGroup threeSteps() const {
    return ActivityGroup{{thought(1, "Let me look\nfirst", 0), step(2, "vorn_look", 1), step(3, "vorn_type · hi", 4),
                          step(4, "vorn_set_value · x", 12)}};
  }
};

TEST_F(ActivityRows, TheFinishedRowReadsItsSummaryAndUnfolds) {
  ActivityRow row(threeSteps(), false);
  EXPECT_EQ(row.plainText(second(99), *markdown), "[✓] Done in 3 steps · 12 s ▾");
  EXPECT_EQ(row.finished(*markdown).accessibilityLabel, "Show what she did");
  auto now = corvane::HostClock::now();
  row.toggle(now);
  EXPECT_TRUE(row.animating(now + std::chrono::milliseconds(100)));
  EXPECT_EQ(row.unfolding(now + std::chrono::milliseconds(300)), 1);
  // The two "Typed" steps share one cell.
  EXPECT_EQ(row.plainText(second(99), *markdown),
            "[✓] Done in 3 steps · 12 s ▴\n  [Typed 2]\n  [Looked at the screen 1]\n  On the way\n  Let me look\nfirst");
  EXPECT_EQ(row.finished(*markdown).accessibilityLabel, "Hide what she did");
  row.toggle(now);
  EXPECT_EQ(row.plainText(second(99), *markdown), "[✓] Done in 3 steps · 12 s ▾");
  // Unfolding takes no part in equality.
  EXPECT_EQ(row, ActivityRow(threeSteps(), false));
  EXPECT_NE(row, ActivityRow(threeSteps(), true));
}

TEST_F(ActivityRows, TheLiveStatusTicksEverySecond) {
  ActivityRow row(threeSteps(), true);
  EXPECT_EQ(row.plainText(second(14.7), *markdown), "[face] Typing…   step 3   14 s\n  Let me look");
  EXPECT_EQ(row.liveStatus(second(14.7)).accessibilityLabel, "Rodazi: Typing…");
  EXPECT_EQ(row.clock(second(75.2)), "1 min");
  EXPECT_EQ(row.nextTick(second(14.7)), second(15));
  EXPECT_EQ(row.clock(second(-5)), "0 s");
}

// A live group with no lines yet started in the distant past: its clock reads
// a long time in minutes and its next tick comes within the second, rather
// than the difference overflowing the clock's count.
TEST_F(ActivityRows, AGroupWithoutLinesCountsFromTheDistantPast) {
  ActivityRow row(ActivityGroup{}, true);
  for (double at : {14.7, 15.0, 3600.25}) {
    const auto now = second(at);
    const std::string clock = row.clock(now);
    ASSERT_GT(clock.size(), 4u) << at;
    EXPECT_EQ(clock.substr(clock.size() - 4), " min") << at;
    // From 1677, the earliest instant the type holds, to 2027: some 350 years.
    EXPECT_GT(std::stod(clock), 350.0 * 365 * 24 * 60 * 0.99) << clock;
    const auto next = row.nextTick(now);
    EXPECT_GT(next, now) << at;
    EXPECT_LE(next - now, std::chrono::seconds(1)) << at;
    EXPECT_EQ(row.liveStatus(now).clock, clock) << at;
  }
}

TEST_F(ActivityRows, AGroupOfThoughtsOnly) {
  ActivityRow live(ActivityGroup{{thought(1, "  hmm  ", 0)}}, true);
  EXPECT_EQ(live.plainText(second(3), *markdown), "[face] Thinking…   3 s\n  hmm");
  ActivityRow done(ActivityGroup{{thought(1, "  hmm  ", 0)}}, false);
  done.toggle(corvane::HostClock::now());
  EXPECT_EQ(done.plainText(second(3), *markdown), "[✓] Her thoughts · 0 s ▴\n  On the way\n    hmm  ");
  ActivityRow noDetail(ActivityGroup{{step(1, "vorn_click", 0)}}, true);
  EXPECT_EQ(noDetail.liveStatus(second(1)).detail, std::nullopt);
}

TEST_F(ActivityRows, ThoughtsComeThroughTheMarkdownCache) {
  ActivityRow row(ActivityGroup{{thought(1, "a *careful* look", 0), step(2, "vorn_look", 1)}}, false);
  row.toggle(corvane::HostClock::now());
  auto f = row.finished(*markdown);
  ASSERT_EQ(f.thoughts.size(), 1u);
  EXPECT_TRUE(f.thoughts[0].text->runs[1].emphasis);
  EXPECT_TRUE(markdown->contains("a *careful* look"));
  EXPECT_EQ(row.finished(*markdown).thoughts[0].text.get(), f.thoughts[0].text.get());
}

TEST(QuestionCardForms, ExactlyOneForm) {
  auto q = line(5, Role::question, "Which file?");
  q.questionId = "q5";
  q.options = {"The first", "The second"};
  std::vector<std::string> chosen;
  auto record = [&](std::string o) { chosen.push_back(std::move(o)); };

  AgentQuestionCard open(q, true, record);
  EXPECT_EQ(open.form(), AgentQuestionCard::Form::options);
  EXPECT_EQ(open.plainText(), "? Which file?\n[The first] (The second)");
  open.choose("The second");
  EXPECT_EQ(chosen, std::vector<std::string>{"The second"});

  auto noOptions = q;
  noOptions.options.clear();
  EXPECT_EQ(AgentQuestionCard(noOptions, true, record).plainText(), "? Which file?\nType or say your answer.");
  EXPECT_EQ(AgentQuestionCard(q, false, record).plainText(), "? Which file?\nNot answered");
  EXPECT_TRUE(AgentQuestionCard(q, false, record).options().empty());
  auto answered = q;
  answered.answer = "The first";
  EXPECT_EQ(AgentQuestionCard(answered, true, record).plainText(), "? Which file?\nYou answered: The first");
  EXPECT_EQ(AgentQuestionCard(answered, true, record).form(), AgentQuestionCard::Form::answered);
}

class QuestionAnswers : public mirrorclienttest::MirrorClientTest {
 protected:
  void SetUp() override {
    MirrorClientTest::SetUp();
    client->onSendForTests([this](const json::object& m) { sent.push_back(m); });
  }
  std::vector<json::object> sent;
};

TEST_F(QuestionAnswers, AnOptionAnswersTheLinesQuestionThroughTheClient) {
  deliver(R"({"type":"agent_event","kind":"question","text":"Which?","id":"q1","options":["Yes","No"]})");
  const auto lines = client->agentTranscript().lines;
  auto question = std::find_if(lines.begin(), lines.end(), [](const AgentLine& l) { return l.role == Role::question; });
  ASSERT_NE(question, lines.end());
  AgentQuestionCard card(*question, true, AgentQuestionCard::answering(client, *question));
  card.choose("No");
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back(), (json::object{{"type", "agent"}, {"action", "answer"}, {"id", "q1"}, {"text", "No"}}));
  // The card turns into its answered form as soon as the option is tapped.
  const auto after = client->agentTranscript().lines;
  auto answered = std::find_if(after.begin(), after.end(), [](const AgentLine& l) { return l.role == Role::question; });
  EXPECT_EQ(AgentQuestionCard(*answered, true, {}).note(), "You answered: No");

  // A question line without an id still answers, with an empty id.
  auto bare = *question;
  bare.questionId.reset();
  AgentQuestionCard(bare, true, AgentQuestionCard::answering(client, bare)).choose("Yes");
  EXPECT_EQ(sent.back().at("id"), "");
}

TEST(ImageBubbleTexts, PictureOrNoteWithCaption) {
  auto decoder = AgentImageDecoder::make();
  auto shot = line(1, Role::image, "The login page");
  shot.image = SharedBytes(png(640, 480));
  auto bubble = AgentImageBubble::of(shot, *decoder);
  EXPECT_EQ(bubble.plainText(), "[picture 640×480 “The login page”]\nThe login page");
  EXPECT_EQ(bubble.displaySize(), (std::pair<double, double>{320, 240}));

  auto unnamed = shot;
  unnamed.text.clear();
  EXPECT_EQ(AgentImageBubble::of(unnamed, *decoder).accessibilityLabel(), "Screenshot from Rodazi");
  EXPECT_EQ(AgentImageViewer::of(unnamed, *decoder).title(), "Screenshot");
  EXPECT_EQ(AgentImageViewer::of(shot, *decoder).plainText(), "The login page   [Done]\n[picture 640×480]");

  auto dropped = shot;
  dropped.image.reset();
  EXPECT_EQ(AgentImageBubble::of(dropped, *decoder).plainText(), "[photo] Screenshot no longer stored\nThe login page");
  dropped.text.clear();
  EXPECT_EQ(AgentImageBubble::of(dropped, *decoder).plainText(), "[photo] Screenshot no longer stored");
  EXPECT_EQ(AgentImageViewer::of(dropped, *decoder).plainText(), "Screenshot   [Done]\n[black]");
}

TEST(WindowDotLooks, OneColourAndABreath) {
  EXPECT_EQ(WindowDot::rodaziColor, rodaziBlue);
  EXPECT_EQ(rodaziBlue, (P3Color{0.15, 0.53, 0.98}));
  const auto t0 = corvane::HostClock::time_point{} + std::chrono::seconds(50);
  EXPECT_EQ(RodaziDotBreath::at(t0, t0).plainText(), "glow 0.20 r1.0 ×1.000");
  EXPECT_EQ(RodaziDotBreath::at(t0, t0 + std::chrono::milliseconds(900)).plainText(), "glow 0.90 r4.0 ×1.150");
  // It reverses: back at rest after a full 1.8 s cycle, half way up at a quarter of it.
  EXPECT_EQ(RodaziDotBreath::at(t0, t0 + std::chrono::milliseconds(1800)).plainText(), "glow 0.20 r1.0 ×1.000");
  EXPECT_NEAR(RodaziDotBreath::at(t0, t0 + std::chrono::milliseconds(450)).scale, 1.075, 1e-3);
}

}  // namespace conversation_rows_tests
}  // namespace tethra
