// iCloud-only files over the stand-in Mac's iCloud items in virtual time:
// placeholders, the state readers, a fetch with its progress and limits, a
// list brought down in order.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "../Folders/FolderScratch.h"
#include "CorvaneCore/Async.h"
#include "CorvaneEngine/Files/CloudDownloads.h"
#include "platform/sim/SimMac.h"

using namespace corvane;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace cloud_downloads_test {

TEST(CloudDownloadsNames, LogicalURL) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"/d/.report.pdf.icloud", "/d/report.pdf"},
      {"/d/.icloud", "/d/.icloud"},
      {"/d/..icloud", "/d/..icloud"},
      {"/d/report.pdf.icloud", "/d/report.pdf.icloud"},
      {"/d/.a.icloud", "/d/a"},
      {"/d/report.pdf", "/d/report.pdf"},
  };
  for (const auto& c : cases) EXPECT_EQ(CloudDownloads::logicalURL(c.in), fs::path(c.out)) << c.in;
}

class CloudDownloadsTest : public ::testing::Test {
 public:
  boost::asio::io_context ctx;
  VirtualTimeDriver driver{ctx};
  std::shared_ptr<platform::sim::SimMac> mac = platform::sim::SimMac::make(ctx);
  fs::path base;
  int starts = 0;
  HostClock::time_point finishedAt{};

  void SetUp() override { base = test::scratchFolder("vorn-cloud"); }
  void TearDown() override { fs::remove_all(base); }

  CloudDownloads downloads(HostClock::duration pasteLimit = 600s) {
    auto system = CloudDownloads::system(FolderPolicy(base, base / "Volumes", std::nullopt, 501, false),
                                         mac->platform().workspace, pasteLimit);
    auto workspace = mac->platform().workspace;
    // Counts the starts, then asks the system.
    return CloudDownloads(
        system.policy(),
        [this, workspace](const fs::path& url) -> std::optional<FolderError> {
          ++starts;
          auto error = workspace->startDownloadingUbiquitousItem(url.string());
          if (!error) return std::nullopt;
          return FolderError(error->description);
        },
        [workspace](const fs::path& url) { return CloudStatus::of(*workspace, url); },
        [workspace](const fs::path& url) { return CloudStatus::isCloudOnly(*workspace, url); }, pasteLimit,
        [workspace](const std::string& path) { return workspace->ubiquitousItemPercentDownloaded(path); });
  }

  std::optional<FolderError> fetch(const CloudDownloads& d, const fs::path& url, HostClock::duration within,
                                   std::vector<double>& seen) {
    std::optional<std::optional<FolderError>> got;
    auto task = [&]() -> boost::asio::awaitable<void> {
      std::function<void(double)> progress = [&](double p) { seen.push_back(p); };
      std::string late = "late";
      auto outcome = co_await d.fetch(url, within, std::move(late), std::move(progress));
      got.emplace(std::move(outcome));
      finishedAt = HostClock::now();
    };
    boost::asio::co_spawn(ctx, task, boost::asio::detached);
    driver.runUntilIdle();
    EXPECT_TRUE(got);
    return got ? *got : std::nullopt;
  }
};

TEST_F(CloudDownloadsTest, FetchReportsProgressAndEndsWhenCurrent) {
  const auto item = base / "report.pdf";
  mac->addCloudItem(item.string(), "pdf", 1800ms, true);
  auto workspace = mac->platform().workspace;
  EXPECT_TRUE(CloudStatus::isCloudOnly(*workspace, item));
  EXPECT_EQ(CloudStatus::of(*workspace, item), (CloudStatus{false, std::nullopt}));
  EXPECT_TRUE(fs::exists(base / ".report.pdf.icloud"));

  auto d = downloads();
  std::vector<double> seen;
  const auto start = HostClock::now();
  EXPECT_FALSE(fetch(d, CloudDownloads::logicalURL(base / ".report.pdf.icloud"), 3600s, seen));
  // Polled every 0.5 s: 0, then the metadata's share of the time, then 100 once current.
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen.front(), 0);
  EXPECT_EQ(seen.back(), 100);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()) && std::adjacent_find(seen.begin(), seen.end()) == seen.end());
  EXPECT_EQ(finishedAt - start, 2s);
  EXPECT_TRUE(fs::exists(item));
  EXPECT_FALSE(fs::exists(base / ".report.pdf.icloud"));
  EXPECT_EQ(CloudStatus::of(*workspace, item), (CloudStatus{true, std::nullopt}));

  // Already current: success at once, no start, no progress.
  seen.clear();
  starts = 0;
  EXPECT_FALSE(fetch(d, item, 3600s, seen));
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(starts, 0);

  // Not in iCloud at all.
  test::writeFile(base / "local.txt");
  EXPECT_EQ(fetch(d, base / "local.txt", 3600s, seen)->reason, "this file is not in iCloud");
}

