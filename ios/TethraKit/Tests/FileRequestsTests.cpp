// The device's requests about the Mac's files, in virtual time: the waiter
// core every reply table shares, folder and item requests, file changes,
// thumbnails, file parts, shelves, uploads and the shelf cache.
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "MirrorClientTestKit.h"
#include "Support/HomeScope.h"
#include "CorvaneCore/ThreadPriority.h"
#include "TethraKit/Assistant/AgentFileCache.h"
#include "TethraKit/Client/KitBackground.h"
#include "TethraKit/Connection/MacEntry.h"
#include "TethraKit/Desk/DeskThumbnails.h"
#include "TethraKit/Files/FilePutPlan.h"
#include "TethraKit/Files/FindPlaces.h"
#include "TethraKit/Files/ReplyWait.h"

using namespace mirrorclienttest;

namespace filerequeststest {

namespace fs = std::filesystem;
namespace asio = boost::asio;
using namespace std::chrono_literals;

template <class V, class E>
std::string shown(const std::variant<V, E>& outcome) {
  if (const auto* e = std::get_if<E>(&outcome)) return "error: " + e->text();
  return "ok";
}

class FileRequests : public MirrorClientTest {
 protected:
  void SetUp() override {
    MirrorClientTest::SetUp();
    driver = std::make_unique<corvane::VirtualTimeDriver>(main);
    client->setClock([] { return corvane::HostClock::WallTime(std::chrono::milliseconds(1'700'000'000'123)); });
    client->onSendForTests([this](const json::object& m) { sent.push_back(m); });
    MirrorClientProbe::setConnected(*client, true);
    dir = fs::path(::testing::TempDir()) / ("file-requests-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    client.reset();
    driver.reset();
    corvane::HostClock::useRealTime();
    fs::remove_all(dir);
  }
  void hand(const json::object& answer) {
    client->handleControl(json::serialize(answer));
    driver->poll();
  }
  template <class T>
  Started<T> run(asio::awaitable<T> request) {
    auto s = start(main, std::move(request));
    driver->poll();
    return s;
  }
  std::string sentId(std::size_t i) const { return std::string(sent.at(i).at("id").as_string()); }
  fs::path file(const std::string& name, int64_t size) {
    auto p = dir / name;
    std::ofstream out(p, std::ios::binary);
    for (int64_t i = 0; i < size; ++i) out.put(char('a' + i % 26));
    return p;
  }
  static json::object part(const std::string& id, int64_t offset, std::string_view bytes, int64_t size,
                           std::string name = "f.bin") {
    return {{"type", "file"}, {"id", id},        {"ok", true},
            {"name", name},   {"offset", offset}, {"size", size},
            {"data", corvane::Base64::encode(bytes)}};
  }

  std::unique_ptr<corvane::VirtualTimeDriver> driver;
  std::vector<json::object> sent;
  fs::path dir;
};

// Thumbnails the owner asked for in the browser decode at user-initiated
// priority, the desktop's at utility priority, each on a worker of its own.
TEST(ThumbnailDecoding, TheBrowsersDecodeAtUserInitiatedPriorityAndTheDesktopsAtUtility) {
  struct Case {
    corvane::QueuePriority asked;
    const char* thread;
  };
  for (const auto& c : {Case{corvane::QueuePriority::userInitiated, "vorn.kit.thumbs"},
                        Case{corvane::QueuePriority::utility, "vorn.kit.desk.t"}}) {
    std::promise<std::pair<std::string, int>> seen;
    KitBackground::decodeThumbnails(c.asked, [&] {
      char name[16] = {};
      pthread_getname_np(pthread_self(), name, sizeof name);
      seen.set_value({name, corvane::ThreadPriority::currentNice()});
    });
    const auto [thread, nice] = seen.get_future().get();
    EXPECT_EQ(thread, c.thread);
    EXPECT_EQ(nice, corvane::ThreadPriority::niceFor(c.asked)) << c.thread;
  }
}

// ---- the waiter core ---------------------------------------------------------

TEST_F(FileRequests, OverlappingFetchesOfOnePartShareOneRequestAndBothGetThePart) {
  auto a = run(client->fetchPart("a1", 0, 4));
  auto b = run(client->fetchPart("a1", 0, 4));
  auto other = run(client->fetchPart("a1", 4, 4));
  ASSERT_EQ(sent.size(), 2u);  // one per part key
  hand(part("a1", 0, "abcd", 8));
  ASSERT_TRUE(a.done() && b.done());
  EXPECT_EQ(std::get<AgentFile>(*a), std::get<AgentFile>(*b));
  EXPECT_EQ(std::get<AgentFile>(*a).data, (std::vector<uint8_t>{'a', 'b', 'c', 'd'}));
  EXPECT_FALSE(other.done());
  // The answer again, after its wait ended, changes nothing; the other part times out alone.
  hand(part("a1", 0, "abcd", 8));
  driver->runFor(60s);
  ASSERT_TRUE(other.done());
  EXPECT_EQ(shown(*other), "error: The Mac took too long to send the file.");
}

TEST_F(FileRequests, ALateAnswerIsIgnoredAndAnUnreadableOneEndsTheWaitAtOnce) {
  auto late = run(client->requestFolder("/a", FindSort::standard(), 0, std::nullopt));
  auto bad = run(client->requestFolder("/b", FindSort::standard(), 0, std::nullopt));
  auto badId = sentId(1);
  // No "path": malformed now, without waiting for the time-out.
  hand({{"type", "folder"}, {"id", badId}, {"ok", true}});
  ASSERT_TRUE(bad.done());
  EXPECT_EQ(shown(*bad), "error: The Mac sent an answer the app could not read.");
  driver->runFor(30s);
  ASSERT_TRUE(late.done());
  EXPECT_EQ(shown(*late), "error: The Mac took too long to answer.");
  // The late page changes nothing, but its icons are still kept.
  hand({{"type", "folder"}, {"id", sentId(0)}, {"ok", true}, {"path", "/a"}, {"icons", {{"k", jpegText(3)}}}});
  EXPECT_EQ(shown(*late), "error: The Mac took too long to answer.");
  EXPECT_TRUE(client->icon("k"));
}

// A stack's page comes back only once the icons its answer carried are kept: the caller
// that asks for an icon right after the page finds it.
TEST_F(FileRequests, AStacksIconsAreKeptBeforeItsPageComesBack) {
  bool found = false;
  auto stack = run([](std::shared_ptr<MirrorClient> client, bool& found) -> asio::awaitable<bool> {
    auto page = co_await client->requestStack("/Users/o/Downloads");
    found = static_cast<bool>(client->icon("k"));
    co_return std::holds_alternative<FindPage>(page);
  }(client, found));
  ASSERT_EQ(sent.size(), 1u);
  hand({{"type", "folder"}, {"id", sentId(0)}, {"ok", true}, {"path", "/Users/o/Downloads"},
        {"items", json::array{}}, {"icons", {{"k", jpegText(3)}}}});
  driver->runUntilIdle();
  ASSERT_TRUE(stack.done());
  EXPECT_TRUE(*stack);
  EXPECT_TRUE(found);
}

// A folder answer's icons are kept only when they are a non-empty object of
// texts: one value of another kind drops the whole set, while a text that is no
// picture drops only its own icon.
TEST_F(FileRequests, AFolderAnswersIconsAreKeptOnlyAsAWholeObjectOfTexts) {
  struct Case {
    const char* what;
    json::value second;  // beside one good icon under "k"
    bool list;           // the icons sent as a list instead of an object
    bool keepsK;
    bool keepsJ;
  };
  const Case cases[] = {
      {"all texts", json::value(jpegText(4)), false, true, true},
      {"a text that is no picture", json::value("not a picture"), false, true, false},
      {"one number among the texts", json::value(5), false, false, false},
      {"one null among the texts", json::value(nullptr), false, false, false},
      {"a list, not an object", json::value(jpegText(4)), true, false, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    const auto tag = std::to_string(n++);
    const auto k = "k" + tag, j = "j" + tag, path = "/icons" + tag;
    json::value icons = json::object{{k, jpegText(3)}, {j, c.second}};
    if (c.list) icons = json::array{jpegText(3), c.second};
    auto page = run(client->requestFolder(path, FindSort::standard(), 0, std::nullopt));
    ASSERT_FALSE(sent.empty());
    hand({{"type", "folder"}, {"id", sent.back().at("id")}, {"ok", true}, {"path", path}, {"icons", icons}});
    driver->runUntilIdle();
    ASSERT_TRUE(page.done()) << c.what;
    EXPECT_EQ(shown(*page), "ok") << c.what;
    EXPECT_EQ(static_cast<bool>(client->icon(k)), c.keepsK) << c.what;
    EXPECT_EQ(static_cast<bool>(client->icon(j)), c.keepsJ) << c.what;
  }
  EXPECT_FALSE(FindChannel::iconTexts(json::object{{"icons", json::object{{"k", "QUJD"}, {"j", 5}}}}));
  EXPECT_FALSE(FindChannel::iconTexts(json::object{{"icons", json::object{}}}));
  EXPECT_FALSE(FindChannel::iconTexts(json::object{{"path", "/a"}}));
}

TEST_F(FileRequests, LosingTheLinkFailsEveryWaitAtOnceAndLaterRequestsSendNothing) {
  auto folder = run(client->requestFolder("/a", FindSort::standard(), 0, std::nullopt));
  auto op = run(client->fileOp(FindOperation::trash({"/a/x"})));
  auto fetch = run(client->fetchPart("f", 0, 10));
  auto shelf = run(client->shelveItem("/a/y"));
  ASSERT_EQ(sent.size(), 4u);
  MirrorClientProbe::linkLost(*client, "gone");
  driver->poll();
  for (const auto& text : {shown(*folder), shown(*op), shown(*fetch), shown(*shelf)})
    EXPECT_EQ(text, "error: Not connected to the Mac.");
  sent.clear();
  auto after = run(client->requestFolder("/a", FindSort::standard(), 0, std::nullopt));
  auto put = run(client->putFile(file("x", 10).string(), "x", "/Mac", nullptr));
  ASSERT_TRUE(after.done() && put.done());
  EXPECT_EQ(shown(*after), "error: Not connected to the Mac.");
  EXPECT_EQ(shown(*put), "error: Not connected to the Mac.");
  EXPECT_TRUE(sent.empty());
}

TEST_F(FileRequests, ATableFailsItsWaitersInTheOrderTheyCameAndRefusesASecondCallerUnderOneId) {
  FindReplies<int64_t> table(leniently<int64_t>([](const json::object& m) { return hm::intAt(m, "n"); }));
  std::vector<std::string> seen;
  auto note = [&](std::string who) {
    return [&seen, who](FindReplies<int64_t>::Outcome o) { seen.push_back(who + " " + shown(o)); };
  };
  for (const char* id : {"z", "m", "a"}) table.wait(id, note(id));
  table.wait("m", note("m-again"));
  EXPECT_EQ(seen, (std::vector<std::string>{"m-again error: This request is already waiting for the Mac."}));
  seen.clear();
  table.failAll(FindError::notConnected());
  EXPECT_EQ(seen, (std::vector<std::string>{"z error: Not connected to the Mac.", "m error: Not connected to the Mac.",
                                            "a error: Not connected to the Mac."}));
  EXPECT_EQ(table.size(), 0u);
}

// A caller that is cancelled before it starts waiting still registers and sends; the
// cancellation ends its wait on the next turn, and the answer that follows finds no one.
TEST_F(FileRequests, AWaitCancelledBeforeItStartsStillSendsAndEndsOnTheNextTurn) {
  FindReplies<int64_t> table(leniently<int64_t>([](const json::object& m) { return hm::intAt(m, "n"); }));
  int sends = 0;
  std::optional<bool> waitingAtSend, waitingNextTurn, doneNextTurn;
  std::optional<FindReplies<int64_t>::Outcome> result;
  asio::cancellation_signal signal;
  auto sending = [&] {
    ++sends;
    waitingAtSend = table.isWaiting("k");
    // Runs ahead of the cancellation's own turn.
    asio::post(main, [&] {
      waitingNextTurn = table.isWaiting("k");
      doneNextTurn = result.has_value();
    });
  };
  auto caller = [&]() -> asio::awaitable<FindReplies<int64_t>::Outcome> {
    co_await asio::this_coro::throw_if_cancelled(false);
    signal.emit(asio::cancellation_type::terminal);
    co_return co_await replies::wait(table, "k", 30s, sending, replies::Cancel::ends);
  };
  asio::co_spawn(main, caller(), asio::bind_cancellation_slot(signal.slot(), [&](std::exception_ptr e, auto outcome) {
                   if (e) std::rethrow_exception(e);
                   result = std::move(outcome);
                 }));
  driver->poll();
  EXPECT_EQ(sends, 1);
  EXPECT_EQ(waitingAtSend, std::optional<bool>(true));
  EXPECT_EQ(waitingNextTurn, std::optional<bool>(true));
  EXPECT_EQ(doneNextTurn, std::optional<bool>(false));
  ASSERT_TRUE(result);
  EXPECT_EQ(shown(*result), "error: Cancelled.");
  EXPECT_EQ(table.size(), 0u);
  EXPECT_FALSE(table.resolve({{"id", "k"}, {"n", 5}}));
  driver->runFor(30s);  // its time-out finds nothing left either
  EXPECT_EQ(shown(*result), "error: Cancelled.");
}

// A file part asked for by a task already cancelled fails at once: nothing is
// registered and no "file_fetch" goes to the Mac; a later caller sends its own.
TEST_F(FileRequests, AFetchFromATaskAlreadyCancelledSendsNothingAndFailsAtOnce) {
  asio::cancellation_signal signal;
  std::optional<MirrorClient::Fetched<AgentFile>::value_type> result;
  auto caller = [&]() -> MirrorClient::Fetched<AgentFile> {
    co_await asio::this_coro::throw_if_cancelled(false);
    signal.emit(asio::cancellation_type::terminal);
    auto fetching = client->fetchPart("c", 0, 4);
    co_return co_await std::move(fetching);
  };
  asio::co_spawn(main, caller(), asio::bind_cancellation_slot(signal.slot(), [&](std::exception_ptr e, auto outcome) {
                   if (e) std::rethrow_exception(e);
                   result = std::move(outcome);
                 }));
  driver->poll();
  ASSERT_TRUE(result);
  EXPECT_EQ(std::get<AgentFileError>(*result).kind, AgentFileError::Kind::cancelled);
  EXPECT_TRUE(sent.empty());
  EXPECT_FALSE(MirrorClientProbe::fileReplies(*client).isWaiting("c#0"));
  auto later = run(client->fetchPart("c", 0, 4));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].at("type").as_string(), "file_fetch");
  hand(part("c", 0, "abcd", 4));
  ASSERT_TRUE(later.done());
  EXPECT_EQ(shown(*later), "ok");
}

TEST_F(FileRequests, CancellingAFetchForgetsTheRequestOnlyWithItsLastCaller) {
  auto a = run(client->fetchPart("c", 0, 4));
  auto b = run(client->fetchPart("c", 0, 4));
  a.cancel->emit(asio::cancellation_type::terminal);
  driver->poll();
  ASSERT_TRUE(a.done());
  EXPECT_EQ(std::get<AgentFileError>(*a).kind, AgentFileError::Kind::cancelled);
  EXPECT_FALSE(b.done());
  b.cancel->emit(asio::cancellation_type::terminal);
  driver->poll();
  ASSERT_TRUE(b.done());
  EXPECT_FALSE(MirrorClientProbe::fileReplies(*client).isWaiting("c#0"));
  hand(part("c", 0, "abcd", 4));  // nobody left: ignored
}

TEST_F(FileRequests, AShelveHearingProgressEvery50sNeverTimesOutAndASecondInItsMillisecondIsRefusedAtOnce) {
  auto first = run(client->shelveItem("/Mac/a.pdf"));
  auto second = run(client->shelveItem("/Mac/b.pdf"));
  ASSERT_EQ(sent.size(), 1u);
  const auto id1 = sentId(0);
  EXPECT_EQ(id1, "shelve-1700000000123");
  ASSERT_TRUE(second.done());  // the same id is waiting: refused, the first goes on
  EXPECT_EQ(shown(*second), "error: This file is already being asked for.");
  EXPECT_FALSE(first.done());
  for (int i = 0; i < 6; ++i) {
    driver->runFor(50s);
    hand({{"type", "file_progress"}, {"id", id1}, {"path", "/Mac/a.pdf"}, {"percent", 10.0 * i}});
  }
  EXPECT_FALSE(first.done());
  EXPECT_EQ(client->downloads().count("/Mac/a.pdf"), 1u);
  // A report without its path or its percent is no report: the wait is not renewed by it.
  driver->runFor(50s);
  hand({{"type", "file_progress"}, {"id", id1}, {"percent", 60.0}});
  hand({{"type", "file_progress"}, {"id", id1}, {"path", "/Mac/a.pdf"}});
  driver->runFor(11s);
  ASSERT_TRUE(first.done());
  EXPECT_EQ(shown(*first), "error: The Mac took too long to send the file.");
}

TEST_F(FileRequests, AShelveEndsWithItsCardOnceShelved) {
  auto first = run(client->shelveItem("/Mac/a.pdf"));
  const auto id1 = sentId(0);
  hand({{"type", "file_progress"}, {"id", id1}, {"path", "/Mac/a.pdf"}, {"percent", 10.0}});
  EXPECT_EQ(client->downloads().count("/Mac/a.pdf"), 1u);
  hand({{"type", "shelved"}, {"id", id1}, {"ok", true}, {"card", {{"kind", "file"}, {"id", "s1"}, {"name", "a.pdf"}}}});
  ASSERT_TRUE(first.done());
  EXPECT_EQ(std::get<AgentCard>(*first).id, std::optional<std::string>("s1"));
  EXPECT_EQ(client->downloads().count("/Mac/a.pdf"), 0u);
  // Once the first has ended its id is free again (the test's wall clock
  // stands still); a shelve with no progress ends after 60 s.
  auto third = run(client->shelveItem("/Mac/c.pdf"));
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sentId(1), id1);
  driver->runFor(59s);
  EXPECT_FALSE(third.done());
  driver->runFor(2s);
  ASSERT_TRUE(third.done());
  EXPECT_EQ(shown(*third), "error: The Mac took too long to send the file.");
}

