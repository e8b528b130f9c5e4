#include <gtest/gtest.h>

#include <string>

#include "CorvaneCore/Agent/AgentHandBack.h"
#include "CorvaneCore/Agent/IslandPlanner.h"
#include "../JsonTestObjects.h"

using namespace corvane;
using EK = AgentEventKind;

namespace {

// 2026-12-17T10:00:00Z plus `s` seconds.
HostClock::WallTime islandTime(double s) {
  return HostClock::WallTime(std::chrono::seconds(1'797'501'600)) +
         std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(s));
}

class IslandPlannerRun : public ::testing::Test {
 protected:
  IslandPlanner planner{"Studio"};
  std::optional<IslandPush> at(double s, EK kind, std::optional<std::string> text = std::nullopt,
                               std::string ref = "r1", bool humans = false) {
    return planner.event(kind, text, ref, humans, islandTime(s));
  }
};

}  // namespace

TEST_F(IslandPlannerRun, StartWithAlertWhenNobodyWatches) {
  auto push = at(0, EK::accepted, "  Book a table \n");
  ASSERT_TRUE(push);
  EXPECT_EQ(push->wire(), test::obj(R"({"event":"start","ref":"r1","state":{"phase":"working","status":"",)"
                                    R"("message":"Book a table","since":1797501600},"mac":"Studio",)"
                                    R"("attributes":{"mac":"Studio","request":"Book a table"},)"
                                    R"("alert":{"title":"Rodazi","body":"Book a table"}})"));
  EXPECT_FALSE(planner.nextDue());
}

TEST_F(IslandPlannerRun, QuietStartWhileSomeoneWatches) {
  auto push = at(0.9, EK::accepted, "x", "r1", true);
  ASSERT_TRUE(push);
  auto wire = push->wire();
  EXPECT_FALSE(wire.contains("alert"));
  EXPECT_EQ(wire.at("quiet"), true);
  EXPECT_EQ(wire.at("state").at("since"), 1797501600);  // whole seconds, toward zero
}

TEST_F(IslandPlannerRun, UpdatesAreSpacedFifteenSeconds) {
  at(0, EK::accepted, "go");
  EXPECT_FALSE(at(5, EK::step, "Searching the web…"));
  EXPECT_FALSE(at(10, EK::step, "Working with files…"));
  EXPECT_EQ(planner.flushDue(), islandTime(15));
  EXPECT_EQ(planner.nextDue(), islandTime(15));
  EXPECT_FALSE(planner.tick(islandTime(14.9)));
  EXPECT_FALSE(planner.flush(islandTime(14.9)));
  auto held = planner.tick(islandTime(15));
  ASSERT_TRUE(held);
  EXPECT_EQ(held->event, IslandPush::Event::update);
  EXPECT_EQ(held->state.status, "Working with files…");
  EXPECT_FALSE(held->attributes);
  EXPECT_FALSE(planner.nextDue());
  // A change 15 s after the last push goes at once.
  auto next = at(30, EK::thinking);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->state.status, "Thinking…");
  // Questions and the end of the work do not wait.
  ASSERT_TRUE(at(31, EK::question, "Which one?"));
  EXPECT_EQ(planner.state()->phase, IslandPhase::asking);
  EXPECT_FALSE(at(32, EK::answered));
  ASSERT_TRUE(at(33, EK::done));
  EXPECT_EQ(planner.state()->phase, IslandPhase::done);
}

TEST_F(IslandPlannerRun, DoneThenEndAfterFiveMinutes) {
  at(0, EK::accepted, "go");
  at(20, EK::error, "It broke");
  auto done = at(21, EK::done);
  ASSERT_TRUE(done);
  EXPECT_EQ(done->state.phase, IslandPhase::error);  // an error phase stays
  EXPECT_EQ(done->state.message, "It broke");
  EXPECT_EQ(planner.endsAt(), islandTime(321));
  EXPECT_EQ(planner.nextDue(), islandTime(321));
  EXPECT_FALSE(planner.flush(islandTime(400)));  // flush never ends a turn
  EXPECT_FALSE(planner.tick(islandTime(320)));
  auto end = planner.tick(islandTime(321));
  ASSERT_TRUE(end);
  EXPECT_EQ(end->event, IslandPush::Event::end);
  EXPECT_EQ(end->wire().at("dismissAfterSeconds"), 0);
  EXPECT_FALSE(planner.ref());
  EXPECT_FALSE(planner.nextDue());
}

