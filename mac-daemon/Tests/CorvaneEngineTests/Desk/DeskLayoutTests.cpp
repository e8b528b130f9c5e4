// The desk's pure rules: kinds of files, the Finder's orders, stacks, the
// Finder's settings, the entry rules, the eject rules and the icon renderer.
#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/steady_timer.hpp>

#include <condition_variable>
#include <mutex>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <filesystem>

#include "../Folders/FolderScratch.h"
#include "CorvaneCore/Async.h"
#include "CorvaneEngine/Desk/AppIconRenderer.h"
#include "CorvaneEngine/Desk/DeskLayout.h"
#include "CorvaneEngine/Desk/DeskReader.h"
#include "CorvaneEngine/Desk/VolumeEject.h"
#include "platform/FileFacts.h"
#include "platform/UserDefaults.h"
#include "platform/sim/SimMac.h"

using namespace corvane;
namespace fs = std::filesystem;

namespace desk_layout_test {

HostClock::WallTime at(int64_t seconds) { return HostClock::WallTime(std::chrono::seconds(seconds)); }

DeskEntry file(std::string name, std::optional<std::string> type, int64_t added = 0, int64_t modified = 0) {
  DeskEntry e;
  e.url = "/Users/o/Desktop/" + name;
  e.name = std::move(name);
  e.type = std::move(type);
  e.added = added ? at(added) : DeskEntry::distantPast;
  e.modified = modified ? at(modified) : DeskEntry::distantPast;
  return e;
}

DeskEntry folder(std::string name) {
  auto e = file(name, "public.folder");
  e.isFolder = true;
  return e;
}

DeskEntry volume(std::string path, std::string name) {
  DeskEntry e;
  e.url = path;
  e.name = std::move(name);
  e.isFolder = e.isVolume = true;
  e.added = e.modified = DeskEntry::distantPast;
  return e;
}

std::vector<std::string> names(const std::vector<DeskItemInfo>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back(i.name);
  return out;
}

TEST(DeskCategoryTest, KindsOfFiles) {
  struct Case {
    DeskEntry entry;
    DeskCategory expected;
  } cases[] = {
      {file("Screen Shot 2026-01-01.png", "public.png"), DeskCategory::screenshots},
      {file("Screenshot 2026.mov", "com.apple.quicktime-movie"), DeskCategory::movies},
      {file("Captura de Zuro 1.jpg", "public.jpeg"), DeskCategory::screenshots},
      {file("notes", std::nullopt), DeskCategory::other},
      {file("Report.pdf", "com.adobe.pdf"), DeskCategory::pdf},
      {file("cat.heic", "public.heic"), DeskCategory::images},
      {file("song.m4a", "public.mpeg-4-audio"), DeskCategory::music},
      {file("sheet.xlsx", "org.openxmlformats.spreadsheetml.sheet"), DeskCategory::spreadsheets},
      {file("talk.key", "com.apple.iwork.keynote.sav"), DeskCategory::presentations},
      {file("run.sh", "public.shell-script"), DeskCategory::sourceCode},
      {file("main.swift", "public.swift-source"), DeskCategory::sourceCode},
      {file("a.zip", "public.zip-archive"), DeskCategory::archives},
      {file("disk.dmg", "com.apple.disk-image-udif"), DeskCategory::archives},
      {file("read.txt", "public.plain-text"), DeskCategory::documents},
      {file("a.rtfd", "com.apple.rtfd"), DeskCategory::documents},
      {file("thing.bin", "public.data"), DeskCategory::other},
  };
  for (const auto& c : cases) EXPECT_EQ(DeskCategories::of(c.entry), c.expected) << c.entry.name;
  // The metadata's mark makes any picture a screenshot, whatever its name.
  auto marked = file("holiday.png", "public.png");
  marked.isScreenshot = true;
  EXPECT_EQ(DeskCategories::of(marked), DeskCategory::screenshots);
  for (auto c : DeskCategories::allCases) EXPECT_EQ(DeskCategories::from(DeskCategories::rawValue(c)), c);
  EXPECT_EQ(DeskCategories::from("videos"), std::nullopt);
  EXPECT_EQ(DeskCategories::rawValue(DeskCategory::sourceCode), "source-code");
}

TEST(DeskLayoutTest, SortsByTheFinderKey) {
  const std::vector<DeskEntry> entries = {file("File 10", "public.data", 3, 0), file("File 9", "public.data", 1, 20),
                                          file("file 2", "public.data", 2, 10)};
  EXPECT_EQ(names(DeskLayout::arrange(entries, {.stacks = false, .arrangeBy = "name"})),
            (std::vector<std::string>{"file 2", "File 9", "File 10"}));
  // Newest first; no known modification date sorts last and goes out without one.
  const auto modified = DeskLayout::arrange(entries, {.stacks = false, .arrangeBy = "dateModified"});
  EXPECT_EQ(names(modified), (std::vector<std::string>{"File 9", "file 2", "File 10"}));
  EXPECT_FALSE(modified.back().modified);
  EXPECT_FALSE(modified.back().json().contains("modified"));
  EXPECT_TRUE(modified.front().modified);
  for (const auto* key : {"dateAdded", "size", ""})
    EXPECT_EQ(names(DeskLayout::arrange(entries, {.stacks = false, .arrangeBy = key})),
              (std::vector<std::string>{"File 10", "file 2", "File 9"}))
        << key;
}

TEST(DeskLayoutTest, VolumesFoldersAndStacksInOrder) {
  const std::vector<DeskEntry> entries = {
      folder("Folder 10"),
      file("b.pdf", "com.adobe.pdf", 2),
      volume("/Volumes/Backup Disk", "Backup Disk"),
      file("x.bin", "public.data", 5),
      volume("/Volumes/B", "B"),
      file("song.m4a", "public.mpeg-4-audio", 4),
      folder("Folder 9"),
      volume("/Volumes/A", "A"),
      volume("/", "Macintosh HD"),
      file("a.pdf", "com.adobe.pdf", 3),
  };
  const auto flat = DeskLayout::arrange(entries, {.stacks = false});
  EXPECT_EQ(names(flat), (std::vector<std::string>{"Macintosh HD", "A", "B", "Backup Disk", "Folder 9", "Folder 10",
                                                   "x.bin", "song.m4a", "a.pdf", "b.pdf"}));
  EXPECT_EQ(flat[0].kind, DeskItemInfo::Kind::volume);
  EXPECT_EQ(flat[4].kind, DeskItemInfo::Kind::folder);
  EXPECT_EQ(flat[6].category, "other");

  const auto stacked = DeskLayout::arrange(entries, {.stacks = true});
  EXPECT_EQ(names(stacked), (std::vector<std::string>{"Macintosh HD", "A", "B", "Backup Disk", "Music", "Other",
                                                      "PDF Documents", "Folder 9", "Folder 10"}));
  const auto& pdfs = stacked[6];
  EXPECT_EQ(pdfs.kind, DeskItemInfo::Kind::stack);
  EXPECT_EQ(pdfs.path, "stack:pdf");
  EXPECT_EQ(pdfs.category, "pdf");
  EXPECT_EQ(names(pdfs.items), (std::vector<std::string>{"a.pdf", "b.pdf"}));

  // Path lengths count characters, not UTF-8 bytes: "Été" (5 bytes) is as long as
  // "Ebb" and sorts by name beside it, and both before the longer "Data4".
  const auto accented = DeskLayout::arrange({volume("/Volumes/Été", "Été"), volume("/Volumes/Data4", "Data4"),
                                             volume("/Volumes/Ebb", "Ebb")},
                                            {.stacks = false});
  EXPECT_EQ(names(accented), (std::vector<std::string>{"Ebb", "Été", "Data4"}));
  EXPECT_EQ(DeskLayout::arrange({}, {.stacks = true}), std::vector<DeskItemInfo>{});
}

TEST(DeskLayoutTest, AllStacksByTitle) {
  std::vector<DeskEntry> entries;
  const std::pair<const char*, const char*> kinds[] = {
      {"Screenshot 1.png", "public.png"}, {"a.png", "public.png"},        {"a.pdf", "com.adobe.pdf"},
      {"a.txt", "public.plain-text"},     {"a.xlsx", "org.openxmlformats.spreadsheetml.sheet"},
      {"a.key", "com.apple.iwork.keynote.sav"},                           {"a.mov", "com.apple.quicktime-movie"},
      {"a.m4a", "public.mpeg-4-audio"},   {"a.py", "public.python-script"}, {"a.zip", "public.zip-archive"},
      {"a.bin", "public.data"}};
  for (const auto& [n, t] : kinds) entries.push_back(file(n, t, 1));
  EXPECT_EQ(names(DeskLayout::arrange(entries, {.stacks = true})),
            (std::vector<std::string>{"Archives", "Documents", "Images", "Movies", "Music", "Other", "PDF Documents",
                                      "Presentations", "Screenshots", "Source Code", "Spreadsheets"}));
}

TEST(FinderDesktopPreferencesTest, ReadsTheFinderDomain) {
  const FinderDesktopPreferences defaults{false, "dateAdded", false, true, true, false};
  EXPECT_EQ(FinderDesktopPreferences::current(nullptr), defaults);
  EXPECT_EQ(FinderDesktopPreferences::current(platform::makeMemoryDefaults().get()), defaults);

  StoredDictionary icon{{"arrangeBy", StoredValue(std::string("name"))}};
  StoredDictionary settings{{"GroupBy", StoredValue(std::string("Kind"))}, {"IconViewSettings", StoredValue(icon)}};
  const auto set = platform::makeMemoryDefaults({{"DesktopViewSettings", StoredValue(settings)},
                                                 {"ShowHardDrivesOnDesktop", StoredValue(true)},
                                                 {"ShowExternalHardDrivesOnDesktop", StoredValue(false)},
                                                 {"ShowRemovableMediaOnDesktop", StoredValue(int64_t(0))},
                                                 {"ShowMountedServersOnDesktop", StoredValue(true)}});
  EXPECT_EQ(FinderDesktopPreferences::current(set.get()),
            (FinderDesktopPreferences{true, "name", true, false, true, true}));
  // A date grouping is not stacks; an arrangement that is not text is the default.
  StoredDictionary byDate{{"GroupBy", StoredValue(std::string("Date Added"))},
                          {"IconViewSettings", StoredValue(StoredDictionary{{"arrangeBy", StoredValue(true)}})}};
  const auto dated = platform::makeMemoryDefaults({{"DesktopViewSettings", StoredValue(byDate)}});
  EXPECT_EQ(FinderDesktopPreferences::current(dated.get()), defaults);
}

TEST(DeskEntryTest, WhatTheDeskShows) {
  const auto base = test::scratchFolder("vorn-desk-entry");
  for (const auto* n : {".DS_Store", ".localized", ".hidden", "Report.pdf", ".Report.pdf.icloud", "shot.png",
                        "secret.txt"})
    test::writeFile(base / n);
  fs::create_directories(base / "Folder");
  fs::create_directories(base / "Tool.app");
  ASSERT_TRUE(platform::FileFacts::setAttribute(base / "shot.png", DeskReader::screenCaptureAttribute, "1"));
  std::string finderInfo(32, '\0');
  finderInfo[8] = 0x40;
  ASSERT_TRUE(platform::FileFacts::setAttribute(base / "secret.txt", DeskReader::finderInfoAttribute, finderInfo));

  std::map<std::string, DeskEntry> shown;
  for (const auto& e : DeskReader::files(base)) shown[e.url.filename().string()] = e;
  EXPECT_EQ(shown.size(), 5u);
  for (const auto* gone : {".DS_Store", ".localized", ".hidden", "secret.txt"}) EXPECT_FALSE(shown.contains(gone));
  const auto& placeholder = shown.at(".Report.pdf.icloud");
  EXPECT_EQ(placeholder.name, "Report.pdf");
  EXPECT_TRUE(placeholder.cloud);
  EXPECT_EQ(placeholder.type, "com.adobe.pdf");
  EXPECT_FALSE(shown.at("Report.pdf").cloud);
  EXPECT_TRUE(shown.at("shot.png").isScreenshot);
  EXPECT_FALSE(shown.at("Report.pdf").isScreenshot);
  EXPECT_TRUE(shown.at("Folder").isFolder);
  EXPECT_FALSE(shown.at("Tool.app").isFolder);  // a package is a file
  EXPECT_NE(shown.at("Report.pdf").added, DeskEntry::distantPast);
  // Unreadable values still give an entry, as a plain file.
  const auto bare = DeskReader::entry(base / "gone.txt", std::nullopt);
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->type);
  EXPECT_EQ(bare->modified, DeskEntry::distantPast);
  fs::remove_all(base);
}

