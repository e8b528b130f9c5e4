#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <algorithm>
#include <cmath>
#include <set>
#include <limits>

#include "CorvaneCore/Async.h"
#include "CorvaneEngine/Bridge/InputInjector.h"
#include "CorvaneEngine/Sessions/OwnerInputMonitor.h"
#include "platform/sim/SimMac.h"

using namespace corvane;
using namespace std::chrono_literals;
using platform::EventType;
using platform::Point;

namespace {

struct InjectorTest : ::testing::Test {
  boost::asio::io_context ctx;
  VirtualTimeDriver driver{ctx};
  std::shared_ptr<platform::sim::SimMac> mac = platform::sim::SimMac::withDefaultScene(ctx);
  std::shared_ptr<InputInjector> input = InputInjector::make(ctx, mac);
  std::vector<std::string> logs;
  HostClock::time_point start = HostClock::now();

  void SetUp() override {
    input->setLogger([this](const std::string& l) { logs.push_back(l); });
  }
  std::vector<platform::sim::PostedEvent> posted() {
    driver.runUntilIdle();
    return mac->postedEvents();
  }
  static std::vector<EventType> types(const std::vector<platform::sim::PostedEvent>& events) {
    std::vector<EventType> out;
    for (auto& e : events) out.push_back(e.event.type);
    return out;
  }
  static std::string text(const platform::sim::PostedEvent& e) {
    return std::string(e.event.unicode.begin(), e.event.unicode.end());
  }
};

using InjT = EventType;

TEST_F(InjectorTest, TapMovesWaitsCallsThenAndClicksWithClickStateOnlyFromTwo) {
  struct Row {
    int64_t clicks;
    uint64_t flags;
    HostClock::duration approach;
    int64_t clickState;  // what the button events carry (1 is the system's own default)
  };
  const Row rows[] = {{1, 0, 0ms, 1}, {2, 0, 0ms, 2}, {1, platform::EventFlags::command, 50ms, 1},
                      {3, 0, -5ms, 3}};
  for (const auto& row : rows) {
    mac->clearPostedEvents();
    const auto began = HostClock::now();
    std::optional<HostClock::time_point> thenAt;
    std::size_t postedBeforeThen = 0;
    input->tap({300, 300}, row.clicks, row.flags, row.approach, [&] {
      thenAt = HostClock::now();
      postedBeforeThen = mac->postedEvents().size();
    });
    auto events = posted();
    ASSERT_EQ(types(events), (std::vector<InjT>{InjT::mouseMoved, InjT::leftMouseDown, InjT::leftMouseUp})) << row.clicks;
    const auto approach = std::max(row.approach, HostClock::duration::zero());
    EXPECT_EQ(events[0].at - began, approach);
    ASSERT_TRUE(thenAt);
    EXPECT_EQ(*thenAt - events[0].at, 16ms);  // `then` after the pointer arrived and 16 ms passed
    EXPECT_EQ(postedBeforeThen, 1u);          // ... and before the button went down
    EXPECT_EQ(events[1].at, *thenAt);
    EXPECT_EQ(events[2].at, events[1].at);  // no pause between down and up
    for (int i : {1, 2}) {
      EXPECT_EQ(events[i].event.integerField(platform::EventField::mouseEventClickState), row.clickState);
      EXPECT_EQ(events[i].event.flags, row.flags);
    }
    for (auto& e : events) {
      EXPECT_EQ(e.tap, "hid");
      EXPECT_EQ(e.event.integerField(platform::EventField::eventSourceUserData), syntheticMarker);
    }
  }
  EXPECT_TRUE(input->isCursorLent());
  EXPECT_EQ(mac->mouseLocation(), (Point{300, 300}));
}

TEST_F(InjectorTest, OperationsPostInCallOrderBehindAnApproachingTap) {
  input->tap({100, 100}, 1, 0, 200ms);
  input->move({150, 150});
  input->rightClick({160, 160}, 0ms);
  input->dragBegan({170, 170}, 0);
  input->dragMoved({180, 180}, platform::EventFlags::shift);
  input->dragEnded({190, 190}, 0);
  auto events = posted();
  EXPECT_EQ(types(events), (std::vector<InjT>{InjT::mouseMoved, InjT::leftMouseDown, InjT::leftMouseUp, InjT::mouseMoved,
                                            InjT::mouseMoved, InjT::rightMouseDown, InjT::rightMouseUp, InjT::mouseMoved,
                                            InjT::leftMouseDown, InjT::leftMouseDragged, InjT::leftMouseDragged,
                                            InjT::leftMouseUp}));
  EXPECT_GE(events[3].at - start, 216ms);  // the move waited for the tap's approach
  EXPECT_EQ(events[5].event.integerField(platform::EventField::mouseEventButtonNumber), 1);
  EXPECT_EQ(events[9].event.flags, platform::EventFlags::shift);
  EXPECT_EQ(events[11].event.location, (Point{190, 190}));
}

TEST_F(InjectorTest, ScrollRowsCarryFractionsAndPhases) {
  using P = ScrollPhase;
  struct Row {
    double dx, dy;
    P phase, momentum;
    std::vector<InjT> types;
    int32_t wheelY, wheelX;  // of the scroll event, when one is posted
    int64_t scrollPhase, momentumPhase;
  };
  const Row rows[] = {
      {0.4, 0, P::none, P::none, {InjT::mouseMoved}, 0, 0, 0, 0},
      {0.4, 0, P::none, P::none, {InjT::mouseMoved}, 0, 0, 0, 0},
      {0.4, 0, P::none, P::none, {InjT::mouseMoved, InjT::scrollWheel}, 0, 1, 0, 0},
      {0, 0, P::began, P::none, {InjT::mouseMoved, InjT::scrollWheel}, 0, 0, 1, 0},
      {0, -1.7, P::changed, P::none, {InjT::scrollWheel}, -1, 0, 2, 0},
      {0, 0, P::ended, P::ended, {InjT::scrollWheel}, 0, 0, 4, 3},
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const auto& row = rows[i];
    mac->clearPostedEvents();
    input->scroll({400, 300}, row.dx, row.dy, row.phase, row.momentum, std::nullopt);
    auto events = posted();
    ASSERT_EQ(types(events), row.types) << "row " << i;
    if (row.types.back() != InjT::scrollWheel) continue;
    const auto& e = events.back().event;
    EXPECT_EQ(e.integerField(platform::EventField::scrollWheelEventDeltaAxis1), row.wheelY) << i;
    EXPECT_EQ(e.integerField(platform::EventField::scrollWheelEventDeltaAxis2), row.wheelX) << i;
    EXPECT_EQ(e.integerField(platform::EventField::scrollWheelEventIsContinuous), 1);
    EXPECT_EQ(e.integerField(platform::EventField::scrollWheelEventScrollPhase), row.scrollPhase) << i;
    EXPECT_EQ(e.integerField(platform::EventField::scrollWheelEventMomentumPhase), row.momentumPhase) << i;
    if (i == 2) {
      EXPECT_NEAR(input->scrollRemainder().first, 0.2, 1e-9);
    }
    if (i == 3) {
      EXPECT_EQ(input->scrollRemainder(), (std::pair<double, double>{0, 0}));  // began clears it first
    }
    if (i == 4) {
      EXPECT_NEAR(input->scrollRemainder().second, -0.7, 1e-9);
    }
  }
  // A lift point ends the scroll with a move there.
  mac->clearPostedEvents();
  input->scroll({400, 300}, 0, 3, P::changed, P::none, Point{410, 320});
  auto lifted = posted();
  ASSERT_EQ(types(lifted), (std::vector<InjT>{InjT::scrollWheel, InjT::mouseMoved}));
  EXPECT_EQ(lifted[1].event.location, (Point{410, 320}));
}

TEST_F(InjectorTest, NonFiniteInputPostsNothingAndHugeWholePartsSaturate) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  input->scroll({400, 300}, 0.5, 0, ScrollPhase::none, ScrollPhase::none, std::nullopt);
  input->scroll({400, 300}, nan, 1, ScrollPhase::changed, ScrollPhase::none, std::nullopt);
  input->scroll({400, 300}, 1, inf, ScrollPhase::changed, ScrollPhase::none, std::nullopt);
  input->magnify({400, 300}, nan, ScrollPhase::changed);
  input->zoom({400, 300}, inf);
  input->move({nan, 3});
  bool thenRan = false;
  input->tap({inf, 3}, 1, 0, 0ms, [&] { thenRan = true; });
  auto events = posted();
  EXPECT_EQ(types(events), (std::vector<InjT>{InjT::mouseMoved}));  // only the first, finite scroll
  EXPECT_TRUE(thenRan);
  EXPECT_NEAR(input->scrollRemainder().first, 0.5, 1e-9);  // the remainder was not poisoned

