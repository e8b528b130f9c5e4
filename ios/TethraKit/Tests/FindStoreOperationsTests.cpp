// The browser store's changes to the Mac's files, in virtual time over a
// client whose Mac answers at once from the test's script: what is sent, in
// which order, how the listing and selection follow, and what a drop of
// foreign text does.
#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>

#include "CorvaneCore/Async.h"
#include "TethraKit/Files/FindStore.h"
#include "TethraKit/Log/ViewerLog.h"
#include "platform/UserDefaults.h"

namespace find_store_operations_tests {

using namespace tethra;
using namespace std::chrono_literals;
namespace asio = boost::asio;

struct FolderAsk {
  std::string path;
  std::optional<std::string> filter;
  bool watched = true;
};

// A Mac that answers every request at once: listings from `folder`, changes from `op`.
class AnsweringFindClient : public FindClient {
 public:
  std::vector<FolderAsk> listings;
  std::vector<FindOperation> ops;
  std::vector<std::string> ejects;
  std::vector<std::string> infos;
  int emptied = 0;
  Downloads progress;
  std::optional<FindChange> change;
  std::function<std::variant<FindPage, FindError>(const FolderAsk&)> folder = [](const FolderAsk& a) {
    FindPage page;
    page.path = a.path;
    page.pages = 1;
    return std::variant<FindPage, FindError>(page);
  };
  std::function<std::variant<std::optional<std::string>, FindError>(const FindOperation&)> op =
      [](const FindOperation&) { return std::variant<std::optional<std::string>, FindError>(std::nullopt); };
  std::function<std::variant<std::optional<FindItem>, FindError>(const std::string&)> info =
      [](const std::string&) { return std::variant<std::optional<FindItem>, FindError>(std::nullopt); };
  std::optional<FindError> ejectFailure;
  // When set, listings wait this long on the clock, as a real Mac's answer does.
  std::optional<corvane::HostClock::duration> listingDelay;

  const std::optional<FindChange>& folderChanged() const override { return change; }
  const Downloads& downloads() const override { return progress; }
  std::optional<bool> macIsDark() const override { return std::nullopt; }
  Asked<FindPage> requestFolder(std::string path, FindSort, int64_t, std::optional<std::string> filter) override {
    listings.push_back({path, filter, true});
    if (listingDelay) co_await corvane::after(*listingDelay);
    co_return folder(listings.back());
  }
  Asked<FindPage> browseFolder(std::string path, FindSort, int64_t, std::optional<std::string> filter) override {
    listings.push_back({path, filter, false});
    co_return folder(listings.back());
  }
  void closeFolder() override {}
  Asked<Images> requestThumbnails(std::vector<std::string>) override { co_return Images{}; }
  Asked<std::optional<FindItem>> requestItemInfo(std::string path) override {
    infos.push_back(path);
    co_return info(path);
  }
  Asked<std::optional<std::string>> fileOp(FindOperation operation) override {
    ops.push_back(operation);
    co_return op(operation);
  }
  Asked<int64_t> copyFilesOnMac(std::vector<std::string>) override { co_return FindError::malformed(); }
  Asked<std::string> putFile(std::string, std::string, std::string, Progress) override { co_return FindError::malformed(); }
  KitImage icon(const std::string&) override { return nullptr; }
  void emptyTrash() override { ++emptied; }
  Asked<std::monostate> eject(std::string path) override {
    ejects.push_back(path);
    if (ejectFailure) co_return *ejectFailure;
    co_return std::monostate{};
  }

