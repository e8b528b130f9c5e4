// The device's terminal store in virtual time over a fake client: starting
// and reopening sessions as tabs, the Mac's pushes, away and back, turning
// the terminal on, and the byte streams: pending output, coalesced
// acknowledgements and resizes, input rules and the cap on kept output.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "CorvaneCore/Async.h"
#include "TethraKit/Log/ViewerLog.h"
#include "TethraKit/Terminal/TerminalStore.h"

namespace terminalstoretest {

using namespace tethra;
using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using Names = std::vector<std::string>;
using corvane::TerminalFramePrefix;

class FakeTerminal : public TerminalClient {
 public:
  TerminalHostState state = TerminalHostState::on;
  bool offers = false;
  TerminalFrameCallback frames;
  TerminalEventCallback events;
  TerminalLifecycleCallback notices;
  std::vector<std::string> calls;
  std::vector<std::map<std::string, TerminalAck>> acks;
  std::vector<std::pair<std::string, std::string>> inputs;
  std::vector<std::string> tokens;
  std::variant<TerminalListing, FindError> listing = TerminalListing{"srv", {}};
  std::variant<std::string, FindError> opened = std::string("vorn-7");
  std::variant<std::monostate, FindError> enabled = std::monostate{};
  corvane::HostClock::duration answerAfter{0};

  const TerminalHostState& terminalState() const override { return state; }
  bool offersTerminalEnable() const override { return offers; }
  void terminalFrames(TerminalFrameCallback c) override { frames = std::move(c); }
  void terminalEvents(TerminalEventCallback c) override { events = std::move(c); }
  void terminalLifecycle(TerminalLifecycleCallback c) override { notices = std::move(c); }
  Asked<TerminalListing> terminalList() override {
    calls.push_back("list");
    if (answerAfter > 0s) co_await corvane::after(answerAfter);
    co_return listing;
  }
  Asked<std::string> terminalOpen(std::string token, int64_t cols, int64_t rows, std::optional<std::string> cwd) override {
    calls.push_back("open " + std::to_string(cols) + "x" + std::to_string(rows) + (cwd ? " cwd" : ""));
    tokens.push_back(token);
    co_return opened;
  }
  void terminalAttach(const std::string& s, int64_t cols, int64_t rows, bool have) override {
    calls.push_back("attach " + s + " " + std::to_string(cols) + "x" + std::to_string(rows) + (have ? " have" : " fresh"));
  }
  void terminalDetach(const std::string& s) override { calls.push_back("detach " + s); }
  void terminalInput(const std::string& s, const std::vector<uint8_t>& b) override {
    inputs.emplace_back(s, std::string(b.begin(), b.end()));
  }
  void terminalResize(const std::string& s, int64_t cols, int64_t rows) override {
    calls.push_back("resize " + s + " " + std::to_string(cols) + "x" + std::to_string(rows));
  }
  void terminalAck(const std::map<std::string, TerminalAck>& a) override { acks.push_back(a); }
  void terminalClose(const std::string& s) override { calls.push_back("close " + s); }
  void terminalShow(const std::string& s) override { calls.push_back("show " + s); }
  Asked<std::monostate> terminalEnable() override {
    calls.push_back("enable");
    if (std::holds_alternative<std::monostate>(enabled)) state = TerminalHostState::on;
    co_return enabled;
  }
};

class View : public TerminalSinking {
 public:
  bool appCursor = false;
  bool bracketed = false;
  std::string shown;
  std::vector<TerminalAppearance> looks;
  std::vector<std::pair<int64_t, int64_t>> sizes;
  std::function<void()> whileFed;
  bool applicationCursor() const override { return appCursor; }
  bool bracketedPaste() const override { return bracketed; }
  void feed(std::span<const uint8_t> b) override {
    shown.append(b.begin(), b.end());
    if (whileFed) whileFed();
  }
  void resize(int64_t c, int64_t r) override { sizes.emplace_back(c, r); }
  void apply(const TerminalAppearance& a) override { looks.push_back(a); }
};

TerminalListing listingOf(std::string server, const Names& names) {
  TerminalListing l{std::move(server), {}};
  for (const auto& n : names) l.items.push_back(TerminalSessionItem{n, "title " + n, "", 80, 24, {}, std::nullopt});
  return l;
}

class Store : public ::testing::Test {
 protected:
  boost::asio::io_context main;
  corvane::VirtualTimeDriver driver{main};
  std::shared_ptr<FakeTerminal> client = std::make_shared<FakeTerminal>();
  std::shared_ptr<TerminalStore> store = TerminalStore::make(client, main.get_executor());