TEST_F(IslandPlannerRun, FollowUpWithTheSameRefReopensInPlace) {
  at(0, EK::accepted, "go");
  at(1, EK::done);
  auto again = at(100, EK::accepted, "and then?");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->event, IslandPush::Event::update);
  EXPECT_FALSE(again->attributes);
  EXPECT_FALSE(again->alert);
  EXPECT_EQ(again->state.phase, IslandPhase::working);
  EXPECT_EQ(again->state.since, islandTime(100));
  EXPECT_FALSE(planner.endsAt());
  // A new ref starts a new activity and says nothing of the old one.
  auto other = at(101, EK::accepted, "else", "r2");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->event, IslandPush::Event::start);
  EXPECT_EQ(other->ref, "r2");
  EXPECT_FALSE(at(102, EK::question, "?", "r1"));  // another ref is ignored
  EXPECT_EQ(planner.state()->phase, IslandPhase::working);
}

TEST_F(IslandPlannerRun, ResetEndsAtOnceWithFiveMinutes) {
  at(0, EK::accepted, "go");
  auto end = at(1, EK::reset);
  ASSERT_TRUE(end);
  EXPECT_EQ(end->event, IslandPush::Event::end);
  EXPECT_EQ(end->state.phase, IslandPhase::stopped);
  EXPECT_EQ(end->wire().at("dismissAfterSeconds"), 300);
  EXPECT_FALSE(planner.ref());
  EXPECT_FALSE(at(2, EK::step, "x"));
}

TEST_F(IslandPlannerRun, StateChangesByKind) {
  at(0, EK::accepted, "go");
  at(1, EK::reply, "first");
  at(2, EK::error, "");  // an empty error keeps the message
  EXPECT_EQ(planner.state()->message, "first");
  EXPECT_EQ(planner.state()->phase, IslandPhase::error);
  at(3, EK::step);  // no text: empty status
  EXPECT_EQ(planner.state()->status, "");
  at(4, EK::takenOver);
  EXPECT_EQ(planner.state()->status, "You took over the Mac");
  EXPECT_EQ(planner.state()->phase, IslandPhase::stopped);
  at(5, EK::reply, std::string(10, ' ') + std::string(250, 'x'));
  EXPECT_EQ(planner.state()->message, std::string(200, 'x'));
  // Kinds without a row change nothing, not even the held flag.
  IslandPlanner fresh{"m"};
  fresh.event(EK::accepted, "go", "r", false, islandTime(0));
  const auto before = fresh;
  for (auto k : {EK::delta, EK::said, EK::card, EK::image, EK::mode, EK::busy, EK::paused, EK::resumed, EK::heard})
    EXPECT_FALSE(fresh.event(k, "t", "r", false, islandTime(1)));
  EXPECT_EQ(fresh, before);
  EXPECT_FALSE(fresh.nextDue());
}

TEST(IslandPlanner, HandBackAndEmptyMacName) {
  IslandPlanner planner{""};
  auto push = planner.event(EK::accepted, std::string(AgentHandBack::message), "r", false, islandTime(0));
  ASSERT_TRUE(push);
  EXPECT_EQ(push->state.message, "Continuing the task you handed back");
  auto wire = push->wire();
  EXPECT_FALSE(wire.contains("mac"));
  EXPECT_EQ(wire.at("attributes").at("mac"), "");
  auto spaced = planner.event(EK::accepted, std::string(AgentHandBack::message) + " ", "s", false, islandTime(1));
  EXPECT_EQ(spaced->state.message, std::string(AgentHandBack::message.substr(0, 200)));
  EXPECT_EQ(AgentHandBack::message.size(), 253u);
}

TEST(IslandPlanner, SessionRefAndStepPhrases) {
  const auto ended = islandTime(0);
  EXPECT_EQ(IslandPlanner::sessionRef("old", ended, islandTime(299.9), "new"), "old");
  EXPECT_EQ(IslandPlanner::sessionRef("old", ended, islandTime(300), "new"), "new");
  EXPECT_EQ(IslandPlanner::sessionRef("old", std::nullopt, islandTime(1), "new"), "new");
  EXPECT_EQ(IslandPlanner::sessionRef(std::nullopt, ended, islandTime(1), "new"), "new");

  const struct {
    const char* tool;
    const char* phrase;
  } cases[] = {
      {"terminal", "Running a command…"},     {"Terminal", "Working on the Mac…"},
      {"web_search", "Searching the web…"},   {"webby", "Searching the web…"},
      {"file_memory", "Working with files…"}, {"patch", "Working with files…"},
      {"memory_learn", "Remembering…"},       {"session_search", "Remembering…"},
      {"image_gen", "Looking closer…"},       {"vision", "Looking closer…"},
      {"todo", "Planning…"},                  {"", "Working on the Mac…"},
  };
  for (const auto& c : cases) EXPECT_EQ(IslandStep::phrase(c.tool), c.phrase) << c.tool;
}