  // Listings of `folderPath` other than the volumes and the iCloud questions.
  std::size_t listingsOf(std::string_view folderPath) const {
    std::size_t n = 0;
    for (const auto& a : listings) n += a.path == folderPath && a.watched;
    return n;
  }
};

FindItem entry(std::string path, FindItem::Kind kind = FindItem::Kind::file, bool cloud = false) {
  FindItem item;
  item.path = std::move(path);
  item.name = item.path.substr(item.path.rfind('/') + 1);
  item.kind = kind;
  item.cloud = cloud;
  return item;
}

FindPage pageWith(std::string path, std::vector<FindItem> list) {
  FindPage page;
  page.path = std::move(path);
  page.name = page.path;
  page.pages = 1;
  page.items = std::move(list);
  return page;
}

class FindStoreOperations : public ::testing::Test {
 protected:
  asio::io_context main;
  corvane::VirtualTimeDriver driver{main};
  std::shared_ptr<AnsweringFindClient> client = std::make_shared<AnsweringFindClient>();
  std::shared_ptr<FindStore> store = FindStore::make(main.get_executor(), client, "/Users/o/Docs",
                                                     FindSort::standard(), FindTiming::standard(), nullptr);
  std::vector<FindItem> listed;

  void SetUp() override {
    ::setenv("VORN_VIEWER_LOG", (::testing::TempDir() + "find-store-operations.log").c_str(), 0);
    client->folder = [this](const FolderAsk& a) -> std::variant<FindPage, FindError> {
      if (a.path == store->path.get() && a.watched) return pageWith(a.path, listed);
      return pageWith(a.path, {});
    };
  }
  void run(asio::awaitable<void> work) {
    asio::co_spawn(main, std::move(work), asio::detached);
    driver.poll();
  }
  template <class T>
  T value(asio::awaitable<T> work) {
    std::optional<T> out;
    asio::co_spawn(main, std::move(work), [&](std::exception_ptr, T v) { out = std::move(v); });
    driver.poll();
    EXPECT_TRUE(out) << "the work did not finish";
    return out.value_or(T{});
  }
  void show(std::vector<FindItem> list) {
    listed = std::move(list);
    run(store->reload(1));
  }
  std::vector<std::string> sentPaths(std::size_t i) const { return client->ops.at(i).paths; }
  static std::string logText() {
    ViewerLog::flush();
    std::ifstream in(ViewerLog::filePath());
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

TEST_F(FindStoreOperations, RenamesTakeTheTrimmedNameAndTheMacsPathAndRefuseASlash) {
  struct Row {
    const char* what;
    std::string typed;
    std::optional<std::string> answered;
    bool fails;
    std::vector<std::string> sent;  // the rename's name, when one is sent
    std::string listedPath;         // the entry's path afterwards
    std::optional<std::string> error;
  };
  const std::vector<Row> rows = {
      {"spaces and line breaks around the name go", " \n b.txt \t", std::nullopt, false, {"b.txt"},
       "/Users/o/Docs/b.txt", std::nullopt},
      {"no-break and wide spaces and a line separator around the name go", "\u00A0b.txt\u3000\u2028", std::nullopt,
       false, {"b.txt"}, "/Users/o/Docs/b.txt", std::nullopt},
      {"a name of no-break spaces and a paragraph separator sends nothing", "\u00A0\u2029\u00A0", std::nullopt, false,
       {}, "/Users/o/Docs/a.txt", std::nullopt},
      {"the Mac's path wins over the typed name", "b.txt", "/Users/o/Docs/b 2.txt", false, {"b.txt"},
       "/Users/o/Docs/b 2.txt", std::nullopt},
      {"a slash is refused on the device", "x/y", std::nullopt, false, {}, "/Users/o/Docs/a.txt",
       std::string(FindStore::slashRefusal)},
      {"spaces only close the field and send nothing", "   ", std::nullopt, false, {}, "/Users/o/Docs/a.txt",
       std::nullopt},
      {"the same name sends nothing", "a.txt", std::nullopt, false, {}, "/Users/o/Docs/a.txt", std::nullopt},
      {"a refusal keeps the old entry", "b.txt", std::nullopt, true, {"b.txt"}, "/Users/o/Docs/a.txt",
       std::string("in use")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    client->ops.clear();
    store->error = std::nullopt;
    show({entry("/Users/o/Docs/a.txt"), entry("/Users/o/Docs/c.txt")});
    store->selection = std::set<std::string>{"/Users/o/Docs/a.txt"};
    store->beginRename(store->items.get()[0]);
    client->op = [&](const FindOperation&) -> std::variant<std::optional<std::string>, FindError> {
      if (row.fails) return FindError::refused("in use");
      return row.answered;
    };
    const auto listings = client->listings.size();
    run(store->rename(store->items.get()[0], row.typed));
    EXPECT_FALSE(store->renaming.get());
    std::vector<std::string> names;
    for (const auto& o : client->ops) names.push_back(o.target);
    EXPECT_EQ(names, row.sent);
    EXPECT_EQ(store->items.get()[0].path, row.listedPath);
    EXPECT_EQ(store->items.get()[1].path, "/Users/o/Docs/c.txt");
    EXPECT_EQ(store->selection.get(), std::set<std::string>{row.listedPath}) << "the selection follows the rename";
    EXPECT_EQ(store->error.get(), row.error);
    EXPECT_EQ(client->listings.size(), listings) << "a rename patches the entry, it lists nothing";
  }
  EXPECT_EQ(store->items.get()[0].name, "a.txt");
}

TEST_F(FindStoreOperations, AMoveOf1200GoesIn500500And200AndStopsAtTheFirstFailure) {
  std::vector<FindItem> list;
  std::set<std::string> all;
  for (int i = 0; i < 1200; ++i) {
    list.push_back(entry("/Users/o/Docs/f" + std::to_string(i)));
    all.insert(list.back().path);
  }
  show(list);
  store->selection = all;
  client->op = [&](const FindOperation&) -> std::variant<std::optional<std::string>, FindError> {
    if (client->ops.size() == 2) return FindError::refused("The disk is full.");
    return std::nullopt;
  };
  // The first 500 are gone from the folder after the move.
  listed.erase(listed.begin(), listed.begin() + 500);
  const auto listings = client->listingsOf("/Users/o/Docs");
  run(store->move(list, "/Users/o/Other"));
  ASSERT_EQ(client->ops.size(), 2u) << "the third batch is not sent";
  EXPECT_EQ(sentPaths(0).size(), 500u);
  EXPECT_EQ(sentPaths(1).size(), 500u);
  EXPECT_EQ(sentPaths(1).front(), "/Users/o/Docs/f500");
  EXPECT_EQ(client->ops[0].target, "/Users/o/Other");
  EXPECT_EQ(store->error.get(), "The disk is full.");
  EXPECT_EQ(client->listingsOf("/Users/o/Docs"), listings + 1) << "listed again once";
  EXPECT_EQ(store->selection.get().size(), 700u);
  EXPECT_FALSE(store->selection.get().count("/Users/o/Docs/f0"));
  EXPECT_TRUE(store->selection.get().count("/Users/o/Docs/f500"));

  // A third batch of 200 when nothing fails.
  client->ops.clear();
  client->op = [](const FindOperation&) { return std::variant<std::optional<std::string>, FindError>(std::nullopt); };
  run(store->trash(list));
  ASSERT_EQ(client->ops.size(), 3u);
  EXPECT_EQ(sentPaths(2).size(), 200u);
  EXPECT_EQ(client->ops[2].kind, FindOperation::Kind::trash);
}

TEST_F(FindStoreOperations, AMoveIntoTheItemsOwnFolderSendsNothing) {
  show({entry("/Users/o/Docs/a.txt")});
  EXPECT_FALSE(value(store->move(std::vector<std::string>{"/Users/o/Docs/a.txt"}, "/Users/o/Docs")));
  EXPECT_FALSE(value(store->move(std::vector<std::string>{"/Users/o/Docs"}, "/Users/o/Docs/In")));
  EXPECT_TRUE(client->ops.empty());
  EXPECT_TRUE(value(store->move(std::vector<std::string>{"/Users/o/Docs/a.txt"}, "/Users/o/Other")));
  EXPECT_EQ(client->ops.size(), 1u);
}

TEST_F(FindStoreOperations, TheMacIsAskedAboutAtMostTwentyUnlistedPathsOneAfterAnother) {
  show({});
  auto unlisted = [](int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.push_back("/Users/o/Else/p" + std::to_string(i));
    return out;
  };
  // Each question lists the parent folder filtered by the name, unwatched; p3 is only in iCloud.
  client->folder = [](const FolderAsk& a) -> std::variant<FindPage, FindError> {
    if (a.filter == "p3") return pageWith(a.path, {entry("/Users/o/Else/p3", FindItem::Kind::file, true)});
    if (a.filter == "p4") return FindError::timedOut();
    return pageWith(a.path, {});
  };
  auto twenty = value(store->cloudPaths(unlisted(20), "/Volumes/Backup", {}));
  EXPECT_TRUE(twenty.askedMac);
  EXPECT_EQ(twenty.cloud, std::vector<std::string>{"/Users/o/Else/p3"});
  ASSERT_EQ(client->listings.size(), 21u);
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(client->listings[1 + i].path, "/Users/o/Else");
    EXPECT_EQ(client->listings[1 + i].filter, "p" + std::to_string(i));
    EXPECT_FALSE(client->listings[1 + i].watched) << "the shown folder keeps its watch";
  }
  EXPECT_NE(logText().find("find \u00B7 iCloud de p4 \u00B7 The Mac took too long to answer."), std::string::npos);

  auto many = value(store->cloudPaths(unlisted(21), "/Volumes/Backup", {}));
  EXPECT_FALSE(many.askedMac);
  EXPECT_TRUE(many.cloud.empty());
  EXPECT_EQ(client->listings.size(), 21u) << "21 unlisted paths ask nothing";

  // The same disk asks nothing; complete hints ask nothing either.
  EXPECT_EQ(value(store->cloudPaths(unlisted(3), "/Users/o/Desktop", {})), FindStore::CloudCheck{});
  auto hinted = value(store->cloudPaths(unlisted(3), "/Volumes/Backup", {.known = true, .cloud = {"/Users/o/Else/p1"}}));
  EXPECT_EQ(hinted.cloud, std::vector<std::string>{"/Users/o/Else/p1"});
  EXPECT_FALSE(hinted.askedMac);
  EXPECT_EQ(client->listings.size(), 21u);
}

TEST_F(FindStoreOperations, AConfirmedICloudMoveStopsAtTheFirstFailedDownload) {
  show({entry("/Users/o/Docs/a", FindItem::Kind::file, true), entry("/Users/o/Docs/b", FindItem::Kind::file, true),
        entry("/Users/o/Docs/c", FindItem::Kind::file, true), entry("/Users/o/Docs/d")});
  EXPECT_TRUE(value(store->move(std::vector<std::string>{"/Users/o/Docs/a", "/Users/o/Docs/b", "/Users/o/Docs/c",
                                                         "/Users/o/Docs/d"},
                                "/Volumes/Backup")));
  EXPECT_TRUE(client->ops.empty()) << "nothing moves before the owner answers";
  auto pending = store->pendingCloudMove.get();
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->cloudPaths, (std::vector<std::string>{"/Users/o/Docs/a", "/Users/o/Docs/b", "/Users/o/Docs/c"}));
  EXPECT_EQ(pending->message(),
            "3 items are only in iCloud. The Mac downloads them before moving them to another disk, which can take a "
            "while.");
  client->op = [&](const FindOperation&) -> std::variant<std::optional<std::string>, FindError> {
    if (client->ops.size() == 2) return FindError::refused("No network.");
    return std::nullopt;
  };
  run(store->confirmCloudMove());
  EXPECT_FALSE(store->pendingCloudMove.get());
  ASSERT_EQ(client->ops.size(), 2u) << "the third download is not asked for, nothing moves";
  EXPECT_EQ(client->ops[0], FindOperation::download("/Users/o/Docs/a"));
  EXPECT_EQ(client->ops[1], FindOperation::download("/Users/o/Docs/b"));
  EXPECT_EQ(store->error.get(), "No network.");

  // Confirmed with every download done: everything moves, in one batch.
  client->ops.clear();
  client->op = [](const FindOperation&) { return std::variant<std::optional<std::string>, FindError>(std::nullopt); };
  (void)value(store->move(std::vector<std::string>{"/Users/o/Docs/a", "/Users/o/Docs/d"}, "/Volumes/Backup"));
  run(store->confirmCloudMove());
  ASSERT_EQ(client->ops.size(), 2u);
  EXPECT_EQ(client->ops[1], FindOperation::move({"/Users/o/Docs/a", "/Users/o/Docs/d"}, "/Volumes/Backup"));
  // Cancelling or confirming nothing does nothing.
  run(store->confirmCloudMove());
  store->cancelCloudMove();
  driver.poll();
  EXPECT_EQ(client->ops.size(), 2u);
}

TEST_F(FindStoreOperations, TheListingIsReloadedOnceAMoveIsSettledOnlyWhenTheMacWasAsked) {
  store->locations = FindPaths{"/Users/o"};
  show({entry("~/Docs/a.txt", FindItem::Kind::file, true)});
  client->folder = [this](const FolderAsk& a) -> std::variant<FindPage, FindError> {
    if (a.filter == "p.txt") return pageWith(a.path, {entry("/Users/o/Else/p.txt", FindItem::Kind::file, true)});
    if (a.path == store->path.get() && a.watched) return pageWith(a.path, listed);
    return pageWith(a.path, {});
  };
  struct Row {
    const char* what;
    std::string moved;
    bool askedMac;
    bool confirm;
    std::size_t reloads;
  };
  const std::vector<Row> rows = {
      {"a listed item, cancelled", "/Users/o/Docs/a.txt", false, false, 0},
      {"an item the Mac was asked about, cancelled", "/Users/o/Else/p.txt", true, false, 1},
      {"a listed item, its download refused", "/Users/o/Docs/a.txt", false, true, 0},
      {"an item the Mac was asked about, its download refused", "/Users/o/Else/p.txt", true, true, 1},
  };
  client->op = [](const FindOperation&) -> std::variant<std::optional<std::string>, FindError> {
    return FindError::refused("No network.");
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_TRUE(value(store->move(std::vector<std::string>{row.moved}, "/Volumes/Backup")));
    const auto pending = store->pendingCloudMove.get();
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->cloudPaths, std::vector<std::string>{row.moved}) << "in the form it was passed";
    EXPECT_EQ(pending->askedMac, row.askedMac);
    const auto before = client->listingsOf(store->path.get());
    if (row.confirm) run(store->confirmCloudMove());
    else store->cancelCloudMove();
    driver.poll();
    EXPECT_FALSE(store->pendingCloudMove.get());
    EXPECT_EQ(client->listingsOf(store->path.get()) - before, row.reloads);
  }
}

TEST_F(FindStoreOperations, DropsOnTheTrashNeedThisSystemsMarker) {
  struct Row {
    const char* what;
    std::vector<std::string> payload;
    std::string target;
    bool accepted;
    std::optional<FindOperation::Kind> sent;
    int foreign;
  };
  const std::vector<Row> rows = {
      {"a browser drag on the Trash trashes", {"find:\n/Users/o/Docs/a.txt"}, "trash:", true,
       FindOperation::Kind::trash, 0},
      {"a desk drag on the Trash trashes", {"desk:\n/Users/o/Desktop/a.txt"}, "trash:", true,
       FindOperation::Kind::trash, 0},
      {"text from another app on the Trash sends nothing", {"/etc/passwd\n~/Documents"}, "trash:", false,
       std::nullopt, 1},
      {"text without paths on the Trash is no foreign drop", {"hello"}, "trash:", false, std::nullopt, 0},
      {"unmarked text on a folder moves", {"/Users/o/Docs/a.txt"}, "/Users/o/Other", true,
       FindOperation::Kind::move, 0},
      {"nothing is dropped on the recent items", {"find:\n/Users/o/Docs/a.txt"}, "recents:", false, std::nullopt, 0},
      {"only iCloud lines carry no paths", {"find:\nicloud:/Users/o/Docs/a.txt"}, "/Users/o/Other", false,
       std::nullopt, 0},
  };
  show({entry("/Users/o/Docs/a.txt")});
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    int foreign = 0;
    store->onForeignDrop = [&] { ++foreign; };
    client->ops.clear();
    EXPECT_EQ(store->accepts(row.payload, row.target), row.accepted);
    run(store->drop(row.payload, row.target));
    EXPECT_EQ(foreign, row.foreign);
    if (row.sent) {
      ASSERT_EQ(client->ops.size(), 1u);
      EXPECT_EQ(client->ops[0].kind, *row.sent);
    } else {
      EXPECT_TRUE(client->ops.empty());
    }
  }
  // While the Trash is shown nothing is dropped on it.
  run(store->open("trash:"));
  EXPECT_FALSE(store->accepts({"find:\n/Users/o/Docs/a.txt"}, "trash:"));
}

