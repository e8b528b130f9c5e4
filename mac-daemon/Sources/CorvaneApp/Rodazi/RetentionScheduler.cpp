#include "CorvaneApp/Rodazi/RetentionScheduler.h"

#include <algorithm>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>

#include "CorvaneCore/Async.h"

namespace corvane {

std::shared_ptr<RetentionScheduler> RetentionScheduler::make(boost::asio::io_context& ctx, RodaziInstance instance,
                                                             Log log, Operations operations) {
  return std::shared_ptr<RetentionScheduler>(
      new RetentionScheduler(ctx, std::move(instance), std::move(log), std::move(operations)));
}

RetentionScheduler::RetentionScheduler(boost::asio::io_context& ctx, RodaziInstance instance, Log log,
                                       Operations operations)
    : instance_(std::move(instance)),
      log_(std::move(log)),
      operations_(std::move(operations)),
      queue_(std::make_unique<SerialQueue>(ctx, queueLabel, queuePriority)) {
  if (!operations_.trimmedLogs) operations_.trimmedLogs = &RetentionSweep::trimmedLogs;
  if (!operations_.trimJSONL) operations_.trimJSONL = &RetentionSweep::trimJSONL;
  if (!operations_.purgeFiles) operations_.purgeFiles = &RetentionSweep::purgeFiles;
}

RetentionScheduler::~RetentionScheduler() = default;

void RetentionScheduler::start() {
  if (started_) return;
  started_ = true;
  std::weak_ptr<RetentionScheduler> weak = weak_from_this();
  // The waits and the sweeps run on the queue: a sweep never starts while another runs.
  boost::asio::co_spawn(
      queue_->executor(),
      [weak]() -> boost::asio::awaitable<void> {
        // Each sweep is due on a fixed grid from the start, so the time a sweep
        // takes never pushes the later ones back. A sweep that ran past the next
        // due time is followed by one sweep at once, then the grid again.
        auto due = HostClock::now() + firstSweepAfter;
        for (;;) {
          co_await after(std::max(due - HostClock::now(), HostClock::duration::zero()));
          auto self = weak.lock();
          if (!self) co_return;
          self->sweep();
          due += sweepEvery;
          if (const auto late = HostClock::now() - due; late > HostClock::duration::zero())
            due += late / sweepEvery * sweepEvery;
        }
      },
      boost::asio::detached);
}

std::string RetentionScheduler::summary(const std::vector<std::string>& notes) {
  std::string line = "retenção (" + std::to_string(RetentionSweep::days) + " dias): ";
  for (std::size_t i = 0; i < notes.size(); ++i) {
    if (i) line += " · ";
    line += notes[i];
  }
  return line;
}

void RetentionScheduler::sweep() {
  const auto now = HostClock::wallNow();
  const auto cacheCutoff = RetentionSweep::cutoff(now, RetentionSweep::days);
  std::vector<std::string> notes{std::string(keptNote)};
  for (const auto& entry : operations_.trimmedLogs(instance_)) {
    auto removed = operations_.trimJSONL(entry.url, RetentionSweep::cutoff(now, entry.days), entry.timeKey);
    if (!removed) notes.push_back(entry.name + ": " + removed.error().description);
    else if (removed.value() > 0) notes.push_back(std::to_string(removed.value()) + " linha(s) do " + entry.name);
  }
  for (auto folder : cacheFolders) {
    auto deleted = operations_.purgeFiles(instance_.home() / folder, cacheCutoff);
    if (!deleted) notes.push_back(std::string(folder) + ": " + deleted.error().description);
    else if (deleted.value() > 0)
      notes.push_back(std::to_string(deleted.value()) + " arquivo(s) de " + std::string(folder));
  }
  if (log_) log_(summary(notes));
}

}  // namespace corvane
