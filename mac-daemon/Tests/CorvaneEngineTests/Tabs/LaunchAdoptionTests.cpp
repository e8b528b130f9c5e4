// The refusals of adopting a launched window: a cancelled launch (its mark
// used up), and a launch whose requester no longer drives under its identity.
// The opening of the tab itself is covered end to end.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "TabsLaunchKit.h"

using namespace corvane;
using namespace corvane::tabs_launch_kit;

namespace launch_adoption_test {

constexpr ViewerId adoptIpad = 7;
constexpr ViewerId adoptPhone = 8;
constexpr ViewerId adoptAgent = 9;

class LaunchAdoptionTest : public TabsLaunchTest {
 public:
  void SetUp() override {
    TabsLaunchTest::SetUp();
    for (const ViewerId v : {adoptIpad, adoptPhone, adoptAgent}) channel->authenticate(v);
    channel->name(adoptIpad, "iPad");
    channel->name(adoptPhone, "iPhone");
    core->withViewer(adoptAgent, [](Viewer& v) { v.role = std::string(Viewer::agentRole); });
  }
  void adopt(ViewerId requester, std::optional<std::string> requestId) {
    TabLaunching::Adoption a;
    a.window.id = 55;
    a.window.pid = 500;
    a.bundleId = "com.example.sketch";
    a.requester = requester;
    a.identity = core->identity(requester);
    a.requestId = std::move(requestId);
    boost::asio::co_spawn(ctx, tabs->adoptLaunchedWindow(std::move(a)), boost::asio::detached);
    driver.runUntilIdle();
  }
  std::vector<boost::json::object> failures(ViewerId to) const {
    std::vector<boost::json::object> out;
    for (const auto& o : channel->objectsTo(to))
      if (o.at("type").as_string() == "open_failed") out.push_back(o);
    return out;
  }
};

}  // namespace launch_adoption_test

using namespace launch_adoption_test;

TEST_F(LaunchAdoptionTest, RefusalsAnswerTheRequesterWithTheirReason) {
  struct Case {
    const char* name;
    bool cancelled;
    std::optional<ViewerId> driver;
    ViewerId requester;
    std::optional<std::string> requestId;
    std::optional<std::string> reason;  // none: nothing is sent
    std::string line;
  };
  const std::vector<Case> cases = {
      {"cancelled", true, adoptIpad, adoptIpad, "l1", "the launch was cancelled",
       "'com.example.sketch' abriu janela 55 · lançamento cancelado, não vira aba"},
      {"nobody drives", false, std::nullopt, adoptIpad, "l1", "the Mac was taken before the window opened",
       "'com.example.sketch' abriu janela 55 · quem pediu já não conduz"},
      {"another device drives", false, adoptPhone, adoptIpad, std::nullopt,
       "the Mac was taken before the window opened", "'com.example.sketch' abriu janela 55 · quem pediu já não conduz"},
      {"the assistant without an id", false, adoptPhone, adoptAgent, std::nullopt, std::nullopt,
       "'com.example.sketch' abriu janela 55 · quem pediu já não conduz"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    logs.clear();
    const auto earlier = failures(c.requester).size();
    core->activeViewer.set(c.driver);
    if (c.cancelled)
      tabs->cancelledLaunches.with(
          [](CancelledLaunches& m) { m = m.marking("com.example.sketch", HostClock::now()); });
    adopt(c.requester, c.requestId);
    EXPECT_TRUE(logged(c.line));
    auto sent = failures(c.requester);
    sent.erase(sent.begin(), sent.begin() + std::ptrdiff_t(earlier));
    if (!c.reason) {
      EXPECT_TRUE(sent.empty());
      continue;
    }
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].at("reason").as_string(), *c.reason);
    EXPECT_EQ(sent[0].at("id").as_string(), c.requestId.value_or(""));
    EXPECT_EQ(sent[0].at("bundleId").as_string(), "com.example.sketch");
    EXPECT_TRUE(tabs->tabs().empty());
    // A cancel mark is used up by the window it stopped.
    EXPECT_FALSE(tabs->cancelledLaunches.read(
        [](const CancelledLaunches& m) { return m.isCancelled("com.example.sketch", HostClock::now()); }));
  }
}

TEST_F(LaunchAdoptionTest, ACancelCountsForThirtySeconds) {
  core->activeViewer.set(adoptIpad);
  using namespace std::chrono_literals;
  tabs->cancelledLaunches.with([](CancelledLaunches& m) { m = m.marking("com.example.sketch", HostClock::now() - 29s); });
  adopt(adoptIpad, "l1");
  EXPECT_TRUE(logged("'com.example.sketch' abriu janela 55 · lançamento cancelado, não vira aba"));
  ASSERT_EQ(failures(adoptIpad).size(), 1u);
  EXPECT_EQ(failures(adoptIpad)[0].at("reason").as_string(), "the launch was cancelled");

  logs.clear();
  tabs->cancelledLaunches.with([](CancelledLaunches& m) { m = m.marking("com.example.sketch", HostClock::now() - 31s); });
  adopt(adoptIpad, "l2");
  EXPECT_FALSE(loggedPart("lançamento cancelado"));
  EXPECT_TRUE(logged("'com.example.sketch' abriu janela 55 · virando aba"));
}

TEST_F(LaunchAdoptionTest, ARequesterThatCameBackUnderItsDeviceGetsTheWindowWithoutTheOldRequestId) {
  constexpr ViewerId again = 10;
  for (const ViewerId v : {adoptIpad, again}) core->withViewer(v, [](Viewer& r) { r.deviceId = "ipad-1"; });
  const auto identity = core->identity(adoptIpad);
  channel->leave(adoptIpad);
  channel->authenticate(again);
  channel->name(again, "iPad");
  core->activeViewer.set(again);
  TabLaunching::Adoption a;
  a.window.id = 55;
  a.window.pid = 500;
  a.bundleId = "com.example.sketch";
  a.requester = adoptIpad;
  a.identity = identity;
  a.requestId = "l1";
  boost::asio::co_spawn(ctx, tabs->adoptLaunchedWindow(std::move(a)), boost::asio::detached);
  driver.runUntilIdle();
  EXPECT_TRUE(logged("'com.example.sketch' abriu janela 55 · virando aba"));
  // The opening ran for the new connection: its answer (the window is not listed here) carries no id.
  const auto sent = failures(again);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].at("id").as_string(), "");
  EXPECT_TRUE(failures(adoptIpad).empty());
  EXPECT_TRUE(tabs->windowCache.read([](const std::vector<WindowInfo>& c) {
    return std::count_if(c.begin(), c.end(), [](const WindowInfo& w) { return w.id == 55; }) == 1;
  }));
}
