#include "CorvaneEngine/Ridirir/RidirirRunner.h"

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include <deque>
#include <optional>
#include <vector>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/JsonRead.h"
#include "CorvaneCore/Terminal/TerminalText.h"
#include "CorvaneEngine/Agent/AgentLineBuffer.h"
#include "CorvaneEngine/Agent/AgentWorkerInput.h"
#include "CorvaneEngine/Ridirir/RidirirInstaller.h"

namespace corvane {

// One started worker. Its line buffer belongs to it, so a replaced child's late output never
// mixes with the new one's. Its input takes one writer at a time (AgentWorkerInput), so a
// worker that stops reading holds up only the thread writing to it.
struct RidirirRunner::Child {
  std::shared_ptr<AgentWorkerProcess> process;
  const std::shared_ptr<LineBuffer> lines = std::make_shared<LineBuffer>(LineBuffer::longestLine, true);

  // Writes or queues `bytes`; `onFailure` hears of a write that failed (also a queued one).
  void send(std::string bytes, std::function<void()> onFailure) {
    auto failed = input_.send(process, std::move(bytes), [onFailure](bool, const std::string&) {
      if (onFailure) onFailure();
    });
    if (failed && onFailure) onFailure();
  }

  // The quit line, then the end of its input; skipped while a write is held up by a worker that
  // stopped reading (the signal that follows ends it), so the caller never waits on it.
  void quit() {
    (void)input_.whenIdle([this] {
      (void)process->writeSome("{\"op\":\"quit\"}\n");  // never waits on a worker that stopped reading
      process->closeInput();
    });
  }

 private:
  AgentWorkerInput input_;
};

// One request's one-shot continuation; settled only by whoever took it out of `pending`.
struct RidirirRunner::Waiter {
  std::mutex lock;
  std::optional<RidirirAnswer> outcome;
  std::function<void()> resume;  // set once the caller waits
  Scheduled limit;

