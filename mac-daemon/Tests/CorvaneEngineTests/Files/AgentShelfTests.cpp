// The shelf of shared files over a scratch home folder in virtual time: the
// limits, display names, the assistant's and a device's source rules,
// pruning, the index on disk, ranged reads, the copy's time limit and
// additions that overlap; and the card details of a copy.
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <turbojpeg.h>

#include <sys/stat.h>

#include <atomic>
#include <future>
#include <thread>

#include "../Folders/FolderScratch.h"
#include "CorvaneCore/Async.h"
#include "CorvaneCore/Base64.h"
#include "CorvaneCore/IsoDate.h"
#include "CorvaneCore/ThreadPriority.h"
#include "CorvaneEngine/Files/AgentShelf.h"
#include "CorvaneEngine/Folders/FolderPictures.h"

using namespace corvane;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace agent_shelf_test {

constexpr int64_t MiB = 1'048'576;

class AgentShelfTest : public ::testing::Test {
 public:
  boost::asio::io_context ctx;
  VirtualTimeDriver driver{ctx};
  fs::path base, home, volumes, shelfDir;
  HostClock::WallTime now = HostClock::WallTime(std::chrono::seconds(1'800'000'000));
  bool park = false;
  std::vector<std::function<void()>> parked;
  int ids = 0;
  std::shared_ptr<AgentShelf> shelf;

  void SetUp() override {
    base = test::scratchFolder("vorn-shelf");
    home = base / "owner";
    volumes = base / "Volumes";
    shelfDir = home / "Library" / "Application Support" / "Vorn" / "shelf";
    for (auto p : {home / "Documents", home / "Library" / "Preferences", volumes / "Disk"}) fs::create_directories(p);
    shelf = make();
  }
  void TearDown() override {
    shelf.reset();
    fs::remove_all(base);
  }

  std::shared_ptr<AgentShelf> make() {
    AgentShelf::Options o;
    o.runBlocking = [this](std::function<void()> job) {
      if (park)
        parked.push_back(std::move(job));
      else
        job();
    };
    o.now = [this] { return now; };
    o.random = [this](std::span<uint8_t> bytes) {
      std::fill(bytes.begin(), bytes.end(), uint8_t(0));
      bytes[0] = uint8_t(++ids);
    };
    return AgentShelf::make(ctx.get_executor(), shelfDir, std::nullopt,
                            FolderPolicy(home, volumes, std::nullopt, 501, false), AgentShelf::maxFileBytes, o);
  }

  template <class T>
  std::optional<T> run(boost::asio::awaitable<T> work) {
    std::optional<T> out;
    boost::asio::co_spawn(ctx, test::into(out, std::move(work)), boost::asio::detached);
    driver.runUntilIdle();
    return out;
  }
  ShelfResult<AgentCard> share(const std::string& path, std::optional<std::string> name = std::nullopt,
                               std::optional<int64_t> max = std::nullopt) {
    return run(shelf->share(path, std::move(name), std::nullopt, std::nullopt, max)).value();
  }
  ShelfResult<AgentCard> shelve(const std::string& path, int64_t max = AgentShelf::findMaxBytes) {
    return run(shelf->shelve(path, max, {})).value();
  }
  static std::string reason(const ShelfResult<AgentCard>& r) {
    const auto* e = std::get_if<ShelfError>(&r);
    return e ? e->reason : "ok";
  }
  std::vector<std::string> indexIds() {
    std::vector<std::string> out;
    const auto index = run(shelf->index());
    for (const auto& e : index->entries) out.push_back(e.id);
    return out;
  }
  std::string doc(const std::string& name, const std::string& text = "hello") {
    test::writeFile(home / "Documents" / name, text);
    return (home / "Documents" / name).string();
  }
};

TEST_F(AgentShelfTest, TheLimitIsInclusiveAndARefusalNamesBothNumbers) {
  const auto path = doc("ten.bin", std::string(10, 'x'));
  EXPECT_EQ(reason(share(path, std::nullopt, 10)), "ok");
  EXPECT_EQ(reason(share(path, std::nullopt, 9)), "the file is too big to share (10 bytes; the limit is 9)");
  EXPECT_EQ(reason(shelve(path, 9)), "the file is too big to share (10 bytes; the limit is 9)");
  EXPECT_EQ(indexIds().size(), 1u);
}

TEST_F(AgentShelfTest, DisplayNamesBecomeFileNamesOrFallBackToTheSource) {
  const fs::path source = "/x/report.pdf";
  struct Case {
    std::optional<std::string> asked;
    std::string name;
  } cases[] = {
      {std::nullopt, "report.pdf"}, {"a/b.txt", "a-b.txt"},   {"  spaced.txt \n", "spaced.txt"},
      {"../notes", "report.pdf"},   {"", "report.pdf"},       {" \t ", "report.pdf"},
      {".hidden", "report.pdf"},
      // No-break, ideographic, line-separator and next-line white space trim like blanks.
      {"\u00A0notes.txt\u2028", "notes.txt"}, {"\u3000\u0085", "report.pdf"}, {"\u2029.dot", "report.pdf"},
  };
  for (const auto& c : cases) EXPECT_EQ(AgentShelf::displayName(c.asked, source), c.name) << c.asked.value_or("-");

  auto card = share(doc("src.txt"), std::string("a/b.txt"));
  ASSERT_TRUE(std::holds_alternative<AgentCard>(card));
  const auto& got = std::get<AgentCard>(card);
  EXPECT_EQ(got.name, "a-b.txt");
  EXPECT_EQ(test::readFile(shelfDir / *got.id / "a-b.txt"), "hello");
  EXPECT_EQ(got.path, (home / "Documents" / "src.txt").string());
}

TEST_F(AgentShelfTest, SourceRulesOfTheAssistantAndOfADevice) {
  test::writeFile(home / "library" / "x.txt");  // Library in another case
  test::writeFile(home / "Library" / "Preferences" / "p.txt");
  test::writeFile(volumes / "Disk" / "d.txt");
  test::writeFile(base / "OWNER" / "o.txt");  // the home folder in another case is another folder here
  fs::create_directories(home / "Documents" / "folder");
  test::writeFile(home / ".ssh" / "id_rsa", "-----BEGIN KEY-----");
  test::writeFile(home / ".aws" / "credentials");
  test::writeFile(home / ".bash_history");
  test::writeFile(home / "Documents" / "project" / ".env");  // hidden deeper down: open like its folder
  fs::create_symlink(home / ".ssh" / "id_rsa", home / "Documents" / "key.txt");
  fs::create_symlink(home / ".ssh", home / "Documents" / "keys");
  fs::create_symlink(home / "Documents" / "project" / ".env", home / ".env-link");
  const auto onDisk = (volumes / "Disk" / "d.txt").string();
  const std::string hidden(FolderPolicy::hiddenClosed);
  struct Case {
    bool assistant;
    std::string path, reason;
  } cases[] = {
      {true, "~/Documents/a.txt", "ok"},
      {true, "Documents/a.txt", "the path must be absolute: Documents/a.txt"},
      {true, (home / "library" / "x.txt").string(), "files under Library are not shared: " + (home / "library" / "x.txt").string()},
      {true, (home / "Library" / "Preferences" / "p.txt").string(),
       "files under Library are not shared: " + (home / "Library" / "Preferences" / "p.txt").string()},
      {true, onDisk, "only files in the owner's folders can be shared: " + onDisk},
      {true, (base / "OWNER" / "o.txt").string(),
       "only files in the owner's folders can be shared: " + (base / "OWNER" / "o.txt").string()},
      {true, (home / "Documents" / "folder").string(), "not a file: " + (home / "Documents" / "folder").string()},
      {true, (home / "Documents" / "none.txt").string(), "no such file: " + (home / "Documents" / "none.txt").string()},
      {true, "~/.ssh/id_rsa", hidden},
      {true, "~/Documents/../.ssh/id_rsa", hidden},
      {true, (home / ".ssh" / "id_rsa").string(), hidden},
      {true, "~/.aws/credentials", hidden},
      {true, "~/.bash_history", hidden},
      {true, "~/Documents/key.txt", hidden},
      {true, "~/Documents/keys/id_rsa", hidden},
      {true, "~/.env-link", hidden},
      {true, "~/Documents/project/.env", "ok"},
      {false, "~/.ssh/id_rsa", std::string(FolderPolicy::outside)},
      {false, "~/Documents/key.txt", std::string(FolderPolicy::outside)},
      {false, onDisk, "ok"},
      {false, "Documents/a.txt", "the path must be absolute: Documents/a.txt"},
      {false, (home / "Library" / "Preferences" / "p.txt").string(), std::string(FolderPolicy::outside)},
  };
  doc("a.txt");
  for (const auto& c : cases) EXPECT_EQ(reason(c.assistant ? share(c.path) : shelve(c.path)), c.reason) << c.path;
  // "~name/…" is that account's home, as the system expands it: outside the owner's folders here.
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_name && home.string() != pw->pw_dir) {
    const std::string other = "~" + std::string(pw->pw_name) + "/a.txt";
    EXPECT_EQ(reason(share(other)), "only files in the owner's folders can be shared: " + other);
  }

  // A copy on the shelf, inside the owner's Library, may be shared again under a new id.
  const auto first = std::get<AgentCard>(share(doc("again.txt")));
  const auto copy = (shelfDir / *first.id / "again.txt").string();
  const auto second = share(copy);
  ASSERT_EQ(reason(second), "ok");
  EXPECT_NE(std::get<AgentCard>(second).id, first.id);
}

TEST_F(AgentShelfTest, PruningKeepsTheNewestThatFitAndDropsWhatIsOlderThanTwoDays) {
  auto entry = [&](const std::string& id, int64_t size, HostClock::WallTime at) {
    return AgentShelf::Entry{id, id, "text/plain", size, "/x/" + id, at};
  };
  auto ids = [](const std::vector<AgentShelf::Entry>& list) {
    std::vector<std::string> out;
    for (const auto& e : list) out.push_back(e.id);
    return out;
  };
  EXPECT_EQ(ids(AgentShelf::pruned({entry("a", 50 * MiB, now), entry("b", 150 * MiB, now), entry("c", 300 * MiB, now)},
                                   now)),
            (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(ids(AgentShelf::pruned({entry("edge", 1, now - 48h), entry("old", 1, now - 48h - 1s), entry("new", 1, now)},
                                   now)),
            (std::vector<std::string>{"edge", "new"}));
  EXPECT_EQ(ids(AgentShelf::pruned({entry("all", AgentShelf::maxTotalBytes, now)}, now)),
            (std::vector<std::string>{"all"}));
  EXPECT_TRUE(AgentShelf::pruned({entry("over", AgentShelf::maxTotalBytes + 1, now)}, now).empty());

  // An addition removes the folders of what it drops, and only those.
  AgentShelf::Index index{{entry("edge", 1, now - 48h), entry("old", 1, now - 48h - 1s)}};
  for (auto id : {"edge", "old", "stray"}) test::writeFile(shelfDir / id / id);
  test::writeFile(shelfDir / "index.json", index.json());
  shelf = make();
  ASSERT_EQ(reason(share(doc("n.txt"))), "ok");
  EXPECT_TRUE(fs::exists(shelfDir / "edge"));
  EXPECT_FALSE(fs::exists(shelfDir / "old"));
  EXPECT_TRUE(fs::exists(shelfDir / "stray"));
  EXPECT_EQ(indexIds().size(), 2u);
}

TEST_F(AgentShelfTest, TheIndexRoundTripsAndAnythingBrokenLoadsEmpty) {
  ASSERT_EQ(reason(share(doc("kept.txt"))), "ok");
  const auto saved = AgentShelf::Index::decode(test::readFile(shelfDir / "index.json"));
  ASSERT_TRUE(saved);
  ASSERT_EQ(saved->entries.size(), 1u);
  EXPECT_EQ(saved->entries[0].at, now);
  EXPECT_EQ(*saved, *run(shelf->index()));
  EXPECT_EQ((fs::status(shelfDir).permissions() & fs::perms::all), fs::perms::owner_all);
  EXPECT_EQ((fs::status(shelfDir / "index.json").permissions() & fs::perms::all),
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(make()->directory(), shelfDir);
  EXPECT_EQ(indexIds(), (std::vector<std::string>{saved->entries[0].id}));

  const std::string good = R"({"id":"a","name":"a","mime":"m","size":1,"path":"/a","at":"2026-01-02T03:04:05Z"})";
  EXPECT_TRUE(AgentShelf::Index::decode(R"({"entries":[)" + good + "]}"));
  for (const std::string& broken : {
           std::string(R"({"entries":[{"id":"a","name":"a","mime":"m","size":1,"path":"/a"}]})"),
           std::string(R"({"entries":[{"id":"a","name":"a","mime":"m","size":1,"path":"/a","at":"2026-01-02T03:04:05.250Z"}]})"),
           std::string(R"({"entries":[{"id":"a","name":"a","mime":"m","size":"1","path":"/a","at":"2026-01-02T03:04:05Z"}]})"),
           std::string("not json"),
       }) {
    EXPECT_FALSE(AgentShelf::Index::decode(broken)) << broken;
    test::writeFile(shelfDir / "index.json", broken);
    EXPECT_TRUE(run(make()->index())->entries.empty());
  }
  EXPECT_TRUE(fs::exists(shelfDir / saved->entries[0].id / "kept.txt"));  // the folders stay

  // An index past the most the shelf reads is none it wrote: empty, and the sweep keeps every folder.
  const std::string entry = R"({"id":")" + saved->entries[0].id + R"(","name":"a","mime":"m","size":1,"path":"/a","at":"2026-01-02T03:04:05Z"})";
  const auto padded = [&](std::size_t size) {
    std::string text = R"({"entries":[)" + entry + "]";
    text += std::string(size - text.size() - 1, ' ');
    return text + "}";
  };
  test::writeFile(shelfDir / "index.json", padded(AgentShelf::indexReadLimit));
  EXPECT_EQ(run(make()->index())->entries.size(), 1u);
  test::writeFile(shelfDir / "index.json", padded(AgentShelf::indexReadLimit + 1));
  EXPECT_TRUE(run(make()->index())->entries.empty());
  test::writeFile(shelfDir / "4d2f00000000400080000001" / "a");
  EXPECT_TRUE(AgentShelf::sweepStrays(shelfDir).empty());
}

// A copy cut by a killed host is in no index: the start-up sweep deletes it,
// and only it; an index that exists but cannot be read keeps every folder.
TEST_F(AgentShelfTest, CopiesInNoIndexAreSweptAtStartAndNothingElse) {
  ASSERT_EQ(reason(share(doc("kept.txt"))), "ok");
  const auto kept = indexIds();
  ASSERT_EQ(kept.size(), 1u);
  const std::string cut = "4d2f00000000400080000000";
  test::writeFile(shelfDir / cut / "big.mov", std::string(4096, 'x'));
  test::writeFile(shelfDir / "owner-notes" / "a.txt");          // no id: not a copy of the shelf's
  test::writeFile(shelfDir / "4D2F00000000400080000000" / "a");  // the id form is lower case
  test::writeFile(base / "elsewhere" / "b");
  fs::create_directory_symlink(base / "elsewhere", shelfDir / "5d2f00000000400080000000");

  test::writeFile(shelfDir / "index.json.saved", test::readFile(shelfDir / "index.json"));
  test::writeFile(shelfDir / "index.json", "not json");
  EXPECT_TRUE(AgentShelf::sweepStrays(shelfDir).empty());
  EXPECT_TRUE(fs::exists(shelfDir / cut));
  fs::rename(shelfDir / "index.json.saved", shelfDir / "index.json");

  EXPECT_EQ(AgentShelf::sweepStrays(shelfDir), std::vector<fs::path>{shelfDir / cut});
  EXPECT_FALSE(fs::exists(shelfDir / cut));
  EXPECT_TRUE(fs::exists(shelfDir / kept[0] / "kept.txt"));
  EXPECT_TRUE(fs::exists(shelfDir / "owner-notes" / "a.txt"));
  EXPECT_TRUE(fs::exists(shelfDir / "4D2F00000000400080000000" / "a"));
  EXPECT_TRUE(fs::exists(base / "elsewhere" / "b"));
  EXPECT_TRUE(AgentShelf::sweepStrays(base / "no-shelf").empty());
}

TEST_F(AgentShelfTest, FetchesWholeAndByRange) {
  const auto card = std::get<AgentCard>(share(doc("ten.txt", "0123456789")));
  const auto id = *card.id;
  auto part = [&](int64_t offset, int64_t length) { return run(shelf->part(id, offset, length)).value(); };
  auto bytes = [](const ShelfResult<ShelfPart>& r) {
    const auto* p = std::get_if<ShelfPart>(&r);
    return p ? std::string(p->data.begin(), p->data.end()) + "/" + std::to_string(p->size)
             : std::get<ShelfError>(r).reason;
  };
  struct Case {
    int64_t offset, length;
    std::string out;
  } cases[] = {
      {0, 4, "0123/10"},  {8, 4, "89/10"},  {10, 4, "/10"},  {3, 0, "/10"},  {3, -2, "/10"},
      {11, 1, "offset 11 is past the end of ten.txt"},       {-1, 4, "offset -1 is past the end of ten.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(bytes(part(c.offset, c.length)), c.out) << c.offset << "+" << c.length;
  const auto whole = run(shelf->file(id)).value();
  ASSERT_TRUE(std::holds_alternative<ShelfFile>(whole));
  EXPECT_EQ(std::get<ShelfFile>(whole), (ShelfFile{"ten.txt", "text/plain", {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'}}));

  EXPECT_EQ(std::get<ShelfError>(run(shelf->file("nope")).value()).reason, "no shared file with id nope");
  EXPECT_EQ(bytes(part(0, 1)).substr(0, 1), "0");
  fs::remove_all(shelfDir / id);
  EXPECT_EQ(std::get<ShelfError>(run(shelf->file(id)).value()).reason, "the shared file ten.txt is gone");
  EXPECT_EQ(bytes(part(0, 4)), "the shared file ten.txt is gone");
}

// A shelf that reads only whole files: the interface's general range read serves it.
class WholeFileShelf : public AgentShelving {
 public:
  ShelfFile held{"ten.txt", "text/plain", {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'}};
  using AgentShelving::shelve;
  boost::asio::awaitable<ShelfResult<AgentCard>> share(std::string, std::optional<std::string>,
                                                       std::optional<AgentCard::Kind>, std::optional<std::string>,
                                                       std::optional<int64_t>) override {
    co_return ShelfError{"no shares", std::nullopt};
  }
  boost::asio::awaitable<ShelfResult<AgentCard>> shelve(std::string path, int64_t, std::function<void(double)> progress) override {
    progress(50);
    co_return ShelfError{"shelved " + path, std::nullopt};
  }
  boost::asio::awaitable<ShelfResult<ShelfFile>> file(std::string id) override {
    if (id != "t") co_return ShelfError{"no shared file with id " + id, "looked"};
    co_return held;
  }
};

TEST_F(AgentShelfTest, TheGeneralRangeReadAndShelveWithoutProgress) {
  WholeFileShelf whole;
  auto part = [&](std::string id, int64_t offset, int64_t length) {
    const auto r = run(whole.part(std::move(id), offset, length)).value();
    const auto* p = std::get_if<ShelfPart>(&r);
    return p ? std::string(p->data.begin(), p->data.end()) + "/" + std::to_string(p->size) + " " + p->name
             : std::get<ShelfError>(r).reason;
  };
  struct Case {
    int64_t offset, length;
    std::string out;
  } cases[] = {
      {0, 4, "0123/10 ten.txt"}, {8, 4, "89/10 ten.txt"}, {10, 4, "/10 ten.txt"}, {3, 0, "/10 ten.txt"},
      {3, -2, "/10 ten.txt"},    {11, 1, "offset 11 is past the end of ten.txt"},
      {-1, 4, "offset -1 is past the end of ten.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(part("t", c.offset, c.length), c.out) << c.offset << "+" << c.length;
  EXPECT_EQ(part("x", 0, 1), "no shared file with id x");
  // Without a progress function the shelve still runs, and reports to nobody.
  const auto shelved = run(whole.shelve("~/a.txt", 10)).value();
  EXPECT_EQ(std::get<ShelfError>(shelved).reason, "shelved ~/a.txt");
  EXPECT_EQ(reason(run(shelf->shelve(doc("b.txt"), AgentShelf::findMaxBytes)).value()), "ok");
}

// Failures are told apart by their sentences; the detail is the log's.
TEST(ShelfErrors, AreEqualWhenTheirReasonsAre) {
  EXPECT_EQ((ShelfError{"gone", "stat failed"}), (ShelfError{"gone", std::nullopt}));
  EXPECT_EQ((ShelfError{"gone", "a"}), (ShelfError{"gone", "b"}));
  EXPECT_NE((ShelfError{"gone", "a"}), (ShelfError{"missing", "a"}));
}

TEST_F(AgentShelfTest, ACopyPastItsLimitFailsAndLeavesNothingWhileTheShelfServesOthers) {
  const auto kept = std::get<AgentCard>(share(doc("kept.txt")));
  park = true;
  std::optional<ShelfResult<AgentCard>> slow;
  std::optional<ShelfResult<ShelfFile>> fetched;
  boost::asio::co_spawn(ctx, test::into(slow, shelf->share(doc("slow.txt"), std::nullopt, std::nullopt, std::nullopt, std::nullopt)),
                        boost::asio::detached);
  driver.poll();
  ASSERT_EQ(parked.size(), 1u);
  // The shelf is not held while the copy waits.
  boost::asio::co_spawn(ctx, test::into(fetched, shelf->file(*kept.id)), boost::asio::detached);
  driver.poll();
  ASSERT_TRUE(fetched);
  EXPECT_TRUE(std::holds_alternative<ShelfFile>(*fetched));
  EXPECT_FALSE(slow);

  const auto start = HostClock::now();
  driver.runUntilIdle();
  ASSERT_TRUE(slow);
  EXPECT_EQ(HostClock::now() - start, AgentShelf::copyTimeout);
  EXPECT_EQ(reason(*slow), AgentShelf::waitingForAccess);
  EXPECT_EQ(indexIds(), (std::vector<std::string>{*kept.id}));
  std::vector<std::string> folders;
  for (const auto& item : fs::directory_iterator(shelfDir))
    if (item.is_directory()) folders.push_back(item.path().filename().string());
  EXPECT_EQ(folders, (std::vector<std::string>{*kept.id}));
  parked[0]();  // the late copy finds its folder gone; its result is dropped
  driver.runUntilIdle();
  EXPECT_EQ(indexIds(), (std::vector<std::string>{*kept.id}));
}

TEST_F(AgentShelfTest, TwoAdditionsAtOnceAreBothKept) {
  park = true;
  std::optional<ShelfResult<AgentCard>> a, b;
  boost::asio::co_spawn(ctx, test::into(a, shelf->shelve(doc("a.txt"), 100, {})), boost::asio::detached);
  boost::asio::co_spawn(ctx, test::into(b, shelf->shelve(doc("b.txt"), 100, {})), boost::asio::detached);
  driver.poll();
  ASSERT_EQ(parked.size(), 2u);
  parked[1]();
  driver.poll();
  parked[0]();
  driver.poll();
  ASSERT_TRUE(a && b);
  ASSERT_EQ(reason(*a), "ok");
  ASSERT_EQ(reason(*b), "ok");
  const auto onDisk = AgentShelf::Index::decode(test::readFile(shelfDir / "index.json"));
  ASSERT_TRUE(onDisk);
  ASSERT_EQ(onDisk->entries.size(), 2u);
  EXPECT_EQ(onDisk->entries[0].name, "b.txt");  // the first to finish is the older
  EXPECT_EQ(onDisk->entries[1].name, "a.txt");
}

TEST_F(AgentShelfTest, ACopyThatFailsIsReportedWithItsDetail) {
  AgentShelf::Options o;
  o.runBlocking = [](std::function<void()> job) { job(); };
  o.copy = [](const fs::path&, const fs::path&) -> std::optional<int> { return EACCES; };
  shelf = AgentShelf::make(ctx.get_executor(), shelfDir, std::nullopt,
                           FolderPolicy(home, volumes, std::nullopt, 501, false), AgentShelf::maxFileBytes, o);
  const auto r = share(doc("locked.txt"));
  ASSERT_TRUE(std::holds_alternative<ShelfError>(r));
  EXPECT_EQ(std::get<ShelfError>(r).reason, "the Mac could not copy locked.txt; try again");
  EXPECT_EQ(std::get<ShelfError>(r).detail, "NSPOSIXErrorDomain 13 Permission denied");
  EXPECT_FALSE(fs::exists(shelfDir) && !fs::is_empty(shelfDir));
}

// Lets a held copy go as its context ends. Services shut down newest first, so one made after the shelf's threads
// goes before them: the copy is still running when the context's end comes to it.
struct LetGoAtEnd final : boost::asio::execution_context::service {
  using key_type = LetGoAtEnd;
  static inline boost::asio::execution_context::id id;
  LetGoAtEnd(boost::asio::execution_context& owner, std::promise<void>& go) : service(owner), go(go) {}
  void shutdown() override { go.set_value(); }
  std::promise<void>& go;
};

// Unset, the copies run on threads of the shelf's context: a copy still running when that context ends is waited
// for, so its answer never reaches a context that is gone.
// The timed copy runs on a thread of its own at the user-initiated level.
TEST_F(AgentShelfTest, TheTimedCopyRunsAtTheUserInitiatedLevel) {
  std::promise<int> copied;
  auto level = copied.get_future();
  {
    boost::asio::io_context own;
    AgentShelf::Options o;
    o.copy = [&](const fs::path& from, const fs::path& to) -> std::optional<int> {
      copied.set_value(ThreadPriority::currentNice());
      std::error_code ec;
      fs::copy_file(from, to, ec);
      return ec ? std::optional<int>(ec.value()) : std::nullopt;
    };
    const FolderPolicy policy(home, volumes, std::nullopt, 501, false);
    auto ownShelf = AgentShelf::make(own.get_executor(), shelfDir, std::nullopt, policy, AgentShelf::maxFileBytes, o);
    boost::asio::co_spawn(
        own,
        [ownShelf, path = doc("level.txt")]() -> boost::asio::awaitable<void> {
          co_await ownShelf->share(path, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
        },
        boost::asio::detached);
    own.poll();
    ASSERT_EQ(level.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(level.get(), ThreadPriority::niceFor(QueuePriority::userInitiated));
  }
}

TEST_F(AgentShelfTest, ACopyStillRunningWhenItsContextEndsIsWaitedFor) {
  std::promise<void> entered, go;
  auto letGo = go.get_future();
  std::atomic<bool> finished = false;
  {
    boost::asio::io_context own;
    AgentShelf::Options o;
    o.copy = [&](const fs::path& from, const fs::path& to) -> std::optional<int> {
      entered.set_value();
      letGo.wait_for(std::chrono::seconds(20));
      std::error_code ec;
      fs::copy_file(from, to, ec);
      finished = true;
      return ec ? std::optional<int>(ec.value()) : std::nullopt;
    };
    const FolderPolicy policy(home, volumes, std::nullopt, 501, false);
    auto ownShelf = AgentShelf::make(own.get_executor(), shelfDir, std::nullopt, policy, AgentShelf::maxFileBytes, o);
    boost::asio::make_service<LetGoAtEnd>(own, go);
    boost::asio::co_spawn(
        own,
        [ownShelf, path = doc("late.txt")]() -> boost::asio::awaitable<void> {
          co_await ownShelf->share(path, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
        },
        boost::asio::detached);
    ownShelf.reset();
    own.poll();
    ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_FALSE(finished);
  }
  EXPECT_TRUE(finished);
}

TEST(AgentShelfIds, TwentyFourHexDigitsOfARandomUuid) {
  const auto id = AgentShelf::newId({});
  EXPECT_EQ(id.size(), 24u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(id[12], '4');
  EXPECT_NE(AgentShelf::newId({}), id);
}

// ---------------------------------------------------------------- card details

class ShelfCardTest : public ::testing::Test {
 public:
  fs::path base;
  void SetUp() override { base = test::scratchFolder("vorn-shelf-card"); }
  void TearDown() override { fs::remove_all(base); }

  AgentCard card(const std::string& name, const std::string& bytes, std::optional<AgentCard::Kind> asked = {}) {
    test::writeFile(base / name, bytes);
    AgentShelf::Entry e{"id1", name, "", int64_t(bytes.size()), "/src/" + name, {}};
    return AgentShelf::card(e, base / name, asked, std::nullopt);
  }
};

std::string jpegBytes(int width, int height, std::string exif = {}) {
  std::vector<uint8_t> rgb(std::size_t(width) * height * 3);
  for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 7);
  tjhandle tj = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  tjCompress2(tj, rgb.data(), width, width * 3, height, TJPF_RGB, &out, &size, TJSAMP_420, 80, 0);
  std::string jpeg(reinterpret_cast<char*>(out), size);
  tjFree(out);
  tjDestroy(tj);
  if (!exif.empty()) jpeg.insert(2, exif);
  return jpeg;
}

// An APP1 segment whose EXIF names one orientation.
std::string exifOrientation(int value) {
  const std::string payload = std::string("Exif\0\0MM\0*\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0", 25) +
                              char(value) + std::string("\0\0\0\0\0\0", 6);
  const auto length = payload.size() + 2;
  return std::string("\xFF\xE1", 2) + char(length >> 8) + char(length & 0xff) + payload;
}

std::pair<int, int> jpegSize(const std::string& base64) {
  const auto bytes = Base64::decode(base64).value_or(std::vector<uint8_t>{});
  tjhandle tj = tjInitDecompress();
  int w = 0, h = 0, sub = 0, space = 0;
  tjDecompressHeader3(tj, bytes.data(), bytes.size(), &w, &h, &sub, &space);
  tjDestroy(tj);
  return {w, h};
}

TEST_F(ShelfCardTest, TheCaptionIsCutToItsLimitInCharacters) {
  test::writeFile(base / "notes.txt", "hello");
  AgentShelf::Entry e{"id1", "notes.txt", "", 5, "/src/notes.txt", {}};
  std::string caption;
  for (std::size_t i = 0; i < AgentCard::captionLimit + 40; ++i) caption += "\u00e9";  // two bytes a character
  const auto cut = AgentShelf::card(e, base / "notes.txt", std::nullopt, caption);
  ASSERT_TRUE(cut.caption);
  EXPECT_EQ(*cut.caption, caption.substr(0, 2 * AgentCard::captionLimit));
  const auto kept = AgentShelf::card(e, base / "notes.txt", std::nullopt, std::string("short"));
  EXPECT_EQ(kept.caption, "short");
}

TEST_F(ShelfCardTest, PicturesGetAPreviewOfAtMost512AndTheirOwnSize) {
  const auto photo = card("PHOTO.JPG", jpegBytes(1024, 600), AgentCard::Kind::photo);
  EXPECT_EQ(photo.kind, AgentCard::Kind::photo);
  EXPECT_EQ(photo.ext, "jpg");
  EXPECT_EQ(photo.mime, "image/jpeg");
  EXPECT_EQ(photo.width, 1024);
  EXPECT_EQ(photo.height, 600);
  ASSERT_TRUE(photo.preview);
  EXPECT_EQ(jpegSize(*photo.preview), (std::pair{512, 300}));
  EXPECT_FALSE(photo.text);

  const auto plain = card("small.jpeg", jpegBytes(40, 20));
  EXPECT_EQ(plain.kind, AgentCard::Kind::image);
  EXPECT_EQ(jpegSize(plain.preview.value_or("")), (std::pair{40, 20}));

  // The orientation the file asks for is applied to the preview, not to the size.
  const auto turned = card("turned.jpg", jpegBytes(40, 20, exifOrientation(6)));
  EXPECT_EQ(turned.width, 40);
  EXPECT_EQ(jpegSize(turned.preview.value_or("")), (std::pair{20, 40}));

  const auto broken = card("broken.png", "not a picture");
  EXPECT_EQ(broken.kind, AgentCard::Kind::image);
  EXPECT_FALSE(broken.preview || broken.width || broken.height);

  // A picture whose thumbnail is refused (its header claims a side past the
  // decoder's cap) keeps the size its header gives.
  auto huge = jpegBytes(40, 20);
  const auto sof = huge.find("\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  huge[sof + 7] = char(20000 >> 8);  // the frame's width, after length, precision and height
  huge[sof + 8] = char(20000 & 0xFF);
  const auto refused = card("huge.jpg", huge);
  EXPECT_FALSE(refused.preview);
  EXPECT_EQ(refused.width, 20000);
  EXPECT_EQ(refused.height, 20);
}

TEST_F(ShelfCardTest, OrientationsTurnThePicture) {
  // A 2 × 1 picture, pixels 1 and 2.
  FolderPictures::Still still{2, 1, {1, 1, 1, 2, 2, 2}, 2, 1};
  auto pixels = [](const FolderPictures::Still& s) {
    std::vector<int> out{s.width, s.height};
    for (std::size_t i = 0; i < s.rgb.size(); i += 3) out.push_back(s.rgb[i]);
    return out;
  };
  struct Case {
    int orientation;
    std::vector<int> out;
  } cases[] = {
      {1, {2, 1, 1, 2}}, {2, {2, 1, 2, 1}}, {3, {2, 1, 2, 1}}, {4, {2, 1, 1, 2}},
      {5, {1, 2, 1, 2}}, {6, {1, 2, 1, 2}}, {7, {1, 2, 2, 1}}, {8, {1, 2, 2, 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(pixels(FolderPictures::oriented(still, c.orientation)), c.out) << c.orientation;
}

TEST_F(ShelfCardTest, KindsMimeTypesAndLanguages) {
  const auto none = card("README", "hello");
  EXPECT_EQ(none.kind, AgentCard::Kind::file);
  EXPECT_EQ(none.mime, "application/octet-stream");
  EXPECT_FALSE(none.ext || none.text);

  const auto json = card("data.json", R"({"a":1})");
  EXPECT_EQ(json.kind, AgentCard::Kind::code);
  EXPECT_EQ(json.language, "json");
  EXPECT_EQ(json.text, R"({"a":1})");
  const auto jsonText = card("data.json", R"({"a":1})", AgentCard::Kind::text);
  EXPECT_EQ(jsonText.kind, AgentCard::Kind::text);
  EXPECT_FALSE(jsonText.language);

  EXPECT_EQ(card("notes.txt", "x", AgentCard::Kind::code).kind, AgentCard::Kind::code);
  EXPECT_EQ(card("notes.txt", "x", AgentCard::Kind::file).kind, AgentCard::Kind::file);
  EXPECT_EQ(card("song.mp3", "x", AgentCard::Kind::text).kind, AgentCard::Kind::audio);
  EXPECT_EQ(card("doc.zip", "x", AgentCard::Kind::audio).kind, AgentCard::Kind::file);
  EXPECT_EQ(card("clip.mov", "x").kind, AgentCard::Kind::media);
  EXPECT_EQ(card("run.sh", "x").language, "bash");

  struct Case {
    std::optional<std::string> ext, language;
  } cases[] = {{"swift", "swift"}, {"zsh", "bash"}, {"yml", "yaml"}, {"h", "c"},  {"m", "objective-c"},
               {"kt", "kotlin"},   {"md", std::nullopt}, {std::nullopt, std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(AgentShelf::language(c.ext), c.language) << c.ext.value_or("-");
}

TEST_F(ShelfCardTest, TextExcerptsAreWholeUpTo32KiBAndLoseACutLastCharacter) {
  const std::string exact(32'768, 'a');
  EXPECT_EQ(card("exact.txt", exact).text, exact);
  const std::string over(32'769, 'b');
  EXPECT_EQ(card("over.txt", over).text, std::string(4'096, 'b'));

  // "é" starts at byte 4,095 and is cut by the limit.
  std::string cut(4'095, 'c');
  cut += "\xC3\xA9";
  cut += std::string(30'000, 'c');
  EXPECT_EQ(card("cut.txt", cut).text, std::string(4'095, 'c'));
  // A short file keeps its broken ending as a replacement character.
  EXPECT_EQ(card("short.txt", "ok\xC3").text, "ok\xEF\xBF\xBD");
  EXPECT_EQ(card("bad.txt", "a\xFF" "b").text, "a\xEF\xBF\xBD" "b");
  EXPECT_FALSE(card("empty.txt", "").text);
}

}  // namespace agent_shelf_test
