// The browser store in virtual time over a scripted client: each listing and
// thumbnail request waits until the test answers it, so the order of answers,
// navigations and timers is the test's to choose.
#include <gtest/gtest.h>

#include <boost/asio/async_result.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <deque>
#include <map>
#include <memory>

#include "CorvaneCore/Async.h"
#include "ScriptedWait.h"
#include "TethraKit/Files/FindStore.h"
#include "platform/UserDefaults.h"

namespace find_store_tests {

using namespace tethra;
using namespace std::chrono_literals;
namespace asio = boost::asio;
namespace json = boost::json;

struct Listing {
  std::string path;
  FindSort sort;
  int64_t page = 0;
  std::optional<std::string> filter;
  bool watched = true;
};

// A client whose requests wait for the test's answers, in any order.
class ScriptedFindClient : public FindClient {
 public:
  template <class T>
  using Waiting = scripted_wait::Waiting<T>;
  std::vector<Listing> listings;
  std::vector<Waiting<FindPage>> folderWaits;
  std::vector<std::vector<std::string>> thumbnailAsks;
  std::vector<Waiting<Images>> thumbnailWaits;
  std::optional<FindChange> change;
  Downloads none;
  int closed = 0;

  const std::optional<FindChange>& folderChanged() const override { return change; }
  const Downloads& downloads() const override { return none; }
  std::optional<bool> macIsDark() const override { return std::nullopt; }
  Asked<FindPage> requestFolder(std::string path, FindSort sort, int64_t page, std::optional<std::string> filter) override {
    listings.push_back({path, sort, page, filter});
    co_return co_await suspend(folderWaits);
  }
  Asked<FindPage> browseFolder(std::string path, FindSort sort, int64_t page, std::optional<std::string> filter) override {
    listings.push_back({path, sort, page, filter, false});
    co_return co_await suspend(folderWaits);
  }
  void closeFolder() override { ++closed; }
  Asked<Images> requestThumbnails(std::vector<std::string> paths) override {
    thumbnailAsks.push_back(paths);
    co_return co_await suspend(thumbnailWaits);
  }
  Asked<std::optional<FindItem>> requestItemInfo(std::string) override { co_return FindError::malformed(); }
  Asked<std::optional<std::string>> fileOp(FindOperation) override { co_return FindError::malformed(); }
  Asked<int64_t> copyFilesOnMac(std::vector<std::string>) override { co_return FindError::malformed(); }
  Asked<std::string> putFile(std::string, std::string, std::string, Progress) override { co_return FindError::malformed(); }
  KitImage icon(const std::string&) override { return nullptr; }
  void emptyTrash() override {}
  Asked<std::monostate> eject(std::string) override { co_return FindError::malformed(); }

  // Answers the listing request with index `i` with the Mac's JSON answer.
  void answer(std::size_t i, const json::object& reply) { scripted_wait::answer(folderWaits, i, FindPage::reply(reply)); }
  void answerThumbnails(std::size_t i, std::variant<Images, FindError> outcome) {
    scripted_wait::answer(thumbnailWaits, i, std::move(outcome));
  }

 private:
  template <class T>
  static asio::awaitable<std::variant<T, FindError>> suspend(std::vector<Waiting<T>>& waits) {
    return scripted_wait::suspend(waits);
  }
};

json::array entries(const std::string& folder, int from, int count, std::string_view extra = "") {
  json::array out;
  for (int i = from; i < from + count; ++i) {
    auto item = json::parse(R"({"name":"f)" + std::to_string(i) + R"(","path":")" + folder + "/f" + std::to_string(i) +
                            R"(","kind":"file","hasThumbnail":true)" + std::string(extra) + "}")
                    .as_object();
    out.push_back(std::move(item));
  }
  return out;
}

json::object pageOf(const std::string& path, int page, int pages, json::array items) {
  return {{"path", path}, {"page", page}, {"pages", pages}, {"items", std::move(items)}};
}

class FindStoreFixture : public ::testing::Test {
 protected:
  asio::io_context main;
  corvane::VirtualTimeDriver driver{main};
  std::shared_ptr<ScriptedFindClient> client = std::make_shared<ScriptedFindClient>();
  std::shared_ptr<platform::UserDefaults> defaults = platform::makeMemoryDefaults();
  std::shared_ptr<FindStore> store = FindStore::make(main.get_executor(), client, "/u", FindSort::standard(),
                                                     FindTiming::standard(), defaults);

