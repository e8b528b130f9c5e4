// Nested elements, window kinds, text markers, ranges at a point and slow
// apps with messaging time-outs.
#include "SimFixture.h"

namespace platform::sim::testing {

class SimElementTreesTest : public SimFixture {
 protected:
  std::vector<AXElement> children(const AXElement& e) { return get<std::vector<AXElement>>(e, AX::children); }
  AXElement at(Pid pid, Point point) {
    auto r = ax().copyElementAtPosition(ax().applicationElement(pid), point);
    EXPECT_TRUE(r.ok());
    return r.value;
  }
};

constexpr const char* kTreeScene = R"({
  "displays": [{"id": 1, "modes": [{"points": [1512, 982]}]}],
  "apps": [{"bundleId": "com.qorm.sim.Tree", "name": "Tree", "running": {"pid": 710, "frontmost": true},
    "windows": [
      {"number": 82, "title": "", "bounds": [300, 420, 200, 100], "layer": 0, "popover": true, "titleBar": false},
      {"number": 80, "title": "Doc", "bounds": [100, 100, 800, 600], "resizable": false, "key": true,
       "buttons": {"minimize": "disabled", "zoom": "absent"},
       "elements": [
        {"role": "AXGroup", "identifier": "toolbar", "frame": [0, 30, 800, 40], "help": "Tools", "children": [
          {"role": "AXButton", "identifier": "bold", "title": "B", "frame": [10, 34, 30, 30], "action": "bold"}]},
        {"role": "AXTextArea", "identifier": "marked", "frame": [0, 80, 400, 200], "value": "Hello marked world",
         "markers": true},
        {"role": "AXTextArea", "identifier": "plain", "frame": [400, 80, 400, 200], "value": "abc"},
        {"role": "AXWebArea", "frame": [0, 300, 800, 300], "value": "Page text to select", "selection": [5, 4]}
      ]},
      {"number": 81, "title": "Palette", "bounds": [920, 100, 200, 300], "layer": 3, "subrole": "AXFloatingWindow",
       "titleBar": false}
    ]}]
})";

TEST_F(SimElementTreesTest, NestedElementsKeepTheirIdsAndKnowTheirPlace) {
  load(kTreeScene);
  auto button = at(710, {125, 149});
  EXPECT_EQ(get<std::string>(button, AX::identifier), "bold");
  auto toolbar = get<AXElement>(button, AX::parent);
  EXPECT_EQ(get<std::string>(toolbar, AX::identifier), "toolbar");
  EXPECT_EQ(get<std::string>(toolbar, AX::help), "Tools");
  EXPECT_EQ(children(toolbar), (std::vector<AXElement>{button}));
  auto window = get<AXElement>(button, AX::window);
  EXPECT_EQ(ax().windowNumber(window), 80u);
  EXPECT_EQ(get<AXElement>(toolbar, AX::parent), window);
  EXPECT_EQ(get<Point>(button, AX::position), (Point{110, 134}));
  // The same id while the element lives, across other changes.
  ASSERT_EQ(ax().setAttributeValue(window, AX::position, Point{150, 120}), AXError::success);
  EXPECT_EQ(at(710, {175, 169}), button);
  EXPECT_EQ(ax().performAction(button, AX::press), AXError::success);
  EXPECT_EQ(ax().copyAttributeValue(button, AX::help).error, AXError::noValue);
}