  mac->clearPostedEvents();
  input->scroll({400, 300}, 0, 1e12, ScrollPhase::changed, ScrollPhase::none, std::nullopt);
  input->zoom({400, 300}, -1e12);
  events = posted();
  ASSERT_EQ(types(events), (std::vector<InjT>{InjT::scrollWheel, InjT::mouseMoved, InjT::scrollWheel}));
  EXPECT_EQ(events[0].event.integerField(platform::EventField::scrollWheelEventDeltaAxis1), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(events[2].event.integerField(platform::EventField::scrollWheelEventDeltaAxis1), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(events[2].event.flags, platform::EventFlags::command);
  EXPECT_NEAR(input->scrollRemainder().second, 0, 1e-9);  // the excess is not owed to later scrolls
}

TEST_F(InjectorTest, MagnifyPostsTheGestureOrFallsBackToCommandScroll) {
  input->magnify({200.7, 100.2}, 0.1, ScrollPhase::began);
  auto events = posted();
  ASSERT_EQ(types(events), (std::vector<InjT>{InjT::mouseMoved, InjT::gesture}));
  EXPECT_EQ(events[1].event.integerField(platform::EventField::gestureHIDType), 1);
  EXPECT_EQ(events[1].event.integerField(platform::EventField::gesturePhase), 1);
  EXPECT_DOUBLE_EQ(events[1].event.realField(platform::EventField::gestureMagnification), 0.1);
  EXPECT_EQ(logs, (std::vector<std::string>{"gesto magnify nativo iniciado em (200,100)"}));

  struct Row {
    double delta;
    std::optional<int64_t> wheel;  // the Command+scroll, if any
  };
  const Row rows[] = {{0, std::nullopt}, {0.025, 1}, {-0.0125, -1}};
  for (const auto& row : rows) {
    mac->clearPostedEvents();
    mac->inject("events.create.blank", {});
    input->magnify({200, 100}, row.delta, ScrollPhase::changed);
    events = posted();
    if (!row.wheel) {
      EXPECT_TRUE(events.empty()) << row.delta;
      continue;
    }
    ASSERT_EQ(types(events), (std::vector<InjT>{InjT::mouseMoved, InjT::scrollWheel})) << row.delta;
    EXPECT_EQ(events[1].event.integerField(platform::EventField::scrollWheelEventDeltaAxis1), *row.wheel);
    EXPECT_EQ(events[1].event.flags, platform::EventFlags::command);
  }
  mac->clearFaults();
  // The fallback is logged once per injector.
  EXPECT_EQ(logs.size(), 2u);
  EXPECT_EQ(logs[1], "gesto magnify nativo indisponível; usando Cmd+scroll");
}

TEST_F(InjectorTest, KeysResolveNamesAndCharacters) {
  struct Row {
    std::string name;
    std::vector<KeyModifier> modifiers;
    bool queued;
    int64_t code;
    std::u16string unicode;
    uint64_t flags;
  };
  const Row rows[] = {
      {"Return", {}, true, 36, u"", 0},
      {"é", {KeyModifier::shift}, true, 0, u"é", platform::EventFlags::shift},
      {"ab", {}, false, 0, u"", 0},
      {"F5", {KeyModifier::command, KeyModifier::option}, true, 96, u"",
       platform::EventFlags::command | platform::EventFlags::option},
      {"=", {KeyModifier::command}, true, 24, u"", platform::EventFlags::command},
  };
  for (const auto& row : rows) {
    mac->clearPostedEvents();
    EXPECT_EQ(input->key(row.name, row.modifiers), row.queued) << row.name;
    auto events = posted();
    if (!row.queued) {
      EXPECT_TRUE(events.empty());
      continue;
    }
    ASSERT_EQ(types(events), (std::vector<InjT>{InjT::keyDown, InjT::keyUp})) << row.name;
    for (auto& e : events) {
      EXPECT_EQ(e.event.integerField(platform::EventField::keyboardEventKeycode), row.code) << row.name;
      EXPECT_EQ(e.event.unicode, row.unicode) << row.name;
      EXPECT_EQ(e.event.flags, row.flags) << row.name;
      EXPECT_EQ(e.event.integerField(platform::EventField::eventSourceUserData), syntheticMarker);
    }
  }
  EXPECT_FALSE(InputInjector::isNamedKey("a"));
  EXPECT_TRUE(InputInjector::isNamedKey("F5"));
  EXPECT_FALSE(InputInjector::stroke("\xC3"));  // a malformed byte is no character
  const auto known = InputInjector::knownKeys();
  EXPECT_EQ(known.size(), 101u);
  EXPECT_TRUE(std::is_sorted(known.begin(), known.end()));
  EXPECT_EQ(InputInjector::flags({}), 0u);
}

TEST_F(InjectorTest, TypedTextIsOneEventPairPerScalar) {
  // An emoji above U+FFFF is one pair with a surrogate pair; e + combining acute is two pairs.
  input->typeText("a\xF0\x9F\x98\x80" "e\xCC\x81");
  auto events = posted();
  ASSERT_EQ(events.size(), 8u);
  const std::u16string expected[] = {u"a", u"\U0001F600", u"e", u"\u0301"};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(events[2 * i].event.type, InjT::keyDown);
    EXPECT_EQ(events[2 * i + 1].event.type, InjT::keyUp);
    EXPECT_EQ(events[2 * i].event.unicode, expected[i]) << i;
    EXPECT_EQ(events[2 * i + 1].event.unicode, expected[i]) << i;
    EXPECT_EQ(events[2 * i].event.flags, 0u);
  }
  EXPECT_EQ(events[0].at, events[7].at);  // no pauses
  EXPECT_FALSE(input->isCursorLent());    // keys never lend the pointer
}

TEST_F(InjectorTest, WhileNotLiveNothingIsPostedButTheQueueRunsItsCourse) {
  input->setLive(false);
  bool thenRan = false;
  input->tap({300, 300}, 1, 0, 40ms, [&] { thenRan = true; });
  input->scroll({300, 300}, 0.6, 0, ScrollPhase::none, ScrollPhase::none, std::nullopt);
  input->magnify({300, 300}, 0.2, ScrollPhase::began);
  EXPECT_TRUE(input->key("return", {}));
  input->typeText("x");
  auto events = posted();
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(thenRan);
  EXPECT_EQ(HostClock::now() - start, 56ms);  // the approach and the 16 ms still elapsed
  EXPECT_NEAR(input->scrollRemainder().first, 0.6, 1e-9);
  EXPECT_FALSE(input->isCursorLent());
  EXPECT_TRUE(mac->journal("warp").empty());
  // The gesture counts as made: no fallback, and its start is noted as usual.
  EXPECT_EQ(logs, (std::vector<std::string>{"gesto magnify nativo iniciado em (300,300)"}));

  input->setLive(true);
  input->move({10, 10});
  driver.runUntilIdle();
  ASSERT_TRUE(input->isCursorLent());
  input->setLive(false);
  input->returnCursor({500, 500});
  EXPECT_TRUE(input->isCursorLent());
  EXPECT_EQ(mac->mouseLocation(), (Point{10, 10}));
  input->setLive(true);
  input->returnCursor({500, 500});
  EXPECT_FALSE(input->isCursorLent());
  EXPECT_EQ(mac->mouseLocation(), (Point{500, 500}));
}

TEST_F(InjectorTest, HoldKeepsLaterInputWaiting) {
  input->hold([]() -> boost::asio::awaitable<void> { (void)co_await after(300ms); });
  input->move({20, 20});
  auto events = posted();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].at - start, 300ms);
}

