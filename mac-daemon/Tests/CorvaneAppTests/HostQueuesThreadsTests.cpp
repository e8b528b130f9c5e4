// The host's windows, prompts, folders, files, desk, terminal and assistant
// services in real time: each named queue runs on a thread of its name at the
// nice value its level gives (docs/threads.md), and the work those services
// hand to the shared queues of a level runs on a thread of that level.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/resource.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "CorvaneApp/FileLogger.h"
#include "CorvaneApp/Rodazi/RetentionScheduler.h"
#include "CorvaneCore/Async.h"
#include "CorvaneCore/ThreadPriority.h"
#include "CorvaneEngine/Access/SystemDialogReader.h"
#include "CorvaneEngine/Access/WindowVerdicts.h"
#include "CorvaneEngine/Folders/FolderReader.h"
#include "CorvaneEngine/HostServices/MicCoordinator.h"
#include "CorvaneEngine/Rodazi/AgentTurnStore.h"
#include "CorvaneEngine/Rodazi/PersonalData/EventKitStore.h"
#include "TempHome.h"
#include "../../../tests/e2e/ProcessThreads.h"

using namespace corvane;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace host_queues {

using Thread = e2e::ProcessThread;

// The threads named `name` once one is there and all of them hold `nice`, or
// as they are when that does not come: a thread names itself as it starts and
// takes its level just after.
std::vector<Thread> named(const std::string& name, int nice) {
  auto ofName = [&](const std::vector<Thread>& all) {
    std::vector<Thread> found;
    for (const auto& t : all)
      if (t.name == name) found.push_back(t);
    return found;
  };
  return ofName(e2e::threadsOnceThey(
      0,
      [&](const std::vector<Thread>& all) {
        const auto found = ofName(all);
        return !found.empty() && std::all_of(found.begin(), found.end(), [&](const Thread& t) { return t.nice == nice; });
      },
      30s));
}

struct Seen {
  std::string name;
  int nice = 0;
};
Seen here() {
  char buf[16] = {};
  ::pthread_getname_np(::pthread_self(), buf, sizeof buf);
  return {buf, ThreadPriority::currentNice()};
}

struct HostQueuesTest : TempHome {};

TEST_F(HostQueuesTest, EachNamedQueueRunsOnAThreadOfItsNameAtItsLevel) {
  ASSERT_FALSE(HostClock::isVirtual());
  boost::asio::io_context ctx;
  struct Row {
    const char* queue;   // the label as the code names it
    std::string thread;  // the thread's name: its first 15 bytes, past a "com.qorm.vorn." prefix
    QueuePriority level;
    std::function<std::shared_ptr<void>()> start;
  };
  const std::vector<Row> rows = {
      {"vorn.floating-accessibility", "vorn.floating-a", QueuePriority::userInitiated,
       [&] { return std::static_pointer_cast<void>(WindowVerdicts::make(ctx, nullptr, nullptr)); }},
      {"vorn.system-dialog", "vorn.system-dia", QueuePriority::userInitiated,
       [&] { return std::static_pointer_cast<void>(std::make_shared<SystemDialogReader>(ctx, nullptr)); }},
      {"com.qorm.vorn.retention", "retention", QueuePriority::utility,
       [&] {
         return std::static_pointer_cast<void>(
             RetentionScheduler::make(ctx, RodaziInstance(home / "Agent"), [](const std::string&) {}));
       }},
      {"corvane.log", "corvane.log", QueuePriority::unspecified,
       [&] {
         return std::static_pointer_cast<void>(
             std::make_shared<FileLogger>(home / "Logs" / "MacCorvane.log", [](std::string_view) {}));
       }},
      {"vorn.mic", "vorn.mic", QueuePriority::userInitiated,
       [&] { return std::static_pointer_cast<void>(MicCoordinator::make(ctx, nullptr, nullptr)); }},
      {"vorn.personal-data", "vorn.personal-d", QueuePriority::userInitiated,
       [&] { return std::static_pointer_cast<void>(std::make_shared<EventKitStore>(ctx, nullptr)); }},
      {"vorn.turns", "vorn.turns", QueuePriority::utility,
       [&] { return std::static_pointer_cast<void>(std::make_shared<AgentTurnStore>(ctx, home / "turns", 8)); }},
  };
  for (const auto& r : rows) {
    auto service = r.start();
    const auto found = named(r.thread, ThreadPriority::niceFor(r.level));
    ASSERT_FALSE(found.empty()) << r.queue << ": no thread named " << r.thread;
    for (const auto& t : found) EXPECT_EQ(t.nice, ThreadPriority::niceFor(r.level)) << r.queue << " " << t.tid;
  }
}

// Work handed to a shared queue of a level: a verdict's time-out (user-initiated)
// and a folder listing of the folder reader's own pool (user-initiated).
TEST_F(HostQueuesTest, HandedOffWorkRunsAtTheLevelItsQueueNames) {
  boost::asio::io_context ctx;
  auto guard = boost::asio::make_work_guard(ctx);
  std::thread pool([&] { ctx.run(); });

  auto verdicts = WindowVerdicts::make(ctx, nullptr, nullptr);
  auto timedOut = std::make_shared<std::promise<Seen>>();
  auto timeOut = timedOut->get_future();
  // No app answers within 10 ms: the time-out answers, from the shared user-initiated queue.
  verdicts->read(7, 4242, "Quiet", 0.01, [timedOut](const WindowReading& reading) {
    if (reading.kind == WindowReading::unknown) timedOut->set_value(here());
  });
  ASSERT_EQ(timeOut.wait_for(30s), std::future_status::ready);
  const auto answered = timeOut.get();
  EXPECT_EQ(answered.name, "vorn.initiated");
  EXPECT_EQ(answered.nice, ThreadPriority::niceFor(QueuePriority::userInitiated));

  // A folder's listing runs on the reader's own pool, at the user-initiated level.
  fs::create_directories(home / "Documents");
  auto listed = std::make_shared<std::promise<Seen>>();
  auto listing = listed->get_future();
  FolderReader::Options options;
  options.directories = [listed](const FolderReader::Path&, const std::optional<FolderReader::Path>&) {
    static std::once_flag once;
    std::call_once(once, [&] { listed->set_value(here()); });
    return FolderReader::Entries(std::vector<FolderEntry>{});
  };
  auto reader = FolderReader::make(ctx, std::move(options));
  boost::asio::co_spawn(
      ctx,
      [reader]() -> boost::asio::awaitable<void> {
        FolderRequest request;
        request.path = "~/Documents";
        (void)co_await reader->listing(request);
      },
      boost::asio::detached);
  EXPECT_EQ(listing.wait_for(30s), std::future_status::ready);
  if (listing.valid() && listing.wait_for(0s) == std::future_status::ready) {
    const auto lister = listing.get();
    EXPECT_EQ(lister.name, "vorn.initiated");
    EXPECT_EQ(lister.nice, ThreadPriority::niceFor(QueuePriority::userInitiated));
  }

  guard.reset();
  ctx.stop();
  pool.join();
}

}  // namespace host_queues
