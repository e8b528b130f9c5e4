// Opening Mac windows as tabs on the stand-in Mac in virtual time, with the
// recording channel: the plain road end to end through the engine's wiring,
// the answers and refusals, and the fitted road with fakes for what the
// geometry does not answer yet.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/json.hpp>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../Engine/EngineFixture.h"
#include "CorvaneCore/Services/OwnApps.h"
#include "CorvaneEngine/Capture/WindowCapturer.h"
#include "CorvaneEngine/Engine/Engine.h"
#include "CorvaneEngine/Engine/EngineSeams.h"
#include "CorvaneEngine/Tabs/WindowTabs.h"
#include "CorvaneEngine/Windows/WindowAdapter.h"
#include "platform/sim/SimMac.h"

using namespace corvane;
using namespace std::chrono_literals;
namespace json = boost::json;

namespace tab_opening_test {

constexpr ViewerId openerIpad = 1;
constexpr ViewerId openerIphone = 2;

// The default scene, plus the host's own app (pid = the host's pid) showing
// its pairing window, and a minimized TextPad window.
json::value openingScene() {
  auto scene = json::parse(platform::sim::SimMac::defaultSceneText());
  auto& apps = scene.as_object()["apps"].as_array();
  apps.push_back(json::parse(R"({"bundleId": ")" + std::string(OwnApps::hostBundleId) +
                             R"(", "name": "Vorn", "path": "/Applications/Vorn.app", "policy": "regular",
        "running": {"pid": 500},
        "windows": [{"number": 250, "title": "Pairing", "bounds": [500, 200, 420, 360], "layer": 0}]})"));
  for (auto& app : apps) {
    auto& o = app.as_object();
    if (o.at("name").as_string() != "TextPad") continue;
    o["windows"].as_array().push_back(json::parse(
        R"({"number": 105, "title": "Draft.txt", "bounds": [200, 120, 700, 500], "minimized": true})"));
  }
  return scene;
}

class TabOpeningTest : public corvane::test::EngineTest {
 protected:
  std::shared_ptr<platform::sim::SimMac> mac = platform::sim::SimMac::make(ctx);

  void SetUp() override {
    EngineTest::SetUp();
    const auto problem = mac->loadScene(openingScene());
    ASSERT_FALSE(problem) << *problem;
    build([&](Engine::Collaborators& c) { c.platform = mac->platform(); });
    person(openerIpad, "iPad");
    person(openerIphone, "iPhone");
  }
  void TearDown() override {
    engine.reset();
    driver->runFor(100ms);
  }

  void person(ViewerId id, std::optional<std::string> name) {
    channel->authenticate(id);
    if (name) channel->name(id, *name);
    engine->core().withViewer(id, [](Viewer& v) { v.protocolVersion = 4; });
  }
  WindowTabs& tabs() { return *engine->component<WindowTabs>(); }
  // The `tab` "open" request as the dispatcher routes it; runs the queued job.
  void open(ViewerId viewer, int64_t windowId, std::optional<std::string> requestId = "r1", bool takeover = false) {
    client::TabOpen m;
    m.windowId = windowId;
    m.adapt = false;
    m.areaWidth = 1024;
    m.areaHeight = 768;
    m.takeover = takeover;
    m.requestId = std::move(requestId);
    engine->core().handler(ClientKind::tabOpen)(viewer, ClientMessage{m});
    driver->runFor(3s);
  }
  std::vector<json::object> sentOfType(ViewerId to, std::string_view type) const {
    std::vector<json::object> out;
    for (auto& o : channel->objectsTo(to))
      if (o.at("type").as_string() == type) out.push_back(o);
    return out;
  }
  // Messages of a type sent to a viewer after the first `mark` sends.
  std::vector<json::object> sentSince(std::size_t mark, ViewerId to, std::string_view type) const {
    std::vector<json::object> out;
    const auto all = channel->sent();
    for (std::size_t i = mark; i < all.size(); ++i) {
      if (all[i].to != to) continue;
      auto o = json::parse(all[i].json).as_object();
      if (o.at("type").as_string() == type) out.push_back(std::move(o));
    }
    return out;
  }
  int captureStarts() const { return static_cast<int>(mac->journal("capture.start").size()); }
  bool logged(std::string_view prefix) const {
    const auto all = logs();
    return std::any_of(all.begin(), all.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
  }
  std::optional<std::string> logStarting(std::string_view prefix) const {
    for (const auto& l : logs())
      if (l.rfind(prefix, 0) == 0) return l;
    return std::nullopt;
  }
};

}  // namespace tab_opening_test