TEST(VolumeEjectTest, WhichDisksMayGo) {
  const fs::path volumes = "/Volumes";
  const std::map<std::string, VolumeFacts> disks = {
      {"/Volumes/Stick", {true, false, false, true, true, true}},
      {"/Volumes/Fixed", {true, false, true, false, false, true}},
      {"/Volumes/Part", {true, false, true, false, true, true}},
      {"/Volumes/Share", {true, false, true, false, false, false}},
      {"/Volumes/Home", {true, false, false, true, true, true}},
      {"/Volumes/Plain", {false, false, false, false, false, true}},
  };
  VolumeEject::FactsReader facts = [&](const fs::path& p) -> std::optional<VolumeFacts> {
    auto it = disks.find(p.string());
    if (it == disks.end()) return std::nullopt;
    return it->second;
  };
  const fs::path home = "/Volumes/Home/Users/o";
  struct Case {
    const char* path;
    std::optional<std::string_view> refusal;
  } cases[] = {
      {"Volumes/Stick", VolumeEject::notADisk},
      {"/", VolumeEject::startupDisk},
      {"/Volumes", VolumeEject::notADisk},
      {"/Volumes/Stick/Photos", VolumeEject::notADisk},
      {"/Volumes/Plain", VolumeEject::notADisk},
      {"/Volumes/Missing", VolumeEject::notADisk},
      {"/Volumes/Fixed", VolumeEject::notEjectable},
      {"/Volumes/Home", VolumeEject::holdsHome},
      {"/Volumes/Stick", std::nullopt},
      {"/Volumes/Part", std::nullopt},
      {"/Volumes/Share", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto out = VolumeEject::volume(c.path, volumes, home, facts);
    if (c.refusal) {
      ASSERT_FALSE(out) << c.path;
      EXPECT_EQ(out.error().reason, *c.refusal) << c.path;
    } else {
      ASSERT_TRUE(out) << c.path << ": " << out.error().reason;
      EXPECT_EQ(out.value(), fs::path(c.path));
    }
  }
  EXPECT_FALSE((VolumeFacts{true, true, false, true, true, true}.canEject()));
}

TEST(VolumeEjectTest, BusyErrors) {
  using E = platform::VolumeError;
  const auto wrap = [](E inner) { return E{"DAErrorDomain", 1, "x", std::make_shared<const E>(std::move(inner))}; };
  EXPECT_TRUE(VolumeEject::isBusy(E{E::osStatusDomain, -47, "", nullptr}));
  EXPECT_TRUE(VolumeEject::isBusy(E{E::posixDomain, 16, "", nullptr}));
  EXPECT_TRUE(VolumeEject::isBusy(E{"Any", -119930878, "", nullptr}));
  EXPECT_TRUE(VolumeEject::isBusy(wrap(wrap(E{E::osStatusDomain, -47, "", nullptr}))));
  EXPECT_FALSE(VolumeEject::isBusy(E{E::posixDomain, -47, "", nullptr}));
  EXPECT_FALSE(VolumeEject::isBusy(wrap(E{E::osStatusDomain, -36, "", nullptr})));
  EXPECT_EQ(VolumeEject::message(E{E::posixDomain, 16, "", nullptr}), VolumeEject::inUse);
  EXPECT_EQ(VolumeEject::message(E{E::posixDomain, 5, "", nullptr}), VolumeEject::failed);
}

class AppIconRendererTest : public ::testing::Test {
 public:
  boost::asio::io_context ctx;
  VirtualTimeDriver driver{ctx};
  std::shared_ptr<platform::sim::SimMac> mac = platform::sim::SimMac::withDefaultScene(ctx);
  void SetUp() override { AppIconRenderer::clear(); }
  void TearDown() override {
    AppIconRenderer::setHeicEncoder({});
    AppIconRenderer::clear();
  }
  std::optional<std::string> render(const AppIconRenderer& r, std::string key, const std::string& path) {
    std::optional<std::string> out;
    auto m = mac;
    auto task = [&]() -> boost::asio::awaitable<void> {
      AppIconRenderer::IconProvider icon = [m, path] { return m->fileIcon(path, 64); };
      out = co_await r.render(key, icon);
    };
    boost::asio::co_spawn(ctx, task, boost::asio::detached);
    driver.runUntilIdle();
    return out;
  }
  std::size_t drawings() const { return mac->journal("workspace.icon").size(); }
};

TEST_F(AppIconRendererTest, OneDrawingPerKeyUntilCleared) {
  const AppIconRenderer r(48, mac->platform().workspace);
  const auto first = render(r, "desk type public.png", "/x/a.png");
  ASSERT_TRUE(first);
  EXPECT_EQ(drawings(), 1u);
  EXPECT_EQ(render(r, "desk type public.png", "/x/b.png"), first);
  EXPECT_EQ(drawings(), 1u);
  // Two requests at the same moment: one drawing.
  std::optional<std::string> a, b;
  auto m = mac;
  AppIconRenderer::IconProvider icon = [m] { return m->fileIcon("/x/c.txt", 64); };
  auto ask = [&](std::optional<std::string>& into) -> boost::asio::awaitable<void> {
    into = co_await r.render("desk type public.plain-text", icon);
  };
  boost::asio::co_spawn(ctx, ask(a), boost::asio::detached);
  boost::asio::co_spawn(ctx, ask(b), boost::asio::detached);
  driver.runUntilIdle();
  EXPECT_TRUE(a);
  EXPECT_EQ(a, b);
  EXPECT_EQ(drawings(), 2u);
  AppIconRenderer::clear();
  EXPECT_TRUE(render(r, "desk type public.png", "/x/a.png"));
  EXPECT_EQ(drawings(), 3u);
  // No image: nothing stored, the next request tries again.
  std::optional<std::string> none = std::string("unset");
  auto nothing = [&]() -> boost::asio::awaitable<void> {
    none = co_await r.render("app 48 gone", [] { return std::optional<platform::PixelBuffer>(); });
  };
  boost::asio::co_spawn(ctx, nothing, boost::asio::detached);
  driver.runUntilIdle();
  EXPECT_FALSE(none);
}

TEST_F(AppIconRendererTest, PngWhenHeicCannotBeMade) {
  AppIconRenderer::setHeicEncoder([](const AppIconRenderer::Bitmap&) { return std::optional<std::string>(); });
  const AppIconRenderer r(32, mac->platform().workspace);
  const auto text = render(r, "desk type public.png", "/x/a.png");
  ASSERT_TRUE(text);
  EXPECT_TRUE(text->starts_with("iVBORw0KGgo"));  // the PNG signature in Base64
}

// A request that finds another icon being drawn waits without holding its
// thread: on a context of two threads, other work still runs while the first
// drawing lasts, and the waiting request draws once the line is free.
TEST(AppIconLineTest, AWaitingRequestLeavesItsThreadFree) {
  AppIconRenderer::clear();
  boost::asio::io_context ctx;
  auto work = boost::asio::make_work_guard(ctx);
  std::mutex m;
  std::condition_variable cv;
  bool drawing = false, release = false, otherWorkRan = false;
  int finished = 0;
  const auto waitFor = [&](const std::function<bool()>& condition) {
    std::unique_lock l(m);
    return cv.wait_for(l, std::chrono::seconds(20), condition);
  };
  platform::PixelBuffer image;
  image.width = image.height = 4;
  image.bytesPerRow = 16;
  image.bytes.assign(64, 200);
  const AppIconRenderer r(8, nullptr);
  AppIconRenderer::IconProvider slow = [&]() -> std::optional<platform::PixelBuffer> {
    std::unique_lock l(m);
    drawing = true;
    cv.notify_all();
    cv.wait(l, [&] { return release; });
    return image;
  };
  AppIconRenderer::IconProvider quick = [&]() -> std::optional<platform::PixelBuffer> { return image; };
  std::optional<std::string> first, second;
  const auto ask = [&](std::string key, AppIconRenderer::IconProvider icon,
                       std::optional<std::string>& into) -> boost::asio::awaitable<void> {
    into = co_await r.render(std::move(key), std::move(icon));
    std::lock_guard l(m);
    ++finished;
    cv.notify_all();
  };
  boost::asio::co_spawn(ctx, ask("line first", slow, first), boost::asio::detached);
  std::thread a([&] { ctx.run(); }), b([&] { ctx.run(); });
  EXPECT_TRUE(waitFor([&] { return drawing; }));
  boost::asio::co_spawn(ctx, ask("line second", quick, second), boost::asio::detached);
  // Work queued after the waiting request still finds a thread.
  boost::asio::steady_timer later(ctx, std::chrono::milliseconds(50));
  later.async_wait([&](const boost::system::error_code&) {
    std::lock_guard l(m);
    otherWorkRan = true;
    cv.notify_all();
  });
  EXPECT_TRUE(waitFor([&] { return otherWorkRan; })) << "the waiting request held the context's last thread";
  {
    std::lock_guard l(m);
    EXPECT_EQ(finished, 0) << "the second request drew while the first was drawing";
    release = true;
  }
  cv.notify_all();
  EXPECT_TRUE(waitFor([&] { return finished == 2; }));
  work.reset();
  ctx.stop();
  a.join();
  b.join();
  EXPECT_TRUE(first);
  EXPECT_TRUE(second);
  AppIconRenderer::clear();
}

TEST(AppIconDrawingTest, SquareBitmapsOfTheSide) {
  platform::PixelBuffer p;
  p.width = 4;
  p.height = 2;
  p.bytesPerRow = 16;
  p.bytes.assign(32, 0);
  for (int x = 0; x < 4; ++x) {
    uint8_t* px = p.row(0) + x * 4;
    px[0] = 10, px[1] = 20, px[2] = 30, px[3] = 255;  // B, G, R, A
  }
  const auto b = AppIconRenderer::rendered(p, 2.4);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->side, 2);
  EXPECT_EQ(b->rgba.size(), 16u);
  EXPECT_EQ((std::vector<uint8_t>(b->rgba.begin(), b->rgba.begin() + 4)), (std::vector<uint8_t>{30, 20, 10, 255}));
  EXPECT_FALSE(AppIconRenderer::rendered(p, 0.4));
  EXPECT_FALSE(AppIconRenderer::rendered(p, std::nan("")));
  const auto png = AppIconRenderer::png(*b);
  ASSERT_TRUE(png);
  EXPECT_EQ(png->substr(1, 3), "PNG");
}

}  // namespace desk_layout_test
