// Accessibility: elements, typed attributes, settable flags, actions, errors.
#include "SimFixture.h"
#include "platform/sim/SimText.h"

namespace platform::sim::testing {

class SimAccessibilityTest : public SimFixture {
 protected:
  AXElement childWithRole(const AXElement& window, const std::string& role) {
    for (auto& c : get<std::vector<AXElement>>(window, AX::children))
      if (get<std::string>(c, AX::role) == role) return c;
    ADD_FAILURE() << "no " << role;
    return {};
  }
};

// TextPad's status line counts its text's lines as they are typed, pasted or set.
TEST_F(SimAccessibilityTest, TextPadsStatusLineCountsTheLinesAsTyped) {
  const auto w = windowElement(401, 101);
  const auto status = childWithRole(w, AX::staticTextRole);
  const auto field = childWithRole(w, AX::textAreaRole);
  EXPECT_EQ(get<std::string>(status, AX::value), "3 lines");
  key(125);  // the caret at the end
  key(36);   // return: a fourth line
  typeText(u"eggs");
  EXPECT_EQ(mac->textOf(101), "Shopping list\nmilk\nbread\neggs");
  EXPECT_EQ(get<std::string>(status, AX::value), "4 lines");
  struct Row {
    std::string text, shown;
  };
  for (const auto& r : std::vector<Row>{{"one", "1 line"}, {"", "0 lines"}, {"a\nb\n", "3 lines"}}) {
    ASSERT_EQ(ax().setAttributeValue(field, AX::value, AXValue{r.text}), AXError::success);
    EXPECT_EQ(get<std::string>(status, AX::value), r.shown) << r.text;
  }
}

TEST_F(SimAccessibilityTest, ApplicationAndWindowElementsMapToWindowNumbers) {
  auto app = ax().applicationElement(401);
  EXPECT_EQ(get<std::string>(app, AX::role), AX::applicationRole);
  EXPECT_EQ(get<std::string>(app, AX::title), "TextPad");
  auto windows = get<std::vector<AXElement>>(app, AX::windows);
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(ax().windowNumber(windows[0]), 101u);
  EXPECT_EQ(ax().windowNumber(app), 0u);
  EXPECT_EQ(get<std::string>(windows[0], AX::subrole), AX::standardWindowSubrole);
  EXPECT_EQ(get<Point>(windows[0], AX::position), (Point{120, 70}));
  EXPECT_EQ(get<Size>(windows[0], AX::size), (Size{800, 600}));
  EXPECT_EQ(get<AXElement>(app, AX::focusedWindow), windows[0]);
  EXPECT_EQ(get<std::string>(windowElement(403, 103), AX::subrole), AX::dialogSubrole);
  EXPECT_EQ(ax().pid(windows[0]).value, 401);
}

// The Dock's icon list is the Dock's child, framed by its window; the Dock has no windows of its own.
TEST_F(SimAccessibilityTest, TheDocksIconListIsItsOnlyChildAndFollowsItsWindow) {
  auto dock = ax().applicationElement(301);
  EXPECT_TRUE(get<std::vector<AXElement>>(dock, AX::windows).empty());
  auto children = get<std::vector<AXElement>>(dock, AX::children);
  ASSERT_EQ(children.size(), 1u);
  const AXElement list = children[0];
  EXPECT_EQ(get<std::string>(list, AX::role), AX::listRole);
  EXPECT_EQ(get<Point>(list, AX::position), (Point{0, 912}));
  EXPECT_EQ(get<Size>(list, AX::size), (Size{1512, 70}));
  EXPECT_EQ(get<AXElement>(list, AX::parent), dock);
  EXPECT_EQ(ax().copyAttributeValue(list, AX::subrole).error, AXError::attributeUnsupported);
  EXPECT_FALSE(ax().isAttributeSettable(list, AX::position).value);
  EXPECT_EQ(ax().setAttributeValue(list, AX::position, AXValue{Point{0, 0}}), AXError::failure);
  mac->setWindowBounds(20, {0, 200, 70, 500});
  EXPECT_EQ(get<Point>(list, AX::position), (Point{0, 200}));
  EXPECT_EQ(get<Size>(list, AX::size), (Size{70, 500}));
  // An ordinary app has none: its windows and menu bar are reached through their own attributes.
  EXPECT_TRUE(get<std::vector<AXElement>>(ax().applicationElement(401), AX::children).empty());
}

TEST_F(SimAccessibilityTest, AGoneElementStillTellsItsProcessWhileTheAppRuns) {
  auto w = windowElement(402, 102);
  ASSERT_EQ(ax().performAction(get<AXElement>(w, AX::closeButton), AX::press), AXError::success);
  EXPECT_EQ(ax().copyAttributeValue(w, AX::role).error, AXError::invalidUIElement);
  auto pid = ax().pid(w);
  EXPECT_TRUE(pid.ok());
  EXPECT_EQ(pid.value, 402);
  EXPECT_FALSE(ax().pid(AXElement{4242, 1}).ok());
}

TEST_F(SimAccessibilityTest, TitleBarButtonsPressAsTheirNamesSay) {
  auto w = windowElement(402, 102);
  auto close = get<AXElement>(w, AX::closeButton);
  auto minimize = get<AXElement>(w, AX::minimizeButton);
  EXPECT_EQ(get<std::string>(close, AX::subrole), AX::closeButtonSubrole);
  auto actions = ax().copyActionNames(minimize);
  ASSERT_TRUE(actions.ok());
  EXPECT_EQ(actions.value, (std::vector<std::string>{AX::press}));
  ASSERT_EQ(ax().performAction(minimize, AX::press), AXError::success);
  EXPECT_TRUE(get<bool>(w, AX::minimized));
  EXPECT_EQ(numbers(onScreen()), (std::vector<int64_t>{24, 20, 101, 103}));
  ASSERT_EQ(ax().setAttributeValue(w, AX::minimized, AXValue{false}), AXError::success);
  ASSERT_EQ(ax().performAction(close, AX::press), AXError::success);
  EXPECT_FALSE(mac->windowNamed("Welcome"));
  // The element is gone with its window.
  EXPECT_EQ(ax().copyAttributeValue(w, AX::title).error, AXError::invalidUIElement);
  EXPECT_EQ(ax().performAction(close, AX::press), AXError::invalidUIElement);
}

TEST_F(SimAccessibilityTest, SettableFlagsAndTypedValues) {
  auto w = windowElement(401, 101);
  auto field = childWithRole(w, AX::textAreaRole);
  auto label = childWithRole(w, AX::staticTextRole);
  struct Case {
    AXElement e;
    const char* attribute;
    bool settable;
  };
  const Case cases[] = {{w, AX::position, true},        {w, AX::size, true},       {w, AX::title, false},
                        {w, AX::minimized, true},       {field, AX::value, true},  {field, AX::selectedTextRange, true},
                        {label, AX::value, false},      {field, AX::role, false}};
  for (auto& c : cases) {
    auto r = ax().isAttributeSettable(c.e, c.attribute);
    ASSERT_TRUE(r.ok()) << c.attribute;
    EXPECT_EQ(r.value, c.settable) << c.attribute;
  }
  EXPECT_EQ(ax().isAttributeSettable(label, AX::selectedTextRange).error, AXError::attributeUnsupported);

  ASSERT_EQ(ax().setAttributeValue(w, AX::size, AXValue{Size{500, 400}}), AXError::success);
  EXPECT_EQ(onScreen()[2].bounds(), (Rect{120, 70, 500, 400}));
  EXPECT_EQ(ax().setAttributeValue(w, AX::size, AXValue{std::string("big")}), AXError::illegalArgument);
  EXPECT_EQ(ax().setAttributeValue(w, AX::title, AXValue{std::string("x")}), AXError::failure);

  ASSERT_EQ(ax().setAttributeValue(field, AX::value, AXValue{std::string("one two")}), AXError::success);
  ASSERT_EQ(ax().setAttributeValue(field, AX::selectedTextRange, AXValue{AXRange{4, 3}}), AXError::success);
  EXPECT_EQ(get<std::string>(field, AX::selectedText), "two");
  EXPECT_EQ(get<int64_t>(field, AX::numberOfCharacters), 7);
  EXPECT_EQ(ax().setAttributeValue(field, AX::selectedTextRange, AXValue{AXRange{6, 3}}), AXError::illegalArgument);
  typeText(u"2");
  EXPECT_EQ(mac->textOf(101), "one 2");

  auto s = ax().copyParameterizedAttributeValue(field, AX::stringForRange, AXValue{AXRange{0, 3}});
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(std::get<std::string>(s.value), "one");
  auto b = ax().copyParameterizedAttributeValue(field, AX::boundsForRange, AXValue{AXRange{1, 2}});
  ASSERT_TRUE(b.ok());
  auto rect = std::get<Rect>(b.value);
  // The cells of "ne" in the text's own layout (13 points, inside a 4-point margin), which the picture draws too.
  auto layout = simLayoutText(u"one 2", 13, 776 - 8);
  ASSERT_EQ(layout->cells.size(), 5u);
  const Rect n = layout->cells[1], e = layout->cells[2];
  EXPECT_GT(n.x, 0);
  EXPECT_EQ(rect, (Rect{120 + 12 + 4 + n.x, 70 + 40 + 4, e.maxX() - n.x, layout->lineHeight}));
}

TEST_F(SimAccessibilityTest, ErrorCodesForMissingUnsupportedAndInjected) {
  auto app = ax().applicationElement(401);
  auto w = windowElement(401, 101);
  EXPECT_EQ(ax().copyAttributeValue(w, "AXNoSuchThing").error, AXError::attributeUnsupported);
  EXPECT_EQ(ax().copyAttributeValue(ax().applicationElement(4242), AX::role).error, AXError::invalidUIElement);
  EXPECT_EQ(ax().copyAttributeValue(childWithRole(w, AX::textAreaRole), AX::placeholderValue).error,
            AXError::noValue);
  EXPECT_EQ(ax().performAction(w, AX::press), AXError::actionUnsupported);

  mac->inject("ax.any", {int64_t(AXError::cannotComplete), "", 1, 401});
  EXPECT_EQ(ax().copyAttributeValue(app, AX::windows).error, AXError::cannotComplete);
  EXPECT_TRUE(ax().copyAttributeValue(app, AX::windows).ok());
  mac->inject("ax.AXWindows", {int64_t(AXError::failure), "", -1, 402});
  EXPECT_EQ(ax().copyAttributeValue(ax().applicationElement(402), AX::windows).error, AXError::failure);
  EXPECT_TRUE(ax().copyAttributeValue(app, AX::windows).ok());  // another process
  mac->inject("ax.set.AXPosition", {int64_t(AXError::cannotComplete), "", 1, 401});
  EXPECT_EQ(ax().setAttributeValue(w, AX::position, AXValue{Point{0, 0}}), AXError::cannotComplete);
}

TEST_F(SimAccessibilityTest, ElementAtAPointAndRaising) {
  auto sys = ax().systemWideElement();
  auto hit = ax().copyElementAtPosition(sys, {120 + 50, 70 + 100});
  ASSERT_TRUE(hit.ok());
  EXPECT_EQ(get<std::string>(hit.value, AX::role), AX::textAreaRole);
  auto title = ax().copyElementAtPosition(sys, {120 + 400, 70 + 10});
  ASSERT_TRUE(title.ok());
  EXPECT_EQ(ax().windowNumber(title.value), 101u);
  // Asked of one app, the point finds that app's element even when covered.
  auto behind = ax().copyElementAtPosition(ax().applicationElement(403), {520 + 24 + 10, 220 + 76 + 10});
  ASSERT_TRUE(behind.ok());
  EXPECT_EQ(get<std::string>(behind.value, AX::value), "Studio Mac");
  EXPECT_EQ(ax().copyElementAtPosition(sys, {5000, 5000}).error, AXError::noValue);

  ASSERT_EQ(ax().performAction(windowElement(402, 102), AX::raise), AXError::success);
  EXPECT_EQ(numbers(onScreen()), (std::vector<int64_t>{24, 20, 102, 101, 103}));
  EXPECT_EQ(ax().setMessagingTimeout(ax().applicationElement(401), 0.2), AXError::success);
  EXPECT_EQ(ax().setMessagingTimeout(ax().applicationElement(401), -1), AXError::illegalArgument);
}

TEST_F(SimAccessibilityTest, SheetsAreChildrenOfTheirWindow) {
  load(R"({
    "displays": [{"id": 1, "modes": [{"points": [1440, 900]}]}],
    "apps": [{"name": "Doc", "bundleId": "com.test.Doc", "running": {"pid": 800, "frontmost": true},
      "windows": [
        {"number": 81, "title": "", "bounds": [200, 100, 400, 200], "sheetOf": 80, "subrole": "AXDialog",
         "elements": [{"role": "AXButton", "title": "Cancel", "frame": [300, 160, 80, 30], "action": "dismiss"}]},
        {"number": 80, "title": "Draft", "bounds": [100, 70, 600, 500]}]}]
  })");
  auto parent = windowElement(800, 80);
  auto windows = get<std::vector<AXElement>>(ax().applicationElement(800), AX::windows);
  EXPECT_EQ(windows.size(), 1u);  // the sheet is not a window of the app
  auto children = get<std::vector<AXElement>>(parent, AX::children);
  auto sheet = std::find_if(children.begin(), children.end(), [&](auto& c) { return ax().windowNumber(c) == 81; });
  ASSERT_NE(sheet, children.end());
  EXPECT_EQ(get<std::string>(*sheet, AX::role), AX::sheetRole);
  EXPECT_EQ(get<Point>(*sheet, AX::position), (Point{200, 100}));
  // Escape presses the sheet's Cancel.
  key(53);
  EXPECT_FALSE(mac->windowNamed(""));
}

}  // namespace platform::sim::testing
