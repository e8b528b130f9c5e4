// The conversation list's scroll following and row values, in virtual time.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <memory>
#include <vector>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/HostClock.h"
#include "TethraKit/Conversation/TranscriptRows.h"
#include "TethraKit/Conversation/TranscriptScroller.h"

namespace {

using namespace std::chrono_literals;
using tethra::AgentLine;
using tethra::AgentTranscript;
using tethra::TranscriptRows;
using tethra::TranscriptScroller;
using Command = TranscriptScroller::Command;
using Kind = Command::Kind;

class TranscriptScrollerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    corvane::HostClock::useVirtualTime();
    driver = std::make_unique<corvane::VirtualTimeDriver>(main);
    scroller = TranscriptScroller::make(main.get_executor());
    scroller->onCommand = [this](const Command& c) { commands.push_back(c); };
  }
  // Open on a measured list: 600 points high, 80 for the input bar, the first turn shown.
  void openOn(const std::string& turn) {
    scroller->turn(turn);
    scroller->setOpen(true);
    scroller->bottomPadding(80);
    scroller->viewportMeasured(600);
    scroller->scrollToEnd(false);
    driver->runUntilIdle();
    commands.clear();
  }
  static Command show(std::string row, std::optional<double> ease = std::nullopt) {
    return Command{Kind::showRow, std::move(row), ease};
  }

  boost::asio::io_context main;
  std::unique_ptr<corvane::VirtualTimeDriver> driver;
  std::shared_ptr<TranscriptScroller> scroller;
  std::vector<Command> commands;
};

TEST_F(TranscriptScrollerTest, ATurnThatFitsStaysAtTheTopAndOneTallerThanTheRoomIsFollowed) {
  openOn("turn-1-100");
  EXPECT_DOUBLE_EQ(scroller->blockMinimum(), 500);  // 600 - 12 - (80 + 8)
  scroller->turnMeasured(120);
  scroller->turnMeasured(500);
  EXPECT_TRUE(commands.empty()) << "a turn no taller than the room stays pinned";
  scroller->turnMeasured(501);
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0], (Command{Kind::toBottom, "", TranscriptScroller::followEase}));
  EXPECT_TRUE(scroller->atEnd());

  // A room below zero: any turn taller than nothing is followed.
  commands.clear();
  scroller->bottomPadding(700);
  EXPECT_DOUBLE_EQ(scroller->blockMinimum(), 0);
  EXPECT_EQ(commands.size(), 1u);
}

TEST_F(TranscriptScrollerTest, RestingWithin80PointsOfTheBottomIsTheEnd) {
  openOn("turn-1-100");
  struct Case {
    double contentHeight;
    bool atEnd;
  };
  // 400 offset + 500 container + 20 inset = 920 shown of the content.
  for (const auto& c : {Case{1000, true}, Case{1001, false}, Case{920, true}, Case{5000, false}}) {
    scroller->scrollBegan(true);
    EXPECT_TRUE(scroller->scrolling());
    scroller->scrollRested(400, 500, 20, c.contentHeight);
    EXPECT_FALSE(scroller->scrolling());
    EXPECT_EQ(scroller->atEnd(), c.atEnd) << c.contentHeight;
  }
}

TEST_F(TranscriptScrollerTest, AResizeRepinsOnlyAtTheEndAndNeverFromTheFirstMeasurement) {
  // The first measurement (from 0) does nothing.
  scroller->turn("turn-1-100");
  scroller->setOpen(true);
  scroller->viewportMeasured(600);
  driver->runFor(1s);
  EXPECT_TRUE(commands.empty());

  // At the end: the current turn is pinned again 0.35 s later, with the pin's ease-out.
  scroller->viewportMeasured(640);
  driver->runFor(340ms);
  EXPECT_TRUE(commands.empty());
  driver->runFor(20ms);
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0], show("turn-1-100", TranscriptScroller::pinEase));

  // Scrolled away by hand: nothing.
  commands.clear();
  scroller->scrollBegan(true);
  scroller->scrollRested(0, 500, 0, 3000);
  scroller->viewportMeasured(700);
  driver->runFor(1s);
  EXPECT_TRUE(commands.empty());
}

TEST_F(TranscriptScrollerTest, PinningTheSameTargetForgetsItFirstSoTheListStillMoves) {
  openOn("turn-1-100");  // the opening showed "turn-1-100"
  scroller->scrollToEnd(true);
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].kind, Kind::clearTarget);
  driver->poll();
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[1], show("turn-1-100", TranscriptScroller::pinEase));
}