// ---- folders, items and changes -------------------------------------------

TEST_F(FileRequests, TheUnwatchedClientListsWithoutWatchesAndNeverReportsAChange) {
  UnwatchedFindClient unwatched(client);
  auto listed = run(unwatched.requestFolder("/Users/o", FindSort::standard(), 1, std::nullopt));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].at("watch"), json::value(false));
  EXPECT_TRUE(sentId(0).starts_with("browse-"));
  hand({{"type", "folder"}, {"id", sentId(0)}, {"ok", false}, {"error", "gone"}});
  ASSERT_TRUE(listed.done());
  EXPECT_EQ(shown(*listed), "error: gone");
  unwatched.closeFolder();
  EXPECT_EQ(sent.size(), 1u);
  hand({{"type", "folder_changed"}, {"path", "/Users/o"}});
  ASSERT_TRUE(client->folderChanged());
  EXPECT_FALSE(unwatched.folderChanged());

  // The look: the icons' appearance first, else the control centre's dark mode.
  EXPECT_EQ(unwatched.macIsDark(), std::nullopt);
  hand({{"type", "control_center"}, {"wifi", json::object{}}, {"bluetooth", json::object{}}, {"sound", json::object{}},
        {"appearance", json::object{{"dark", true}}}});
  EXPECT_EQ(unwatched.macIsDark(), true);
  hand({{"type", "apps"}, {"apps", json::array{}}, {"appearance", "light"}});
  EXPECT_EQ(unwatched.macIsDark(), false);
  EXPECT_EQ(client->macIsDark(), false);
}

