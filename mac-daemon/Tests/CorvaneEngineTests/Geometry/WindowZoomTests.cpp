// Zoom by the apps' own key presses on the stand-in Mac, in virtual time: the
// press run on both routes, a device's requests, the ledger on disk press by
// press, adopting and settling an earlier run's zoom, taking a parked or quit
// tab's zoom back, and standing a tab down.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/json.hpp>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "CorvaneCore/Async.h"
#include "CorvaneEngine/Capture/WindowCapturer.h"
#include "CorvaneEngine/Geometry/WindowZoom.h"
#include "CorvaneEngine/Tabs/TabClosing.h"
#include "CorvaneEngine/Windows/WindowInput.h"
#include "GeometryFixture.h"
#include "../Capture/NoStreamCapturer.h"

namespace corvane::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A per-window deliverer that writes down what it was asked, with the virtual time.
struct ZoomRecordingDeliverer final : WindowInputDelivering {
  bool available = true;
  // None: the activation is answered later, through `pending`.
  std::optional<ActiveWindowCheck> answer = ActiveWindowCheck::alreadyActive();
  Checked pending;
  // The completion is let go without being called, as a deliverer torn down does.
  bool dropsCompletion = false;
  std::vector<WindowTarget> listed;
  std::vector<std::pair<int64_t, int64_t>> activations;  // pid, window
  struct Key {
    uint16_t code;
    uint64_t flags;
    int64_t pid;
    HostClock::time_point at;
  };
  std::vector<Key> keys;

  bool isAvailable() const override { return available; }
  std::vector<WindowTarget> windows() override { return listed; }
  void move(const WindowTarget&, platform::Point) override {}
  void tap(const WindowTarget&, platform::Point, int64_t, uint64_t, HostClock::duration, Then, Then) override {}
  void rightClick(const WindowTarget&, platform::Point, HostClock::duration, Then) override {}
  void drag(const WindowTarget&, WindowDragPhase, platform::Point, uint64_t) override {}
  void scroll(const WindowTarget&, platform::Point, double, double) override {}
  void key(uint16_t code, std::optional<std::u16string>, uint64_t flags, int64_t pid) override {
    keys.push_back({code, flags, pid, HostClock::now()});
  }
  void text(const std::string&, int64_t) override {}
  void makeActive(int64_t pid, int64_t windowId, Checked then) override {
    activations.emplace_back(pid, windowId);
    if (dropsCompletion) return;
    if (answer)
      then(*answer);
    else
      pending = std::move(then);
  }
};

WindowTarget zoomListed(int64_t id, int64_t pid) {
  WindowTarget t;
  t.id = id;
  t.pid = pid;
  return t;
}

std::string zoomFileText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

constexpr std::string_view keepingApp = "com.anthropic.claudefordesktop";