using namespace tab_opening_test;

TEST_F(TabOpeningTest, APlainWindowIsCapturedAloneAndAnnouncedActive) {
  open(openerIpad, 101);

  const auto all = tabs().tabs();
  ASSERT_EQ(all.size(), 1u);
  const auto tab = all.front();
  ASSERT_TRUE(tab->info);
  EXPECT_EQ(tab->info->id, 101);
  EXPECT_FALSE(tab->adapter);
  EXPECT_FALSE(tab->parking);
  EXPECT_EQ(tab->slot, 0);
  const auto s = tab->state.get();
  EXPECT_TRUE(s.started);
  EXPECT_TRUE(s.isActive);
  EXPECT_EQ(s.scale, 2);
  EXPECT_GT(s.fullWidth, 0);
  EXPECT_GT(s.fullHeight, 0);
  EXPECT_EQ(s.capturedScale, s.requestedScale);
  EXPECT_EQ(captureStarts(), 1);
  EXPECT_FALSE(logged("janela 101 estava minimizada")) << "a window on screen is not restored";

  EXPECT_EQ(tabs().holders(tab->id), std::vector<ViewerId>{openerIpad});
  EXPECT_EQ(engine->core().viewer(openerIpad)->focusedTab, tab->id);
  const auto announced = sentOfType(openerIpad, "tabs");
  ASSERT_FALSE(announced.empty());
  EXPECT_EQ(announced.back().at("active").as_int64(), tab->id);
  EXPECT_TRUE(sentOfType(openerIpad, "open_failed").empty());

  // A plain window's timing lists only capture and activation before the total.
  const auto line = logStarting("abrir 'TextPad': ");
  ASSERT_TRUE(line);
  EXPECT_NE(line->find("captura"), std::string::npos) << *line;
  EXPECT_NE(line->find("ativação"), std::string::npos) << *line;
  EXPECT_NE(line->find("total"), std::string::npos) << *line;
  EXPECT_EQ(line->find("display"), std::string::npos) << *line;
  EXPECT_EQ(line->find("espera"), std::string::npos) << *line;
}

TEST_F(TabOpeningTest, AnotherDeviceIsToldBusyAndTakesTheTabOver) {
  open(openerIpad, 101);
  ASSERT_EQ(tabs().tabs().size(), 1u);
  const int64_t id = tabs().tabs().front()->id;

  open(openerIphone, 101, "r2");
  const auto busy = sentOfType(openerIphone, "tab_busy");
  ASSERT_EQ(busy.size(), 1u);
  EXPECT_EQ(busy[0].at("windowId").as_int64(), 101);
  EXPECT_EQ(busy[0].at("device").as_string(), "iPad");
  EXPECT_EQ(tabs().holders(id), std::vector<ViewerId>{openerIpad});

  // Taking the Mac closes the iPad's tabs first; the iPhone's tab of the window is a new one.
  open(openerIphone, 101, "r3", /*takeover*/ true);
  EXPECT_TRUE(logged("Mac trazido para iPhone · abas zeradas"));
  ASSERT_EQ(tabs().tabs().size(), 1u) << "no second tab";
  const int64_t taken = tabs().tabs().front()->id;
  EXPECT_NE(taken, id);
  EXPECT_FALSE(tabs().tab(id));
  EXPECT_EQ(tabs().holders(taken), std::vector<ViewerId>{openerIphone});
  EXPECT_EQ(engine->core().viewer(openerIpad)->focusedTab, std::nullopt);
  EXPECT_EQ(engine->core().viewer(openerIphone)->focusedTab, taken);
  EXPECT_EQ(captureStarts(), 2);
}

