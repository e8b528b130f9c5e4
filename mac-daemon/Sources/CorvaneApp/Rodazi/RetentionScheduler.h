#pragma once
// When the assistant instance's logs are trimmed and its caches purged: a
// first sweep 90 s after `start`, then one every six hours, each on the serial
// queue "com.qorm.vorn.retention" at the utility level so that sweeps never
// overlap, each summed up in one line of the host log. Conversations are kept without a time limit, and every summary
// says so first.
#include <boost/asio/any_io_executor.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/ThreadPriority.h"
#include "CorvaneEngine/Rodazi/RetentionSweep.h"
#include "CorvaneEngine/Rodazi/RodaziInstance.h"

namespace boost::asio {
class io_context;
}

namespace corvane {

class SerialQueue;

class RetentionScheduler : public std::enable_shared_from_this<RetentionScheduler> {
 public:
  using Log = std::function<void(const std::string&)>;

  static constexpr const char* queueLabel = "com.qorm.vorn.retention";
  static constexpr QueuePriority queuePriority = QueuePriority::utility;
  static constexpr std::chrono::seconds firstSweepAfter{90};
  static constexpr std::chrono::seconds sweepEvery{21'600};
  static constexpr std::string_view keptNote = "conversas guardadas sem prazo (D1)";
  static constexpr std::string_view cacheFolders[] = {"image_cache", "audio_cache"};

  // The file work of a sweep; each one left empty is the instance's real one (`RetentionSweep`).
  struct Operations {
    std::function<std::vector<RetentionSweep::TrimmedLog>(const RodaziInstance&)> trimmedLogs;
    std::function<platform::Result<int64_t>(const std::filesystem::path&, HostClock::WallTime, std::string_view)>
        trimJSONL;
    std::function<platform::Result<int64_t>(const std::filesystem::path&, HostClock::WallTime)> purgeFiles;
  };

  static std::shared_ptr<RetentionScheduler> make(boost::asio::io_context& ctx, RodaziInstance instance, Log log,
                                                  Operations operations = {});

  ~RetentionScheduler();

  // Arms the timer; the owner calls it once.
  void start();
  // One pass: the logs to their limits, the caches to two days, one summary line.
  void sweep();
  // The summary line of a pass.
  static std::string summary(const std::vector<std::string>& notes);

 private:
  RetentionScheduler(boost::asio::io_context& ctx, RodaziInstance instance, Log log, Operations operations);

  const RodaziInstance instance_;
  const Log log_;
  Operations operations_;
  std::unique_ptr<SerialQueue> queue_;
  bool started_ = false;
};

}  // namespace corvane
