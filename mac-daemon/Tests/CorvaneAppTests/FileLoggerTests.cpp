#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <utility>
#include <mutex>
#include <vector>

#include "CorvaneApp/FileLogger.h"
#include "CorvaneCore/Async.h"
#include "CorvaneCore/Files.h"
#include "CorvaneCore/IsoDate.h"

using namespace corvane;
namespace fs = std::filesystem;

namespace {
struct LoggerDir : ::testing::Test {
  fs::path dir;
  std::mutex m;
  std::vector<std::string> errors;
  void SetUp() override {
    dir = fs::temp_directory_path() / ("vorn-logger-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }
  void TearDown() override {
    ::chmod(dir.c_str(), 0700);
    fs::remove_all(dir);
  }
  FileLogger::ErrorSink sink() {
    return [this](std::string_view s) {
      std::lock_guard lock(m);
      errors.emplace_back(s);
    };
  }
  int reports(std::string_view prefix) {
    std::lock_guard lock(m);
    int n = 0;
    for (auto& e : errors) n += e.rfind(prefix, 0) == 0;
    return n;
  }
};
}  // namespace

TEST_F(LoggerDir, LinesCarryLocalTimeAndReachBothOutputs) {
  boost::asio::io_context ctx;
  VirtualTimeDriver driver(ctx, HostClock::now(), *IsoDate::parse("2026-03-02T14:03:09Z"));
  auto url = dir / "MacCorvane.log";
  {
    FileLogger logger(url, sink());
    logger.log("motor pronto · porta 4820 · ação");
    logger.flush();
    EXPECT_EQ(Files::read(url), "2026-03-02 14:03:09 motor pronto · porta 4820 · ação\n");
  }
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "2026-03-02 14:03:09 motor pronto · porta 4820 · ação\n");
}

TEST_F(LoggerDir, RotatesAtTheLimitBeforeTheNextLine) {
  auto url = dir / "MacCorvane.log";
  std::ofstream(url) << std::string(7'999'999, 'x');
  FileLogger logger(url, sink());
  logger.log("a");
  logger.flush();
  EXPECT_FALSE(fs::exists(dir / "MacCorvane.log.1"));
  EXPECT_EQ(fs::file_size(url), 7'999'999u + 22u);
  logger.log("b");
  logger.flush();
  EXPECT_TRUE(fs::exists(dir / "MacCorvane.log.1"));
  EXPECT_EQ(fs::file_size(url), 22u);
}

TEST_F(LoggerDir, AFailingFileIsReportedOncePerRunOfFailures) {
  if (::geteuid() == 0) {
    // Root ignores folder permissions; make the log path a folder instead, which fails for everyone.
    fs::create_directories(dir / "blocked.log");
  } else {
    fs::create_directories(dir / "ro");
    ::chmod((dir / "ro").c_str(), 0500);
  }
  auto url = ::geteuid() == 0 ? dir / "blocked.log" : dir / "ro" / "MacCorvane.log";
  FileLogger logger(url, sink());
  for (int i = 0; i < 5; ++i) logger.log("linha");
  logger.flush();
  EXPECT_EQ(reports("gravar o log falhou: "), 1);
  // A success in between re-arms the report.
  if (::geteuid() == 0) {
    fs::remove(url);
  } else {
    ::chmod((dir / "ro").c_str(), 0700);
  }
  logger.log("ok");
  logger.flush();
  if (::geteuid() == 0) {
    fs::remove(url);
    fs::create_directories(url);
  } else {
    ::chmod((dir / "ro").c_str(), 0500);
  }
  logger.log("falha de novo");
  logger.flush();
  EXPECT_EQ(reports("gravar o log falhou: "), 2);
}

// A standard error nobody reads blocks only the logger's writer: callers go on, lines past the
// queue's bound are dropped, and their count is written once the writer catches up.
TEST_F(LoggerDir, BlockedOutputNeverHoldsCallersAndCountsDroppedLines) {
  boost::asio::io_context ctx;
  VirtualTimeDriver driver(ctx, HostClock::now(), *IsoDate::parse("2026-03-02T14:03:09Z"));
  auto url = dir / "MacCorvane.log";
  std::promise<void> blocked, release;
  auto gate = release.get_future().share();
  bool first = true;  // touched by the writer only
  FileLogger logger(url, [&](std::string_view s) {
    if (std::exchange(first, false)) {
      blocked.set_value();
      gate.wait();
    }
    std::lock_guard lock(m);
    errors.emplace_back(s);
  });
  logger.log("primeira");
  blocked.get_future().wait();  // the writer holds "primeira" and waits on standard error
  constexpr std::size_t extra = 5;
  for (std::size_t i = 0; i < FileLogger::maxPending + extra; ++i) logger.log("linha " + std::to_string(i));
  release.set_value();
  logger.flush();
  const auto text = Files::read(url).value_or("");
  std::vector<std::string> lines;
  for (std::size_t start = 0, nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(text.substr(start, nl - start));
  ASSERT_EQ(lines.size(), 1 + FileLogger::maxPending + 1);
  EXPECT_EQ(lines.front(), "2026-03-02 14:03:09 primeira");
  EXPECT_EQ(lines[FileLogger::maxPending], "2026-03-02 14:03:09 linha " + std::to_string(FileLogger::maxPending - 1));
  EXPECT_EQ(lines.back(), "2026-03-02 14:03:09 log: 5 linha(s) descartada(s) com a fila cheia");
  std::lock_guard lock(m);
  EXPECT_EQ(errors.size(), lines.size()) << "standard error gets the same lines";
}
