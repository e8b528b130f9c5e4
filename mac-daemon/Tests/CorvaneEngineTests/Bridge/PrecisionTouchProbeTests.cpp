#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/json.hpp>

#include <cmath>
#include <limits>

#include "CorvaneCore/Async.h"
#include "CorvaneEngine/Bridge/PrecisionTouchProbe.h"
#include "ProbeScene.h"

using namespace corvane;
using namespace std::chrono_literals;
using probe_test::kEditor;

namespace {

struct PrecisionProbeTest : ::testing::Test {
  boost::asio::io_context ctx;
  VirtualTimeDriver driver{ctx};
  std::shared_ptr<platform::sim::SimMac> mac = platform::sim::SimMac::make(ctx);
  std::vector<platform::AXElement> elements = probe_test::loadProbeScene(*mac);
  std::shared_ptr<FocusProbe> focus = FocusProbe::make(mac, mac);
  PrecisionTouchProbe probe{mac, focus};
  const platform::Rect window{100, 100, 800, 600};

  std::vector<PrecisionTouchReading> read(platform::Point p, double radius, platform::Rect bounds) {
    return probe.read(kEditor, p, bounds, radius, HostClock::now() + 10s);
  }
  std::vector<PrecisionTouchReading> read(platform::Point p, double radius) { return read(p, radius, window); }
};

TEST(PrecisionTouchSamples, RingsOnlyForAPositiveFiniteRadius) {
  for (double r : {0.0, -3.0, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()})
    EXPECT_EQ(PrecisionTouchProbe::samples({50, 60}, r), (std::vector<platform::Point>{{50, 60}})) << r;
  auto s = PrecisionTouchProbe::samples({50, 60}, 20);
  ASSERT_EQ(s.size(), 17u);
  EXPECT_NEAR(s[1].x, 58, 1e-9);
  EXPECT_NEAR(s[1].y, 60, 1e-9);
  EXPECT_NEAR(s[9].x, 66, 1e-9);
  EXPECT_NEAR(s[9].y, 60, 1e-9);
  EXPECT_NEAR(s[3].x, 50, 1e-9);  // 90°: straight below on screen
  EXPECT_NEAR(s[3].y, 68, 1e-9);
}

TEST_F(PrecisionProbeTest, TheClimbFindsTheButtonAroundItsLabel) {
  auto got = read({720, 615}, 0);  // on the label inside "OK"
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].role, std::optional<std::string>("AXButton"));
  EXPECT_EQ(got[0].title, std::optional<std::string>("OK"));
  EXPECT_EQ(got[0].frame, (platform::Rect{700, 600, 80, 30}));
  EXPECT_TRUE(got[0].direct);
  EXPECT_EQ(got[0].hits, 1);
  EXPECT_FALSE(got[0].treeOnly);
  ASSERT_TRUE(got[0].identity);
  EXPECT_EQ(got[0].identity, PrecisionTouchProbe::identity(LiveAXNode(mac, elements[3])));
  EXPECT_NE(got[0].identity, PrecisionTouchProbe::identity(LiveAXNode(mac, elements[4])));
  EXPECT_TRUE(focus->isPrepared(kEditor));
}

TEST_F(PrecisionProbeTest, WhatGivesNoReading) {
  struct Row {
    const char* what;
    std::optional<int64_t> pid;
    platform::Point point;
    platform::Rect bounds;
  };
  const Row rows[] = {
      {"a sample outside the bounds", kEditor, {720, 615}, {100, 100, 500, 400}},
      {"a disabled button", kEditor, {720, 655}, {100, 100, 800, 600}},
      {"no process", std::nullopt, {720, 615}, {100, 100, 800, 600}},
      {"a process id beyond 32 bits", int64_t(kEditor) + (int64_t(1) << 32), {720, 615}, {100, 100, 800, 600}},
  };
  for (const auto& row : rows)
    EXPECT_TRUE(probe.read(row.pid, row.point, row.bounds, 0, HostClock::now() + 10s).empty()) << row.what;
  // Once the deadline has passed, nothing is hit-tested.
  EXPECT_TRUE(probe.read(kEditor, {720, 615}, window, 20, HostClock::now()).empty());
}