class ZoomOnMac : public GeometryOnMac {
 protected:
  fs::path dir = fs::temp_directory_path() / ("zoom-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
  fs::path ledgerFile = dir / "zoom-ledger.json";
  std::shared_ptr<ZoomRecordingDeliverer> deliverer;

  void SetUp() override {
    GeometryOnMac::SetUp();
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  // The default scene with one more running app that keeps its zoom for all
  // its windows (pid 404, windows 104 and 105).
  void addKeepingApp() {
    auto scene = boost::json::parse(platform::sim::SimMac::defaultSceneText()).as_object();
    auto& apps = scene["apps"].as_array();
    boost::json::object app{{"bundleId", std::string(keepingApp)},
                            {"name", "Claude"},
                            {"path", "/Applications/Claude.app"},
                            {"policy", "regular"},
                            {"running", {{"pid", 404}}}};
    app["windows"] = boost::json::array{
        boost::json::object{{"number", 104}, {"title", "Chat"}, {"bounds", {200, 100, 700, 500}}, {"key", true}},
        boost::json::object{{"number", 105}, {"title", "Other"}, {"bounds", {260, 160, 700, 500}}}};
    apps.push_back(app);
    ASSERT_FALSE(mac->loadScene(scene));
  }

  void buildZoom(bool withLedger = true, bool withDeliverer = false) {
    build([&](Engine::Collaborators& c) {
      c.platform = mac->platform();
      c.geometry.strandedPlacer = nullptr;
      if (withLedger) c.geometry.zoomLedgerFile = ledgerFile;
      if (withDeliverer) {
        deliverer = std::make_shared<ZoomRecordingDeliverer>();
        c.windowInput = deliverer;
      } else {
        // No per-window delivery on this Mac: the keys go to the app in front.
        auto none = std::make_shared<ZoomRecordingDeliverer>();
        none->available = false;
        c.windowInput = none;
      }
    });
    engine->callbacks().onTabs = [this](int64_t, const std::vector<TabInfo>& items) {
      ++told;
      for (const auto& item : items)
        if (item.id == 7) toldZoom = item.zoom;
    };
  }
  WindowZoom& zoom() { return *engine->component<WindowZoom>(); }

  std::shared_ptr<Tab> windowTab(int64_t id, int64_t window, int64_t pid, std::string app,
                                 std::optional<std::string> bundle, int64_t steps = 0, bool active = false) {
    auto info = windowInfo(window, pid, std::move(app));
    info.bundleId = std::move(bundle);
    auto tab = addTab(id, std::nullopt, nullptr, info, nullptr, true, active);
    tab->state.with([&](Tab::State& s) { s.zoomSteps = steps; });
    return tab;
  }
  std::shared_ptr<Tab> textPadTab(int64_t steps = 0) {
    return windowTab(7, 101, 401, "TextPad", "com.qorm.sim.TextPad", steps);
  }
  int64_t steps(const Tab& tab) const { return tab.state.get().zoomSteps; }

  // The zoom keys the host posted: "=", "-" or "0", Command held.
  std::vector<std::string> zoomKeys() const {
    std::vector<std::string> out;
    for (const auto& e : mac->postedEvents()) {
      if (e.event.type != platform::EventType::keyDown) continue;
      const auto code = e.event.integerField(platform::EventField::keyboardEventKeycode);
      const bool command = (e.event.flags & platform::EventFlags::command) != 0;
      const std::string key = code == 24 ? "=" : code == 27 ? "-" : code == 29 ? "0" : "?";
      out.push_back(command ? key : "plain " + key);
    }
    return out;
  }
  ZoomLedger storedLedger() const {
    auto loaded = ZoomLedger::load(ledgerFile);
    EXPECT_TRUE(loaded.ok()) << loaded.error();
    return loaded.valueOr(ZoomLedger{});
  }
  // Tabs snapshots the application was told, and the zoom of the last one's tab 7.
  size_t snapshots() const { return told; }
  size_t told = 0;
  std::optional<int64_t> toldZoom;
  std::vector<std::string> zoomLines() const {
    std::vector<std::string> out;
    for (const auto& l : logs())
      if (l.find("zoom") != std::string::npos || l.rfind("partida", 0) == 0 || l.rfind("janela de", 0) == 0)
        out.push_back(l);
    return out;
  }
  void writeLedger(const ZoomLedger& ledger) { ASSERT_FALSE(ledger.save(ledgerFile)); }
};

// ---- The press run ---------------------------------------------------------------------

TEST(ZoomPressFront, ActivationOutcomesMapToFront) {
  struct Case {
    ActiveWindowCheck check;
    bool front;
  };
  for (const auto& c : std::vector<Case>{{ActiveWindowCheck::madeMain(true), true},
                                         {ActiveWindowCheck::madeMain(false), false},
                                         {ActiveWindowCheck::broughtForward(true, false), true},
                                         {ActiveWindowCheck::broughtForward(true, true), true},
                                         {ActiveWindowCheck::broughtForward(false, true), false},
                                         {ActiveWindowCheck::alreadyActive(), true},
                                         {ActiveWindowCheck::panelHasFocus(), true}})
    EXPECT_EQ(WindowZoom::broughtFront(c.check), c.front) << static_cast<int>(c.check.kind) << " " << c.check.took;
}

TEST_F(ZoomOnMac, NoPressesBelowOneOnEitherRoute) {
  for (bool perWindow : {true, false}) {
    buildZoom(false, perWindow);
    for (int64_t times : {0, -1}) {
      int callbacks = 0;
      auto result = await(zoom().press(ZoomKey::enlarge, times, windowInfo(101, 401, "TextPad"),
                                       [&](int64_t) { ++callbacks; }));
      ASSERT_TRUE(result);
      EXPECT_EQ(*result, ZoomPress{}) << times;
      EXPECT_EQ(callbacks, 0);
    }
    if (deliverer) {
      EXPECT_TRUE(deliverer->activations.empty());
      EXPECT_TRUE(deliverer->keys.empty());
    }
    EXPECT_TRUE(mac->postedEvents().empty());
  }
}

TEST_F(ZoomOnMac, PerWindowRouteActivatesOncePressesSixtyMillisecondsApartAndPausesAfter) {
  buildZoom(false, true);
  std::vector<std::pair<int64_t, HostClock::time_point>> called;
  const auto begin = HostClock::now();
  auto result = await(zoom().press(ZoomKey::shrink, 3, windowInfo(102, 402, "Browser"),
                                   [&](int64_t i) { called.emplace_back(i, HostClock::now()); }));
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, (ZoomPress{3, true}));
  EXPECT_EQ(deliverer->activations, (std::vector<std::pair<int64_t, int64_t>>{{402, 102}}));
  ASSERT_EQ(deliverer->keys.size(), 3u);
  ASSERT_EQ(called.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(deliverer->keys[i].code, 27);
    EXPECT_EQ(deliverer->keys[i].flags, KeyModifier(KeyModifier::command).cgFlag());
    EXPECT_EQ(deliverer->keys[i].pid, 402);
    EXPECT_EQ(deliverer->keys[i].at - begin, 60ms * static_cast<int>(i));
    EXPECT_EQ(called[i].first, static_cast<int64_t>(i));
    EXPECT_EQ(called[i].second, deliverer->keys[i].at);
  }
  // The run ends 60 ms after its last press (the fixture's driver steps by 50 ms).
  EXPECT_GE(HostClock::now() - begin, 180ms);
}

// The pauses count a sleep of the Mac: a pause the Mac slept through is over at wake.
TEST_F(ZoomOnMac, ThePausesBetweenPressesCountASleepOfTheMac) {
  buildZoom(false, true);
  auto result = std::make_shared<std::optional<ZoomPress>>();
  boost::asio::co_spawn(
      ctx,
      [this, result]() -> boost::asio::awaitable<void> {
        *result = co_await zoom().press(ZoomKey::shrink, 2, windowInfo(102, 402, "Browser"), nullptr);
      },
      boost::asio::detached);
  driver->runFor(10ms);
  ASSERT_EQ(deliverer->keys.size(), 1u);
  driver->sleepMachine(100ms);
  driver->runFor(1ms);
  EXPECT_EQ(deliverer->keys.size(), 2u) << "pressed at wake, 11 ms of waking time after the first";
  driver->sleepMachine(100ms);
  driver->runFor(1ms);
  EXPECT_EQ(*result, (ZoomPress{2, true}));
}

TEST_F(ZoomOnMac, PerWindowRoutePressesWhateverTheActivationAnswered) {
  buildZoom(false, true);
  deliverer->answer = ActiveWindowCheck::madeMain(false);
  auto result = await(zoom().press(ZoomKey::enlarge, 2, windowInfo(102, 402, "Browser")));
  EXPECT_EQ(result, (ZoomPress{2, false}));
  EXPECT_EQ(deliverer->keys.size(), 2u);
}

TEST_F(ZoomOnMac, PerWindowRouteWaitsForTheActivationAnswerHoweverLateItComes) {
  buildZoom(false, true);
  deliverer->answer.reset();
  const auto begin = HostClock::now();
  auto result = std::make_shared<std::optional<ZoomPress>>();
  boost::asio::co_spawn(
      ctx,
      [this, result]() -> boost::asio::awaitable<void> {
        *result = co_await zoom().press(ZoomKey::enlarge, 2, windowInfo(102, 402, "Browser"));
      },
      boost::asio::detached);
  driver->runFor(8s);
  EXPECT_FALSE(*result);
  EXPECT_TRUE(deliverer->keys.empty()) << "no key before the window was made active";
  ASSERT_TRUE(deliverer->pending);
  const auto answeredAt = HostClock::now();
  deliverer->pending(ActiveWindowCheck::broughtForward(true, true));
  driver->runFor(1s);
  ASSERT_TRUE(*result);
  EXPECT_EQ(**result, (ZoomPress{2, true}));
  ASSERT_EQ(deliverer->keys.size(), 2u);
  EXPECT_GE(deliverer->keys[0].at, answeredAt);
  EXPECT_GE(deliverer->keys[0].at - begin, 8s);
}

TEST_F(ZoomOnMac, ACompletionLetGoUncalledEndsTheWaitAsAWindowNotBroughtForward) {
  buildZoom(false, true);
  deliverer->dropsCompletion = true;
  auto result = await(zoom().press(ZoomKey::enlarge, 2, windowInfo(102, 402, "Browser")));
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, (ZoomPress{2, false}));
  EXPECT_EQ(deliverer->keys.size(), 2u);
}

