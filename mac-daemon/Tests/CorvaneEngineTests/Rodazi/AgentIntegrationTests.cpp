// The assistant's side of the engine over a small tab list: two connections of
// hers and a device, the desktop tab among her tabs, and the lookups the tab
// code, the gallery and the snapshot ask of her.
#include "CorvaneEngine/Rodazi/AgentIntegration.h"

#include <gtest/gtest.h>

#include "../Sessions/SessionFixture.h"
#include "CorvaneEngine/Input/AgentAiming.h"
#include "CorvaneEngine/Input/ViewerInput.h"
#include "CorvaneEngine/Sessions/PresenceKeeper.h"
#include "CorvaneEngine/Tabs/Tab.h"
#include "CorvaneEngine/Tabs/WindowTabs.h"
#include "CorvaneEngine/Video/VideoDelivery.h"

namespace corvane::test {
namespace agent_integration_test {

constexpr ViewerId device = 1, her = 3, alsoHer = 4, companion = 5, lookalike = 6;

class AgentIntegrationTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    connect(device, "iPad", std::nullopt, "ipad-1");
    connectAgent(her);
    connectAgent(alsoHer);
    connect(companion, "Rodazi no Mac", std::string(Viewer::localRole));
    connect(lookalike, "Agente", std::string("Agent"));

    // 0: the desktop, hers. 1: her window, captured wider than it is shown.
    // 2: the device's. 3: shared by her second connection and the device,
    // captured at its nominal width. 4: a window tab nobody holds.
    add(0, std::nullopt, {}, {her});
    add(1, window(101, "TextPad", "Draft.txt"), size(1600, 1000, 1024), {her}, "Draft.txt — Edited");
    add(2, window(102, "Mail", "Inbox"), size(800, 600, 800), {device, companion, lookalike});
    add(3, window(103, "Notes", "Shopping"), size(900, 600, 900), {alsoHer, device});
    add(4, window(104, "Maps", "Lisboa"), size(640, 480, 640), {});
  }

  static WindowInfo window(int64_t id, std::string app, std::string title) {
    WindowInfo w;
    w.id = id;
    w.pid = 400 + id;
    w.app = std::move(app);
    w.title = std::move(title);
    return w;
  }
  static Tab::State size(int64_t fullWidth, int64_t fullHeight, int64_t nominalWidth) {
    Tab::State s;
    s.started = true;
    s.fullWidth = fullWidth;
    s.fullHeight = fullHeight;
    s.nominalWidth = nominalWidth;
    return s;
  }
  void add(int64_t id, std::optional<WindowInfo> info, Tab::State state, std::vector<ViewerId> holders,
           std::optional<std::string> liveTitle = std::nullopt) {
    Tab::Fixed f;
    f.id = id;
    f.info = std::move(info);
    auto tab = std::make_shared<Tab>(std::move(f), state);
    tab->liveTitle.set(std::move(liveTitle));
    tabs().appendTab(tab);
    tabs().ownership.with([&](TabOwnership<ViewerId>& o) {
      for (ViewerId v : holders) o.claim(id, v);
    });
  }
  WindowTabs& tabs() { return *engine->component<WindowTabs>(); }
  AgentIntegration& agent() { return *engine->component<AgentIntegration>(); }
  static std::optional<int64_t> idOf(const std::shared_ptr<Tab>& tab) {
    return tab ? std::optional<int64_t>(tab->id) : std::nullopt;
  }
};

TEST_F(AgentIntegrationTest, HerTabsAreWhatHerConnectionsHoldTheDesktopIncluded) {
  // Only the exact role counts: not the companion, not a look-alike role.
  EXPECT_EQ(agent().agentConnections(), (std::vector<ViewerId>{her, alsoHer}));
  const std::set<int64_t> hers{0, 1, 3};
  EXPECT_EQ(agent().agentHeldTabIds(), hers);
  EXPECT_EQ(agent().agentTabIds(), hers);
  // The input handlers ask the same of her side.
  EXPECT_EQ(engine->component<ViewerInput>()->agent().agentHeldTabIds(), hers);

  // A connection that leaves takes its tabs out of hers.
  tabs().ownership.with([](TabOwnership<ViewerId>& o) { o.forget(alsoHer); });
  EXPECT_EQ(agent().agentHeldTabIds(), (std::set<int64_t>{0, 1}));
  core().removeViewer(her);
  core().removeViewer(alsoHer);
  EXPECT_TRUE(agent().agentHeldTabIds().empty());
  EXPECT_TRUE(agent().agentTabIds().empty());
}