TEST_F(CloudDownloadsTest, LimitsAndRefusals) {
  mac->addCloudItem((base / "slow").string(), "s", 1h, false);
  auto d = downloads();
  std::vector<double> seen;
  const auto start = HostClock::now();
  EXPECT_EQ(fetch(d, base / "slow", 10s, seen)->reason, "late");
  EXPECT_EQ(finishedAt - start, 10s);

  mac->addCloudItem((base / "refused").string(), "r", 1s, false);
  mac->inject("workspace.download", platform::sim::Fault{3, "no network", 1, std::nullopt});
  EXPECT_EQ(fetch(d, base / "refused", 10s, seen)->reason, "no network");
}

// The fetch's limit and its polls count the machine's sleep: a Mac that slept
// past the limit gives up as it wakes, with the host clock where it was.
TEST_F(CloudDownloadsTest, TheLimitCountsTheMachinesSleep) {
  mac->addCloudItem((base / "slow").string(), "s", 1h, false);
  auto d = downloads();
  std::optional<std::optional<FolderError>> got;
  boost::asio::co_spawn(
      ctx,
      [&]() -> boost::asio::awaitable<void> {
        got.emplace(co_await d.fetch(base / "slow", 10s, "late", [](double) {}));
      },
      boost::asio::detached);
  driver.runFor(1s);
  ASSERT_FALSE(got);
  const auto before = HostClock::now();
  driver.sleepMachine(10s);
  driver.poll();
  EXPECT_EQ(HostClock::now(), before);
  ASSERT_TRUE(got);
  ASSERT_TRUE(*got);
  EXPECT_EQ((*got)->reason, "late");
}

TEST_F(CloudDownloadsTest, BringDownStopsAtTheFirstFailure) {
  for (auto [name, time] : {std::pair{"one", 1s}, {"two", 2h}, {"three", 1s}})
    mac->addCloudItem((base / name).string(), name, time, false);
  test::writeFile(base / "local");
  auto d = downloads(5s);
  std::vector<std::pair<std::string, double>> seen;
  std::optional<std::optional<std::pair<fs::path, FolderError>>> got;
  boost::asio::co_spawn(
      ctx,
      test::into(got, d.bringDown({base / "local", base / "one", base / "two", base / "three"},
                                  [&](const fs::path& url, double p) { seen.emplace_back(url.filename(), p); })),
      boost::asio::detached);
  driver.runUntilIdle();
  ASSERT_TRUE(got && *got);
  EXPECT_EQ((*got)->first, base / "two");
  EXPECT_EQ((*got)->second.reason,
            "two is only in iCloud and did not download; check the Mac's internet connection and try again");
  EXPECT_EQ(starts, 2) << "the third is never started";
  EXPECT_EQ(seen.front(), (std::pair<std::string, double>{"one", 0}));
  EXPECT_TRUE(fs::exists(base / "one"));

  // All local: nothing, and nothing started.
  starts = 0;
  got.reset();
  boost::asio::co_spawn(ctx, test::into(got, d.bringDown({base / "local", base / "one"}, nullptr)),
                        boost::asio::detached);
  driver.runUntilIdle();
  ASSERT_TRUE(got);
  EXPECT_FALSE(*got);
  EXPECT_EQ(starts, 0);
}

}  // namespace cloud_downloads_test
