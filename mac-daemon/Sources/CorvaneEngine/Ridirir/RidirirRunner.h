#pragma once
// The coding-session worker as one child of the host: started from its
// launcher on the first request (and on the first after it has gone), spoken
// to in JSON lines, one command per request numbered "r1", "r2"... and one
// answer line per request under the same id; other lines are its events. Each
// request waits 45 s at most. The child's standard error goes to the log.
//
// Every waiter is resumed exactly once, by whoever takes it out of `pending`
// under the state lock: its answer, its time-out, a failed write or the
// child's exit. Callbacks and log lines run outside the state lock.
#include <boost/asio/any_io_executor.hpp>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "CorvaneCore/HostClock.h"
#include "CorvaneEngine/Agent/AgentWorkerProcess.h"
#include "CorvaneEngine/Ridirir/Hook.h"
#include "CorvaneEngine/Ridirir/RidirirRunning.h"

namespace corvane {

class RidirirRunner final : public RidirirRunning, public std::enable_shared_from_this<RidirirRunner> {
 public:
  static constexpr HostClock::duration requestTimeout = std::chrono::seconds(45);
  static constexpr HostClock::duration quitGrace = std::chrono::seconds(3);
  static constexpr std::string_view shell = "/bin/bash";

  // Starts nothing. `environment` is the child's whole environment; `launcher` starts each
  // process (`systemAgentWorkerLauncher` in the product); timers run on `executor`.
  static std::shared_ptr<RidirirRunner> make(boost::asio::any_io_executor executor, std::filesystem::path script,
                                             std::map<std::string, std::string> environment,
                                             AgentWorkerLauncher launcher);
  // A runner that goes away shuts its child down.
  ~RidirirRunner() override;

  const std::filesystem::path& launcher() const { return script_; }
  void setLog(std::function<void(const std::string&)> sink) { logger_.set(std::move(sink)); }

  boost::asio::awaitable<RidirirAnswer> request(RidirirCommand command) override;
  void setOnEvent(std::function<void(const RidirirPayload&)> listener) override { listener_.set(std::move(listener)); }
  void shutdown() override;

  // Defined beside the runner's code only.
  struct Child;
  struct Waiter;

 private:
  RidirirRunner(boost::asio::any_io_executor executor, std::filesystem::path script,
                std::map<std::string, std::string> environment, AgentWorkerLauncher launcher);

  // With the state lock held: a new child, or why it could not start.
  std::variant<std::shared_ptr<Child>, std::string> startLocked();
  void output(std::string_view bytes, const std::shared_ptr<Child>& child);
  void errors(std::string_view bytes) const;
  void exited(const std::shared_ptr<Child>& child, AgentWorkerExit exit);
  void handle(std::string_view line);
  // Takes the waiter of `id` out of `pending`, if it is still there.
  std::shared_ptr<Waiter> take(const std::string& id);
  void log(const std::string& line) const { logger_(line); }

  const boost::asio::any_io_executor executor_;
  const std::filesystem::path script_;
  const std::map<std::string, std::string> environment_;
  const AgentWorkerLauncher launcher_;

  // The state.
  std::mutex lock_;
  std::shared_ptr<Child> child_;
  std::map<std::string, std::shared_ptr<Waiter>> pending_;
  int64_t counter_ = 0;

  HookSlot<void(const std::string&)> logger_;
  HookSlot<void(const RidirirPayload&)> listener_;
};

}  // namespace corvane