TEST_F(ZoomOnMac, FrontmostRouteSendsNothingWhileAnotherAppIsInFront) {
  buildZoom(false, false);
  // TextPad is in front; Browser's window gets nothing.
  auto result = await(zoom().press(ZoomKey::enlarge, 2, windowInfo(102, 402, "Browser")));
  EXPECT_EQ(result, ZoomPress{});
  EXPECT_TRUE(zoomKeys().empty());
  EXPECT_EQ(zoomLines(), (std::vector<std::string>{
                             "zoom de 'Browser' não enviado · o app não está na frente e a entrega por janela não existe"}));
  EXPECT_EQ(mac->zoomSteps(102), 0);
}

TEST_F(ZoomOnMac, FrontmostRouteReachesTheAppInFrontWithoutAPauseAfter) {
  buildZoom(false, false);
  const auto begin = HostClock::now();
  HostClock::time_point lastCall{};
  auto result = await(zoom().press(ZoomKey::enlarge, 2, windowInfo(101, 401, "TextPad"),
                                   [&](int64_t) { lastCall = HostClock::now(); }));
  EXPECT_EQ(result, (ZoomPress{2, std::nullopt}));
  driver->runFor(100ms);
  EXPECT_EQ(zoomKeys(), (std::vector<std::string>{"=", "="}));
  EXPECT_EQ(lastCall - begin, 60ms);
  EXPECT_EQ(mac->zoomSteps(101), 2);
}

TEST_F(ZoomOnMac, KeysThatCannotBePostedAreNotCounted) {
  auto c = collaborators();
  c.platform = mac->platform();
  c.geometry.strandedPlacer = nullptr;
  c.geometry.zoomLedgerFile = ledgerFile;
  auto none = std::make_shared<ZoomRecordingDeliverer>();
  none->available = false;
  c.windowInput = none;
  int posted = 0;
  c.keyStroke = [&](std::string_view, const std::vector<KeyModifier>&) { return ++posted < 2; };
  engine = Engine::make(ctx, testConfig(), std::move(c));
  auto tab = textPadTab();
  awaitDone(zoom().setZoom(7, 3, false));
  EXPECT_EQ(steps(*tab), 1);
  EXPECT_EQ(storedLedger().all().at(0).steps, 1);
}

TEST_F(ZoomOnMac, ARequestWithNoRouteToTheWindowIsSummedUpAndStillTold) {
  buildZoom();
  // Browser is behind TextPad and this Mac has no per-window delivery.
  auto tab = windowTab(7, 102, 402, "Browser", "com.qorm.sim.Browser", 1);
  awaitDone(zoom().setZoom(7, 3, false));
  EXPECT_TRUE(zoomKeys().empty());
  EXPECT_EQ(steps(*tab), 1);
  EXPECT_FALSE(fs::exists(ledgerFile));
  EXPECT_EQ(zoomLines(),
            (std::vector<std::string>{
                "zoom de 'Browser' não enviado · o app não está na frente e a entrega por janela não existe",
                "zoom · aba 7 'Browser' janela 102 · 1→1 · 0 tecla(s) postada(s) · trouxe à frente: - · livro 1"}));
  EXPECT_EQ(snapshots(), 1u);
  EXPECT_EQ(toldZoom, 1);
}