TEST_F(FileRequests, TheUnwatchedClientAsksFromTheSessionsOwnStrandAndHandsBackUnchanged) {
  UnwatchedFindClient unwatched(client);
  MirrorClientProbe::setHostCapabilities(*client, HostCapabilities{{std::string(HostCapabilities::itemInfoName)}});
  // A caller on a strand of its own: nothing reaches the session until the session's strand runs.
  asio::io_context away;
  auto listed = start(away, unwatched.requestFolder("/Users/o", FindSort::standard(), 0, std::nullopt));
  auto info = start(away, unwatched.requestItemInfo("/Users/o/a"));
  away.poll();
  EXPECT_TRUE(sent.empty());
  driver->poll();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].at("type"), "folder");
  EXPECT_EQ(sent[1].at("type"), "item_info");
  hand({{"type", "folder"}, {"id", sentId(0)}, {"ok", true}, {"path", "/Users/o"},
        {"items", json::array{json::object{{"name", "a"}, {"path", "/Users/o/a"}, {"kind", "file"}}}}});
  hand({{"type", "item_info"}, {"id", sentId(1)}, {"ok", false}, {"error", "No such item."}});
  away.restart();
  away.poll();
  ASSERT_TRUE(listed.done() && info.done());
  ASSERT_TRUE(std::holds_alternative<FindPage>(*listed));
  EXPECT_EQ(std::get<FindPage>(*listed).items.at(0).path, "/Users/o/a");
  EXPECT_EQ(shown(*info), "error: No such item.");

  // Not connected: the session's own refusal, unchanged.
  MirrorClientProbe::setConnected(*client, false);
  sent.clear();
  auto refused = start(away, unwatched.requestFolder("/Users/o", FindSort::standard(), 0, std::nullopt));
  auto ejected = start(away, unwatched.eject("/Volumes/Disk"));
  away.restart();
  away.poll();
  driver->poll();
  away.restart();
  away.poll();
  ASSERT_TRUE(refused.done() && ejected.done());
  EXPECT_EQ(shown(*refused), "error: " + FindError::notConnected().text());
  EXPECT_EQ(shown(*ejected), "error: " + FindError::notConnected().text());
  EXPECT_TRUE(sent.empty());
}