TEST_F(FindStoreOperations, EmptyingTheTrashSettlesThenListsItOnlyWhenShown) {
  show({});
  run(store->emptyTrash());
  EXPECT_EQ(client->emptied, 1);
  const auto listings = client->listings.size();
  driver.runFor(2s);
  EXPECT_EQ(client->listings.size(), listings) << "another folder shown: nothing listed";
  run(store->open("trash:"));
  const auto shown = client->listings.size();
  run(store->emptyTrash());
  driver.runFor(999ms);
  EXPECT_EQ(client->listings.size(), shown);
  driver.runFor(1ms);
  EXPECT_EQ(client->listings.size(), shown + 1);
  // A sleep of the device counts toward the settling second.
  run(store->emptyTrash());
  driver.runFor(100ms);
  driver.sleepMachine(2s);
  driver.poll();
  EXPECT_EQ(client->listings.size(), shown + 2);
}

TEST_F(FindStoreOperations, ACancelledSettlingWaitListsTheShownTrashAtOnce) {
  run(store->open("trash:"));
  listed = {entry("trash:/a.txt")};
  client->listingDelay = 10ms;
  const auto shown = client->listings.size();
  asio::cancellation_signal signal;
  bool finished = false;
  std::exception_ptr thrown;
  asio::co_spawn(main, store->emptyTrash(), asio::bind_cancellation_slot(signal.slot(), [&](std::exception_ptr e) {
                   finished = true;
                   thrown = e;
                 }));
  driver.runFor(100ms);
  ASSERT_FALSE(finished) << "still settling";
  signal.emit(asio::cancellation_type::terminal);
  driver.runFor(100ms);
  EXPECT_TRUE(finished);
  EXPECT_FALSE(thrown) << "the listing after a cancelled wait must not be cancelled with it";
  EXPECT_EQ(client->listings.size(), shown + 1) << "the Trash is listed at once, not after the full second";
  EXPECT_EQ(store->items.get().size(), 1u);
  EXPECT_FALSE(store->isLoading.get());
}

