#include "VornRescue/RescueMainLoop.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>

#include "CorvaneCore/Async.h"
#include "VornRescue/RescueLog.h"

namespace vorn {

using namespace corvane;
namespace asio = boost::asio;

namespace {

asio::awaitable<void> acceptUntilClosed(std::shared_ptr<RescueService> server) { co_await server->acceptLoop(); }

}  // namespace

RescueMainLoop::RescueMainLoop(RescueFiles files, const RescueLog& log, Starter start, int pid, Waiter waitTurn)
    : files_(std::move(files)), log_(log), start_(std::move(start)), pid_(pid), waitTurn_(std::move(waitTurn)) {}

asio::awaitable<void> RescueMainLoop::run() {
  log_("socorro: processo aberto · pid " + std::to_string(pid_));
  auto ex = co_await asio::this_coro::executor;
  for (;;) {
    // A restart under way finishes before the setup is looked at.
    if (waitTurn_) co_await waitTurn_();
    if (auto started = pass()) asio::co_spawn(ex, acceptUntilClosed(std::move(started)), asio::detached);
    // A Mac that slept through the wait finds the next pass due at once.
    co_await afterCountingSleep(HostClock::duration(Rescue::setupCheckEvery));
  }
}

std::shared_ptr<RescueService> RescueMainLoop::pass() {
  auto reading = files_.setup();
  if (reading.refusal.empty()) {
    refusalLogged_.clear();
  } else if (reading.refusal != refusalLogged_) {
    // Said once, not at every pass; nothing of the file's content reaches the log.
    log_("socorro: rescue.json ignorado · " + reading.refusal);
    refusalLogged_ = reading.refusal;
  }
  if (reading.setup == runningSetup_) return nullptr;
  if (running_) {
    running_->close();
    log_("socorro desligado");
    running_.reset();
    runningSetup_.reset();
  }
  if (!reading.setup) {
    if (!announced_) log_("socorro: esperando o host gravar " + std::string(Rescue::setupFileName));
    announced_ = true;
    return nullptr;
  }
  announced_ = false;
  auto started = start_(*reading.setup);
  if (auto* error = std::get_if<std::string>(&started)) {
    log_("socorro: não subiu · " + *error + " · tento de novo em " +
         std::to_string(Rescue::setupCheckEvery.count()) + " s");
    return nullptr;
  }
  running_ = std::get<std::shared_ptr<RescueService>>(started);
  runningSetup_ = std::move(reading.setup);
  return running_;
}

}  // namespace vorn
