// The browser store's copies and pastes in virtual time, over a Mac scripted
// by the test and a device clipboard in memory: uploads stop where the
// clipboard changes or the task is cancelled, their staging folder always
// goes, progress runs once through each item's slice per stage, and copies
// onto the device keep only their own batch folder.
#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <fstream>
#include <iterator>

#include "CorvaneCore/Async.h"
#include "Support/FailingReaddir.h"
#include "TethraKit/Files/FindStore.h"
#include "TethraKit/Log/ViewerLog.h"

namespace find_store_clipboard_tests {

using namespace tethra;
using namespace std::chrono_literals;
namespace asio = boost::asio;
namespace fs = std::filesystem;

struct PutAsk {
  std::string bytes;
  std::string name;
  std::string folder;
};

// A Mac that lists empty writable folders, counts copies and takes every upload in two progress steps.
class PastingFindClient : public FindClient {
 public:
  std::vector<std::string> listings;
  std::vector<FindOperation> ops;
  std::vector<std::vector<std::string>> copies;
  std::vector<PutAsk> puts;
  std::optional<FindError> putFailure;
  std::optional<FindChange> change;
  Downloads progress;

  const std::optional<FindChange>& folderChanged() const override { return change; }
  const Downloads& downloads() const override { return progress; }
  std::optional<bool> macIsDark() const override { return std::nullopt; }
  Asked<FindPage> requestFolder(std::string path, FindSort, int64_t, std::optional<std::string>) override {
    listings.push_back(path);
    FindPage page;
    page.path = path;
    page.name = path;
    page.pages = 1;
    page.writable = true;
    co_return page;
  }
  Asked<FindPage> browseFolder(std::string path, FindSort s, int64_t p, std::optional<std::string> f) override {
    return requestFolder(std::move(path), s, p, std::move(f));
  }
  void closeFolder() override {}
  Asked<Images> requestThumbnails(std::vector<std::string>) override { co_return Images{}; }
  Asked<std::optional<FindItem>> requestItemInfo(std::string) override { co_return std::nullopt; }
  Asked<std::optional<std::string>> fileOp(FindOperation operation) override {
    ops.push_back(operation);
    co_return std::nullopt;
  }
  Asked<int64_t> copyFilesOnMac(std::vector<std::string> paths) override {
    copies.push_back(paths);
    co_return static_cast<int64_t>(paths.size());
  }
  Asked<std::string> putFile(std::string local, std::string name, std::string folder, Progress sent) override {
    std::ifstream in(local, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    if (putFailure) co_return *putFailure;
    sent(static_cast<int64_t>(bytes.size() / 2));
    co_await corvane::after(10ms);
    sent(static_cast<int64_t>(bytes.size()));
    puts.push_back({bytes, name, folder});
    co_return folder + "/" + name;
  }
  KitImage icon(const std::string&) override { return nullptr; }
  void emptyTrash() override {}
  Asked<std::monostate> eject(std::string) override { co_return std::monostate{}; }
};

// This device's clipboard in memory: each item's bytes, written in two steps that take a second.
class MemoryFileBoard : public PhoneFileBoard {
 public:
  std::vector<std::string> items;
  int64_t count = 7;
  // Called as the item at this index starts to be read.
  std::function<void(int64_t)> reading = [](int64_t) {};
  std::vector<fs::path> stagingSeen;
  std::vector<std::vector<fs::path>> putLists;
  bool putFails = false;