TEST_F(FindStoreOperations, DownloadsNewFoldersAndDuplicates) {
  auto cloud = entry("/Users/o/Docs/r.pages", FindItem::Kind::file, true);
  show({cloud, entry("/Users/o/Docs/x")});
  EXPECT_EQ(store->downloadProgress(cloud), std::nullopt);
  client->progress["/Users/o/Docs/x"] = 140;
  EXPECT_EQ(store->downloadProgress(entry("/Users/o/Docs/x")), 100);
  run(store->download(entry("/Users/o/Docs/x")));
  EXPECT_TRUE(client->ops.empty()) << "an item on the Mac is not downloaded";
  run(store->download(cloud));
  ASSERT_EQ(client->ops.size(), 1u);
  EXPECT_TRUE(store->downloading.get().empty());

  client->op = [](const FindOperation& o) -> std::variant<std::optional<std::string>, FindError> {
    if (o.kind == FindOperation::Kind::newFolder) return std::string("/Users/o/Docs/untitled folder");
    return std::nullopt;
  };
  listed.push_back(entry("/Users/o/Docs/untitled folder", FindItem::Kind::folder));
  run(store->newFolder());
  EXPECT_EQ(client->ops.back(), FindOperation::newFolder("/Users/o/Docs"));
  ASSERT_TRUE(store->renaming.get());
  EXPECT_EQ(store->renaming.get()->path, "/Users/o/Docs/untitled folder");
  EXPECT_EQ(store->selection.get(), std::set<std::string>{"/Users/o/Docs/untitled folder"});

  store->beginSelecting();
  store->selectAll();
  run(store->duplicateSelected());
  EXPECT_FALSE(store->isSelecting.get());
  EXPECT_TRUE(store->selection.get().empty());
  EXPECT_EQ(client->ops.back().kind, FindOperation::Kind::duplicate);
  EXPECT_EQ(client->ops.back().paths.size(), 3u);
}