  void settle(RidirirAnswer answer) {
    std::function<void()> wake;
    {
      std::lock_guard guard(lock);
      outcome.emplace(std::move(answer));
      wake = std::move(resume);
    }
    if (wake) wake();
  }
};

namespace ridirir_runner_detail {

// Suspends until the waiter is settled, then resumes on the caller's own executor.
boost::asio::awaitable<void> settled(std::shared_ptr<RidirirRunner::Waiter> waiter) {
  auto initiation = [waiter](auto handler) {
    auto ex = boost::asio::get_associated_executor(handler);
    auto held = std::make_shared<decltype(handler)>(std::move(handler));
    auto wake = [ex, held] { boost::asio::post(ex, std::move(*held)); };
    {
      std::lock_guard guard(waiter->lock);
      if (!waiter->outcome) {
        waiter->resume = wake;
        return;
      }
    }
    wake();
  };
  co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>, void()>(initiation,
                                                                                      boost::asio::use_awaitable);
}

std::optional<std::string> lineText(const boost::json::object& o, std::string_view key) {
  auto t = jr::text(o, key);
  if (!t) return std::nullopt;
  return std::string(*t);
}

}  // namespace ridirir_runner_detail

namespace rrd = ridirir_runner_detail;

std::shared_ptr<RidirirRunner> RidirirRunner::make(boost::asio::any_io_executor executor, std::filesystem::path script,
                                                   std::map<std::string, std::string> environment,
                                                   AgentWorkerLauncher launcher) {
  return std::shared_ptr<RidirirRunner>(
      new RidirirRunner(std::move(executor), std::move(script), std::move(environment), std::move(launcher)));
}

RidirirRunner::RidirirRunner(boost::asio::any_io_executor executor, std::filesystem::path script,
                             std::map<std::string, std::string> environment, AgentWorkerLauncher launcher)
    : executor_(std::move(executor)),
      script_(std::move(script)),
      environment_(std::move(environment)),
      launcher_(std::move(launcher)) {}

RidirirRunner::~RidirirRunner() {
  // Nobody is left to time the quit: the process keeps its own clock for the signals.
  if (!child_) return;
  child_->quit();
  child_->process->abandon(quitGrace);
}

std::variant<std::shared_ptr<RidirirRunner::Child>, std::string> RidirirRunner::startLocked() {
  if (!launcher_) return std::string("no way to start Dravel Mirror");
  auto child = std::make_shared<Child>();
  AgentWorkerLaunch launch;
  launch.executable = std::string(shell);
  launch.arguments = {script_.string()};
  launch.environment = environment_;
  std::weak_ptr<RidirirRunner> weak = weak_from_this();
  std::weak_ptr<Child> weakChild = child;
  launch.onOutput = [weak, weakChild](std::string_view bytes) {
    auto self = weak.lock();
    auto child = weakChild.lock();
    if (self && child) self->output(bytes, child);
  };
  launch.onErrors = [weak](std::string_view bytes) {
    if (auto self = weak.lock()) self->errors(bytes);
  };
  launch.onExit = [weak, weakChild](AgentWorkerExit exit) {
    if (auto self = weak.lock()) self->exited(weakChild.lock(), exit);
  };
  auto started = launcher_(std::move(launch));
  if (auto* failure = std::get_if<std::string>(&started)) return std::move(*failure);
  child->process = std::get<std::shared_ptr<AgentWorkerProcess>>(std::move(started));
  return child;
}

boost::asio::awaitable<RidirirAnswer> RidirirRunner::request(RidirirCommand command) {
  if (!RidirirInstaller::isExecutableFile(script_)) co_return RidirirRunnerError::notInstalled();
  auto waiter = std::make_shared<Waiter>();
  std::string id;
  std::shared_ptr<Child> child;
  std::optional<std::string> startFailure;
  bool startedNow = false;
  {
    std::lock_guard guard(lock_);
    id = "r" + std::to_string(++counter_);
    if (child_ && child_->process->running()) {
      child = child_;
    } else {
      auto started = startLocked();
      if (auto* failure = std::get_if<std::string>(&started)) {
        startFailure = std::move(*failure);
      } else {
        child = child_ = std::get<std::shared_ptr<Child>>(std::move(started));
        startedNow = true;
      }
    }
    if (child) pending_[id] = waiter;
  }
  if (startFailure) co_return RidirirOtherError{*startFailure};
  if (startedNow) log("Dravel Mirror: processo iniciado (pid " + std::to_string(child->process->pid()) + ")");
  std::weak_ptr<RidirirRunner> weak = weak_from_this();
  waiter->limit = scheduleCountingSleep(executor_, requestTimeout, [weak, id] {
    auto self = weak.lock();
    if (!self) return;
    if (auto w = self->take(id)) w->settle(RidirirRunnerError::timedOut());
  });
  child->send(command.line(id), [weak, id] {
    auto self = weak.lock();
    if (!self) return;
    if (auto w = self->take(id)) w->settle(RidirirRunnerError::exited());
  });
  co_await rrd::settled(waiter);
  waiter->limit.cancel();
  std::lock_guard guard(waiter->lock);
  co_return std::move(*waiter->outcome);
}

std::shared_ptr<RidirirRunner::Waiter> RidirirRunner::take(const std::string& id) {
  std::lock_guard guard(lock_);
  auto it = pending_.find(id);
  if (it == pending_.end()) return nullptr;
  auto waiter = std::move(it->second);
  pending_.erase(it);
  return waiter;
}

void RidirirRunner::output(std::string_view bytes, const std::shared_ptr<Child>& child) {
  if (bytes.empty()) return;
  auto cut = child->lines->append(bytes);
  for (std::size_t i = 0; i < cut.dropped; ++i)
    log(fmt::format("Dravel Mirror: linha de mais de {} MiB sem fim descartada", LineBuffer::longestLine >> 20));
  for (const auto& line : cut.lines) handle(line);
}

void RidirirRunner::handle(std::string_view line) {
  auto parsed = jr::parseObject(line);
  if (!parsed) return;
  auto& o = *parsed;
  const auto ev = rrd::lineText(o, "ev");
  if (!ev) return;
  o.erase("ev");
  if (*ev == "turn") {
    const auto kind = rrd::lineText(o, "kind");
    o.erase("kind");
    if (kind) {
      listener_(RidirirPayload::of(*kind, o));
      return;
    }
  } else if (*ev == "notice") {
    listener_(RidirirPayload::of("notice", o));
    return;
  }
  const auto id = rrd::lineText(o, "id");
  o.erase("id");
  if (id) {
    auto waiter = take(*id);
    if (!waiter) return;  // timed out, or failed already
    if (*ev == "error") waiter->settle(RidirirRunnerError::failed(rrd::lineText(o, "text").value_or("Dravel Mirror failed")));
    else waiter->settle(RidirirPayload::of(*ev, o));
    return;
  }
  if (*ev == "ready") log("Dravel Mirror: pronto · SDK " + rrd::lineText(o, "sdk").value_or("?"));
  else if (*ev == "error") log("Dravel Mirror: " + rrd::lineText(o, "text").value_or("erro"));
}

void RidirirRunner::errors(std::string_view bytes) const {
  // One line per chunk: its breaks become spaces, so what the child writes cannot pass for
  // lines of the host's own log.
  std::string text = TerminalText::repaired(bytes);
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  const auto trimmed = jr::trimmed(text);
  if (trimmed.empty()) return;
  log("Dravel Mirror (stderr): " + std::string(trimmed));
}

void RidirirRunner::exited(const std::shared_ptr<Child>& child, AgentWorkerExit exit) {
  std::map<std::string, std::shared_ptr<Waiter>> waiters;
  {
    std::lock_guard guard(lock_);
    // An old child that ends after a new one started leaves the new one's requests alone.
    if (!child_ || child_ == child) {
      child_.reset();
      waiters = std::exchange(pending_, {});
    }
  }
  log("Dravel Mirror: processo terminou (exit " + std::to_string(exit.status) + ")");
  for (auto& [id, waiter] : waiters) waiter->settle(RidirirRunnerError::exited());
}

void RidirirRunner::shutdown() {
  std::shared_ptr<Child> child;
  {
    std::lock_guard guard(lock_);
    child = std::exchange(child_, nullptr);
  }
  if (!child) return;
  child->quit();
  schedule(executor_, quitGrace, [process = child->process] {
    if (process->running()) process->terminate();
  });
}

}  // namespace corvane
