#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "CorvaneApp/Widget/AppIcon.h"
#include "CorvaneCore/Async.h"
#include "platform/sim/SimMac.h"

using namespace corvane;

namespace appicontest {

TEST(AppIcon, ARunningAppsIconIsKeptAndAnAppNotRunningIsLookedUpAgain) {
  boost::asio::io_context ctx;
  VirtualTimeDriver driver(ctx);
  auto mac = platform::sim::SimMac::withDefaultScene(ctx);
  AppIcon icons(mac->platform().workspace);

  auto textPad = icons.image("TextPad");
  ASSERT_TRUE(textPad);
  EXPECT_EQ(textPad->width, AppIcon::side);
  EXPECT_EQ(icons.image("TextPad"), textPad);  // the kept one

  // Installed but not running: nothing, and nothing kept.
  EXPECT_FALSE(icons.image("Terminal"));
  bool launched = false;
  mac->platform().workspace->openApplication("/System/Applications/Utilities/Terminal.app", {},
                                             [&](platform::Result<platform::RunningApplication> r) {
                                               launched = r.ok();
                                             });
  driver.runFor(std::chrono::seconds(2));
  ASSERT_TRUE(launched);
  EXPECT_TRUE(icons.image("Terminal"));
  EXPECT_FALSE(icons.image("No Such App"));
}

}  // namespace appicontest