  void run(asio::awaitable<void> work) {
    asio::co_spawn(main, std::move(work), asio::detached);
    driver.poll();
  }
  void answer(std::size_t i, const json::object& reply) {
    client->answer(i, reply);
    driver.poll();
  }
  // Lists "/u" with `count` entries on page 0 of `pages`.
  void loaded(int count, int pages = 1, const std::string& path = "/u") {
    const auto asked = client->listings.size();
    run(store->reload(1));
    answer(asked, pageOf(path, 0, pages, entries(path, 0, count)));
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& i : store->items.get()) out.push_back(i.name);
    return out;
  }
};

TEST_F(FindStoreFixture, TheNewestListingAloneChangesTheStoreWhateverOrderAnswersComeIn) {
  run(store->reload(1));
  run(store->reload(1));
  ASSERT_EQ(client->listings.size(), 2u);
  answer(1, pageOf("/u", 0, 1, entries("/u", 0, 2)));
  EXPECT_FALSE(store->isLoading.get());
  answer(0, pageOf("/u", 0, 1, entries("/u", 10, 5)));
  EXPECT_EQ(names(), (std::vector<std::string>{"f0", "f1"}));

  // An older listing that answers first changes nothing, not even the flag.
  run(store->reload(1));
  run(store->reload(1));
  answer(2, json::object{{"ok", false}, {"error", "gone"}});
  EXPECT_TRUE(store->isLoading.get());
  EXPECT_FALSE(store->error.get());
  answer(3, pageOf("/u", 0, 1, entries("/u", 0, 1)));
  EXPECT_FALSE(store->isLoading.get());
  EXPECT_EQ(names(), (std::vector<std::string>{"f0"}));
}

TEST_F(FindStoreFixture, AFailureIsKeptAfterALaterSuccessAndLeavesTheEntries) {
  loaded(2);
  run(store->reload(1));
  answer(1, json::object{{"ok", false}});
  EXPECT_EQ(store->error.get(), "The Mac could not do that.");
  EXPECT_EQ(names().size(), 2u);
  EXPECT_FALSE(store->isLoading.get());
  loaded(3);
  EXPECT_EQ(store->error.get(), "The Mac could not do that.");
  EXPECT_EQ(names().size(), 3u);
}

TEST_F(FindStoreFixture, ReloadingAsksForTheLoadedPagesInTurnAndStopsWhenTheMacHasNoMore) {
  loaded(100, 5);
  run(store->loadMore());
  answer(1, pageOf("/u", 1, 5, entries("/u", 100, 100)));
  run(store->loadMore());
  answer(2, pageOf("/u", 2, 5, entries("/u", 200, 100)));
  ASSERT_EQ(store->page.get()->page, 2);
  run(store->reload(std::nullopt));
  ASSERT_EQ(client->listings.size(), 4u);
  EXPECT_EQ(client->listings[3].page, 0);
  answer(3, pageOf("/u", 0, 2, entries("/u", 0, 100)));
  ASSERT_EQ(client->listings.size(), 5u);
  EXPECT_EQ(client->listings[4].page, 1);
  answer(4, pageOf("/u", 1, 2, entries("/u", 100, 50)));
  EXPECT_EQ(client->listings.size(), 5u) << "the folder shrank to two pages";
  EXPECT_EQ(names().size(), 150u);
  EXPECT_EQ(store->page.get()->page, 1);
}

TEST_F(FindStoreFixture, FurtherPagesAppendOnlyNewPathsAndNeverOverlap) {
  loaded(100, 3);
  run(store->loadMore());
  run(store->loadMore());
  EXPECT_EQ(client->listings.size(), 2u) << "a second further page waits for the first";
  answer(1, pageOf("/u", 1, 3, entries("/u", 95, 10)));
  EXPECT_EQ(names().size(), 105u);
  EXPECT_EQ(names().back(), "f104");
  // Loaded paths are left out; the rest of the page comes as the Mac gave it, like a listing's pages.
  auto page = entries("/u", 100, 1);
  page.push_back(entries("/u", 105, 1)[0]);
  page.push_back(entries("/u", 105, 1)[0]);
  run(store->loadMore());
  answer(2, pageOf("/u", 2, 3, std::move(page)));
  EXPECT_EQ(names().size(), 107u);
  EXPECT_EQ(names()[105], "f105");
  EXPECT_EQ(names()[106], "f105");
}

