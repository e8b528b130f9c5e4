// The desktop reader, the Trash reader and the disks over real files under a
// scratch HOME on the stand-in Mac, in virtual time.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/json/parse.hpp>

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include "../Folders/FolderScratch.h"
#include "CorvaneCore/Async.h"
#include "CorvaneCore/Base64.h"
#include "CorvaneEngine/Desk/DeskReader.h"
#include "CorvaneEngine/Desk/TrashReader.h"
#include "CorvaneEngine/Desk/VolumeEject.h"
#include "CorvaneEngine/Folders/FolderPolicy.h"
#include "platform/sim/SimMac.h"
#include "platform/sim/SimVolumes.h"
#include "Support/FailingReaddir.h"

using namespace corvane;
namespace fs = std::filesystem;

namespace desk_reader_test {

class DeskScene : public ::testing::Test {
 public:
  fs::path home;
  std::optional<std::string> oldHome;
  boost::asio::io_context ctx;
  VirtualTimeDriver driver{ctx};
  std::shared_ptr<platform::sim::SimMac> mac = platform::sim::SimMac::withDefaultScene(ctx);
  std::vector<std::vector<fs::path>> trashed;

  void SetUp() override {
    home = test::scratchFolder("vorn-desk");
    if (const char* h = std::getenv("HOME")) oldHome = h;
    ::setenv("HOME", home.c_str(), 1);
    fs::create_directories(home / "Desktop");
    mac->volumes()->setFolder(home / "Volumes");
    AppIconRenderer::clear();
  }
  void TearDown() override {
    mac->releaseFinder();
    if (oldHome)
      ::setenv("HOME", oldHome->c_str(), 1);
    else
      ::unsetenv("HOME");
    fs::remove_all(home);
    AppIconRenderer::clear();
  }
  std::mutex decodeLock;
  std::vector<std::thread::id> decodedOn;  // the thread of each thumbnail decode
  FolderPolicy policy() const { return FolderPolicy(home, home / "Volumes", std::nullopt, ::getuid(), false); }

