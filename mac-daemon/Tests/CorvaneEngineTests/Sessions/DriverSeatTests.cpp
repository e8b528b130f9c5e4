// The driver's seat: who counts as the same driver, the decision for a
// request that needs the Mac, taking the Mac over, and the assistant's
// commands that are refused.
#include "CorvaneEngine/Sessions/DriverSeat.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/json.hpp>

#include "../Engine/EngineFixture.h"

namespace corvane::test {
namespace {

class DriverSeatTest : public EngineTest {
 protected:
  std::vector<std::string> steps;
  DriverSeat::Hooks hooks;
  std::unique_ptr<DriverSeat> seat;

  void SetUp() override {
    EngineTest::SetUp();
    build();
    hooks.takeOverFromAgent = [this] { steps.push_back("agent off"); };
    // Each step notes where the seat is when it runs.
    hooks.closeAppTabs = [this]() -> boost::asio::awaitable<void> {
      steps.push_back("tabs closed" + seatNow());
      co_return;
    };
    hooks.emptyOwnership = [this] { steps.push_back("ownership emptied" + seatNow()); };
    hooks.releaseUnwatched = [this]() -> boost::asio::awaitable<void> {
      steps.push_back("unwatched released" + seatNow());
      co_return;
    };
    hooks.contextMenusTakenOver = [this](const std::vector<ViewerId>& keeping) {
      std::string kept;
      for (ViewerId id : keeping) kept += " " + std::to_string(id);
      steps.push_back("menus kept for" + kept + seatNow());
    };
    hooks.resetGovernor = [this] { steps.push_back("governor reset"); };
  }
  std::string seatNow() const {
    const auto seat = engine->core().activeViewer.get();
    return " · seat " + (seat ? std::to_string(*seat) : std::string("free"));
  }
  void make() { seat = std::make_unique<DriverSeat>(engine->core(), hooks); }

