// The desktop tab's stream steered by its device, end to end on the built
// host: a device watching the desktop tab asks for sharp quality and a limit
// of 1000 kbps; the tab's steering takes both, its encoder measures against
// that budget and ceiling, and the next picture decodes.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <chrono>
#include <iostream>
#include <optional>
#include <sstream>
#include <thread>

#include "ProgramRun.h"
#include "ShapedLink/ShapedDevice.h"
#include "ShapedLink/ShapedHost.h"

// Each file keeps its names to itself: the files here build together.
namespace desktop_steering_e2e_unit {

namespace desktop_steering_e2e {

using namespace shaped;
using namespace std::chrono_literals;
namespace json = boost::json;

// The first line of the log that holds `start` and, after it, each of `parts`.
std::optional<std::string> lineWith(const std::string& log, const std::string& start,
                                    std::initializer_list<const char*> parts) {
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    const auto at = line.find(start);
    if (at == std::string::npos) continue;
    bool all = true;
    for (const char* part : parts) all = all && line.find(part, at) != std::string::npos;
    if (all) return line;
  }
  return std::nullopt;
}

TEST(DesktopSteeringE2E, SharpQualityAndAKilobitLimitFromTheDesktopTabsDeviceReachTheEncoder) {
  HostSettings settings;
  settings.program = VORN_HOST_PROGRAM;
  settings.width = 640;
  ShapedHost host(settings);
  std::string why;
  ASSERT_TRUE(host.start(why)) << why;
  const int fd = corvane::e2e::connectLoopback(host.port());
  ASSERT_GE(fd, 0);
  ShapedDevice device(fd, DeviceSettings::of(host.token(), host.fingerprint()));
  ASSERT_TRUE(device.start(why)) << why;
  const auto watched = device.watch(10s);
  ASSERT_TRUE(watched) << host.log();
  ASSERT_EQ(watched->what, "desktop tab") << host.log();
  auto giveUp = std::chrono::steady_clock::now() + 20s;
  while (device.decoded().pictures < 1 && std::chrono::steady_clock::now() < giveUp) std::this_thread::sleep_for(50ms);
  ASSERT_GE(device.decoded().pictures, 1) << host.log();

  const auto picturesBefore = device.decoded().pictures;
  device.send(json::serialize(json::object{{"type", "quality"}, {"mode", "sharp"}}));
  device.send(json::serialize(json::object{{"type", "limits"}, {"kbps", 1000}}));
  giveUp = std::chrono::steady_clock::now() + 20s;
  // The tab's steering line: sharp, the kilobit budget, the sharp quality's ceiling.
  auto budget = [&] { return lineWith(host.log(), "aba 0: ", {" · sharp · orçamento 1000 kbps · QP ≤ 26"}); };
  while (!budget() && std::chrono::steady_clock::now() < giveUp) std::this_thread::sleep_for(50ms);
  const std::string log = host.log();
  EXPECT_NE(log.find("limites pedidos: ≤ 1000 kbps"), std::string::npos) << log;
  ASSERT_TRUE(budget()) << log;

  // The tab's encoder itself measures against that budget and ceiling, and the
  // picture it sends next (the sharp one once the desktop rests) decodes.
  giveUp = std::chrono::steady_clock::now() + 20s;
  auto measured = [&] {
    return lineWith(host.log(), "medida: aba 0 · ", {"orçamento 1000 kbps", "QP ≤ 26"});
  };
  while ((!measured() || device.decoded().pictures <= picturesBefore) && std::chrono::steady_clock::now() < giveUp)
    std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(measured()) << host.log();
  const auto decoded = device.decoded();
  device.stop();
  EXPECT_GT(decoded.pictures, picturesBefore) << host.log();
  EXPECT_EQ(decoded.errors, 0);
}

}  // namespace desktop_steering_e2e

}  // namespace desktop_steering_e2e_unit