// ---- A device's zoom requests -------------------------------------------------------------

TEST_F(ZoomOnMac, RequestsFollowTheWindowAndTheLedgerPressByPress) {
  buildZoom();
  auto tab = textPadTab();
  boost::asio::co_spawn(ctx, zoom().setZoom(7, 3, false), boost::asio::detached);
  // The file holds the steps posted so far, after every single press.
  driver->poll();
  EXPECT_EQ(storedLedger().all(), (std::vector<ZoomLedger::Window>{{101, 401, "com.qorm.sim.TextPad", "TextPad", 1}}));
  driver->runFor(60ms);
  EXPECT_EQ(storedLedger().all().at(0).steps, 2);
  EXPECT_EQ(steps(*tab), 2);
  driver->runFor(60ms);
  driver->runFor(200ms);
  EXPECT_EQ(storedLedger().all().at(0).steps, 3);
  EXPECT_EQ(steps(*tab), 3);
  EXPECT_EQ(mac->zoomSteps(101), 3);
  EXPECT_EQ(zoomLines(), (std::vector<std::string>{"zoom · aba 7 'TextPad' janela 101 · 0→3 · 3 tecla(s) postada(s) · "
                                                   "trouxe à frente: - · livro 3"}));
  EXPECT_EQ(snapshots(), 1u);

  // The same steps again: nothing at all.
  mac->clearPostedEvents();
  journal.clear();
  awaitDone(zoom().setZoom(7, 3, false));
  EXPECT_TRUE(zoomKeys().empty());
  EXPECT_TRUE(zoomLines().empty());
  EXPECT_EQ(snapshots(), 1u);

  // Down to -1: four presses of "-".
  awaitDone(zoom().setZoom(7, -1, false));
  driver->runFor(100ms);
  EXPECT_EQ(zoomKeys(), (std::vector<std::string>{"-", "-", "-", "-"}));
  EXPECT_EQ(steps(*tab), -1);
  EXPECT_EQ(mac->zoomSteps(101), -1);
  EXPECT_EQ(storedLedger().all().at(0).steps, -1);
  EXPECT_EQ(snapshots(), 2u);
}

TEST_F(ZoomOnMac, ResetTakesBackTheHostsOwnStepsOrAsksForTheDefaultSize) {
  buildZoom();
  auto tab = textPadTab();
  // At 0 steps: one Command-0 and its line, and a snapshot.
  awaitDone(zoom().setZoom(7, 5, true));
  driver->runFor(100ms);
  EXPECT_EQ(zoomKeys(), (std::vector<std::string>{"0"}));
  EXPECT_EQ(zoomLines(), (std::vector<std::string>{"zoom · aba 7 'TextPad' · ⌘0 · já estava na base do dono"}));
  EXPECT_EQ(snapshots(), 1u);

  // At 3 steps: three "-", no record left, and a snapshot with zoom 0.
  awaitDone(zoom().setZoom(7, 3, false));
  mac->clearPostedEvents();
  journal.clear();
  awaitDone(zoom().setZoom(7, 9, true));
  driver->runFor(100ms);
  EXPECT_EQ(zoomKeys(), (std::vector<std::string>{"-", "-", "-"}));
  EXPECT_EQ(steps(*tab), 0);
  EXPECT_EQ(mac->zoomSteps(101), 0);
  EXPECT_TRUE(storedLedger().isEmpty());
  EXPECT_EQ(zoomLines(), (std::vector<std::string>{"zoom · aba 7 'TextPad' janela 101 · 3→0 (Reset) · 3 tecla(s) "
                                                   "postada(s) · trouxe à frente: - · livro 0"}));
  EXPECT_EQ(snapshots(), 3u);
  EXPECT_EQ(toldZoom, 0);
}

TEST_F(ZoomOnMac, TheTabCountsBeyondWhatTheLedgerKeeps) {
  buildZoom();
  auto tab = textPadTab();
  awaitDone(zoom().setZoom(7, 12, false));
  EXPECT_EQ(steps(*tab), 12);
  EXPECT_EQ(storedLedger().all().at(0).steps, ZoomLedger::stepRange.upper);
}

TEST_F(ZoomOnMac, RequestsWithoutAWindowAreIgnoredSilently) {
  buildZoom();
  addTab(EngineCore::displayTabId, std::nullopt, nullptr, std::nullopt, nullptr, true, true);
  addTab(8, std::nullopt, nullptr, std::nullopt);
  for (int64_t id : {EngineCore::displayTabId, int64_t{8}, int64_t{99}}) awaitDone(zoom().setZoom(id, 2, false));
  awaitDone(zoom().setZoom(8, 0, true));
  EXPECT_TRUE(zoomKeys().empty());
  EXPECT_TRUE(logs().empty());
  EXPECT_EQ(snapshots(), 0u);
}

TEST_F(ZoomOnMac, TheRouteServesOnlyTheTabsOwnerAndNeverTheAssistant) {
  buildZoom();
  textPadTab();
  channel->authenticate(1);
  channel->name(1, "iPad");
  channel->authenticate(2);
  engine->core().withViewer(2, [](Viewer& v) { v.role = "agent"; });
  auto ask = [&](ViewerId viewer) {
    engine->core().activeViewer.set(viewer);
    engine->handle(viewer, ClientMessage(client::TabZoom{7, 2, false}));
    driver->runFor(1s);
  };
  ask(1);  // holds nothing
  ask(2);  // the assistant
  EXPECT_EQ(logs(), (std::vector<std::string>{"zoom da aba 7 ignorado · não é de iPad",
                                              "zoom da aba 7 ignorado · não é de " + engine->core().deviceName(2)}));
  tabList().ownership.with([](TabOwnership<ViewerId>& o) { o.claim(7, 1); });
  ask(1);
  EXPECT_EQ(mac->zoomSteps(101), 2);
  EXPECT_TRUE(tabList().lastInputAt.get().has_value());
}

