// A paired device opens a Mac window as a tab over TLS WebSocket, end to end
// on the stand-in Mac: an ordinary window comes back as the active tab of a
// `tabs` message, a window that is not there is answered with `open_failed`
// echoing the request id, and the host's own pairing window is refused before
// any capture starts. The engine runs in virtual time on the test thread; the
// device runs its blocking client on a thread of its own.
#include <gtest/gtest.h>

#include "TabOpenFixture.h"

// Each file keeps its names to itself: the files here build together.
namespace tab_open_e2e_unit {

using namespace tab_open_e2e;

TEST_F(TabOpenE2E, ADeviceOpensAWindowAndIsAnsweredForMissingAndHostWindows) {
  const auto token = pair();
  ASSERT_TRUE(token);
  auto device = connect();
  ASSERT_TRUE(hello(device.get(), *token));

  auto tabs = openAndRead(device.get(), 101, "tabs");
  ASSERT_TRUE(tabs);
  const int64_t active = tabs->at("active").as_int64();
  bool found = false;
  for (const auto& item : tabs->at("items").as_array()) {
    const auto& t = item.as_object();
    if (t.at("id").as_int64() == active) found = t.at("windowId").as_int64() == 101;
  }
  EXPECT_TRUE(found) << json::serialize(*tabs);
  const auto starts = mac->journal("capture.start").size();
  EXPECT_GE(starts, 1u);

  auto missing = openAndRead(device.get(), 99999, "open_failed");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->at("id").as_string(), "r1");
  EXPECT_EQ(missing->at("windowId").as_int64(), 99999);

  auto refused = openAndRead(device.get(), 250, "open_failed");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->at("reason").as_string(), "this window can't be shown on a device");
  EXPECT_EQ(mac->journal("capture.start").size(), starts) << "no capture starts for the host's own window";
}

}  // namespace tab_open_e2e_unit