  int64_t changeCount() const override { return count; }
  boost::asio::awaitable<std::variant<PhoneFile, FindError>> file(FolderUpload upload, fs::path staging,
                                                                  Fraction progress) override {
    reading(upload.index);
    stagingSeen.push_back(staging);
    progress(0.5);
    if (!co_await corvane::after(1s)) co_return FindError::cancelled();
    auto file = staging / ("item-" + std::to_string(upload.index));
    std::ofstream(file, std::ios::binary) << items.at(static_cast<std::size_t>(upload.index));
    progress(1);
    co_return PhoneFile{file, std::nullopt};
  }
  std::optional<int64_t> put(const std::vector<fs::path>& files) override {
    putLists.push_back(files);
    if (putFails) return std::nullopt;
    return ++count;
  }
};

class FindStoreClipboard : public ::testing::Test {
 protected:
  asio::io_context main;
  corvane::VirtualTimeDriver driver{main};
  std::shared_ptr<PastingFindClient> client = std::make_shared<PastingFindClient>();
  std::shared_ptr<MemoryFileBoard> board = std::make_shared<MemoryFileBoard>();
  std::shared_ptr<FindStore> store = FindStore::make(main.get_executor(), client, "/Users/o/Desktop",
                                                     FindSort::standard(), FindTiming::standard(), nullptr);
  std::vector<ClipboardTransfer::Stage> stages;
  std::vector<std::pair<ClipboardTransfer::Stage, double>> fractions;
  fs::path scratch;

