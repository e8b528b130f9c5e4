// The Mac's control center on a TLS device through the real engine on the
// stand-in Mac: the opening snapshot with its network list, Wi-Fi switched off
// on the Mac seen at the feed's next cycle, and dark mode turned on by the
// device's own action.
#include <gtest/gtest.h>

#include "TabOpenFixture.h"
#include "platform/sim/SimControlCenter.h"

// Each file keeps its names to itself: the files here build together.
namespace control_center_e2e_unit {

using namespace tab_open_e2e;

class ControlCenterE2E : public TabOpenE2E {
 protected:
  std::unique_ptr<e2e::TlsDevice> ready() {
    const auto token = pair();
    if (!token) return nullptr;
    auto device = connect();
    if (!hello(device.get(), *token)) return nullptr;
    return device;
  }
  std::optional<json::object> next(e2e::TlsDevice* device, std::string_view type) {
    return drive(device, [&] { return device->readType(type); });
  }
};

TEST_F(ControlCenterE2E, ADeviceSeesWifiGoOffWithinACycleAndTurnsDarkModeOn) {
  auto device = ready();
  ASSERT_TRUE(device);
  device->send(json::object{{"type", "control_center"}, {"want", true}, {"detail", "wifi"}});
  const auto opening = next(device.get(), "control_center");
  ASSERT_TRUE(opening);
  const auto& wifi = opening->at("wifi").as_object();
  EXPECT_TRUE(wifi.at("on").as_bool()) << json::serialize(*opening);
  ASSERT_TRUE(wifi.contains("networks"));
  EXPECT_FALSE(wifi.at("networks").as_array().empty());
  EXPECT_FALSE(opening->at("appearance").at("dark").as_bool());

  mac->controlCenter()->setWifiPower(false);
  const auto fed = next(device.get(), "control_center");
  ASSERT_TRUE(fed);
  EXPECT_FALSE(fed->at("wifi").at("on").as_bool()) << json::serialize(*fed);
  EXPECT_TRUE(fed->at("wifi").at("networks").as_array().empty());

  device->send(json::object{{"type", "control"}, {"action", "appearance"}, {"dark", true}, {"id", "d1"}});
  const auto result = next(device.get(), "control_result");
  ASSERT_TRUE(result);
  EXPECT_FALSE(result->contains("error") && !result->at("error").is_null()) << json::serialize(*result);
  const auto after = next(device.get(), "control_center");
  ASSERT_TRUE(after);
  EXPECT_TRUE(after->at("appearance").at("dark").as_bool()) << json::serialize(*after);
  EXPECT_TRUE(mac->isDarkAppearance());
}

}  // namespace control_center_e2e_unit