TEST_F(FindStoreFixture, LoadMoreIfNeededTriggersWithinTheLastTwentyLoaded) {
  loaded(100, 2);
  const auto items = store->items.get();
  struct Case {
    std::optional<std::size_t> index;
    std::size_t asks;
  };
  for (const auto& c : {Case{79, 1}, Case{std::nullopt, 1}, Case{80, 2}}) {
    FindItem item = c.index ? items[*c.index] : FindItem{.name = "x", .path = "/elsewhere/x"};
    run(store->loadMoreIfNeeded(item));
    EXPECT_EQ(client->listings.size(), c.asks) << (c.index ? *c.index : 999);
  }
  EXPECT_EQ(client->listings.back().page, 1);
}

TEST_F(FindStoreFixture, ANavigationDuringAFurtherPageDropsThatPage) {
  loaded(100, 2);
  run(store->loadMore());
  run(store->open("/v"));
  answer(1, pageOf("/u", 1, 2, entries("/u", 100, 100)));
  EXPECT_EQ(store->path.get(), "/v");
  EXPECT_EQ(names().size(), 100u) << "the old folder's entries stay until the new one answers";
  answer(2, pageOf("/v", 0, 1, entries("/v", 0, 3)));
  EXPECT_EQ(names().size(), 3u);
  EXPECT_EQ(store->items.get().front().path, "/v/f0");
  EXPECT_EQ(store->navigationToken.get(), 1);
  EXPECT_FALSE(store->isLoading.get());
}

TEST_F(FindStoreFixture, SortingReloadsOnlyTheFirstPageWithTheNewOrder) {
  loaded(100, 3);
  run(store->loadMore());
  answer(1, pageOf("/u", 1, 3, entries("/u", 100, 100)));
  run(store->sortBy(FindSort::Field::date));
  EXPECT_EQ(client->listings.back().sort, FindSort(FindSort::Field::date, false));
  EXPECT_EQ(client->listings.back().page, 0);
  answer(2, pageOf("/u", 0, 3, entries("/u", 0, 100)));
  EXPECT_EQ(client->listings.size(), 3u);
  run(store->toggleAscending());
  EXPECT_EQ(client->listings.back().sort, FindSort(FindSort::Field::date, true));
}

TEST_F(FindStoreFixture, TheFilterWaitsForAPauseAndSendsItsTrimmedText) {
  loaded(1);
  store->setFilter("a");
  driver.runFor(100ms);
  store->setFilter("ab");
  driver.runFor(100ms);
  store->setFilter(" abc\n");
  driver.runFor(249ms);
  EXPECT_EQ(client->listings.size(), 1u);
  driver.runFor(2ms);
  ASSERT_EQ(client->listings.size(), 2u);
  EXPECT_EQ(client->listings[1].filter, "abc");
  answer(1, pageOf("/u", 0, 1, entries("/u", 0, 1)));

  store->setFilter(" abc\n");
  driver.runFor(1s);
  EXPECT_EQ(client->listings.size(), 2u) << "the same text starts no timer";
  store->setFilter("  ");
  driver.runFor(300ms);
  ASSERT_EQ(client->listings.size(), 3u);
  EXPECT_EQ(client->listings[2].filter, std::nullopt);
  answer(2, pageOf("/u", 0, 1, entries("/u", 0, 1)));

  // A sleep of the device counts toward the pause: the listing is asked as it wakes.
  store->setFilter("q");
  driver.runFor(50ms);
  driver.sleepMachine(1s);
  driver.poll();
  ASSERT_EQ(client->listings.size(), 4u);
  EXPECT_EQ(client->listings[3].filter, "q");
  answer(3, pageOf("/u", 0, 1, entries("/u", 0, 1)));
  store->setFilter("");
  driver.runFor(300ms);
  ASSERT_EQ(client->listings.size(), 5u);
  answer(4, pageOf("/u", 0, 1, entries("/u", 0, 1)));

  // A navigation resets the filter and cancels a pending filter listing.
  store->setFilter("zz");
  run(store->open("/v"));
  EXPECT_EQ(store->filter.get(), "");
  driver.runFor(1s);
  ASSERT_EQ(client->listings.size(), 6u);
  EXPECT_EQ(client->listings[5].path, "/v");
}

