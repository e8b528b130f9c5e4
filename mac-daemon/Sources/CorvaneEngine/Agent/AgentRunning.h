#pragma once
// The engine's interface to the assistant's worker, and the result of deleting
// conversations in it.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "CorvaneCore/Records/AgentWire.h"

namespace corvane {

struct AgentForgetOutcome {
  static constexpr std::string_view unsupported = "This Rodazi cannot delete conversations yet";

  struct Forgotten {
    std::vector<std::string> ids;
    bool fresh = false;  // the worker's current conversation was among them
    friend bool operator==(const Forgotten&, const Forgotten&) = default;
  };
  struct Failed {
    std::string text;
    friend bool operator==(const Failed&, const Failed&) = default;
  };
  std::variant<Forgotten, Failed> value;

  static AgentForgetOutcome forgotten(std::vector<std::string> ids, bool fresh) {
    return {Forgotten{std::move(ids), fresh}};
  }
  static AgentForgetOutcome failed(std::string text) { return {Failed{std::move(text)}}; }
  const Forgotten* ifForgotten() const { return std::get_if<Forgotten>(&value); }
  const Failed* ifFailed() const { return std::get_if<Failed>(&value); }
  friend bool operator==(const AgentForgetOutcome&, const AgentForgetOutcome&) = default;
};

class AgentRunning {
 public:
  using OnEvent = std::function<void(AgentEventKind, std::optional<std::string>)>;
  using OnForget = std::function<void(AgentForgetOutcome)>;

  virtual ~AgentRunning() = default;

  // True while a turn is in progress; says nothing about whether a process runs.
  virtual bool isRunning() const = 0;
  virtual std::optional<std::string> currentTurn() const = 0;
  virtual void run(std::string text, OnEvent onEvent) = 0;
  virtual void stop() = 0;
  virtual void reset() = 0;
  // Continue after the owner handed the Mac back.
  virtual void resume(OnEvent onEvent) = 0;
  // More text for the turn in progress; false when it cannot reach it.
  virtual bool add(std::string_view) { return false; }
  virtual void forget(std::vector<std::string> ids, bool all, bool stop, OnForget onDone) {
    (void)ids, (void)all, (void)stop;
    onDone(AgentForgetOutcome::failed(std::string(AgentForgetOutcome::unsupported)));
  }
};

}  // namespace corvane
