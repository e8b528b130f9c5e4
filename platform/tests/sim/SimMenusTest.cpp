// Menus: the menu bar and its key equivalents, native, page and scriptable
// context menus, their notices, windows, submenus and closing.
#include "SimFixture.h"

namespace platform::sim::testing {

class SimMenusTest : public SimFixture {
 protected:
  std::vector<AXElement> children(const AXElement& e) { return get<std::vector<AXElement>>(e, AX::children); }
  AXElement titled(const std::vector<AXElement>& list, const std::string& title) {
    for (auto& e : list)
      if (auto t = ax().copyAttributeValue(e, AX::title); t.ok() && std::get<std::string>(t.value) == title) return e;
    ADD_FAILURE() << "no element titled " << title;
    return {};
  }
  // The items of the menu-bar menu `menu` of an app.
  std::vector<AXElement> menuItems(Pid pid, const std::string& menu) {
    auto bar = get<AXElement>(ax().applicationElement(pid), AX::menuBar);
    auto top = titled(children(bar), menu);
    auto kids = children(top);
    EXPECT_EQ(kids.size(), 1u);
    return kids.empty() ? std::vector<AXElement>{} : children(kids[0]);
  }
  std::vector<WindowRecord> menuWindows(Pid pid) {
    std::vector<WindowRecord> out;
    for (auto& r : onScreen())
      if (r.layer() == WindowLayer::popUpMenu && r.ownerPid() == pid) out.push_back(r);
    return out;
  }
  void rightClick(Point at) {
    auto down = p.eventTap->createMouseEvent(EventType::rightMouseDown, at, MouseButton::right);
    auto up = p.eventTap->createMouseEvent(EventType::rightMouseUp, at, MouseButton::right);
    ASSERT_TRUE(down && up);
    p.eventTap->post(TapLocation::hid, *down);
    p.eventTap->post(TapLocation::hid, *up);
  }
  struct Notice {
    AXElement element;
    std::string name;
  };
  std::vector<Notice> notices;
  std::shared_ptr<AXObserver> watchMenus(Pid pid) {
    auto made = ax().createObserver(pid, [this](const AXElement& e, const std::string& n) { notices.push_back({e, n}); });
    EXPECT_TRUE(made.ok());
    EXPECT_EQ(made.value->addNotification(ax().applicationElement(pid), AX::menuOpenedNotification), AXError::success);
    EXPECT_EQ(made.value->addNotification(ax().applicationElement(pid), AX::menuClosedNotification), AXError::success);
    return made.value;
  }
  std::vector<std::string> journalTitles(const char* kind) {
    std::vector<std::string> out;
    for (auto& e : mac->journal(kind))
      if (auto* t = e.detail.if_contains("title")) out.push_back(std::string(t->as_string()));
    return out;
  }
};

TEST_F(SimMenusTest, TheMenuBarShowsItemsWithKeyEquivalentsMarksAndSubmenus) {
  auto file = menuItems(402, "File");
  ASSERT_EQ(file.size(), 3u);
  struct Row {
    const char* title;
    const char* cmdChar;
    int64_t modifiers;
  } rows[] = {{"New Window", "N", 0}, {"Close Tab", "W", 0}, {"Close Window", "W", 1}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(get<std::string>(file[i], AX::title), rows[i].title);
    EXPECT_EQ(get<std::string>(file[i], AX::role), AX::menuItemRole);
    EXPECT_EQ(get<std::string>(file[i], AX::menuItemCmdChar), rows[i].cmdChar) << rows[i].title;
    EXPECT_EQ(get<int64_t>(file[i], AX::menuItemCmdModifiers), rows[i].modifiers) << rows[i].title;
  }
  auto format = menuItems(401, "Format");
  ASSERT_EQ(format.size(), 2u);
  EXPECT_EQ(get<std::string>(format[0], AX::menuItemMarkChar), "\xE2\x9C\x93");
  EXPECT_EQ(ax().copyAttributeValue(format[1], AX::menuItemMarkChar).error, AXError::noValue);
  EXPECT_EQ(ax().copyAttributeValue(format[0], AX::menuItemCmdChar).error, AXError::noValue);
  // A submenu is an "AXMenu" under its item.
  auto font = children(format[1]);
  ASSERT_EQ(font.size(), 1u);
  EXPECT_EQ(get<std::string>(font[0], AX::role), AX::menuRole);
  EXPECT_EQ(get<AXElement>(font[0], AX::parent), format[1]);
  auto bar = get<AXElement>(ax().applicationElement(401), AX::menuBar);
  EXPECT_EQ(get<std::string>(bar, AX::role), AX::menuBarRole);
  EXPECT_EQ(get<AXElement>(bar, AX::parent), ax().applicationElement(401));
  // The separator in TextPad's app menu.
  auto appMenu = menuItems(401, "TextPad");
  ASSERT_EQ(appMenu.size(), 3u);
  EXPECT_EQ(get<std::string>(appMenu[1], AX::role), AX::splitterRole);
}

TEST_F(SimMenusTest, CommandWClosesTextPadsWindowAndRunsBrowsersCloseTab) {
  key(13, EventFlags::command);  // TextPad is in front
  EXPECT_FALSE(mac->windowNamed("Notes.txt"));
  ASSERT_TRUE(p.workspace->activate(402));
  key(13, EventFlags::command);
  EXPECT_TRUE(mac->windowNamed("Welcome")) << "Command-W is Close Tab in Browser";
  EXPECT_EQ(journalTitles("menu.keyEquivalent"), (std::vector<std::string>{"Close Window", "Close Tab"}));
  key(13, EventFlags::command | EventFlags::shift);
  EXPECT_FALSE(mac->windowNamed("Welcome"));
  EXPECT_EQ(journalTitles("menu.keyEquivalent").back(), "Close Window");
}

TEST_F(SimMenusTest, PressingAMenuItemRunsItsAction) {
  auto appMenu = menuItems(401, "TextPad");
  ASSERT_EQ(ax().performAction(appMenu[0], AX::press), AXError::success);  // About TextPad
  auto windows = get<std::vector<AXElement>>(ax().applicationElement(401), AX::windows);
  ASSERT_EQ(windows.size(), 2u);
  auto about = windows[0];
  EXPECT_EQ(get<std::string>(about, AX::subrole), AX::dialogSubrole);
  EXPECT_TRUE(get<bool>(get<AXElement>(about, AX::closeButton), AX::enabled));
  EXPECT_FALSE(get<bool>(get<AXElement>(about, AX::minimizeButton), AX::enabled));
  EXPECT_FALSE(get<bool>(get<AXElement>(about, AX::zoomButton), AX::enabled));
  EXPECT_FALSE(ax().isAttributeSettable(about, AX::size).value);
  EXPECT_EQ(ax().performAction(get<AXElement>(about, AX::minimizeButton), AX::press), AXError::cannotComplete);
}

TEST_F(SimMenusTest, ARightClickOpensANativeMenuThatAPressRunsAndCloses) {
  auto observer = watchMenus(401);
  rightClick({400, 300});  // TextPad's text area
  driver.runUntilIdle();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].name, AX::menuOpenedNotification);
  AXElement menu = notices[0].element;
  EXPECT_EQ(get<std::string>(menu, AX::role), AX::menuRole);
  EXPECT_EQ(get<std::string>(get<AXElement>(menu, AX::parent), AX::role), AX::textAreaRole);
  ASSERT_EQ(menuWindows(401).size(), 1u);
  // The menu's window is listed but is none of the app's windows.
  EXPECT_EQ(get<std::vector<AXElement>>(ax().applicationElement(401), AX::windows).size(), 1u);
  auto items = children(menu);
  ASSERT_EQ(items.size(), 4u);
  // The items can be hit at their place on the screen.
  auto frame = get<Rect>(items[0], AX::frame);
  auto hit = ax().copyElementAtPosition(ax().systemWideElement(), {frame.x + 5, frame.y + 5});
  ASSERT_TRUE(hit.ok());
  EXPECT_EQ(hit.value, items[0]);

  ASSERT_EQ(ax().performAction(titled(items, "Copy"), AX::press), AXError::success);
  driver.runUntilIdle();
  EXPECT_EQ(journalTitles("menu.press"), (std::vector<std::string>{"Copy"}));
  EXPECT_TRUE(menuWindows(401).empty());
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[1].name, AX::menuClosedNotification);
  EXPECT_EQ(ax().copyAttributeValue(menu, AX::role).error, AXError::invalidUIElement);
  EXPECT_EQ(p.pasteboard->changeCount(), 1) << "Copy ran";
}

