// The scale the command-line device and its window ask a tab for, so the
// Mac's text is at least as large as on the phone it says it is.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "TethraSession.h"

namespace tethrasessiontest {

using tethra::cli::Session;

// A notice that another device took the Mac over is shown once, in its
// sentence; the next one from the same device is shown again.
TEST(TethraSession, AMacTakenNoticeIsShownOnceEachInItsSentence) {
  boost::asio::io_context ctx;
  auto client = tethra::MirrorClient::make(ctx, tethra::ConnectionRole::main, tethra::MirrorClient::Setup{});
  std::optional<tethra::MacTaken> shown;
  auto hand = [&](const char* message) {
    client->handleControl(message);
    ctx.restart();
    ctx.poll();
  };
  EXPECT_EQ(Session::takenNotice(*client, shown), std::nullopt);
  hand(R"({"type":"mac_taken","device":" iPad\n"})");
  EXPECT_EQ(Session::takenNotice(*client, shown),
            std::optional<std::string>("This Mac moved to your iPad. Your tabs here were closed."));
  EXPECT_EQ(Session::takenNotice(*client, shown), std::nullopt);
  hand(R"({"type":"mac_taken","device":"iPad"})");
  EXPECT_EQ(Session::takenNotice(*client, shown),
            std::optional<std::string>("This Mac moved to your iPad. Your tabs here were closed."));
  hand(R"({"type":"mac_taken"})");
  EXPECT_EQ(Session::takenNotice(*client, shown),
            std::optional<std::string>("This Mac moved to another device. Your tabs here were closed."));
}

TEST(TethraSession, AReadableScaleGrowsAsThePictureNarrows) {
  struct Case {
    int64_t width;
    int64_t scale;
  };
  const Case cases[] = {
      {1206, 3},   // the phone's own area: its screen scale
      {1205, 4},   // a pixel narrower no longer fits at 3
      {1809, 2},   {1810, 2}, {3618, 1}, {5000, 1},  // wider pictures need less, never below 1
      {603, 6},    {400, 10}, {200, 10},              // narrow ones more, never above 10
      {0, 3},      {-5, 3},                           // no width known: the phone's
  };
  for (const auto& c : cases) EXPECT_EQ(Session::readableScale(c.width), c.scale) << c.width;
}

// A Mac that names its scale base (3024 px here, a 14-inch laptop's) lays a
// window out base ÷ scale points wide and captures two pixels a point: the
// readable scale is the largest whose window still fills the picture.
TEST(TethraSession, WithAScaleBaseTheReadableScaleIsTheLargestThatFillsThePicture) {
  struct Case {
    int64_t width;
    int64_t base;
    int64_t scale;
  };
  const Case cases[] = {
      {1206, 3024, 5},  // the phone's area: 605 pt, 1210 px; scale 6 (473 pt) gives only 946
      {1210, 3024, 5},  {1211, 3024, 4},  // a pixel wider than scale 5 fills: 756 pt
      {1024, 3024, 5},                    // a 1024-px view
      {700, 3024, 8},   {600, 3024, 10},  {3000, 3024, 2}, {6048, 3024, 1},
      {7000, 3024, 1},  // wider than even scale 1 fills: 1
      {1206, 1920, 3},  // 640 pt, 1280 px
      {0, 3024, 3},     // no width known: the phone's
  };
  for (const auto& c : cases) EXPECT_EQ(Session::readableScale(c.width, c.base), c.scale) << c.width << " " << c.base;
}

}  // namespace tethrasessiontest