TEST_F(FindStoreOperations, SelectionValuesAndTaps) {
  auto a = entry("/Users/o/Docs/a.txt"), b = entry("/Users/o/Docs/b.txt");
  auto folder = entry("/Users/o/Docs/f", FindItem::Kind::folder);
  auto disk = entry("/Volumes/Backup", FindItem::Kind::volume);
  show({a, b, folder, disk});
  EXPECT_EQ(store->selectionTitle(), "Select Items");
  EXPECT_FALSE(store->isAllSelected());
  EXPECT_FALSE(store->canEditSelection());
  store->selection = std::set<std::string>{a.path};
  EXPECT_EQ(store->selectionTitle(), "1 Selected");
  EXPECT_EQ(store->shareableSelection(), a);
  store->selection = std::set<std::string>{a.path, b.path};
  EXPECT_FALSE(store->shareableSelection());
  EXPECT_TRUE(store->canEditSelection());
  store->selection = std::set<std::string>{folder.path};
  EXPECT_FALSE(store->shareableSelection());
  store->selection = std::set<std::string>{a.path, disk.path};
  EXPECT_FALSE(store->canEditSelection()) << "a volume is not edited";
  store->beginRename(true);
  EXPECT_FALSE(store->renaming.get());

  // Taps outside selection mode select one entry; in it they toggle.
  store->selection = std::set<std::string>{a.path, b.path};
  store->tapped(b);
  EXPECT_EQ(store->selection.get(), std::set<std::string>{b.path});
  store->beginSelecting();
  store->tapped(a);
  store->tapped(b);
  store->tapped(b);
  EXPECT_EQ(store->selection.get(), std::set<std::string>{a.path});
  store->backgroundTapped();
  EXPECT_EQ(store->selection.get(), std::set<std::string>{a.path}) << "a background tap keeps a selection being made";
  store->endSelecting();
  store->selection = std::set<std::string>{a.path};
  store->backgroundTapped();
  EXPECT_TRUE(store->selection.get().empty());
  // A tap on the entry being renamed keeps the name field open.
  store->beginRename(a);
  store->tapped(a);
  EXPECT_TRUE(store->renaming.get());
  store->tapped(b);
  EXPECT_FALSE(store->renaming.get());
  store->selectAll();
  EXPECT_TRUE(store->isAllSelected());
  EXPECT_EQ(store->targets(a).size(), 4u);
  EXPECT_EQ(store->dragPayload(a).substr(0, 6), "find:\n");
  store->selection = std::set<std::string>{b.path};
  EXPECT_EQ(store->dragPayload(a), "find:\n/Users/o/Docs/a.txt") << "an unselected item drags alone";
}

