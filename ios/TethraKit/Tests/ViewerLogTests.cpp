#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "TethraKit/Log/ViewerLog.h"

using namespace tethra;
namespace fs = std::filesystem;

namespace {

struct ViewerLogScratch {
  fs::path root;
  ViewerLogScratch() {
    root = fs::temp_directory_path() / ("viewerlog-" + std::to_string(::getpid()) + "-" +
                                        std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(root);
  }
  ~ViewerLogScratch() {
    std::error_code ec;
    fs::permissions(root, fs::perms::owner_all, ec);
    fs::remove_all(root, ec);
  }
};

std::string viewerLogSlurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The test program's process-wide log goes to a scratch file, never to the
// user's Library; set before main, so before anything can log.
// ctest runs every test in its own process, so each scratch folder goes when
// its process ends (only in the process that made it: a forked child's exit
// must not take its parent's log away).
pid_t viewerLogProcessOwner = 0;

void removeViewerLogProcessFolder() {
  if (::getpid() != viewerLogProcessOwner) return;
  std::error_code ec;
  fs::remove_all(fs::temp_directory_path() / ("tethrakit-tests-" + std::to_string(viewerLogProcessOwner)), ec);
}

const std::string viewerLogProcessFile = [] {
  viewerLogProcessOwner = ::getpid();
  std::string path = (fs::temp_directory_path() / ("tethrakit-tests-" + std::to_string(viewerLogProcessOwner)) / "VornViewer.log").string();
  ::setenv("VORN_VIEWER_LOG", path.c_str(), 1);
  std::atexit(removeViewerLogProcessFolder);
  return path;
}();

}  // namespace

TEST(ViewerLog, FirstLineCreatesTheFoldersAndAPrivateFileWithOnlyThatLine) {
  ViewerLogScratch scratch;
  fs::path file = scratch.root / "Library" / "Logs" / "VornViewer.log";
  ViewerLogFile log(file.string());
  log.write("2026-12-17 10:00:00.000 primeira linha\n");
  EXPECT_EQ(viewerLogSlurp(file), "2026-12-17 10:00:00.000 primeira linha\n");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  log.write("second\n");
  EXPECT_EQ(viewerLogSlurp(file), "2026-12-17 10:00:00.000 primeira linha\nsecond\n");
}

TEST(ViewerLog, RotatesOnlyAboveTheLimitReplacingTheOlderGeneration) {
  ViewerLogScratch scratch;
  fs::path file = scratch.root / "deep" / "custom.txt";  // an override path gets ".1" after it
  ViewerLogFile log(file.string());
  EXPECT_EQ(log.rotatedPath(), file.string() + ".1");
  fs::create_directories(file.parent_path());
  { std::ofstream(file.string() + ".1") << "ancient\n"; }
  { std::ofstream(file, std::ios::binary) << std::string(ViewerLog::rotateAbove, 'a'); }
  log.write("at the limit\n");
  EXPECT_EQ(fs::file_size(file), static_cast<uintmax_t>(ViewerLog::rotateAbove) + 13);
  EXPECT_EQ(viewerLogSlurp(file.string() + ".1"), "ancient\n");

  fs::resize_file(file, ViewerLog::rotateAbove + 1);
  log.write("fresh\n");
  EXPECT_EQ(viewerLogSlurp(file), "fresh\n");
  EXPECT_EQ(fs::file_size(file.string() + ".1"), static_cast<uintmax_t>(ViewerLog::rotateAbove) + 1);
}

TEST(ViewerLog, AnUnwritablePathWritesNothingAndThrowsNothing) {
  ViewerLogScratch scratch;
  // A regular file where a folder should be stops even a privileged writer.
  fs::path blocker = scratch.root / "blocker";
  { std::ofstream(blocker) << "not a folder"; }
  ViewerLogFile underAFile((blocker / "Logs" / "VornViewer.log").string());
  underAFile.write("lost\n");
  fs::path folder = scratch.root / "folder";
  fs::create_directories(folder);
  ViewerLogFile onAFolder(folder.string());
  onAFolder.write("lost\n");
  ViewerLogFile empty("");
  empty.write("lost\n");
  EXPECT_EQ(viewerLogSlurp(blocker), "not a folder");
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_TRUE(fs::is_empty(folder));
  if (::geteuid() != 0) {
    fs::path locked = scratch.root / "locked";
    fs::create_directories(locked);
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    ViewerLogFile inside((locked / "Logs" / "VornViewer.log").string());
    inside.write("lost\n");
    EXPECT_FALSE(fs::exists(locked / "Logs"));
  }
}

TEST(ViewerLog, TwoProcessesAppendingLeaveOnlyWholeLines) {
  ViewerLogScratch scratch;
  fs::path file = scratch.root / "shared.log";
  const std::string parentLine = "parent " + std::string(200, 'p') + "\n";
  const std::string childLine = "child " + std::string(200, 'c') + "\n";
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ViewerLogFile log(file.string());
    for (int i = 0; i < 1000; ++i) log.write(childLine);
    ::_exit(0);
  }
  ViewerLogFile log(file.string());
  for (int i = 0; i < 1000; ++i) log.write(parentLine);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  std::istringstream in(viewerLogSlurp(file));
  std::string line;
  int parents = 0, children = 0, other = 0;
  while (std::getline(in, line)) {
    line += '\n';
    if (line == parentLine) ++parents;
    else if (line == childLine) ++children;
    else ++other;
  }
  EXPECT_EQ(parents, 1000);
  EXPECT_EQ(children, 1000);
  EXPECT_EQ(other, 0);
}