TEST_F(FileRequests, FolderAndItemRequestsSendTheirFieldsAndReadTheirAnswers) {
  auto listed = run(client->requestFolder("/Users/o", FindSort::standard(), 0, std::string("  x ")));
  auto browsed = run(client->browseFolder(std::string(FindPlace::trashPath), {FindSort::Field::date, false}, 2, ""));
  auto stack = run(client->requestStack("/Users/o/Downloads"));
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0], (json::object{{"type", "folder"}, {"path", "/Users/o"}, {"sort", "name"}, {"ascending", true},
                                   {"page", 0}, {"filter", "  x "}, {"id", "folder-1700000000123-1"}}));
  EXPECT_EQ(sent[1], (json::object{{"type", "folder"}, {"path", "trash:"}, {"sort", "date"}, {"ascending", false},
                                   {"page", 2}, {"watch", false}, {"id", "browse-1700000000123-2"}}));
  EXPECT_EQ(sent[2], (json::object{{"type", "folder"}, {"id", "stack-1700000000123-3"}, {"path", "/Users/o/Downloads"},
                                   {"sort", "added"}, {"ascending", false}, {"page", 0}, {"watch", false}}));
  hand({{"type", "folder"}, {"id", sentId(0)}, {"ok", true}, {"path", "/Users/o"},
        {"items", json::array{json::object{{"name", "a"}, {"path", "/Users/o/a"}, {"kind", "file"}}, json::object{{"name", 3}}}}});
  hand({{"type", "folder"}, {"id", sentId(1)}, {"ok", false}});
  ASSERT_TRUE(listed.done() && browsed.done());
  const auto& page = std::get<FindPage>(*listed);
  EXPECT_EQ(page.name, "o");
  ASSERT_EQ(page.items.size(), 1u);
  EXPECT_EQ(page.items[0].path, "/Users/o/a");
  EXPECT_EQ(shown(*browsed), "error: The Mac could not do that.");
  EXPECT_FALSE(stack.done());

  // Without "item.info" nothing is sent and no item comes back.
  sent.clear();
  auto info = run(client->requestItemInfo("/Users/o/a"));
  ASSERT_TRUE(info.done());
  EXPECT_EQ(std::get<0>(*info), std::nullopt);
  EXPECT_TRUE(sent.empty());
}