TEST_F(SimMenusTest, EscapeOrCancelClosesOneOfTwoLevels) {
  for (bool escape : {true, false}) {
    SCOPED_TRACE(escape ? "escape" : "AXCancel");
    notices.clear();
    auto observer = watchMenus(401);
    rightClick({400, 300});
    driver.runUntilIdle();
    ASSERT_EQ(notices.size(), 1u);
    auto font = titled(children(notices[0].element), "Font");
    ASSERT_EQ(ax().performAction(font, AX::press), AXError::success);  // opens the submenu
    driver.runUntilIdle();
    ASSERT_EQ(notices.size(), 2u);
    AXElement submenu = notices[1].element;
    EXPECT_EQ(get<AXElement>(submenu, AX::parent), font);
    EXPECT_EQ(menuWindows(401).size(), 2u);
    if (escape)
      key(53);
    else
      ASSERT_EQ(ax().performAction(submenu, AX::cancel), AXError::success);
    driver.runUntilIdle();
    ASSERT_EQ(notices.size(), 3u);
    EXPECT_EQ(notices[2].name, AX::menuClosedNotification);
    EXPECT_EQ(notices[2].element, submenu);
    EXPECT_EQ(menuWindows(401).size(), 1u);
    key(53);
    driver.runUntilIdle();
    EXPECT_TRUE(menuWindows(401).empty());
    observer->release();
  }
}

