// A volume's eject blocks on the system's answer away from the engine, on a
// thread at the user-initiated level: the owner asked for it and waits.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <future>
#include <optional>

#include "CorvaneCore/ContextThreads.h"
#include "CorvaneCore/ThreadPriority.h"
#include "CorvaneEngine/Desk/VolumeEject.h"

using namespace corvane;

namespace volume_eject_level_test {

struct RecordingVolumes final : platform::MountedVolumes {
  std::promise<int> ejectedAt;
  std::filesystem::path folder() const override { return "/Volumes"; }
  std::optional<std::vector<std::filesystem::path>> mountedVolumeURLs() override { return std::nullopt; }
  std::optional<platform::VolumeResourceValues> values(const std::filesystem::path&) override { return std::nullopt; }
  std::optional<platform::VolumeError> unmountAndEject(const std::filesystem::path&) override {
    ejectedAt.set_value(ThreadPriority::currentNice());
    return std::nullopt;
  }
  int64_t observeMounts(std::function<void()>, std::function<void()>) override { return 0; }
  void stopObserving(int64_t) override {}
};

TEST(VolumeEjectLevel, TheEjectRunsOnAThreadAtTheUserInitiatedLevel) {
  auto volumes = std::make_shared<RecordingVolumes>();
  auto level = volumes->ejectedAt.get_future();
  std::optional<std::optional<platform::VolumeError>> outcome;
  {
    boost::asio::io_context ctx;
    auto ejecting = std::make_shared<WorkspaceVolumes>(volumes, ContextThreads::runner(ctx));
    boost::asio::co_spawn(
        ctx,
        [&, ejecting]() -> boost::asio::awaitable<void> {
          outcome.emplace(co_await ejecting->eject("/Volumes/Disk"));
        },
        boost::asio::detached);
    ctx.poll();
    ASSERT_EQ(level.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(level.get(), ThreadPriority::niceFor(QueuePriority::userInitiated));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!outcome && std::chrono::steady_clock::now() < until) ctx.run_one_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(outcome);
  EXPECT_FALSE(*outcome);
}

}  // namespace volume_eject_level_test