  std::shared_ptr<DeskReader> reader(bool pictures = true, bool judged = false,
                                     std::function<void(std::function<void()>)> blocking = {}) {
    DeskReader::Services s;
    if (judged) s.mayShow = [p = policy()](const std::string& path) { return static_cast<bool>(p.target(path)); };
    s.runBlocking = std::move(blocking);
    s.workspace = mac->platform().workspace;
    s.volumes = mac->volumes();
    s.trasher = [this](const std::vector<fs::path>& items) {
      trashed.push_back(items);
      std::map<fs::path, std::string> failures;
      for (const auto& i : items)
        if (i.filename() == "stuck.txt") failures[i] = "the Finder could not move it";
      return failures;
    };
    // A stand-in for the picture decoder: one thumbnail per picture file.
    s.thumbnailer = [this](const fs::path& p, int side) -> std::optional<std::string> {
      {
        std::lock_guard guard(decodeLock);
        decodedOn.push_back(std::this_thread::get_id());
      }
      if (p.extension() != ".png") return std::nullopt;
      return "thumb " + p.filename().string() + " " + std::to_string(side);
    };
    return DeskReader::make(ctx, home / "Desktop", pictures, std::move(s));
  }
  template <class T>
  T await(std::function<boost::asio::awaitable<T>()> body) {
    std::optional<T> out;
    auto task = [&]() -> boost::asio::awaitable<void> { out = co_await body(); };
    boost::asio::co_spawn(ctx, task, boost::asio::detached);
    driver.runUntilIdle();
    EXPECT_TRUE(out);
    return out ? std::move(*out) : T{};
  }
  DeskInfo snapshot(const std::shared_ptr<DeskReader>& r, FinderDesktopPreferences p) {
    return await<DeskInfo>([&]() -> boost::asio::awaitable<DeskInfo> { co_return co_await r->snapshot(p); });
  }
};

TEST_F(DeskScene, AnEmptyDesk) {
  const auto r = reader();
  const auto desk = snapshot(r, {.stacks = true, .showsInternalDisks = false});
  EXPECT_TRUE(desk.stacks);
  EXPECT_TRUE(desk.items.empty());
  EXPECT_TRUE(desk.apps.empty());
}

// A listing that fails part-way is a listing that failed: no entries, and the desk shows the
// volumes only, as when the folder cannot be opened at all.
TEST_F(DeskScene, AFolderWhoseListingFailsHalfwayShowsNothing) {
  for (const auto* name : {"a.txt", "b.txt", "c.txt"}) test::writeFile(home / "Desktop" / name);
  mac->volumes()->mount("Stick", {.internal = false, .removable = true, .ejectable = true});
  ASSERT_EQ(DeskReader::files(home / "Desktop").size(), 3u);
  const auto r = reader();
  for (int entries : {0, 1, 2, 3}) {  // the listing also reads "." and ".."
    std::vector<DeskEntry> files, all;
    test::failReaddirAfter(entries + 2);
    EXPECT_NO_THROW(files = DeskReader::files(home / "Desktop")) << entries;
    EXPECT_TRUE(files.empty()) << entries;
    test::failReaddirAfter(entries + 2);
    EXPECT_NO_THROW(all = r->entries({})) << entries;
    ASSERT_EQ(all.size(), 1u) << entries;
    EXPECT_EQ(all[0].name, "Stick");
  }
  test::failReaddirAfter(-1);
  // The Trash's names come whole too, or none.
  ASSERT_EQ(TrashReader::visibleNames(home / "Desktop").size(), 3u);
  for (int entries : {0, 2, 3}) {
    test::failReaddirAfter(entries + 2);
    EXPECT_TRUE(TrashReader::visibleNames(home / "Desktop").empty()) << entries;
  }
  test::failReaddirAfter(-1);
  EXPECT_TRUE(DeskReader::files(home / "Desktop" / "gone").empty());
  EXPECT_TRUE(DeskReader::files(home / "Desktop" / "a.txt").empty()) << "a file is no folder";
}

TEST_F(DeskScene, StacksAreDressedWithPicturesAndApps) {
  for (int i = 0; i < 30; ++i) test::writeFile(home / "Desktop" / ("img" + std::to_string(100 + i) + ".png"));
  test::writeFile(home / "Desktop" / "notes.txt");
  test::writeFile(home / "Desktop" / "paper.pdf");
  test::writeFile(home / "Desktop" / "other.txt");
  fs::create_directories(home / "Desktop" / "Projects");
  mac->volumes()->mount("Stick");
  const auto r = reader();
  const auto desk = snapshot(r, {.stacks = true, .arrangeBy = "name", .showsInternalDisks = true});
  std::vector<std::string> names;
  for (const auto& i : desk.items) names.push_back(i.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Macintosh HD", "Stick", "Documents", "Images", "PDF Documents",
                                             "Projects"}));
  const auto& images = desk.items[3];
  ASSERT_EQ(images.items.size(), 30u);
  for (std::size_t i = 0; i < 30; ++i) {
    EXPECT_TRUE(images.items[i].icon) << i;
    EXPECT_EQ(images.items[i].thumbnail.has_value(), i < DeskReader::picturesPerStack) << i;
  }
  EXPECT_EQ(images.thumbnail, images.items[0].thumbnail);
  EXPECT_EQ(*images.items[0].thumbnail, Base64::encode(std::string_view("thumb img100.png 192")));
  EXPECT_FALSE(images.icon);
  EXPECT_EQ(desk.items[0].kind, DeskItemInfo::Kind::volume);
  EXPECT_TRUE(desk.items[0].icon);
  EXPECT_FALSE(desk.items[5].thumbnail);
  // Two documents opened by one app give one entry; the list goes by bundle identifier.
  EXPECT_EQ(desk.items[2].items[0].app, "com.qorm.sim.TextPad");
  ASSERT_EQ(desk.apps.size(), 2u);
  EXPECT_EQ(desk.apps[0].bundleId, "com.qorm.sim.Browser");
  EXPECT_EQ(desk.apps[0].name, "Browser");
  EXPECT_EQ(desk.apps[1].bundleId, "com.qorm.sim.TextPad");
  EXPECT_TRUE(desk.apps[1].icon);
  // Files of one type share one icon.
  EXPECT_EQ(images.items[0].icon, images.items[29].icon);
  // Without pictures, apps are found all the same.
  const auto plain = snapshot(reader(false), {.stacks = true, .showsInternalDisks = true});
  for (const auto& item : plain.items) {
    EXPECT_FALSE(item.icon || item.thumbnail);
    for (const auto& m : item.items) EXPECT_FALSE(m.icon || m.thumbnail);
  }
  EXPECT_EQ(plain.apps.size(), 2u);
  EXPECT_FALSE(plain.apps[0].icon);
}