TEST(ViewerLog, QueuedLinesLandInOrderAfterFlush) {
  ViewerLogScratch scratch;
  fs::path file = scratch.root / "Logs" / "q.log";
  std::string expected;
  {
    ViewerLogQueue queue(file.string());
    // Lines of up to 1.5 KiB, about 150 KiB in all, queued faster than the
    // worker writes them: no line may be cut, doubled or reordered.
    for (int i = 0; i < 200; ++i) {
      std::string line = "linha " + std::to_string(i) + " " + std::string((i * 7919) % 1500, 'x') + "\n";
      expected += line;
      queue.enqueue(line);
    }
    queue.flush();
    EXPECT_EQ(viewerLogSlurp(file), expected);
    queue.enqueue("last\n");
  }  // the queue writes what it holds before it stops
  EXPECT_EQ(viewerLogSlurp(file), expected + "last\n");
}

// The threads of this process that carry `name`.
static long viewerLogThreadsNamed(const std::string& name) {
  long n = 0;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string line;
    if (std::getline(comm, line) && line == name) ++n;
  }
  return n;
}

TEST(ViewerLog, TheWriterIsAThreadNamedForTheLog) {
  ViewerLogScratch scratch;
  const long before = viewerLogThreadsNamed("vorn.viewer.log");
  {
    ViewerLogQueue queue((scratch.root / "named.log").string());
    queue.enqueue("one\n");
    queue.flush();
    EXPECT_EQ(viewerLogThreadsNamed("vorn.viewer.log"), before + 1);
  }
  EXPECT_EQ(viewerLogThreadsNamed("vorn.viewer.log"), before);
}

TEST(ViewerLog, ABurstOfQueuedLinesRotatesBeforeTheLineAfterTheLimit) {
  ViewerLogScratch scratch;
  fs::path file = scratch.root / "burst.log";
  { std::ofstream(file, std::ios::binary) << std::string(ViewerLog::rotateAbove - 10, 'a'); }
  const std::string line = std::string(99, 'b') + "\n";
  {
    ViewerLogQueue queue(file.string());
    // Queued at once, as a burst from a busy client would be: still each line
    // finds the file as the line before it left it.
    for (int i = 0; i < 50; ++i) queue.enqueue(line);
    queue.flush();
  }
  // The first line takes the old file past its bound; the next one moves it away.
  EXPECT_EQ(fs::file_size(file.string() + ".1"), static_cast<uintmax_t>(ViewerLog::rotateAbove - 10 + line.size()));
  EXPECT_EQ(fs::file_size(file), 49 * line.size());
}

TEST(ViewerLog, StampAndFileLineInLocalTime) {
  // Midday local time, built through mktime so the test holds in any zone.
  std::tm tm{};
  tm.tm_year = 2025 - 1900;
  tm.tm_mon = 2;
  tm.tm_mday = 14;
  tm.tm_hour = 9;
  tm.tm_min = 26;
  tm.tm_sec = 53;
  tm.tm_isdst = -1;
  auto t = std::chrono::system_clock::from_time_t(std::mktime(&tm)) + std::chrono::milliseconds(589);
  EXPECT_EQ(ViewerLog::stamp(t), "2025-03-14 09:26:53.589");
  EXPECT_EQ(ViewerLog::stamp(t + std::chrono::milliseconds(411)), "2025-03-14 09:26:54.000");
  EXPECT_EQ(ViewerLog::fileLine(t, "a\nb"), "2025-03-14 09:26:53.589 a\nb\n");
}

TEST(ViewerLog, PathRule) {
  EXPECT_EQ(ViewerLog::resolvePath("/tmp/x/v.log", "/home/u"), "/tmp/x/v.log");
  EXPECT_EQ(ViewerLog::resolvePath("rel.log", "/home/u"), "rel.log");
  EXPECT_EQ(ViewerLog::resolvePath(nullptr, "/home/u"), "/home/u/Library/Logs/VornViewer.log");
  EXPECT_EQ(ViewerLog::resolvePath("", "/home/u"), "/home/u/Library/Logs/VornViewer.log");
  EXPECT_EQ(ViewerLog::resolvePath(nullptr, nullptr), std::nullopt);
  EXPECT_EQ(ViewerLog::rotatedPath(), ViewerLog::filePath() + ".1");
}

TEST(ViewerLog, ProcessLogStampsLinesAndKeepsTheirOrder) {
  ASSERT_EQ(ViewerLog::filePath(), viewerLogProcessFile);
  const std::string marker = "teste " + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
  ViewerLog::log(marker + " · um");
  ViewerLog::log(marker + " · dois");
  ViewerLog::log("c9", marker + " · três");  // a component's line under its tag
  ViewerLog::flush();
  std::string content = viewerLogSlurp(viewerLogProcessFile);
  auto first = content.find(marker + " · um\n");
  auto second = content.find(marker + " · dois\n");
  auto third = content.find(" [c9] " + marker + " · três\n");
  ASSERT_NE(first, std::string::npos);
  ASSERT_NE(second, std::string::npos);
  ASSERT_NE(third, std::string::npos);
  EXPECT_LT(first, second);
  EXPECT_LT(second, third);
  EXPECT_EQ(content[third - 4], '.');  // the stamp's milliseconds, then one blank
  // "yyyy-MM-dd HH:mm:ss.SSS " precedes the line.
  ASSERT_GE(first, 24u);
  std::string stampText = content.substr(first - 24, 24);
  EXPECT_EQ(stampText[4], '-');
  EXPECT_EQ(stampText[10], ' ');
  EXPECT_EQ(stampText[19], '.');
  EXPECT_EQ(stampText[23], ' ');
}
