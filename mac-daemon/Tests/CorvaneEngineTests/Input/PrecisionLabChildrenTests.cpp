// The lab children's book owns the threads that reap them: a book that goes
// ends the children it still has, their exit reports cleared, and waits for
// their reapers; a child that ends by itself is still reported.
#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "../Folders/FolderScratch.h"
#include "CorvaneEngine/Input/PrecisionLabChildren.h"

using namespace corvane;
namespace fs = std::filesystem;

namespace precision_lab_children_test {

// A stand-in for the host's own executable: a child that runs until ended, or for `seconds`.
fs::path labProgram(const fs::path& folder, const std::string& seconds) {
  const auto path = folder / "lab.sh";
  std::ofstream(path) << "#!/bin/sh\nexec sleep " << seconds << "\n";
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

bool alive(int32_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

TEST(PrecisionLabChildren, ABookThatGoesEndsItsChildrenAndWaitsForTheirReapers) {
  const auto folder = test::scratchFolder("vorn-lab-children");
  auto labs = PrecisionLabChildren::make({.executable = labProgram(folder, "60"), .adoptWindow = nullptr});
  auto reports = std::make_shared<std::atomic<int>>(0);
  const int32_t pid = labs->spawn([reports](int32_t) { ++*reports; });
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(alive(pid));
  labs.reset();
  // Reaped by the time the book is gone: the process id no longer exists.
  EXPECT_FALSE(alive(pid));
  EXPECT_EQ(reports->load(), 0);
  fs::remove_all(folder);
}

TEST(PrecisionLabChildren, AChildThatEndsByItselfIsReportedOnce) {
  const auto folder = test::scratchFolder("vorn-lab-children");
  auto labs = PrecisionLabChildren::make({.executable = labProgram(folder, "0"), .adoptWindow = nullptr});
  auto reports = std::make_shared<std::atomic<int>>(0);
  auto reported = std::make_shared<std::atomic<int32_t>>(0);
  const int32_t pid = labs->spawn([reports, reported](int32_t which) {
    *reported = which;
    ++*reports;
  });
  ASSERT_GT(pid, 0);
  for (int i = 0; i < 2000 && reports->load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(reports->load(), 1);
  EXPECT_EQ(reported->load(), pid);
  labs.reset();
  EXPECT_EQ(reports->load(), 1);
  fs::remove_all(folder);
}

// Closing by window: a registered child's window ends that child and nothing
// else; any other number goes to the windows this process shows itself.
TEST(PrecisionLabChildren, ClosingByWindowEndsItsChildElseClosesAWindowOfThisProcess) {
  const auto folder = test::scratchFolder("vorn-lab-children");
  struct Case {
    const char* name;
    int64_t windowId;
    bool childEnds;
    std::vector<int64_t> shownClosed;
  } cases[] = {
      {"the child's window", 7001, true, {}},
      {"a window no child shows", 7002, false, {7002}},
  };
  for (const auto& c : cases) {
    std::vector<int64_t> shownClosed;
    auto labs = PrecisionLabChildren::make({.executable = labProgram(folder, "60"),
                                            .adoptWindow = nullptr,
                                            .closeShown = [&](int64_t id) {
                                              shownClosed.push_back(id);
                                              return true;
                                            }});
    auto reports = std::make_shared<std::atomic<int>>(0);
    const int32_t pid = labs->spawn([reports](int32_t) { ++*reports; });
    ASSERT_GT(pid, 0) << c.name;
    labs->remember(7001, pid);
    labs->close(c.windowId);
    EXPECT_EQ(shownClosed, c.shownClosed) << c.name;
    EXPECT_EQ(labs->children(), c.childEnds ? std::vector<int32_t>{} : std::vector<int32_t>{pid}) << c.name;
    EXPECT_EQ(labs->windowIds().count(pid), c.childEnds ? 0u : 1u) << c.name;
    labs.reset();
    EXPECT_FALSE(alive(pid)) << c.name;
    EXPECT_EQ(reports->load(), 0) << c.name << ": an end the host asked for is no exit";
  }
  // A book without windows of its own closes nothing for a number no child shows.
  auto plain = PrecisionLabChildren::make({.executable = labProgram(folder, "60"), .adoptWindow = nullptr});
  const int32_t pid = plain->spawn([](int32_t) {});
  ASSERT_GT(pid, 0);
  plain->remember(7001, pid);
  plain->close(7002);
  EXPECT_EQ(plain->children(), std::vector<int32_t>{pid});
  fs::remove_all(folder);
}

// Reads a whole file; empty when it is missing.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

// Puts `fd` at one of this process's standard descriptors until the holder goes.
struct StandIn {
  int target, saved;
  StandIn(int fd, int at) : target(at), saved(::dup(at)) {
    ::dup2(fd, at);
    ::close(fd);
  }
  ~StandIn() {
    ::dup2(saved, target);
    ::close(saved);
  }
};

TEST(PrecisionLabChildren, AChildGetsTheSwitchAndTheHostsOwnStreamsFolderAndEnvironment) {
  const auto folder = test::scratchFolder("vorn-lab-children");
  const auto record = folder / "record";
  const auto path = folder / "lab.sh";
  std::ofstream(path) << "#!/bin/sh\n"
                      << "read line\n"
                      << "printf '%s|%s|%s|%s\\n' \"$line\" \"$*\" \"$(pwd)\" \"$VORN_LAB_PROBE\" > '" << record.string()
                      << "'\n"
                      << "echo to-output\n"
                      << "echo to-errors >&2\n";
  fs::permissions(path, fs::perms::owner_all);
  auto labs = PrecisionLabChildren::make({.executable = path, .adoptWindow = nullptr});
  auto reports = std::make_shared<std::atomic<int>>(0);
  const auto cwd = fs::current_path();
  int32_t pid = 0;
  int input[2] = {-1, -1};
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, input), 0);
  {
    // What the host has as its streams, folder and environment when it starts the child.
    StandIn in(input[0], 0);
    StandIn out(::open((folder / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
    StandIn err(::open((folder / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
    fs::current_path(folder);
    ::setenv("VORN_LAB_PROBE", "kept", 1);
    pid = labs->spawn([reports](int32_t) { ++*reports; });
    ::unsetenv("VORN_LAB_PROBE");
    fs::current_path(cwd);
  }
  ASSERT_GT(pid, 0);
  // A child on the null device has no reader here: the line is refused, not a signal.
  EXPECT_EQ(::send(input[1], "from-input\n", 11, MSG_NOSIGNAL), 11);
  ::close(input[1]);
  for (int i = 0; i < 2000 && reports->load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(reports->load(), 1);
  EXPECT_EQ(slurp(record), "from-input|--precision-lab|" + fs::canonical(folder).string() + "|kept\n");
  EXPECT_EQ(slurp(folder / "out"), "to-output\n");
  EXPECT_EQ(slurp(folder / "err"), "to-errors\n");
  fs::remove_all(folder);
}

}  // namespace precision_lab_children_test