// A picture on the Desktop that is a link shows where it leads only when a
// device may read there: the owner's Library and places outside the home stay unseen.
TEST_F(DeskScene, AStackShowsNoPictureALinkBringsFromOutOfBounds) {
  const auto outside = home.string() + "-outside";
  test::writeFile(fs::path(outside) / "far.png");
  test::writeFile(home / "Library" / "Caches" / "secret.png");
  test::writeFile(home / "Pictures" / "mine.png");
  fs::create_symlink(fs::path(outside) / "far.png", home / "Desktop" / "img1.png");
  fs::create_symlink(home / "Library" / "Caches" / "secret.png", home / "Desktop" / "img2.png");
  fs::create_symlink(home / "Pictures" / "mine.png", home / "Desktop" / "img3.png");
  const auto desk = snapshot(reader(true, true), {.stacks = true, .showsInternalDisks = false});
  fs::remove_all(outside);
  ASSERT_EQ(desk.items.size(), 1u);
  const auto& images = desk.items[0];
  ASSERT_EQ(images.items.size(), 3u);
  for (const auto& item : images.items) {
    if (item.name == "img3.png")
      EXPECT_EQ(item.thumbnail, Base64::encode(std::string_view("thumb img3.png 192")));
    else
      EXPECT_FALSE(item.thumbnail) << item.name;
  }
}

// A link on the Desktop to an app outside what devices may see is drawn from
// its own name and kind: the workspace never reads the bundle it leads to.
TEST_F(DeskScene, ALinkOutOfBoundsHasNoIconReadFromWhereItLeads) {
  const fs::path outside = home.string() + "-outside";
  test::writeFile(outside / "Real.app" / "Contents" / "Info.plist",
                  "<plist><dict><key>CFBundleIdentifier</key><string>com.outside.tool</string></dict></plist>");
  test::writeFile(home / "Applications" / "Mine.app" / "Contents" / "Info.plist",
                  "<plist><dict><key>CFBundleIdentifier</key><string>com.home.mine</string></dict></plist>");
  // The names of the app icons the workspace drew for one snapshot; each item has its icon.
  const auto drawnApps = [&](bool judged) {
    AppIconRenderer::clear();
    mac->clearJournal();
    const auto desk = snapshot(reader(true, judged), {.stacks = false, .showsInternalDisks = false});
    std::set<std::string> names;
    for (const auto& e : mac->journal("workspace.icon"))
      if (e.detail.at("kind").as_int64() == int64_t(platform::TypeIconRequest::Kind::application))
        names.insert(std::string(e.detail.at("name").as_string()));
    EXPECT_EQ(desk.items.size(), 1u);
    for (const auto& item : desk.items) EXPECT_TRUE(item.icon) << item.name;
    return names;
  };
  fs::create_directory_symlink(outside / "Real.app", home / "Desktop" / "Tool.app");
  const auto open = drawnApps(false);
  const auto judged = drawnApps(true);
  EXPECT_TRUE(open.contains("com.outside.tool")) << "unjudged, the workspace reads the target's bundle";
  EXPECT_EQ(judged, std::set<std::string>{"Tool.app"});
  // A link inside the home is drawn from where it leads, as before.
  fs::remove(home / "Desktop" / "Tool.app");
  fs::remove_all(outside);
  fs::create_directory_symlink(home / "Applications" / "Mine.app", home / "Desktop" / "Mine.app");
  EXPECT_EQ(drawnApps(true), std::set<std::string>{"com.home.mine"});
}

