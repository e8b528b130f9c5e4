// The coding-session store in virtual time over a fake client with scripted
// answers and events: setup and list, opening and paging with stale answers
// dropped, following change notices, the placeholder of a new session and its
// hand-over, sending, answering, modes, bells and continuing here.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <iterator>

#include "CorvaneCore/Async.h"
#include "TethraKit/Log/ViewerLog.h"
#include "TethraKit/Ridirir/RidirirStore.h"

namespace ridirirstoretest {

using namespace tethra;
using namespace std::chrono_literals;
using Calls = std::vector<std::string>;

// Answers of one kind of request, in order; the last one repeats. Each comes after its delay.
template <class T>
struct Script {
  std::deque<std::pair<corvane::HostClock::duration, std::variant<T, FindError>>> queued;
  std::variant<T, FindError> otherwise;
  explicit Script(std::variant<T, FindError> standard) : otherwise(std::move(standard)) {}
  void then(std::variant<T, FindError> v, corvane::HostClock::duration after = 0s) { queued.emplace_back(after, std::move(v)); }
  boost::asio::awaitable<std::variant<T, FindError>> next() {
    auto [delay, value] = queued.empty() ? std::pair{corvane::HostClock::duration(0s), otherwise} : queued.front();
    if (!queued.empty()) queued.pop_front();
    if (delay > 0s) co_await corvane::after(delay);
    co_return value;
  }
};

RidirirPage pageOf(std::string session, int64_t total, int64_t start, std::vector<int64_t> indexes,
                   std::optional<RidirirSession::Live> live = std::nullopt) {
  RidirirPage page{std::move(session), total, start, {}, live};
  for (auto i : indexes)
    page.messages.push_back(RidirirMessage{i, RidirirMessage::Role::user, {RidirirBlock::plain("m" + std::to_string(i))},
                                           "u" + std::to_string(i)});
  return page;
}

class FakeCoding : public RidirirClient {
 public:
  Calls calls;
  std::optional<RidirirChange> change;
  std::optional<RidirirSetup> progress;
  RidirirEventHandler handler;
  Script<RidirirSetup> setups{RidirirSetup{RidirirSetup::Kind::ready, std::nullopt}};
  Script<std::vector<RidirirSession>> lists{std::vector<RidirirSession>{}};
  Script<RidirirPage> pages{pageOf("s", 0, 0, {})};
  Script<RidirirAck> says{RidirirAck{}};
  Script<std::monostate> acks{std::monostate{}};
  Script<std::string> forks{std::string("fork-1")};