TEST_F(TabOpeningTest, ASecondDeviceIsRefusedAnotherWindowAloudWhileConnectionsOfTheDriversDeviceOpenTheirOwn) {
  open(openerIpad, 101);
  ASSERT_EQ(tabs().tabs().size(), 1u);

  // Another device, another window: the Mac follows one driver, and the device is told who drives.
  open(openerIphone, 102);
  const auto busy = sentOfType(openerIphone, "tab_busy");
  ASSERT_EQ(busy.size(), 1u);
  EXPECT_EQ(busy[0].at("windowId").as_int64(), 102);
  EXPECT_EQ(busy[0].at("device").as_string(), "iPad");
  EXPECT_FALSE(logged("abertura da janela 102")) << "a refused opening is the device's answer only, no line of the host's";
  EXPECT_EQ(tabs().tabs().size(), 1u);

  // Two connections of one device drive together: each opens a window of its own as its tab.
  constexpr ViewerId secondLink = 3;
  person(secondLink, "iPad");
  for (ViewerId v : {openerIpad, secondLink})
    engine->core().withViewer(v, [](Viewer& r) { r.deviceId = std::string("ipad-1"); });
  open(secondLink, 102);
  ASSERT_EQ(tabs().tabs().size(), 2u);
  EXPECT_TRUE(sentOfType(secondLink, "tab_busy").empty());
  const auto focused = engine->core().viewer(secondLink)->focusedTab;
  ASSERT_TRUE(focused);
  const auto opened = tabs().tab(*focused);
  ASSERT_TRUE(opened && opened->info);
  EXPECT_EQ(opened->info->id, 102);
  EXPECT_NE(engine->core().viewer(openerIpad)->focusedTab, focused);
}

TEST_F(TabOpeningTest, TheAssistantTakingADevicesWindowClosesThatTabWithoutPuttingTheWindowBack) {
  open(openerIpad, 101);
  ASSERT_EQ(tabs().tabs().size(), 1u);
  const int64_t devices = tabs().tabs().front()->id;
  constexpr ViewerId her = 3;
  person(her, "Rodazi");
  engine->core().withViewer(her, [](Viewer& v) { v.role = std::string(Viewer::agentRole); });
  // Where she had moved the window from stays hers: the closing tab does not use it.
  const platform::Rect before{10, 20, 640, 480};
  tabs().agentHomes.with([&](auto& homes) { homes[101] = before; });
  // Nobody drives now: a take-over would first close every window tab with its window put back.
  engine->core().activeViewer.set(std::nullopt);
  open(her, 101, "a1", /*takeover*/ true);
  EXPECT_TRUE(logged("Rodazi toma a janela de 'TextPad' · a aba no lugar fecha e a dela abre no tamanho de trabalho"));
  EXPECT_FALSE(tabs().tab(devices));
  ASSERT_TRUE(tabs().agentHomes.get().contains(101));
  EXPECT_EQ(tabs().agentHomes.get().at(101), before);
  EXPECT_FALSE(logged("janela de 'TextPad' de volta ao tamanho de antes da Rodazi"));
}

// A home recorded for the window while the device's tab closes is newer than the one
// taken out before the close: it is kept, not overwritten by the older frame.
TEST_F(TabOpeningTest, AHomeRecordedWhileTheTakenTabClosesIsKept) {
  open(openerIpad, 101);
  ASSERT_EQ(tabs().tabs().size(), 1u);
  constexpr ViewerId her = 3;
  person(her, "Rodazi");
  engine->core().withViewer(her, [](Viewer& v) { v.role = std::string(Viewer::agentRole); });
  const platform::Rect before{10, 20, 640, 480}, newer{30, 40, 800, 600};
  tabs().agentHomes.with([&](auto& homes) { homes[101] = before; });
  // The close's own clean-up stands for work that records a new home meanwhile.
  auto closing = tabs().closing();
  bool recorded = false;
  auto destroy = closing.destroyVirtualDisplayIfUnused;
  closing.destroyVirtualDisplayIfUnused = [&, destroy](bool now) {
    recorded = true;
    tabs().agentHomes.with([&](auto& homes) { homes[101] = newer; });
    if (destroy) destroy(now);
  };
  tabs().setClosing(closing);
  engine->core().activeViewer.set(std::nullopt);
  open(her, 101, "a1", /*takeover*/ true);
  ASSERT_TRUE(recorded);
  ASSERT_TRUE(tabs().agentHomes.get().contains(101));
  EXPECT_EQ(tabs().agentHomes.get().at(101), newer);
}

