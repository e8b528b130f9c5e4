// The second half joined to the input component: precision taps through the
// routes, on the desktop tab and on a window tab, and the assistant's taps.
#include "CorvaneEngine/Input/KeysAndText.h"

#include "InputFixture.h"

namespace input_test {

using namespace std::chrono_literals;

class KeysAndTextTest : public InputTest {
 protected:
  std::vector<PrecisionTouchReading> readings;
  int reads = 0;

  void SetUp() override {
    InputTest::SetUp();
    auto s = inputServices();
    auto half = std::make_shared<KeysAndTextServices>();
    half->precisionReader = [this](std::optional<int64_t>, platform::Point, const platform::Rect&, double,
                                   HostClock::time_point) {
      ++reads;
      return readings;
    };
    s.keysAndText = half;
    input = ViewerInput::make(*core, std::move(s));
  }
  static client::PrecisionTap precisionTap(int64_t seq, double x, double y) {
    client::PrecisionTap t;
    t.seq = seq;
    t.x = x;
    t.y = y;
    t.explain = true;
    return t;
  }
};

TEST_F(KeysAndTextTest, APrecisionTapOnTheDesktopTabClicksAtOnceWithoutReading) {
  addTab({.id = 0, .windowId = std::nullopt});
  viewer(7, 0);
  send(7, precisionTap(1, 0.5, 0.5));
  runFor(2s);
  const auto clicks = clicksPosted();
  ASSERT_EQ(clicks.size(), 1u) << [&] {
    std::string all;
    for (const auto& l : logs) all += l + "\n";
    return all;
  }();
  EXPECT_DOUBLE_EQ(clicks[0].event.location.x, 500);
  EXPECT_DOUBLE_EQ(clicks[0].event.location.y, 350);
  EXPECT_EQ(reads, 0);
  EXPECT_EQ(logsWith("toque de precisão · aba 0 · clique em 500,350"), 1u);
  EXPECT_TRUE(typesTo(7).empty());
}

TEST_F(KeysAndTextTest, APrecisionTapOnAWindowTabIsReadThenClickedAndExplained) {
  addTab({.id = 1, .windowId = 101});
  viewer(7, 1);
  readings = {PrecisionTouchReading({400, 300, 200, 100}, "Send", "AXButton", true)};
  send(7, precisionTap(3, 0.5, 0.5));
  EXPECT_TRUE(clicksPosted().empty()) << "nothing is clicked before the reading";
  runFor(50ms);
  EXPECT_EQ(reads, 1);
  ASSERT_EQ(clicksPosted().size(), 1u);
  const auto analysis = channel->objectsTo(7);
  ASSERT_FALSE(analysis.empty());
  EXPECT_EQ(analysis[0].at("type").as_string(), "precision_analysis");
  EXPECT_EQ(analysis[0].at("outcome").as_string(), "direct");
  EXPECT_EQ(logsWith("toque de precisão · sonda 3 · ponto 500,350"), 1u);
}

TEST_F(KeysAndTextTest, TheAssistantMakesNoPrecisionTaps) {
  addTab({.id = 1, .windowId = 101});
  viewer(9, 1, true, std::string("agent"));
  send(9, precisionTap(1, 0.5, 0.5));
  runFor(1s);
  EXPECT_TRUE(clicksPosted().empty());
  EXPECT_EQ(reads, 0);
}

TEST_F(KeysAndTextTest, ALeavingViewersTapIsDroppedSilently) {
  addTab({.id = 1, .windowId = 101});
  viewer(7, 1);
  send(7, precisionTap(4, 0.5, 0.5));
  input->forgetViewer(7);
  runFor(1s);
  EXPECT_TRUE(clicksPosted().empty());
  EXPECT_TRUE(typesTo(7).empty());
}

}  // namespace input_test