TEST_F(InjectorTest, EveryPostedEventIsSyntheticAndTheOwnerMonitorIgnoresIt) {
  int ownerEvents = 0;
  OwnerInputMonitor::Entries entries;
  entries.ownerTouchedMac = [&] { ++ownerEvents; };
  auto monitor = OwnerInputMonitor::watch(mac, entries);
  input->tap({300, 300}, 2, 0, 0ms);
  input->scroll({300, 300}, 0, 2, ScrollPhase::began, ScrollPhase::none, std::nullopt);
  input->key("tab", {});
  input->typeText("hi");
  for (auto& e : posted()) EXPECT_TRUE(input->isSynthetic(e.event));
  EXPECT_EQ(ownerEvents, 0);

  // The marker alone is enough (an event of the per-window deliverer), and so is the host's pid alone.
  platform::Event marked;
  marked.type = InjT::mouseMoved;
  markSynthetic(marked);
  EXPECT_TRUE(input->isSynthetic(marked));
  platform::Event ours;
  ours.setIntegerField(platform::EventField::eventSourceUnixProcessID, mac->hostPid());
  EXPECT_TRUE(input->isSynthetic(ours));
  mac->ownerEvent(marked);
  platform::Event owner;
  owner.type = InjT::mouseMoved;
  EXPECT_FALSE(input->isSynthetic(owner));
  mac->ownerEvent(owner);
  driver.runUntilIdle();
  EXPECT_EQ(ownerEvents, 1);
}

}  // namespace

