// The thumbnails' lane: a few jobs at a time, the askers taking turns.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "CorvaneEngine/Folders/FairLane.h"

using namespace corvane;

namespace {

// A device asking for many pictures first and another asking for one: the second's starts as soon
// as a place is free, before the first device's second picture; each device's come in its order.
TEST(FairLane, AskersTakeTurnsAndEachKeepsItsOrder) {
  std::vector<std::function<void()>> started;  // jobs the runner holds, running
  std::vector<std::string> order;
  auto lane = FairLane::make([&](std::function<void()> job) { started.push_back(std::move(job)); }, 2);
  auto job = [&](std::string name) { return [&order, name] { order.push_back(name); }; };
  for (int i = 1; i <= 4; ++i) lane->post("device a", job("a" + std::to_string(i)));
  lane->post("device b", job("b1"));
  lane->post("device c", job("c1"));
  ASSERT_EQ(started.size(), 2u);  // two places: the first device's first two
  auto finishOne = [&] {
    auto next = std::move(started.front());
    started.erase(started.begin());
    next();
  };
  while (!started.empty()) finishOne();
  EXPECT_EQ(order, (std::vector<std::string>{"a1", "a2", "b1", "c1", "a3", "a4"}));
}

// With jobs run at once (as tests run them), a job ends before the next starts, in turn order.
TEST(FairLane, JobsRunInlineInTurn) {
  std::vector<std::string> order;
  auto lane = FairLane::make([](std::function<void()> job) { job(); }, 1);
  auto run = lane->runnerFor("device a");
  run([&] { order.push_back("a1"); });
  lane->post("device b", [&] { order.push_back("b1"); });
  EXPECT_EQ(order, (std::vector<std::string>{"a1", "b1"}));
}

}  // namespace