TEST_F(TabOpeningTest, ADeviceOpeningTheAssistantsWindowWatchesHerTab) {
  constexpr ViewerId her = 3;
  person(her, "Rodazi");
  engine->core().withViewer(her, [](Viewer& v) { v.role = std::string(Viewer::agentRole); });
  open(her, 101, "a1");
  ASSERT_EQ(tabs().tabs().size(), 1u);
  const int64_t hers = tabs().tabs().front()->id;

  // Without taking over, the device joins her tab rather than opening a second one.
  open(openerIpad, 101);
  EXPECT_TRUE(logged("iPad assiste a aba 'TextPad' da Rodazi"));
  EXPECT_EQ(tabs().tabs().size(), 1u);
  EXPECT_EQ(engine->core().viewer(openerIpad)->focusedTab, hers);

  // Another window takes the ordinary path: she has the Mac, so the device is told so.
  open(openerIphone, 102);
  EXPECT_EQ(sentOfType(openerIphone, "tab_busy").size(), 1u);
  EXPECT_EQ(tabs().tabs().size(), 1u);
  EXPECT_FALSE(logged("iPhone assiste"));
}

TEST_F(TabOpeningTest, ADeviceTakingTheAssistantsWindowClosesHerTabAndOpensItsOwn) {
  constexpr ViewerId her = 3;
  person(her, "Rodazi");
  engine->core().withViewer(her, [](Viewer& v) { v.role = std::string(Viewer::agentRole); });
  open(her, 101, "a1");
  ASSERT_EQ(tabs().tabs().size(), 1u);
  const int64_t hers = tabs().tabs().front()->id;

  open(openerIpad, 101, "r1", /*takeover*/ true);
  EXPECT_FALSE(logged("iPad assiste"));
  ASSERT_EQ(tabs().tabs().size(), 1u);
  const auto mine = tabs().tabs().front();
  EXPECT_NE(mine->id, hers);
  EXPECT_EQ(mine->info->id, 101);
  EXPECT_EQ(tabs().holders(mine->id), std::vector<ViewerId>{openerIpad});
  EXPECT_EQ(engine->core().activeViewer.get(), openerIpad);
}

TEST_F(TabOpeningTest, WindowZeroShowsTheDesktopTabFocusedOnTheRequester) {
  open(openerIpad, EngineCore::displayTabId);
  const auto desktop = tabs().tab(EngineCore::displayTabId);
  ASSERT_TRUE(desktop);
  EXPECT_FALSE(desktop->info);
  EXPECT_EQ(engine->core().viewer(openerIpad)->focusedTab, EngineCore::displayTabId);
  EXPECT_EQ(engine->core().activeViewer.get(), openerIpad);
  EXPECT_TRUE(sentOfType(openerIpad, "open_failed").empty());
}

TEST_F(TabOpeningTest, TheAssistantsOpenedWindowIsMadeHerAppsActiveWindow) {
  constexpr ViewerId her = 3;
  person(her, "Rodazi");
  engine->core().withViewer(her, [](Viewer& v) { v.role = std::string(Viewer::agentRole); });

  open(her, 101, "a1");
  ASSERT_EQ(tabs().tabs().size(), 1u);
  ASSERT_EQ(windowInput->activations.size(), 1u);
  EXPECT_EQ(windowInput->activations[0].pid, 401);
  EXPECT_EQ(windowInput->activations[0].windowId, 101);
  windowInput->activations[0].then(ActiveWindowCheck::madeMain(true));
  const auto line = logStarting("a janela da Rodazi em 'TextPad' não era a principal do app · levantada e feita principal em ");
  ASSERT_TRUE(line);
  EXPECT_TRUE(line->ends_with(" ms, ao abrir")) << *line;

  // A device's opening leaves the Mac's windows as they are. Taking the Mac from her closed her tab.
  open(openerIpad, 102, "r1", /*takeover*/ true);
  ASSERT_EQ(tabs().tabs().size(), 1u);
  EXPECT_EQ(tabs().tabs().front()->info->id, 102);
  EXPECT_EQ(windowInput->activations.size(), 1u);
}