TEST_F(FindStoreFixture, TheFilterTrimsEveryKindOfWhiteSpace) {
  loaded(1);
  store->setFilter("\u3000abc\u00A0\u2028");
  driver.runFor(300ms);
  ASSERT_EQ(client->listings.size(), 2u);
  EXPECT_EQ(client->listings[1].filter, "abc");
  answer(1, pageOf("/u", 0, 1, entries("/u", 0, 1)));
  store->setFilter("\u00A0\u2029");
  driver.runFor(300ms);
  ASSERT_EQ(client->listings.size(), 3u);
  EXPECT_EQ(client->listings[2].filter, std::nullopt) << "no-break spaces alone are no filter";
}

TEST_F(FindStoreFixture, AFilterTimerNeverOutlivesItsStore) {
  loaded(1);
  store->setFilter("a");
  store.reset();
  driver.runFor(1s);
  EXPECT_EQ(client->listings.size(), 1u);
}

TEST_F(FindStoreFixture, ChangeNoticesReloadTheShownFolderAlsoThroughHome) {
  run(store->open("~/Documents"));
  answer(0, pageOf("/Users/o/Documents", 0, 1, entries("/Users/o/Documents", 0, 2)));
  EXPECT_EQ(store->locations.get().home, "/Users/o");
  run(store->receiveChange(FindChange{"/Users/o/Music", 1}));
  run(store->receiveChange(std::nullopt));
  EXPECT_EQ(client->listings.size(), 1u);
  run(store->receiveChange(FindChange{"/Users/o/Documents/", 2}));
  ASSERT_EQ(client->listings.size(), 2u);
  EXPECT_EQ(client->listings[1].path, "~/Documents");
  // Opening the same folder written absolutely reloads it and records no visit.
  answer(1, pageOf("/Users/o/Documents", 0, 1, entries("/Users/o/Documents", 0, 2)));
  const auto history = store->history.get();
  run(store->open("/Users/o/Documents"));
  EXPECT_EQ(store->history.get(), history);
  EXPECT_EQ(client->listings.size(), 3u);
}

TEST_F(FindStoreFixture, ANoticeDuringANewFoldersFirstPageStartsANewListing) {
  run(store->open("/v"));
  run(store->receiveChange(FindChange{"/v", 1}));
  ASSERT_EQ(client->listings.size(), 2u);
  answer(0, pageOf("/v", 0, 1, entries("/v", 0, 9)));
  EXPECT_TRUE(store->items.get().empty());
  EXPECT_EQ(store->title(), "v");
  answer(1, pageOf("/v", 0, 1, entries("/v", 0, 2)));
  EXPECT_EQ(names().size(), 2u);
  EXPECT_EQ(store->navigationToken.get(), 1);
}

TEST_F(FindStoreFixture, NavigationKeepsHistoryDirectionAndClearingAsAsked) {
  loaded(3);
  store->select(store->items.get()[0]);
  run(store->open("/u/f0", true, true));
  EXPECT_TRUE(store->items.get().empty()) << "clearing empties at once";
  EXPECT_EQ(store->navigationToken.get(), 1);
  EXPECT_TRUE(store->selection.get().empty());
  EXPECT_EQ(store->navigationDirection.get(), FindNavigationDirection::forward);
  answer(1, pageOf("/u/f0", 0, 1, entries("/u/f0", 0, 1)));
  EXPECT_EQ(store->navigationToken.get(), 1);
  EXPECT_EQ(store->history.get(), (FindHistory{{"/u"}, {}}));

  run(store->open("/u"));
  EXPECT_EQ(store->navigationDirection.get(), FindNavigationDirection::backward);
  answer(2, pageOf("/u", 0, 1, entries("/u", 0, 3)));
  run(store->back());
  EXPECT_EQ(store->path.get(), "/u/f0");
  EXPECT_EQ(store->history.get(), (FindHistory{{"/u"}, {"/u"}}));
  answer(3, pageOf("/u/f0", 0, 1, entries("/u/f0", 0, 1)));
  run(store->open("/w"));
  EXPECT_TRUE(store->history.get().forward.empty());
  EXPECT_EQ(store->direction("/w"), FindNavigationDirection::forward);

  const auto asked = client->listings.size();
  FindStore::make(main.get_executor(), client, "/x", {}, {}, defaults);
  auto fresh = FindStore::make(main.get_executor(), client, "/x", {}, {}, defaults);
  run(fresh->back());
  EXPECT_EQ(client->listings.size(), asked);
}

