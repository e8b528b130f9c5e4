// Her hold on the windows she worked in after a turn, over a fake worker in
// virtual time: her connection goes idle holding two window tabs (and the
// desktop's), the hold is told to every viewer, ends by its timer, by the owner
// taking over or by her acting again, and a device may take one held window.
#include <gtest/gtest.h>

#include <chrono>
#include <map>

#include "../Agent/FakeAgentWorker.h"
#include "../Sessions/SessionFixture.h"
#include "CorvaneEngine/Input/ViewerInput.h"
#include "CorvaneEngine/Rodazi/AgentIntegration.h"
#include "CorvaneEngine/Sessions/PresenceKeeper.h"
#include "CorvaneEngine/Tabs/Tab.h"
#include "CorvaneEngine/Tabs/WindowTabs.h"
#include "CorvaneEngine/Windows/WindowInput.h"

namespace corvane::test {
namespace agent_hold_test {

constexpr ViewerId phone = 1, her = 3;

DaemonConfig holdConfig(int64_t minutes) {
  return DaemonConfig("0123456789abcdef0123", "127.0.0.1", 4820, 60, 1000, 0.6, 8'000'000, std::nullopt, 180, minutes);
}

class AgentHoldTest : public SessionTest {
 protected:
  std::shared_ptr<FakeAgentWorker> worker = std::make_shared<FakeAgentWorker>();
  std::vector<std::optional<AgentPointerSighting>> pointers;
  int tabLists = 0;
  // For each line logged, which of the window tabs 7 and 8 still existed then.
  std::map<std::string, std::pair<bool, bool>> tabsAtLine;

  void SetUp() override { build(10); }

  void build(int64_t holdMinutes) {
    Engine::Collaborators c;
    channel = std::make_shared<SessionChannel>();
    c.server = channel;
    c.sleepAssertions = assertions;
    c.assistant.agentWorker = worker;
    engine.reset();
    engine = Engine::make(ctx, holdConfig(holdMinutes), std::move(c));
    engine->callbacks().onLog = [this](const std::string& l) {
      lines.push_back(l);
      tabsAtLine[l] = {tabs().tab(7) != nullptr, tabs().tab(8) != nullptr};
    };
    engine->callbacks().onAgentPointer = [this](const std::optional<AgentPointerSighting>& p) {
      pointers.push_back(p);
    };
    engine->callbacks().onTabs = [this](int64_t, const std::vector<TabInfo>&) { ++tabLists; };
    connect(phone, "iPhone", std::nullopt, "phone-1");
    connectAgent(her);
    // Her desktop tab and two windows: TextPad as tab 7, Maps as tab 8.
    tabs().ownership.with([](TabOwnership<ViewerId>& o) { o.claim(EngineCore::displayTabId, her); });
    addWindowTab(7, 701, "TextPad");
    addWindowTab(8, 801, "Maps");
  }