// ---- Adopting and remembering ---------------------------------------------------------------

TEST_F(ZoomOnMac, ANewTabInheritsTheZoomOfItsWindowOrItsAppsDebt) {
  writeLedger(ZoomLedger{}
                  .remembering({101, 401, "com.qorm.sim.TextPad", "TextPad", 2})
                  .owing(3, std::string(keepingApp)));
  buildZoom();
  auto pad = textPadTab();
  zoom().adoptLedgerZoom(pad);
  EXPECT_EQ(steps(*pad), 2);
  EXPECT_EQ(zoom().zoomLedger.get().debt(std::string(keepingApp)), 3);

  auto chat = windowTab(8, 104, 404, "Claude", std::string(keepingApp));
  zoom().adoptLedgerZoom(chat);
  EXPECT_EQ(steps(*chat), 3);
  const auto stored = storedLedger();
  EXPECT_EQ(stored.debt(std::string(keepingApp)), 0);
  EXPECT_EQ(stored.all().size(), 2u);
  EXPECT_EQ(stored.all().at(1), (ZoomLedger::Window{104, 404, std::string(keepingApp), "Claude", 3}));
  EXPECT_TRUE(zoomKeys().empty());
  EXPECT_EQ(zoomLines(), (std::vector<std::string>{"zoom de 'TextPad' herdado da janela: 2 passo(s) que já estavam no Mac",
                                                   "zoom de 'Claude' herdado do app: 3 passo(s) que já estavam no Mac"}));
}

TEST_F(ZoomOnMac, AWindowRecordOfAnotherProcessIsNotInherited) {
  writeLedger(ZoomLedger{}.remembering({101, 999, "com.qorm.sim.TextPad", "TextPad", 2}));
  buildZoom();
  auto pad = textPadTab();
  zoom().adoptLedgerZoom(pad);
  EXPECT_EQ(steps(*pad), 0);
  EXPECT_TRUE(logs().empty());
}

TEST_F(ZoomOnMac, TheTargetMovesToASiblingOrTheStepsBecomeADebt) {
  addKeepingApp();
  buildZoom(true, true);
  deliverer->listed = {zoomListed(104, 404), zoomListed(105, 404)};
  auto gone = windowInfo(150, 404, "Claude");  // a window no longer on the Mac
  gone.bundleId = std::string(keepingApp);
  auto tab = addTab(8, std::nullopt, nullptr, gone);
  tab->state.with([](Tab::State& s) { s.zoomSteps = 2; });
  zoom().rememberZoom(*tab);

  auto target = zoom().zoomTarget(*tab, gone, 2);
  ASSERT_TRUE(target);
  EXPECT_EQ(target->id, 104);
  EXPECT_EQ(target->pid, 404);
  EXPECT_EQ(storedLedger().all().at(0).windowId, 150);

  deliverer->listed = {zoomListed(150, 404), zoomListed(300, 401)};
  EXPECT_FALSE(zoom().zoomTarget(*tab, gone, 2));
  EXPECT_EQ(steps(*tab), 0);
  EXPECT_TRUE(storedLedger().all().empty());
  EXPECT_EQ(storedLedger().debt(std::string(keepingApp)), 2);
  EXPECT_EQ(zoomLines().back(), "zoom de 'Claude' janela 150 (2 passo(s)) virou dívida do app · a janela fechou");

  // An app that does not keep its zoom forgets it.
  auto other = windowInfo(151, 401, "TextPad");
  other.bundleId = "com.qorm.sim.TextPad";
  auto pad = addTab(9, std::nullopt, nullptr, other);
  pad->state.with([](Tab::State& s) { s.zoomSteps = -2; });
  zoom().rememberZoom(*pad);
  EXPECT_FALSE(zoom().zoomTarget(*pad, other, -2));
  EXPECT_TRUE(storedLedger().all().empty());
  EXPECT_EQ(zoomLines().back(), "zoom de 'TextPad' (-2 passo(s)) esquecido · a janela fechou e o app não guarda o zoom");
}

TEST_F(ZoomOnMac, AReusedProcessIdIsNotTheRememberedApp) {
  buildZoom();
  struct Case {
    int64_t pid;
    std::optional<std::string> bundle;
    bool running;
  };
  for (const auto& c : std::vector<Case>{{401, "com.qorm.sim.TextPad", true},
                                         {401, std::nullopt, true},
                                         {401, "com.qorm.sim.Browser", false},
                                         {999, std::nullopt, false}})
    EXPECT_EQ(zoom().appIsRunning(c.pid, c.bundle), c.running) << c.pid << " " << c.bundle.value_or("-");
}

// ---- Settling an earlier run's zoom ---------------------------------------------------------

