// The shaped link end to end, briefly: the built host on a fresh home, a
// device behind a link shaped to the wifi profile (namespaces and TUN where
// the machine allows them, else the loopback relay). The device pins the
// host's certificate, says hello with the home's token, watches the desktop
// tab (the scene's noise window where the host serves no desktop tab yet) and
// decodes its frames at the size the tab list announces, with no
// decode error; frames keep coming well past the two the host sends before an
// acknowledgement, so the paced acknowledgements reach it. Functional only:
// the figures are the benchmark's.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "ShapedLink/ShapedDevice.h"
#include "ShapedLink/ShapedHost.h"
#include "ShapedLink/ShapedLink.h"

// Each file keeps its names to itself: the files here build together.
namespace shaped_link_e2e_unit {

namespace shaped_link_e2e {

using namespace shaped;
using namespace std::chrono_literals;
namespace json = boost::json;

TEST(ShapedLinkE2E, ADeviceBehindTheShapedLinkDecodesLiveVideoAndItsAcknowledgementsKeepFramesComing) {
  HostSettings settings;
  settings.program = VORN_HOST_PROGRAM;
  settings.width = 640;
  settings.noiseWidth = 300;
  settings.noiseHeight = 200;
  ShapedHost host(settings);
  std::string why;
  ASSERT_TRUE(host.start(why)) << why;

  const auto profile = LinkProfile::named("wifi");
  ASSERT_TRUE(profile);
  std::string refused;
  // SHAPED_LINK_FORM=relay tries the relay form where namespaces work too.
  const char* only = std::getenv("SHAPED_LINK_FORM");
  auto link = ShapedLink::open(*profile, refused, only ? only : "");
  ASSERT_TRUE(link);
  std::cout << "shaped link: " << link->form() << (refused.empty() ? "" : " (namespaces refused: " + refused + ")")
            << "\n";
  RecordProperty("form", link->form());
  const int fd = link->connect(host.port());
  ASSERT_GE(fd, 0) << "no connection through the link";

  DeviceSettings watcher;
  watcher.token = host.token();
  watcher.fingerprint = host.fingerprint();
  ShapedDevice device(fd, watcher);
  ASSERT_TRUE(device.start(why)) << why;
  const auto watched = device.watch(std::chrono::milliseconds(0));  // the noise window: the stand-in desktop tab rests
  ASSERT_TRUE(watched) << host.log();
  std::cout << "watching the " << watched->what << "\n";

  // Well past the two frames the host sends before it hears back.
  const auto giveUp = std::chrono::steady_clock::now() + 20s;
  while (device.decoded().pictures < 12 && !device.closed() && std::chrono::steady_clock::now() < giveUp)
    std::this_thread::sleep_for(50ms);
  device.stop();
  const auto decoded = device.decoded();
  const auto arrivals = device.arrivals();
  EXPECT_GE(decoded.pictures, 12) << host.log();
  EXPECT_EQ(decoded.errors, 0);
  EXPECT_GE(device.acksSent(), 3);
  ASSERT_FALSE(arrivals.empty());
  EXPECT_TRUE(arrivals.front().keyframe);
  // Sequence numbers climb one by one: nothing was lost on the way.
  for (std::size_t i = 1; i < arrivals.size(); ++i) EXPECT_EQ(uint16_t(arrivals[i - 1].seq + 1), arrivals[i].seq);
  const auto size = device.listed(watched->id);
  ASSERT_TRUE(size);
  EXPECT_EQ(decoded.width, size->width);
  EXPECT_EQ(decoded.height, size->height);
}

}  // namespace shaped_link_e2e

}  // namespace shaped_link_e2e_unit
