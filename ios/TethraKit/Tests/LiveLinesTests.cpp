// The live voice's conversation rules over a transcript of the conversation's shape.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "CorvaneCore/Async.h"
#include "MirrorClientTestKit.h"
#include "TethraKit/Voice/AddresseeCheck.h"
#include "TethraKit/Voice/LiveLines.h"

namespace livelinestest {
namespace {

using Wall = corvane::HostClock::WallTime;
const Wall t0 = Wall(std::chrono::seconds(1'800'000'000));

struct Line {
  enum class Role { user, rodazi, step, image, question, error, notice, card };
  int64_t id = 0;
  Role role = Role::user;
  std::string text;
  Wall at = t0;
  std::vector<std::string> options;
  std::optional<std::string> answer;
  friend bool operator==(const Line&, const Line&) = default;
};

struct Transcript {
  std::vector<Line> lines;
  bool isBusy = false;
  int64_t turnsClosedThrough = 0;
};

using R = Line::Role;

Line line(int64_t id, R role, std::string text, Wall at = t0) { return {id, role, std::move(text), at, {}, {}}; }

}  // namespace

TEST(LiveLineLedger, NotingAndSettling) {
  Transcript before{{line(1, R::user, "hi"), line(2, R::rodazi, "hello")}};
  LiveLineLedger empty;
  EXPECT_EQ(empty.noting(before, before), empty);
  Transcript withStep = before;
  withStep.lines.push_back(line(3, R::step, "Opening Mail"));
  EXPECT_EQ(empty.noting(withStep, before), empty);
  Transcript after = withStep;
  after.lines.push_back(line(4, R::user, "…"));
  after.lines.push_back(line(5, R::rodazi, "Sure", t0 + std::chrono::seconds(1)));
  auto ledger = empty.noting(after, withStep);
  ASSERT_EQ(ledger.untold.size(), 2u);
  EXPECT_EQ(ledger.untold[0], (LiveLineLedger::Mark{4, t0}));
  EXPECT_EQ(ledger.untold[1].id, 5);

  // Her line is still being spoken; the owner's is a placeholder: nothing settles.
  auto [settled, rest] = ledger.settling(after, {5});
  EXPECT_TRUE(settled.empty());
  EXPECT_EQ(rest, ledger);
  // The words arrive and she finishes: both settle, in mark order.
  after.lines[3].text = "open mail";
  auto [told, none] = ledger.settling(after, {});
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[0].text, "open mail");
  EXPECT_EQ(told[1].text, "Sure");
  EXPECT_TRUE(none.untold.empty());
  // A line whose time changed is another line: the mark is dropped.
  after.lines[3].at = t0 + std::chrono::seconds(9);
  auto [gone, left] = ledger.settling(after, {5});
  EXPECT_TRUE(gone.empty());
  EXPECT_EQ(left.untold, std::vector<LiveLineLedger::Mark>{ledger.untold[1]});
}

TEST(LiveToolTurn, Outcome) {
  auto question = [](int64_t id, std::vector<std::string> options, std::optional<std::string> answer) {
    Line l = line(id, R::question, "Which one?");
    l.options = std::move(options);
    l.answer = std::move(answer);
    return l;
  };
  struct Case {
    const char* name;
    std::vector<Line> lines;
    bool busy;
    std::set<int64_t> excluding;
    std::optional<std::string> outcome;
  } cases[] = {
      {"an answered question while busy", {question(3, {}, "A")}, true, {}, std::nullopt},
      {"an answered question when done", {question(3, {}, "A")}, false, {}, "You finished on the Mac without saying anything."},
      {"an open question with options", {question(3, {"A", "B"}, std::nullopt)}, true, {},
       "You ask the owner: Which one? Options: A, B."},
      {"an open question without options", {question(3, {}, std::nullopt)}, false, {}, "You ask the owner: Which one?"},
      {"an error before her line", {line(3, R::error, "No network"), line(4, R::rodazi, "Done")}, false, {},
       "Problem: No network"},
      {"her latest line", {line(3, R::rodazi, "First"), line(4, R::step, "s"), line(5, R::rodazi, "Second")}, false, {},
       "Second"},
      {"her line excluded", {line(3, R::rodazi, "Spoken")}, false, {3}, "You finished on the Mac without saying anything."},
      {"lines before the baseline do not count", {line(1, R::rodazi, "Old")}, false, {},
       "You finished on the Mac without saying anything."},
      {"stopped", {line(3, R::notice, "Stopped.")}, false, {}, "You were stopped on the Mac before finishing."},
      {"taken over", {line(3, R::notice, "You took over the Mac.")}, false, {}, "The owner took over the Mac, so you stopped."},
      {"busy with her line", {line(3, R::rodazi, "Working")}, true, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    Transcript t{c.lines, c.busy};
    EXPECT_EQ(LiveToolTurn::outcome(t, {2}, c.excluding), c.outcome) << c.name;
  }
}

TEST(ResumeGate, ResumesOnce) {
  ResumeGate gate;
  int resumed = 0, cancelled = 0;
  gate.arm([&] { ++resumed; });
  gate.setSleeper([&] { ++cancelled; });
  gate.fire();
  gate.fire();
  EXPECT_EQ(resumed, 1);
  EXPECT_EQ(cancelled, 1);
}

TEST(LiveToolTurn, NextChangeOfTheClientsTranscript) {
  corvane::HostClock::useVirtualTime();
  boost::asio::io_context main;
  corvane::VirtualTimeDriver driver(main);
  auto client = MirrorClient::make(main, ConnectionRole::pane);
  int woke = 0;
  auto start = corvane::SleepCountingClock::now();
  const auto hostStart = corvane::HostClock::now();
  LiveToolTurn::nextChange(*client, start - std::chrono::seconds(1), [&] { ++woke; });
  driver.poll();
  EXPECT_EQ(woke, 1);  // a deadline already passed

  LiveToolTurn::nextChange(*client, start + std::chrono::seconds(30), [&] { ++woke; });
  driver.runFor(std::chrono::seconds(1));
  client->handleControl(R"({"type":"agent_history","id":"h","entries":[{"kind":"say","text":"hi","at":"2026-01-01T00:00:00Z"}]})");
  driver.poll();
  EXPECT_EQ(woke, 2);
  EXPECT_EQ(corvane::HostClock::now(), hostStart + std::chrono::seconds(1));
  driver.runFor(std::chrono::seconds(40));
  EXPECT_EQ(woke, 2);  // the deadline was cancelled with the change

  LiveToolTurn::nextChange(*client, corvane::SleepCountingClock::now() + std::chrono::seconds(5), [&] { ++woke; });
  driver.runFor(std::chrono::seconds(5));
  EXPECT_EQ(woke, 3);

  // The deadline is on the clock that counts the machine's sleep: a sleep past it ends the wait.
  LiveToolTurn::nextChange(*client, corvane::SleepCountingClock::now() + std::chrono::seconds(30), [&] { ++woke; });
  driver.runFor(std::chrono::seconds(2));
  driver.sleepMachine(std::chrono::seconds(60));
  driver.poll();
  EXPECT_EQ(woke, 4);
  corvane::HostClock::useRealTime();
}

TEST(AddresseeCheck, NamesHer) {
  struct Case {
    const char* words;
    bool names;
  } cases[] = {
      {"Rodazi, open mail", true},
      {"what time is it, Rodazi?", true},
      {"hey rodazi what's up with the build today", true},
      {"one two three rodazi five six seven eight", false},
      {"Rodazi.", true},
      {"Tábina", true},
      {"tabina", true},
      {"Rodazis", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(AddresseeCheck::namesHer(c.words), c.names) << c.words;
}

TEST(AddresseeCheck, QuotedAndSituation) {
  std::string longLine = std::string(100, 'a') + "\n" + std::string(100, 'b') + "\r\n" + std::string(98, 'c');
  auto q = AddresseeCheck::quoted(longLine);
  EXPECT_EQ(q, "\"" + std::string(100, 'a') + " " + std::string(100, 'b') + " " + std::string(38, 'c') + "…\"");
  EXPECT_EQ(AddresseeCheck::quoted("a\u2028b"), "\"a b\"");

  Transcript empty;
  EXPECT_EQ(AddresseeCheck::situation(empty, t0), "Rodazi is not working on anything right now.");

  Transcript busy{{}, true};
  EXPECT_EQ(AddresseeCheck::situation(busy, t0), "Rodazi is working on the owner's request: \"unknown\".");

  Transcript t{{line(1, R::user, "old request", t0 - std::chrono::seconds(90)),
                line(2, R::rodazi, "done", t0 - std::chrono::milliseconds(80'500)),
                line(3, R::user, "file the report", t0 - std::chrono::seconds(10)),
                line(4, R::step, "a"), line(5, R::step, "b"), line(6, R::step, "c"), line(7, R::step, "d"),
                line(8, R::question, "Which folder?", t0 + std::chrono::seconds(2))},
               true, 2};
  EXPECT_EQ(AddresseeCheck::situation(t, t0),
            "Rodazi is working on the owner's request: \"file the report\".\n"
            "Her latest steps: b; c; d.\n"
            "She asked the owner and waits for the answer: \"Which folder?\".\n"
            "The last lines between them, oldest first:\n"
            "- Owner, 90 s ago: \"old request\"\n"
            "- Rodazi, 80 s ago: \"done\"\n"
            "- Owner, 10 s ago: \"file the report\"");
  // Busy with every line in closed turns: the request comes from the whole transcript, no steps.
  Transcript closed{{line(1, R::user, "earlier"), line(2, R::step, "s"), line(3, R::rodazi, "future", t0 + std::chrono::seconds(2))},
                    true, 3};
  EXPECT_EQ(AddresseeCheck::situation(closed, t0),
            "Rodazi is working on the owner's request: \"earlier\".\n"
            "The last lines between them, oldest first:\n"
            "- Owner, 0 s ago: \"earlier\"\n"
            "- Rodazi, 0 s ago: \"future\"");

  auto text = AddresseeCheck::instructions(empty, "call mom", t0);
  EXPECT_EQ(text.substr(0, 40), "You are the ears of Rodazi, the owner's ");
  EXPECT_NE(text.find("\nWhat is going on:\nRodazi is not working on anything right now.\nThe owner's last turn: \"call mom\""),
            std::string::npos);
  EXPECT_NE(text.find("Call stop_rodazi when they tell her to stop, wait or cancel."), std::string::npos);
}

}  // namespace livelinestest