TEST_F(ZoomOnMac, StartTakesBackForgetsOrOwesWhatAnEarlierRunLeft) {
  addKeepingApp();
  writeLedger(ZoomLedger{}
                  .remembering({101, 401, "com.qorm.sim.TextPad", "TextPad", 2})
                  .remembering({140, 999, "com.example.Gone", "Gone", 1})
                  .remembering({150, 404, std::string(keepingApp), "Claude", -1}));
  // The earlier run's presses are still on the windows.
  mac->clearPostedEvents();
  buildZoom(true, false);
  awaitDone(zoom().settleZoomLedger());
  driver->runFor(100ms);
  EXPECT_EQ(zoomKeys(), (std::vector<std::string>{"-", "-"}));
  const auto stored = storedLedger();
  EXPECT_TRUE(stored.all().empty());
  // Without a per-window deliverer nothing lists the app's other windows: its step is owed.
  EXPECT_EQ(stored.debt(std::string(keepingApp)), -1);
  EXPECT_EQ(zoomLines(), (std::vector<std::string>{
                             "partida · zoom de 'TextPad' janela 101 · 2 de 2 passo(s) desfeitos",
                             "zoom de 'Gone' janela 140 (1 passo(s)) esquecido, o app não guarda o zoom · partida, "
                             "app fechado",
                             "zoom de 'Claude' janela 150 (-1 passo(s)) virou dívida do app · partida, janela sumiu",
                             "partida · 3 janela(s) com zoom de um host anterior acertada(s)"}));
}

TEST_F(ZoomOnMac, StartPressesOnAnotherWindowOfAnAppThatKeepsItsZoom) {
  addKeepingApp();
  writeLedger(ZoomLedger{}.remembering({150, 404, std::string(keepingApp), "Claude", 2}));
  buildZoom(true, true);
  deliverer->listed = {zoomListed(102, 402), zoomListed(105, 404)};
  awaitDone(zoom().settleZoomLedger());
  EXPECT_EQ(deliverer->activations, (std::vector<std::pair<int64_t, int64_t>>{{404, 105}}));
  EXPECT_EQ(deliverer->keys.size(), 2u);
  EXPECT_TRUE(storedLedger().isEmpty());
  EXPECT_EQ(zoomLines().at(0), "partida · zoom de 'Claude' janela 150 · 2 de 2 passo(s) desfeitos por outra janela do app");
}

TEST_F(ZoomOnMac, AnEmptyLedgerSettlesWithoutAWord) {
  buildZoom();
  awaitDone(zoom().settleZoomLedger());
  EXPECT_TRUE(mac->postedEvents().empty());
  EXPECT_TRUE(logs().empty());
}

TEST_F(ZoomOnMac, AnUnreadableLedgerIsKeptAsideAndTold) {
  std::ofstream(ledgerFile) << "{not json";
  buildZoom();
  EXPECT_TRUE(fs::exists(dir / "zoom-ledger.json.unreadable"));
  EXPECT_EQ(zoomFileText(dir / "zoom-ledger.json.unreadable"), "{not json");
  EXPECT_TRUE(zoom().zoomLedger.get().isEmpty());
  awaitDone(zoom().settleZoomLedger());
  ASSERT_EQ(logs().size(), 1u);
  EXPECT_EQ(logs()[0].rfind("livro do zoom ilegível (", 0), 0u) << logs()[0];
  EXPECT_NE(logs()[0].find(") · começando vazio"), std::string::npos);
  // The next save writes a fresh file and leaves the kept one alone.
  auto tab = textPadTab();
  awaitDone(zoom().setZoom(7, 1, false));
  EXPECT_EQ(storedLedger().all().size(), 1u);
  EXPECT_EQ(zoomFileText(dir / "zoom-ledger.json.unreadable"), "{not json");
}

TEST_F(ZoomOnMac, WithoutALedgerFileEverythingWorksInMemory) {
  buildZoom(false);
  auto tab = textPadTab();
  awaitDone(zoom().setZoom(7, 2, false));
  EXPECT_EQ(zoom().zoomLedger.get().all().at(0).steps, 2);
  EXPECT_FALSE(fs::exists(ledgerFile));
}

TEST_F(ZoomOnMac, ALedgerThatCannotBeWrittenIsToldAndKeptInMemory) {
  std::ofstream(dir / "blocker") << "a file where the ledger's folder should be";
  ledgerFile = dir / "blocker" / "zoom-ledger.json";
  buildZoom();
  auto tab = textPadTab();
  awaitDone(zoom().setZoom(7, 2, false));
  EXPECT_EQ(zoom().zoomLedger.get().all().at(0).steps, 2);
  EXPECT_TRUE(hasLineStarting("livro do zoom não gravado: "));
}

// ---- Parked tabs, quit apps ------------------------------------------------------------------

TEST_F(ZoomOnMac, AParkedTabGivesItsZoomBackAndNotesWhatWasTaken) {
  buildZoom();
  auto tab = textPadTab();
  awaitDone(zoom().setZoom(7, 2, false));
  const auto parkedAt = HostClock::now();
  tabList().parked.with([&](ParkedTabs& p) { p = p.parking(std::vector<int64_t>{7}, "iPad", parkedAt); });
  // The sweeper's step finds the due tabs and hands them to the zoom's undo.
  std::vector<std::vector<int64_t>> queued;
  TabClosing closing = tabList().closing();
  closing.queueUndoParkedZoom = [&](std::vector<int64_t> ids) { queued.push_back(std::move(ids)); };
  tabList().setClosing(closing);
  tabList().undoParkedZoom(parkedAt + 1min);
  EXPECT_TRUE(queued.empty());
  tabList().undoParkedZoom(parkedAt + ParkedTabs::zoomGrace);
  ASSERT_EQ(queued.size(), 1u);
  const auto due = queued[0];
  EXPECT_EQ(due, std::vector<int64_t>{7});
  // Marked at once: not due a second time.
  tabList().undoParkedZoom(parkedAt + ParkedTabs::zoomGrace);
  EXPECT_EQ(queued.size(), 1u);
  journal.clear();
  mac->clearPostedEvents();
  const auto before = snapshots();
  zoom().startParkedZoomUndo(due);
  driver->runFor(1s);
  EXPECT_EQ(zoomKeys(), (std::vector<std::string>{"-", "-"}));
  EXPECT_EQ(steps(*tab), 0);
  EXPECT_EQ(mac->zoomSteps(101), 0);
  EXPECT_EQ(tabList().parked.get().zoomTaken.at(7), 2);
  EXPECT_EQ(zoomLines(), (std::vector<std::string>{
                             "janela de 'TextPad' volta sem o zoom do aparelho (aba estacionada há 3 min · 2 de 2 "
                             "passo(s) desfeitos)"}));
  EXPECT_EQ(snapshots(), before + 1);
  // An empty list still ends with a snapshot.
  zoom().startParkedZoomUndo({});
  driver->runFor(100ms);
  EXPECT_EQ(snapshots(), before + 2);
}

