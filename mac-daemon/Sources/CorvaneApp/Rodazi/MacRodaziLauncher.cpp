#include "CorvaneApp/Rodazi/MacRodaziLauncher.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/json/serialize.hpp>

#include <unistd.h>

#include <cstring>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/ContextThreads.h"
#include "platform/linux/ProcessRunner.h"

namespace corvane {

namespace {
constexpr std::string_view prefix = "rodazi no mac: ";
}

boost::json::object MacRodaziLink::json() const {
  boost::json::object o;
  o["token"] = token;
  o["port"] = port;
  if (fingerprint) o["fingerprint"] = *fingerprint;
  o["hostPid"] = hostPid;
  return o;
}

std::string MacRodaziLink::encoded() const { return boost::json::serialize(json()); }

std::shared_ptr<MacRodaziLauncher> MacRodaziLauncher::make(Setup setup, LinkProvider link, Log log) {
  return std::shared_ptr<MacRodaziLauncher>(new MacRodaziLauncher(std::move(setup), std::move(link), std::move(log)));
}

MacRodaziLauncher::MacRodaziLauncher(Setup setup, LinkProvider link, Log log)
    : setup_(std::move(setup)), link_(std::move(link)), log_(std::move(log)) {}

// A launcher that goes with its child still running ends it: the app is the host's, never left behind.
MacRodaziLauncher::~MacRodaziLauncher() {
  if (process_) process_->terminate();
}

void MacRodaziLauncher::log(const std::string& line) const {
  if (log_) log_(line);
}

void MacRodaziLauncher::changed() {
  if (onState) onState();
}

std::string MacRodaziLauncher::exitLine(bool bySignal, int status) {
  return std::string(bySignal ? "sinal" : "código") + " " + std::to_string(status);
}

std::filesystem::path MacRodaziLauncher::executable() const {
  return setup_.package.value_or(std::filesystem::path()) / executableInPackage;
}

bool MacRodaziLauncher::running() const { return process_ && process_->running(); }

std::optional<int32_t> MacRodaziLauncher::pid() const {
  if (!process_) return std::nullopt;
  return static_cast<int32_t>(process_->pid());
}

void MacRodaziLauncher::apply() {
  // The stand-in Mac runs a system on which the app can always run.
  const bool on = !setup_.switchOn || setup_.switchOn();
  if (on) {
    wanted_ = true;
    stoppedAfterCrashes_ = false;
    crashes_.clear();
    launch();
    return;
  }
  stop();
}

void MacRodaziLauncher::stop() {
  wanted_ = false;
  if (!process_) return;
  auto process = std::move(process_);
  process_.reset();
  process->terminate();
  log(std::string(prefix) + "desligada");
  changed();
}

std::map<std::string, std::string> MacRodaziLauncher::childEnvironment() const {
  // The host's own environment, with the app's log in place of any inherited one.
  std::map<std::string, std::string> env(setup_.environment.begin(), setup_.environment.end());
  env[std::string(viewerLogVariable)] = setup_.viewerLog.string();
  return env;
}

void MacRodaziLauncher::launch() {
  if (!wanted_ || process_ || stoppedAfterCrashes_) return;
  const auto path = executable();
  if (!setup_.package || ::access(path.c_str(), X_OK) != 0 || !std::filesystem::is_regular_file(path)) {
    log(std::string(prefix) + "ajudante ausente nesta build (" + path.string() + ")");
    return;
  }
  const auto link = link_ ? link_() : std::nullopt;
  if (!link || link->token.empty()) {
    log(std::string(prefix) + "sem token do host · não lançada");
    return;
  }
  const std::string encoded = link->encoded();

  platform::ProcessRequest request;
  request.executable = path;
  request.environment = childEnvironment();
  int error = 0;
  std::shared_ptr<platform::ChildProcess> child =
      platform::ChildProcess::start(request, {.input = true, .output = false, .errors = false, .inheritOutput = true},
                                    &error);
  if (!child) {
    log(std::string(prefix) + "não abriu · " + std::strerror(error));
    return;
  }
  if (!child->write(encoded)) {
    const int failed = errno;
    child->closeInput();
    child->terminate();
    // The child is reaped by the waiter below; its end is not this launcher's news.
    ContextThreads::run(setup_.ctx, [child] { child->wait(); }, [child] { child->kill(); });
    log(std::string(prefix) + "não abriu · " + (failed ? std::strerror(failed) : "o pipe fechou"));
    return;
  }
  child->closeInput();

  // The end is awaited on a thread of the context's; the context's end kills a child still running.
  std::weak_ptr<MacRodaziLauncher> weak = weak_from_this();
  auto main = setup_.main;
  ContextThreads::run(
      setup_.ctx,
      [child, weak, main] {
        const auto result = child->wait();
        const bool bySignal = result.end == platform::ProcessResult::End::signaled;
        boost::asio::post(main, [weak, child, bySignal, status = result.status] {
          if (auto self = weak.lock()) self->ended(child, bySignal, status);
        });
      },
      [child] { child->kill(); });

  process_ = child;
  log(std::string(prefix) + "ligada · pid " + std::to_string(child->pid()));
  changed();
}

void MacRodaziLauncher::ended(const std::shared_ptr<platform::ChildProcess>& process, bool bySignal, int status) {
  if (!process_ || process_ != process) return;
  process_.reset();
  log(std::string(prefix) + "saiu · " + exitLine(bySignal, status));
  changed();
  if (!wanted_) return;
  if (!bySignal && permanentExit(status)) return;

  // Dated on the calendar, which runs on while the Mac sleeps: exits a sleep apart are not counted together.
  const auto now = HostClock::wallNow();
  while (!crashes_.empty() && now - crashes_.front() >= crashWindow) crashes_.pop_front();
  crashes_.push_back(now);
  if (crashes_.size() >= givingUpCount) {
    stoppedAfterCrashes_ = true;
    log(std::string(prefix) + std::to_string(crashes_.size()) + " saídas em " +
        std::to_string(std::chrono::duration_cast<std::chrono::seconds>(crashWindow).count()) +
        " s · desligada até reabrir o host");
    changed();
    return;
  }
  std::weak_ptr<MacRodaziLauncher> weak = weak_from_this();
  boost::asio::co_spawn(
      setup_.main,
      [weak]() -> boost::asio::awaitable<void> {
        co_await after(relaunchDelay);
        // A stop during the wait wins: `launch` finds the app no longer wanted.
        if (auto self = weak.lock()) self->launch();
      },
      boost::asio::detached);
}

}  // namespace corvane