TEST_F(SimElementTreesTest, WindowKindsAndTitleBarButtons) {
  load(kTreeScene);
  auto app = ax().applicationElement(710);
  auto windows = get<std::vector<AXElement>>(app, AX::windows);
  std::vector<WindowNumber> numbers;
  for (auto& w : windows) numbers.push_back(ax().windowNumber(w));
  // The popover is listed by the window server but is none of the app's windows.
  EXPECT_EQ(numbers, (std::vector<WindowNumber>{81, 80}));
  bool listed = false;
  for (auto& r : onScreen()) listed = listed || r.number() == 82;
  EXPECT_TRUE(listed);
  auto popover = at(710, {400, 470});
  EXPECT_EQ(get<std::string>(popover, AX::role), AX::popoverRole);
  EXPECT_EQ(ax().windowNumber(popover), 82u);
  EXPECT_EQ(get<std::string>(windows[0], AX::subrole), AX::floatingWindowSubrole);

  auto doc = windows[1];
  EXPECT_FALSE(ax().isAttributeSettable(doc, AX::size).value);
  EXPECT_EQ(ax().setAttributeValue(doc, AX::size, Size{300, 300}), AXError::failure);
  EXPECT_TRUE(get<bool>(get<AXElement>(doc, AX::closeButton), AX::enabled));
  EXPECT_FALSE(get<bool>(get<AXElement>(doc, AX::minimizeButton), AX::enabled));
  EXPECT_EQ(ax().copyAttributeValue(doc, AX::zoomButton).error, AXError::noValue);
}

TEST_F(SimElementTreesTest, MarkedTextIsReadThroughMarkersOnly) {
  load(kTreeScene);
  auto marked = at(710, {150, 200});
  ASSERT_EQ(get<std::string>(marked, AX::identifier), "marked");
  ASSERT_EQ(ax().setAttributeValue(marked, AX::selectedTextRange, AXRange{6, 6}), AXError::success);
  auto range = get<AXTextMarkerRange>(marked, AX::selectedTextMarkerRange);
  auto param = [&](const char* a, AXValue v) { return ax().copyParameterizedAttributeValue(marked, a, v); };
  EXPECT_EQ(std::get<int64_t>(param(AX::lengthForTextMarkerRange, range).value), 6);
  EXPECT_EQ(std::get<std::string>(param(AX::stringForTextMarkerRange, range).value), "marked");
  auto bounds = param(AX::boundsForTextMarkerRange, range);
  ASSERT_TRUE(bounds.ok());
  EXPECT_GT(std::get<Rect>(bounds.value).width, 0);
  // Character bounds fail on such an element.
  EXPECT_FALSE(param(AX::boundsForRange, AXRange{0, 1}).ok());
  // Walking markers: one step each way, and not past the ends.
  auto next = param(AX::nextTextMarkerForTextMarker, range.start);
  ASSERT_TRUE(next.ok());
  auto back = param(AX::previousTextMarkerForTextMarker, std::get<AXTextMarker>(next.value));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(std::get<AXTextMarker>(back.value), range.start);
  ASSERT_EQ(ax().setAttributeValue(marked, AX::selectedTextRange, AXRange{0, 0}), AXError::success);
  auto start = get<AXTextMarkerRange>(marked, AX::selectedTextMarkerRange).start;
  EXPECT_EQ(param(AX::previousTextMarkerForTextMarker, start).error, AXError::noValue);
  // A marker is meaningful only to the element that made it.
  auto plain = at(710, {600, 200});
  EXPECT_EQ(ax().copyParameterizedAttributeValue(plain, AX::stringForTextMarkerRange, range).error,
            AXError::parameterizedAttributeUnsupported);
  auto foreign = AXTextMarkerRange{AXTextMarker{"710:1:0"}, AXTextMarker{"710:1:2"}};
  EXPECT_EQ(param(AX::stringForTextMarkerRange, foreign).error, AXError::illegalArgument);
  EXPECT_EQ(param(AX::stringForTextMarkerRange, AXTextMarkerRange{range.end, range.start}).error,
            AXError::illegalArgument);
}

TEST_F(SimElementTreesTest, AWebAreaHoldsASelectionOutsideFields) {
  load(kTreeScene);
  auto web = at(710, {700, 650});
  ASSERT_EQ(get<std::string>(web, AX::role), AX::webAreaRole);
  EXPECT_EQ(ax().copyAttributeValue(web, AX::selectedTextRange).error, AXError::attributeUnsupported);
  auto range = get<AXTextMarkerRange>(web, AX::selectedTextMarkerRange);
  auto text = ax().copyParameterizedAttributeValue(web, AX::stringForTextMarkerRange, range);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(std::get<std::string>(text.value), "text");
  EXPECT_EQ(std::get<int64_t>(ax().copyParameterizedAttributeValue(web, AX::lengthForTextMarkerRange, range).value), 4);
}