TEST_F(FileRequests, ItemDetailsAskAMacThatOffersThemAndBrowserRequestsNumberEachCall) {
  MirrorClientProbe::setHostCapabilities(*client, HostCapabilities{{std::string(HostCapabilities::itemInfoName)}});
  auto asked = run(client->requestItemInfo("/Users/o/a.txt"));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], (json::object{{"type", "item_info"}, {"id", "info-1700000000123-1"}, {"path", "/Users/o/a.txt"}}));
  hand({{"type", "item_info"}, {"id", sentId(0)}, {"ok", true},
        {"item", {{"name", "a.txt"}, {"path", "/Users/o/a.txt"}, {"kind", "file"}}}});
  ASSERT_TRUE(asked.done());
  const auto& item = std::get<std::optional<FindItem>>(*asked);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->path, "/Users/o/a.txt");
  struct Case {
    json::object answer;
    std::string shown;
  };
  for (const auto& c : {Case{{{"ok", false}, {"error", "gone"}}, "error: gone"},
                        Case{{{"ok", true}}, "error: The Mac sent an answer the app could not read."},
                        Case{{{"ok", true}, {"item", {{"name", 1}}}}, "error: The Mac sent an answer the app could not read."}}) {
    sent.clear();
    auto refused = run(client->requestItemInfo("/Users/o/b"));
    auto answer = c.answer;
    answer["type"] = "item_info";
    answer["id"] = sentId(0);
    hand(answer);
    ASSERT_TRUE(refused.done());
    EXPECT_EQ(shown(*refused), c.shown) << json::serialize(c.answer);
  }
  // Reveal and open requests for the browser go nowhere and are told apart by their number.
  client->requestFind("/Users/o");
  client->requestFind("/Users/o");
  EXPECT_EQ(client->findRequest(), (FindRequest{"/Users/o", 2, std::nullopt}));
  client->requestOpen(*item);
  EXPECT_EQ(client->findRequest(), (FindRequest{"/Users/o/a.txt", 3, *item}));
}

TEST_F(FileRequests, TrashRequestsGoOutAtOnceUnderTheirSecondAndClearTheShownFailure) {
  hand({{"type", "trash_result"}, {"id", "trash-1"}, {"ok", false}, {"error", "busy"}});
  ASSERT_EQ(client->trashError(), std::optional<std::string>("busy"));
  sent.clear();
  client->emptyTrash();
  EXPECT_FALSE(client->trashError());
  client->emptyTrash();  // the same second: the same id
  const json::object emptying{{"type", "empty_trash"}, {"takeover", true}, {"id", "trash-1700000000"}};
  EXPECT_EQ(sent, (std::vector<json::object>{emptying, emptying}));
  hand({{"type", "items_trashed"}, {"id", "items-1"}, {"ok", false}, {"failed", json::array{"x"}}});
  ASSERT_EQ(client->trashError(), std::optional<std::string>("x did not move to the Trash."));
  sent.clear();
  client->trashItems({"/a", "/b", "/c"});
  EXPECT_FALSE(client->trashError());
  client->requestTrash();
  client->openTrash(false);
  EXPECT_EQ(sent, (std::vector<json::object>{
                      {{"type", "trash_items"}, {"paths", json::array{"/a", "/b", "/c"}}, {"takeover", true}, {"id", "items-1700000000"}},
                      {{"type", "trash"}},
                      {{"type", "open_trash"}, {"takeover", false}}}));
  const std::string tag = "[" + client->tag() + "] ";
  const auto lines = clientLog();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), tag + "trash_items 3"), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), tag + "open_trash"), 1);
}

TEST_F(FileRequests, FileChangesWaitTheirTimeAndLongOnesShowProgress) {
  auto folder = run(client->fileOp(FindOperation::newFolder("/Users/o")));
  auto download = run(client->fileOp(FindOperation::download("/Users/o/cloud.key")));
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], (json::object{{"op", "new_folder"}, {"in", "/Users/o"}, {"type", "file_op"},
                                   {"id", "op-1700000000123-1"}, {"takeover", true}}));
  EXPECT_EQ(client->downloads().count("/Users/o/cloud.key"), 1u);
  driver->runFor(60s);
  ASSERT_TRUE(folder.done());
  EXPECT_EQ(shown(*folder), "error: The Mac took too long to answer.");
  EXPECT_FALSE(download.done());
  hand({{"type", "file_result"}, {"id", sentId(1)}, {"ok", false}, {"error", "no room"}});
  ASSERT_TRUE(download.done());
  EXPECT_EQ(shown(*download), "error: no room");
  EXPECT_EQ(client->downloads().count("/Users/o/cloud.key"), 0u);

  auto paste = run(client->fileOp(FindOperation::paste("/Users/o")));
  driver->runFor(3659s);
  EXPECT_FALSE(paste.done());
  driver->runFor(1s);
  EXPECT_TRUE(paste.done());
}

TEST_F(FileRequests, ThumbnailsGoInBatchesOf40OneAfterTheOther) {
  std::vector<std::string> paths;
  for (int i = 0; i < 81; ++i) paths.push_back("/p" + std::to_string(i));
  auto thumbs = run(client->requestThumbnails(paths));
  for (std::size_t batch : {40u, 40u, 1u}) {
    ASSERT_EQ(sent.back().at("paths").as_array().size(), batch);
    const auto& first = sent.back().at("paths").as_array().front().as_string();
    hand({{"type", "thumbnails"}, {"id", sent.back().at("id")}, {"items", {{first, jpegText(1)}, {"/x", "not"}}}});
  }
  ASSERT_EQ(sent.size(), 3u);
  ASSERT_TRUE(thumbs.done());
  const auto& images = std::get<0>(*thumbs);
  EXPECT_EQ(images.size(), 3u);
  EXPECT_TRUE(images.count("/p80"));

  // A batch that times out fails the call; the rest is never sent.
  sent.clear();
  auto failing = run(client->requestThumbnails(paths));
  hand({{"type", "thumbnails"}, {"id", sent.back().at("id")}});
  driver->runFor(30s);
  ASSERT_TRUE(failing.done());
  EXPECT_EQ(shown(*failing), "error: The Mac took too long to answer.");
  EXPECT_EQ(sent.size(), 2u);
}

