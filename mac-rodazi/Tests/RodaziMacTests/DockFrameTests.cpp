#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/json.hpp>

#include <map>

#include "CorvaneCore/Async.h"
#include "RodaziMac/DockFrame.h"
#include "platform/sim/SimMac.h"

namespace rodazi {
namespace {

using platform::AXElement;
using platform::AXError;
using platform::AXValue;

// Elements by id, each with its attributes; everything else fails as the system does.
class ScriptedAccessibility final : public platform::Accessibility {
 public:
  bool trusted = true;
  std::map<std::pair<uint64_t, std::string>, AXValue> attributes;
  int roleReads = 0;

  bool isProcessTrusted() override { return trusted; }
  AXElement applicationElement(platform::Pid pid) override { return {pid, 0}; }
  AXElement systemWideElement() override { return {}; }
  platform::AXResult<AXValue> copyAttributeValue(const AXElement& e, const std::string& a) override {
    if (a == platform::AX::role) ++roleReads;
    auto it = attributes.find({e.id, a});
    if (it == attributes.end()) return {AXError::failure, {}};
    return {AXError::success, it->second};
  }
  platform::AXResult<std::vector<std::string>> copyAttributeNames(const AXElement&) override { return {}; }
  platform::AXResult<bool> isAttributeSettable(const AXElement&, const std::string&) override { return {}; }
  AXError setAttributeValue(const AXElement&, const std::string&, const AXValue&) override { return AXError::failure; }
  platform::AXResult<AXValue> copyParameterizedAttributeValue(const AXElement&, const std::string&,
                                                              const AXValue&) override {
    return {};
  }
  platform::AXResult<std::vector<std::string>> copyActionNames(const AXElement&) override { return {}; }
  AXError performAction(const AXElement&, const std::string&) override { return AXError::failure; }
  platform::AXResult<AXElement> copyElementAtPosition(const AXElement&, platform::Point) override { return {}; }
  AXError setMessagingTimeout(const AXElement&, double) override { return AXError::failure; }
  platform::AXResult<std::shared_ptr<platform::AXObserver>> createObserver(platform::Pid,
                                                                           platform::AXObserverCallback) override {
    return {};
  }
  platform::AXResult<platform::Pid> pid(const AXElement& e) override { return {AXError::success, e.pid}; }
  platform::WindowNumber windowNumber(const AXElement&) override { return 0; }
};

class DockFrameTest : public ::testing::Test {
 public:
  void SetUp() override {
    platform::RunningApplication dock;
    dock.processIdentifier = 301;
    dock.bundleIdentifier = "com.apple.dock";
    running = {platform::RunningApplication{}, dock};
    // The Dock's children: a label, an element whose role cannot be read, then its icon list.
    ax.attributes[{0, "AXChildren"}] = std::vector<AXElement>{{301, 1}, {301, 2}, {301, 3}, {301, 4}};
    ax.attributes[{1, "AXRole"}] = std::string("AXStaticText");
    ax.attributes[{3, "AXRole"}] = std::string("AXList");
    ax.attributes[{3, "AXPosition"}] = platform::Point{400, 912};
    ax.attributes[{3, "AXSize"}] = platform::Size{700, 66};
    ax.attributes[{4, "AXRole"}] = std::string("AXList");
  }
  std::vector<platform::RunningApplication> running;
  ScriptedAccessibility ax;
};

TEST_F(DockFrameTest, TheFirstListsFrameTurnedToBottomLeftByTheFirstScreensHeight) {
  EXPECT_EQ(DockFrame::current(running, ax, 982.0), (corvane::geometry::Rect{400, 4, 700, 66}));
  EXPECT_EQ(ax.roleReads, 3);  // up to the first list only
  // Without a screen, the list's own bottom edge.
  EXPECT_EQ(DockFrame::current(running, ax, std::nullopt), (corvane::geometry::Rect{400, 0, 700, 66}));
}

TEST_F(DockFrameTest, EveryFailureGivesNone) {
  struct Case {
    const char* name;
    std::function<void(DockFrameTest&)> change;
  } cases[] = {
      {"not trusted", [](DockFrameTest& t) { t.ax.trusted = false; }},
      {"no Dock running", [](DockFrameTest& t) { t.running.pop_back(); }},
      {"children unreadable", [](DockFrameTest& t) { t.ax.attributes.erase({0, "AXChildren"}); }},
      {"children not a list", [](DockFrameTest& t) { t.ax.attributes[{0, "AXChildren"}] = std::string("x"); }},
      {"no list", [](DockFrameTest& t) {
         t.ax.attributes[{3, "AXRole"}] = std::string("AXGroup");
         t.ax.attributes[{4, "AXRole"}] = std::string("AXGroup");
       }},
      {"a list of zero height", [](DockFrameTest& t) { t.ax.attributes[{3, "AXSize"}] = platform::Size{700, 0}; }},
      {"a position of another type", [](DockFrameTest& t) { t.ax.attributes[{3, "AXPosition"}] = 5.0; }},
      {"no size", [](DockFrameTest& t) { t.ax.attributes.erase({3, "AXSize"}); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    ax.trusted = true;
    c.change(*this);
    EXPECT_FALSE(DockFrame::current(running, ax, 982.0));
  }
}


// The stand-in Mac's own Dock: its app answers "AXChildren" with its icon
// list, framed by the Dock's window wherever the scene puts it.
class DockFrameOnTheStandInMac : public ::testing::Test {
 protected:
  std::optional<corvane::geometry::Rect> read() { return DockFrame::current(mac->runningApplications(), *mac, 982.0); }
  boost::asio::io_context ctx;
  corvane::VirtualTimeDriver driver{ctx};
  std::shared_ptr<platform::sim::SimMac> mac = platform::sim::SimMac::withDefaultScene(ctx);
};

TEST_F(DockFrameOnTheStandInMac, TheListFollowsTheDocksWindowAndFailuresGiveNone) {
  EXPECT_EQ(read(), (corvane::geometry::Rect{0, 0, 1512, 70}));
  struct Moved {
    const char* name;
    platform::Rect window;  // top-left
    corvane::geometry::Rect list;  // bottom-left
  } moved[] = {
      {"on the left", {0, 200, 70, 500}, {0, 282, 70, 500}},
      {"hidden below the bottom edge", {0, 982, 1512, 70}, {0, -70, 1512, 70}},
      {"narrower, centred", {400, 916, 712, 66}, {400, 0, 712, 66}},
  };
  for (const auto& m : moved) {
    SCOPED_TRACE(m.name);
    mac->setWindowBounds(20, m.window);
    EXPECT_EQ(read(), m.list);
  }
  mac->inject("ax.AXChildren", {.code = -25204, .count = 1, .pid = 301});
  EXPECT_FALSE(read());
  EXPECT_TRUE(read());
  mac->setPrivacyState("accessibility", platform::PrivacyState::denied);
  EXPECT_FALSE(read());
  // A scene without the Dock's process.
  auto scene = boost::json::parse(platform::sim::SimMac::defaultSceneText()).as_object();
  auto& apps = scene["apps"].as_array();
  for (auto it = apps.begin(); it != apps.end();)
    it = it->as_object()["bundleId"] == "com.apple.dock" ? apps.erase(it) : it + 1;
  ASSERT_FALSE(mac->loadScene(scene));
  EXPECT_FALSE(read());
}

}  // namespace
}  // namespace rodazi