TEST_F(FindStoreOperations, DetailsKeepFourFieldsOfTheEntryAndLogAFailure) {
  auto shown = entry("/Users/o/Docs/a.txt");
  shown.iconKey = "public.text";
  shown.hasThumbnail = true;
  client->info = [](const std::string&) -> std::variant<std::optional<FindItem>, FindError> {
    auto other = entry("/elsewhere/b.txt");
    other.size = 42;
    other.kindName = "Plain Text";
    return std::optional<FindItem>(other);
  };
  auto fresh = value(store->details(shown));
  EXPECT_EQ(fresh.name, "a.txt");
  EXPECT_EQ(fresh.path, shown.path);
  EXPECT_EQ(fresh.iconKey, shown.iconKey);
  EXPECT_TRUE(fresh.hasThumbnail);
  EXPECT_EQ(fresh.size, 42);
  EXPECT_EQ(fresh.kindName, "Plain Text");
  client->info = [](const std::string&) -> std::variant<std::optional<FindItem>, FindError> {
    return FindError::refused("nope");
  };
  EXPECT_EQ(value(store->details(shown)), shown);
  EXPECT_FALSE(store->error.get());
  EXPECT_NE(logText().find("find \u00B7 informa\u00E7\u00F5es \u00B7 nope"), std::string::npos);
}