TEST_F(SimMenusTest, AControlClickAndShowMenuOpenTheSameMenu) {
  auto area = ax().copyElementAtPosition(ax().applicationElement(401), {400, 300});
  ASSERT_TRUE(area.ok());
  auto actions = ax().copyActionNames(area.value);
  ASSERT_TRUE(actions.ok());
  EXPECT_NE(std::find(actions.value.begin(), actions.value.end(), AX::showMenu), actions.value.end());
  ASSERT_EQ(ax().performAction(area.value, AX::showMenu), AXError::success);
  EXPECT_EQ(menuWindows(401).size(), 1u);
  key(53);
  auto down = p.eventTap->createMouseEvent(EventType::leftMouseDown, {400, 300}, MouseButton::left);
  ASSERT_TRUE(down);
  down->flags = EventFlags::control;
  p.eventTap->post(TapLocation::hid, *down);
  EXPECT_EQ(menuWindows(401).size(), 1u);
  // A click elsewhere closes it.
  click({700, 600});
  EXPECT_TRUE(menuWindows(401).empty());
  EXPECT_EQ(mac->journal("menu.open").size(), 2u);
}

constexpr const char* kPageScene = R"({
  "displays": [{"id": 1, "modes": [{"points": [1512, 982]}]}],
  "apps": [{"bundleId": "com.qorm.sim.Page", "name": "Page", "running": {"pid": 700, "frontmost": true},
    "windows": [{"number": 70, "title": "Page", "bounds": [100, 100, 800, 600], "elements": [
      {"role": "AXWebArea", "frame": [0, 40, 800, 560], "children": [
        {"role": "AXGroup", "identifier": "canvas", "frame": [0, 40, 800, 300],
         "contextMenu": {"kind": "page", "items": [
           {"title": "Reload", "action": "reload"}, {"separator": true}, {"title": "Inspect", "action": "inspect"}]}},
        {"role": "AXGroup", "identifier": "widget", "frame": [0, 360, 800, 200],
         "contextMenu": {"kind": "scriptable", "items": [{"title": "Hidden", "action": "hidden"}]}}
      ]}
    ]}]}]
})";