  void SetUp() override {
    ::setenv("VORN_VIEWER_LOG", (::testing::TempDir() + "find-store-clipboard.log").c_str(), 0);
    scratch = fs::path(::testing::TempDir()) / ("find-store-clipboard-" + std::to_string(::getpid()) + "-" +
                                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(scratch);
    fs::create_directories(scratch);
    // Staging folders are made in the temporary folder, where other tests
    // running at once make theirs: this test's own keeps the count its own.
    if (const char* was = std::getenv("TMPDIR")) oldTmp = was;
    ::setenv("TMPDIR", scratch.c_str(), 1);
  }
  void TearDown() override {
    if (oldTmp) ::setenv("TMPDIR", oldTmp->c_str(), 1);
    else ::unsetenv("TMPDIR");
    fs::remove_all(scratch);
  }
  std::optional<std::string> oldTmp;

  FolderUpload pngAt(int64_t index) { return {index, "public.png", "Pasted Image.png"}; }
  asio::awaitable<bool> uploading(std::vector<FolderUpload> list) {
    return store->upload(
        std::move(list), "/Users/o/Desktop", board, 7, [this](ClipboardTransfer::Stage s) { stages.push_back(s); },
        [this](double f) { fractions.emplace_back(stages.empty() ? ClipboardTransfer::Stage::transfer : stages.back(), f); });
  }
  template <class T>
  std::optional<T> finish(asio::awaitable<T> work, asio::cancellation_signal* signal = nullptr,
                          std::function<void()> midway = nullptr) {
    std::optional<T> out;
    auto done = [&](std::exception_ptr, T v) { out = std::move(v); };
    if (signal) asio::co_spawn(main, std::move(work), asio::bind_cancellation_slot(signal->slot(), done));
    else asio::co_spawn(main, std::move(work), done);
    if (midway) midway();
    driver.runUntilIdle();
    return out;
  }
  void finishWork(asio::awaitable<void> work) {
    asio::co_spawn(main, std::move(work), asio::detached);
    driver.runUntilIdle();
  }
  static std::string logText() {
    ViewerLog::flush();
    std::ifstream in(ViewerLog::filePath());
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static std::vector<fs::path> pasteFolders() {
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(fs::temp_directory_path()))
      if (entry.path().filename().string().starts_with("paste-")) out.push_back(entry.path());
    return out;
  }
};

TEST_F(FindStoreClipboard, PastesNeedALoadedWritableFolderOutsideTheTrashRecentsAndVolumes) {
  EXPECT_FALSE(store->canPasteHere()) << "nothing loaded yet";
  finishWork(store->reload(1));
  EXPECT_TRUE(store->canPasteHere());
  for (const char* place : {"trash:", "recents:", "/Volumes"}) {
    store->path = place;
    EXPECT_FALSE(store->canPasteHere()) << place;
  }
  store->path = "/Users/o/Desktop";
  auto unwritable = *store->page.get();
  unwritable.writable = false;
  store->page = unwritable;
  EXPECT_FALSE(store->canPasteHere());
}

TEST_F(FindStoreClipboard, CopiesOnTheMacSendNothingForNoPathsAndPastesReloadOnce) {
  EXPECT_EQ(finish(store->copyOnMac({})), std::optional<std::optional<int64_t>>(std::optional<int64_t>()));
  EXPECT_TRUE(client->copies.empty());
  EXPECT_EQ(finish(store->copyOnMac({"/a", "/b"})), std::optional<std::optional<int64_t>>(2));
  EXPECT_EQ(finish(store->pasteFromMac("/Users/o/Desktop")), true);
  ASSERT_EQ(client->ops.size(), 1u);
  EXPECT_EQ(client->ops[0], FindOperation::paste("/Users/o/Desktop"));
  EXPECT_EQ(client->listings.size(), 1u);
}

TEST_F(FindStoreClipboard, AnEmptyUploadMakesAndRemovesItsStagingFolderAndReloadsNothing) {
  const auto before = pasteFolders();
  EXPECT_EQ(finish(uploading({})), true);
  EXPECT_EQ(pasteFolders(), before);
  EXPECT_TRUE(client->listings.empty());
}

TEST_F(FindStoreClipboard, AClipboardThatChangesBeforeTheSecondOfThreeStopsThere) {
  board->items = {"one", "two", "three"};
  board->reading = [this](int64_t index) {
    if (index == 0) board->count = 8;  // another app copies while the first item is read
  };
  const auto before = pasteFolders();
  EXPECT_EQ(finish(uploading({pngAt(0), pngAt(1), pngAt(2)})), false);
  ASSERT_EQ(client->puts.size(), 1u);
  EXPECT_EQ(client->puts[0].bytes, "one");
  EXPECT_EQ(client->puts[0].name, "Pasted Image.png");
  EXPECT_EQ(store->error.get(), "This device\u2019s clipboard changed while pasting. Paste again.");
  EXPECT_EQ(client->listings.size(), 1u) << "one reload shows what landed";
  EXPECT_EQ(pasteFolders(), before) << "the staging folder goes whatever the outcome";
  ASSERT_EQ(board->stagingSeen.size(), 1u);
  EXPECT_TRUE(board->stagingSeen[0].filename().string().starts_with("paste-"));
}

TEST_F(FindStoreClipboard, ProgressRunsThroughEachSliceOncePerStageAndEndsAtOne) {
  board->items = {"abcd", "efghij"};
  EXPECT_EQ(finish(uploading({pngAt(0), pngAt(1)})), true);
  EXPECT_EQ(client->puts.size(), 2u);
  EXPECT_EQ(stages, (std::vector<ClipboardTransfer::Stage>{ClipboardTransfer::Stage::reading,
                                                           ClipboardTransfer::Stage::transfer,
                                                           ClipboardTransfer::Stage::reading,
                                                           ClipboardTransfer::Stage::transfer}));
  ASSERT_FALSE(fractions.empty());
  EXPECT_EQ(fractions.back().second, 1.0);
  for (std::size_t i = 1; i < fractions.size(); ++i) {
    if (fractions[i].first != fractions[i - 1].first) continue;  // a new stage starts its slice again
    EXPECT_GE(fractions[i].second, fractions[i - 1].second) << "step " << i;
  }
  for (const auto& [stage, f] : fractions) {
    EXPECT_GE(f, 0.0);
    EXPECT_LE(f, 1.0);
  }
  EXPECT_EQ(client->listings.size(), 1u);
}

TEST_F(FindStoreClipboard, ACancellationDuringTheSecondPartLogsItsLineAndReloadsOnce) {
  board->items = {"one", "two", "three"};
  asio::cancellation_signal signal;
  board->reading = [&](int64_t index) {
    if (index == 1) asio::post(main, [&] { signal.emit(asio::cancellation_type::terminal); });
  };
  EXPECT_EQ(finish(uploading({pngAt(0), pngAt(1), pngAt(2)}), &signal), false);
  EXPECT_EQ(client->puts.size(), 1u);
  EXPECT_NE(logText().find("arquivos \u00B7 colar cancelado depois de 1 de 3"), std::string::npos);
  EXPECT_EQ(store->error.get(), std::nullopt) << "a cancellation shows nothing";
  EXPECT_EQ(client->listings.size(), 1u);
}

TEST_F(FindStoreClipboard, ARefusedUploadShowsTheMacsReasonAndLandsNothing) {
  board->items = {"one"};
  client->putFailure = FindError::refused("no room");
  EXPECT_EQ(finish(uploading({pngAt(0)})), false);
  EXPECT_EQ(store->error.get(), "no room");
  EXPECT_TRUE(client->listings.empty());
}

// A fetch step that writes each Mac path's name into the batch, failing at `failAt`.
FindStore::FetchStep fetchingInto(std::vector<fs::path>& batches, std::optional<std::string> failAt = std::nullopt) {
  return [&batches, failAt](std::string path, fs::path batch,
                            FindStore::Fraction progress) -> asio::awaitable<std::variant<fs::path, FindError>> {
    batches.push_back(batch);
    progress(2.0);  // out of range: counted as 1
    if (path == failAt) co_return FindError::refused("gone");
    auto local = batch / path.substr(path.rfind('/') + 1);
    std::ofstream(local) << path;
    co_return local;
  };
}

TEST_F(FindStoreClipboard, ACopyToTheDeviceKeepsOnlyItsOwnBatchAndAFailedPutLeavesNone) {
  const DeviceCopyFolders folders{scratch / "device-copy"};
  std::vector<fs::path> batches;
  std::vector<double> seen;
  auto note = [&](double f) { seen.push_back(f); };

  board->putFails = true;
  EXPECT_EQ(finish(store->copyToDevice({"/a/x.txt"}, folders, fetchingInto(batches), board, note)),
            std::optional<std::optional<int64_t>>(std::optional<int64_t>()));
  EXPECT_EQ(store->error.get(), "The files couldn\u2019t be put on this device\u2019s clipboard.");
  EXPECT_TRUE(fs::is_empty(folders.root)) << "the failed batch is gone";

  // An older batch and a link planted in the root, pointing outside it.
  fs::create_directories(folders.root / "OLD");
  fs::create_directories(scratch / "outside");
  std::ofstream(scratch / "outside" / "keep.txt") << "mine";
  fs::create_directory_symlink(scratch / "outside", folders.root / "link");

  board->putFails = false;
  store->error = std::nullopt;
  seen.clear();
  batches.clear();
  const auto put = finish(store->copyToDevice({"/a/x.txt", "/a/y.txt"}, folders, fetchingInto(batches), board, note));
  EXPECT_EQ(put, std::optional<std::optional<int64_t>>(board->count));
  ASSERT_EQ(batches.size(), 2u);
  const auto batch = batches[0];
  EXPECT_EQ(board->putLists.back(), (std::vector<fs::path>{batch / "x.txt", batch / "y.txt"}));
  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(folders.root)) left.insert(entry.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{batch.filename().string()})) << "the link goes with the older batch";
  EXPECT_TRUE(fs::exists(scratch / "outside" / "keep.txt")) << "the link's target is untouched";
  EXPECT_EQ(seen, (std::vector<double>{0.5, 0.5, 1.0, 1.0}));
  const auto name = batch.filename().string();
  EXPECT_EQ(name.size(), 36u);
  EXPECT_EQ(name.find_first_of("abcdef"), std::string::npos) << "an upper-case UUID";