TEST_F(AgentIntegrationTest, HerWindowListSkipsTheDesktopAndTellsEachPicturesSize) {
  const std::vector<AgentWindowInfo> expected{
      {1, 101, "TextPad", "Draft.txt — Edited", 1024, 640},
      {3, 103, "Notes", "Shopping", 900, 600},
  };
  EXPECT_EQ(agent().agentWindowInfos(), expected);

  // The snapshot every viewer gets carries the same list, the companion too.
  tabs().broadcastSnapshot();
  for (ViewerId to : {device, companion}) {
    const auto windows = of(to, "agent_windows");
    ASSERT_FALSE(windows.empty()) << to;
    const auto& items = windows.back().at("items").as_array();
    ASSERT_EQ(items.size(), 2u) << to;
    EXPECT_EQ(items[0].at("tab").as_int64(), 1);
    EXPECT_EQ(items[0].at("width").as_int64(), 1024);
    EXPECT_EQ(items[1].at("windowId").as_int64(), 103);
  }
}

TEST_F(AgentIntegrationTest, APicturesSizeIsItsNominalWidthWithTheHeightScaledAndRounded) {
  struct Row {
    int64_t fullWidth, fullHeight, nominalWidth;
    std::pair<int64_t, int64_t> size;
  };
  const std::vector<Row> rows{
      {1600, 1000, 1024, {1024, 640}},
      {1366, 768, 1024, {1024, 576}},  // 575.7
      {1366, 768, 1000, {1000, 562}},  // 562.2
      {4, 1, 2, {2, 1}},               // half way: away from zero
      {1024, 700, 1024, {1024, 700}},  // captured at its nominal width
      {0, 500, 1024, {0, 500}},        // nothing captured yet: as it is
      {-3, 500, 1024, {-3, 500}},
  };
  for (const auto& r : rows)
    EXPECT_EQ(Tab::nominalSize(size(r.fullWidth, r.fullHeight, r.nominalWidth)), r.size)
        << r.fullWidth << "×" << r.fullHeight << " at " << r.nominalWidth;
}

TEST_F(AgentIntegrationTest, HerTabOfAWindowAndAnothersTabOfIt) {
  struct Showing {
    int64_t window;
    std::optional<int64_t> tab;
  };
  for (const auto& r : std::vector<Showing>{{101, 1}, {103, 3}, {102, std::nullopt}, {104, std::nullopt},
                                            {0, std::nullopt}, {999, std::nullopt}})
    EXPECT_EQ(idOf(agent().agentTab(r.window)), r.tab) << r.window;

  struct Another {
    int64_t window;
    ViewerId than;
    std::optional<int64_t> tab;
  };
  const std::vector<Another> rows{
      {101, device, 1},             // hers, and the device does not hold it
      {101, her, std::nullopt},     // she holds it herself
      {103, her, 3},                // her other connection's: not this one's
      {103, device, std::nullopt},  // the device holds it too
      {104, her, 4},                // nobody holds it
      {0, device, std::nullopt},    // never the desktop
      {999, her, std::nullopt},
  };
  for (const auto& r : rows) EXPECT_EQ(idOf(agent().tabOfAnother(r.window, r.than)), r.tab) << r.window << "/" << r.than;
}

TEST_F(AgentIntegrationTest, HeldWindowsAreListedOnlyWhileSheHoldsAndHerDepartureEndsTheHold) {
  EXPECT_FALSE(agent().agentIsHolding());
  EXPECT_TRUE(agent().heldWindowIds().empty()) << "she owns tabs but holds nothing";

  // A hold whose timer runs: her departure must stop it.
  bool timerCancelled = false;
  engine->component<PresenceKeeper>()->agentHold().with([&](PresenceKeeper::AgentHold& h) {
    h.isHolding = true;
    h.lastFocus = 1;
    h.cancelTimer = [&] { timerCancelled = true; };
  });
  EXPECT_TRUE(agent().agentIsHolding());
  EXPECT_EQ(agent().heldWindowIds(), (std::vector<int64_t>{101, 103}));
  // A viewer's snapshot tells what she holds, then her windows.
  engine->component<VideoDelivery>()->sendSnapshot(device);
  const auto holding = of(device, "agent_holding");
  ASSERT_EQ(holding.size(), 1u);
  EXPECT_EQ(holding[0].at("windows"), (boost::json::array{101, 103}));
  const auto windows = of(device, "agent_windows");
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0].at("items").as_array().size(), 2u);

  engine->viewerGone(alsoHer);
  driver->runFor(std::chrono::seconds(1));
  const auto hold = engine->component<PresenceKeeper>()->agentHold().get();
  EXPECT_FALSE(hold.isHolding);
  EXPECT_EQ(hold.lastFocus, std::nullopt);
  EXPECT_TRUE(timerCancelled);
  EXPECT_TRUE(agent().heldWindowIds().empty());
}

}  // namespace agent_integration_test
}  // namespace corvane::test
