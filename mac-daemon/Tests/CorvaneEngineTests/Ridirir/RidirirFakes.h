#pragma once
// A scripted worker runner and installer for the coding-session tests.
#include <boost/json/object.hpp>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "CorvaneCore/Async.h"
#include "CorvaneEngine/Ridirir/RidirirInstaller.h"
#include "CorvaneEngine/Ridirir/RidirirRunning.h"

namespace corvane::ridirir_test {

// Answers each request with the next scripted answer, or with the worker's echo of the command.
class ScriptedRidirirRunner final : public RidirirRunning {
 public:
  std::vector<RidirirCommand> commands;
  std::deque<RidirirAnswer> answers;
  std::function<void(const RidirirPayload&)> listener;
  int shutdowns = 0;
  std::vector<std::string> calls;  // each request's op and each "shutdown", in order

  boost::asio::awaitable<RidirirAnswer> request(RidirirCommand command) override {
    calls.push_back(command.op);
    commands.push_back(command);
    if (answers.empty()) co_return RidirirPayload::of(command.op, boost::json::object{});
    auto next = std::move(answers.front());
    answers.pop_front();
    co_return next;
  }
  void setOnEvent(std::function<void(const RidirirPayload&)> l) override { listener = std::move(l); }
  void shutdown() override {
    ++shutdowns;
    calls.emplace_back("shutdown");
  }
};

// Installs over a few virtual seconds, announcing the scripted stages one second apart.
class ScriptedRidirirInstaller final : public RidirirInstalling {
 public:
  bool installed = false;
  std::vector<std::string> stages;
  std::optional<std::string> failure;
  int runs = 0;

  bool isInstalled() const override { return installed; }
  boost::asio::awaitable<std::optional<std::string>> install(std::function<void(const std::string&)> onStage) override {
    ++runs;
    for (const auto& stage : stages) {
      co_await after(std::chrono::seconds(1));
      onStage(stage);
    }
    co_await after(std::chrono::seconds(1));
    if (!failure) installed = true;
    co_return failure;
  }
};

}  // namespace corvane::ridirir_test