TEST_F(ZoomOnMac, AParkedTabsZoomIsTakenBackAfterTheJobsQueuedBeforeIt) {
  buildZoom();
  auto tab = textPadTab();
  awaitDone(zoom().setZoom(7, 2, false));
  tabList().parked.with([&](ParkedTabs& p) { p = p.parking(std::vector<int64_t>{7}, "iPad", HostClock::now()); });
  mac->clearPostedEvents();
  // A job already on the engine's chain, busy for two seconds.
  engine->core().serial.enqueue([]() -> boost::asio::awaitable<void> { (void)co_await after(2s); });
  zoom().startParkedZoomUndo({7});
  driver->runFor(1s);
  EXPECT_TRUE(zoomKeys().empty()) << "pressed beside the job before it";
  EXPECT_EQ(steps(*tab), 2);
  driver->runFor(2s);
  EXPECT_EQ(zoomKeys(), (std::vector<std::string>{"-", "-"}));
  EXPECT_EQ(steps(*tab), 0);
}

TEST_F(ZoomOnMac, AHeldOrUnparkedTabKeepsItsZoom) {
  buildZoom();
  auto tab = textPadTab(2);
  awaitDone(zoom().undoParkedZoom(7));  // not parked
  tabList().parked.with([&](ParkedTabs& p) { p = p.parking(std::vector<int64_t>{7}, "iPad", HostClock::now()); });
  tabList().ownership.with([](TabOwnership<ViewerId>& o) { o.claim(7, 3); });
  awaitDone(zoom().undoParkedZoom(7));  // held
  EXPECT_EQ(steps(*tab), 2);
  EXPECT_TRUE(zoomKeys().empty());
}

TEST_F(ZoomOnMac, ADeviceBackWhileTheKeysArePressedGetsTheStepsAgain) {
  buildZoom(true, true);
  auto tab = windowTab(7, 102, 402, "Browser", "com.qorm.sim.Browser", 2);
  tabList().parked.with([&](ParkedTabs& p) { p = p.parking(std::vector<int64_t>{7}, "iPad", HostClock::now()); });
  // A second component over the same engine, whose parked tabs give the zoom back.
  std::vector<int64_t> givenBack;
  WindowZoom::Services services;
  services.windowTabs = [this] { return &tabList(); };
  services.windowInput = [this]() -> std::shared_ptr<WindowInputDelivering> { return deliverer; };
  services.windowExists = [](int64_t, int64_t) { return true; };
  services.runningBundle = [](int64_t) -> std::optional<std::string> { return "com.qorm.sim.Browser"; };
  services.giveZoomBack = [&](int64_t steps, std::shared_ptr<Tab> t) -> boost::asio::awaitable<void> {
    givenBack.push_back(steps);
    EXPECT_EQ(t.get(), tab.get());
    co_return;
  };
  auto other = WindowZoom::make(engine->core(), std::move(services));
  boost::asio::co_spawn(ctx, other->undoParkedZoom(7), boost::asio::detached);
  driver->poll();
  // The device comes back between the two presses.
  tabList().parked.with([](ParkedTabs& p) { p = p.claiming("iPad").parked; });
  driver->runFor(1s);
  EXPECT_EQ(deliverer->keys.size(), 2u);
  EXPECT_EQ(givenBack, std::vector<int64_t>{2});
  EXPECT_FALSE(tabList().parked.get().zoomTaken.count(7));
}

TEST_F(ZoomOnMac, NegativeStepsAreTakenBackWithTheOtherKey) {
  buildZoom(true, true);
  auto tab = windowTab(7, 102, 402, "Browser", "com.qorm.sim.Browser", -1);
  auto undone = await(zoom().undoZoom(tab, "teste"));
  EXPECT_EQ(undone, -1);
  ASSERT_EQ(deliverer->keys.size(), 1u);
  EXPECT_EQ(deliverer->keys[0].code, 24);
  EXPECT_EQ(steps(*tab), 0);
  EXPECT_EQ(zoomLines(), (std::vector<std::string>{
                             "janela de 'Browser' volta sem o zoom do aparelho (teste · -1 de -1 passo(s) desfeitos)"}));
}

