#include <gtest/gtest.h>

#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <filesystem>
#include <optional>
#include <thread>

#include "CorvaneCore/Async.h"

#include "CorvaneEngine/Desk/ControlCenterTools.h"

using namespace corvane;

namespace control_center_tools_tests {

// Runs one awaitable to its end on a real clock.
template <class T>
T finish(boost::asio::awaitable<T> task) {
  boost::asio::io_context ctx;
  auto future = boost::asio::co_spawn(ctx, std::move(task), boost::asio::use_future);
  ctx.run();
  return future.get();
}

struct RealTool {
  std::string name;
  std::string path;
  std::vector<std::string> arguments;
  ToolResult launched;
  std::optional<std::string> run;
  std::optional<std::string> capture;
};

TEST(ControlCenterTools, RealProgramsGiveTheirStatusOutputAndTexts) {
  const std::vector<RealTool> cases = {
      {"exit 1 without output", "/bin/sh", {"-c", "exit 1"}, {1, "", ""}, "sh exited with 1", std::nullopt},
      {"success with output", "/bin/sh", {"-c", "printf '\\n  two words \\n\\n'"}, {0, "\n  two words \n\n", ""},
       std::nullopt, "  two words "},
      {"standard error trimmed", "/bin/sh", {"-c", "echo ' refused here ' >&2; exit 3"}, {3, "", " refused here \n"},
       "refused here", std::nullopt},
      {"standard error trimmed of every kind of blank", "/bin/sh",
       {"-c", "printf '\\302\\240refused\\342\\200\\250' >&2; exit 2"}, {2, "", "\u00a0refused\u2028"}, "refused",
       std::nullopt},
      {"sleeps past the limit", "/bin/sh", {"-c", "echo early; exec sleep 30"}, {std::nullopt, "early\n", ""},
       "sh did not answer in time", std::nullopt},
      {"cannot start", "/nonexistent/networksetup", {}, {-1, "", ""}, "networksetup exited with -1", std::nullopt},
      {"output trimmed of line ends of every kind, not of blanks", "/bin/sh",
       {"-c", "printf '\\v\\f\\302\\205 kept \\342\\200\\251\\r\\n'"}, {0, "\v\f\u0085 kept \u2029\r\n", ""},
       std::nullopt, " kept "},
      {"invalid UTF-8 reads as empty", "/bin/sh", {"-c", "printf 'ok\\377'; printf '\\300\\200' >&2"}, {0, "", ""},
       std::nullopt, ""},
  };
  const ToolRunner tools(nullptr, nullptr, std::chrono::milliseconds(300));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(finish(tools.launch(c.path, c.arguments)), c.launched);
    EXPECT_EQ(finish(tools.run(c.path, c.arguments)), c.run);
    EXPECT_EQ(finish(tools.capture(c.path, c.arguments)), c.capture);
  }
}

// Unset, the blocking runner is the caller's context's: a tool still running when that context ends is waited for,
// so its answer never reaches a context that is gone.
TEST(ControlCenterTools, AToolStillRunningWhenItsContextEndsIsWaitedFor) {
  const auto folder = std::filesystem::temp_directory_path() / ("vorn-tools-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const auto marker = folder / "done";
  std::filesystem::remove(marker);
  {
    boost::asio::io_context ctx;
    const ToolRunner tools(nullptr, nullptr, std::chrono::seconds(10));
    boost::asio::co_spawn(ctx, tools.run("/bin/sh", {"-c", "sleep 0.2; : > \"$0\"", marker.string()}),
                          boost::asio::detached);
    ctx.poll();
  }
  EXPECT_TRUE(std::filesystem::exists(marker));
  std::filesystem::remove_all(folder);
}

// The limit counts the machine's sleep: a tool that hangs while the Mac sleeps
// past the 4 s is ended as it wakes, though the host clock stood still.
TEST(ControlCenterTools, TheLimitCountsTheMachinesSleep) {
  const auto folder = std::filesystem::temp_directory_path() / ("vorn-tools-sleep-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const auto marker = folder / "started";
  std::filesystem::remove(marker);
  {
    boost::asio::io_context ctx;
    VirtualTimeDriver driver(ctx);
    const ToolRunner tools(nullptr, nullptr, std::chrono::seconds(4));
    std::optional<ToolResult> result;
    boost::asio::co_spawn(
        ctx,
        [&]() -> boost::asio::awaitable<void> {
          result = co_await tools.launch("/bin/sh", {"-c", ": > \"$0\"; exec sleep 30", marker.string()});
        },
        boost::asio::detached);
    driver.poll();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!std::filesystem::exists(marker) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(std::filesystem::exists(marker));
    const auto before = HostClock::now();
    driver.sleepMachine(std::chrono::seconds(5));
    while (!result && std::chrono::steady_clock::now() < until) {
      driver.poll();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(HostClock::now(), before);
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->status) << "ended by the runner's terminate request";
  }
  std::filesystem::remove_all(folder);
}

TEST(ControlCenterTools, Utf8CheckRejectsOverlongsSurrogatesAndCutSequences) {
  EXPECT_TRUE(ToolRunner::validUtf8("Caf\xC3\xA9 \xF0\x9F\x8E\xB5"));
  EXPECT_FALSE(ToolRunner::validUtf8("\xC0\xAF"));          // overlong "/"
  EXPECT_FALSE(ToolRunner::validUtf8("\xED\xA0\x80"));      // a surrogate
  EXPECT_FALSE(ToolRunner::validUtf8("\xE2\x82"));          // cut short
  EXPECT_FALSE(ToolRunner::validUtf8("\xF4\x90\x80\x80"));  // past U+10FFFF
}

}  // namespace control_center_tools_tests
