#pragma once
// A runner over scripted worker processes: each launch makes a process the test
// drives (output lines, standard error, exit) and whose writes and signals it reads.
#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "CorvaneEngine/Agent/AgentRunner.h"

namespace corvane::agent_test {

class ScriptedWorker final : public AgentWorkerProcess {
 public:
  ScriptedWorker(int64_t pid, AgentWorkerLaunch launch) : pid_(pid), launch(std::move(launch)) {}

  int64_t pid() const override { return pid_; }
  bool running() const override { return alive; }
  std::optional<std::string> write(std::string_view bytes) override {
    if (beforeWrite) beforeWrite();
    if (!alive || writeFailure) return writeFailure.value_or("Broken pipe");
    written += bytes;
    return std::nullopt;
  }
  void terminate() override { signals.emplace_back("TERM", HostClock::now()); }
  void kill() override { signals.emplace_back("KILL", HostClock::now()); }
  void abandon(HostClock::duration grace) override { abandoned = grace; }

  // The commands written so far, one object each.
  std::vector<boost::json::object> commands() const {
    std::vector<boost::json::object> out;
    std::size_t start = 0;
    for (auto nl = written.find('\n'); nl != std::string::npos; nl = written.find('\n', start)) {
      out.push_back(boost::json::parse(written.substr(start, nl - start)).as_object());
      start = nl + 1;
    }
    return out;
  }
  void out(std::string_view bytes) { launch.onOutput(bytes); }
  void line(std::string_view l) { out(std::string(l) + "\n"); }
  void err(std::string_view bytes) { launch.onErrors(bytes); }
  void exit(int32_t status, AgentWorkerExit::Reason reason = AgentWorkerExit::Reason::exit) {
    alive = false;
    launch.onExit({status, reason});
  }

  int64_t pid_;
  AgentWorkerLaunch launch;
  bool alive = true;
  std::optional<std::string> writeFailure;
  std::function<void()> beforeWrite;  // a worker that stops reading blocks in here
  std::string written;
  std::vector<std::pair<std::string, HostClock::time_point>> signals;
  std::optional<HostClock::duration> abandoned;
};

struct SeenEvent {
  AgentEventKind kind;
  std::optional<std::string> text;
  friend bool operator==(const SeenEvent&, const SeenEvent&) = default;
};
inline void PrintTo(const SeenEvent& e, std::ostream* os) {
  *os << AgentEventKinds::rawValue(e.kind) << "(" << e.text.value_or("-") << ")";
}
inline SeenEvent ev(AgentEventKind k, std::optional<std::string> t = std::nullopt) { return {k, std::move(t)}; }

// What one turn's callback received.
struct TurnLog {
  std::vector<SeenEvent> events;
  AgentRunning::OnEvent sink() {
    return [this](AgentEventKind k, std::optional<std::string> t) { events.push_back({k, std::move(t)}); };
  }
};

class ScriptedWorkers {
 public:
  std::optional<std::string> launchFailure;
  std::vector<std::shared_ptr<ScriptedWorker>> started;

  AgentWorkerLauncher launcher() {
    return [this](AgentWorkerLaunch launch) -> std::variant<std::shared_ptr<AgentWorkerProcess>, std::string> {
      if (launchFailure) return *launchFailure;
      auto w = std::make_shared<ScriptedWorker>(1000 + static_cast<int64_t>(started.size()), std::move(launch));
      started.push_back(w);
      return w;
    };
  }
  ScriptedWorker& last() { return *started.back(); }
};

// Collects what a runner logs and records.
struct RunnerOutputs {
  std::vector<std::string> logs;
  std::vector<AgentActivity> records;
  std::vector<std::string> leftovers;

  void attach(AgentRunner& r) {
    r.onLog = [this](const std::string& l) { logs.push_back(l); };
    r.onActivity = [this](const AgentActivity& a) { records.push_back(a); };
    r.onLeftover = [this](const std::string& t) { leftovers.push_back(t); };
  }
  bool logged(std::string_view line) const {
    for (const auto& l : logs)
      if (l == line) return true;
    return false;
  }
  std::vector<AgentActivity::Kind> kinds() const {
    std::vector<AgentActivity::Kind> out;
    for (const auto& r : records) out.push_back(r.kind);
    return out;
  }
};

}  // namespace corvane::agent_test