TEST_F(ZoomOnMac, AQuitAppsZoomIsOwedOrForgotten) {
  buildZoom();
  auto keeps = windowTab(7, 160, 999, "Claude", std::string(keepingApp), 2);
  auto plain = windowTab(8, 161, 998, "Gone", "com.example.Gone", 3);
  zoom().rememberZoom(*keeps);
  zoom().rememberZoom(*plain);
  EXPECT_EQ(await(zoom().undoZoom(keeps, "x")), 0);
  EXPECT_EQ(await(zoom().undoZoom(plain, "x")), 0);
  EXPECT_EQ(steps(*keeps), 0);
  EXPECT_EQ(steps(*plain), 0);
  const auto stored = storedLedger();
  EXPECT_TRUE(stored.all().empty());
  EXPECT_EQ(stored.debt(std::string(keepingApp)), 2);
  EXPECT_TRUE(zoomKeys().empty());
  EXPECT_EQ(zoomLines(), (std::vector<std::string>{
                             "zoom de 'Claude' janela 160 (2 passo(s)) virou dívida do app · app fechado",
                             "zoom de 'Gone' janela 161 (3 passo(s)) esquecido, o app não guarda o zoom · app fechado"}));
}

TEST_F(ZoomOnMac, AnAppThatKeepsItsZoomShowsOneLevelInEveryWindow) {
  addKeepingApp();
  buildZoom(false, false);
  ASSERT_TRUE(mac->activate(404));
  driver->runFor(1s);
  auto result = await(zoom().press(ZoomKey::enlarge, 2, windowInfo(104, 404, "Claude")));
  EXPECT_EQ(result, (ZoomPress{2, std::nullopt}));
  driver->runFor(100ms);
  EXPECT_EQ(mac->zoomSteps(104), 2);
  EXPECT_EQ(mac->zoomSteps(105), 2);
  const auto opened = mac->openWindow(404, "Later");
  ASSERT_TRUE(opened);
  EXPECT_EQ(mac->zoomSteps(*opened), 2);
  // TextPad's window keeps a zoom of its own.
  EXPECT_EQ(mac->zoomSteps(101), 0);
}


// ---- Standing a tab down -------------------------------------------------------------------

// A capturer that notes every change of its width and frame rate.
class ZoomRestCapturer final : public test::NoStreamCapturer {
 public:
  std::vector<std::pair<int, int>> reconfigured;
  bool refuses = false;
  Task<CaptureResult<PixelSize>> reconfigure(int width, int fps) override {
    reconfigured.emplace_back(width, fps);
    if (refuses) co_return CaptureError::noStream;
    co_return PixelSize{width, width};
  }
};

class ZoomStandDown : public ZoomOnMac {
 protected:
  std::shared_ptr<ZoomRestCapturer> capturer = std::make_shared<ZoomRestCapturer>();
  std::vector<int64_t> thumbnails;
  bool gallery = false;
  std::set<int64_t> agentTabs;
  std::shared_ptr<WindowZoom> resting;

  void SetUp() override {
    ZoomOnMac::SetUp();
    buildZoom(false);
    WindowZoom::Services services;
    services.windowTabs = [this] { return &tabList(); };
    services.galleryIsOpen = [this] { return gallery; };
    services.agentHeldTabIds = [this] { return agentTabs; };
    services.sendLastThumbnail = [this](std::shared_ptr<Tab> t) { thumbnails.push_back(t->id); };
    resting = WindowZoom::make(engine->core(), std::move(services));
  }
  std::shared_ptr<Tab> restingTab(bool active, int64_t ladder = 0) {
    auto tab = addTab(7, std::nullopt, nullptr, windowInfo(101, 401, "TextPad"), capturer, true, active);
    tab->state.with([&](Tab::State& s) { s.resolution = ResolutionLadder(ladder, std::nullopt, std::nullopt); });
    return tab;
  }
};

TEST_F(ZoomStandDown, AnInactiveTabIsLeftAlone) {
  auto tab = restingTab(false, 2);
  awaitDone(resting->standDown(tab));
  EXPECT_TRUE(thumbnails.empty());
  EXPECT_TRUE(capturer->reconfigured.empty());
  EXPECT_EQ(tab->state.get().resolution.index(), 2);
  EXPECT_TRUE(logs().empty());
}

TEST_F(ZoomStandDown, AnUnwatchedTabRestsOnAThumbnailStream) {
  struct Case {
    bool gallery;
    bool agentHolds;
    std::pair<int, int> capture;
  };
  for (const auto& c : std::vector<Case>{{false, false, {300, 1}},
                                         {true, false, {300, 1}},
                                         {false, true, {300, 1}},
                                         {true, true, {640, 2}}}) {
    tabList().removeTab(7);
    capturer->reconfigured.clear();
    gallery = c.gallery;
    agentTabs = c.agentHolds ? std::set<int64_t>{7} : std::set<int64_t>{};
    auto tab = restingTab(true);
    awaitDone(resting->standDown(tab));
    EXPECT_FALSE(tab->isActive());
    EXPECT_EQ(capturer->reconfigured, (std::vector<std::pair<int, int>>{c.capture})) << c.gallery << c.agentHolds;
  }
  EXPECT_EQ(thumbnails, (std::vector<int64_t>{7, 7, 7, 7}));
}

TEST_F(ZoomStandDown, TheLadderGoesBackToFullSizeAndAFailedReductionIsTold) {
  capturer->refuses = true;
  auto tab = restingTab(true, 2);
  awaitDone(resting->standDown(tab));
  EXPECT_EQ(tab->state.get().resolution.index(), 0);
  const auto lines = logs();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "aba 7: resolução de volta a 100 % ao sair de cena");
  EXPECT_EQ(lines[1].rfind("erro ao reduzir a aba 7: ", 0), 0u) << lines[1];
  EXPECT_FALSE(tab->isActive());
}

}  // namespace
}  // namespace corvane::test
