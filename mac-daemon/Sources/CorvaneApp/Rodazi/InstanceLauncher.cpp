#include "CorvaneApp/Rodazi/InstanceLauncher.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/Cloud/VornCloud.h"
#include "CorvaneCore/JsonRead.h"
#include "CorvaneCore/Terminal/TerminalText.h"
#include "CorvaneEngine/Agent/AgentRunner.h"
#include "platform/linux/ProcessRunner.h"

namespace corvane {

namespace {

// White space and line breaks as Unicode has them (a no-break space, a line separator).
std::string_view launcherTrimmed(std::string_view text) { return jr::trimmed(text); }

}  // namespace

std::string InstanceLauncher::Result::summary() const {
  const auto body = launcherTrimmed(output);
  if (timedOut) return "Timed out.\n" + std::string(body);
  std::string head = status == 0 ? "Done." : "Exited with " + std::to_string(status) + ".";
  if (body.empty()) return head;
  return head + "\n" + std::string(body);
}

InstanceLauncher::TimeOuts InstanceLauncher::ownTimer() {
  return [](HostClock::duration after, std::function<void()> fire) -> Cancel {
    auto lane = std::make_shared<PriorityLane>("vorn.rodazi.tmo", QueuePriority::unspecified);
    auto item = std::make_shared<Scheduled>(schedule(lane->context().get_executor(), after, std::move(fire)));
    // The lane ends with the cancel, after an item that is firing has done so.
    return [lane = std::move(lane), item = std::move(item)]() mutable {
      item->cancel();
      lane.reset();
    };
  };
}

namespace {

// A command's time-out items: the terminate request at the limit, the kill a second after it. An item
// may still be firing when its cancel returns, so the items hold this and the process, never the run.
class TimeOutItems {
 public:
  explicit TimeOutItems(InstanceLauncher::TimeOuts timeOuts) : timeOuts_(std::move(timeOuts)) {}
  void arm(HostClock::duration after, std::function<void()> fire) {
    if (!timeOuts_) return;
    auto cancel = timeOuts_(after, std::move(fire));
    std::lock_guard guard(lock_);
    if (cancelled_) {
      if (cancel) cancel();
      return;
    }
    cancels_.push_back(std::move(cancel));
  }
  void cancelAll() {
    std::vector<InstanceLauncher::Cancel> cancels;
    {
      std::lock_guard guard(lock_);
      cancelled_ = true;
      cancels.swap(cancels_);
    }
    for (auto& cancel : cancels)
      if (cancel) cancel();
  }

 private:
  const InstanceLauncher::TimeOuts timeOuts_;
  std::mutex lock_;
  bool cancelled_ = false;
  std::vector<InstanceLauncher::Cancel> cancels_;
};

}  // namespace

InstanceLauncher::Result InstanceLauncher::run(const platform::ProcessRunner& runner, const std::string& launcher,
                                               const std::vector<std::string>& arguments, double timeoutSeconds,
                                               const TimeOuts& timeOuts) {
  platform::ProcessRequest request;
  request.executable = shell;
  request.arguments.push_back(launcher);
  request.arguments.insert(request.arguments.end(), arguments.begin(), arguments.end());
  // The tool needs the owner's ordinary environment (PATH, HOME) but none of the host's own
  // settings and no account token.
  request.environment = VornCloud::workerEnvironment(AgentRunner::hostEnvironment(), std::nullopt);
  request.errorsToOutput = true;
  request.maxOutput = outputCap;
  // The limit is not the reader's: a time-out item of its own asks a launcher still running to end.
  const auto limit = std::chrono::duration_cast<HostClock::duration>(std::chrono::duration<double>(timeoutSeconds));
  auto items = std::make_shared<TimeOutItems>(timeOuts);
  auto fired = std::make_shared<std::atomic<bool>>(false);
  request.onStart = [items, limit, fired](std::shared_ptr<platform::RunningProcess> process) {
    items->arm(limit, [items, fired, process] {
      if (!process->running()) return;
      fired->store(true);
      process->terminate();
      // One that stays after the request is ended a second later.
      items->arm(std::chrono::seconds(1), [process] {
        if (process->running()) process->kill();
      });
    });
  };
  auto ran = runner.run(request);
  items->cancelAll();
  Result out;
  if (ran.end == platform::ProcessResult::End::notStarted) {
    out.status = -1;
    out.output = "could not start: " + std::string(std::strerror(ran.status));
    return out;
  }
  out.status = ran.status;
  // Only a launcher the item ended reads as timed out; a tool answered in process keeps its own word.
  out.timedOut = ran.timedOut || (fired->load() && ran.end == platform::ProcessResult::End::signaled);
  out.output = TerminalText::repaired(ran.output);
  return out;
}

}  // namespace corvane
