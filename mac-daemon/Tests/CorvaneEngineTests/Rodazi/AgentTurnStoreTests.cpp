// The turn store on a temporary folder, its queue on a real thread.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/Files.h"
#include "CorvaneEngine/Rodazi/AgentTurnStore.h"
#include "Support/FailingReaddir.h"

using namespace corvane;
namespace fs = std::filesystem;

namespace {

// 2026-12-17T10:00:00Z plus `s` seconds.
HostClock::WallTime storeTime(double s) {
  return HostClock::WallTime(std::chrono::seconds(1'797'501'600)) +
         std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(s));
}

AgentTurnItem storeStep(std::string text, double s) {
  return AgentTurnItem(storeTime(s), AgentTurnItem::Kind::step, std::move(text), std::nullopt, {}, std::nullopt);
}

std::vector<std::string> texts(const std::vector<AgentTurnItem>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back(i.text.value_or("-"));
  return out;
}

const AgentConversationWindow kEverything{storeTime(-1e6), std::nullopt};

class TurnStore : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/turn-store-XXXXXX";
    home = ::mkdtemp(pattern);
    folder = home / "Library" / "Application Support" / "Vorn" / "agent-turns";
    runtime.start();
  }
  void TearDown() override {
    runtime.stop();
    std::error_code ec;
    fs::remove_all(home, ec);
  }
  std::unique_ptr<AgentTurnStore> make(std::size_t maxFiles = AgentTurnStore::engineMaxFiles) {
    auto store = std::make_unique<AgentTurnStore>(runtime.context(), folder, maxFiles);
    store->setOnError([this](const std::string& line) {
      std::lock_guard g(lock);
      errors.push_back(line);
    });
    return store;
  }
  std::vector<fs::path> files() {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
  }
  AgentTurnSegment segmentOf(const fs::path& file) {
    auto data = Files::read(file);
    auto segment = data ? AgentTurnSegment::decode(*data) : std::nullopt;
    EXPECT_TRUE(segment) << file;
    return segment.value_or(AgentTurnSegment{});
  }
  void putSegment(const std::string& name, AgentTurnSegment segment) {
    fs::create_directories(folder);
    std::ofstream(folder / name) << segment.encoded();
  }

  fs::path home, folder;
  Runtime runtime{1};
  std::mutex lock;
  std::vector<std::string> errors;
};

mode_t modeOf(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

}  // namespace

TEST_F(TurnStore, FirstItemMakesAnOwnerOnlyFolderAndFile) {
  auto store = make();
  store->record(storeStep("one", 0.9876));
  EXPECT_EQ(texts(store->items(kEverything)), (std::vector<std::string>{"one"}));  // waits for the append
  EXPECT_EQ(modeOf(folder), 0700u);
  auto list = files();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(modeOf(list[0]), 0600u);
  const auto name = list[0].filename().string();
  EXPECT_EQ(name.substr(0, 16), "001797501600987-");  // milliseconds, floored, 15 digits
  EXPECT_EQ(name.size(), 16u + 8u + 5u);
  EXPECT_EQ(name.find_first_not_of("0123456789abcdef", 16), 24u);
  EXPECT_EQ(AgentTurnStore::stamp(list[0]), 1797501600987);
  EXPECT_EQ(AgentTurnStore::stamp("-12-x.json"), 12);
  EXPECT_EQ(AgentTurnStore::stamp("notes.json"), std::nullopt);
}

TEST_F(TurnStore, ARestartResumesTheNewestFileUnlessItDoesNotDecode) {
  {
    auto store = make();
    store->record(storeStep("a", 0));
    store->record(storeStep("b", 1));
    store->items(kEverything);
  }
  auto second = make();
  second->record(storeStep("c", 2));
  EXPECT_EQ(texts(second->items(kEverything)), (std::vector<std::string>{"a", "b", "c"}));
  ASSERT_EQ(files().size(), 1u);

  std::ofstream(files()[0]) << R"({"version":2,"startedAt":0,"items":[]})";
  auto third = make();
  third->record(storeStep("d", 3));
  EXPECT_EQ(texts(third->items(kEverything)), (std::vector<std::string>{"d"}));
  EXPECT_EQ(files().size(), 2u);
}

