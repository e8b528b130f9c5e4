#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <cstdlib>
#include <string>
#include <vector>

#include "RodaziMac/LocalViewer.h"
#include "TethraKit/Client/MirrorClient.h"

namespace rodazi {
namespace {

// The app's notices come from the kit's client: each "voice_moved" and each
// "local_yield" the host sends reaches the app once, a repeat of the same
// notice too, and a malformed yield reaches it not at all.
TEST(MirrorLocalViewer, EveryHostNoticeReachesTheAppOnce) {
  ::setenv("VORN_VIEWER_LOG", (::testing::TempDir() + "rodazi-local-viewer.log").c_str(), 0);
  boost::asio::io_context main;
  auto client = tethra::MirrorClient::make(main, tethra::ConnectionRole::local);
  auto viewer = makeMirrorLocalViewer(client);
  std::vector<std::string> moves;
  std::vector<int64_t> yields;
  viewer->onVoiceMove = [&](const tethra::VoiceMove& m) { moves.push_back(m.device); };
  viewer->onLocalYield = [&](const tethra::LocalYield& y) { yields.push_back(y.seconds); };
  auto deliver = [&](std::string_view text) {
    client->handleControl(text);
    main.restart();
    main.poll();
  };
  deliver(R"({"type":"voice_moved","device":"iPhone"})");
  deliver(R"({"type":"voice_moved","device":"iPhone"})");
  deliver(R"({"type":"voice_moved","device":"iPad"})");
  EXPECT_EQ(moves, (std::vector<std::string>{"iPhone", "iPhone", "iPad"}));

  deliver(R"({"type":"local_yield","seconds":5})");
  deliver(R"({"type":"local_yield","seconds":5})");
  deliver(R"({"type":"local_yield","seconds":"5"})");
  deliver(R"({"type":"local_yield","seconds":0})");
  EXPECT_EQ(yields, (std::vector<int64_t>{5, 5, 0}));
}

}  // namespace
}  // namespace rodazi