  const std::optional<RidirirChange>& ridirirChange() const override { return change; }
  const std::optional<RidirirSetup>& ridirirProgress() const override { return progress; }
  std::optional<bool> macIsDark() const override { return std::nullopt; }
  Asked<RidirirSetup> ridirirSetup() override {
    calls.push_back("setup");
    co_return co_await setups.next();
  }
  Asked<RidirirSetup> ridirirInstall() override {
    calls.push_back("install");
    co_return co_await setups.next();
  }
  Asked<std::vector<RidirirSession>> ridirirSessions(std::optional<int64_t> limit) override {
    calls.push_back("list " + std::to_string(limit.value_or(-1)));
    co_return co_await lists.next();
  }
  Asked<RidirirPage> ridirirOpen(std::string session, std::optional<int64_t> before, std::optional<int64_t> limit) override {
    calls.push_back("open " + session + (before ? " before " + std::to_string(*before) : "") + " limit " +
                    std::to_string(limit.value_or(-1)));
    co_return co_await pages.next();
  }
  void ridirirClose() override { calls.push_back("close"); }
  const RidirirEventHandler& ridirirEvents() const override { return handler; }
  void ridirirEvents(RidirirEventHandler h) override { handler = std::move(h); }
  Asked<RidirirAck> ridirirSay(std::optional<std::string> session, std::optional<std::string> cwd, std::string text,
                               std::optional<std::string> mode) override {
    calls.push_back("say" + (session ? " session=" + *session : "") + (cwd ? " cwd=" + *cwd : "") + " text=" + text +
                    (mode ? " mode=" + *mode : ""));
    co_return co_await says.next();
  }
  Asked<std::monostate> ridirirAnswer(std::string request, std::string decision, std::optional<std::string> message,
                                      std::map<std::string, std::string> answers) override {
    calls.push_back("answer " + request + " " + decision + (message ? " message=" + *message : "") +
                    (answers.empty() ? "" : " answers=" + std::to_string(answers.size())));
    co_return co_await acks.next();
  }
  Asked<std::monostate> ridirirStop(std::string session) override {
    calls.push_back("stop " + session);
    co_return co_await acks.next();
  }
  Asked<std::monostate> ridirirMode(std::string session, std::string mode) override {
    calls.push_back("mode " + session + " " + mode);
    co_return co_await acks.next();
  }
  Asked<std::string> ridirirFork(std::string session) override {
    calls.push_back("fork " + session);
    co_return co_await forks.next();
  }
  Asked<std::monostate> ridirirPost(std::string session, std::string text) override {
    calls.push_back("post " + session + " text=" + text);
    co_return co_await acks.next();
  }
  Asked<std::monostate> ridirirNotify(std::string session, bool on) override {
    calls.push_back(std::string("notify ") + session + (on ? " on" : " off"));
    co_return co_await acks.next();
  }
};

RidirirSession session(std::string id, bool owned = true, std::optional<RidirirSession::Live> live = std::nullopt,
                       std::string project = "", std::optional<std::string> cwd = std::nullopt) {
  RidirirSession s;
  s.id = std::move(id);
  s.title = "T " + s.id;
  s.owned = owned;
  s.live = live;
  s.project = std::move(project);
  s.cwd = std::move(cwd);
  return s;
}

const FindError refused = FindError::refused("No such session.");

class CodingStore : public ::testing::Test {
 protected:
  boost::asio::io_context main;
  corvane::VirtualTimeDriver driver{main};
  std::shared_ptr<FakeCoding> client = std::make_shared<FakeCoding>();
  std::shared_ptr<RidirirStore> store = RidirirStore::make(client, main.get_executor());

