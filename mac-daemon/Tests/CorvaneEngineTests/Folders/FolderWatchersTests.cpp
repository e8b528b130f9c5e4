// Folder watchers in virtual time, with events handed in at the stream's
// seam; the event stream's matching rules; the thumbnail cache.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>

#include "CorvaneEngine/Folders/FolderWatchers.h"
#include "FolderScratch.h"

using namespace corvane;
namespace fs = std::filesystem;

namespace folder_watchers_test {

class FolderWatchersTest : public ::testing::Test {
 public:
  fs::path base;
  boost::asio::io_context ctx;
  VirtualTimeDriver driver{ctx};
  std::shared_ptr<FolderWatchers> watchers = FolderWatchers::make(ctx);
  std::vector<std::pair<std::string, HostClock::time_point>> reports;

  void SetUp() override {
    base = test::scratchFolder("vorn-watch");
    fs::create_directories(base / "A");
    fs::create_directories(base / "B");
    watchers->setOnChange([this](const std::string& p) { reports.emplace_back(p, HostClock::now()); });
  }
  void TearDown() override { fs::remove_all(base); }

  std::string key(const char* name) const { return (base / name).native(); }
  void follow(std::initializer_list<const char*> names) {
    std::map<std::string, fs::path> m;
    for (auto n : names) m[key(n)] = base / n;
    watchers->watch(m);
    driver.poll();
  }
  void change(const char* folder, const std::string& item) {
    watchers->inject({{(base / folder / item).native(), 0}});
  }
};

TEST_F(FolderWatchersTest, ABurstGivesOneReportAfterTheLastChange) {
  follow({"A", "B"});
  EXPECT_EQ(watchers->followed(), (std::set<std::string>{key("A"), key("B")}));
  HostClock::time_point last;
  for (int i = 0; i < 50; ++i) {
    change("A", "f" + std::to_string(i));
    driver.poll();
    last = HostClock::now();
    driver.runFor(std::chrono::milliseconds(2));
  }
  change("B", "g");
  driver.runUntilIdle();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].first, key("A"));
  EXPECT_EQ(reports[0].second - last, std::chrono::milliseconds(600));
  EXPECT_EQ(reports[1].first, key("B"));
}

TEST_F(FolderWatchersTest, AFolderDroppedWhilePendingIsNeverReported) {
  follow({"A", "B"});
  change("A", "x");
  change("B", "y");
  driver.runFor(std::chrono::milliseconds(300));
  follow({"B"});
  driver.runUntilIdle();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].first, key("B"));
}

// Only folders that open now are followed: a missing one is not, nor is a file.
TEST_F(FolderWatchersTest, MissingFoldersAndFilesAreNotFollowed) {
  test::writeFile(base / "file");
  follow({"A", "Missing", "file"});
  EXPECT_EQ(watchers->followed(), (std::set<std::string>{key("A")}));
  change("file", "x");
  change("Missing", "x");
  change("A", "sub/deeper");  // two levels down: not this folder's
  driver.runUntilIdle();
  EXPECT_TRUE(reports.empty());
}

// The kernel's events reach the context; virtual time then runs the batch and the settle.
void settleKernel(boost::asio::io_context& ctx, VirtualTimeDriver& driver,
                  const std::vector<std::pair<std::string, HostClock::time_point>>& reports, std::size_t count) {
  for (int i = 0; i < 200 && reports.size() < count; ++i) {
    ctx.restart();
    ctx.run_for(std::chrono::milliseconds(5));
    driver.runUntilIdle();
  }
}

// A folder missing when followed is not told of when it appears; followed
// again once it is there, its contents are told from then on.
TEST_F(FolderWatchersTest, AFolderThatAppearsLaterIsFollowedOnlyWhenAskedAgain) {
  follow({"A", "Later"});
  EXPECT_EQ(watchers->followed(), (std::set<std::string>{key("A")}));
  fs::create_directories(base / "Later");
  settleKernel(ctx, driver, reports, 1);
  EXPECT_TRUE(reports.empty());

  follow({"A", "Later"});
  EXPECT_EQ(watchers->followed(), (std::set<std::string>{key("A"), key("Later")}));
  test::writeFile(base / "Later" / "inside.txt");
  settleKernel(ctx, driver, reports, 1);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].first, key("Later"));
  follow({});
}

// A key given another folder's path watches that folder from then on, and no longer the first.
TEST_F(FolderWatchersTest, AKeyGivenAnotherFolderMovesItsWatch) {
  watchers->watch({{"k", base / "A"}});
  driver.poll();
  watchers->watch({{"k", base / "B"}});
  driver.poll();
  EXPECT_EQ(watchers->followed(), std::set<std::string>{"k"});
  test::writeFile(base / "B" / "new.txt");
  settleKernel(ctx, driver, reports, 1);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].first, "k");
  // Nothing comes of a change in the first folder.
  test::writeFile(base / "A" / "old.txt");
  for (int i = 0; i < 40; ++i) {
    ctx.restart();
    ctx.run_for(std::chrono::milliseconds(5));
    driver.runUntilIdle();
  }
  EXPECT_EQ(reports.size(), 1u);
}

