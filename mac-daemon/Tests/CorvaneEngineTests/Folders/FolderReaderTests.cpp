// The folder reader over a scratch home folder in virtual time: pages, the
// Trash and recent files, item details, the listing limit and thumbnails.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "CorvaneCore/Async.h"
#include "CorvaneEngine/Folders/FolderReader.h"
#include "FolderScratch.h"
#include "Support/FailingReaddir.h"
#include "platform/FileFacts.h"
#include "platform/PropertyList.h"

using namespace corvane;
namespace fs = std::filesystem;

namespace folder_reader_test {

class FakeRecents final : public RecentsSource {
 public:
  std::vector<std::string> paths;
  std::optional<FolderError> failure;
  boost::asio::awaitable<FolderResult<std::vector<std::string>>> recentPaths(fs::path) override {
    if (failure) co_return *failure;
    co_return paths;
  }
};

class FolderReaderTest : public ::testing::Test {
 public:
  fs::path base, home, volumes;
  boost::asio::io_context ctx;
  VirtualTimeDriver driver{ctx};
  std::shared_ptr<FakeRecents> recents = std::make_shared<FakeRecents>();
  std::vector<std::function<void()>> parked;  // jobs of a runner that never gets to them
  bool blockReads = false;
  FolderReader::DirectoryReader directories;
  FolderEntry::CloudLookup cloud;
  std::vector<FolderIconSource> drawn;
  int thumbnailsMade = 0;
  std::shared_ptr<FolderReader> reader;

  void SetUp() override {
    base = test::scratchFolder("vorn-reader");
    home = base / "Users" / "owner";
    volumes = base / "Volumes";
    for (auto p : {home / "Documents", home / "Library" / "Preferences", home / ".Trash", volumes / "Backup"})
      fs::create_directories(p);
    platform::FileFacts::markMounted(volumes / "Backup");
    fs::create_directory_symlink(volumes / "Backup", volumes / "Backup link");
  }
  void TearDown() override {
    reader.reset();
    platform::FileFacts::unmarkMounted(volumes / "Backup");
    fs::remove_all(base);
  }

  FolderPolicy policy() const { return FolderPolicy(home, volumes, std::nullopt, 501, false); }

  FolderReader& make() {
    FolderReader::Options o;
    o.policy = policy();
    o.recents = recents;
    o.runBlocking = [this](std::function<void()> job) {
      if (blockReads)
        parked.push_back(std::move(job));
      else
        job();
    };
    o.directories = directories;
    o.cloud = cloud;
    o.icons = [this](FolderIconSource s) -> boost::asio::awaitable<std::optional<std::string>> {
      drawn.push_back(s);
      if (s.key == "public.data") co_return std::nullopt;  // a picture that cannot be drawn
      co_return "png:" + s.key;
    };
    o.thumbnailer = [this](fs::path url, double side,
                           Deadline::Runner) -> boost::asio::awaitable<std::optional<std::string>> {
      ++thumbnailsMade;
      if (url.extension() != ".jpg") co_return std::nullopt;
      co_return "heic:" + url.filename().native() + ":" + std::to_string(static_cast<int>(side));
    };
    reader = FolderReader::make(ctx, std::move(o));
    return *reader;
  }

  template <class T>
  T await(boost::asio::awaitable<T> work) {
    std::optional<T> out;
    boost::asio::co_spawn(ctx, test::into(out, std::move(work)), boost::asio::detached);
    driver.runUntilIdle();
    EXPECT_TRUE(out.has_value());
    return std::move(*out);
  }

