#include <gtest/gtest.h>

#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <vector>

#include "platform/linux/InstanceLock.h"
#include "platform/linux/Notices.h"

namespace fs = std::filesystem;

namespace {
fs::path scratch(const char* name) {
  auto d = fs::temp_directory_path() / ("vorn-instance-" + std::to_string(::getpid()) + "-" + name);
  fs::remove_all(d);
  return d;
}
}  // namespace

TEST(InstanceLock, OneHolderAtATimeAndReleasedOnDestruction) {
  auto dir = scratch("lock");
  auto path = dir / "host.lock";
  {
    auto first = platform::InstanceLock::tryAcquire(path);
    ASSERT_TRUE(first);
    EXPECT_FALSE(platform::InstanceLock::tryAcquire(path));
    auto moved = std::move(*first);
    EXPECT_FALSE(platform::InstanceLock::tryAcquire(path));
  }
  EXPECT_TRUE(platform::InstanceLock::tryAcquire(path));
  fs::remove_all(dir);
}

TEST(Notices, PostedNamesReachTheListenerOnly) {
  auto dir = scratch("notices");
  auto path = dir / "notices.sock";
  EXPECT_FALSE(platform::postNotice(path, "com.qorm.vorn.openDashboard"));  // nobody listens yet
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::string> got;
  {
    auto listener = platform::NoticeListener::start(path, [&](const std::string& n) {
      std::lock_guard lock(m);
      got.push_back(n);
      cv.notify_all();
    });
    ASSERT_TRUE(listener);
    EXPECT_TRUE(platform::postNotice(path, "com.qorm.vorn.checkUpdates"));
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [&] { return !got.empty(); }));
    EXPECT_EQ(got[0], "com.qorm.vorn.checkUpdates");
  }
  EXPECT_FALSE(fs::exists(path));
  fs::remove_all(dir);
}