namespace {

// A device that floods the Mac and is then cut off: its input waits in a line
// of its own, at most two seconds of it, and what is left is discarded the
// moment it no longer drives, so the next driver's tap lands at once.
TEST_F(InjectorTest, AFloodIsBoundedPerDeviceAndDiscardedOnceItsSenderNoLongerDrives) {
  std::set<InputInjector::Owner> driving{1};
  input->setOwnerCheck([&](InputInjector::Owner owner) { return driving.count(owner) > 0; });
  int answered = 0;
  {
    const InputInjector::OwnerScope flood(1);
    for (int i = 0; i < 5000; ++i) input->tap({100, 100}, 1, 0, 0ms, [&] { ++answered; });
  }
  EXPECT_EQ(input->pending(1), InputInjector::maxPendingPerOwner);
  EXPECT_EQ(input->pending(2), 0u);
  // The host's own input is no device's and stays out of the lines.
  input->move({50, 50});
  EXPECT_EQ(input->pending(0), 0u);
  driver.runFor(100ms);
  const auto beforeCut = mac->postedEvents().size();
  EXPECT_GT(beforeCut, 0u);

  driving = {2};
  const auto cut = HostClock::now();
  std::optional<HostClock::time_point> landed;
  {
    const InputInjector::OwnerScope next(2);
    input->tap({500, 500}, 1, 0, 0ms, [&] { landed = HostClock::now(); });
  }
  const auto events = posted();
  ASSERT_TRUE(landed);
  EXPECT_LE(*landed - cut, 100ms);
  // After the cut at most the one tap already under way finishes (a move, a down, an up).
  std::size_t oldAfterCut = 0;
  for (std::size_t i = beforeCut; i < events.size(); ++i) {
    if (events[i].event.location.x != 500) ++oldAfterCut;
    EXPECT_LE(events[i].at - cut, 1s);
  }
  EXPECT_LE(oldAfterCut, 3u);
  EXPECT_EQ(events.back().event.location.x, 500);
  // Every dropped tap still answered its caller.
  EXPECT_EQ(answered, 5000);
  EXPECT_EQ(input->pending(1), 0u);
  auto has = [&](std::string_view start) {
    return std::any_of(logs.begin(), logs.end(), [&](const std::string& l) { return l.starts_with(start); });
  };
  EXPECT_TRUE(has("entrada · 4880 eventos antigos da conexão 1 descartados (fila cheia)"));
  EXPECT_TRUE(std::any_of(logs.begin(), logs.end(), [](const std::string& l) {
    return l.find("pendentes da conexão 1 descartados: já não conduz o Mac") != std::string::npos;
  }));
}

// A device's text shares the line keys obey: a text longer than the whole line
// keeps its beginning and the rest is told once; typing gives the thread back
// between parts; and what waits of it when its sender leaves driving is typed,
// as its keys and taps are.
TEST_F(InjectorTest, ADevicesTextSharesItsLineAndGivesTheThreadBack) {
  const std::size_t room = InputInjector::maxPendingPerOwner * InputInjector::textScalarsPerEntry;
  std::string sent;
  for (int i = 0; i < 200000; ++i) sent += char('a' + i % 26);
  {
    const InputInjector::OwnerScope device(1);
    input->typeText(sent);
  }
  EXPECT_EQ(input->pending(1), InputInjector::maxPendingPerOwner);
  // Work posted after the text runs before the text is done.
  std::optional<std::size_t> postedWhenOtherWorkRan;
  boost::asio::post(ctx, [&] { postedWhenOtherWorkRan = mac->postedEvents().size(); });
  auto events = posted();
  ASSERT_TRUE(postedWhenOtherWorkRan);
  EXPECT_LE(*postedWhenOtherWorkRan, 2 * InputInjector::textScalarsPerEntry);
  ASSERT_EQ(events.size(), 2 * room);
  std::string typed;
  for (std::size_t i = 0; i < events.size(); i += 2) typed += text(events[i]);
  EXPECT_EQ(typed, sent.substr(0, room));
  EXPECT_EQ(std::count_if(logs.begin(), logs.end(),
                          [](const std::string& l) { return l.find("caracteres de texto") != std::string::npos; }),
            1);
  EXPECT_TRUE(std::count(logs.begin(), logs.end(),
                         "entrada · " + std::to_string(200000 - room) +
                             " caracteres de texto da conexão 1 descartados (fila cheia)"));

  // The sender left while driving: its tap and its text are still posted.
  mac->clearPostedEvents();
  logs.clear();
  input->setOwnerCheck([](InputInjector::Owner) { return false; });
  input->hold([]() -> boost::asio::awaitable<void> { (void)co_await after(300ms); });
  {
    const InputInjector::OwnerScope device(2);
    input->tap({10, 10}, 1, 0, 0ms);
    input->typeText(std::string(100, 'q'));
    input->keepAfterLeaving(2, [] { return true; });
  }
  events = posted();
  ASSERT_EQ(events.size(), 3u + 200u);
  EXPECT_EQ(types({events.begin(), events.begin() + 3}),
            (std::vector<InjT>{InjT::mouseMoved, InjT::leftMouseDown, InjT::leftMouseUp}));
  typed.clear();
  for (std::size_t i = 3; i < events.size(); i += 2) typed += text(events[i]);
  EXPECT_EQ(typed, std::string(100, 'q'));
  EXPECT_EQ(input->pending(2), 0u);
}

// Discarding at once (a device leaving) skips the rest without waiting for the check.
TEST_F(InjectorTest, DiscardingADevicesLineSkipsWhatItQueued) {
  {
    const InputInjector::OwnerScope device(7);
    for (int i = 0; i < 10; ++i) input->tap({100, 100}, 1, 0, 0ms);
  }
  input->discard(7);
  EXPECT_EQ(input->pending(7), 0u);
  EXPECT_TRUE(posted().empty());
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs.front(), "entrada · 10 eventos pendentes da conexão 7 descartados: já não conduz o Mac");
}

}  // namespace