// Two bundles of one app (one id, two paths) open the two documents. Across
// items the app list keeps the bundle found first; within one stack a later
// member's bundle replaces an earlier one's.
TEST_F(DeskScene, TheAppListKeepsTheFirstBundleFoundAcrossItems) {
  ASSERT_EQ(mac->loadScene(boost::json::parse(R"({"apps": [
    {"bundleId": "com.example.viewer", "name": "Viewer", "path": "/Applications/Viewer.app", "documents": ["aaa"]},
    {"bundleId": "com.example.viewer", "name": "Viewer Beta", "path": "/Applications/Viewer Beta.app",
     "documents": ["bbb"]}]})")),
            std::nullopt);
  mac->volumes()->setFolder(home / "Volumes");
  test::writeFile(home / "Desktop" / "a.aaa");
  test::writeFile(home / "Desktop" / "b.bbb");
  struct Case {
    bool stacks;
    std::string listed;
  };
  for (const auto& c : {Case{false, "Viewer"}, Case{true, "Viewer Beta"}}) {
    const auto desk =
        snapshot(reader(false), {.stacks = c.stacks, .arrangeBy = "name", .showsInternalDisks = false});
    ASSERT_EQ(desk.apps.size(), 1u) << "stacks " << c.stacks;
    EXPECT_EQ(desk.apps[0].bundleId, "com.example.viewer");
    EXPECT_EQ(desk.apps[0].name, c.listed) << "stacks " << c.stacks;
  }
}

// A snapshot's thumbnails are decoded where blocking work goes, never on the engine's thread.
TEST_F(DeskScene, ThumbnailsAreDecodedOffTheEnginesThread) {
  for (int i = 0; i < 3; ++i) test::writeFile(home / "Desktop" / ("img" + std::to_string(i) + ".png"));
  std::vector<std::function<void()>> pending;
  const auto r = reader(true, false, [&](std::function<void()> job) { pending.push_back(std::move(job)); });
  std::optional<DeskInfo> desk;
  auto task = [&]() -> boost::asio::awaitable<void> { desk = co_await r->snapshot({.stacks = true}); };
  boost::asio::co_spawn(ctx, task, boost::asio::detached);
  for (int round = 0; round < 20 && !desk; ++round) {
    driver.runUntilIdle();
    auto jobs = std::exchange(pending, {});
    for (auto& job : jobs) std::thread(job).join();  // the blocking runner's thread
  }
  ASSERT_TRUE(desk);
  ASSERT_EQ(desk->items.size(), 1u);
  ASSERT_TRUE(desk->items[0].thumbnail);
  std::lock_guard guard(decodeLock);
  ASSERT_FALSE(decodedOn.empty());
  for (const auto& id : decodedOn) EXPECT_NE(id, std::this_thread::get_id());
}

TEST_F(DeskScene, VolumesByTheFinderSettings) {
  mac->volumes()->mount("Stick", {.internal = false, .removable = true, .ejectable = true});
  mac->volumes()->mount("Card", {.internal = false, .removable = false, .ejectable = true});
  mac->volumes()->mount("Drive", {.internal = false, .removable = false, .ejectable = false});
  mac->volumes()->mount("Share", {.internal = false, .removable = true, .ejectable = true, .local = false});
  mac->volumes()->mount("Quiet", {.browsable = false});
  const auto shown = [&](FinderDesktopPreferences p) {
    std::vector<std::string> out;
    for (const auto& e : DeskReader::volumes(p, mac->volumes().get())) out.push_back(e.name);
    return out;
  };
  EXPECT_EQ(shown({}), (std::vector<std::string>{"Card", "Drive", "Stick"}));
  EXPECT_EQ(shown({.showsExternalDisks = false}), (std::vector<std::string>{"Card", "Stick"}));
  EXPECT_EQ(shown({.showsRemovableMedia = false}), (std::vector<std::string>{"Drive"}));
  EXPECT_EQ(shown({.showsInternalDisks = true, .showsServers = true}),
            (std::vector<std::string>{"Macintosh HD", "Card", "Drive", "Share", "Stick"}));
}