// Made to watch files, a file is followed by itself: its own change reports its key.
TEST_F(FolderWatchersTest, FileWatchersFollowAFileItself) {
  auto files = FolderWatchers::make(ctx, FolderWatchers::defaultSettle, true);
  std::vector<std::string> heard;
  files->setOnChange([&](const std::string& k) { heard.push_back(k); });
  test::writeFile(base / "record.json");
  files->watch({{"s1|live", base / "record.json"}, {"gone", base / "missing.json"}, {"A", base / "A"}});
  driver.poll();
  EXPECT_EQ(files->followed(), (std::set<std::string>{"s1|live", "A"}));
  files->inject({{FolderEventStream::canonical(base / "record.json"), 0}});
  driver.runUntilIdle();
  EXPECT_EQ(heard, (std::vector<std::string>{"s1|live"}));
}

TEST_F(FolderWatchersTest, TheKernelReportsAFileWrittenIntoAFollowedFolder) {
  follow({"A"});
  test::writeFile(base / "A" / "new.txt");
  // The kernel's event arrives on the context; virtual time then runs the batch and the settle.
  for (int i = 0; i < 200 && reports.empty(); ++i) {
    ctx.restart();
    ctx.run_for(std::chrono::milliseconds(5));
    driver.runUntilIdle();
  }
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].first, key("A"));
}

// A new set changes only what differs: a folder deleted after it was first followed stays
// followed (its deletion was reported) until a set without it comes, and a change the kernel
// already queued for a folder that stays is still reported after the set grows.
TEST_F(FolderWatchersTest, ANewSetKeepsTheFoldersAlreadyFollowed) {
  follow({"A", "B"});
  fs::remove_all(base / "B");
  fs::create_directories(base / "C");
  follow({"A", "B", "C"});
  EXPECT_EQ(watchers->followed(), (std::set<std::string>{key("A"), key("B"), key("C")}));

  test::writeFile(base / "A" / "queued.txt");
  fs::create_directories(base / "D");
  follow({"A", "C", "D"});
  EXPECT_EQ(watchers->followed(), (std::set<std::string>{key("A"), key("C"), key("D")}));
  for (int i = 0; i < 200 && reports.empty(); ++i) {
    ctx.restart();
    ctx.run_for(std::chrono::milliseconds(5));
    driver.runUntilIdle();
  }
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports[0].first, key("A"));
}

// A folder followed through a link is told when the real folder changes; an empty set
// stops the watching, and later changes are told to nobody.
TEST_F(FolderWatchersTest, ALinkedFolderIsToldUntilAnEmptySetStopsTheWatch) {
  fs::create_directory_symlink(base / "A", base / "L");
  follow({"L"});
  EXPECT_EQ(watchers->followed(), (std::set<std::string>{key("L")}));
  const auto settle = [&] {
    for (int i = 0; i < 200 && reports.empty(); ++i) {
      ctx.restart();
      ctx.run_for(std::chrono::milliseconds(5));
      driver.runUntilIdle();
    }
  };
  test::writeFile(base / "A" / "new.txt");
  settle();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].first, key("L"));

  reports.clear();
  follow({});
  EXPECT_TRUE(watchers->followed().empty());
  test::writeFile(base / "A" / "later.txt");
  for (int i = 0; i < 40; ++i) {
    ctx.restart();
    ctx.run_for(std::chrono::milliseconds(5));
    driver.runUntilIdle();
  }
  EXPECT_TRUE(reports.empty());
}

TEST(FolderEventStreamTest, WhichFolderAnEventTouches) {
  const std::map<std::string, std::string> folders = {{"/u/Docs", "docs"}, {"/u/Caf\xc3\xa9", "cafe"}};
  struct Case {
    const char* path;
    uint32_t flags;
    std::optional<std::string> key;
  };
  const Case cases[] = {
      {"/u/Docs/a.txt", 0, "docs"},
      {"/u/Docs", 0, "docs"},
      {"/u/Docs/sub/a.txt", 0, std::nullopt},
      {"/u", 0, std::nullopt},
      {"/u", FolderEventStream::mustScanSubDirs, "cafe"},  // the first followed folder below it
      {"/u/Cafe\xcc\x81/x", 0, "cafe"},  // decomposed on disk, composed when followed
  };
  for (const auto& c : cases) EXPECT_EQ(FolderEventStream::touched(c.path, c.flags, folders), c.key) << c.path;
}

