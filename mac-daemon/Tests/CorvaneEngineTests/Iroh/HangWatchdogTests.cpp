// The hang watchdog driven by hand: a scripted clock, probes whose answers the
// test releases, ticks called one by one. Only the last case runs the thread.
#include <gtest/gtest.h>

#include <pthread.h>

#include <condition_variable>
#include <mutex>

#include "CorvaneCore/ThreadPriority.h"
#include "CorvaneEngine/Iroh/HangWatchdog.h"

namespace corvane {
namespace {

using namespace std::chrono_literals;

struct Watch {
  HostClock::time_point start{std::chrono::hours(100)};
  HostClock::time_point t = start;
  std::vector<std::string> lines;
  int hangs = 0;
  // Each probe's answers not yet released, and how many pings it got.
  std::vector<std::vector<std::function<void()>>> pending{2};
  std::vector<int> pings{0, 0};
  std::shared_ptr<HangWatchdog> dog;

  explicit Watch(HangAction action) {
    std::vector<HangWatchdog::Probe> probes;
    for (std::size_t i = 0; i < 2; ++i)
      probes.push_back({i == 0 ? "thread principal" : "fila do motor", [this, i](std::function<void()> answer) {
                          ++pings[i];
                          pending[i].push_back(std::move(answer));
                        }});
    dog = HangWatchdog::make(std::move(probes), action, [this] { return t; }, [this](const std::string& l) { lines.push_back(l); },
                             [this] { ++hangs; });
  }
  void at(double seconds) { t = start + HostClock::fromSeconds(seconds); }
  void release(std::size_t probe) {
    auto answers = std::exchange(pending[probe], {});
    for (auto& a : answers) a();
  }
  // Ticks every 5 s from `from` to `to`, the engine's chain answering at once.
  void run(double from, double to) {
    for (double s = from; s <= to; s += 5) {
      at(s);
      dog->tick();
      release(1);
    }
  }
};

TEST(HangWatchdog, AnswersWithinFiveSecondsLogNothing) {
  Watch w(HangAction::relaunch);
  for (double s = 0; s <= 60; s += 5) {
    w.at(s);
    w.dog->tick();
    w.at(s + 4.9);
    w.release(0);
    w.release(1);
  }
  EXPECT_TRUE(w.lines.empty());
  EXPECT_EQ(w.pings[0], 13);
  EXPECT_EQ(w.hangs, 0);
}

TEST(HangWatchdog, ABlockedMainQueueUnderRelaunchWarnsThenHangsOnce) {
  Watch w(HangAction::relaunch);
  w.run(0, 70);
  EXPECT_EQ(w.lines, (std::vector<std::string>{
                         "vigia: thread principal sem responder há 30 s",
                         "vigia: thread principal travada há 60 s · encerrando para o agente de login relançar",
                     }));
  EXPECT_EQ(w.hangs, 1);
  EXPECT_EQ(w.pings[0], 1);

  // A second hang in the same process, of the other queue, is only logged.
  w.release(0);
  w.lines.clear();
  // From 75 s on the engine's chain stays blocked while the main queue answers at once.
  for (double s = 75; s <= 140; s += 5) {
    w.at(s);
    w.dog->tick();
    w.release(0);
  }
  EXPECT_EQ(w.lines, (std::vector<std::string>{
                         "vigia: fila do motor sem responder há 30 s",
                         "vigia: fila do motor travada há 60 s · encerrando para o agente de login relançar",
                     }));
  EXPECT_EQ(w.hangs, 1);
}

TEST(HangWatchdog, UnderShadowAHangIsLoggedAndTheLateAnswerGivesOneSlowLine) {
  Watch w(HangAction::shadow);
  w.run(0, 70);
  w.at(72);
  w.release(0);
  EXPECT_EQ(w.lines, (std::vector<std::string>{
                         "vigia: thread principal sem responder há 30 s",
                         "vigia: thread principal travada há 60 s · modo sombra, não relanço",
                         "vigia: thread principal respondeu em 72 s",
                     }));
  EXPECT_EQ(w.hangs, 0);
  w.at(75);
  w.dog->tick();
  EXPECT_EQ(w.pings[0], 2);  // re-armed at the next tick
}

TEST(HangWatchdog, TimeTheClockDoesNotCountIsNeverJudged) {
  {
    // The machine sleeps with a ping out: the clock stands still.
    Watch w(HangAction::relaunch);
    for (int i = 0; i < 30; ++i) w.dog->tick();
    EXPECT_TRUE(w.lines.empty());
  }
  {
    // The watchdog itself was held up: a check more than 10 s after the last one only notes the time.
    Watch w(HangAction::relaunch);
    w.run(0, 5);
    w.at(66);
    w.dog->tick();
    EXPECT_TRUE(w.lines.empty());
    EXPECT_EQ(w.hangs, 0);
    w.at(71);
    w.dog->tick();
    EXPECT_EQ(w.lines, std::vector<std::string>{
                           "vigia: thread principal travada há 71 s · encerrando para o agente de login relançar"});
  }
}

TEST(HangWatchdog, OneThreadNamedForItsWorkAtUtilityPriorityThatStopEndsAtOnce) {
  std::mutex lock;
  std::condition_variable pinged;
  int clockReads = 0, pings = 0;
  std::string threadName;
  int threadNice = 0;
  auto dog = HangWatchdog::make(
      {{"thread principal",
        [&](std::function<void()>) {
          char name[32] = {};
          ::pthread_getname_np(::pthread_self(), name, sizeof name);
          std::lock_guard guard(lock);
          threadName = name;
          threadNice = ThreadPriority::currentNice();
          ++pings;
          pinged.notify_all();
        }}},
      HangAction::shadow,
      [&] {
        std::lock_guard guard(lock);
        ++clockReads;
        return HostClock::time_point{};
      },
      nullptr, nullptr);
  dog->start();
  dog->start();
  {
    std::unique_lock guard(lock);
    ASSERT_TRUE(pinged.wait_for(guard, 60s, [&] { return pings > 0; }));
  }
  EXPECT_TRUE(dog->isRunning());
  // The thread is in its 5-second wait; stop wakes it and the thread ends
  // without another tick.
  dog->stop();
  EXPECT_FALSE(dog->isRunning());
  std::lock_guard guard(lock);
  EXPECT_EQ(clockReads, 1);
  EXPECT_EQ(pings, 1);
  EXPECT_EQ(threadName, "vorn.vigia");
  EXPECT_EQ(threadNice, ThreadPriority::niceFor(QueuePriority::utility));
}

}  // namespace
}  // namespace corvane