TEST_F(FileRequests, TheSessionsDeskPreviewsWaitForTheConnectionAndAskWithTheirSide) {
  MirrorClientProbe::setConnected(*client, false);
  auto& previews = *client->deskPreviews();
  DeskItem item;
  item.name = "a.png";
  item.path = "/Users/o/Desktop/a.png";
  previews.show(item, 200, DeskThumbnails::deskPlace);
  driver->runFor(1s);
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(previews.pending(), 1u);

  // The connection is back: after the settle pause one request carries the side.
  MirrorClientProbe::setConnected(*client, true);
  driver->runFor(DeskThumbnails::settle);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].at("type"), "thumbnails");
  EXPECT_EQ(sent[0].at("side").as_int64(), 200);
  EXPECT_EQ(sent[0].at("paths").as_array().size(), 1u);
  hand({{"type", "thumbnails"}, {"id", sent[0].at("id")}, {"items", {{item.path, jpegText(1)}}}});
  EXPECT_TRUE(previews.image(item));
  EXPECT_EQ(previews.pending(), 0u);
}

// ---- uploads -----------------------------------------------------------------

TEST_F(FileRequests, AnUploadSizesItsPartsFromTheirTimeAndEndsWithThePath) {
  const auto local = file("up.bin", 1'000'000);
  std::vector<int64_t> progress;
  auto put = run(client->putFile(local.string(), "up.bin", "/Users/o", [&](int64_t n) { progress.push_back(n); }));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].at("offset").as_int64(), 0);
  EXPECT_EQ(corvane::Base64::decode(sent[0].at("data").as_string())->size(), 65'536u);
  EXPECT_EQ(sent[0].at("size").as_int64(), 1'000'000);
  EXPECT_TRUE(sent[0].at("takeover").as_bool());
  const auto id = sentId(0);
  EXPECT_TRUE(id.starts_with("put-1700000000123-"));
  driver->runFor(100ms);
  hand({{"type", "file_put_result"}, {"id", id}, {"ok", true}, {"next", 65'536}});
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].at("id").as_string(), id);
  EXPECT_EQ(sent[1].at("offset").as_int64(), 65'536);
  auto second = corvane::Base64::decode(sent[1].at("data").as_string());
  ASSERT_EQ(second->size(), 327'680u);  // 65,536 bytes in 0.1 s: 0.5 s worth
  EXPECT_EQ((*second)[0], uint8_t('a' + 65'536 % 26));
  // An answer that neither advances nor finishes is unreadable.
  hand({{"type", "file_put_result"}, {"id", id}, {"ok", true}, {"next", 65'536}});
  ASSERT_TRUE(put.done());
  EXPECT_EQ(shown(*put), "error: The Mac sent an answer the app could not read.");
  EXPECT_EQ(progress, (std::vector<int64_t>{65'536}));
  EXPECT_EQ(sent.size(), 2u);

  sent.clear();
  auto finished = run(client->putFile(local.string(), "up.bin", "/Users/o", nullptr));
  hand({{"type", "file_put_result"}, {"id", sentId(0)}, {"ok", true}, {"next", 1'000'000}, {"path", "/Users/o/up.bin"}});
  ASSERT_TRUE(finished.done());
  EXPECT_EQ(std::get<std::string>(*finished), "/Users/o/up.bin");
  // The log names the file, its whole kilobytes and both ends, never its bytes.
  const std::string tag = "[" + client->tag() + "] ";
  auto lines = clientLog();
  auto count = [&](const std::string& line) { return std::count(lines.begin(), lines.end(), line); };
  EXPECT_EQ(count(tag + "arquivos · up.bin · 976 kB do aparelho para /Users/o"), 2);
  EXPECT_EQ(count(tag + "arquivos · up.bin chegou ao Mac em /Users/o/up.bin"), 1);
}

TEST_F(FileRequests, AnUploadRefusesWhatItCannotSendBeforeAnyMessage) {
  const auto big = dir / "big.bin";
  { std::ofstream touch(big); }
  fs::resize_file(big, FilePutPlan::maxBytes + 1);
  struct Case {
    std::string path;
    std::string expected;
  };
  for (const auto& c : {Case{big.string(), "error: " + std::string(FilePutPlan::tooBig)},
                        Case{(dir / "missing").string(), "error: " + std::string(FilePutPlan::unreadable)}}) {
    auto put = run(client->putFile(c.path, "x", "/Mac", nullptr));
    ASSERT_TRUE(put.done()) << c.path;
    EXPECT_EQ(shown(*put), c.expected);
  }
  EXPECT_TRUE(sent.empty());
  // Exactly the most is sent; the Mac's codes come back in words.
  fs::resize_file(big, FilePutPlan::maxBytes);
  auto most = run(client->putFile(big.string(), "big.bin", "/Mac", nullptr));
  ASSERT_EQ(sent.size(), 1u);
  hand({{"type", "file_put_result"}, {"id", sentId(0)}, {"ok", false}, {"next", 0}, {"error", "out_of_order"}});
  EXPECT_EQ(shown(*most), "error: The Mac lost track of the file. Try again.");
  const auto lines = clientLog();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "[" + client->tag() + "] arquivos · big.bin recusado pelo Mac · out_of_order"), 1);
}

TEST_F(FileRequests, AnEmptyFileIsOnePartAndCancellingEndsAPartsWait) {
  const auto empty = file("empty", 0);
  auto put = run(client->putFile(empty.string(), "empty", "/Mac", nullptr));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].at("data").as_string(), "");
  hand({{"type", "file_put_result"}, {"id", sentId(0)}, {"ok", true}, {"next", 0}});
  EXPECT_EQ(shown(*put), "error: The Mac sent an answer the app could not read.");

  sent.clear();
  auto cancelled = run(client->putFile(file("c", 100).string(), "c", "/Mac", nullptr));
  cancelled.cancel->emit(asio::cancellation_type::terminal);
  driver->poll();
  ASSERT_TRUE(cancelled.done());
  EXPECT_EQ(std::get<FindError>(*cancelled).kind, FindError::Kind::cancelled);
  EXPECT_EQ(MirrorClientProbe::findChannel(*client).filePuts.size(), 0u);
  hand({{"type", "file_put_result"}, {"id", sentId(0)}, {"ok", true}, {"next", 100}, {"path", "/Mac/c"}});
}

TEST(FilePutPlanRule, PartLengthFollowsTheMeasuredTime) {
  struct Case {
    int64_t bytes;
    double seconds;
    int64_t next;
  };
  for (const auto& c : {Case{65'536, 0.1, 327'680}, Case{65'536, 10, 16'384}, Case{65'536, 0, 1'048'576},
                        Case{65'536, -1, 1'048'576}, Case{1'048'576, 0.25, 1'048'576}, Case{32'770, 1, 16'385},
                        Case{32'768, 1, 16'384}})
    EXPECT_EQ(FilePutPlan::partBytes(c.bytes, c.seconds), c.next) << c.bytes << " in " << c.seconds;
}

// ---- the shelf cache -----------------------------------------------------------


TEST(AgentFileCacheNames, SafeComponentKeepsAMacChosenNameInItsFolder) {
  struct Case {
    std::string name;
    std::string expected;
  };
  const std::string longName(300, 'n');
  for (const auto& c : {Case{"report.pdf", "report.pdf"}, Case{"a/b:c.txt", "b_c.txt"}, Case{"  spaced.txt \n", "spaced.txt"},
                        Case{".env", "FB"}, Case{".", "FB"}, Case{"..", "FB"}, Case{"", "FB"}, Case{"dir/", "dir"},
                        Case{"/", "_"}, Case{"../../etc/passwd", "passwd"}, Case{std::string("a\0b", 3), "FB"},
                        Case{"tab\there", "FB"}, Case{"bell\x7f", "FB"}, Case{longName, "FB"},
                        Case{std::string(255, 'k'), std::string(255, 'k')},
                        // Unicode's blanks and line breaks go too: no-break, ideographic, line separator.
                        Case{"\u00A0report.pdf\u2028", "report.pdf"}, Case{"\u3000memo.txt\u0085", "memo.txt"},
                        Case{"a/\u00A0.hidden", "FB"}})
    EXPECT_EQ(AgentFileCache::safeComponent(c.name, "FB"), c.expected) << c.name;
}

TEST_F(FileRequests, ACardsFileDownloadsInPartsAndIsReusedWithoutTheMac) {
  const corvane::test::HomeScope home(dir);
  AgentCard card;
  card.kind = AgentCard::Kind::file;
  card.id = "../s1";
  auto first = run(client->localFile(card));
  const std::string whole = std::string(AgentFile::partBytes, 'x') + "tail";
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].at("length").as_int64(), AgentFile::partBytes);
  // While it runs, the download is one temporary file named by a fresh UUID in its text form.
  std::vector<std::string> partials;
  for (const auto& e : fs::directory_iterator(dir / "Library/Caches/shelf/.partial")) partials.push_back(e.path().filename());
  ASSERT_EQ(partials.size(), 1u);
  EXPECT_TRUE(MacUuid::canonical(partials[0])) << partials[0];
  EXPECT_EQ(partials[0].size(), 36u);
  hand(part("../s1", 0, std::string_view(whole).substr(0, AgentFile::partBytes), int64_t(whole.size()), "../r.txt"));
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].at("offset").as_int64(), AgentFile::partBytes);
  hand(part("../s1", AgentFile::partBytes, "tail", int64_t(whole.size()), "../r.txt"));
  ASSERT_TRUE(first.done());
  const auto path = fs::path(std::get<std::string>(*first));
  EXPECT_EQ(path, dir / "Library/Caches/shelf/s1/r.txt");
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), whole);
  EXPECT_TRUE(fs::is_empty(dir / "Library/Caches/shelf/.partial"));

  MirrorClientProbe::setConnected(*client, false);
  sent.clear();
  auto again = run(client->localFile(card));
  ASSERT_TRUE(again.done());
  EXPECT_EQ(std::get<std::string>(*again), path.string());
  EXPECT_TRUE(sent.empty());
}

TEST_F(FileRequests, AWholeFileIsWrittenIntoTheCacheFolderOnceAndFoundThere) {
  const corvane::test::HomeScope home(dir);
  EXPECT_FALSE(AgentFileCache::existing("w1"));
  AgentFile file{"w1", "notes.txt", std::nullopt, 3, {'a', 'b', 'c'}, 0};
  auto written = AgentFileCache::url(file);
  ASSERT_TRUE(std::holds_alternative<AgentFileCache::Path>(written));
  const auto path = std::get<AgentFileCache::Path>(written);
  EXPECT_EQ(path, dir / "Library/Caches/shelf/w1/notes.txt");
  EXPECT_EQ(AgentFileCache::existing("w1"), path);
  // A copy in place is returned as it is, not written again.
  file.data = {'z'};
  EXPECT_EQ(std::get<AgentFileCache::Path>(AgentFileCache::url(file)), path);
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "abc");
  // The same calls with a folder of the caller's own.
  EXPECT_FALSE(AgentFileCache::existing("w1", dir / "elsewhere"));
  EXPECT_EQ(std::get<AgentFileCache::Path>(AgentFileCache::url(file, dir / "elsewhere")), dir / "elsewhere/w1/notes.txt");
}

TEST_F(FileRequests, AFetchToTheDeviceShelvesTheItemThenDownloadsItWithProgressUpToOne) {
  auto readBack = [](const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  std::vector<double> progress;
  auto note = [&](double f) { progress.push_back(f); };
  auto fetched = run(client->fetchToDevice("/Mac/x.bin", dir.string(), note));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].at("type"), "shelve");
  EXPECT_EQ(sent[0].at("path"), "/Mac/x.bin");
  hand({{"type", "shelved"}, {"id", sentId(0)}, {"ok", true}, {"card", {{"kind", "file"}, {"id", "x"}, {"name", "x.bin"}}}});
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].at("type"), "file_fetch");
  hand(part("x", 0, "abcd", 8, "x.bin"));
  hand(part("x", 4, "efgh", 8, "x.bin"));
  ASSERT_TRUE(fetched.done());
  EXPECT_EQ(fs::path(std::get<std::string>(*fetched)), dir / "x" / "x.bin");
  EXPECT_EQ(readBack(dir / "x" / "x.bin"), "abcdefgh");
  EXPECT_EQ(progress, (std::vector<double>{0.5, 1.0}));

  // A file of no bytes is one empty part, and its progress is 1 at once.
  progress.clear();
  sent.clear();
  auto empty = run(client->fetchToDevice("/Mac/e", dir.string(), note));
  hand({{"type", "shelved"}, {"id", sentId(0)}, {"ok", true}, {"card", {{"kind", "file"}, {"id", "e"}, {"name", "e"}}}});
  hand(part("e", 0, "", 0, "e"));
  ASSERT_TRUE(empty.done());
  EXPECT_EQ(readBack(std::get<std::string>(*empty)), "");
  EXPECT_EQ(progress, (std::vector<double>{1.0}));

  // A shelved card without an id cannot be fetched; a refused shelve passes its reason on.
  sent.clear();
  auto noId = run(client->fetchToDevice("/Mac/n", dir.string(), note));
  hand({{"type", "shelved"}, {"id", sentId(0)}, {"ok", true}, {"card", {{"kind", "file"}, {"name", "n"}}}});
  ASSERT_TRUE(noId.done());
  EXPECT_EQ(shown(*noId), "error: The Mac sent a file the app could not read.");
  EXPECT_EQ(sent.size(), 1u);
  auto refused = run(client->fetchToDevice("/Mac/r", dir.string(), note));
  hand({{"type", "shelved"}, {"id", sentId(1)}, {"ok", false}, {"error", "it is gone"}});
  ASSERT_TRUE(refused.done());
  EXPECT_EQ(shown(*refused), "error: it is gone");
}