TEST_F(TabOpeningTest, AnExistingTabGoesByItsHolders) {
  open(openerIpad, 101);
  const int64_t id = tabs().tabs().front()->id;
  constexpr ViewerId unnamed = 3;
  person(unnamed, std::nullopt);

  struct Case {
    const char* name;
    std::vector<ViewerId> holders;
    ViewerId asker;
    bool takeover;
    std::optional<std::string> busyDevice;  // none: the asker ends up holding the tab
    std::optional<std::string> line;
  };
  const std::vector<Case> cases = {
      {"held by the asker", {openerIpad}, openerIpad, false, std::nullopt, std::nullopt},
      {"no holders", {}, openerIphone, false, std::nullopt, "aba 'TextPad' estava sem dono · adotada por iPhone"},
      {"named holder", {unnamed, openerIpad}, openerIphone, false, "iPad", "aba 'TextPad' está com iPad · perguntando"},
      {"unnamed holder", {unnamed}, openerIphone, false, "outro dispositivo", std::nullopt},
      {"takeover", {openerIpad}, openerIphone, true, std::nullopt, "aba 'TextPad' trazida para iPhone"},
  };
  for (const auto& c : cases) {
    tabs().ownership.with([&](TabOwnership<ViewerId>& o) {
      o = {};
      for (ViewerId h : c.holders) o.claim(id, h);
    });
    const auto mark = channel->sent().size();
    journal.clear();
    WindowTabs::OpenRequest r;
    r.windowId = 101;
    r.forViewer = c.asker;
    r.takeover = c.takeover;
    boost::asio::co_spawn(ctx, tabs().openTab(r), boost::asio::detached);
    driver->runFor(1s);
    const auto busy = sentSince(mark, c.asker, "tab_busy");
    if (c.busyDevice) {
      ASSERT_EQ(busy.size(), 1u) << c.name;
      EXPECT_EQ(busy[0].at("device").as_string(), *c.busyDevice) << c.name;
    } else {
      EXPECT_TRUE(busy.empty()) << c.name;
      const auto held = tabs().holders(id);
      EXPECT_TRUE(std::find(held.begin(), held.end(), c.asker) != held.end()) << c.name;
      EXPECT_EQ(engine->core().viewer(c.asker)->focusedTab, id) << c.name;
    }
    if (c.line) EXPECT_TRUE(logged(*c.line)) << c.name;
    EXPECT_EQ(tabs().tabs().size(), 1u) << c.name;
  }
  EXPECT_EQ(captureStarts(), 1);
}

// A tab parked for a device that left and then opened by another device is the opener's: the
// absent device's return does not take it along, and the end of that device's wait does not close it.
TEST_F(TabOpeningTest, AParkedTabThatAnotherDeviceOpensNoLongerWaitsForTheDeviceThatLeft) {
  open(openerIpad, 101);
  ASSERT_EQ(tabs().tabs().size(), 1u);
  const int64_t id = tabs().tabs().front()->id;
  const std::vector<int64_t> ids{id};
  constexpr ViewerId ipadAgain = 3;
  person(ipadAgain, "iPad");

  struct Case {
    const char* name;
    std::function<void()> later;  // what happens to the iPad's wait afterwards
    const char* notLogged;
  };
  const std::vector<Case> cases = {
      {"the iPad comes back", [&] { tabs().reclaimParkedTabs("ipad-1", ipadAgain); }, "1 aba(s) devolvida(s) a iPad"},
      {"the iPad's wait runs out",
       [&] { tabs().closeExpiredParkedTabs(HostClock::now() + ParkedTabs::lifetime + 1s); },
       "1 aba(s) estacionada(s) expiraram · fechando"},
  };
  // The iPhone takes the tab by opening its window, or by activating the tab by its id.
  for (const bool byTabId : {false, true})
    for (const auto& c : cases) {
      const std::string name = std::string(c.name) + (byTabId ? " (activated by id)" : " (window opened)");
      // The iPad's connection left: the tab is parked for its device and held by nobody.
      tabs().ownership.set({});
      engine->core().activeViewer.set(std::nullopt);
      tabs().parked.set({});
      tabs().parked.with([&](ParkedTabs& p) { p = p.parking(ids, "ipad-1", HostClock::now()); });
      ASSERT_EQ(tabs().parkedDevice(id), "ipad-1") << name;
      journal.clear();

      if (byTabId) {
        engine->core().handler(ClientKind::tabActivate)(openerIphone, ClientMessage{client::TabActivate{id}});
      } else {
        WindowTabs::OpenRequest r;
        r.windowId = 101;
        r.forViewer = openerIphone;
        boost::asio::co_spawn(ctx, tabs().openTab(r), boost::asio::detached);
      }
      driver->runFor(1s);
      if (!byTabId) ASSERT_TRUE(logged("aba 'TextPad' estava sem dono · adotada por iPhone")) << name;
      EXPECT_EQ(tabs().parkedDevice(id), std::nullopt) << name;
      EXPECT_TRUE(tabs().parked.get().isEmpty()) << name;

      c.later();
      driver->runFor(1s);
      ASSERT_TRUE(tabs().tab(id)) << name;
      EXPECT_EQ(tabs().holders(id), std::vector<ViewerId>{openerIphone}) << name;
      EXPECT_FALSE(logged(c.notLogged)) << name;
    }
}