TEST_F(SimMenusTest, APageMenuIsAGroupOfItemsInsideTheWebArea) {
  load(kPageScene);
  auto observer = watchMenus(700);
  rightClick({300, 200});
  driver.runUntilIdle();
  ASSERT_EQ(notices.size(), 1u);
  AXElement group = notices[0].element;
  EXPECT_EQ(get<std::string>(group, AX::role), AX::groupRole);
  EXPECT_EQ(get<std::string>(get<AXElement>(group, AX::parent), AX::role), AX::webAreaRole);
  EXPECT_TRUE(menuWindows(700).empty()) << "a page draws its menu itself";
  auto items = children(group);
  ASSERT_EQ(items.size(), 3u);
  std::vector<std::string> roles, titles;
  for (auto& i : items) {
    roles.push_back(get<std::string>(i, AX::role));
    auto kids = children(i);
    if (!kids.empty()) titles.push_back(get<std::string>(kids[0], AX::value));
  }
  EXPECT_EQ(roles, (std::vector<std::string>{AX::menuItemRole, AX::splitterRole, AX::menuItemRole}));
  EXPECT_EQ(titles, (std::vector<std::string>{"Reload", "Inspect"}));
  // Hit-testable: a click on "Inspect" runs it and the menu goes.
  auto frame = get<Rect>(items[2], AX::frame);
  auto hit = ax().copyElementAtPosition(ax().applicationElement(700), {frame.x + 4, frame.y + 4});
  ASSERT_TRUE(hit.ok());
  EXPECT_EQ(get<std::string>(hit.value, AX::role), AX::staticTextRole);
  EXPECT_EQ(get<AXElement>(hit.value, AX::parent), items[2]);
  click({frame.x + 4, frame.y + 4});
  driver.runUntilIdle();
  EXPECT_EQ(journalTitles("menu.press"), (std::vector<std::string>{"Inspect"}));
  EXPECT_EQ(ax().copyAttributeValue(group, AX::role).error, AXError::invalidUIElement);
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[1].name, AX::menuClosedNotification);
}

TEST_F(SimMenusTest, AScriptableMenuShowsNoWindowAndNoItems) {
  load(kPageScene);
  auto observer = watchMenus(700);
  rightClick({300, 500});
  driver.runUntilIdle();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(get<std::string>(notices[0].element, AX::role), AX::menuRole);
  EXPECT_TRUE(children(notices[0].element).empty());
  EXPECT_TRUE(menuWindows(700).empty());
  key(53);
  driver.runUntilIdle();
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[1].name, AX::menuClosedNotification);
}

TEST_F(SimMenusTest, MalformedMenusInAScene) {
  struct Case {
    const char* scene;
    const char* reason;
  } cases[] = {
      {R"({"apps": [{"name": "A", "menus": [{"title": "File", "items": [{"title": "X", "key": "hyper+x"}]}]}]})",
       "unknown modifier"},
      {R"({"apps": [{"name": "A", "menus": [{"title": "File"}]}]})", "needs 'items'"},
      {R"({"apps": [{"name": "A", "menus": [{"items": []}]}]})", "needs a 'title'"},
      {R"({"apps": [{"name": "A", "running": {"pid": 5}, "windows": [{"number": 1, "bounds": [0, 0, 10, 10],
          "elements": [{"role": "AXGroup", "frame": [0, 0, 1, 1], "contextMenu": {"kind": "odd", "items": [{"title": "a"}]}}]}]}]})",
       "is not native, page or scriptable"},
  };
  for (auto& c : cases) {
    auto err = mac->loadScene(boost::json::parse(c.scene));
    ASSERT_TRUE(err) << c.scene;
    EXPECT_NE(err->find(c.reason), std::string::npos) << *err;
  }
}

}  // namespace platform::sim::testing

