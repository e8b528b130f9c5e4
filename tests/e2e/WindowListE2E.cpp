// A paired device asks the engine over the stand-in Mac for its windows, end
// to end over TLS WebSocket: it pairs by the code the Mac shows, says hello
// with the granted token and sends "list_windows". The answer lists the
// ordinary app windows and leaves out the Dock, the menu bar, the desktop and
// the host's own window. The engine runs in virtual time on the test thread;
// the device runs its blocking client on a thread of its own.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <algorithm>
#include <set>
#include <string>

#include "TabOpenFixture.h"

// Each file keeps its names to itself: the files here build together.
namespace window_list_e2e_unit {

using namespace corvane;
namespace json = boost::json;

namespace window_list_e2e {

// The shared fixture (the usual scene with the host's own pairing window), with
// time standing: listing windows needs no timer.
class WindowListE2E : public tab_open_e2e::TabOpenE2E {
 protected:
  void SetUp() override {
    timeSlice.reset();
    TabOpenE2E::SetUp();
  }
};

}  // namespace window_list_e2e

using namespace window_list_e2e;

TEST_F(WindowListE2E, APairedDeviceListsTheMacsOrdinaryWindowsOnly) {
  const auto token = pair();
  ASSERT_TRUE(token);

  auto device = connect();
  auto windows = drive(device.get(), [&]() -> std::optional<json::object> {
    device->send(json::object{{"type", "hello"}, {"token", *token}, {"device", "iPad"}, {"deviceId", "ipad-1"},
                              {"protocol", 4}, {"screenWidth", 1024}, {"screenHeight", 768}});
    if (!device->readType("auth_ok")) return std::nullopt;
    device->send(json::object{{"type", "list_windows"}});
    return device->readType("windows");
  });
  ASSERT_TRUE(windows);

  std::set<std::string> apps;
  std::set<int64_t> ids;
  for (const auto& item : windows->at("items").as_array()) {
    const auto& w = item.as_object();
    apps.insert(std::string(w.at("app").as_string()));
    ids.insert(w.at("id").as_int64());
  }
  EXPECT_EQ(apps, (std::set<std::string>{"TextPad", "Browser", "Settings"}));
  EXPECT_EQ(ids, (std::set<int64_t>{101, 102, 103}));
  for (int64_t hidden : {20, 21, 24, 30, 250}) EXPECT_FALSE(ids.contains(hidden)) << "window " << hidden;
}

TEST_F(WindowListE2E, AfterItsHelloADeviceGetsTheLockStateTheTabsAndTheRestInOrder) {
  const auto token = pair();
  ASSERT_TRUE(token);

  auto device = connect();
  auto types = drive(device.get(), [&]() -> std::vector<std::string> {
    device->send(json::object{{"type", "hello"}, {"token", *token}, {"device", "iPad"}, {"deviceId", "ipad-1"},
                              {"protocol", 4}, {"screenWidth", 1024}, {"screenHeight", 768}});
    std::vector<std::string> seen;
    for (int i = 0; i < 40; ++i) {
      auto message = device->read();
      if (!message) break;
      seen.emplace_back(message->at("type").as_string());
      if (seen.back() == "agent_windows") break;
    }
    return seen;
  });
  auto at = [&](std::string_view type) {
    return std::find(types.begin(), types.end(), type) - types.begin();
  };
  ASSERT_FALSE(types.empty());
  EXPECT_EQ(types.front(), "auth_ok");
  const auto lock = at("lock_state"), tabs = at("tabs"), setup = at("rodazi_setup"), holding = at("agent_holding"),
             windows = at("agent_windows");
  ASSERT_LT(windows, static_cast<std::ptrdiff_t>(types.size()));
  EXPECT_LT(lock, tabs);
  EXPECT_LT(tabs, setup);
  EXPECT_LT(setup, holding);
  EXPECT_LT(holding, windows);
}

}  // namespace window_list_e2e_unit