  void run(boost::asio::awaitable<void> work) {
    boost::asio::co_spawn(main, std::move(work), boost::asio::detached);
    driver.poll();
  }
  void event(RidirirEvent e) {
    client->handler(e);
    driver.poll();
  }
  Calls since(std::size_t& mark) {
    Calls out(client->calls.begin() + std::ptrdiff_t(mark), client->calls.end());
    mark = client->calls.size();
    return out;
  }
  void openOwn(const std::string& id = "s") {
    client->pages.then(pageOf(id, 0, 0, {}));
    run(store->open(session(id)));
  }
  std::vector<int64_t> indexes() const {
    std::vector<int64_t> out;
    for (const auto& m : store->messages()) out.push_back(m.index);
    return out;
  }
};

// ---- setup and the session list ----------------------------------------------------

TEST_F(CodingStore, OnlyAReadyMacIsAskedForItsSessions) {
  const struct {
    RidirirSetup answer;
    Calls want;
  } cases[] = {
      {{RidirirSetup::Kind::missing, std::nullopt}, {"setup"}},
      {{RidirirSetup::Kind::installing, ""}, {"setup"}},
      {{RidirirSetup::Kind::failed, "no npm"}, {"setup"}},
      {{RidirirSetup::Kind::ready, std::nullopt}, {"setup", "list 200"}},
  };
  for (const auto& c : cases) {
    client->calls.clear();
    client->setups.then(c.answer);
    run(store->start());
    EXPECT_EQ(client->calls, c.want);
    EXPECT_EQ(store->setup(), c.answer);
  }
  client->calls.clear();
  client->setups.then(FindError::timedOut());
  run(store->start());
  EXPECT_EQ(store->error(), "The Mac took too long to answer.");
  EXPECT_EQ(store->setup(), (RidirirSetup{RidirirSetup::Kind::ready, std::nullopt}));
  // A pushed ready state asks for the list once; nothing for no state.
  client->calls.clear();
  run(store->receiveProgress(std::nullopt));
  run(store->receiveProgress(RidirirSetup{RidirirSetup::Kind::ready, std::nullopt}));
  EXPECT_EQ(client->calls, (Calls{"list 200"}));
}

TEST_F(CodingStore, ResumingRereadsOnlyARealOpenSession) {
  std::size_t mark = 0;
  store->startNew("/p", "p");
  run(store->resume());
  EXPECT_EQ(since(mark), (Calls{"setup", "list 200"}));
  openOwn("s");
  since(mark);
  run(store->resume());
  EXPECT_EQ(since(mark), (Calls{"setup", "list 200", "open s limit 60"}));
}

TEST_F(CodingStore, TheListKeepsAFilterOnlyWhileItsProjectIsListed) {
  client->lists.then(std::vector{session("a", true, std::nullopt, "web", "/w"), session("b", true, std::nullopt, "", "/x"),
                                 session("c", true, std::nullopt, "api", "/w"), session("d", true, std::nullopt, "web")});
  run(store->refresh());
  EXPECT_EQ(store->projects(), (std::vector<std::string>{"web", "api"}));
  EXPECT_EQ(store->folders(), (std::vector<RidirirStore::Folder>{{"web", "/w"}, {"", "/x"}}));
  store->setProject("web");
  EXPECT_EQ(store->visibleSessions().size(), 2u);
  client->lists.then(std::vector{session("a", true, std::nullopt, "web")});
  run(store->refresh());
  EXPECT_EQ(store->project(), "web");
  client->lists.then(FindError::notConnected());
  run(store->refresh());
  EXPECT_EQ(store->error(), "Not connected to the Mac.");
  EXPECT_EQ(store->sessions().size(), 1u);
  EXPECT_FALSE(store->loadingList());
  client->lists.then(std::vector{session("z", true, std::nullopt, "api")});
  run(store->refresh());
  EXPECT_EQ(store->project(), std::nullopt);

  auto archived = session("old");
  archived.filing.archived = true;
  client->lists.then(std::vector{archived});
  run(store->refresh());
  ASSERT_EQ(store->visibleSections().size(), 1u);
  const auto section = store->visibleSections()[0];
  EXPECT_TRUE(store->isCollapsed(section));
  store->toggle(section);
  EXPECT_FALSE(store->isCollapsed(section));
  store->toggle(section);
  EXPECT_TRUE(store->isCollapsed(section));
}

// ---- opening and paging ----------------------------------------------------------------

TEST_F(CodingStore, OpeningClosesOnlyAnotherRealSession) {
  std::size_t mark = 0;
  client->pages.then(pageOf("s", 3, 0, {0, 1, 2}, RidirirSession::Live::idle));
  run(store->open(session("s")));
  EXPECT_EQ(since(mark), (Calls{"open s limit 60"}));
  EXPECT_EQ(indexes(), (std::vector<int64_t>{0, 1, 2}));
  EXPECT_EQ(store->selected()->live, RidirirSession::Live::idle);
  EXPECT_FALSE(store->loadingPage());
  run(store->open(session("s")));
  EXPECT_EQ(since(mark), (Calls{"open s limit 60"}));
  run(store->open(session("t")));
  EXPECT_EQ(since(mark), (Calls{"close", "open t limit 60"}));
  store->startNew("/p", "p");
  EXPECT_EQ(since(mark), (Calls{"close"}));
  store->startNew("/q", "q");
  run(store->open(session("u")));
  EXPECT_EQ(since(mark), (Calls{"open u limit 60"}));  // from the placeholder: no close

  client->pages.then(refused);
  run(store->open(session("v")));
  EXPECT_EQ(store->error(), "No such session.");
  EXPECT_EQ(store->selected()->id, "v");
  EXPECT_TRUE(store->messages().empty());
  EXPECT_EQ(store->total(), 0);
  EXPECT_FALSE(store->loadingPage());
}

TEST_F(CodingStore, AnOvertakenPageIsDropped) {
  client->pages.then(pageOf("a", 5, 0, {0, 1, 2, 3, 4}), 5s);
  client->pages.then(pageOf("b", 2, 0, {0, 1}), 8s);
  run(store->open(session("a")));
  run(store->open(session("b")));
  driver.runFor(6s);  // a's page arrives, b's selection stands
  EXPECT_EQ(store->selected()->id, "b");
  EXPECT_TRUE(store->messages().empty());
  EXPECT_TRUE(store->loadingPage());
  driver.runFor(3s);
  EXPECT_EQ(indexes(), (std::vector<int64_t>{0, 1}));
  EXPECT_FALSE(store->loadingPage());

  // After back() or startNew, the page asked before is dropped too.
  for (int way = 0; way < 2; ++way) {
    client->pages.then(pageOf("c", 1, 0, {0}), 2s);
    run(store->open(session("c")));
    std::size_t mark = client->calls.size();
    if (way == 0) {
      store->back();
      driver.poll();
      EXPECT_EQ(since(mark), (Calls{"close", "list 200"}));
      EXPECT_EQ(store->selected(), std::nullopt);
    } else {
      store->startNew("/p", "p");
    }
    driver.runFor(3s);
    EXPECT_TRUE(store->messages().empty()) << way;
    EXPECT_TRUE(store->loadingPage()) << "left as the overtaken open set it";
  }
  std::size_t mark = client->calls.size();
  store->back();
  store->back();  // nothing selected: nothing sent, no list
  store->close();
  driver.poll();
  EXPECT_EQ(since(mark), (Calls{"close", "list 200"}));
}

TEST_F(CodingStore, OlderPagesGoBeforeTheLoadedOnes) {
  std::size_t mark = 0;
  run(store->loadOlder());  // nothing selected
  client->pages.then(pageOf("s", 100, 0, {0, 1}));
  run(store->open(session("s")));
  run(store->loadOlder());  // start 0
  client->pages.then(pageOf("s", 100, 60, {60, 61, 62}));
  run(store->open(session("s")));
  since(mark);
  client->pages.then(pageOf("s", 90, 58, {58, 59, 60, 61}), 1s);
  run(store->loadOlder());
  run(store->loadOlder());  // one older page at a time
  EXPECT_EQ(since(mark), (Calls{"open s before 60 limit 60"}));
  driver.runFor(2s);
  EXPECT_EQ(indexes(), (std::vector<int64_t>{58, 59, 60, 61, 62}));
  EXPECT_EQ(store->startIndex(), 58);
  EXPECT_EQ(store->total(), 100);  // never shrinks here
  EXPECT_FALSE(store->loadingOlder());
  client->pages.then(FindError::timedOut());
  run(store->loadOlder());
  EXPECT_EQ(store->error(), "The Mac took too long to answer.");
  EXPECT_FALSE(store->loadingOlder());
}

TEST_F(CodingStore, ChangeNoticesReadTheNewestWindow) {
  const struct {
    int64_t total, start, want;
  } windows[] = {{100, 70, 70}, {10, 0, 60}, {900, 0, 400}};
  for (const auto& w : windows) {
    std::vector<int64_t> loaded;
    for (auto i = w.start; i < w.total && i < w.start + 3; ++i) loaded.push_back(i);
    client->pages.then(pageOf("s", w.total, w.start, loaded));
    run(store->open(session("s")));
    std::size_t mark = client->calls.size();
    run(store->receiveChange(RidirirChange{"s", 1}));
    EXPECT_EQ(since(mark), (Calls{"open s limit " + std::to_string(w.want)})) << w.total << " " << w.start;
  }
  // Nothing for another session, no change, or while the first page loads.
  std::size_t mark = client->calls.size();
  run(store->receiveChange(RidirirChange{"other", 1}));
  run(store->receiveChange(std::nullopt));
  client->pages.then(pageOf("s", 5, 2, {2, 3, 4}), 1s);
  run(store->open(session("s")));
  run(store->receiveChange(RidirirChange{"s", 1}));
  EXPECT_EQ(since(mark), (Calls{"open s limit 60"}));
  driver.runFor(2s);
  // Loaded 2..4; the Mac now has 3..6: 2 stays, the rest is the page's.
  auto newer = pageOf("s", 7, 3, {3, 4, 5, 6}, RidirirSession::Live::busy);
  newer.messages[0].blocks[0].text = "edited";
  client->pages.then(newer);
  run(store->receiveChange(RidirirChange{"s", 2}));
  EXPECT_EQ(indexes(), (std::vector<int64_t>{2, 3, 4, 5, 6}));
  EXPECT_EQ(store->messages()[1].blocks[0].text, "edited");
  EXPECT_EQ(store->startIndex(), 2);
  EXPECT_EQ(store->total(), 7);
  EXPECT_EQ(store->selected()->live, RidirirSession::Live::busy);
  const auto before = store->messages();
  ViewerLog::flush();
  const auto logged = std::filesystem::exists(ViewerLog::filePath()) ? std::filesystem::file_size(ViewerLog::filePath()) : 0;
  client->pages.then(refused);
  run(store->receiveChange(RidirirChange{"s", 3}));
  EXPECT_EQ(store->messages(), before);
  EXPECT_EQ(store->error(), std::nullopt);
  ViewerLog::flush();
  std::ifstream log(ViewerLog::filePath());
  log.seekg(std::streamoff(logged));
  const std::string lines((std::istreambuf_iterator<char>(log)), {});
  EXPECT_NE(lines.find("ridirir · seguir s · No such session.\n"), std::string::npos) << lines;
}

// ---- the placeholder and its hand-over -----------------------------------------------

TEST_F(CodingStore, APlaceholderBecomesTheRealSessionWhenItsTurnStarts) {
  run(store->setMode("plan"));
  store->startNew("/p", "p");
  client->says.then(RidirirAck{std::nullopt, "t1"}, 2s);
  std::size_t mark = client->calls.size();
  run(store->send("  hi \n"));
  EXPECT_EQ(since(mark), (Calls{"say cwd=/p text=hi mode=plan"}));
  EXPECT_TRUE(store->isBusy());
  ASSERT_EQ(store->shownMessages().size(), 1u);
  EXPECT_EQ(store->shownMessages()[0].blocks[0].text, "hi");
  // Before the acknowledgement the turn is not known to be the placeholder's.
  event(RidirirEvent{RidirirEvent::Started{"early", "t1"}});
  EXPECT_TRUE(store->book().live("early").busy);
  EXPECT_TRUE(store->selected()->isDraft());
  driver.runFor(3s);
  EXPECT_FALSE(store->sending());
  client->pages.then(RidirirPage{"real", 2, 0, {RidirirMessage{0, RidirirMessage::Role::user, {RidirirBlock::plain("hi")}, "m0"}}, RidirirSession::Live::busy});
  event(RidirirEvent{RidirirEvent::Started{"real", "t1"}});
  EXPECT_EQ(since(mark), (Calls{"open real limit 60"}));  // no close while the placeholder was selected
  EXPECT_EQ(store->selected()->id, "real");
  EXPECT_EQ(store->selected()->title, "New session");
  EXPECT_TRUE(store->selected()->owned);
  EXPECT_FALSE(store->book().sessions.contains("draft"));
  EXPECT_TRUE(store->book().live("real").busy);
  EXPECT_TRUE(store->book().live("real").messages.empty());  // the page holds the echo's text
  EXPECT_EQ(store->shownMessages().size(), 1u);
  // The same turn again is no hand-over: only the book.
  event(RidirirEvent{RidirirEvent::Started{"again", "t1"}});
  EXPECT_EQ(store->selected()->id, "real");
  // A done for the open session reads its newest messages; for another only the book.
  event(RidirirEvent{RidirirEvent::Done{"other", std::nullopt}});
  EXPECT_EQ(since(mark), Calls{});
  event(RidirirEvent{RidirirEvent::Done{"real", std::nullopt}});
  EXPECT_EQ(since(mark), (Calls{"open real limit 60"}));
}

TEST_F(CodingStore, FailuresOfThePlaceholderShowUnderItsNote) {
  store->startNew("/p", "p");
  client->says.then(FindError::notConnected());
  run(store->send("hi"));
  EXPECT_EQ(store->book().live("draft").note, "Not connected to the Mac.");
  EXPECT_FALSE(store->book().live("draft").busy);
  EXPECT_FALSE(store->isBusy());
  EXPECT_EQ(store->error(), std::nullopt);
  client->says.then(RidirirAck{std::nullopt, "t2"});
  run(store->send("again"));
  event(RidirirEvent{RidirirEvent::Failed{std::nullopt, "other", "not ours"}});
  EXPECT_EQ(store->book().live("draft").note, std::nullopt);
  event(RidirirEvent{RidirirEvent::Failed{std::nullopt, "t2", "Claude is not installed."}});
  EXPECT_EQ(store->book().live("draft").note, "Claude is not installed.");
  EXPECT_TRUE(store->selected()->isDraft());
  // The turn is forgotten: its start no longer moves the placeholder.
  event(RidirirEvent{RidirirEvent::Started{"late", "t2"}});
  EXPECT_TRUE(store->selected()->isDraft());
}

// ---- sending, answering, steering ----------------------------------------------------

TEST_F(CodingStore, WhereAMessageGoesDependsOnTheSession) {
  std::size_t mark = 0;
  openOwn("s");
  since(mark);
  run(store->send(" \n\t "));
  run(store->send("\u00A0\u3000\u2028"));  // white space of other kinds is no message either
  client->says.then(RidirirAck{"s", "t"}, 1s);
  run(store->send("do it"));
  EXPECT_EQ(since(mark), (Calls{"say session=s text=do it"}));
  event(RidirirEvent{RidirirEvent::Done{"s", std::nullopt}});  // the book's entry stops running
  EXPECT_FALSE(store->current().busy);
  EXPECT_TRUE(store->isBusy());  // while the say travels
  driver.runFor(2s);
  EXPECT_FALSE(store->isBusy());
  since(mark);
  // A session open elsewhere on the Mac takes a post, then its newest messages are read.
  // The page's running state replaces the list's.
  client->pages.then(pageOf("mac", 1, 0, {0}, RidirirSession::Live::busy));
  client->pages.then(pageOf("mac", 2, 0, {0, 1}, RidirirSession::Live::busy));
  run(store->open(session("mac", false, RidirirSession::Live::idle)));
  since(mark);
  run(store->setMode("plan"));
  EXPECT_EQ(since(mark), Calls{});
  EXPECT_TRUE(store->isMacSession());
  EXPECT_TRUE(store->isBusy());
  run(store->send("from the phone"));
  EXPECT_EQ(since(mark), (Calls{"post mac text=from the phone", "open mac limit 60"}));
  client->acks.then(refused);
  run(store->send("again"));
  EXPECT_EQ(store->book().live("mac").note, "No such session.");
  EXPECT_FALSE(store->sending());
  // Neither owned nor live: nothing.
  client->pages.then(pageOf("dead", 0, 0, {}));
  run(store->open(session("dead", false)));
  since(mark);
  run(store->send("hello?"));
  EXPECT_EQ(since(mark), Calls{});
  // Modes: an own session is told, "default" never travels with a say.
  openOwn("own");
  since(mark);
  run(store->setMode("acceptEdits"));
  run(store->send("x"));
  run(store->setMode("default"));
  run(store->send("y"));
  EXPECT_EQ(since(mark), (Calls{"mode own acceptEdits", "say session=own text=x mode=acceptEdits", "mode own default",
                                "say session=own text=y"}));
  client->acks.then(refused);
  run(store->setMode("plan"));
  EXPECT_EQ(store->mode(), "plan");
  EXPECT_EQ(store->error(), "No such session.");
}

TEST_F(CodingStore, TypedTextAnswersTheEarliestWaitingItem) {
  std::size_t mark = 0;
  openOwn("s");
  const RidirirPending tool{"perm-1", "s", RidirirPending::Approval{"Bash", {{"command", "rm -rf build"}}, true}};
  const RidirirPending asks{"ask-1", "s", RidirirPending::Questions{{"Which?", "", {{"A", ""}}, false}}};
  event(RidirirEvent{tool});
  event(RidirirEvent{asks});
  since(mark);
  run(store->send("not that"));
  run(store->send("A please"));
  EXPECT_EQ(since(mark), (Calls{"answer perm-1 deny message=not that", "answer ask-1 allow message=A please"}));
  EXPECT_TRUE(store->current().pending.empty());

  // An answer that does not reach the Mac puts the item back, once, where it can still be answered.
  event(RidirirEvent{tool});
  client->acks.then(FindError::timedOut(), 50s);
  run(store->answer(tool, "always", std::nullopt, {}));
  EXPECT_TRUE(store->current().pending.empty());
  event(RidirirEvent{tool});  // the Mac repeats it while the answer travels
  driver.runFor(51s);
  EXPECT_EQ(store->error(), "The Mac took too long to answer.");
  ASSERT_EQ(store->current().pending.size(), 1u);
  EXPECT_EQ(store->current().pending[0], tool);
  client->acks.then(FindError::notConnected());
  run(store->send("typed"));
  EXPECT_EQ(store->current().pending.size(), 1u);
  event(RidirirEvent{RidirirEvent::Answered{"s", "perm-1"}});
  EXPECT_TRUE(store->current().pending.empty());
  since(mark);
  run(store->answer(asks, "allow", std::string("B"), {{"Which?", "B"}}));
  EXPECT_EQ(since(mark), (Calls{"answer ask-1 allow message=B answers=1"}));

  // When the Mac settles the item while the answer travels, a failed answer does not bring it back.
  for (const RidirirEvent& settled : {RidirirEvent{RidirirEvent::Answered{"s", "perm-1"}}, RidirirEvent{RidirirEvent::Done{"s", "t"}}}) {
    event(RidirirEvent{tool});
    client->acks.then(FindError::timedOut(), 50s);
    run(store->answer(tool, "allow", std::nullopt, {}));
    event(settled);
    driver.runFor(51s);
    EXPECT_TRUE(store->current().pending.empty());
  }
}

TEST_F(CodingStore, BellsStopsAndForks) {
  std::size_t mark = 0;
  store->startNew("/p", "p");
  run(store->toggleBell());
  run(store->stop());
  EXPECT_EQ(since(mark), Calls{});
  auto listed = session("s");
  client->lists.then(std::vector{listed, session("t")});
  run(store->refresh());
  client->pages.then(pageOf("s", 0, 0, {}));
  run(store->open(listed));
  since(mark);
  client->acks.then(std::monostate{}, 1s);
  run(store->toggleBell());
  EXPECT_TRUE(store->selected()->bell);  // shown at once
  EXPECT_TRUE(store->sessions()[0].bell);
  driver.runFor(2s);
  client->acks.then(refused);
  run(store->toggleBell());
  EXPECT_EQ(since(mark), (Calls{"notify s on", "notify s off"}));
  EXPECT_TRUE(store->selected()->bell);  // put back as it was
  EXPECT_TRUE(store->sessions()[0].bell);
  EXPECT_FALSE(store->sessions()[1].bell);
  EXPECT_EQ(store->error(), "No such session.");
  client->acks.then(FindError::timedOut());
  run(store->stop());
  EXPECT_EQ(since(mark), (Calls{"stop s"}));
  EXPECT_EQ(store->error(), "The Mac took too long to answer.");

  run(store->continueHere());  // an own session: nothing
  EXPECT_EQ(since(mark), Calls{});
  auto elsewhere = session("mac", false, RidirirSession::Live::idle);
  elsewhere.bell = true;
  elsewhere.filing.pinned = true;
  client->pages.then(pageOf("mac", 0, 0, {}));
  run(store->open(elsewhere));
  since(mark);
  run(store->continueHere());
  EXPECT_EQ(since(mark), (Calls{"fork mac", "close", "open fork-1 limit 60"}));
  EXPECT_EQ(store->selected()->id, "fork-1");
  EXPECT_EQ(store->selected()->title, "T mac (fork)");
  EXPECT_TRUE(store->selected()->owned);
  EXPECT_FALSE(store->selected()->bell);
  EXPECT_FALSE(store->selected()->filing.pinned);
}

TEST_F(CodingStore, AStoreThatIsGoneIgnoresEvents) {
  auto handler = client->handler;
  store.reset();
  handler(RidirirEvent{RidirirEvent::Started{"s", std::nullopt}});
  driver.poll();
  EXPECT_TRUE(client->calls.empty());
}

}  // namespace ridirirstoretest