TEST_F(FindStoreFixture, OpeningTheShownFolderReloadsItAndANewFolderKeepsTheOldEntriesUntilItAnswers) {
  run(store->open("~"));
  answer(0, pageOf("/Users/o", 0, 1, entries("/Users/o", 0, 2)));
  const auto history = store->history.get();
  const auto token = store->navigationToken.get();
  run(store->open("/Users/o/"));
  ASSERT_EQ(client->listings.size(), 2u);
  EXPECT_EQ(client->listings[1].path, "~") << "the folder shown is listed again under its own path";
  EXPECT_EQ(store->history.get(), history) << "the same folder, written absolutely, adds nothing to the history";
  answer(1, pageOf("/Users/o", 0, 1, entries("/Users/o", 0, 2)));
  EXPECT_EQ(store->navigationToken.get(), token);

  store->showInfo(store->items.get()[1]);
  run(store->open("/v"));
  EXPECT_EQ(store->items.get().size(), 2u) << "without clearing the old entries stay until the answer";
  EXPECT_EQ(store->navigationToken.get(), token);
  answer(2, pageOf("/v", 0, 1, entries("/v", 0, 1)));
  EXPECT_EQ(names(), (std::vector<std::string>{"f0"}));
  EXPECT_EQ(store->navigationToken.get(), token + 1);
  ASSERT_TRUE(store->infoItem.get()) << "a navigation leaves the information sheet open";
  EXPECT_EQ(store->infoItem.get()->path, "/Users/o/f1");
}

TEST_F(FindStoreFixture, RootAndVolumesListingsNameTheRootAndRebuildThePlaces) {
  // A breadcrumb that reads only the trail hears the root's name arrive.
  int heardRoot = 0;
  auto watching = store->registrar()->observe("rootVolumeName", [&heardRoot](std::string_view, auto phase) {
    if (phase == ObservationRegistrar::Phase::didSet) ++heardRoot;
  });
  run(store->open("/"));
  answer(0, json::object{{"path", "/"}, {"name", "Macintosh HD"}});
  EXPECT_EQ(store->trail().front().title, "Macintosh HD");
  EXPECT_EQ(store->rootVolumeName.get(), std::optional<std::string>("Macintosh HD"));
  EXPECT_EQ(heardRoot, 1);
  run(store->reload(1));
  answer(1, json::object{{"path", "/"}, {"name", "Macintosh HD"}});
  EXPECT_EQ(heardRoot, 1) << "the same name again";
  run(store->open("/Volumes"));
  answer(2, json::object{{"path", "/Volumes"},
                         {"items", json::parse(R"([{"name":"Disk","path":"/Volumes/Disk","kind":"volume"}])")}});
  const auto& places = store->places.get();
  ASSERT_EQ(places.size(), 7u);
  EXPECT_EQ(places[5].path, "/Volumes/Disk");
}

TEST_F(FindStoreFixture, PlacesLoadFromTheVolumesAndMovesAreRemembered) {
  run(store->loadPlaces());
  EXPECT_EQ(client->listings[0].path, "/Volumes");
  answer(0, json::object{{"ok", false}, {"error", "no"}});
  EXPECT_EQ(store->places.get().size(), 6u);
  EXPECT_FALSE(store->error.get()) << "a failed volumes listing is only logged";

  store->movePlace(2, 2);
  store->movePlace(0, 9);
  EXPECT_FALSE(defaults->object("find.places"));
  store->movePlace(0, 5);
  EXPECT_EQ(store->places.get().back().path, "recents:");
  FindPreferences prefs{defaults};
  EXPECT_EQ(prefs.places().back(), "recents:");
  auto again = store->browser();
  EXPECT_EQ(again->places.get().back().path, "recents:");
}

TEST_F(FindStoreFixture, ViewChoicesArePersistedOnlyWhenTheyChange) {
  store->setLayout(FindLayout::icons);
  EXPECT_FALSE(defaults->object("find.layout"));
  store->setLayout(FindLayout::list);
  store->toggleSidebar();
  auto later = store->browser("/x");
  EXPECT_EQ(later->layout.get(), FindLayout::list);
  EXPECT_FALSE(later->sidebarShown.get());
  EXPECT_EQ(later->path.get(), "/x");
}