  FolderResult<FolderPage> page(const std::string& path, int64_t index = 0, bool watches = true,
                                std::set<std::string> excluding = {}) {
    return await(reader->page(FolderRequest::make(path, std::nullopt, std::nullopt, index, std::nullopt, watches),
                              std::move(excluding)));
  }
  static std::string why(const FolderResult<FolderPage>& r) { return r ? "ok" : r.error().reason; }
};

// The iCloud Drive trash lists its items as the workspace describes them: one
// whose current version is not on the Mac shows as in the cloud.
TEST_F(FolderReaderTest, ICloudTrashItemsShowWhetherTheyAreOnTheMac) {
  const test::HomeScope scope(home);
  const fs::path cloudTrash = home / "Library/Mobile Documents/.Trash";
  test::writeFile(cloudTrash / "Away.pdf", "pdf");
  test::writeFile(cloudTrash / "Here.pdf", "pdf");
  cloud = [](const fs::path& p) {
    using Status = platform::UbiquitousDownloadStatus;
    return std::optional<platform::UbiquitousItemStatus>(
        platform::UbiquitousItemStatus{true, p.filename() == "Here.pdf" ? Status::current : Status::notDownloaded});
  };
  make();
  const auto trash = page("trash:");
  ASSERT_TRUE(trash) << why(trash);
  std::map<std::string, bool> shown;
  for (const auto& item : trash.value().items) shown[item.name] = item.cloud;
  EXPECT_EQ(shown, (std::map<std::string, bool>{{"Away.pdf", true}, {"Here.pdf", false}}));
}

TEST_F(FolderReaderTest, TwoHundredAndOneFilesMakeTwoPages) {
  for (int i = 0; i < 201; ++i) test::writeFile(home / "Documents" / ("file" + std::to_string(i) + ".txt"));
  make();
  const auto first = page("~/Documents");
  ASSERT_TRUE(first) << why(first);
  EXPECT_EQ(first.value().path, (home / "Documents").native());
  EXPECT_EQ(first.value().name, "Documents");
  EXPECT_EQ(first.value().parent, home.native());
  EXPECT_TRUE(first.value().writable);
  EXPECT_EQ(first.value().total, 201);
  EXPECT_EQ(first.value().pages, 2);
  EXPECT_EQ(first.value().items.size(), 200u);
  EXPECT_EQ(first.value().items[0].name, "file0.txt");
  EXPECT_EQ(first.value().items[1].name, "file1.txt");
  EXPECT_EQ(first.value().items[2].name, "file2.txt");  // before file10
  // One drawing per key, and the key the page carries.
  EXPECT_EQ(drawn.size(), 1u);
  EXPECT_EQ(first.value().icons.at("public.plain-text"), "png:public.plain-text");
  EXPECT_FALSE(first.value().iconKey);

  const auto last = page("~/Documents", 9, true, {"public.plain-text"});
  ASSERT_TRUE(last);
  EXPECT_EQ(last.value().page, 1);
  EXPECT_EQ(last.value().items.size(), 1u);
  EXPECT_TRUE(last.value().icons.empty());
  EXPECT_EQ(drawn.size(), 1u);  // the excluded key is not drawn again
}

TEST_F(FolderReaderTest, AFolderStackCarriesItsOwnIcon) {
  test::writeFile(home / "Documents" / "blob");
  make();
  const auto stack = page("~/Documents", 0, false);
  ASSERT_TRUE(stack);
  const std::string own = "folder:" + (home / "Documents").native() + "#stack";
  EXPECT_EQ(stack.value().iconKey, own);
  EXPECT_EQ(stack.value().icons.at(own), "png:" + own);
  EXPECT_EQ(drawn.front().side, 192);
  // The icon that failed to draw is absent, and tried again next time.
  EXPECT_FALSE(stack.value().icons.contains("public.data"));
  page("~/Documents", 0, false);
  EXPECT_EQ(std::count_if(drawn.begin(), drawn.end(), [](auto& s) { return s.key == "public.data"; }), 2);
}

TEST_F(FolderReaderTest, RefusalsAndMissingFolders) {
  test::writeFile(home / "Documents" / "a.txt");
  make();
  struct Case {
    std::string path;
    std::string reason;
  };
  const Case cases[] = {
      {"~/Library", std::string(FolderPolicy::noListing)},
      {"~/Documents/a.txt", "not a folder: ~/Documents/a.txt"},
      {"~/Gone", "no such folder: ~/Gone"},
  };
  for (const auto& c : cases) EXPECT_EQ(why(page(c.path)), c.reason) << c.path;
}

// A listing that fails part-way (a disk or a share that stops answering) is a listing that
// failed, with the system's reason: a part of the folder never passes for all of it.
TEST_F(FolderReaderTest, AListingThatFailsPartWayFailsWithItsReason) {
  for (const auto* name : {"a.txt", "b.txt", "c.txt"}) test::writeFile(home / "Documents" / name);
  make();
  const std::string reason = "the Mac could not read Documents: " + std::make_error_code(std::errc::io_error).message();
  for (int reads : {0, 2, 3, 5}) {  // the listing reads ".", "..", the three and the end
    SCOPED_TRACE(reads);
    test::failReaddirAfter(reads);
    const auto listed = FolderReader::entries(home / "Documents", std::nullopt);
    test::failReaddirAfter(-1);
    ASSERT_FALSE(listed) << listed.value().size() << " entries";
    EXPECT_EQ(listed.error().reason, reason);
    test::failReaddirAfter(reads);
    const auto shown = page("~/Documents");
    test::failReaddirAfter(-1);
    EXPECT_EQ(why(shown), reason);
  }
  EXPECT_EQ(page("~/Documents").value().total, 3);
}

TEST_F(FolderReaderTest, TheVolumesFolderShowsDisksUnderTheirLinks) {
  make();
  const auto listed = page(volumes.native());
  ASSERT_TRUE(listed) << why(listed);
  ASSERT_EQ(listed.value().items.size(), 2u);
  EXPECT_EQ(listed.value().items[0].name, "Backup");
  EXPECT_EQ(listed.value().items[1].name, "Backup link");
  EXPECT_EQ(listed.value().items[1].kind, FolderItemInfo::Kind::volume);
  EXPECT_EQ(listed.value().items[1].iconKey, "volume:Backup link");
  EXPECT_EQ(listed.value().items[1].path, (volumes / "Backup").native());
}

TEST_F(FolderReaderTest, AReadThatBlocksIsAnsweredAtTheLimit) {
  make();
  blockReads = true;
  const auto start = HostClock::now();
  const auto r = page("~/Documents");
  EXPECT_EQ(why(r), FolderReader::waitingText);
  EXPECT_EQ(HostClock::now() - start, FolderReader::listingTimeout);
  ASSERT_EQ(parked.size(), 1u);
  parked.front()();  // the late result goes nowhere
  driver.runUntilIdle();
}

// Bundles come in archives anyone may have made: an Info.plist that is a FIFO, a link to an endless
// device or a file past any real list's size is not read (opening the FIFO would wait for a writer
// for good, the device would be read until memory runs out); the bundle is listed under its name,
// its neighbours as usual, and the next listing of another folder is not held up.
TEST_F(FolderReaderTest, HostileBundleFilesAreListedUnreadAndHoldNothingUp) {
  const auto folder = home / "Downloads";
  const std::string plist = "<plist><dict><key>CFBundleIdentifier</key><string>com.example.";
  for (const char* name : {"Fifo.app", "Zero.app", "Huge.app", "Tool.app"})
    fs::create_directories(folder / name / "Contents");
  ASSERT_EQ(::mkfifo((folder / "Fifo.app" / "Contents" / "Info.plist").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", folder / "Zero.app" / "Contents" / "Info.plist");
  test::writeFile(folder / "Huge.app" / "Contents" / "Info.plist",
                  plist + "huge</string>" + std::string(platform::PropertyList::largestInfoList, ' ') + "</dict></plist>");
  test::writeFile(folder / "Tool.app" / "Contents" / "Info.plist", plist + "tool</string></dict></plist>");
  test::writeFile(home / "Documents" / "notes.txt");
  make();
  const auto listed = page("~/Downloads");
  ASSERT_TRUE(listed) << why(listed);
  std::map<std::string, std::string> keys;
  for (const auto& item : listed.value().items) keys[item.name] = item.iconKey;
  EXPECT_EQ(keys, (std::map<std::string, std::string>{{"Fifo.app", "app:Fifo.app"},
                                                      {"Huge.app", "app:Huge.app"},
                                                      {"Tool.app", "app:com.example.tool"},
                                                      {"Zero.app", "app:Zero.app"}}));
  const auto documents = page("~/Documents");
  ASSERT_TRUE(documents) << why(documents);
  EXPECT_EQ(documents.value().total, 1);
}

// A page read on the reader's own threads may outlive the reader and whoever asked: the context's end waits for it,
// so its answer never reaches a context that is gone.
TEST_F(FolderReaderTest, AReadStillRunningWhenItsContextEndsIsWaitedFor) {
  std::promise<void> entered;
  std::atomic<bool> finished = false;
  {
    boost::asio::io_context own;
    FolderReader::Options o;
    o.policy = policy();
    o.recents = recents;
    o.directories = [&](const FolderReader::Path& folder, const std::optional<FolderReader::Path>& disksIn) {
      entered.set_value();
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      finished = true;
      return FolderReader::entries(folder, disksIn);
    };
    auto ownReader = FolderReader::make(own, std::move(o));
    boost::asio::co_spawn(
        own,
        [ownReader]() -> boost::asio::awaitable<void> {
          co_await ownReader->page(FolderRequest::make("~/Documents", std::nullopt, std::nullopt, 0, std::nullopt, true),
                                   {});
        },
        boost::asio::detached);
    ownReader.reset();
    own.poll();
    entered.get_future().wait();
    EXPECT_FALSE(finished);
  }
  EXPECT_TRUE(finished);
}

TEST_F(FolderReaderTest, TheTrashSkipsAnUnreadableSecondPlaceButNotTheFirst) {
  test::writeFile(home / ".Trash" / "a.txt");
  test::writeFile(volumes / "Backup" / ".Trashes" / "501" / "b.txt");
  bool homeFails = false;
  directories = [&](const fs::path& folder, const std::optional<fs::path>& disks) -> FolderReader::Entries {
    if (folder.native().find("Backup") != std::string::npos) return FolderError("the Mac could not read 501: denied");
    if (homeFails && folder == home / ".Trash") return FolderError("the Mac could not read .Trash: denied");
    return FolderReader::entries(folder, disks);
  };
  make();
  const auto trash = page("trash:");
  ASSERT_TRUE(trash) << why(trash);
  EXPECT_EQ(trash.value().name, "Trash");
  EXPECT_FALSE(trash.value().parent);
  EXPECT_FALSE(trash.value().writable);
  ASSERT_EQ(trash.value().items.size(), 1u);
  EXPECT_EQ(trash.value().items[0].name, "a.txt");

  homeFails = true;
  EXPECT_EQ(why(page("trash:")), "the Mac could not read .Trash: denied");

  // Both readable: the home trash first.
  directories = nullptr;
  make();
  const auto both = FolderReader::trashEntries(
      policy().trashPlaces(), [](const fs::path& folder, const std::optional<fs::path>& disksIn) {
        return FolderReader::entries(folder, disksIn);
      });
  ASSERT_TRUE(both);
  ASSERT_EQ(both.value().size(), 2u);
  EXPECT_EQ(both.value()[0].name, "a.txt");
  EXPECT_EQ(both.value()[1].name, "b.txt");
}

TEST_F(FolderReaderTest, RecentFilesAreFilteredCappedAndNewestFirst) {
  for (int i = 0; i < 205; ++i) {
    const auto p = home / "Documents" / ("r" + std::to_string(i) + ".txt");
    test::writeFile(p);
    test::setModified(p, 1700000000 + i);
    recents->paths.push_back(p.native());
  }
  test::writeFile(home / "app" / "node_modules" / "x.js");
  test::writeFile(home / "node_modules_old" / "a.js");
  test::writeFile(home / ".config" / "tool.json");
  test::writeFile(home / "Library" / "Preferences" / "x.plist");
  test::writeFile(volumes / "Backup" / "photo.jpg");
  test::setModified(home / "node_modules_old" / "a.js", 1800000000);
  recents->paths.insert(recents->paths.begin(),
                        {(home / "app" / "node_modules" / "x.js").native(), "~/node_modules_old/a.js",
                         (home / ".config" / "tool.json").native(), (home / "Library" / "Preferences" / "x.plist").native(),
                         (volumes / "Backup" / "photo.jpg").native(), "Documents/r1.txt", (home / "Documents").native()});
  make();
  const auto r = page("recents:");
  ASSERT_TRUE(r) << why(r);
  EXPECT_EQ(r.value().name, "Recents");
  EXPECT_EQ(r.value().total, 200);
  EXPECT_EQ(r.value().items[0].name, "a.js");      // the newest
  EXPECT_EQ(r.value().items[1].name, "r204.txt");  // then newest first
  EXPECT_EQ(r.value().items.back().name, "r6.txt");

  recents->failure = FolderError("/usr/bin/find did not start: No such file or directory");
  EXPECT_EQ(why(page("recents:")), "/usr/bin/find did not start: No such file or directory");
}

TEST_F(FolderReaderTest, ItemDetails) {
  test::writeFile(home / "Documents" / "a.txt", "hello");
  test::writeFile(home / ".hidden");
  make();
  auto details = [&](const std::string& path) { return await(reader->itemInfo(path)); };
  const auto disk = details((volumes / "Backup link").native());
  ASSERT_TRUE(disk) << disk.error().reason;
  EXPECT_EQ(disk.value().kind, FolderItemInfo::Kind::volume);
  EXPECT_EQ(disk.value().path, (volumes / "Backup").native());
  EXPECT_EQ(disk.value().name, "Backup");
  EXPECT_TRUE(disk.value().capacity && disk.value().available);

  const auto file = details("~/Documents/a.txt");
  ASSERT_TRUE(file);
  EXPECT_EQ(file.value().size, 5);
  EXPECT_FALSE(file.value().capacity);

  EXPECT_EQ(details("~/Library/Preferences").error().reason, FolderPolicy::noListing);
  EXPECT_EQ(details("~/Documents/gone.txt").error().reason, FolderReader::goneText);
  EXPECT_EQ(details("~/.hidden").error().reason, FolderReader::goneText);
}

TEST_F(FolderReaderTest, ThumbnailsAreCachedByPathTimeAndSide) {
  const auto photo = home / "Documents" / "a.jpg";
  test::writeFile(photo);
  test::setModified(photo, 1700000000);
  test::writeFile(home / "Library" / "b.jpg");
  make();
  auto made = await(reader->thumbnails({"~/Documents/a.jpg", "~/Documents/a.jpg", "~/Library/b.jpg"}, 160));
  EXPECT_EQ(made.size(), 1u);
  EXPECT_EQ(made.at("~/Documents/a.jpg"), "heic:a.jpg:160");
  EXPECT_EQ(thumbnailsMade, 1);  // the second is a hit; the Library is refused
  await(reader->thumbnails({"~/Documents/a.jpg"}, 96));
  EXPECT_EQ(thumbnailsMade, 2);
  test::setModified(photo, 1700000100);
  await(reader->thumbnails({"~/Documents/a.jpg"}, 160));
  EXPECT_EQ(thumbnailsMade, 3);
  EXPECT_EQ(reader->thumbnailCache().values.size(), 3u);

  EXPECT_EQ(FolderReader::thumbnailKey("/Users/owner/a.jpg", 1700000000.5, 160), "/Users/owner/a.jpg 1700000000.5");
  EXPECT_EQ(FolderReader::thumbnailKey("/a.jpg", 1700000000.5, 96), "/a.jpg 1700000000.5 96");
  EXPECT_EQ(FolderReader::thumbnailKey("/a.jpg", 0, 160), "/a.jpg 0.0");
}

TEST_F(FolderReaderTest, IconsAreDrawnOncePerKeyAndNeverForKeysTheDeviceHolds) {
  make();
  const auto source = [](std::string key, std::string path) { return FolderIconSource{key, path, key, 96}; };
  auto icons = await(reader->icons({source("public.jpeg", "/a.jpg"), source("public.jpeg", "/b.jpg"),
                                    source("folder", "/c"), source("public.text", "/d.txt")},
                                   {"public.text"}));
  EXPECT_EQ(icons, (std::map<std::string, std::string>{{"folder", "png:folder"}, {"public.jpeg", "png:public.jpeg"}}));
  ASSERT_EQ(drawn.size(), 2u);
  // Of two sources with one key, the first one's is drawn.
  const auto jpeg = std::find_if(drawn.begin(), drawn.end(), [](auto& s) { return s.key == "public.jpeg"; });
  ASSERT_NE(jpeg, drawn.end());
  EXPECT_EQ(jpeg->path, "/a.jpg");
}

}  // namespace folder_reader_test
