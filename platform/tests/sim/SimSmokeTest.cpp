#include <gtest/gtest.h>
#include "platform/sim/SimMac.h"
#include <boost/asio/io_context.hpp>
TEST(SimSmoke, Builds) {
  boost::asio::io_context ctx;
  auto mac = platform::sim::SimMac::withDefaultScene(ctx);
  EXPECT_TRUE(mac->copyWindowInfo(0, 0).has_value());
}