namespace {

// With a device's line full, its moves and its scrolls within one gesture join the last
// queued one of their kind while it waits: the pointer still goes where the flood ended, every
// scrolled pixel is still posted, and other input keeps its place.
TEST_F(InjectorTest, AFullLineJoinsMovesAndScrollsInsteadOfDroppingThem) {
  {
    const InputInjector::OwnerScope flood(1);
    for (int i = 0; i < 3000; ++i) input->move({double(i % 1000), 200});
    input->move({777, 333});
    input->tap({10, 10}, 1, 0, 0ms);
    input->scroll({300, 300}, 0, 1, ScrollPhase::began, ScrollPhase::none, std::nullopt);
    for (int i = 0; i < 2000; ++i) input->scroll({300, 300}, 0, 1, ScrollPhase::changed, ScrollPhase::none, std::nullopt);
    input->scroll({300, 300}, 0, 1, ScrollPhase::ended, ScrollPhase::none, std::nullopt);
  }
  EXPECT_LE(input->pending(1), InputInjector::maxPendingPerOwner);
  const auto events = posted();
  std::optional<Point> lastMove;
  std::size_t tapAt = 0, firstScroll = 0;
  int64_t scrolled = 0;
  for (std::size_t i = 0; i < events.size(); ++i) {
    const auto& e = events[i].event;
    if (e.type == InjT::leftMouseDown) tapAt = i;
    if (e.type == InjT::mouseMoved && !tapAt) lastMove = e.location;
    if (e.type == InjT::scrollWheel) {
      if (!firstScroll) firstScroll = i;
      scrolled += e.integerField(platform::EventField::scrollWheelEventDeltaAxis1);
    }
  }
  ASSERT_TRUE(lastMove);
  // The last move before the tap is the tap's own approach; the flood's end comes before it.
  EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const auto& p) {
    return p.event.type == InjT::mouseMoved && p.event.location.x == 777 && p.event.location.y == 333;
  }));
  EXPECT_GT(tapAt, 0u);
  EXPECT_GT(firstScroll, tapAt);
  EXPECT_EQ(scrolled, 2002);
  auto has = [&](std::string_view part) {
    return std::any_of(logs.begin(), logs.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
  };
  // The 120 first moves wait; the other 2,881 and 1,999 scrolls join; the tap, the gesture's
  // start, its first change and its end each still push the oldest waiting move out.
  EXPECT_TRUE(has("entrada · 4880 movimentos e rolagens da conexão 1 juntados aos anteriores (fila cheia)"));
  EXPECT_TRUE(has("entrada · 4 eventos antigos da conexão 1 descartados (fila cheia)"));
  // Far fewer events than were sent reach the Mac.
  EXPECT_LT(events.size(), 2 * InputInjector::maxPendingPerOwner + 10);
}

