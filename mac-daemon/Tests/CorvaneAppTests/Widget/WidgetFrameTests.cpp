#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "CorvaneApp/Widget/WidgetFrame.h"

using namespace corvane;

namespace widgetframetest {

struct WidgetFrameTest : ::testing::Test {
  void TearDown() override { WidgetFrame::publish(std::nullopt); }
};

TEST_F(WidgetFrameTest, NothingPublishedCoversNoPoint) {
  WidgetFrame::publish(std::nullopt);
  EXPECT_FALSE(WidgetFrame::contains({0, 0}));
  EXPECT_FALSE(WidgetFrame::isExpanded());
}

TEST_F(WidgetFrameTest, ThePublishedFrameCoversItsInsideAndTellsExpansion) {
  WidgetFrame::publish(WidgetFrame::Shown{{594, 0, 324, 220}, true});
  EXPECT_TRUE(WidgetFrame::contains({594, 0}));
  EXPECT_TRUE(WidgetFrame::contains({917.5, 219.5}));
  EXPECT_FALSE(WidgetFrame::contains({918, 10}));  // the right and bottom edges lie outside
  EXPECT_FALSE(WidgetFrame::contains({600, 220}));
  EXPECT_TRUE(WidgetFrame::isExpanded());
  WidgetFrame::publish(WidgetFrame::Shown{{594, 0, 324, 32}, false});
  EXPECT_FALSE(WidgetFrame::isExpanded());
}

TEST_F(WidgetFrameTest, ReadersOnOtherThreadsSeeWholeValues) {
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (!stop) {
      auto s = WidgetFrame::shown();
      // Each value is published with its expansion matching its height.
      if (s && s->expanded != (s->frame.height == 220)) ++torn;
    }
  });
  for (int i = 0; i < 20000; ++i)
    WidgetFrame::publish(WidgetFrame::Shown{{594, 0, 324, i % 2 ? 220.0 : 32.0}, i % 2 == 1});
  stop = true;
  reader.join();
  EXPECT_EQ(torn, 0);
}

}  // namespace widgetframetest
