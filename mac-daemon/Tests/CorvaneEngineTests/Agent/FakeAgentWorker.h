#pragma once
// A worker that records what the engine asks of it and reports the events a
// test hands it through the sink of the last request or resume.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "CorvaneEngine/Agent/AgentRunning.h"

namespace corvane::test {

class FakeAgentWorker final : public AgentRunning {
 public:
  std::vector<std::string> runs;    // the texts handed to `run`, notes included
  std::vector<std::string> calls;   // "stop", "reset", "resume", "add <text>", "forget <ids> [all] [stop]"
  bool running = false;             // what `isRunning` answers
  bool takesAdd = false;            // what `add` answers
  OnEvent sink;

  // Runs once, the next time the engine asks whether a turn runs, after the answer was read: what
  // happens between the engine reading the turn's state and acting on it.
  mutable std::function<void()> afterRunningRead;

  bool isRunning() const override {
    const bool answer = running;
    if (auto then = std::exchange(afterRunningRead, {})) then();
    return answer;
  }
  std::optional<std::string> currentTurn() const override {
    return running ? std::optional<std::string>("turn-1") : std::nullopt;
  }
  void run(std::string text, OnEvent onEvent) override {
    runs.push_back(std::move(text));
    sink = std::move(onEvent);
  }
  void stop() override { calls.push_back("stop"); }
  void reset() override { calls.push_back("reset"); }
  void resume(OnEvent onEvent) override {
    calls.push_back("resume");
    sink = std::move(onEvent);
  }
  bool add(std::string_view text) override {
    calls.push_back("add " + std::string(text));
    return takesAdd;
  }
  // What `forget` answers; none: the refusal of a worker that cannot forget.
  std::optional<AgentForgetOutcome> forgetAnswer;
  void forget(std::vector<std::string> ids, bool all, bool stop, OnForget onDone) override {
    std::string call = "forget";
    for (const auto& id : ids) call += " " + id;
    if (all) call += " all";
    if (stop) call += " stop";
    calls.push_back(call);
    if (forgetAnswer) onDone(*forgetAnswer);
    else AgentRunning::forget(std::move(ids), all, stop, std::move(onDone));
  }
  // Reports one event as the worker would.
  void report(AgentEventKind kind, std::optional<std::string> text = std::nullopt) {
    if (sink) sink(kind, std::move(text));
  }
};

}  // namespace corvane::test