  void run(boost::asio::awaitable<void> work) {
    boost::asio::co_spawn(main, std::move(work), boost::asio::detached);
    driver.poll();
  }
  void startWith(const Names& names, std::string server = "srv") {
    client->listing = listingOf(std::move(server), names);
    run(store->start(80, 24));
  }
  void push(TerminalHostEvent event) { client->events(event); }
  void frame(uint32_t session, uint32_t generation, uint64_t offset, std::size_t n, bool snapshot = false,
             char fill = 'x') {
    client->frames(TerminalFramePrefix{session, generation, offset},
                   snapshot ? corvane::TerminalFrameFlags::snapshot : uint8_t(0), Bytes(n, uint8_t(fill)));
  }
  Names callsSince(std::size_t from) const { return Names(client->calls.begin() + std::ptrdiff_t(from), client->calls.end()); }
};

// ---- sessions and tabs ---------------------------------------------------------

TEST_F(Store, StartsOnlyWithTheTerminalOnNoTabsAndNoStartRunning) {
  client->state = TerminalHostState::off;
  startWith({"vorn-1"});
  EXPECT_TRUE(client->calls.empty());
  EXPECT_EQ(store->hostMessage(), "Turn on Terminal in Wendrel Host › Settings");
  client->state = TerminalHostState::unsupported;
  EXPECT_EQ(store->hostMessage(), "Update Wendrel Host to use Terminal");
  client->state = TerminalHostState::on;
  EXPECT_EQ(store->hostMessage(), std::nullopt);
  client->answerAfter = 1s;
  client->listing = listingOf("srv", {"vorn-1"});
  run(store->start(100, 30));
  EXPECT_TRUE(store->starting());
  run(store->start(100, 30));
  driver.runFor(2s);
  EXPECT_FALSE(store->starting());
  EXPECT_EQ(client->calls, (Names{"list", "attach vorn-1 100x30 fresh"}));
  run(store->start(100, 30));  // a tab is open
  EXPECT_EQ(client->calls.size(), 2u);
}

TEST_F(Store, TheFirstStartOpensEveryListedSession) {
  startWith({"vorn-1", "vorn-4"});
  EXPECT_EQ(store->tabs(), (Names{"vorn-1", "vorn-4"}));
  EXPECT_EQ(store->active(), "vorn-1");
  EXPECT_EQ(client->calls, (Names{"list", "attach vorn-1 80x24 fresh", "attach vorn-4 80x24 fresh"}));
  EXPECT_EQ(store->titles().at("vorn-4"), "title vorn-4");
  EXPECT_TRUE(store->hasStarted());
  // Closing the active tab brings the first remaining one to the front.
  store->closeWindow("vorn-1");
  EXPECT_EQ(store->active(), "vorn-4");
  EXPECT_EQ(store->reopenable(), (Names{"vorn-1"}));
  EXPECT_EQ(client->calls.back(), "detach vorn-1");
}

TEST_F(Store, LaterStartsReopenTheLastClosedThenTheHighestThenANewSession) {
  startWith({"vorn-1", "vorn-4"});
  store->closeWindow("vorn-4");
  store->closeWindow("vorn-1");
  EXPECT_EQ(store->closedHere(), (Names{"vorn-4", "vorn-1"}));
  auto from = client->calls.size();
  startWith({"vorn-1", "vorn-4"});
  EXPECT_EQ(callsSince(from), (Names{"list", "attach vorn-1 80x24 fresh"}));
  EXPECT_EQ(store->tabs(), (Names{"vorn-1"}));
  store->closeWindow("vorn-1");
  EXPECT_EQ(store->closedHere(), (Names{"vorn-4", "vorn-1"}));
  // Without anything closed here that is still listed, the highest number wins.
  from = client->calls.size();
  startWith({"vorn-9", "vorn-12", "vorn-10", "tab-x"});
  EXPECT_EQ(callsSince(from), (Names{"list", "attach vorn-12 80x24 fresh"}));
  store->endSession("vorn-12");
  EXPECT_EQ(client->calls.back(), "close vorn-12");
  EXPECT_EQ(store->live(), (Names{"vorn-9", "vorn-10", "tab-x"}));
  EXPECT_TRUE(store->tabs().empty());
  // No session listed: a new one, under the name the Mac gives it, attached by the opening itself.
  from = client->calls.size();
  startWith({});
  EXPECT_EQ(callsSince(from), (Names{"list", "open 80x24"}));
  ASSERT_EQ(client->tokens.size(), 1u);
  EXPECT_TRUE(std::regex_match(client->tokens[0], std::regex("tab-[0-9a-f]{8}"))) << client->tokens[0];
  EXPECT_EQ(store->tabs(), (Names{"vorn-7"}));
  EXPECT_EQ(store->live(), (Names{"vorn-7"}));
  // The size opened with counts as sent.
  store->resize("vorn-7", 80, 24);
  driver.runFor(1s);
  EXPECT_EQ(client->calls.back(), "open 80x24");
}

TEST_F(Store, FailuresLandInTheErrorField) {
  client->listing = FindError::timedOut();
  run(store->start(80, 24));
  EXPECT_EQ(store->error(), "The Mac took too long to answer.");
  EXPECT_FALSE(store->starting());
  EXPECT_FALSE(store->hasStarted());
  store->dismissError();
  client->listing = listingOf("srv", {});
  client->opened = FindError::refused("too many sessions");
  run(store->start(80, 24));
  EXPECT_EQ(store->error(), "too many sessions");
  EXPECT_TRUE(store->tabs().empty());
}

TEST_F(Store, ANewServerEndsEveryTabOnceAndForgetsWhatWasClosed) {
  push(TerminalHostEvent{TerminalHostEvent::Sessions{listingOf("srv", {"vorn-1"})}});  // the first listing ends nothing
  EXPECT_TRUE(store->ended().empty());
  startWith({"vorn-1", "vorn-2", "vorn-3"});
  auto one = std::make_shared<View>(), two = std::make_shared<View>();
  store->registerSink(one, "vorn-1");
  store->registerSink(two, "vorn-2");
  store->closeWindow("vorn-3");
  push(TerminalHostEvent{TerminalHostEvent::Sessions{listingOf("srv-2", {"vorn-1"})}});
  push(TerminalHostEvent{TerminalHostEvent::Sessions{listingOf("srv-3", {"vorn-1"})}});
  EXPECT_EQ(one->shown, "\r\n\n[Process completed]");
  EXPECT_EQ(two->shown, "\r\n\n[Process completed]");
  EXPECT_EQ(store->ended(), (TerminalStore::NameSet{"vorn-1", "vorn-2"}));
  EXPECT_TRUE(store->closedHere().empty());
  EXPECT_EQ(store->server(), "srv-3");
  // An ended session takes no input.
  store->type(Bytes{'a'}, "vorn-1");
  store->text("ls\n");
  EXPECT_TRUE(client->inputs.empty());
}

TEST_F(Store, DetachReasonsAndExits) {
  startWith({"vorn-1", "vorn-2", "vorn-3", "vorn-4"});
  using E = TerminalHostEvent;
  push(E{E::Detached{"vorn-1", TerminalDetachReason::replaced}});
  EXPECT_TRUE(store->ended().empty());
  push(E{E::Detached{"vorn-2", TerminalDetachReason::restart}});
  push(E{E::Detached{"vorn-3", TerminalDetachReason::disabled}});
  push(E{E::Exited{"vorn-4"}});
  EXPECT_EQ(store->ended(), (TerminalStore::NameSet{"vorn-2", "vorn-3", "vorn-4"}));
  EXPECT_EQ(store->live(), (Names{"vorn-1", "vorn-2"}));
  store->closeWindow("vorn-2");
  store->closeWindow("vorn-3");
  EXPECT_EQ(store->reopenable(), (Names{"vorn-2"}));
  // Reopening attaches afresh and the session no longer counts as ended.
  store->reopen("vorn-2");
  EXPECT_EQ(client->calls.back(), "attach vorn-2 80x24 fresh");
  EXPECT_FALSE(store->ended().contains("vorn-2"));
  store->reopen("vorn-3");  // not listed any more
  EXPECT_EQ(client->calls.back(), "attach vorn-2 80x24 fresh");
}

TEST_F(Store, ProfilesAndTheMacsSizesReachTheViews) {
  startWith({"vorn-1"});
  auto view = std::make_shared<View>();
  store->registerSink(view, "vorn-1");
  TerminalAppearance look;
  look.fontName = "Menlo";
  push(TerminalHostEvent{TerminalHostEvent::Profile{look}});
  push(TerminalHostEvent{TerminalHostEvent::Resized{"vorn-1", 90, 33}});
  EXPECT_EQ(view->looks, (std::vector<TerminalAppearance>{look}));
  EXPECT_EQ(view->sizes, (std::vector<std::pair<int64_t, int64_t>>{{90, 33}}));
  auto later = std::make_shared<View>();
  store->registerSink(later, "vorn-1");
  EXPECT_EQ(later->looks.size(), 1u);
}

TEST_F(Store, AwayBackAndReconnected) {
  startWith({"vorn-1", "vorn-2"});
  push(TerminalHostEvent{TerminalHostEvent::Exited{"vorn-2"}});
  auto from = client->calls.size();
  client->notices(TerminalLifecycle::back);  // never away
  EXPECT_EQ(client->calls.size(), from);
  client->notices(TerminalLifecycle::away);
  EXPECT_TRUE(store->isAway());
  EXPECT_EQ(callsSince(from), (Names{"detach vorn-1", "detach vorn-2"}));
  from = client->calls.size();
  client->notices(TerminalLifecycle::reconnected);  // still away
  driver.poll();
  EXPECT_EQ(client->calls.size(), from);
  client->listing = listingOf("srv", {"vorn-1", "vorn-5"});
  client->notices(TerminalLifecycle::back);
  driver.poll();
  EXPECT_FALSE(store->isAway());
  EXPECT_EQ(callsSince(from), (Names{"attach vorn-1 80x24 have", "list"}));
  EXPECT_EQ(store->live(), (Names{"vorn-1", "vorn-5"}));
  from = client->calls.size();
  client->notices(TerminalLifecycle::reconnected);
  driver.poll();
  EXPECT_EQ(callsSince(from), (Names{"attach vorn-1 80x24 have", "list"}));
}

TEST_F(Store, EnablingIsRefusedOrConfirmedAndThenStarts) {
  client->state = TerminalHostState::off;
  run(store->enable());
  EXPECT_TRUE(client->calls.empty());  // the Mac does not offer it
  client->offers = true;
  EXPECT_TRUE(store->canEnable());
  client->enabled = FindError::refused("The owner said no");
  run(store->enable());
  EXPECT_EQ(store->enableError(), "The owner said no");
  EXPECT_FALSE(store->enabling());
  EXPECT_EQ(client->state, TerminalHostState::off);
  client->enabled = std::monostate{};
  client->listing = listingOf("srv", {"vorn-2"});
  run(store->enable());
  EXPECT_EQ(store->enableError(), std::nullopt);
  EXPECT_FALSE(store->enabling());
  EXPECT_EQ(client->calls, (Names{"enable", "enable", "list", "attach vorn-2 80x24 fresh"}));
  EXPECT_FALSE(store->canEnable());
}

TEST_F(Store, ObserversHearOnlyRealChanges) {
  int heard = 0;
  auto watch = store->registrar()->observe("tabs", [&](std::string_view, ObservationRegistrar::Phase p) {
    if (p == ObservationRegistrar::Phase::didSet) ++heard;
  });
  startWith({"vorn-1"});
  EXPECT_EQ(heard, 1);
  store->reopen("vorn-1");  // already a tab
  push(TerminalHostEvent{TerminalHostEvent::Sessions{listingOf("srv", {"vorn-1"})}});
  EXPECT_EQ(heard, 1);
}

// ---- streams -------------------------------------------------------------------

TEST_F(Store, FramesOfSessionsThatAreNoTabsAreDroppedUnacknowledged) {
  startWith({"vorn-1"});
  frame(9, 1, 0, 40000, true);
  EXPECT_TRUE(client->acks.empty());
  EXPECT_FALSE(store->states().contains("vorn-9"));
}

TEST_F(Store, ABurstIsAcknowledgedOnceWhenQuietAndThirtyTwoKibibytesAtOnce) {
  startWith({"vorn-1"});
  auto view = std::make_shared<View>();
  store->registerSink(view, "vorn-1");
  frame(1, 2, 0, 1000, true);
  driver.runFor(30ms);
  frame(1, 2, 1000, 1000);
  driver.runFor(30ms);
  frame(1, 2, 2000, 1000);
  const auto last = corvane::HostClock::now();
  driver.runFor(99ms);
  EXPECT_TRUE(client->acks.empty());
  driver.runFor(1s);
  ASSERT_EQ(client->acks.size(), 1u);
  EXPECT_EQ(client->acks[0], (std::map<std::string, TerminalAck>{{"vorn-1", {2, 3000}}}));
  EXPECT_EQ(view->shown.size(), 3000u);
  (void)last;
  // 32 KiB outstanding go at once.
  frame(1, 2, 3000, 0x8000);
  ASSERT_EQ(client->acks.size(), 2u);
  EXPECT_EQ(client->acks[1].at("vorn-1"), (TerminalAck{2, 3000 + 0x8000}));
  driver.runFor(1s);
  EXPECT_EQ(client->acks.size(), 2u);
}

TEST_F(Store, TheQuietAcknowledgementComesBetweenATenthAndTwoTenthsAfterTheLastFrame) {
  startWith({"vorn-1"});
  frame(1, 1, 0, 10, true);
  driver.runFor(50ms);
  frame(1, 1, 10, 10);
  const auto last = corvane::HostClock::now();
  std::optional<corvane::HostClock::time_point> ackedAt;
  for (int i = 0; i < 400 && !ackedAt; ++i) {
    driver.runFor(1ms);
    if (!client->acks.empty()) ackedAt = corvane::HostClock::now();
  }
  ASSERT_TRUE(ackedAt);
  EXPECT_GE(*ackedAt - last, 100ms);
  EXPECT_LE(*ackedAt - last, 200ms);
  EXPECT_EQ(client->acks.size(), 1u);
}

TEST_F(Store, OneFlushAcknowledgesEverySessionInOneMessage) {
  startWith({"vorn-1", "vorn-2"});
  frame(1, 1, 0, 10, true);
  frame(2, 5, 100, 10, true);
  driver.runFor(300ms);
  ASSERT_EQ(client->acks.size(), 1u);
  EXPECT_EQ(client->acks[0], (std::map<std::string, TerminalAck>{{"vorn-1", {1, 10}}, {"vorn-2", {5, 110}}}));
}

TEST_F(Store, ASlowFeedIsAcknowledgedAtOnce) {
  startWith({"vorn-1"});
  auto view = std::make_shared<View>();
  view->whileFed = [] { corvane::HostClock::advanceBy(150ms); };
  store->registerSink(view, "vorn-1");
  frame(1, 1, 0, 10, true);
  ASSERT_EQ(client->acks.size(), 1u);
  EXPECT_EQ(client->acks[0].at("vorn-1"), (TerminalAck{1, 10}));
}

TEST_F(Store, AGapAsksOnceToResumeAndRepeatsAreStale) {
  startWith({"vorn-1"});
  auto view = std::make_shared<View>();
  store->registerSink(view, "vorn-1");
  frame(1, 1, 0, 10, true, 'a');
  auto from = client->calls.size();
  frame(1, 1, 20, 10, false, 'c');
  EXPECT_EQ(callsSince(from), (Names{"attach vorn-1 80x24 have"}));
  frame(1, 1, 0, 15, false, 'b');
  EXPECT_EQ(view->shown, std::string(10, 'a') + std::string(5, 'b'));
}

TEST_F(Store, OutputBeforeTheFirstViewWaitsAndLaterViewsStartAfresh) {
  startWith({"vorn-1", "vorn-2"});
  frame(1, 1, 0, 5, true, 'p');
  EXPECT_EQ(store->pending().at("vorn-1").size(), 5u);
  auto first = std::make_shared<View>();
  store->registerSink(first, "vorn-1");
  EXPECT_EQ(first->shown, "ppppp");
  EXPECT_FALSE(store->pending().contains("vorn-1"));
  first.reset();  // the view went away: its output is not kept
  frame(1, 1, 5, 5, false, 'q');
  EXPECT_FALSE(store->pending().contains("vorn-1"));
  auto from = client->calls.size();
  auto second = std::make_shared<View>();
  store->registerSink(second, "vorn-1");
  EXPECT_EQ(callsSince(from), (Names{"attach vorn-1 80x24 fresh"}));
  EXPECT_EQ(store->states().at("vorn-1"), TerminalTab{});
  EXPECT_TRUE(second->shown.empty());
  // A second view of an ended session shows the line and attaches nothing.
  store->registerSink(std::make_shared<View>(), "vorn-2");
  push(TerminalHostEvent{TerminalHostEvent::Exited{"vorn-2"}});
  from = client->calls.size();
  auto again = std::make_shared<View>();
  store->registerSink(again, "vorn-2");
  EXPECT_EQ(again->shown, "\r\n\n[Process completed]");
  EXPECT_EQ(client->calls.size(), from);
}

TEST_F(Store, KeptOutputPastOneMebibyteStopsTheAcknowledgements) {
  startWith({"vorn-1"});
  frame(1, 1, 0, 16 * 1024, true);
  uint64_t offset = 16 * 1024;
  while (offset < 1536 * 1024) {
    frame(1, 1, offset, 16 * 1024);
    offset += 16 * 1024;
    driver.runFor(10ms);
  }
  driver.runFor(1s);
  ASSERT_FALSE(client->acks.empty());
  const auto lastAck = client->acks.back().at("vorn-1").offset;
  EXPECT_LE(lastAck, uint64_t(TerminalStore::pendingLimit));
  const auto count = client->acks.size();
  frame(1, 1, offset, 64 * 1024);
  driver.runFor(1s);
  EXPECT_EQ(client->acks.size(), count);
  EXPECT_FALSE(store->pending().contains("vorn-1"));
  // The first view asks for the session afresh, and it is acknowledged again from there.
  auto from = client->calls.size();
  auto view = std::make_shared<View>();
  store->registerSink(view, "vorn-1");
  EXPECT_EQ(callsSince(from), (Names{"attach vorn-1 80x24 fresh"}));
  EXPECT_TRUE(view->shown.empty());
  frame(1, 2, 0, 100, true);
  driver.runFor(1s);
  EXPECT_EQ(client->acks.back().at("vorn-1"), (TerminalAck{2, 100}));
  EXPECT_EQ(view->shown.size(), 100u);
}

TEST_F(Store, InputRules) {
  startWith({"vorn-1"});
  auto view = std::make_shared<View>();
  store->registerSink(view, "vorn-1");
  // What a view sends while it is being fed is dropped.
  view->whileFed = [&] { store->type(Bytes{'y'}, "vorn-1"); };
  frame(1, 1, 0, 3, true);
  EXPECT_TRUE(client->inputs.empty());
  view->whileFed = nullptr;
  store->type(Bytes{'l', 's'}, "vorn-1");
  store->key("k", {"cmd"});
  store->key("up", {});
  view->appCursor = true;
  store->key("up", {});
  store->text("a\nb");
  store->paste("");
  store->paste("x\ny");
  view->bracketed = true;
  store->paste("x\x1b[201~y");
  using P = std::pair<std::string, std::string>;
  EXPECT_EQ(client->inputs, (std::vector<P>{{"vorn-1", "ls"},
                                           {"vorn-1", "\x1b[A"},
                                           {"vorn-1", "\x1bOA"},
                                           {"vorn-1", "a\rb"},
                                           {"vorn-1", "x\ry"},
                                           {"vorn-1", "\x1b[200~x[201~y\x1b[201~"}}));
}

TEST_F(Store, ResizesAreCoalescedAndEqualSizesSendNothing) {
  startWith({"vorn-1"});
  const auto logText = [] {
    ViewerLog::flush();
    std::ifstream in(ViewerLog::filePath(), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  };
  const auto logFrom = logText().size();
  auto from = client->calls.size();
  store->resize("vorn-1", 100, 30);
  driver.runFor(40ms);
  store->resize("vorn-1", 110, 30);
  driver.runFor(40ms);
  store->resize("vorn-1", 120, 40);
  driver.runFor(39ms);
  EXPECT_EQ(client->calls.size(), from);
  driver.runFor(1ms);
  EXPECT_EQ(callsSince(from), (Names{"resize vorn-1 120x40"}));
  EXPECT_EQ(store->size(), (TerminalGrid{120, 40}));
  store->resize("vorn-1", 120, 40);
  store->resize("vorn-9", 50, 20);  // not a tab
  driver.runFor(1s);
  EXPECT_EQ(callsSince(from), (Names{"resize vorn-1 120x40"}));
  // One log line per size sent, none for the sizes it replaced.
  const auto all = logText();
  // A log rotated meanwhile starts afresh.
  const auto written = all.size() >= logFrom ? all.substr(logFrom) : all;
  const std::string line = "terminal vorn-1 · tamanho 120×40";
  const auto at = written.find(line);
  EXPECT_NE(at, std::string::npos) << written;
  if (at != std::string::npos) EXPECT_EQ(written.find(line, at + 1), std::string::npos) << written;
  EXPECT_EQ(written.find("tamanho 100×30"), std::string::npos) << written;
}

TEST_F(Store, TheStoreGoneLeavesTheCallbacksInert) {
  startWith({"vorn-1"});
  frame(1, 1, 0, 3, true);
  store.reset();
  client->frames(TerminalFramePrefix{1, 1, 3}, 0, Bytes(3, 'x'));
  client->notices(TerminalLifecycle::away);
  driver.runFor(1s);
  EXPECT_TRUE(client->acks.empty());
}

}  // namespace terminalstoretest