TEST_F(TabOpeningTest, AMissingWindowIsAnsweredAfterFiveListingsAndFourWaits) {
  const auto before = HostClock::now();
  std::optional<HostClock::time_point> answeredAt;
  client::TabOpen m;
  m.windowId = 99999;
  m.adapt = false;
  m.requestId = "r1";
  engine->core().handler(ClientKind::tabOpen)(openerIpad, ClientMessage{m});
  engine->probeQueue([&] { answeredAt = HostClock::now(); });
  driver->runFor(3s);

  const auto failed = sentOfType(openerIpad, "open_failed");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].at("id").as_string(), "r1");
  EXPECT_EQ(failed[0].at("windowId").as_int64(), 99999);
  EXPECT_EQ(failed[0].at("reason").as_string(), "window 99999 is not on the Mac any more");
  EXPECT_TRUE(logged("janela 99999 não encontrada"));
  ASSERT_TRUE(answeredAt);
  EXPECT_EQ(*answeredAt - before, 1000ms) << "four waits of 0.25 s";
  EXPECT_TRUE(tabs().tabs().empty());
}

TEST_F(TabOpeningTest, AMinimizedWindowIsRestoredAndOpened) {
  open(openerIpad, 105);
  EXPECT_TRUE(logged("janela 105 estava minimizada · restaurando"));
  const auto all = tabs().tabs();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all.front()->info->id, 105);
  EXPECT_TRUE(all.front()->isStarted());
}

// When the app's windows cannot tell their numbers, the one window cannot be
// found: the app's minimized windows are restored instead of reopening it.
TEST_F(TabOpeningTest, AMinimizedWindowWhoseElementCannotBeFoundIsRestoredThroughItsApp) {
  mac->setWindowUnnumbered(105, true);
  open(openerIpad, 105);
  EXPECT_TRUE(logged("janela 105 estava minimizada · restaurando"));
  EXPECT_FALSE(logged("'TextPad' está sem janela viva"));
  const auto all = tabs().tabs();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all.front()->info->id, 105);
  EXPECT_TRUE(all.front()->isStarted());
}

TEST_F(TabOpeningTest, AFailedCaptureLeavesNoTabAndKeepsTheDrawnId) {
  mac->inject("capture.start", platform::sim::Fault{-3801, "refused", 1});
  open(openerIpad, 101);
  const auto failed = sentOfType(openerIpad, "open_failed");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].at("reason").as_string(), "the window of 'TextPad' could not be captured");
  EXPECT_EQ(failed[0].at("id").as_string(), "r1");
  EXPECT_TRUE(logged("erro ao capturar 'TextPad': "));
  EXPECT_TRUE(tabs().tabs().empty());
  EXPECT_TRUE(tabs().holders(1).empty());

  open(openerIpad, 101);
  ASSERT_EQ(tabs().tabs().size(), 1u);
  EXPECT_EQ(tabs().tabs().front()->id, 2) << "the failed opening's id is not given back";
}

TEST_F(TabOpeningTest, TheHostsOwnPairingWindowIsRefusedBeforeAnythingMoves) {
  const auto pairing = mac->windowNamed("Pairing");
  ASSERT_TRUE(pairing);
  open(openerIpad, *pairing);
  const auto failed = sentOfType(openerIpad, "open_failed");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].at("reason").as_string(), "this window can't be shown on a device");
  EXPECT_EQ(failed[0].at("windowId").as_int64(), int64_t(*pairing));
  EXPECT_TRUE(logged("janela " + std::to_string(*pairing) + " de 'Vorn' não pode ser espelhada"));
  EXPECT_FALSE(logged("janela " + std::to_string(*pairing) + " estava minimizada"));
  EXPECT_EQ(captureStarts(), 0);
  EXPECT_TRUE(tabs().tabs().empty());
}