TEST_F(DeskScene, TenFilesAtOnceGiveOneChange) {
  const auto r = reader();
  std::vector<HostClock::time_point> changes;
  r->watch([&] { changes.push_back(HostClock::now()); });
  driver.runUntilIdle();
  const auto start = HostClock::now();
  for (int i = 0; i < 10; ++i) test::writeFile(home / "Desktop" / ("f" + std::to_string(i)));
  driver.runUntilIdle();
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_GE(changes[0] - start, DeskReader::settle);
  EXPECT_LE(changes[0] - start, DeskReader::settle + std::chrono::milliseconds(300));
  fs::remove(home / "Desktop" / "f0");
  driver.runUntilIdle();
  EXPECT_EQ(changes.size(), 2u);
}

TEST_F(DeskScene, OnlyDirectChildrenGoToTheTrash) {
  const auto r = reader();
  const auto desk = home / "Desktop";
  std::vector<std::pair<std::string, std::string>> errors;
  const auto left = r->trash({(desk / "a.txt").string(), (desk / "sub" / "b.txt").string(), desk.string(),
                              (home / "elsewhere.txt").string(), (desk / "stuck.txt").string(),
                              (desk / ".." / "Desktop" / "c.txt").string()},
                             [&](const std::string& n, const std::string& e) { errors.emplace_back(n, e); });
  EXPECT_EQ(left, (std::vector<std::string>{"b.txt", "Desktop", "elsewhere.txt", "stuck.txt"}));
  ASSERT_EQ(trashed.size(), 1u);
  EXPECT_EQ(trashed[0], (std::vector<fs::path>{desk / "a.txt", desk / "stuck.txt", desk / "c.txt"}));
  ASSERT_EQ(errors.size(), 4u);
  EXPECT_EQ(errors[0].second, "fora da Mesa (" + (desk / "sub" / "b.txt").string() + ")");
  EXPECT_EQ(errors[3], (std::pair<std::string, std::string>{"stuck.txt", "the Finder could not move it"}));
}

// ---------------------------------------------------------------- the Trash

class TrashScene : public DeskScene {
 public:
  std::shared_ptr<TrashReader> trash(bool pictures = false) {
    return TrashReader::make(ctx, policy(), pictures, mac->platform().workspace, mac->processes(),
                             [](std::function<void()> job) { job(); });
  }
  TrashInfo snapshot(const std::shared_ptr<TrashReader>& t) {
    return await<TrashInfo>([&]() -> boost::asio::awaitable<TrashInfo> { co_return co_await t->snapshot(); });
  }
};

TEST_F(TrashScene, CountsEveryPlace) {
  const auto t = trash(true);
  test::writeFile(home / ".Trash" / ".DS_Store");
  auto info = snapshot(t);
  EXPECT_EQ(info.count, 0);
  EXPECT_EQ(info.name, "Trash");
  EXPECT_FALSE(info.isFull());
  ASSERT_TRUE(info.icon && info.fullIcon);
  EXPECT_NE(info.icon, info.fullIcon);
  test::writeFile(home / ".Trash" / "old.txt");
  test::writeFile(home / "Library/Mobile Documents/.Trash/cloud.txt");
  const auto stick = mac->volumes()->mount("Stick");
  test::writeFile(stick / ".Trashes" / std::to_string(::getuid()) / "a.jpg");
  test::writeFile(stick / ".Trashes" / "999" / "not-ours.jpg");
  EXPECT_EQ(snapshot(t).count, 3);
  EXPECT_FALSE(snapshot(trash(false)).icon);
}

