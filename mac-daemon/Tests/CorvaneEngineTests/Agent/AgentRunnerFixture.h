#pragma once
// A runner over scripted worker processes: each launch makes a process the test
// drives (output lines, standard error, exit) and whose writes and signals it reads.
#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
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
    std::unique_lock guard(pipeLock);
    // A blocking write into a full pipe waits until the worker reads.
    pipeMoved.wait(guard, [&] { return !room || *room >= bytes.size() || !alive; });
    if (!alive || writeFailure) return writeFailure.value_or("Broken pipe");
    if (room) *room -= bytes.size();
    written += bytes;
    pipeMoved.notify_all();
    return std::nullopt;
  }
  std::variant<std::size_t, std::string> writeSome(std::string_view bytes) override {
    if (!room) {
      if (auto failure = write(bytes)) return *failure;
      return bytes.size();
    }
    std::lock_guard guard(pipeLock);
    if (!alive || writeFailure) return writeFailure.value_or("Broken pipe");
    const std::size_t taken = std::min(*room, bytes.size());
    *room -= taken;
    written += bytes.substr(0, taken);
    pipeMoved.notify_all();
    return taken;
  }
  void awaitWritable(std::chrono::milliseconds limit) override {
    std::unique_lock guard(pipeLock);
    pipeMoved.wait_for(guard, limit, [&] { return !room || *room > 0 || !alive; });
  }
  // The pipe holds only `bytes` more until the worker reads (`read`); none: a pipe that never fills.
  void fillAfter(std::size_t bytes) {
    std::lock_guard guard(pipeLock);
    room = bytes;
  }
  // The worker reads everything and keeps reading.
  void read() {
    std::lock_guard guard(pipeLock);
    room.reset();
    pipeMoved.notify_all();
  }
  // Waits (on the writer, not on time) until `n` commands have arrived; false after `limit`.
  bool awaitCommands(std::size_t n, std::chrono::seconds limit = std::chrono::seconds(20)) {
    std::unique_lock guard(pipeLock);
    return pipeMoved.wait_for(guard, limit,
                              [&] { return std::size_t(std::count(written.begin(), written.end(), '\n')) >= n; });
  }
  void terminate() override { signals.emplace_back("TERM", HostClock::now()); }
  void kill() override { signals.emplace_back("KILL", HostClock::now()); }
  void abandon(HostClock::duration grace) override { abandoned = grace; }

  // The commands written so far, one object each.
  std::vector<boost::json::object> commands() const {
    std::lock_guard guard(pipeLock);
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
  mutable std::mutex pipeLock;  // `written` and `room`, shared with a background writer
  std::condition_variable pipeMoved;
  std::optional<std::size_t> room;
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