// Scrolls join only within one gesture's middle: a start or an end keeps its own event, and
// the host's own input never joins.
TEST(InjectorJoining, ScrollsJoinWithinAGesturesMiddleOnly) {
  using J = ScrollPhase;
  struct Row {
    J earlierPhase, earlierMomentum, laterPhase, laterMomentum;
    bool joins;
  };
  const Row rows[] = {
      {J::changed, J::none, J::changed, J::none, true},  {J::none, J::none, J::none, J::none, true},
      {J::none, J::changed, J::none, J::changed, true},  {J::began, J::none, J::changed, J::none, false},
      {J::changed, J::none, J::ended, J::none, false},   {J::changed, J::none, J::none, J::none, false},
      {J::none, J::began, J::none, J::changed, false},   {J::none, J::changed, J::none, J::ended, false},
  };
  boost::asio::io_context ctx;
  VirtualTimeDriver driver{ctx};
  for (const auto& row : rows) {
    auto mac = platform::sim::SimMac::withDefaultScene(ctx);
    auto input = InputInjector::make(ctx, mac);
    {
      const InputInjector::OwnerScope device(3);
      for (std::size_t i = 0; i < InputInjector::maxPendingPerOwner; ++i) input->tap({5, 5}, 1, 0, 0ms);
      input->scroll({1, 1}, 0, 4, row.earlierPhase, row.earlierMomentum, std::nullopt);
      input->scroll({1, 1}, 0, 3, row.laterPhase, row.laterMomentum, std::nullopt);
    }
    driver.runUntilIdle();
    std::vector<int64_t> wheels;
    for (const auto& p : mac->postedEvents())
      if (p.event.type == InjT::scrollWheel)
        wheels.push_back(p.event.integerField(platform::EventField::scrollWheelEventDeltaAxis1));
    const std::vector<int64_t> want = row.joins ? std::vector<int64_t>{7} : std::vector<int64_t>{4, 3};
    EXPECT_EQ(wheels, want)
        << int(row.earlierPhase) << int(row.earlierMomentum) << int(row.laterPhase) << int(row.laterMomentum);
  }
}