TEST_F(FindStoreFixture, SelectionFollowsTheListing) {
  loaded(3);
  const auto items = store->items.get();
  store->select(items[0]);
  store->toggle(items[2]);
  EXPECT_EQ(store->selectedItems().size(), 2u);
  store->toggle(items[0]);
  EXPECT_FALSE(store->isSelected(items[0]));
  loaded(2);
  EXPECT_TRUE(store->selection.get().empty()) << "f2 is gone from the listing";
  store->select(items[1]);
  store->deselectAll();
  EXPECT_TRUE(store->selection.get().empty());
}

// ---- thumbnails of entries in view ---------------------------------------------------

KitImage pictureFor() {
  auto image = std::make_shared<DecodedImage>();
  image->rgba.resize(4);
  return image;
}

FindClient::Images imagesFor(const std::vector<std::string>& paths) {
  FindClient::Images out;
  for (const auto& p : paths) out.emplace(p, pictureFor());
  return out;
}

TEST_F(FindStoreFixture, AppearancesAreGatheredAndAskedInBatchesOneAfterTheOther) {
  loaded(95);
  for (const auto& item : store->items.get()) store->appeared(item);
  store->appeared(store->items.get()[0]);
  driver.runFor(59ms);
  EXPECT_TRUE(client->thumbnailAsks.empty());
  driver.runFor(2ms);
  ASSERT_EQ(client->thumbnailAsks.size(), 1u);
  EXPECT_EQ(client->thumbnailAsks[0].size(), 40u);
  EXPECT_EQ(client->thumbnailAsks[0].front(), "/u/f0") << "in the order they came into view";
  client->answerThumbnails(0, imagesFor(client->thumbnailAsks[0]));
  driver.poll();
  ASSERT_EQ(client->thumbnailAsks.size(), 2u);
  EXPECT_EQ(client->thumbnailAsks[1].size(), 40u);
  client->answerThumbnails(1, imagesFor(client->thumbnailAsks[1]));
  driver.poll();
  ASSERT_EQ(client->thumbnailAsks.size(), 3u);
  EXPECT_EQ(client->thumbnailAsks[2].size(), 15u);
  client->answerThumbnails(2, imagesFor(client->thumbnailAsks[2]));
  driver.poll();
  EXPECT_EQ(store->thumbnails.get().count(), 95u);
  EXPECT_TRUE(store->thumbnail(store->items.get()[94]));
  store->appeared(store->items.get()[3]);
  driver.runFor(1s);
  EXPECT_EQ(client->thumbnailAsks.size(), 3u) << "a held thumbnail is not asked again";
}

TEST_F(FindStoreFixture, ASleepOfTheDeviceCountsTowardTheGathering) {
  loaded(3);
  store->appeared(store->items.get()[0]);
  driver.runFor(10ms);
  driver.sleepMachine(1s);
  driver.poll();
  ASSERT_EQ(client->thumbnailAsks.size(), 1u) << "asked as the device wakes, not 50 ms after";
  EXPECT_EQ(client->thumbnailAsks[0], (std::vector<std::string>{"/u/f0"}));
}

TEST_F(FindStoreFixture, UnansweredPathsAreNotAskedAgainButAFailedBatchIs) {
  run(store->reload(1));
  json::array list = entries("/u", 0, 3);
  list.push_back(json::parse(R"({"name":"plain","path":"/u/plain","kind":"file"})"));
  answer(0, pageOf("/u", 0, 1, std::move(list)));
  const auto items = store->items.get();
  store->appeared(items[3]);
  driver.runFor(1s);
  EXPECT_TRUE(client->thumbnailAsks.empty()) << "no thumbnail on the Mac";

  store->appeared(items[0]);
  store->appeared(items[1]);
  driver.runFor(100ms);
  client->answerThumbnails(0, imagesFor({"/u/f0"}));
  driver.poll();
  store->appeared(items[1]);
  driver.runFor(100ms);
  EXPECT_EQ(client->thumbnailAsks.size(), 1u);

  store->appeared(items[2]);
  driver.runFor(100ms);
  ASSERT_EQ(client->thumbnailAsks.size(), 2u);
  client->answerThumbnails(1, FindError::timedOut());
  driver.poll();
  EXPECT_FALSE(store->error.get());
  store->appeared(items[2]);
  driver.runFor(100ms);
  ASSERT_EQ(client->thumbnailAsks.size(), 3u);
  EXPECT_EQ(client->thumbnailAsks[2], std::vector<std::string>{"/u/f2"});
}