TEST_F(TrashScene, TheWatchMovesDownOnceTheTrashExists) {
  fs::create_directories(home / "Library/Mobile Documents");
  const auto t = trash();
  int changes = 0;
  t->watch([&] { ++changes; });
  driver.runUntilIdle();
  auto watched = t->watched();
  EXPECT_NE(std::find(watched.begin(), watched.end(), home.string()), watched.end());
  fs::create_directories(home / ".Trash");
  driver.runUntilIdle();
  EXPECT_EQ(changes, 0);  // an empty folder changes no listing
  watched = t->watched();
  EXPECT_NE(std::find(watched.begin(), watched.end(), (home / ".Trash").string()), watched.end());
  EXPECT_EQ(std::find(watched.begin(), watched.end(), home.string()), watched.end());
  for (int i = 0; i < 10; ++i) test::writeFile(home / ".Trash" / ("f" + std::to_string(i)));
  driver.runUntilIdle();
  EXPECT_EQ(changes, 1);
  // Attributes alone change nothing.
  fs::permissions(home / ".Trash" / "f1", fs::perms::owner_read, fs::perm_options::replace);
  driver.runUntilIdle();
  EXPECT_EQ(changes, 1);
  // A disk whose trash holds items comes and goes.
  const auto stick = home / "Volumes" / "Stick";
  test::writeFile(stick / ".Trashes" / std::to_string(::getuid()) / "a.jpg");
  mac->volumes()->mount("Stick");
  driver.runUntilIdle();
  EXPECT_EQ(changes, 2);
  mac->volumes()->unmount("Stick");
  driver.runUntilIdle();
  EXPECT_EQ(changes, 3);
  // A second watch keeps one watch per folder and takes the new callback.
  int second = 0;
  t->watch([&] { ++second; });
  driver.runUntilIdle();
  watched = t->watched();
  EXPECT_EQ(std::set<std::string>(watched.begin(), watched.end()).size(), watched.size());
  test::writeFile(home / ".Trash" / "late");
  driver.runUntilIdle();
  EXPECT_EQ(changes, 3);
  EXPECT_EQ(second, 1);
}

// Each event restarts the settle: a change is read 600 ms after the last event, with no batch first.
TEST_F(TrashScene, AChangeIsReadSixHundredMillisecondsAfterItsLastEvent) {
  fs::create_directories(home / ".Trash");
  const auto t = trash();
  std::vector<HostClock::time_point> changes;
  t->watch([&] { changes.push_back(HostClock::now()); });
  driver.runUntilIdle();
  auto start = HostClock::now();
  test::writeFile(home / ".Trash" / "one");
  driver.runUntilIdle();
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0] - start, TrashReader::settle);
  // A second event 100 ms after the first: one read, 600 ms after the second.
  start = HostClock::now();
  test::writeFile(home / ".Trash" / "two");
  driver.runFor(std::chrono::milliseconds(100));
  test::writeFile(home / ".Trash" / "three");
  driver.runUntilIdle();
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[1] - start, std::chrono::milliseconds(100) + TrashReader::settle);
}