TEST_F(TranscriptScrollerTest, ANewTurnFadesTheListOutAndIsPinned026sLaterAndQuickTurnsEachPin) {
  openOn("turn-1-100");
  scroller->scrollBegan(true);  // the history is showing
  EXPECT_TRUE(scroller->historyVisible());

  scroller->turn("turn-3-200");
  EXPECT_TRUE(scroller->fadingOff());
  EXPECT_FALSE(scroller->historyVisible()) << "the history fades out at once";
  EXPECT_EQ(scroller->blockOpacity("turn-3-200"), 0);
  driver->runFor(100ms);
  scroller->turn("turn-5-201");
  driver->runFor(150ms);
  EXPECT_TRUE(commands.empty());
  driver->runFor(20ms);  // 0.27 s after the first turn
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0], show("turn-3-200"));
  driver->runFor(200ms);
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[1], show("turn-5-201"));
  EXPECT_FALSE(scroller->fadingOff());
  EXPECT_FALSE(scroller->historyShown());
  EXPECT_EQ(scroller->shownTurn(), "turn-5-201");
  EXPECT_EQ(scroller->blockOpacity("turn-5-201"), 1);

  // While closed a new turn is only remembered; the next opening pins it at once.
  commands.clear();
  scroller->setOpen(false);
  scroller->turn("turn-7-300");
  driver->runFor(1s);
  EXPECT_TRUE(commands.empty());
  scroller->setOpen(true);
  scroller->scrollToEnd(false);
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0], show("turn-7-300"));
}

TEST_F(TranscriptScrollerTest, FollowingStopsWhileTheHistoryIsShownOrTheListIsClosed) {
  openOn("turn-1-100");
  scroller->scrollBegan(true);
  scroller->turnMeasured(900);
  EXPECT_TRUE(commands.empty());
  scroller->scrollToEnd(false);  // a pin hides the history again
  commands.clear();
  scroller->turnMeasured(950);
  EXPECT_EQ(commands.size(), 1u);
  commands.clear();
  scroller->setOpen(false);
  scroller->turnMeasured(1000);
  EXPECT_TRUE(commands.empty());
}

// ---- row values

AgentLine line(int64_t id, AgentLine::Role role, std::string text = "x", int64_t at = 0) {
  AgentLine l;
  l.id = id;
  l.role = role;
  l.text = std::move(text);
  l.at = std::chrono::system_clock::time_point(std::chrono::seconds(at));
  return l;
}

using Role = AgentLine::Role;

TEST(TranscriptRows, TheTranscriptIsCutAfterTheOwnersLatestMessage) {
  AgentTranscript t;
  t.lines = {line(1, Role::user), line(2, Role::rodazi), line(3, Role::user, "again", 1772719500),
             line(4, Role::step), line(5, Role::rodazi)};
  const auto rows = TranscriptRows::make(t, {}, {}, true, {});
  EXPECT_EQ(rows.cut, 3u);
  EXPECT_EQ(rows.turnId, "turn-3-1772719500");
  ASSERT_EQ(rows.history.size(), 3u);
  ASSERT_EQ(rows.turn.size(), 2u);
  EXPECT_EQ(rows.turn[0].item.id(), "activity-4");
  EXPECT_EQ(rows.turn[1].item.id(), "line-5");
  // Orders: lines after each row's line.
  EXPECT_EQ(rows.history[0].order, 4);
  EXPECT_EQ(rows.turn[0].order, 1);
  EXPECT_EQ(rows.turn[1].order, 0);
  // The owner's latest message closes the history: it is the last history row.
  EXPECT_EQ(rows.history.back().item.id(), "line-3");
  // Without a message of the owner every line is the turn's.
  AgentTranscript notes;
  notes.lines = {line(7, Role::notice), line(8, Role::rodazi)};
  const auto unasked = TranscriptRows::make(notes, {}, {}, true, {});
  EXPECT_EQ(unasked.cut, 0u);
  EXPECT_EQ(unasked.turnId, "turn-0");
  EXPECT_EQ(unasked.turn.size(), 2u);
  // A message of the owner that nothing answers yet: an empty turn after it.
  AgentTranscript asked;
  asked.lines = {line(1, Role::rodazi), line(2, Role::user, "hi", 1772719500)};
  const auto waiting = TranscriptRows::make(asked, {}, {}, true, {});
  EXPECT_EQ(waiting.cut, 2u);
  EXPECT_EQ(waiting.turnId, "turn-2-1772719500");
  EXPECT_TRUE(waiting.turn.empty());
  EXPECT_FALSE(rows.empty);
  EXPECT_FALSE(rows.thinkingRow);

  // Times before 1970 truncate toward zero.
  AgentTranscript early;
  early.lines = {line(9, Role::user, "x", 0)};
  early.lines[0].at = std::chrono::system_clock::time_point(-std::chrono::milliseconds(1500));
  EXPECT_EQ(TranscriptRows::turnIdOf(early.lines), "turn-9--1");

  const auto none = TranscriptRows::make(AgentTranscript{}, {}, {}, true, {});
  EXPECT_TRUE(none.empty);
  EXPECT_EQ(none.turnId, "turn-0");
  EXPECT_EQ(none.cut, 0u);
}