namespace platform::sim::testing {

// Commands whose window comes a moment later, as menu picks that open or
// replace a document window do.
class SimLaterWindowsTest : public SimMenusTest {
 protected:
  void SetUp() override {
    load(R"({
      "displays": [{"id": 1, "name": "Main", "main": true, "origin": [0, 0],
                    "modes": [{"points": [1512, 982], "pixels": [1512, 982], "refresh": 60, "current": true}]}],
      "apps": [{"bundleId": "com.example.viewer", "name": "Viewer", "path": "/Applications/Viewer.app",
                "commandDelay": 2,
                "menus": [{"title": "File", "items": [
                  {"title": "Open Later", "action": "newWindowLater"},
                  {"title": "Revert", "action": "replaceWindow", "key": "cmd+r"}]}],
                "running": {"pid": 700, "frontmost": true},
                "windows": [{"number": 41, "title": "Doc", "bounds": [100, 100, 800, 600], "key": true,
                             "elements": [{"role": "AXButton", "frame": [10, 40, 80, 30], "title": "Reload",
                                           "action": "replaceWindow"}]}]}]
    })");
  }
  std::set<int64_t> windowsOf(Pid pid) {
    std::set<int64_t> out;
    for (auto& r : onScreen())
      if (auto n = r.number(); n && r.ownerPid() == pid && r.layer() == 0) out.insert(*n);
    return out;
  }
};

TEST_F(SimLaterWindowsTest, AMenuCommandOpensItsWindowAfterTheAppsDelay) {
  auto file = menuItems(700, "File");
  ASSERT_EQ(ax().performAction(titled(file, "Open Later"), AX::press), AXError::success);
  driver.runFor(1900ms);
  EXPECT_EQ(windowsOf(700), (std::set<int64_t>{41}));
  driver.runFor(200ms);
  EXPECT_EQ(windowsOf(700).size(), 2u);
  EXPECT_TRUE(windowsOf(700).contains(41));
}

TEST_F(SimLaterWindowsTest, AReplacingCommandClosesTheWindowAtOnceAndOpensANewOneLater) {
  // First the scene window's button, then the shortcut on the window that replaced it.
  for (const char* how : {"button", "shortcut"}) {
    SCOPED_TRACE(how);
    const auto before = windowsOf(700);
    ASSERT_EQ(before.size(), 1u);
    if (std::string(how) == "shortcut") {
      key(15 /* r */, EventFlags::command);
    } else {
      auto windows = get<std::vector<AXElement>>(ax().applicationElement(700), AX::windows);
      ASSERT_EQ(windows.size(), 1u);
      ASSERT_EQ(ax().performAction(titled(children(windows[0]), "Reload"), AX::press), AXError::success);
    }
    driver.runFor(100ms);
    EXPECT_TRUE(windowsOf(700).empty());
    driver.runFor(2s);
    const auto after = windowsOf(700);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_NE(*after.begin(), *before.begin());
  }
}

// The standard menus every app has, menu-bar menus shown as pop-up menu
// windows, and what their picks do.
class SimStandardMenusTest : public SimMenusTest {
 protected:
  std::string titleOf(const AXElement& e) {
    auto t = ax().copyAttributeValue(e, AX::title);  // separators have none
    return t.ok() ? std::get<std::string>(t.value) : "";
  }
  std::vector<std::string> titles(const std::vector<AXElement>& list) {
    std::vector<std::string> out;
    for (auto& e : list) out.push_back(titleOf(e));
    return out;
  }
  AXElement barItem(Pid pid, const std::string& title) {
    for (auto& e : children(get<AXElement>(ax().applicationElement(pid), AX::menuBar)))
      if (titleOf(e) == title) return e;
    ADD_FAILURE() << "no menu " << title;
    return {};
  }
  AXElement item(Pid pid, const std::string& menu, const std::string& title) {
    for (auto& e : menuItems(pid, menu))
      if (titleOf(e) == title) return e;
    ADD_FAILURE() << "no item " << title << " in " << menu;
    return {};
  }
  PixelBuffer desktop() { return still(std::nullopt, 1512, 982); }
  void moveTo(Point at) {
    auto e = p.eventTap->createMouseEvent(EventType::mouseMoved, at, MouseButton::left);
    ASSERT_TRUE(e);
    p.eventTap->post(TapLocation::hid, *e);
  }
  static int darkPixels(const PixelBuffer& img, Rect r) {
    int n = 0;
    for (int y = int(r.y); y < int(r.maxY()); ++y)
      for (int x = int(r.x); x < int(r.maxX()); ++x) n += (img.pixel(x, y) & 0xFF) < 100 && ((img.pixel(x, y) >> 16) & 0xFF) < 100;
    return n;
  }
};