TEST_F(FileRequests, AnEmptyPartBeforeTheEndFailsTheDownloadAndLeavesNothing) {
  std::vector<double> progress;
  auto fetched = run(client->fetchToDevice("/Mac/x.bin", dir.string(), [&](double f) { progress.push_back(f); }));
  hand({{"type", "shelved"}, {"id", sentId(0)}, {"ok", true}, {"card", {{"kind", "file"}, {"id", "x"}, {"name", "x.bin"}}}});
  ASSERT_EQ(sent.size(), 2u);
  hand(part("x", 0, "abcd", 8));
  ASSERT_EQ(sent.size(), 3u);
  hand(part("x", 4, "", 8));
  ASSERT_TRUE(fetched.done());
  EXPECT_EQ(shown(*fetched), "error: The Mac sent a file the app could not read.");
  EXPECT_EQ(progress, (std::vector<double>{0.5, 0.5}));
  EXPECT_TRUE(fs::is_empty(dir / ".partial"));
  EXPECT_FALSE(fs::exists(dir / "x"));
}

AgentFile shiftedPart(int64_t offset) {
  return AgentFile{"id", "n", std::nullopt, 10, {1, 2}, offset + 1};
}

TEST_F(FileRequests, APartAtAnotherOffsetThanAskedFailsTheDownload) {
  AgentFileCache::PartFetch shifted = [](int64_t offset) -> asio::awaitable<std::variant<AgentFile, AgentFileError>> {
    co_return shiftedPart(offset);
  };
  auto result = run(AgentFileCache::download("id", dir, shifted));
  ASSERT_TRUE(result.done());
  EXPECT_EQ(std::get<AgentFileError>(*result), AgentFileError::malformed());
  EXPECT_TRUE(fs::is_empty(dir / ".partial"));
}

