// Reading the Tailscale status through stand-in tools: what a clean run gives,
// and every way a tool can fail to give a status (missing, failing, too much,
// too slow, lingering after its output ended).
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "CorvaneCore/Files.h"
#include "CorvaneEngine/Iroh/TailscaleStatus.h"
#include "platform/linux/ProcessRunner.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

struct Tools {
  fs::path dir = fs::temp_directory_path() / ("tailscale-tools-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
  platform::ProcessRunner runner;
  Tools() {
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  ~Tools() { fs::remove_all(dir); }
  fs::path tool(const std::string& name, const std::string& body, bool executable = true) {
    const auto path = dir / name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(path, executable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
    return path;
  }
  std::optional<std::string> read(const fs::path& tool, TailscaleStatus::Environment env = {}) {
    return TailscaleStatus::read(runner, tool, env);
  }
};

// The process is gone: reaped, or at most a zombie waiting for its reaper.
// A kill is delivered asynchronously and nobody waits for the grandchild, so
// it is given a moment to die before the check fails.
bool gone(const fs::path& pidFile) {
  const auto text = Files::read(pidFile);
  if (!text || text->empty()) return false;
  const int pid = std::stoi(*text);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    const auto stat = Files::read("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return true;
    const auto close = stat->rfind(')');
    if (close != std::string::npos && close + 2 < stat->size() && (*stat)[close + 2] == 'Z') return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

TEST(TailscaleStatus, ACleanRunGivesWhatTheToolPrinted) {
  Tools t;
  EXPECT_EQ(t.read(t.tool("args", R"(printf '%s %s' "$1" "$2")")), "status --json");
  // The inherited environment is passed; TERM is added only where it is missing.
  const auto term = t.tool("term", R"(printf '%s|%s' "$TERM" "$KEPT")");
  EXPECT_EQ(t.read(term, {{"KEPT", "yes"}}), "dumb|yes");
  EXPECT_EQ(t.read(term, {{"TERM", "xterm-256color"}}), "xterm-256color|");
  // Standard input is the null device: a tool that reads it sees its end at once.
  EXPECT_EQ(t.read(t.tool("stdin", "cat; printf done")), "done");
  EXPECT_EQ(TailscaleStatus::environment({{"TERM", "vt100"}}).at("TERM"), "vt100");
}

TEST(TailscaleStatus, AToolThatGivesNoStatusGivesNothing) {
  Tools t;
  EXPECT_EQ(t.read(t.dir / "absent"), std::nullopt);
  EXPECT_EQ(t.read(t.tool("plain", "printf '{}'", false)), std::nullopt);
  EXPECT_EQ(t.read(t.dir), std::nullopt);  // a folder
  EXPECT_EQ(t.read(t.tool("fails", "printf '{}'; exit 1")), std::nullopt);
  EXPECT_EQ(t.read(t.tool("huge", "head -c 4194305 /dev/zero")), std::nullopt);
  EXPECT_EQ(t.read(t.tool("fits", "head -c 4194304 /dev/zero")).value_or("").size(), TailscaleStatus::maxOutput);
}

TEST(TailscaleStatus, OneBudgetCoversTheOutputAndTheExit) {
  Tools t;
  // One tool never ends its output; the other closes it and lingers. Both are
  // ended at the budget, their process groups with them, and reaped.
  const auto slow = t.tool("slow", "printf partial; sleep 5 & echo $! > " + (t.dir / "slow.pid").string() + "; wait");
  const auto lingering =
      t.tool("lingering", "exec >&-; sleep 5 & echo $! > " + (t.dir / "lingering.pid").string() + "; wait");
  std::optional<std::string> slowResult = "unset", lingeringResult = "unset";
  std::thread a([&] { slowResult = t.read(slow); });
  std::thread b([&] { lingeringResult = t.read(lingering); });
  a.join();
  b.join();
  EXPECT_EQ(slowResult, std::nullopt);
  EXPECT_EQ(lingeringResult, std::nullopt);
  EXPECT_TRUE(gone(t.dir / "slow.pid"));
  EXPECT_TRUE(gone(t.dir / "lingering.pid"));
}

}  // namespace
}  // namespace corvane
