#pragma once
// The assistant's worker process: started lazily from the instance's start
// script, one JSON command per line on its standard input, one JSON event per
// line on its standard output, one turn at a time. A stop gets a grace, then
// signals; new launch settings replace the process once it is idle. When the
// runner goes away its process is retired with it.
//
// Lock order: the runner's `lock_`, then a child's write queue; the line buffer
// and the leaving flag are innermost. Writes to the process happen with `lock_`
// released and never wait on the worker: what its full pipe cannot take yet is
// written in the background as it reads (AgentWorkerInput).
// Callbacks run after `lock_` is released, except the process-started line and
// its `process` record.
#include <boost/asio/any_io_executor.hpp>
#include <boost/json/object.hpp>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "CorvaneCore/Agent/AgentHandBack.h"
#include "CorvaneCore/Rodazi/AgentActivity.h"
#include "CorvaneEngine/Agent/AgentRunning.h"
#include "CorvaneEngine/Agent/AgentWorkerProcess.h"

namespace corvane {

class AgentRunner final : public AgentRunning, public std::enable_shared_from_this<AgentRunner> {
 public:
  static constexpr HostClock::duration stopGrace = std::chrono::seconds(6);
  static constexpr HostClock::duration killGrace = std::chrono::seconds(5);
  static constexpr std::string_view busyMessage = "Rodazi is still working on the previous request";
  static constexpr int32_t brainMissingExit = 3;
  static constexpr std::string_view handBackMessage = AgentHandBack::message;
  static constexpr std::string_view shell = "/bin/bash";
  // Commands waiting behind a write that has not finished (a worker that stopped reading); one
  // more refuses the oldest of them with `busyMessage`.
  static constexpr std::size_t maxQueuedWrites = 8;

  // Starts nothing. Timers (the stop grace, the kill graces) run on `executor`.
  // `launcher` starts each process (`systemAgentWorkerLauncher` in the product).
  static std::shared_ptr<AgentRunner> make(boost::asio::any_io_executor executor, std::string command,
                                           AgentWorkerLauncher launcher, std::vector<std::string> arguments = {},
                                           std::map<std::string, std::string> environment = {});
  ~AgentRunner() override;

  // Set once by the owner, before the first request. They also run on a process's watching
  // thread, which holds the runner while it hands on a line: one may still run after the owner's
  // last reference is gone, until the executor's context ends. What they touch outlives that
  // context, or is held weakly.
  std::function<void(const std::string&)> onLog;
  std::function<void(const AgentActivity&)> onActivity;
  std::function<void(const std::string&)> onLeftover;

  bool isRunning() const override;
  std::optional<std::string> currentTurn() const override;
  void run(std::string text, OnEvent onEvent) override;
  void stop() override;
  void reset() override;
  void resume(OnEvent onEvent) override;
  bool add(std::string_view text) override;
  void forget(std::vector<std::string> ids, bool all, bool stop, OnForget onDone) override;

  std::vector<std::string> launchArguments() const;
  void setLaunchArguments(std::vector<std::string> arguments);
  void setLaunchEnvironment(std::map<std::string, std::string> environment);
  void relaunch();

  // One line of a worker's standard output.
  void handle(std::string_view line);
  void handleGlobal(std::string_view ev, const std::optional<std::string>& text, const boost::json::value* seconds,
                    const boost::json::object& object);
  void finishForget(AgentForgetOutcome outcome);
  // "%.1f" of a number, "?" for anything else.
  static std::string readySeconds(const boost::json::value* value);

  // The worker's environment: the host's own without its `CORVANE_*` settings (which carry the
  // access token when the configuration comes from the environment) or an inherited cloud
  // token, then `extra` over it.
  static std::map<std::string, std::string> workerEnvironment(const std::map<std::string, std::string>& host,
                                                              const std::map<std::string, std::string>& extra);
  static std::map<std::string, std::string> hostEnvironment();

 private:
  class Child;
  struct Turn {
    std::string id;
    OnEvent onEvent;
  };

  AgentRunner(boost::asio::any_io_executor executor, std::string command, AgentWorkerLauncher launcher,
              std::vector<std::string> arguments, std::map<std::string, std::string> environment);

  // With `lock_` held: the current child when it runs and is not leaving, else a new one (the
  // failure's description when it cannot start).
  std::variant<std::shared_ptr<Child>, std::string> liveChildLocked();
  // Takes the live process with `guard` held (starting it when needed), then writes one command to
  // it with the lock released; `onUnsent` hears of a queued command that never reached it.
  std::optional<std::string> sendLive(std::unique_lock<std::mutex>& guard, const boost::json::object& command,
                                      const std::function<void(bool busy, const std::string&)>& onUnsent);
  // A turn whose request did not reach the process ends with the busy answer or the failure.
  void turnUnreached(const std::string& id, bool busy, const std::string& failure);
  std::function<void(bool, const std::string&)> turnUnsent(const std::string& id);
  void forgetUnsent(int64_t ticket, const std::string& failure);
  // A stop or a new conversation that never reached the process: logged, and the process ended.
  std::function<void(bool, const std::string&)> endingUnsent(const std::shared_ptr<Child>& child, std::string asked);
  void childOutput(const std::shared_ptr<Child>& child, std::string_view bytes);
  void childErrors(std::string_view bytes);
  void childExited(const std::shared_ptr<Child>& child, AgentWorkerExit exit);
  void log(const std::string& line) const;
  void emit(const AgentActivity& record) const;

  const boost::asio::any_io_executor executor_;
  const std::string command_;
  const AgentWorkerLauncher launcher_;

  mutable std::mutex lock_;
  std::vector<std::string> arguments_;
  std::map<std::string, std::string> environment_;
  std::shared_ptr<Child> child_;
  std::optional<Turn> turn_;
  int64_t generation_ = 0;
  std::optional<std::string> fatal_;
  bool relaunchPending_ = false;
  std::optional<std::string> queuedText_;
  struct PendingForget {
    int64_t ticket;
    OnForget onDone;
  };
  std::deque<PendingForget> forgets_;
  int64_t forgetTickets_ = 0;
};

}  // namespace corvane