TEST_F(TabOpeningTest, TheAnswerRuleForFailedOpenings) {
  constexpr ViewerId agent = 4;
  person(agent, "Rodazi");
  engine->core().withViewer(agent, [](Viewer& v) { v.role = std::string(Viewer::agentRole); });
  struct Case {
    std::optional<ViewerId> viewer;
    std::optional<std::string> requestId;
    std::optional<std::string> sent;  // the echoed id; none: nothing is sent
  };
  const std::vector<Case> cases = {
      {std::nullopt, "x", std::nullopt},
      {openerIpad, "r9", "r9"},
      {openerIpad, std::nullopt, ""},
      {agent, std::nullopt, std::nullopt},
      {agent, "a1", "a1"},
  };
  for (const auto& c : cases) {
    const auto mark = channel->sent().size();
    tabs().tellOpenFailed(c.viewer, c.requestId, std::nullopt, 7, "why");
    const auto to = c.viewer.value_or(openerIpad);
    const auto failed = sentSince(mark, to, "open_failed");
    if (!c.sent) {
      EXPECT_EQ(channel->sent().size(), mark) << c.requestId.value_or("-");
      continue;
    }
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].at("id").as_string(), *c.sent);
    EXPECT_EQ(failed[0].at("windowId").as_int64(), 7);
    EXPECT_FALSE(failed[0].contains("bundleId"));
  }
}

TEST_F(TabOpeningTest, ACancellationIsUsedUpOnceAndClearedByANewRequest) {
  const auto key = CancelledLaunches::openKey(101, openerIpad);
  tabs().cancelledOpens.with([&](CancelledLaunches& c) { c = c.marking(key, HostClock::now()); });
  EXPECT_FALSE(tabs().openCancelled(101, std::nullopt, WindowTabs::startStep));
  EXPECT_TRUE(logs().empty());
  EXPECT_TRUE(tabs().openCancelled(101, openerIpad, WindowTabs::startStep));
  EXPECT_TRUE(logged("abertura da janela 101 cancelada antes de começar · nada foi movido"));
  EXPECT_FALSE(tabs().openCancelled(101, openerIpad, WindowTabs::startStep));

  // A fresh request clears an earlier cancel, so the window opens.
  tabs().cancelledOpens.with([&](CancelledLaunches& c) { c = c.marking(key, HostClock::now()); });
  open(openerIpad, 101);
  EXPECT_EQ(tabs().tabs().size(), 1u);
}

TEST_F(TabOpeningTest, AFloatingWindowOverItsAppsTabIsRefusedForADeviceOnly) {
  open(openerIpad, 101);
  ASSERT_EQ(tabs().tabs().size(), 1u);
  const int64_t textPad = tabs().tabs().front()->info->pid;
  constexpr ViewerId agent = 4;
  person(agent, "Rodazi");
  engine->core().withViewer(agent, [](Viewer& v) { v.role = std::string(Viewer::agentRole); });

  auto o = tabs().opening();
  o.verdict = [&](int64_t id) -> std::optional<TabOpening::Verdict> {
    if (id != 102 && id != 103) return std::nullopt;
    TabOpening::Verdict v;
    v.pid = id == 102 ? textPad : 9999;  // 103: an app without a tab
    v.layer = 0;
    v.frame = {100, 100, 400, 300};
    v.kind = WindowKind::tool;
    return v;
  };
  tabs().setOpening(o);

  struct Case {
    int64_t window;
    ViewerId asker;
    bool refused;
  };
  for (const Case c : {Case{102, openerIphone, true}, Case{102, agent, false}, Case{103, openerIphone, false},
                       Case{104, openerIphone, false}}) {
    const auto mark = channel->sent().size();
    EXPECT_EQ(tabs().refusesAsFloating(c.window, c.asker, {}, std::string("f1")), c.refused) << c.window;
    const auto failed = sentSince(mark, c.asker, "open_failed");
    EXPECT_EQ(failed.size(), c.refused ? 1u : 0u) << c.window;
    if (c.refused && !failed.empty())
      EXPECT_EQ(failed[0].at("reason").as_string(), "the window opens floating over its app's tab");
  }
  EXPECT_TRUE(logged("janela 102 · ferramenta sobre a aba do app · não abre aba (flutuante)"));
}