TEST_F(PrecisionProbeTest, TwoRivalButtonsSkipTheTreeAndOneButtonAddsIt) {
  auto rivals = read({785, 615}, 20);
  ASSERT_FALSE(rivals.empty());
  bool ok = false, cancel = false;
  for (auto& r : rivals) {
    EXPECT_FALSE(r.treeOnly);
    ok = ok || r.title == std::optional<std::string>("OK");
    cancel = cancel || r.title == std::optional<std::string>("Cancel");
  }
  EXPECT_TRUE(ok && cancel);

  auto alone = read({720, 615}, 10);
  ASSERT_GE(alone.size(), 2u);
  EXPECT_FALSE(alone.front().treeOnly);
  EXPECT_TRUE(alone.back().treeOnly);
  EXPECT_EQ(alone.back().hits, 0);
  EXPECT_FALSE(alone.back().direct);
  EXPECT_EQ(alone.back().title, std::optional<std::string>("OK"));
}

// A window whose tree the walk reads, built as a scene. Its controls sit in a
// corner of the touch square (global 387,387) where no hit-test sample lands,
// so only the walk can find them.
struct PrecisionTreeTest : PrecisionProbeTest {
  static boost::json::object button(double x, double y, double w, double h, std::string title) {
    return {{"role", "AXButton"}, {"title", std::move(title)}, {"frame", boost::json::array{x, y, w, h}}};
  }
  // `depth` groups, each holding the next, with a button inside the innermost one.
  static boost::json::object chain(int depth, const char* outerRole, std::string title) {
    boost::json::object inner = button(287, 287, 4, 4, std::move(title));
    for (int i = 0; i < depth; ++i)
      inner = {{"role", i + 1 == depth ? outerRole : "AXGroup"},
               {"frame", boost::json::array{0, 0, 800, 600}},
               {"children", boost::json::array{inner}}};
    return inner;
  }
  void loadTree(boost::json::array windowElements) {
    auto scene = boost::json::parse(probe_test::probeSceneText()).as_object();
    auto& win = scene["apps"].as_array()[0].as_object()["windows"].as_array()[0].as_object();
    win["elements"] = std::move(windowElements);
    win["titleBar"] = false;  // no title-bar buttons: the walk's node count is the scene's own
    auto err = mac->loadScene(scene);
    ASSERT_FALSE(err) << *err;
  }
  std::vector<std::string> treeTitles(platform::Point p, double radius) {
    std::vector<std::string> out;
    for (auto& r : read(p, radius))
      if (r.treeOnly && r.title) out.push_back(*r.title);
    return out;
  }
};

TEST_F(PrecisionTreeTest, TheWalkSkipsSlimControlsButReadsTheirChildren) {
  boost::json::object slim = button(286, 280, 2, 40, "slim");
  slim["children"] = boost::json::array{button(287, 287, 4, 4, "inside")};
  loadTree({slim});
  EXPECT_EQ(treeTitles({405, 405}, 20), (std::vector<std::string>{"inside"}));
}

TEST_F(PrecisionTreeTest, DepthLimitsDependOnWebAreas) {
  // The window is depth 0; the button of a chain of n elements sits at depth n + 1.
  loadTree({chain(15, "AXGroup", "depth 16"), chain(16, "AXGroup", "depth 17"), chain(39, "AXWebArea", "web 40"),
            chain(40, "AXWebArea", "web 41")});
  EXPECT_EQ(treeTitles({405, 405}, 20), (std::vector<std::string>{"depth 16", "web 40"}));
}

TEST_F(PrecisionTreeTest, TheWalkStopsAfter256Nodes) {
  // The window, 253 groups far from the touch, then three buttons: the third would be node 257.
  boost::json::array many;
  for (int i = 0; i < 253; ++i)
    many.push_back(boost::json::object{{"role", "AXGroup"}, {"frame", boost::json::array{0, 0, 1, 1}}});
  for (const char* title : {"a", "b", "c"}) many.push_back(button(287, 287, 4, 4, title));
  loadTree(std::move(many));
  EXPECT_EQ(treeTitles({405, 405}, 20), (std::vector<std::string>{"a", "b"}));
}

}  // namespace
