// Jobs run where they are handed in, one at a time and in the order handed in:
// from inside a job, from another thread while one runs, and after a job threw.
#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "CorvaneEngine/Core/InlineSerial.h"

namespace corvane::test {
namespace {

TEST(InlineSerial, AJobHandedInFromInsideAJobRunsAfterItInOrder) {
  InlineSerial serial;
  std::vector<std::string> ran;
  serial.run([&] {
    ran.push_back("a begins");
    serial.run([&] {
      ran.push_back("b");
      serial.run([&] { ran.push_back("d"); });
    });
    serial.run([&] { ran.push_back("c"); });
    ran.push_back("a ends");
  });
  EXPECT_EQ(ran, (std::vector<std::string>{"a begins", "a ends", "b", "c", "d"}));
  // Nothing is left running: the next job runs at once.
  serial.run([&] { ran.push_back("e"); });
  EXPECT_EQ(ran.back(), "e");
}

TEST(InlineSerial, AJobHandedInWhileAnotherThreadRunsOneIsRunByThatThreadAfterIt) {
  InlineSerial serial;
  std::vector<std::string> ran;  // written by one job at a time
  std::promise<void> started, handedIn;
  std::thread::id secondRanOn;
  std::thread first([&] {
    serial.run([&] {
      started.set_value();
      handedIn.get_future().wait();
      ran.push_back("first");
    });
  });
  started.get_future().wait();
  serial.run([&] {
    ran.push_back("second");
    secondRanOn = std::this_thread::get_id();
  });
  // Handed in and returned at once; the first thread runs it once its own job ends.
  handedIn.set_value();
  const auto firstId = first.get_id();
  first.join();
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(secondRanOn, firstId);
}

TEST(InlineSerial, AJobThatThrowsHandsTheExceptionToItsRunnerAndTheNextCallRunsWhatWaited) {
  InlineSerial serial;
  std::vector<std::string> ran;
  EXPECT_THROW(serial.run([&] {
    serial.run([&] { ran.push_back("waited"); });
    throw std::runtime_error("broken");
  }),
               std::runtime_error);
  EXPECT_TRUE(ran.empty());
  serial.run([&] { ran.push_back("next"); });
  EXPECT_EQ(ran, (std::vector<std::string>{"waited", "next"}));
}

}  // namespace
}  // namespace corvane::test