TEST_F(TurnStore, NewConversationOpensANewFileAndPrunes) {
  for (int i = 0; i < 120; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "%015lld-0000%04d.json", 1000LL + i, i);
    putSegment(name, AgentTurnSegment(storeTime(-5000 + i), {storeStep("old" + std::to_string(i), -5000 + i)}));
  }
  auto store = make();
  store->startNewConversation();
  store->record(storeStep("new", 0));
  store->record(storeStep("newer", 1));
  store->items(kEverything);
  auto list = files();
  ASSERT_EQ(list.size(), 120u);
  EXPECT_EQ(list.front().filename().string(), "000000000001001-00000001.json");  // the oldest went
  EXPECT_EQ(texts(segmentOf(list.back()).items), (std::vector<std::string>{"new", "newer"}));
}

// A listing that fails part-way prunes nothing: a part of the folder holds no telling which files
// are the oldest. The next whole listing prunes them.
TEST_F(TurnStore, AListingThatFailsPartWayPrunesNothing) {
  std::vector<std::string> names;
  for (int i = 0; i < 4; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "%015lld-0000%04d.json", 1000LL + i, i);
    names.emplace_back(name);
    putSegment(name, AgentTurnSegment(storeTime(-5000 + i), {storeStep("old" + std::to_string(i), -5000 + i)}));
  }
  auto store = make(1);
  store->startNewConversation();
  test::failReaddirAfter(2 + 3);  // ".", "..", and three of the five files
  store->record(storeStep("new", 0));
  store->items(kEverything);
  test::failReaddirAfter(-1);
  EXPECT_EQ(files().size(), 5u) << "nothing was pruned";
  store->startNewConversation();
  store->record(storeStep("newer", 1));
  store->items(kEverything);
  const auto left = files();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(texts(segmentOf(left[0]).items), std::vector<std::string>{"newer"});
}

TEST_F(TurnStore, The401stItemDropsTheFirstInTheSameFile) {
  auto store = make();
  for (int i = 0; i < 401; ++i) store->record(storeStep(std::to_string(i), i));
  auto items = store->items(kEverything);
  ASSERT_EQ(items.size(), 400u);
  EXPECT_EQ(items.front().text, "1");
  EXPECT_EQ(files().size(), 1u);
}

TEST_F(TurnStore, ForgettingCoversTheCurrentFile) {
  auto store = make();
  store->record(storeStep("past", 0));
  store->startNewConversation();
  store->record(storeStep("now-1", 100));
  store->record(storeStep("now-2", 110));
  store->forget({});  // queues nothing
  store->forget({AgentConversationWindow{storeTime(100), std::nullopt}});
  EXPECT_EQ(texts(store->items(kEverything)), (std::vector<std::string>{"past"}));
  EXPECT_EQ(files().size(), 1u);  // the emptied current file is gone
  store->record(storeStep("after", 200));
  EXPECT_EQ(texts(store->items({storeTime(150), std::nullopt})), (std::vector<std::string>{"after"}));
  EXPECT_EQ(files().size(), 2u);  // a new file, not the older one resumed

  // Forgetting part of the current file keeps appending to it.
  store->record(storeStep("after-2", 210));
  store->forget({AgentConversationWindow{storeTime(205), storeTime(209)}});
  store->forget({AgentConversationWindow{storeTime(199), storeTime(201)}});
  store->record(storeStep("after-3", 220));
  EXPECT_EQ(texts(store->items({storeTime(150), std::nullopt})), (std::vector<std::string>{"after-2", "after-3"}));
  EXPECT_EQ(files().size(), 2u);

  store->forgetAll();
  EXPECT_TRUE(store->items(kEverything).empty());
  EXPECT_TRUE(files().empty());
}

