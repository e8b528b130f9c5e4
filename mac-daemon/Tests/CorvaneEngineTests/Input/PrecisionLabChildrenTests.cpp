// The lab children's book owns the threads that reap them: a book that goes
// ends the children it still has, their exit reports cleared, and waits for
// their reapers; a child that ends by itself is still reported.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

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

}  // namespace precision_lab_children_test