  // A connected viewer with an optional device id and role.
  void connect(ViewerId id, std::optional<std::string> deviceId, std::optional<std::string> role = std::nullopt,
               std::string name = "") {
    channel->authenticate(id);
    if (!name.empty()) channel->name(id, name);
    engine->core().withViewer(id, [&](Viewer& v) {
      v.deviceId = deviceId;
      v.role = role;
      v.focusedTab = 7;
    });
  }
  bool takes(ViewerId id, bool takeover, std::string what) {
    std::optional<bool> result;
    boost::asio::co_spawn(ctx, seat->takesTheMac(id, takeover, std::move(what)),
                          [&](std::exception_ptr e, bool r) {
                            if (!e) result = r;
                          });
    driver->runUntilIdle();
    EXPECT_TRUE(result.has_value());
    return result.value_or(false);
  }
  std::vector<std::string> typesTo(ViewerId id) const { return channel->typesTo(id); }
};

TEST_F(DriverSeatTest, DecisionFollowsTheDriversIdentity) {
  make();
  connect(1, "ipad");
  connect(2, "ipad");  // a second connection of the same device
  connect(3, "iphone");
  connect(4, std::nullopt);
  connect(5, std::nullopt);
  using D = DriverSeat::Decision;

  // A free seat: everyone may proceed, nobody drives yet.
  for (ViewerId id : {1, 3, 4}) {
    EXPECT_EQ(seat->decision(id, false), D::proceed) << id;
    EXPECT_FALSE(engine->core().drives(id)) << id;
  }

  struct Row {
    ViewerId holder, requester;
    bool takeover;
    D expected;
  };
  const std::vector<Row> rows{
      {1, 1, false, D::proceed}, {1, 2, false, D::proceed}, {1, 2, true, D::proceed},  {1, 3, false, D::busy},
      {1, 3, true, D::takeOver}, {4, 4, false, D::proceed}, {4, 5, false, D::busy},     {4, 5, true, D::takeOver},
      {3, 4, false, D::busy},
  };
  for (const auto& r : rows) {
    engine->core().activeViewer.set(r.holder);
    EXPECT_EQ(seat->decision(r.requester, r.takeover), r.expected) << r.holder << " -> " << r.requester;
  }
}

TEST_F(DriverSeatTest, FreeSeatIsClaimedAndABusyRequestIsOnlyLogged) {
  make();
  connect(1, "ipad", std::nullopt, "iPad");
  connect(2, "iphone", std::nullopt, "iPhone");
  EXPECT_TRUE(takes(1, false, "clipboard"));
  EXPECT_EQ(engine->core().activeViewer.get(), ViewerId{1});
  EXPECT_EQ(logs(), std::vector<std::string>{"iPad assumiu o Mac"});

  EXPECT_FALSE(takes(2, false, "laboratório"));
  EXPECT_EQ(engine->core().activeViewer.get(), ViewerId{1});
  EXPECT_EQ(logs().back(), "laboratório ignorado: iPhone não conduz o Mac");
  EXPECT_TRUE(channel->sent().empty());
  EXPECT_TRUE(steps.empty());
}

TEST_F(DriverSeatTest, TakeOverEmptiesTheMacBeforeTheSeatMovesAndTellsThePreviousDriver) {
  make();
  connect(1, "ipad", std::nullopt, "iPad");
  connect(2, "ipad", std::nullopt, "iPad");
  connect(3, "iphone", std::nullopt, "iPhone");
  connect(4, "mac-mini", std::nullopt, "Mac mini");
  connect(5, "iphone", std::nullopt, "iPhone");
  engine->core().activeViewer.set(1);

  EXPECT_TRUE(takes(3, true, "controle"));
  EXPECT_EQ(engine->core().activeViewer.get(), ViewerId{3});
  EXPECT_TRUE(engine->core().drives(3));
  EXPECT_FALSE(engine->core().drives(2));
  // A device held it: the assistant is left alone. The taker's own device keeps its menus.
  EXPECT_EQ(steps, (std::vector<std::string>{"tabs closed · seat 1", "ownership emptied · seat 1",
                                             "unwatched released · seat 1", "menus kept for 3 5 · seat 3",
                                             "governor reset"}));
  for (ViewerId id : {1, 2}) {
    ASSERT_EQ(typesTo(id), std::vector<std::string>{"mac_taken"}) << id;
    for (const auto& sent : channel->sent())
      if (sent.to == id) {
        EXPECT_EQ(boost::json::parse(sent.json).as_object().at("device"), "iPhone") << id;
      }
  }
  for (ViewerId id : {3, 4, 5}) EXPECT_TRUE(typesTo(id).empty()) << id;
  for (ViewerId id : {1, 2, 3, 4, 5}) EXPECT_EQ(engine->core().viewer(id)->focusedTab, std::nullopt) << id;
  EXPECT_EQ(logs().back(), "Mac trazido para iPhone · abas zeradas");
}

TEST_F(DriverSeatTest, TakingTheMacFromTheAssistantTakesItOffFirst) {
  make();
  connect(1, std::nullopt, "agent");
  connect(2, "ipad", std::nullopt, "iPad");
  engine->core().activeViewer.set(1);
  EXPECT_TRUE(takes(2, true, "painel de arquivo"));
  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(steps.front(), "agent off");
  EXPECT_EQ(typesTo(1), std::vector<std::string>{"mac_taken"});
  EXPECT_TRUE(engine->core().drives(2));
}

TEST_F(DriverSeatTest, ATakerWithoutANameIsADeviceAndAConnectionWithoutADeviceIsAlone) {
  make();
  connect(4, std::nullopt);
  connect(5, std::nullopt);
  engine->core().activeViewer.set(4);
  EXPECT_TRUE(takes(5, true, "controle"));
  EXPECT_EQ(typesTo(4), std::vector<std::string>{"mac_taken"});
  EXPECT_EQ(boost::json::parse(channel->sent().back().json).as_object().at("device"), "dispositivo");
  EXPECT_EQ(logs().back(), "Mac trazido para dispositivo · abas zeradas");

  // In the channel's order; a connection without a record shares no device.
  connect(9, "ipad");
  connect(2, "ipad");
  channel->authenticate(6);
  EXPECT_EQ(seat->connectionsSharingIdentity(9), (std::vector<ViewerId>{9, 2}));
  EXPECT_EQ(seat->connectionsSharingIdentity(6), std::vector<ViewerId>{6});
  EXPECT_EQ(seat->connectionsSharingIdentity(4), std::vector<ViewerId>{4});
}

TEST_F(DriverSeatTest, TheLaunchedWindowGoesToTheRequesterOrItsDevicesNewConnection) {
  make();
  connect(1, "ipad");
  connect(3, "iphone");
  auto& core = engine->core();
  const auto ipad = ConductorID::device("ipad");
  EXPECT_EQ(core.launchHeir(1, ipad), std::nullopt) << "nobody drives";
  core.activeViewer.set(3);
  EXPECT_EQ(core.launchHeir(1, ipad), std::nullopt) << "another device drives";
  core.activeViewer.set(1);
  EXPECT_EQ(core.launchHeir(1, ipad), ViewerId{1});
  // The requester left; the same device came back and drives.
  channel->leave(1);
  connect(7, "ipad");
  core.activeViewer.set(7);
  EXPECT_EQ(core.launchHeir(1, ipad), ViewerId{7});
}

TEST_F(DriverSeatTest, AssistantCommandsAreRefusedFromItselfAndWhereItIsHidden) {
  hooks.rodaziHidden = [](ViewerId id) { return id == 3; };
  make();
  connect(1, std::nullopt, "agent");
  connect(2, "ipad");
  connect(3, "iphone");
  struct Row {
    ViewerId from;
    std::string what;
    bool refused;
    bool errorEvent;
  };
  const std::vector<Row> rows{
      {1, "say", true, false},  {1, "stop", true, false}, {2, "say", false, false},
      {2, "stop", false, false}, {3, "stop", false, false}, {3, "reset", true, true},
  };
  for (const auto& r : rows) {
    const auto before = typesTo(r.from).size();
    EXPECT_EQ(seat->refusedFromAgent(r.from, r.what), r.refused) << r.from << " " << r.what;
    EXPECT_EQ(typesTo(r.from).size() - before, r.errorEvent ? 1u : 0u) << r.from << " " << r.what;
  }
  auto event = boost::json::parse(channel->sent().back().json).as_object();
  EXPECT_EQ(event.at("kind"), "error");
  EXPECT_EQ(event.at("text"), "Rodazi is turned off for this device");
  EXPECT_EQ(logs().front(), "Rodazi: agent say vindo da conexão dela · recusado (só o dono manda)");
}

}  // namespace
}  // namespace corvane::test