TEST_F(TrashScene, EmptiedThroughTheFinder) {
  const auto t = trash();
  test::writeFile(home / ".Trash" / "a");
  test::writeFile(home / "Library/Mobile Documents/.Trash/b");
  const auto stick = mac->volumes()->mount("Stick");
  test::writeFile(stick / ".Trashes" / std::to_string(::getuid()) / "c");
  auto failure = await<std::optional<std::string>>(
      [&]() -> boost::asio::awaitable<std::optional<std::string>> { co_return co_await t->empty(); });
  EXPECT_EQ(failure, std::nullopt);
  EXPECT_EQ(t->count(), 0);
  EXPECT_EQ(mac->journal("finder.empty").size(), 1u);

  mac->inject("finder.empty", {.code = 1, .description = "\n", .count = 1});
  failure = await<std::optional<std::string>>(
      [&]() -> boost::asio::awaitable<std::optional<std::string>> { co_return co_await t->empty(); });
  EXPECT_EQ(failure, "osascript exited with 1");
  mac->inject("finder.empty", {.code = 1, .description = "  Finder got an error: -1743\n", .count = 1});
  failure = await<std::optional<std::string>>(
      [&]() -> boost::asio::awaitable<std::optional<std::string>> { co_return co_await t->empty(); });
  EXPECT_EQ(failure, "Finder got an error: -1743");
  // Error output that is not UTF-8 counts as none; every kind of blank and line end is trimmed.
  const struct {
    const char* errors;
    const char* answer;
  } told[] = {{"\xff\xfe broken\n", "osascript exited with 1"},
              {"\u00a0Finder got an error: -1728\u2028", "Finder got an error: -1728"}};
  for (const auto& c : told) {
    mac->inject("finder.empty", {.code = 1, .description = c.errors, .count = 1});
    failure = await<std::optional<std::string>>(
        [&]() -> boost::asio::awaitable<std::optional<std::string>> { co_return co_await t->empty(); });
    EXPECT_EQ(failure, c.answer) << c.errors;
  }
}

TEST_F(TrashScene, AFinderThatNeverAnswersIsLeftAfter120Seconds) {
  mac->inject("finder.empty.hang", {.count = 1});
  std::thread finder;
  auto t = TrashReader::make(ctx, policy(), false, mac->platform().workspace, mac->processes(),
                             [&](std::function<void()> job) { finder = std::thread(std::move(job)); });
  const auto start = HostClock::now();
  auto failure = await<std::optional<std::string>>(
      [&]() -> boost::asio::awaitable<std::optional<std::string>> { co_return co_await t->empty(); });
  EXPECT_EQ(failure, std::string(TrashReader::finderSilent));
  EXPECT_EQ(HostClock::now() - start, TrashReader::finderLimit);
  mac->releaseFinder();
  finder.join();
}

// ---------------------------------------------------------------- disks

TEST_F(DeskScene, DisksEjectAndTellTheirMounts) {
  WorkspaceVolumes volumes(mac->volumes(), [](std::function<void()> job) { job(); });
  int mounts = 0;
  volumes.watchMounts([&] { ++mounts; });
  const auto stick = mac->volumes()->mount("Stick");
  driver.runUntilIdle();
  EXPECT_EQ(mounts, 1);
  const auto facts = volumes.facts(stick);
  ASSERT_TRUE(facts);
  EXPECT_TRUE(facts->isVolume && facts->isRemovable && facts->isLocal);
  EXPECT_FALSE(volumes.facts(home / "Volumes" / "Missing"));
  const auto startup = VolumeEject::volume((home / "Volumes" / "Macintosh HD").string(), home / "Volumes", home,
                                           [&](const fs::path& p) { return volumes.facts(p); });
  ASSERT_FALSE(startup);
  EXPECT_EQ(startup.error().reason, VolumeEject::startupDisk);

  mac->volumes()->failEject("Stick", {platform::VolumeError::posixDomain, 16, "busy", nullptr}, 1);
  auto error = await<std::optional<platform::VolumeError>>(
      [&]() -> boost::asio::awaitable<std::optional<platform::VolumeError>> { co_return co_await volumes.eject(stick); });
  ASSERT_TRUE(error);
  EXPECT_TRUE(VolumeEject::isBusy(*error));
  EXPECT_TRUE(fs::exists(stick));
  error = await<std::optional<platform::VolumeError>>(
      [&]() -> boost::asio::awaitable<std::optional<platform::VolumeError>> { co_return co_await volumes.eject(stick); });
  EXPECT_FALSE(error);
  EXPECT_FALSE(fs::exists(stick));
  driver.runUntilIdle();
  EXPECT_EQ(mounts, 2);
  EXPECT_EQ(mac->volumes()->ejected(), (std::vector<std::string>{stick.string()}));
}

}  // namespace desk_reader_test