TEST_F(SimStandardMenusTest, EveryAppHasTheAppleAppWindowAndHelpMenus) {
  auto bar = [&](Pid pid) { return titles(children(get<AXElement>(ax().applicationElement(pid), AX::menuBar))); };
  EXPECT_EQ(bar(401), (std::vector<std::string>{"Apple", "TextPad", "File", "Edit", "Format", "Window", "Help"}));
  EXPECT_EQ(bar(403), (std::vector<std::string>{"Apple", "Settings", "Window", "Help"})) << "a scene without menus";
  EXPECT_EQ(titles(menuItems(401, "Apple")),
            (std::vector<std::string>{"About This Mac", "", "System Settings\u2026", "", "Force Quit\u2026", "",
                                      "Sleep", "Restart\u2026", "Shut Down\u2026", "", "Lock Screen", "Log Out"}));
  EXPECT_EQ(titles(menuItems(403, "Settings")), (std::vector<std::string>{"About Settings", "", "Quit Settings"}));
  // Window: the commands, then the app's windows, the key one checked.
  auto window = menuItems(401, "Window");
  EXPECT_EQ(titles(window), (std::vector<std::string>{"Minimize", "Zoom", "", "Bring All to Front", "", "Notes.txt"}));
  EXPECT_EQ(get<std::string>(window.back(), AX::menuItemMarkChar), "\xE2\x9C\x93");
  EXPECT_EQ(get<std::string>(window[0], AX::menuItemCmdChar), "M");
  // Help: a search field, then the app's help.
  auto help = menuItems(401, "Help");
  ASSERT_EQ(help.size(), 2u);
  auto field = children(help[0]);
  ASSERT_EQ(field.size(), 1u);
  EXPECT_EQ(get<std::string>(field[0], AX::subrole), "AXSearchField");
  EXPECT_EQ(titleOf(help[1]), "TextPad Help");
  // A window that opens joins the list; one that closes leaves it.
  key(45 /* n */, EventFlags::command);
  EXPECT_EQ(titles(menuItems(401, "Window")).back(), "Untitled");
  key(13 /* w */, EventFlags::command);
  EXPECT_EQ(titles(menuItems(401, "Window")).back(), "Notes.txt");
}

TEST_F(SimStandardMenusTest, AMenuBarMenuOpensAsAPopUpMenuWindowThatThePictureShows) {
  auto observer = watchMenus(401);
  PixelBuffer before = desktop();
  auto file = barItem(401, "File");
  ASSERT_EQ(ax().performAction(file, AX::press), AXError::success);
  driver.runUntilIdle();
  auto shown = menuWindows(401);
  ASSERT_EQ(shown.size(), 1u);
  const Rect frame = get<Rect>(children(file)[0], AX::frame);
  EXPECT_EQ(shown[0].bounds(), frame) << "the menu's window is where its items are";
  EXPECT_EQ(shown[0].layer(), WindowLayer::popUpMenu);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].name, AX::menuOpenedNotification);
  // The picture shows the menu over the window under it, with its items' titles.
  PixelBuffer after = desktop();
  auto items = menuItems(401, "File");
  for (auto& i : items) {
    Rect r = get<Rect>(i, AX::frame);
    EXPECT_GT(darkPixels(after, r), 20) << titleOf(i) << " is not drawn";
  }
  int changed = 0;
  for (int y = int(frame.y); y < int(frame.maxY()); ++y)
    for (int x = int(frame.x); x < int(frame.maxX()); ++x) changed += before.pixel(x, y) != after.pixel(x, y);
  EXPECT_GT(changed, int(frame.width * frame.height / 2));
  // An item under the pointer is highlighted.
  moveTo({frame.x + 40, get<Rect>(items[0], AX::frame).y + 10});
  PixelBuffer lit = desktop();
  EXPECT_EQ(lit.pixel(int(frame.x + 8), int(get<Rect>(items[0], AX::frame).y + 11)) & 0xFFFFFF, 0x2F6BE0u);
  // Pressed again, the title closes its menu; a pick closes it too.
  ASSERT_EQ(ax().performAction(file, AX::press), AXError::success);
  EXPECT_TRUE(menuWindows(401).empty());
  ASSERT_EQ(ax().performAction(file, AX::press), AXError::success);
  ASSERT_EQ(ax().performAction(item(401, "File", "New"), AX::press), AXError::success);
  EXPECT_TRUE(menuWindows(401).empty());
  EXPECT_EQ(journalTitles("menu.press"), (std::vector<std::string>{"New"}));
}