// The stream by itself, in virtual time, with the kernel's events handed in where it reads them.
class FolderEventStreamDirect : public ::testing::Test {
 public:
  fs::path base;
  boost::asio::io_context ctx;
  VirtualTimeDriver driver{ctx};
  std::vector<std::pair<std::string, HostClock::time_point>> reports;
  std::shared_ptr<FolderEventStream> stream = FolderEventStream::make(
      boost::asio::make_strand(ctx), [this](const std::string& k) { reports.emplace_back(k, HostClock::now()); });

  void SetUp() override {
    base = test::scratchFolder("vorn-stream");
    fs::create_directories(base / "A");
    fs::create_directories(base / "B");
  }
  void TearDown() override {
    stream->follow({});
    fs::remove_all(base);
  }
  FolderEventStream::Event in(const char* folder) const {
    return {FolderEventStream::canonical(base / folder) + "/item", 0};
  }
};

// The first change after a quiet spell is told at once; what follows within 0.2 s comes together
// 0.2 s after that report.
TEST_F(FolderEventStreamDirect, TheFirstChangeAfterQuietIsToldAtOnceAndTheRestAreBatched) {
  ASSERT_EQ(stream->follow({{"a", base / "A"}, {"b", base / "B"}}), (std::set<std::string>{"a", "b"}));
  const auto start = HostClock::now();
  stream->arrived({in("A")});
  ASSERT_EQ(reports.size(), 1u) << "no wait for a batch after a quiet spell";
  EXPECT_EQ(reports[0].second, start);
  driver.runFor(std::chrono::milliseconds(50));
  stream->arrived({in("A")});
  driver.runFor(std::chrono::milliseconds(50));
  stream->arrived({in("B")});
  driver.runFor(std::chrono::milliseconds(99));
  EXPECT_EQ(reports.size(), 1u);
  driver.runFor(std::chrono::milliseconds(2));
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_EQ(reports[1].second - start, std::chrono::milliseconds(200));
  EXPECT_EQ(reports[1].first, "a");
  EXPECT_EQ(reports[2].first, "b");
  // Right after a batch the next change waits for the next one; after a quiet 0.2 s it is told at once.
  stream->arrived({in("B")});
  EXPECT_EQ(reports.size(), 3u);
  driver.runUntilIdle();
  ASSERT_EQ(reports.size(), 4u);
  EXPECT_EQ(reports[3].second - start, std::chrono::milliseconds(400));
  driver.runFor(std::chrono::milliseconds(300));
  stream->arrived({in("A")});
  EXPECT_EQ(reports.size(), 5u);
}

// A folder followed under two keys reports under the first; once that key is dropped, under the other.
TEST_F(FolderEventStreamDirect, AFolderStillFollowedByAnotherKeyKeepsReporting) {
  stream->follow({{"k1", base / "A"}, {"k2", base / "A"}});
  stream->received({in("A")});
  stream->follow({{"k2", base / "A"}});
  stream->received({in("A")});
  std::vector<std::string> keys;
  for (const auto& r : reports) keys.push_back(r.first);
  EXPECT_EQ(keys, (std::vector<std::string>{"k1", "k2"}));
}

// Without a kernel watch to be had, the same set asks for none again; another set does.
TEST_F(FolderEventStreamDirect, AFailedWatchIsTriedAgainOnlyForAnotherSet) {
  rlimit was{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &was), 0);
  const int lowest = ::dup(0);
  ASSERT_GE(lowest, 0);
  ::close(lowest);
  rlimit tight = was;
  tight.rlim_cur = rlim_t(lowest);  // no descriptor left for the kernel watch
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  const auto refused = stream->follow({{"a", base / "A"}});
  ::setrlimit(RLIMIT_NOFILE, &was);
  EXPECT_TRUE(refused.empty());
  EXPECT_TRUE(stream->follow({{"a", base / "A"}}).empty()) << "the same set tries no new watch";
  EXPECT_EQ(stream->follow({{"a", base / "A"}, {"b", base / "B"}}), (std::set<std::string>{"a", "b"}));
}

TEST(ThumbnailCacheTest, LeastRecentlyUsedGoesFirst) {
  ThumbnailCache cache;
  cache.capacity = 3;
  for (const char* k : {"a", "b", "c", "d"}) cache = cache.inserting(std::string("v") + k, k);
  EXPECT_EQ(cache.order, (std::vector<std::string>{"b", "c", "d"}));
  EXPECT_FALSE(cache.values.contains("a"));
  cache = cache.touching("b").inserting("ve", "e");
  EXPECT_EQ(cache.order, (std::vector<std::string>{"d", "b", "e"}));
  cache = cache.inserting("new", "d");
  EXPECT_EQ(cache.order, (std::vector<std::string>{"b", "e", "d"}));
  EXPECT_EQ(cache.values.at("d"), "new");
  EXPECT_EQ(cache.touching("zz"), cache);
}

}  // namespace folder_watchers_test
