#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <limits>
#include <string>

#include "CorvaneCore/Async.h"
#include "CorvanePrivate/CorvaneLockScreen.h"
#include "CorvanePrivate/Spawn/SpawnDisclaimed.h"
#include "CorvanePrivate/CorvaneVirtualDisplay.h"
#include "CorvanePrivate/CorvaneWindows.h"
#include "platform/sim/SimMac.h"

using namespace corvane;
using namespace std::chrono_literals;

namespace {

constexpr platform::Pid kShimTextPad = 401;
constexpr int64_t kShimNotes = 101;

struct PrivateShimTest : ::testing::Test {
  boost::asio::io_context ctx;
  VirtualTimeDriver driver{ctx};
  std::shared_ptr<platform::sim::SimMac> mac = platform::sim::SimMac::withDefaultScene(ctx);

  bool await(boost::asio::awaitable<bool> task) {
    auto out = std::make_shared<std::optional<bool>>();
    boost::asio::co_spawn(
        ctx, [task = std::move(task), out]() mutable -> boost::asio::awaitable<void> { *out = co_await std::move(task); },
        boost::asio::detached);
    driver.runUntilIdle();
    EXPECT_TRUE(out->has_value());
    return out->value_or(false);
  }
  platform::Rect frameOf(int64_t window) {
    auto el = CorvaneCopyWindowElement(*mac, kShimTextPad, window);
    EXPECT_TRUE(el);
    if (!el) return {};
    auto p = std::get<platform::Point>(mac->copyAttributeValue(*el, platform::AX::position).value);
    auto z = std::get<platform::Size>(mac->copyAttributeValue(*el, platform::AX::size).value);
    return {p.x, p.y, z.width, z.height};
  }
};

TEST(CorvaneVirtualDisplayShape, ModesAndPhysicalSize) {
  struct Row {
    uint32_t w, h;
    std::array<uint32_t, 6> modes;  // third, two thirds, whole: width and height
    double mmWide, mmHigh;
  };
  const Row rows[] = {{4608, 6144, {1536, 2048, 3072, 4096, 4608, 6144}, 307.2, 409.6},
                      {1001, 601, {332, 200, 666, 400, 1001, 601}, 1001 / 15.0, 601 / 15.0}};
  for (const auto& row : rows) {
    const auto d = CorvaneVirtualDisplay::descriptor("Vorn", row.w, row.h, 7);
    EXPECT_NEAR(d.sizeInMillimeters.width, row.mmWide, 1e-9);
    EXPECT_NEAR(d.sizeInMillimeters.height, row.mmHigh, 1e-9);
    EXPECT_TRUE(CorvaneVirtualDisplay::isOwn(d.vendorID, d.productID));
    EXPECT_EQ(d.serialNum, 7u);
    const auto s = CorvaneVirtualDisplay::settings(row.w, row.h, 90);
    EXPECT_TRUE(s.hiDPI);
    ASSERT_EQ(s.modes.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(s.modes[i].width, row.modes[2 * i]) << row.w << " mode " << i;
      EXPECT_EQ(s.modes[i].height, row.modes[2 * i + 1]) << row.w << " mode " << i;
      EXPECT_EQ(s.modes[i].refreshRate, 90);
    }
  }
}

TEST_F(PrivateShimTest, DisplaysWithoutASerialTakeTheNextOfTheCounter) {
  auto first = CorvaneVirtualDisplay::make(mac, "Vorn", 1200, 800);
  auto second = CorvaneVirtualDisplay::make(mac, "Vorn", 1200, 800, 120);
  ASSERT_TRUE(first && second);
  auto made = mac->journal("display.virtual.create");
  ASSERT_EQ(made.size(), 2u);
  const auto a = made[0].detail.at("serial").to_number<int64_t>();
  const auto b = made[1].detail.at("serial").to_number<int64_t>();
  EXPECT_GE(a, int64_t(CorvaneVirtualDisplay::firstSerial));
  EXPECT_EQ(b, a + 1);
  EXPECT_EQ(second->requestedRefreshRate(), 120);
  EXPECT_EQ(first->pixelWidth(), 1200u);
}

TEST_F(PrivateShimTest, HiDPISwitchWaitsForTheModeWithoutBlocking) {
  auto display = CorvaneVirtualDisplay::make(mac, "Vorn", 4608, 6144, 60, 5000);
  ASSERT_TRUE(display);
  const auto began = HostClock::now();
  ASSERT_TRUE(await(display->switchToHiDPI()));
  EXPECT_LT(HostClock::now() - began, 2500ms);
  EXPECT_EQ(mac->bounds(display->displayID()).width, 2304);  // the 2x mode's point width
  EXPECT_EQ(display->currentRefreshRate(), 60);

  // A width no 2x mode has: 25 looks, 100 ms apart, then false.
  const auto again = HostClock::now();
  EXPECT_FALSE(await(display->switchToHiDPI(1234)));
  EXPECT_EQ(HostClock::now() - again, 2400ms);

  display->destroy();
  EXPECT_EQ(display->displayID(), 0u);
  EXPECT_EQ(display->currentRefreshRate(), 0);
}

TEST_F(PrivateShimTest, ADisplayWithoutTwoXModesIsLookedAtTwentyFiveTimes) {
  mac->setVirtualDisplaysHiDPI(false);
  auto display = CorvaneVirtualDisplay::make(mac, "Vorn", 4608, 6144, 60, 5001);
  ASSERT_TRUE(display);
  // Not registered yet: nothing is listed, a 2x mode may still come.
  EXPECT_EQ(display->applyHiDPIMode(4608, 0), std::nullopt);
  EXPECT_TRUE(display->mayTurnHiDPI());
  driver.runFor(400ms);
  ASSERT_FALSE(mac->copyAllDisplayModes(display->displayID(), true).empty());
  EXPECT_FALSE(display->mayTurnHiDPI());
  EXPECT_EQ(display->applyHiDPIMode(4608, 0), std::nullopt) << "one look finds no 2x mode, and says nothing more";
  const auto began = HostClock::now();
  EXPECT_FALSE(await(display->switchToHiDPI()));
  EXPECT_EQ(HostClock::now() - began, 2400ms) << "25 looks, 100 ms apart";
  EXPECT_EQ(mac->bounds(display->displayID()).width, 4608) << "left in its 1x mode";

  // Before it registers too: the same 25 looks.
  auto late = CorvaneVirtualDisplay::make(mac, "Vorn", 4608, 6144, 60, 5002);
  ASSERT_TRUE(late);
  const auto again = HostClock::now();
  EXPECT_FALSE(await(late->switchToHiDPI()));
  EXPECT_EQ(HostClock::now() - again, 2400ms);

  // A display with 2x modes keeps its answer.
  mac->setVirtualDisplaysHiDPI(true);
  auto hiDPI = CorvaneVirtualDisplay::make(mac, "Vorn", 4608, 6144, 60, 5003);
  driver.runFor(400ms);
  EXPECT_TRUE(hiDPI->mayTurnHiDPI());
  hiDPI->destroy();
  EXPECT_FALSE(hiDPI->mayTurnHiDPI()) << "a destroyed display turns nothing";
}

TEST_F(PrivateShimTest, WindowsAreFoundOnlyByTheirOwnNumbers) {
  ASSERT_TRUE(CorvaneCopyWindowElement(*mac, kShimTextPad, kShimNotes));
  EXPECT_EQ(CorvaneWindowIdentifier(*mac, *CorvaneCopyWindowElement(*mac, kShimTextPad, kShimNotes)), kShimNotes);
  const int64_t wrap = int64_t(1) << 32;
  struct Row {
    int64_t pid, window;
  };
  // Values that a 32-bit cut would turn into TextPad's window 101.
  const Row misses[] = {{kShimTextPad + wrap, kShimNotes}, {kShimTextPad, kShimNotes + wrap}, {kShimTextPad, 0}, {0, kShimNotes},
                        {-1, kShimNotes},           {kShimTextPad, -1},            {kShimTextPad, 999}};
  for (const auto& row : misses) {
    EXPECT_FALSE(CorvaneCopyWindowElement(*mac, row.pid, row.window)) << row.pid << " " << row.window;
    EXPECT_FALSE(CorvaneSetWindowFrame(*mac, row.pid, row.window, 10, 40, 500, 400));
    EXPECT_FALSE(CorvaneRestoreMinimizedWindow(*mac, row.pid, row.window));
  }
  mac->setWindowUnnumbered(kShimNotes, true);
  EXPECT_FALSE(CorvaneCopyWindowElement(*mac, kShimTextPad, kShimNotes));
  EXPECT_FALSE(CorvaneSetWindowFrame(*mac, kShimTextPad, kShimNotes, 10, 40, 500, 400));
}

TEST_F(PrivateShimTest, PlacingAnswersWhetherTheWindowStandsWhereAsked) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Row {
    const char* what;
    std::optional<platform::Size> minSize;
    bool resizable, movable;
    platform::Rect asked;
    bool placed;
  };
  const Row rows[] = {
      {"free", std::nullopt, true, true, {40, 60, 640, 480}, true},
      {"too small", platform::Size{700, 500}, true, true, {40, 60, 640, 480}, false},
      {"at its least size", platform::Size{640, 480}, true, true, {30, 50, 640, 480}, true},
      {"not resizable", std::nullopt, false, true, {40, 60, 300, 200}, false},
      {"not movable", std::nullopt, true, false, {300, 300, 800, 600}, false},
      {"not a frame", std::nullopt, true, true, {nan, 60, 640, 480}, false},
  };
  for (const auto& row : rows) {
    mac->setWindowBounds(kShimNotes, {120, 70, 800, 600});
    mac->setWindowLimits(kShimNotes, row.minSize, row.resizable, row.movable);
    EXPECT_EQ(CorvaneSetWindowFrame(*mac, kShimTextPad, kShimNotes, row.asked.x, row.asked.y, row.asked.width,
                                    row.asked.height),
              row.placed)
        << row.what;
    if (row.placed) EXPECT_EQ(frameOf(kShimNotes), row.asked) << row.what;
  }
  // A refused size still moved the window: the answer is about the whole frame.
  mac->setWindowBounds(kShimNotes, {120, 70, 800, 600});
  mac->setWindowLimits(kShimNotes, platform::Size{700, 500}, true, true);
  EXPECT_FALSE(CorvaneSetWindowFrame(*mac, kShimTextPad, kShimNotes, 40, 60, 640, 480));
  EXPECT_EQ(frameOf(kShimNotes), (platform::Rect{40, 60, 700, 500}));
}

