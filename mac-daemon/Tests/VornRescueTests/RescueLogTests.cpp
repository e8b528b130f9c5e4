#include "RescueTestKit.h"

#include "CorvaneCore/Services/LevelledLog.h"

namespace vorn::rescuelogtests {

using namespace vorn::testkit;
using namespace std::chrono_literals;

struct RescueLogFixture : ::testing::Test {
  boost::asio::io_context ctx;
  // 2026-03-04T05:06:07Z
  VirtualTimeDriver driver{ctx, HostClock::time_point(std::chrono::hours(1)),
                           HostClock::WallTime(std::chrono::seconds(1772600767))};
  Scratch scratch;
  Lines lines;
  fs::path url = scratch.path / "Logs" / "VornRescue.log";
  RescueLog log{ctx, url, lines.sink()};
};

TEST_F(RescueLogFixture, EachMessageGoesToStandardErrorAtOnceAndToTheFileStampedWhenItWasSaid) {
  log("socorro: processo aberto · pid 12");
  EXPECT_EQ(lines.all(), std::vector<std::string>{"socorro: processo aberto · pid 12"});
  EXPECT_FALSE(fs::exists(url)) << "the file is written on the log's own strand";
  // The stamp is the moment of the call, not of the write.
  driver.runFor(3s);
  // A line break from outside is written as an escape: one event, one line, on both copies.
  log("two\nlines");
  driver.poll();
  EXPECT_EQ(lines.all().back(), "two\\nlines");
  EXPECT_EQ(readFile(url),
            "2026-03-04T05:06:07Z socorro: processo aberto · pid 12\n2026-03-04T05:06:10Z two\\nlines\n");
}

TEST_F(RescueLogFixture, AFileAtTheLimitIsRotatedThroughFiveGenerationsBeforeTheNextLine) {
  for (int k = 1; k <= 5; ++k) writeFile(fs::path(url.string() + "." + std::to_string(k)), "gen" + std::to_string(k));
  // Just under the limit the line still goes into the file.
  writeFile(url, std::string(RescueLog::rotationLimit - 1, 'a'));
  log("first");
  driver.poll();
  EXPECT_EQ(fs::file_size(url), static_cast<uintmax_t>(RescueLog::rotationLimit - 1 + 27));
  EXPECT_EQ(readFile(fs::path(url.string() + ".1")), "gen1");
  // Now at or above the limit: rotated first, the line starts a new file.
  log("second");
  driver.poll();
  EXPECT_EQ(readFile(url), "2026-03-04T05:06:07Z second\n");
  EXPECT_EQ(fs::file_size(fs::path(url.string() + ".1")), static_cast<uintmax_t>(RescueLog::rotationLimit + 26));
  for (int k = 2; k <= 5; ++k)
    EXPECT_EQ(readFile(fs::path(url.string() + "." + std::to_string(k))), "gen" + std::to_string(k - 1));
  EXPECT_FALSE(fs::exists(fs::path(url.string() + ".6")));
  EXPECT_EQ(lines.count("falhou"), 0);
}

// The file's failures go to their own sink (the error level on standard error), the messages to theirs.
TEST(RescueLogLevels, TheFilesFailuresGoOutAtErrorLevel) {
  boost::asio::io_context ctx;
  Scratch scratch;
  Lines messages, failures;
  const fs::path url = scratch.path / "Logs" / "VornRescue.log";
  RescueLog log{ctx, url, messages.sink(), failures.sink()};
  fs::create_directories(url);
  log("socorro desligado");
  ctx.poll();
  EXPECT_EQ(messages.all(), std::vector<std::string>{"socorro desligado"});
  EXPECT_EQ(failures.all(), std::vector<std::string>{"gravar o log falhou: Is a directory"});
  EXPECT_EQ(corvane::LevelledLog::line("com.qorm.vorn.host.rescue", "rescue", corvane::LevelledLog::Level::error,
                                       "gravar o log falhou: x"),
            "<3>com.qorm.vorn.host.rescue[rescue] gravar o log falhou: x");
}

TEST_F(RescueLogFixture, AFileThatCannotBeWrittenIsSaidOnStandardErrorAndNothingReachesTheCaller) {
  fs::create_directories(url);  // a folder where the file should be
  log("socorro desligado");
  driver.poll();
  auto said = lines.all();
  ASSERT_EQ(said.size(), 2u);
  EXPECT_EQ(said[0], "socorro desligado");
  EXPECT_EQ(said[1], "gravar o log falhou: Is a directory");
}

}  // namespace vorn::rescuelogtests