  void addWindowTab(int64_t tabId, int64_t windowId, std::string app) {
    Tab::Fixed f;
    f.id = tabId;
    WindowInfo w;
    w.id = windowId;
    w.pid = 500 + tabId;
    w.app = std::move(app);
    f.info = w;
    tabs().appendTab(std::make_shared<Tab>(std::move(f), Tab::State{}));
    tabs().ownership.with([&](TabOwnership<ViewerId>& o) { o.claim(tabId, her); });
  }
  WindowTabs& tabs() { return *engine->component<WindowTabs>(); }
  AgentIntegration& agent() { return *engine->component<AgentIntegration>(); }
  PresenceKeeper::AgentHold hold() { return engine->component<PresenceKeeper>()->agentHold().get(); }
  std::vector<int64_t> lastHolding(ViewerId to) {
    const auto holding = of(to, "agent_holding");
    std::vector<int64_t> out;
    if (holding.empty()) return out;
    for (const auto& id : holding.back().at("windows").as_array()) out.push_back(id.as_int64());
    return out;
  }
  void idle() {
    say(her, client::AgentIdle{});
    driver->runFor(std::chrono::milliseconds(10));
  }
};

// The held apps walk every held tab in list order, her desktop tab too, which reads "Zuro".
TEST_F(AgentHoldTest, TheHeldAppsNameHerDesktopTabToo) {
  Tab::Fixed desk;
  desk.id = EngineCore::displayTabId;
  tabs().appendTab(std::make_shared<Tab>(std::move(desk), Tab::State{}));
  idle();
  ASSERT_TRUE(agent().agentIsHolding());
  EXPECT_EQ(agent().agentHeldApps(), (std::vector<std::string>{"TextPad", "Maps", "Zuro"}));
  EXPECT_EQ(agent().heldWindowIds(), (std::vector<int64_t>{701, 801})) << "a tab without a window has no window id";
}

TEST_F(AgentHoldTest, IdleHoldsHerWindowsAndTellsEveryViewer) {
  core().withViewer(her, [](Viewer& v) { v.focusedTab = 8; });
  idle();
  EXPECT_TRUE(logged("Rodazi parou · segurando 2 janela(s) por até 10 min"));
  EXPECT_TRUE(agent().agentIsHolding());
  EXPECT_EQ(hold().lastFocus, 8) << "the tab she looked at comes back first";
  EXPECT_FALSE(core().viewer(her)->focusedTab);
  EXPECT_TRUE(hold().cancelTimer) << "the hold's timer runs";
  for (ViewerId to : {phone, her}) EXPECT_EQ(lastHolding(to), (std::vector<int64_t>{701, 801})) << to;
  EXPECT_GE(tabLists, 1) << "the application's tab list follows";
  EXPECT_EQ(agent().agentHeldApps(), (std::vector<std::string>{"TextPad", "Maps"}));
  EXPECT_EQ(engine->agentHeldApps(), agent().agentHeldApps()) << "what the application's widget reads";
  EXPECT_TRUE(pointers.empty()) << "her arrow stays while she holds";

  // From a device, the same report changes nothing.
  lines.clear();
  say(phone, client::AgentIdle{});
  EXPECT_TRUE(lines.empty());
}

TEST_F(AgentHoldTest, TheFocusElsewhereGivesTheSmallestTabAndASeatSheHeldIsFreed) {
  core().withViewer(her, [](Viewer& v) { v.focusedTab = EngineCore::displayTabId; });
  core().activeViewer.set(her);
  idle();
  EXPECT_EQ(hold().lastFocus, 7);
  EXPECT_FALSE(core().activeViewer.get());
  EXPECT_TRUE(logged("Rodazi parou · Mac livre · segurando 2 janela(s) por até 10 min"));
}

TEST_F(AgentHoldTest, OnlyTheDesktopHoldsNothingAndHidesHerArrow) {
  tabs().ownership.with([](TabOwnership<ViewerId>& o) {
    o.release(7, her);
    o.release(8, her);
  });
  auto& input = *engine->component<ViewerInput>();
  input.agentArrowShown.set(true);
  input.agentArrowAt.set(platform::Point{10, 20});
  core().activeViewer.set(her);
  idle();
  EXPECT_TRUE(logged("Rodazi parou · Mac livre"));
  EXPECT_FALSE(agent().agentIsHolding());
  EXPECT_EQ(hold().lastFocus, std::nullopt);
  EXPECT_FALSE(input.agentArrowShown.get());
  EXPECT_FALSE(input.agentArrowAt.get());
  ASSERT_EQ(pointers.size(), 1u);
  EXPECT_FALSE(pointers[0]);
  ASSERT_EQ(of(phone, "agent_holding").size(), 1u);
  EXPECT_TRUE(lastHolding(phone).empty());
}

TEST_F(AgentHoldTest, TheTimerClosesHerTabsInOrderEachAfterItsLastPicture) {
  idle();
  driver->runFor(std::chrono::minutes(9));
  EXPECT_TRUE(agent().agentIsHolding()) << "not before the hold time";
  driver->runFor(std::chrono::minutes(2));
  EXPECT_TRUE(logged("Rodazi soltou 2 janela(s) por inatividade (10 min)"));
  EXPECT_FALSE(agent().agentIsHolding());
  EXPECT_FALSE(tabs().tab(7));
  EXPECT_FALSE(tabs().tab(8));
  // Tab 7's picture was sought while both were open; tab 8's after 7 had closed.
  // (These tabs have no capturer, so no picture is found: the line says so.)
  const auto first = tabsAtLine.find("Rodazi: sem quadro da aba 'TextPad' para guardar na conversa");
  const auto second = tabsAtLine.find("Rodazi: sem quadro da aba 'Maps' para guardar na conversa");
  ASSERT_NE(first, tabsAtLine.end());
  ASSERT_NE(second, tabsAtLine.end());
  EXPECT_EQ(first->second, (std::pair<bool, bool>{true, true}));
  EXPECT_EQ(second->second, (std::pair<bool, bool>{false, true}));
  EXPECT_TRUE(lastHolding(phone).empty());
  EXPECT_TRUE(engine->agentHeldApps().empty());
}

// The hold counts a sleep of the Mac: one the Mac slept through ends at wake.
TEST_F(AgentHoldTest, AHoldTheMacSleptThroughEndsAtWake) {
  idle();
  driver->runFor(std::chrono::minutes(2));
  driver->sleepMachine(std::chrono::minutes(9));
  driver->runFor(std::chrono::seconds(1));
  EXPECT_FALSE(agent().agentIsHolding());
  EXPECT_TRUE(logged("Rodazi soltou 2 janela(s) por inatividade (10 min)"));
}

TEST_F(AgentHoldTest, ASecondIdleRearmsTheTimerAndZeroMinutesEndsTheHoldAtOnce) {
  idle();
  driver->runFor(std::chrono::minutes(8));
  idle();
  driver->runFor(std::chrono::minutes(8));
  EXPECT_TRUE(agent().agentIsHolding()) << "the first timer was cancelled";
  driver->runFor(std::chrono::minutes(3));
  EXPECT_FALSE(agent().agentIsHolding());
  EXPECT_EQ(loggedCount("Rodazi soltou 2 janela(s) por inatividade (10 min)"), 1u);

  build(0);
  lines.clear();
  idle();
  EXPECT_TRUE(logged("Rodazi parou · segurando 2 janela(s) por até 0 min"));
  EXPECT_TRUE(logged("Rodazi soltou 2 janela(s) por inatividade (0 min)"));
  EXPECT_FALSE(tabs().tab(7));
}

TEST_F(AgentHoldTest, ActingAgainReturnsToHerLastWindow) {
  core().withViewer(her, [](Viewer& v) { v.focusedTab = 8; });
  idle();
  say(her, client::AgentProgress{"vorn_click", ""});
  driver->runFor(std::chrono::milliseconds(10));
  EXPECT_TRUE(logged("Rodazi voltou a 'Maps'"));
  EXPECT_FALSE(agent().agentIsHolding());
  EXPECT_EQ(core().viewer(her)->focusedTab, 8);
  EXPECT_TRUE(lastHolding(phone).empty());
  // The timer was cancelled: nothing closes later.
  driver->runFor(std::chrono::minutes(11));
  EXPECT_TRUE(tabs().tab(8));

  // Acting while nothing is held says nothing.
  lines.clear();
  say(her, client::AgentProgress{"vorn_click", ""});
  EXPECT_FALSE(logged("Rodazi voltou ao trabalho"));
}

TEST_F(AgentHoldTest, APersonTakesOneHeldWindowThenTheLast) {
  idle();
  agent().releaseAgent(7, phone);
  EXPECT_TRUE(logged("iPhone tomou 'TextPad' da Rodazi"));
  EXPECT_TRUE(agent().agentIsHolding());
  EXPECT_EQ(lastHolding(phone), (std::vector<int64_t>{801}));
  EXPECT_FALSE(agent().agentHeldTabIds().contains(7));

  core().withViewer(her, [](Viewer& v) { v.focusedTab = 8; });
  agent().releaseAgent(8, phone);
  EXPECT_FALSE(agent().agentIsHolding()) << "the last one ends the hold";
  EXPECT_FALSE(hold().cancelTimer);
  EXPECT_FALSE(core().viewer(her)->focusedTab);
  EXPECT_TRUE(lastHolding(phone).empty());
  const auto note = agent().takeAgentTakeoverNote();
  ASSERT_TRUE(note);
  EXPECT_EQ(note->apps, (std::vector<std::string>{"TextPad", "Maps"}));
}

TEST_F(AgentHoldTest, TheOwnerTakingOverLetsHerHeldWindowsGoButNeverTheDesktop) {
  // Her link is gone but its record still holds the tabs: nobody to cut off, nothing to tell.
  idle();
  channel->close(her);
  lines.clear();
  agent().takeOverFromAgent();
  driver->runFor(std::chrono::milliseconds(10));
  EXPECT_TRUE(logged("Take over pedido · sem turno · 0 conexão(ões) dela · 2 janela(s) segura(s)"));
  EXPECT_TRUE(logged("Rodazi soltou 2 janela(s) o dono assumiu"));
  EXPECT_FALSE(disconnected(her));
  EXPECT_FALSE(agent().agentIsHolding());
  EXPECT_FALSE(tabs().tab(7));
  EXPECT_FALSE(tabs().tab(8));
  for (const auto& e : of(phone, "agent_event")) EXPECT_NE(textOf(e, "kind"), "taken_over");
  EXPECT_TRUE(agent().agentHeldTabIds().contains(EngineCore::displayTabId)) << "the desktop tab is never let go";
}

// Per-window input that moves the real pointer: the owner's own input pauses her.
struct PointerMovingInput final : WindowInputDelivering {
  bool isAvailable() const override { return true; }
  bool movesCursor() const override { return true; }
  std::vector<WindowTarget> windows() override { return {}; }
  void move(const WindowTarget&, platform::Point) override {}
  void tap(const WindowTarget&, platform::Point, int64_t, uint64_t, HostClock::duration, Then, Then) override {}
  void rightClick(const WindowTarget&, platform::Point, HostClock::duration, Then) override {}
  void drag(const WindowTarget&, WindowDragPhase, platform::Point, uint64_t) override {}
  void scroll(const WindowTarget&, platform::Point, double, double) override {}
  void key(uint16_t, std::optional<std::u16string>, uint64_t, int64_t) override {}
  void text(const std::string&, int64_t) override {}
  void makeActive(int64_t, int64_t, Checked) override {}
};

TEST_F(AgentHoldTest, TheApplicationHearsWhoHasTheMacAndTheWidgetLetsHerGoOnAtOnce) {
  Engine::Collaborators c;
  channel = std::make_shared<SessionChannel>();
  c.server = channel;
  c.sleepAssertions = assertions;
  c.assistant.agentWorker = worker;
  c.windowInput = std::make_shared<PointerMovingInput>();
  engine.reset();
  engine = Engine::make(ctx, testConfig(), std::move(c));
  engine->callbacks().onLog = [this](const std::string& l) { lines.push_back(l); };
  std::vector<OwnerPhase> phases;
  engine->callbacks().onOwnerPresence = [&](const OwnerPresence& p) { phases.push_back(p.phase); };

  auto& presence = *engine->component<PresenceKeeper>();
  // Her start is no pause or resume: only the owner's taking the Mac is reported.
  presence.agentStarted();
  presence.ownerInput();
  EXPECT_EQ(phases, (std::vector<OwnerPhase>{OwnerPhase::ownerHasMac}));
  driver->runFor(std::chrono::seconds(3));
  engine->continueAgentNow();
  EXPECT_EQ(phases.back(), OwnerPhase::agentActing);
  EXPECT_TRUE(logged("Rodazi retoma após 3 s (continue)"));
  // Nothing to continue: nothing reported.
  const auto reports = phases.size();
  engine->continueAgentNow();
  EXPECT_EQ(phases.size(), reports);
}

}  // namespace agent_hold_test
}  // namespace corvane::test