TEST_F(FindStoreFixture, TheThumbnailCacheHoldsThreeHundredOfAnySizeAndDropsTheFirstInserted) {
  // One shared picture of a megabyte stands for three hundred large thumbnails.
  auto large = std::make_shared<DecodedImage>();
  large->rgba.resize(1 << 20);
  FindClient::Images fetched;
  for (int i = 0; i < 300; ++i) fetched.emplace("/u/t" + std::to_string(100 + i), large);
  store->thumbnails = store->thumbnails.get().inserting(fetched);
  EXPECT_EQ(store->thumbnails.get().count(), 300u);
  store->thumbnails = store->thumbnails.get().inserting({{"/u/t999", large}});
  EXPECT_EQ(store->thumbnails.get().count(), 300u);
  EXPECT_FALSE(store->thumbnails.get().contains("/u/t100"));
  EXPECT_TRUE(store->thumbnails.get().contains("/u/t101"));
}

TEST_F(FindStoreFixture, AChangedDateDropsOnlyThatThumbnail) {
  run(store->reload(1));
  answer(0, pageOf("/u", 0, 1, entries("/u", 0, 3, R"(,"modified":10)")));
  run(store->visible({"/u/f0", "/u/f1", "/u/f2"}));
  client->answerThumbnails(0, imagesFor({"/u/f0", "/u/f1", "/u/f2"}));
  driver.poll();
  ASSERT_EQ(store->thumbnails.get().count(), 3u);
  json::array next = entries("/u", 0, 2, R"(,"modified":10)");
  next.push_back(json::parse(R"({"name":"f2","path":"/u/f2","kind":"file","hasThumbnail":true,"modified":11})"));
  next.push_back(json::parse(R"({"name":"f9","path":"/u/f9","kind":"file","hasThumbnail":true})"));
  run(store->reload(1));
  answer(1, pageOf("/u", 0, 1, std::move(next)));
  EXPECT_EQ(store->thumbnails.get().keys(), (std::vector<std::string>{"/u/f0", "/u/f1"}));
  run(store->visible({"/u/f2"}));
  ASSERT_EQ(client->thumbnailAsks.size(), 2u) << "the changed file is asked for again";
}

TEST_F(FindStoreFixture, CloseStopsTheGatheringAndTellsTheClient) {
  loaded(2);
  store->appeared(store->items.get()[0]);
  store->close();
  driver.runFor(1s);
  EXPECT_TRUE(client->thumbnailAsks.empty());
  EXPECT_EQ(client->closed, 1);
}

TEST_F(FindStoreFixture, ObserversHearRealChangesAndEveryThumbnailAssignment) {
  std::map<std::string, int> heard;
  std::vector<ObservationRegistrar::Observation> watching;
  for (const char* name : {"items", "page", "isLoading", "thumbnails"})
    watching.push_back(store->registrar()->observe(name, [&heard](std::string_view property, auto phase) {
      if (phase == ObservationRegistrar::Phase::didSet) ++heard[std::string(property)];
    }));
  loaded(3);
  EXPECT_EQ(heard["items"], 1);
  EXPECT_EQ(heard["isLoading"], 2);
  loaded(3);
  EXPECT_EQ(heard["items"], 1) << "the same entries again";
  EXPECT_EQ(heard["page"], 1);
  run(store->visible({"/u/f0"}));
  client->answerThumbnails(0, FindClient::Images{});
  driver.poll();
  store->thumbnails = store->thumbnails.get();
  EXPECT_EQ(heard["thumbnails"], 2) << "the cache has no equality";
}

TEST(FindStoreBatches, CutsRunsInOrderWithAShorterLast) {
  EXPECT_TRUE(FindStore::batches({}, 40).empty());
  auto runs = FindStore::batches({"a", "b", "c", "d", "e"}, 2);
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[2], std::vector<std::string>{"e"});
}

}  // namespace find_store_tests