TEST_F(PrivateShimTest, RestoringAMinimizedWindowAnswersTheSystemsResult) {
  auto window = *CorvaneCopyWindowElement(*mac, kShimTextPad, kShimNotes);
  ASSERT_EQ(mac->setAttributeValue(window, platform::AX::minimized, platform::AXValue(true)),
            platform::AXError::success);
  platform::sim::Fault refusal;
  refusal.code = int64_t(platform::AXError::cannotComplete);
  mac->inject(std::string("ax.set.") + platform::AX::minimized, refusal);
  EXPECT_FALSE(CorvaneRestoreMinimizedWindow(*mac, kShimTextPad, kShimNotes));
  EXPECT_EQ(std::get<bool>(mac->copyAttributeValue(window, platform::AX::minimized).value), true);
  mac->clearFaults();
  EXPECT_TRUE(CorvaneRestoreMinimizedWindow(*mac, kShimTextPad, kShimNotes));
  EXPECT_EQ(std::get<bool>(mac->copyAttributeValue(window, platform::AX::minimized).value), false);
}

TEST_F(PrivateShimTest, LockingTheScreen) {
  platform::sim::Fault refusal;
  refusal.code = 5;
  refusal.count = 1;
  mac->inject("lock.now", refusal);
  EXPECT_FALSE(CorvaneLockScreen(*mac));
  EXPECT_FALSE(mac->isLocked());
  EXPECT_TRUE(CorvaneLockScreen(*mac));
  EXPECT_TRUE(mac->isLocked());
}

TEST(CorvaneSpawnDisclaimedTest, WaitsForTheChildAndLeavesItNoInheritedDescriptors) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);  // inherited by default: the spawn must close them
  const std::string script = "test -e /proc/self/fd/" + std::to_string(pipeFds[1]) +
                             " && exit 9; read line; test -z \"$line\" || exit 8; exit 3";
  char sh[] = "/bin/sh", dashC[] = "-c";
  std::string body = script;
  char* argv[] = {sh, dashC, body.data(), nullptr};
  char* envp[] = {nullptr};
  int status = -1;
  const int32_t child = ::CorvaneSpawnDisclaimed("/bin/sh", argv, envp, &status);
  close(pipeFds[0]);
  close(pipeFds[1]);
  ASSERT_GT(child, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);  // no pipe end, and standard input is /dev/null

  errno = 0;
  char missing[] = "/nonexistent/program";
  char* argv2[] = {missing, nullptr};
  EXPECT_EQ(::CorvaneSpawnDisclaimed(missing, argv2, envp, nullptr), -1);
  EXPECT_EQ(errno, ENOENT);
}

}  // namespace