TEST_F(SimElementTreesTest, RangeForPositionFindsTheCharacterUnderAPoint) {
  load(kTreeScene);
  auto plain = at(710, {600, 200});
  for (int64_t i : {0, 1, 2}) {
    auto cell = ax().copyParameterizedAttributeValue(plain, AX::boundsForRange, AXRange{i, 1});
    ASSERT_TRUE(cell.ok());
    auto r = std::get<Rect>(cell.value);
    auto range = ax().copyParameterizedAttributeValue(plain, AX::rangeForPosition, Point{r.x + 1, r.y + 1});
    ASSERT_TRUE(range.ok());
    EXPECT_EQ(std::get<AXRange>(range.value), (AXRange{i, 1}));
  }
  EXPECT_EQ(ax().copyParameterizedAttributeValue(plain, AX::rangeForPosition, Point{790, 270}).error,
            AXError::noValue);
  EXPECT_EQ(ax().copyParameterizedAttributeValue(plain, AX::rangeForPosition, AXRange{0, 1}).error,
            AXError::illegalArgument);
}

TEST_F(SimElementTreesTest, ASlowAppAnswersWithinItsTimeOutOrFailsWhenItPasses) {
  auto app = ax().applicationElement(402);
  auto window = windowElement(402, 102);
  struct Case {
    double response;
    std::optional<double> timeout;  // on the application element
    AXError error;
    double waited;
  } cases[] = {
      {2.0, 0.5, AXError::cannotComplete, 0.5},
      {0.2, 0.5, AXError::success, 0.2},
      {10.0, std::nullopt, AXError::cannotComplete, 6.0},
      {3.0, std::nullopt, AXError::success, 3.0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.response);
    mac->setResponseTime(402, HostClock::fromSeconds(c.response));
    ASSERT_EQ(ax().setMessagingTimeout(app, c.timeout.value_or(0)), AXError::success);
    auto before = HostClock::now();
    auto r = ax().copyAttributeValue(app, AX::title);
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(HostClock::now() - before, HostClock::fromSeconds(c.waited));
  }
  // The time-out is the element's own: the window keeps the default.
  mac->setResponseTime(402, 2s);
  ASSERT_EQ(ax().setMessagingTimeout(app, 0.5), AXError::success);
  auto before = HostClock::now();
  EXPECT_TRUE(ax().copyAttributeValue(window, AX::title).ok());
  EXPECT_EQ(HostClock::now() - before, 2s);
  // The system-wide time-out applies to elements without their own.
  ASSERT_EQ(ax().setMessagingTimeout(ax().systemWideElement(), 1.0), AXError::success);
  before = HostClock::now();
  EXPECT_EQ(ax().performAction(window, AX::raise), AXError::cannotComplete);
  EXPECT_EQ(HostClock::now() - before, 1s);
  EXPECT_EQ(ax().setMessagingTimeout(app, -1), AXError::illegalArgument);
  // A quick app takes no time at all.
  before = HostClock::now();
  EXPECT_TRUE(ax().copyAttributeValue(ax().applicationElement(401), AX::title).ok());
  EXPECT_EQ(HostClock::now(), before);
}

TEST_F(SimElementTreesTest, ASlowAppsResponseTimeComesFromTheScene) {
  load(R"({"apps": [{"name": "Slow", "responseTime": 0.75, "running": {"pid": 720}}]})");
  auto app = ax().applicationElement(720);
  ASSERT_EQ(ax().setMessagingTimeout(app, 0.5), AXError::success);
  auto before = HostClock::now();
  EXPECT_EQ(ax().copyAttributeValue(app, AX::title).error, AXError::cannotComplete);
  EXPECT_EQ(HostClock::now() - before, 500ms);
  EXPECT_FALSE(mac->journal("ax.timeout").empty());
}

}  // namespace platform::sim::testing