// A driver that left keeps what it queued before it went, for as long as the
// keep agrees when each event comes up; what it queues afterwards, and the
// lines of other devices, still meet the owner check.
TEST_F(InjectorTest, WhatADriverQueuedBeforeItLeftRunsWhileItsKeepAgrees) {
  // Nobody drives: the seat was freed by the departure.
  input->setOwnerCheck([](InputInjector::Owner) { return false; });
  bool keep = true;
  int keepAsked = 0;
  auto xs = [&] {
    std::vector<double> out;
    for (const auto& e : posted())
      if (e.event.type == EventType::leftMouseDown) out.push_back(e.event.location.x);
    return out;
  };
  input->hold([]() -> boost::asio::awaitable<void> { (void)co_await after(300ms); });
  {
    const InputInjector::OwnerScope other(8);
    input->tap({80, 80}, 1, 0, 0ms);
  }
  {
    const InputInjector::OwnerScope driver(7);
    input->tap({10, 10}, 1, 0, 0ms);
    input->tap({20, 20}, 1, 0, 0ms);
    input->keepAfterLeaving(7, [&] {
      ++keepAsked;
      const bool now = keep;
      keep = false;  // another device takes the seat after the first tap
      return now;
    });
    input->tap({30, 30}, 1, 0, 0ms);  // came after it left: not kept
  }
  EXPECT_EQ(xs(), (std::vector<double>{10}));
  EXPECT_EQ(keepAsked, 2);
  EXPECT_EQ(input->pending(7), 0u);
  EXPECT_TRUE(std::any_of(logs.begin(), logs.end(), [](const std::string& l) {
    return l == "entrada · 2 eventos pendentes da conexão 7 descartados: já não conduz o Mac";
  }));

  // Once the line drained, the keep is gone with it: a later tap meets the check alone.
  mac->clearPostedEvents();
  keep = true;
  {
    const InputInjector::OwnerScope driver(7);
    input->tap({40, 40}, 1, 0, 0ms);
  }
  EXPECT_TRUE(xs().empty());
  // Nothing waiting: nothing is kept.
  input->keepAfterLeaving(9, [] { return true; });
  {
    const InputInjector::OwnerScope device(9);
    input->tap({50, 50}, 1, 0, 0ms);
  }
  EXPECT_TRUE(xs().empty());
}