TEST_F(FindStoreOperations, EjectingTheShownVolumeOpensHomeAndTheVolumesAreListedUnwatched) {
  struct Row {
    std::string at;
    std::string after;
  };
  for (const auto& row : {Row{"/Volumes/Backup/Photos", "~"}, Row{"/Volumes/Backup", "~"},
                          Row{"/Users/o/Docs", "/Users/o/Docs"}}) {
    SCOPED_TRACE(row.at);
    run(store->open(row.at));
    client->listings.clear();
    EXPECT_TRUE(value(store->eject("/Volumes/Backup")));
    EXPECT_EQ(store->path.get(), row.after);
    ASSERT_FALSE(client->listings.empty());
    EXPECT_EQ(client->listings[0].path, "/Volumes");
    EXPECT_FALSE(client->listings[0].watched) << "the places are listed without taking the folder's watch";
    EXPECT_FALSE(store->navigationAnimated.get() && row.after == "~");
  }
  client->ejectFailure = FindError::refused("in use");
  EXPECT_FALSE(value(store->eject("/Volumes/Backup")));
  EXPECT_EQ(store->error.get(), "in use");

  for (auto [path, ejectable] : std::vector<std::pair<std::string, bool>>{
           {"/Volumes/Backup", true}, {"/Volumes/Backup/", true}, {"/Volumes/Backup/Photos", false},
           {"/Volumes/", false}, {"/Users", false}})
    EXPECT_EQ(FindStore::isEjectable(path), ejectable) << path;
}

TEST_F(FindStoreOperations, AMarqueeSelectsListedEntriesOnlyAndAnnouncesOnlyAChange) {
  show({entry("/Users/o/Docs/a"), entry("/Users/o/Docs/b")});
  int told = 0;
  auto watch = store->registrar()->observe("selection", [&](std::string_view, ObservationRegistrar::Phase phase) {
    told += phase == ObservationRegistrar::Phase::didSet;
  });
  store->beginRename(store->items.get()[1]);
  store->marqueeSelect({"/Users/o/Docs/a", "/Users/o/Docs/gone"});
  EXPECT_EQ(store->selection.get(), std::set<std::string>{"/Users/o/Docs/a"});
  EXPECT_FALSE(store->renaming.get()) << "a band ends any name editing";
  EXPECT_EQ(told, 1);
  store->marqueeSelect({"/Users/o/Docs/a"});
  EXPECT_EQ(told, 1) << "the same selection is not assigned again";
}

}  // namespace find_store_operations_tests
