#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "CorvaneCore/Files.h"
#include "CorvaneCore/Services/LogFile.h"

using namespace corvane;
namespace fs = std::filesystem;

namespace {
struct LogDir : ::testing::Test {
  fs::path dir;
  fs::path log;
  void SetUp() override {
    dir = fs::temp_directory_path() / ("vorn-logfile-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    log = dir / "Host.log";
  }
  void TearDown() override { fs::remove_all(dir); }
  void put(const fs::path& p, std::size_t size, char c = 'x') { std::ofstream(p) << std::string(size, c); }
  std::string content(const fs::path& p) { return Files::read(p).value_or("<missing>"); }
  fs::path gen(int k) { return fs::path(log.string() + "." + std::to_string(k)); }
};
}  // namespace

TEST(LogRotation, LimitIsInclusive) {
  EXPECT_TRUE(LogRotation::shouldRotate(8'000'000, LogRotation::maxBytes));
  EXPECT_FALSE(LogRotation::shouldRotate(7'999'999, LogRotation::maxBytes));
}

TEST_F(LogDir, AppendCreatesThenAppendsAndFailsWithoutFolder) {
  EXPECT_FALSE(LogFile::append("a\n", log));
  EXPECT_FALSE(LogFile::append("b · é\n", log));
  EXPECT_EQ(content(log), "a\nb · é\n");
  EXPECT_TRUE(LogFile::append("x", dir / "missing" / "f.log"));
}

// A handle left at the start of the file still adds at its end; a bad one says why it could not.
TEST_F(LogDir, WritingThroughAHandleGoesToTheEnd) {
  ASSERT_FALSE(LogFile::append("ab\n", log));
  const int fd = ::open(log.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::lseek(fd, 0, SEEK_SET), 0);
  EXPECT_FALSE(LogFile::write("cd\n", fd));
  ::close(fd);
  EXPECT_EQ(content(log), "ab\ncd\n");
  EXPECT_TRUE(LogFile::write("lost", -1));
}

TEST_F(LogDir, RotatesOnlyAtTheLimitAndKeepsFiveGenerations) {
  put(log, 99);
  EXPECT_FALSE(LogFile::rotateIfNeeded(log, 100));
  EXPECT_TRUE(fs::exists(log));
  put(log, 100, 'c');
  for (int k = 1; k <= 5; ++k) put(gen(k), 1, char('0' + k));
  EXPECT_FALSE(LogFile::rotateIfNeeded(log, 100));
  EXPECT_FALSE(fs::exists(log));
  EXPECT_EQ(content(gen(1)), std::string(100, 'c'));
  for (int k = 2; k <= 5; ++k) EXPECT_EQ(content(gen(k)), std::string(1, char('0' + k - 1))) << k;
  EXPECT_FALSE(fs::exists(gen(6)));
  // A missing file is no rotation and no error.
  EXPECT_FALSE(LogFile::rotateIfNeeded(log, 1));
}

TEST_F(LogDir, GapsInGenerationsShiftWithoutFilling) {
  put(log, 10);
  put(gen(2), 1, '2');
  EXPECT_FALSE(LogFile::rotate(log, 5));
  EXPECT_EQ(content(gen(3)), "2");
  EXPECT_FALSE(fs::exists(gen(2)));
  EXPECT_EQ(content(gen(1)), std::string(10, 'x'));
  put(log, 3);
  EXPECT_FALSE(LogFile::rotate(log, 1));
  EXPECT_EQ(content(gen(1)), "xxx");
}