// The download's file work (the lookup, the temporary file, every part's
// write, the close, the move and the clean-up) runs through the worker it is
// given; only the part requests run on the caller's strand.
TEST_F(FileRequests, ADownloadWritesOnItsWorkerAndAsksForPartsOnTheCallersStrand) {
  const auto caller = std::this_thread::get_id();
  std::vector<std::string> log;
  AgentFileCache::FileWork elsewhere = [&](std::function<void()> step) -> asio::awaitable<void> {
    std::thread worker([&] {
      step();
      log.push_back(std::this_thread::get_id() == caller ? "step here" : "step on the worker");
    });
    worker.join();
    co_return;
  };
  AgentFileCache::PartFetch parts = [&](int64_t offset) -> asio::awaitable<std::variant<AgentFile, AgentFileError>> {
    // What came before is on disk already: each write happened in its own step.
    std::size_t held = 0;
    for (const auto& e : fs::directory_iterator(dir / ".partial")) held += fs::file_size(e.path());
    log.push_back((std::this_thread::get_id() == caller ? "part here at " : "part elsewhere at ") +
                  std::to_string(offset) + " holding " + std::to_string(held));
    co_return AgentFile{"w", "w.bin", std::nullopt, 6, {'a', 'b', 'c'}, offset};
  };
  auto result = run(AgentFileCache::download("w", dir, parts, elsewhere));
  ASSERT_TRUE(result.done());
  EXPECT_EQ(std::get<AgentFileCache::Path>(*result), dir / "w" / "w.bin");
  EXPECT_EQ(log, (std::vector<std::string>{"step on the worker", "step on the worker", "part here at 0 holding 0",
                                           "step on the worker", "part here at 3 holding 3", "step on the worker",
                                           "step on the worker", "step on the worker"}));
  EXPECT_TRUE(fs::is_empty(dir / ".partial"));
}

// A failure of the device's own disk is a file error naming what failed, not a refusal by the Mac.
TEST_F(FileRequests, ADownloadTheDeviceCannotStoreFailsWithAFileErrorNotARefusal) {
  { std::ofstream(dir / "plain") << "a file where a folder should be"; }
  AgentFileCache::PartFetch never = [](int64_t) -> asio::awaitable<std::variant<AgentFile, AgentFileError>> {
    ADD_FAILURE() << "nothing is asked of the Mac";
    co_return AgentFileError::malformed();
  };
  auto result = run(AgentFileCache::download("id", dir / "plain", never));
  ASSERT_TRUE(result.done());
  const auto& error = std::get<AgentFileError>(*result);
  EXPECT_EQ(error.kind, AgentFileError::Kind::file);
  EXPECT_TRUE(error.text().starts_with("creating the download folder: ")) << error.text();

  AgentFile file{"w1", "notes.txt", std::nullopt, 3, {'a', 'b', 'c'}, 0};
  auto written = AgentFileCache::url(file, dir / "plain");
  ASSERT_TRUE(std::holds_alternative<AgentFileError>(written));
  EXPECT_EQ(std::get<AgentFileError>(written).kind, AgentFileError::Kind::file);
  EXPECT_TRUE(std::get<AgentFileError>(written).text().starts_with("creating the cache folder: "));
}

}  // namespace filerequeststest