TEST_F(TurnStore, ItemsReadOnlyTheCandidateFilesAndSortByTime) {
  // The files hold items their names say they cannot hold ("late", "early"), so a lookup that
  // opened them would show it.
  putSegment("000000000001000-aaaaaaaa.json",
             AgentTurnSegment(storeTime(0), {storeStep("a1", 0), storeStep("a2", 50), storeStep("late", 250)}));
  const auto second = "00" + std::to_string(1797501600LL * 1000 + 100'000) + "-bbbbbbbb.json";
  putSegment(second, AgentTurnSegment(storeTime(100), {storeStep("early", 60), storeStep("b1", 100)}));
  putSegment("notes.json", AgentTurnSegment(storeTime(0), {storeStep("unnamed", 40)}));
  auto store = make();
  // The second file began after this window ended: not opened.
  EXPECT_EQ(texts(store->items({storeTime(0), storeTime(98)})), (std::vector<std::string>{"a1", "unnamed", "a2"}));
  // The first file is followed by one that began before this window: not opened.
  EXPECT_EQ(texts(store->items({storeTime(200), std::nullopt})), (std::vector<std::string>{}));
  EXPECT_EQ(texts(store->items({storeTime(100), std::nullopt})), (std::vector<std::string>{"b1", "late"}));
  std::ofstream(folder / second) << "spoiled";
  EXPECT_EQ(texts(store->items({storeTime(100), std::nullopt})), (std::vector<std::string>{"late"}));
  std::lock_guard g(lock);
  EXPECT_TRUE(errors.empty());
}

TEST_F(TurnStore, ItemsOnTheStoresOwnQueueRunInline) {
  auto store = make();
  store->record(storeStep("one", 0));
  store->items(kEverything);
  const auto file = files().at(0);
  fs::remove(file);
  fs::create_directory(file);
  // The failure report runs on the store's queue; a lookup from there must not wait on itself.
  std::optional<std::size_t> seen;
  auto* raw = store.get();
  store->setOnError([raw, &seen](const std::string&) { seen = raw->items(kEverything).size(); });
  store->record(storeStep("two", 1));
  store->items(kEverything);
  EXPECT_EQ(seen, 0u);  // the spoiled file is skipped
}

TEST_F(TurnStore, AFailedWriteKeepsTheCurrentFile) {
  auto store = make();
  store->record(storeStep("one", 0));
  store->items(kEverything);
  const auto file = files().at(0);
  fs::remove(file);
  fs::create_directory(file);  // the rename over it now fails
  store->record(storeStep("lost", 1));
  store->items(kEverything);
  {
    std::lock_guard g(lock);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].starts_with("histórico: não gravei os cartões e passos · ")) << errors[0];
  }
  fs::remove(file);
  store->record(storeStep("three", 2));
  store->items(kEverything);
  ASSERT_EQ(files().size(), 1u);
  EXPECT_EQ(files()[0], file);
  EXPECT_EQ(texts(segmentOf(file).items), (std::vector<std::string>{"one", "three"}));
}

// The store's file work is long work nobody waits on: its queue runs at the utility level.
TEST_F(TurnStore, FileWorkRunsAtUtilityPriority) {
  auto store = make();
  store->record(storeStep("one", 0));
  store->items(kEverything);
  const auto file = files().at(0);
  fs::remove(file);
  fs::create_directory(file);  // the next write fails and reports from the queue
  std::optional<int> nice;
  store->setOnError([&nice](const std::string&) { nice = ThreadPriority::currentNice(); });
  store->record(storeStep("two", 1));
  store->items(kEverything);
  EXPECT_EQ(nice, ThreadPriority::niceFor(QueuePriority::utility));
}
