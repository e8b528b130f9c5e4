#pragma once
// What the judging tests share: a scratch folder, a judge whose answers a test
// scripts (each call takes the next, after an optional virtual delay), and a
// runner for one awaitable in virtual time.
#include <stdlib.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "CorvaneCore/Async.h"
#include "CorvaneEngine/Rodazi/Judge.h"

namespace corvane::judge_test {

struct Scratch {
  std::filesystem::path dir;
  Scratch() {
    char pattern[] = "/tmp/vorn-judge-XXXXXX";
    dir = ::mkdtemp(pattern);
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::filesystem::path put(const std::string& name, const std::string& text) const {
    auto p = dir / name;
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  static std::string read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

inline JudgeVerdict verdictOf(std::string route, std::string source = "jev", bool destructive = false,
                              std::optional<double> confidence = 0.9) {
  JudgeVerdict v;
  v.route = std::move(route);
  v.confidence = confidence;
  v.destructive = destructive;
  v.difficulty = 3;
  v.milliseconds = 12;
  v.source = std::move(source);
  return v;
}

// A judge that answers from a script, in order; unscripted calls fail `unavailable`.
class ScriptedJudge final : public Judging {
 public:
  struct Step {
    JudgeOutcome<JudgeVerdict> verdict = JudgeError::unavailable();
    HostClock::duration after{0};
  };
  explicit ScriptedJudge(std::string name = "scripted") : name_(std::move(name)) {}

  void push(JudgeOutcome<JudgeVerdict> v, HostClock::duration after = {}) {
    std::lock_guard l(m_);
    steps_.push_back({std::move(v), after});
  }
  void pushNoul(JudgeOutcome<NoulAnswer> a) {
    std::lock_guard l(m_);
    nouls_.push_back(std::move(a));
  }
  int calls() const {
    std::lock_guard l(m_);
    return calls_;
  }
  int noulCalls() const {
    std::lock_guard l(m_);
    return noulCalls_;
  }
  std::optional<std::string> unavailable;

  std::string_view sourceName() const override { return name_; }
  std::optional<std::string> unavailability() const override { return unavailable; }
  boost::asio::awaitable<JudgeOutcome<JudgeVerdict>> judge(std::string, std::vector<JudgeOption>) override {
    Step step;
    {
      std::lock_guard l(m_);
      ++calls_;
      if (!steps_.empty()) {
        step = std::move(steps_.front());
        steps_.pop_front();
      }
    }
    if (step.after > HostClock::duration::zero()) co_await after(step.after);
    co_return step.verdict;
  }
  boost::asio::awaitable<JudgeOutcome<NoulAnswer>> noul(std::string, std::string) override {
    std::lock_guard l(m_);
    ++noulCalls_;
    if (nouls_.empty()) co_return JudgeError::unavailable();
    auto a = nouls_.front();
    nouls_.pop_front();
    co_return a;
  }

 private:
  std::string name_;
  mutable std::mutex m_;
  std::deque<Step> steps_;
  std::deque<JudgeOutcome<NoulAnswer>> nouls_;
  int calls_ = 0;
  int noulCalls_ = 0;
};

// Runs one awaitable to its end in virtual time and gives its value.
template <class T>
T runVirtual(boost::asio::awaitable<T> work) {
  boost::asio::io_context io;
  VirtualTimeDriver driver(io);
  auto future = boost::asio::co_spawn(io, std::move(work), boost::asio::use_future);
  driver.runUntilIdle();
  return future.get();
}

}  // namespace corvane::judge_test