TEST_F(SimStandardMenusTest, AClickOnAMenuBarTitleOpensItsMenuAndAClickOnAnItemPicksIt) {
  auto edit = barItem(401, "Edit");
  const Rect title = get<Rect>(edit, AX::frame);
  click({title.x + title.width / 2, 12});
  driver.runUntilIdle();
  ASSERT_EQ(menuWindows(401).size(), 1u);
  const Rect selectAll = get<Rect>(item(401, "Edit", "Select All"), AX::frame);
  click({selectAll.x + 30, selectAll.y + selectAll.height / 2});
  driver.runUntilIdle();
  EXPECT_TRUE(menuWindows(401).empty());
  EXPECT_EQ(journalTitles("menu.press"), (std::vector<std::string>{"Select All"}));
  for (auto& e : children(windowElement(401, 101)))
    if (get<std::string>(e, AX::role) == AX::textAreaRole)
      EXPECT_EQ(get<AXRange>(e, AX::selectedTextRange), (AXRange{0, 24})) << "Select All ran";
}

TEST_F(SimStandardMenusTest, PicksActOnTheModel) {
  // Minimize, then the window's own item in the Window menu brings it back.
  ASSERT_EQ(ax().performAction(item(401, "Window", "Minimize"), AX::press), AXError::success);
  EXPECT_TRUE(get<bool>(windowElement(401, 101), AX::minimized));
  ASSERT_EQ(ax().performAction(item(401, "Window", "Notes.txt"), AX::press), AXError::success);
  EXPECT_FALSE(get<bool>(windowElement(401, 101), AX::minimized));
  // Zoom fills the display below the menu bar.
  ASSERT_EQ(ax().performAction(item(401, "Window", "Zoom"), AX::press), AXError::success);
  EXPECT_EQ(get<Point>(windowElement(401, 101), AX::position), (Point{0, 25}));
  // Lock Screen locks the Mac.
  ASSERT_EQ(ax().performAction(item(403, "Apple", "Lock Screen"), AX::press), AXError::success);
  EXPECT_TRUE(mac->isLocked());
  // Force Quit ends the app, and the others are journaled only.
  ASSERT_EQ(ax().performAction(item(402, "Apple", "Restart\u2026"), AX::press), AXError::success);
  EXPECT_TRUE(mac->pidOf("com.qorm.sim.Browser"));
  ASSERT_EQ(ax().performAction(item(402, "Apple", "Force Quit\u2026"), AX::press), AXError::success);
  EXPECT_FALSE(mac->pidOf("com.qorm.sim.Browser"));
  EXPECT_EQ(journalTitles("menu.press"), (std::vector<std::string>{"Minimize", "Notes.txt", "Zoom", "Lock Screen",
                                                                   "Restart\u2026", "Force Quit\u2026"}));
}

TEST_F(SimStandardMenusTest, AContextMenuAndItsSubmenuAreDrawnWithTheirItems) {
  rightClick({400, 300});
  driver.runUntilIdle();
  ASSERT_EQ(menuWindows(401).size(), 1u);
  const Rect menu = *menuWindows(401)[0].bounds();
  PixelBuffer img = desktop();
  // Copy, Paste, a separator and Font with its arrow: ink in each item's row.
  EXPECT_GT(darkPixels(img, {menu.x, menu.y + 4, menu.width, 22}), 20);
  EXPECT_GT(darkPixels(img, {menu.x, menu.y + 26, menu.width, 22}), 20);
  EXPECT_GT(darkPixels(img, {menu.maxX() - 30, menu.y + 54, 30, 22}), 3) << "the submenu arrow";
  // Opening the submenu draws a second window, and its item in the first stays highlighted.
  auto hit = ax().copyElementAtPosition(ax().systemWideElement(), {menu.x + 30, menu.y + 64});
  ASSERT_TRUE(hit.ok());
  ASSERT_EQ(ax().performAction(hit.value, AX::press), AXError::success);
  driver.runUntilIdle();
  ASSERT_EQ(menuWindows(401).size(), 2u);
  img = desktop();
  EXPECT_EQ(img.pixel(int(menu.x + 8), int(menu.y + 64)) & 0xFFFFFF, 0x2F6BE0u);
  const Rect sub = *menuWindows(401)[0].bounds();
  EXPECT_GT(darkPixels(img, {sub.x, sub.y + 4, sub.width, 22}), 20) << "Bold";
}

}  // namespace platform::sim::testing