TEST(TranscriptRows, SettledStreamedAndLiveFollowTheWork) {
  AgentTranscript t;
  t.lines = {line(1, Role::user), line(2, Role::step), line(3, Role::rodazi)};
  t.isBusy = true;
  // Nothing streams: the last line is unsettled while working, the activity is not live (a reply follows it).
  auto rows = TranscriptRows::make(t, {}, {}, true, {});
  EXPECT_FALSE(rows.turn[1].settled);
  EXPECT_FALSE(rows.turn[0].live);
  EXPECT_FALSE(rows.liveActivity);
  EXPECT_TRUE(rows.thinkingRow);
  // The reply streams: the activity before it is live and the thinking row goes.
  t.streamingLineId = 3;
  rows = TranscriptRows::make(t, {3}, {}, true, {});
  EXPECT_TRUE(rows.turn[0].live);
  EXPECT_TRUE(rows.turn[1].streamed);
  EXPECT_FALSE(rows.turn[1].settled);
  EXPECT_FALSE(rows.thinkingRow);
  // Idle but the voice speaks: still working, the last line unsettled, no live activity.
  t.isBusy = false;
  t.streamingLineId.reset();
  rows = TranscriptRows::make(t, {}, TranscriptRows::Voice{.speaking = true}, true, {});
  EXPECT_FALSE(rows.turn[1].settled);
  EXPECT_FALSE(rows.liveActivity);
  rows = TranscriptRows::make(t, {}, {}, true, {});
  EXPECT_TRUE(rows.turn[1].settled);
  // An earlier line still in the stream stays unsettled.
  rows = TranscriptRows::make(t, {2}, {}, true, {});
  EXPECT_TRUE(rows.turn[1].settled);
  // History rows are always settled and never live, even while streamed.
  t.lines.push_back(line(4, Role::user));
  rows = TranscriptRows::make(t, {2, 3}, {}, true, {});
  ASSERT_EQ(rows.history.size(), 4u);
  for (const auto& r : rows.history) {
    EXPECT_TRUE(r.settled) << r.item.id();
    EXPECT_FALSE(r.live) << r.item.id();
  }
}

TEST(TranscriptRows, OnlyTheLatestUnansweredQuestionOfAnOpenTurnIsOpen) {
  AgentTranscript t;
  auto asked = [](int64_t id, std::optional<std::string> answer) {
    auto l = line(id, Role::question);
    l.answer = std::move(answer);
    return l;
  };
  t.lines = {line(1, Role::user), asked(2, std::nullopt), asked(3, "yes")};
  t.isBusy = true;
  EXPECT_EQ(TranscriptRows::make(t, {}, {}, true, {}).openQuestions, (std::set<int64_t>{2}));
  t.lines.push_back(asked(4, std::nullopt));
  EXPECT_EQ(TranscriptRows::make(t, {}, {}, true, {}).openQuestions, (std::set<int64_t>{4}));
  t.turnsClosedThrough = 4;
  EXPECT_TRUE(TranscriptRows::make(t, {}, {}, true, {}).openQuestions.empty());
  t.turnsClosedThrough = 0;
  t.isBusy = false;
  EXPECT_TRUE(TranscriptRows::make(t, {}, {}, true, {}).openQuestions.empty()) << "idle: no question is open";
}

TEST(TranscriptRows, TheLiveActivityIsTheLastOneFollowedOnlyByTheStreamingLine) {
  using tethra::ChatItems::make;
  const std::vector<AgentLine> lines = {line(4, Role::step), line(5, Role::rodazi)};
  const auto items = make(lines);
  EXPECT_EQ(TranscriptRows::liveActivityId(items, 5), "activity-4");
  EXPECT_FALSE(TranscriptRows::liveActivityId(items, std::nullopt));
  EXPECT_FALSE(TranscriptRows::liveActivityId(items, 9));
  EXPECT_EQ(TranscriptRows::liveActivityId(make({line(4, Role::step)}), std::nullopt), "activity-4");
  EXPECT_FALSE(TranscriptRows::liveActivityId(make({line(5, Role::rodazi)}), 5));
  EXPECT_FALSE(TranscriptRows::liveActivityId({}, std::nullopt));
}

}  // namespace