  batches.clear();
  EXPECT_EQ(finish(store->copyToDevice({"/a/x.txt", "/a/z.txt"}, folders, fetchingInto(batches, "/a/z.txt"), board,
                                       note)),
            std::optional<std::optional<int64_t>>(std::optional<int64_t>()));
  EXPECT_EQ(store->error.get(), "gone");
  EXPECT_TRUE(fs::exists(batch)) << "the last good copy stays while the clipboard names it";
  EXPECT_FALSE(fs::exists(batches[0]));
}

// A cancelled copy to the device leaves no batch behind and shows nothing,
// whether the fetch gives up or finishes its file anyway: nothing reaches
// the device's clipboard.
TEST_F(FindStoreClipboard, ACancelledCopyToTheDeviceDiscardsItsBatchQuietly) {
  for (const bool fetchGivesUp : {true, false}) {
    SCOPED_TRACE(fetchGivesUp ? "the fetch gives up" : "the fetch finishes its file");
    const DeviceCopyFolders folders{scratch / (fetchGivesUp ? "up" : "on")};
    std::vector<fs::path> batches;
    FindStore::FetchStep fetch = [&, fetchGivesUp](std::string path, fs::path batch, FindStore::Fraction)
        -> asio::awaitable<std::variant<fs::path, FindError>> {
      batches.push_back(batch);
      const bool elapsed = co_await corvane::after(1s);
      if (!elapsed && fetchGivesUp) co_return FindError::cancelled();
      auto local = batch / path.substr(path.rfind('/') + 1);
      std::ofstream(local) << path;
      co_return local;
    };
    asio::cancellation_signal signal;
    const auto puts = board->putLists.size();
    const auto got = finish(store->copyToDevice({"/a/x.txt"}, folders, fetch, board, nullptr), &signal,
                            [&] { asio::post(main, [&] { signal.emit(asio::cancellation_type::terminal); }); });
    EXPECT_EQ(got, std::optional<std::optional<int64_t>>(std::optional<int64_t>()));
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_FALSE(fs::exists(batches[0])) << "the batch is discarded";
    EXPECT_EQ(board->putLists.size(), puts) << "nothing is put on the device's clipboard";
    EXPECT_EQ(store->error.get(), std::nullopt) << "a cancellation shows nothing";
  }
}

// Links in the root go like every other entry, and their targets stay.
TEST_F(FindStoreClipboard, KeepingNoBatchEmptiesTheRootLinksIncluded) {
  const DeviceCopyFolders folders{scratch / "root"};
  fs::create_directories(folders.root / "A" / "deep");
  std::ofstream(folders.root / "loose.txt") << "x";
  fs::create_directories(scratch / "target");
  std::ofstream(scratch / "target" / "keep.txt") << "k";
  fs::create_symlink(scratch / "target", folders.root / "B");
  fs::create_symlink(scratch / "target", folders.root / "C");
  fs::create_symlink(scratch / "nowhere", folders.root / "dangling");
  auto left = [&] {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folders.root)) names.insert(entry.path().filename().string());
    return names;
  };
  folders.keepOnly(folders.root / "A");
  EXPECT_EQ(left(), std::set<std::string>{"A"});
  EXPECT_TRUE(fs::exists(scratch / "target" / "keep.txt")) << "a link is never followed";

  fs::create_symlink(scratch / "target", folders.root / "B");
  folders.keepOnly(std::nullopt);
  EXPECT_TRUE(left().empty());
  fs::create_symlink(scratch / "target", folders.root / "B");
  folders.discard(folders.root / "B");
  EXPECT_TRUE(left().empty()) << "a discarded link goes";
  EXPECT_TRUE(fs::exists(scratch / "target" / "keep.txt")) << "a link is never followed";
  DeviceCopyFolders{scratch / "missing"}.keepOnly(std::nullopt);  // an unlisted root removes nothing and says nothing
}

// A root whose listing fails part-way keeps every batch, until a listing that comes whole.
TEST_F(FindStoreClipboard, ARootThatCannotBeListedWholeKeepsItsBatches) {
  const DeviceCopyFolders folders{scratch / "root"};
  const std::set<std::string> batches{"A", "B", "C"};
  for (const auto& name : batches) fs::create_directories(folders.root / name);
  auto left = [&] {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folders.root)) names.insert(entry.path().filename().string());
    return names;
  };
  for (int reads : {0, 3, 5}) {  // ".", "..", the three and the end
    corvane::test::failReaddirAfter(reads);
    EXPECT_NO_THROW(folders.keepOnly(folders.root / "A")) << reads;
    corvane::test::failReaddirAfter(-1);
    EXPECT_EQ(left(), batches) << reads;
  }
  folders.keepOnly(folders.root / "A");
  EXPECT_EQ(left(), std::set<std::string>{"A"});
}

}  // namespace find_store_clipboard_tests