namespace platform::sim::testing {

// A window's pictures and the app's pop-up menus over it: a capture of the
// app on the display (a tab's composite) shows the open menu where it lies
// over the window, leaving the menu out by its window number hides it, and a
// capture of the window alone never shows it.
class SimMenuPicturesTest : public SimStandardMenusTest {
 protected:
  // The app's windows on the main display, cropped to `region`, one pixel a point.
  PixelBuffer composite(Pid pid, Rect region, std::vector<WindowNumber> excepting = {}) {
    ContentFilter f;
    f.kind = ContentFilter::Kind::displayIncludingApplications;
    f.display = 1;
    f.applications = {pid};
    f.exceptingWindows = std::move(excepting);
    StreamConfiguration c;
    c.width = int(region.width);
    c.height = int(region.height);
    c.sourceRect = region;
    c.showsCursor = false;
    return sample(f, c);
  }
  static int changedPixels(const PixelBuffer& a, const PixelBuffer& b, Rect r) {
    int n = 0;
    for (int y = int(r.y); y < int(r.maxY()); ++y)
      for (int x = int(r.x); x < int(r.maxX()); ++x) n += a.pixel(x, y) != b.pixel(x, y);
    return n;
  }
  Rect notesFrame() {
    for (auto& r : onScreen())
      if (r.number() == 101) return *r.bounds();
    ADD_FAILURE() << "TextPad's window is not on screen";
    return {};
  }
};

TEST_F(SimMenuPicturesTest, TheAppsOpenMenuShowsInItsWindowsCompositeOnly) {
  const Rect frame = notesFrame();
  const PixelBuffer before = composite(401, frame);
  const PixelBuffer aloneBefore = still(101, int(frame.width), int(frame.height));
  const PixelBuffer otherBefore = composite(402, frame);  // Browser's windows there
  rightClick({400, 300});  // TextPad's text area
  driver.runUntilIdle();
  auto menus = menuWindows(401);
  ASSERT_EQ(menus.size(), 1u);
  const Rect menu = *menus[0].bounds();
  ASSERT_TRUE(frame.contains(menu)) << "the menu lies over the window";
  // In the picture's own pixels: the menu's place less the window's origin.
  const Rect shown = menu.offsetBy(-frame.x, -frame.y);
  const PixelBuffer after = composite(401, frame);
  EXPECT_GT(changedPixels(before, after, shown), int(shown.width * shown.height / 2));
  EXPECT_GT(darkPixels(after, {shown.x, shown.y + 4, shown.width, 22}), 20) << "the first item's title";
  // Outside the menu the picture is the window's as before.
  EXPECT_EQ(changedPixels(before, after, {0, shown.maxY() + 2, frame.width, frame.height - shown.maxY() - 2}), 0);
  // Left out by its number, as while a device shows the menu itself, it is gone.
  const PixelBuffer hidden = composite(401, frame, {WindowNumber(*menus[0].number())});
  EXPECT_EQ(changedPixels(before, hidden, shown), 0);
  // The window alone is only the window.
  const PixelBuffer alone = still(101, int(frame.width), int(frame.height));
  EXPECT_EQ(changedPixels(aloneBefore, alone, shown), 0);
  // Another app's composite never shows TextPad's menu.
  EXPECT_EQ(changedPixels(otherBefore, composite(402, frame), shown), 0);
}

}  // namespace platform::sim::testing