// A message read before its driver left may reach the line only after the
// departure (its input handed to another queue first): the place it took when
// it was read keeps it, while the keep agrees. Another message's input queued
// after the departure, without such a place, still meets the owner check; a
// line whose places are all let go is forgotten with its counts told.
TEST_F(InjectorTest, AMessageReadBeforeItsDriverLeftKeepsItsPlaceOnTheLine) {
  bool drives = true, keep = true;
  input->setOwnerCheck([&](InputInjector::Owner) { return drives; });
  auto xs = [&] {
    std::vector<double> out;
    for (const auto& e : posted())
      if (e.event.type == EventType::leftMouseDown) out.push_back(e.event.location.x);
    return out;
  };
  // Read while driving; its tap is handed on and reaches the line later.
  InputInjector::Sender handedOn;
  {
    const InputInjector::OwnerScope read(InputInjector::Sender{7, input->holdPlace(7)});
    handedOn = InputInjector::currentSender();
  }
  ASSERT_TRUE(handedOn.place);
  EXPECT_EQ(input->pending(7), 0u);  // nothing queued yet, only its place held
  // The driver leaves (the seat freed) before the tap is queued.
  drives = false;
  input->keepAfterLeaving(7, [&] { return keep; });
  {
    const InputInjector::OwnerScope late(handedOn);
    input->tap({10, 10}, 1, 0, 0ms);
  }
  {
    const InputInjector::OwnerScope unplaced(7);
    input->tap({20, 20}, 1, 0, 0ms);  // no message of before: not kept
  }
  EXPECT_EQ(xs(), (std::vector<double>{10}));
  // Once another device holds the seat, what comes under the old place is dropped.
  keep = false;
  {
    const InputInjector::OwnerScope late(handedOn);
    input->tap({30, 30}, 1, 0, 0ms);
  }
  EXPECT_TRUE(xs() == std::vector<double>{10});
  // A place of another owner speaks for nobody else.
  {
    const InputInjector::OwnerScope mixed(InputInjector::Sender{8, handedOn.place});
    EXPECT_EQ(InputInjector::currentSender().place, nullptr);
  }
  logs.clear();
  handedOn = {};  // the last hold of the place lets go: the line is forgotten, its counts told
  EXPECT_EQ(logs, (std::vector<std::string>{"entrada · 2 eventos pendentes da conexão 7 descartados: já não conduz o Mac"}));
  // A later departure of the same owner finds nothing to keep.
  input->keepAfterLeaving(7, [] { return true; });
  {
    const InputInjector::OwnerScope device(7);
    input->tap({40, 40}, 1, 0, 0ms);
  }
  EXPECT_TRUE(xs() == std::vector<double>{10});
}

}  // namespace
