// The live reader on the stand-in Mac, in virtual time.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/json/parse.hpp>

#include "CorvaneCore/Async.h"
#include "CorvaneEngine/Rodazi/LiveAXNode.h"
#include "platform/sim/SimMac.h"

using namespace corvane;
using namespace std::chrono_literals;

namespace {

constexpr platform::Pid kApp = 700;
const platform::Rect kMain{100, 100, 800, 600};

// An app with two windows (the main one and a palette overlapping it), a
// password field, an element that opens but does not press, a table, and a
// menu bar led by the Apple menu.
const char* readerScene() {
  return R"({
  "hostPid": 500,
  "displays": [{"id": 1, "name": "Monitor", "main": true, "origin": [0, 0],
                "modes": [{"points": [1600, 1000], "pixels": [1600, 1000], "refresh": 60, "current": true}]}],
  "apps": [{
    "bundleId": "com.test.Editor", "name": "Editor", "path": "/Applications/Editor.app", "policy": "regular",
    "menus": [
      {"title": "Apple", "items": [{"title": "About This Mac", "action": "about"}]},
      {"title": "Editor", "items": [{"title": "About Editor", "action": "about"},
                                   {"title": "Services", "items": [{"title": "Make Note", "identifier": "_processRequest:"}]}]},
      {"title": "File", "items": [{"title": "New", "action": "newWindow", "key": "cmd+n"},
                                 {"title": "Export...", "action": "export"},
                                 {"title": "Print", "action": "print", "enabled": false}]},
      {"title": "Window", "items": [{"title": "Minimize", "action": "minimize", "key": "cmd+m", "identifier": "miniaturizeAll:"}]},
      {"title": "Help", "items": [{"title": "Send Feedback", "identifier": "_openFeedbackAssistant:"}]}
    ],
    "running": {"pid": 700, "frontmost": true},
    "windows": [
      {"number": 2, "title": "Palette", "bounds": [50, 50, 1000, 800], "layer": 0, "titleBar": false, "elements": [
        {"role": "AXButton", "title": "Tool", "frame": [10, 10, 40, 20]}
      ]},
      {"number": 1, "title": "Doc", "bounds": [100, 100, 800, 600], "key": true, "titleBar": false, "elements": [
        {"role": "AXTextField", "title": "Name", "frame": [10, 40, 300, 24], "value": "old"},
        {"role": "AXTextField", "subrole": "AXSecureTextField", "frame": [10, 80, 300, 24], "value": "secret"},
        {"role": "AXImage", "description": "Report", "frame": [10, 120, 64, 64], "actions": ["AXOpen"]},
        {"role": "AXImage", "description": "Stuck", "frame": [100, 120, 64, 64], "actions": ["AXShowMenu"]},
        {"role": "AXSlider", "frame": [10, 200, 200, 20], "value": 0.25},
        {"role": "AXCheckBox", "title": "Wrap", "frame": [10, 230, 200, 20], "value": true},
        {"role": "AXTable", "frame": [400, 40, 380, 100], "children": [
          {"role": "AXRow", "frame": [400, 40, 380, 20], "children": [
            {"role": "AXCell", "frame": [400, 40, 190, 20], "children": [{"role": "AXStaticText", "frame": [400, 40, 190, 20], "value": "a.txt"}]},
            {"role": "AXCell", "frame": [590, 40, 190, 20], "children": [{"role": "AXStaticText", "frame": [590, 40, 190, 20], "value": "2 KB"}]}
          ]},
          {"role": "AXRow", "frame": [400, 300, 380, 20], "title": "scrolled away"}
        ]}
      ]}
    ]
  }]
})";
}

platform::sim::Fault fault(int64_t code) {
  platform::sim::Fault f;
  f.code = code;
  return f;
}

struct LiveAXReaderTest : ::testing::Test {
  boost::asio::io_context ctx;
  VirtualTimeDriver driver{ctx};
  std::shared_ptr<platform::sim::SimMac> mac = platform::sim::SimMac::make(ctx);
  std::vector<int64_t> prepared;
  LiveAXReader reader{mac, [this](int64_t pid) { prepared.push_back(pid); }};

  void SetUp() override {
    auto err = mac->loadScene(boost::json::parse(readerScene()));
    ASSERT_FALSE(err) << *err;
  }
  static std::string failure(const AXResult& r) {
    const auto* f = std::get_if<AXResult::Failure>(&r.value);
    return f ? f->error : "<not a failure>";
  }
  static std::string done(const AXResult& r) {
    const auto* d = std::get_if<AXResult::Done>(&r.value);
    return d ? d->action : "<not done: " + failure(r) + ">";
  }
  AXSnapshotInfo look(int64_t tab = 7, platform::Rect bounds = kMain) {
    auto r = reader.snapshot(kApp, bounds, tab);
    auto* s = std::get_if<AXSnapshotInfo>(&r.value);
    EXPECT_TRUE(s) << failure(r);
    return s ? *s : AXSnapshotInfo{};
  }
  static std::string idOf(const AXSnapshotInfo& s, std::string_view role, std::string_view label) {
    for (const auto& i : s.items)
      if (i.role == role && (i.title == std::string(label) || i.description == std::string(label) || label.empty()))
        return i.id;
    ADD_FAILURE() << "no " << role << " " << label;
    return "";
  }
  std::vector<AXMenuItemInfo> menus(const std::string& scope, std::optional<std::string> only = std::nullopt,
                                    bool titles = false, bool apple = false) {
    auto r = reader.menus(kApp, scope, only, titles, apple);
    auto* m = std::get_if<AXResult::Menus>(&r.value);
    EXPECT_TRUE(m) << failure(r);
    if (m) {
      EXPECT_FALSE(m->app) << "the engine names the app";
    }
    return m ? m->items : std::vector<AXMenuItemInfo>{};
  }
};

}  // namespace

TEST_F(LiveAXReaderTest, TheWindowNearestTheBoundsIsWalked) {
  auto s = look();
  EXPECT_EQ(s.tab, 7);
  EXPECT_EQ(s.seq, 0);
  EXPECT_FALSE(s.truncated);
  EXPECT_EQ(prepared, (std::vector<int64_t>{kApp}));
  std::vector<std::string> labels;
  for (const auto& i : s.items) labels.push_back(i.role + ":" + i.title.value_or(i.description.value_or(i.value.value_or(""))));
  EXPECT_EQ(labels, (std::vector<std::string>{"AXTextField:Name", "AXRow:a.txt \u00B7 2 KB", "AXTextField:",
                                              "AXImage:Report", "AXImage:Stuck", "AXSlider:0.25", "AXCheckBox:Wrap"}));
  EXPECT_EQ(s.items[2].subrole, "AXSecureTextField");
  EXPECT_FALSE(s.items[2].value) << "a password field's text is never read";
  const auto& slider = s.items[5];
  EXPECT_EQ(slider.value, "0.25");
  EXPECT_EQ(s.items[6].value, "1");

  // Bounds nearer the palette choose the palette.
  auto palette = look(8, {50, 50, 1000, 800});
  ASSERT_EQ(palette.items.size(), 1u);
  EXPECT_EQ(palette.items[0].title, "Tool");
}

TEST(LiveAXReaderWindow, TiesGoToTheFirstWindowAndMissesFallBack) {
  boost::asio::io_context ctx;
  VirtualTimeDriver driver{ctx};
  auto mac = platform::sim::SimMac::make(ctx);
  auto err = mac->loadScene(boost::json::parse(R"({
    "displays": [{"id": 1, "main": true, "modes": [{"points": [1600, 1000], "current": true}]}],
    "apps": [{"bundleId": "com.test.A", "name": "A", "path": "/Applications/A.app",
      "running": {"pid": 700, "frontmost": true},
      "windows": [{"number": 1, "title": "Left", "bounds": [90, 100, 800, 600]},
                  {"number": 2, "title": "Right", "bounds": [110, 100, 800, 600], "key": true}]},
      {"bundleId": "com.test.B", "name": "B", "path": "/Applications/B.app", "running": {"pid": 701}}]})"));
  ASSERT_FALSE(err) << *err;
  const auto app = mac->applicationElement(700);
  const auto title = [&](std::optional<platform::AXElement> w) {
    if (!w) return std::string("none");
    return std::get<std::string>(mac->copyAttributeValue(*w, platform::AX::title).value);
  };
  // The app lists its windows front first: Left, then Right.
  EXPECT_EQ(title(LiveAXReader::window(*mac, app, {100, 100, 800, 600})), "Left") << "equal distance: the first";
  EXPECT_EQ(title(LiveAXReader::window(*mac, app, {110, 100, 800, 600})), "Right");
  EXPECT_EQ(title(LiveAXReader::window(*mac, app, {1200, 900, 100, 50})), "Right") << "no overlap: the focused window";
  EXPECT_EQ(title(LiveAXReader::window(*mac, mac->applicationElement(701), {100, 100, 800, 600})), "none");

  LiveAXReader reader(mac);
  EXPECT_EQ(std::get<AXResult::Failure>(reader.snapshot(701, {100, 100, 800, 600}, 1).value).error,
            "the app exposes no accessible window for this tab");
}

TEST_F(LiveAXReaderTest, SetValueWritesFieldsButNeverPasswordFields) {
  const auto s = look();
  EXPECT_EQ(done(reader.setValue(7, idOf(s, "AXTextField", "Name"), "new")), "set_value");
  EXPECT_EQ(mac->textOf(1), "new");

  mac->clearJournal();
  const auto secure = s.items[2].id;
  EXPECT_EQ(failure(reader.setValue(7, secure, "guess")),
            "that is a password field; Rodazi never fills it \u2014 ask the user to type it themselves");
  EXPECT_TRUE(mac->journal("ax.set").empty()) << "nothing is written";

  EXPECT_EQ(failure(reader.setValue(7, idOf(s, "AXImage", "Report"), "x")),
            "AXImage does not take a value; click it and type instead");
  EXPECT_EQ(failure(reader.setValue(7, "e99", "x")), "no element e99 in the last look at tab 7; look again");
  EXPECT_EQ(failure(reader.setValue(8, s.items[0].id, "x")), "no element " + s.items[0].id + " in the last look at tab 8; look again");

  mac->inject("ax.settable.AXValue", fault(-25204));
  EXPECT_EQ(failure(reader.setValue(7, idOf(s, "AXTextField", "Name"), "x")),
            "AXTextField does not take a value; click it and type instead");
  mac->clearFaults();
  mac->inject("ax.set.AXValue", fault(-25200));
  EXPECT_EQ(failure(reader.setValue(7, idOf(s, "AXTextField", "Name"), "x")), "the app refused the value (AX error -25200)");
}

TEST_F(LiveAXReaderTest, PressFallsBackToOpen) {
  const auto s = look();
  mac->clearJournal();
  EXPECT_EQ(done(reader.press(7, idOf(s, "AXImage", "Report"))), "press");
  const auto opened = mac->journal("ax.action");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].detail.at("action").as_string(), "AXOpen");
  EXPECT_EQ(failure(reader.press(7, idOf(s, "AXImage", "Stuck"))),
            "the element did not accept a press (AX error -25206); click it instead");
}

TEST_F(LiveAXReaderTest, TheFirstDiffOfATabReportsEverythingAsAdded) {
  auto first = reader.diff(kApp, kMain, 7, false);
  auto* c = std::get_if<AXChangesInfo>(&first.value);
  ASSERT_TRUE(c) << failure(first);
  EXPECT_EQ(c->added, c->items);
  EXPECT_FALSE(c->items.empty());
  EXPECT_FALSE(c->marksStable);
  EXPECT_FALSE(c->renumbered);
  EXPECT_TRUE(c->tree);
  EXPECT_EQ(c->seq, 0);
  EXPECT_EQ(c->coverage, 0);
  EXPECT_FALSE(c->effect);
  EXPECT_EQ(failure(reader.press(7, c->items[0].id)), "no element " + c->items[0].id + " in the last look at tab 7; look again")
      << "a non-consuming diff remembers nothing";
}

TEST_F(LiveAXReaderTest, ANonConsumingDiffRepeatsAgainstOneLook) {
  const auto s = look();
  const auto nameId = idOf(s, "AXTextField", "Name");
  ASSERT_EQ(done(reader.setValue(7, nameId, "changed")), "set_value");
  for (int round = 0; round < 2; ++round) {
    auto r = reader.diff(kApp, kMain, 7, false);
    auto* d = std::get_if<AXChangesInfo>(&r.value);
    ASSERT_TRUE(d) << failure(r);
    ASSERT_EQ(d->changed.size(), 1u) << "round " << round;
    EXPECT_EQ(d->changed[0].value, "changed");
    EXPECT_TRUE(d->added.empty());
    EXPECT_TRUE(d->removed.empty());
    EXPECT_TRUE(d->marksStable);
  }
  auto consumed = std::get<AXChangesInfo>(reader.diff(kApp, kMain, 7, true).value);
  EXPECT_EQ(consumed.changed.size(), 1u);
  auto after = std::get<AXChangesInfo>(reader.diff(kApp, kMain, 7, false).value);
  EXPECT_TRUE(after.changed.empty()) << "a consuming diff became the remembered look";
}

TEST_F(LiveAXReaderTest, NewIdsOfANonConsumingDiffAreRefused) {
  // The remembered look covers only the window's top: three elements.
  const auto top = look(7, {100, 100, 800, 100});
  ASSERT_EQ(top.items.size(), 3u);
  auto r = reader.diff(kApp, kMain, 7, false);
  const auto& d = std::get<AXChangesInfo>(r.value);
  ASSERT_EQ(d.items.size(), 7u);
  EXPECT_EQ(d.added.size(), 4u);
  for (const auto& item : d.added)
    if (item.id > "e3") {
      EXPECT_EQ(failure(reader.press(7, item.id)), "no element " + item.id + " in the last look at tab 7; look again");
    }
  EXPECT_EQ(done(reader.setValue(7, idOf(top, "AXTextField", "Name"), "still")), "set_value");
}

TEST_F(LiveAXReaderTest, MenuListingsAndCommands) {
  auto items = menus("tab-7");
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].title, "Editor");
  EXPECT_EQ(items[0].kind, AXMenuKind::app);
  EXPECT_EQ(items[0].items[1].kind, AXMenuKind::services);
  EXPECT_EQ(items[2].kind, AXMenuKind::window);
  EXPECT_EQ(items[2].items[0].shortcut, "\u2318M");
  EXPECT_EQ(items[3].kind, AXMenuKind::help);
  const auto withApple = menus("tab-7", std::nullopt, false, true);
  EXPECT_EQ(withApple[0].kind, AXMenuKind::apple);

  mac->clearJournal();
  EXPECT_EQ(done(reader.menu(kApp, "tab-7", {"File", "New"})), "menu");
  ASSERT_EQ(mac->journal("menu.press").size(), 1u);
  EXPECT_EQ(mac->journal("menu.press")[0].detail.at("title").as_string(), "New");
  EXPECT_EQ(failure(reader.menu(kApp, "tab-7", {"File", "Print"})), "File > Print is disabled right now");
  EXPECT_EQ(failure(reader.menu(kApp, "tab-7", {"File", "Nothing"})),
            "no menu item at File > Nothing; read the menus first and use a path from them");
  EXPECT_EQ(failure(reader.menu(kApp, "tab-7", {"File"})),
            "File is a menu, not a command; give the item inside it, like [\"File\", \"New Note\"]");
  EXPECT_EQ(failure(reader.menu(kApp, "tab-7", {})),
            " is a menu, not a command; give the item inside it, like [\"File\", \"New Note\"]");
  EXPECT_EQ(failure(reader.menu(kApp, "tab-7", {"Apple", "About This Mac"})),
            "no menu item at Apple > About This Mac; read the menus first and use a path from them");
  EXPECT_EQ(done(reader.menu(kApp, "app-x", {"Apple", "About This Mac"}, true)), "menu");
  EXPECT_EQ(done(reader.menu(kApp, "never-listed", {"file", "export\u2026"})), "menu") << "found on the menu bar";
}

TEST_F(LiveAXReaderTest, AVanishedRememberedItemIsFoundAgain) {
  menus("app-com.test.Editor");
  // The app quits and comes back: every remembered item is gone.
  ASSERT_TRUE(mac->terminate(kApp));
  driver.runFor(1s);
  mac->openApplication("/Applications/Editor.app", {}, [](auto) {});
  driver.runFor(5s);
  const auto pid = mac->pidOf("com.test.Editor");
  ASSERT_TRUE(pid);
  ASSERT_NE(*pid, kApp);
  mac->clearJournal();
  EXPECT_EQ(done(reader.menu(*pid, "app-com.test.Editor", {"File", "New"})), "menu");
  const auto pressed = mac->journal("menu.press");
  ASSERT_EQ(pressed.size(), 1u);
  EXPECT_EQ(pressed[0].detail.at("title").as_string(), "New");
  EXPECT_EQ(pressed[0].detail.at("pid").to_number<int64_t>(), *pid);
  EXPECT_EQ(failure(reader.menu(*pid, "app-com.test.Editor", {"File", "Gone"})),
            "no menu item at File > Gone; read the menus first and use a path from them");
}

TEST_F(LiveAXReaderTest, PartialListingsAddToTheRememberedItems) {
  menus("s", std::string("file"));
  mac->inject("ax.AXMenuBar", fault(-25204));  // from here on only remembered items can be pressed
  EXPECT_EQ(done(reader.menu(kApp, "s", {"File", "New"})), "menu");
  EXPECT_EQ(failure(reader.menu(kApp, "s", {"Window", "Minimize"})), "the app exposes no menu bar");
  mac->clearFaults();
  menus("s", std::string("Window"));
  mac->inject("ax.AXMenuBar", fault(-25204));
  EXPECT_EQ(done(reader.menu(kApp, "s", {"File", "Export..."})), "menu") << "the File items were kept";
  EXPECT_EQ(done(reader.menu(kApp, "s", {"Window", "Minimize"})), "menu");
  mac->clearFaults();
  menus("s", std::string("Help"), false);
  menus("s", std::nullopt, true);  // titles only: still partial
  mac->inject("ax.AXMenuBar", fault(-25204));
  EXPECT_EQ(done(reader.menu(kApp, "s", {"File", "Export..."})), "menu");
  mac->clearFaults();
}

TEST_F(LiveAXReaderTest, PidsOutsideThirtyTwoBitsAskNoProcess) {
  mac->clearJournal();
  for (int64_t pid : {int64_t(0), int64_t(-5), int64_t(1) << 32 | kApp}) {
    EXPECT_EQ(failure(reader.snapshot(pid, kMain, 1)), "the app exposes no accessible window for this tab");
    EXPECT_EQ(failure(reader.diff(pid, kMain, 1, true)), "the app exposes no accessible window for this tab");
    EXPECT_EQ(failure(reader.menus(pid, "x")), "the app exposes no menu bar");
    EXPECT_EQ(failure(reader.menu(pid, "x", {"File", "New"})), "the app exposes no menu bar");
  }
  EXPECT_TRUE(prepared.empty());
  EXPECT_TRUE(mac->journal().empty());
}

TEST_F(LiveAXReaderTest, AHungAppFailsEachCallAfterOneSecond) {
  mac->setResponseTime(kApp, 30s);
  auto start = HostClock::now();
  EXPECT_EQ(failure(reader.snapshot(kApp, kMain, 1)), "the app exposes no accessible window for this tab");
  // Its windows, then its focused window: each given up after 1 s.
  EXPECT_EQ(HostClock::now() - start, 2s);
  start = HostClock::now();
  EXPECT_EQ(failure(reader.menus(kApp, "x")), "the app exposes no menu bar");
  EXPECT_EQ(HostClock::now() - start, 1s);
}

TEST_F(LiveAXReaderTest, LooksOfTheLeastRecentlyUsedTabsAreDropped) {
  const auto first = look(0);
  for (int64_t tab = 1; tab <= int64_t(LiveAXReader::rememberedTabs); ++tab) look(tab);
  EXPECT_EQ(failure(reader.press(0, first.items[0].id)),
            "no element " + first.items[0].id + " in the last look at tab 0; look again");
  EXPECT_EQ(done(reader.setValue(1, idOf(look(1), "AXTextField", "Name"), "kept")), "set_value");
}

TEST(LiveAXReaderDepth, AWebAreaIsReadFortyLevelsDown) {
  // A web area at level 1 of its window, then groups down to a link at `depth`.
  const auto sceneWithLinkAt = [](int depth) {
    boost::json::object link{{"role", "AXLink"}, {"title", "deep"}, {"frame", boost::json::array{10, 10, 80, 20}}};
    boost::json::object node = link;
    for (int level = depth - 1; level >= 2; --level)
      node = boost::json::object{{"role", "AXGroup"}, {"frame", boost::json::array{0, 0, 400, 300}},
                                 {"children", boost::json::array{node}}};
    boost::json::object web{{"role", "AXWebArea"}, {"frame", boost::json::array{0, 0, 400, 300}},
                            {"children", boost::json::array{node}}};
    return boost::json::object{
        {"displays", boost::json::array{boost::json::object{
                         {"id", 1}, {"main", true},
                         {"modes", boost::json::array{boost::json::object{{"points", boost::json::array{1600, 1000}},
                                                                          {"current", true}}}}}}},
        {"apps", boost::json::array{boost::json::object{
                     {"bundleId", "com.test.Web"}, {"name", "Web"}, {"path", "/Applications/Web.app"},
                     {"running", boost::json::object{{"pid", 700}, {"frontmost", true}}},
                     {"windows", boost::json::array{boost::json::object{
                                     {"number", 1}, {"title", "Page"}, {"titleBar", false}, {"key", true},
                                     {"bounds", boost::json::array{0, 0, 400, 300}},
                                     {"elements", boost::json::array{web}}}}}}}}};
  };
  for (const auto& [depth, listed] : {std::pair{40, true}, std::pair{41, false}}) {
    boost::asio::io_context ctx;
    VirtualTimeDriver driver{ctx};
    auto mac = platform::sim::SimMac::make(ctx);
    auto err = mac->loadScene(sceneWithLinkAt(depth));
    ASSERT_FALSE(err) << *err;
    LiveAXReader reader(mac);
    const auto s = std::get<AXSnapshotInfo>(reader.snapshot(700, {0, 0, 400, 300}, 1).value);
    EXPECT_EQ(s.items.size(), listed ? 1u : 0u) << "a link at level " << depth;
    EXPECT_EQ(s.truncated, !listed) << "a link at level " << depth;
  }
}

// What a live node reads of the app: a table's or a list's children are those it shows (an empty
// showing is no children, whatever it holds), any other element's are all it holds; a menu item's
// key is its character or, without one, its hardware key.
TEST(LiveAXNodeReading, ShownChildrenAndMenuKeys) {
  boost::asio::io_context ctx;
  VirtualTimeDriver driver{ctx};
  auto mac = platform::sim::SimMac::make(ctx);
  auto err = mac->loadScene(boost::json::parse(R"({
    "displays": [{"id": 1, "main": true, "modes": [{"points": [1600, 1000], "current": true}]}],
    "apps": [{"bundleId": "com.test.A", "name": "A", "path": "/Applications/A.app",
      "running": {"pid": 700, "frontmost": true},
      "menus": [{"title": "A", "items": [{"title": "About A", "action": "about"}]},
                {"title": "File", "items": [{"title": "New", "action": "newWindow", "key": "cmd+n"},
                                            {"title": "Close", "action": "close", "virtualKey": 53},
                                            {"title": "Plain", "action": "plain"}]}],
      "windows": [{"number": 1, "title": "Doc", "bounds": [0, 0, 800, 600], "key": true, "titleBar": false,
        "elements": [
          {"role": "AXTable", "title": "shows one", "frame": [0, 0, 400, 100], "children": [
            {"role": "AXRow", "title": "in", "frame": [0, 10, 400, 20]},
            {"role": "AXRow", "title": "out", "frame": [0, 300, 400, 20]}]},
          {"role": "AXTable", "title": "shows none", "frame": [0, 150, 400, 50], "children": [
            {"role": "AXRow", "title": "far", "frame": [0, 500, 400, 20]}]},
          {"role": "AXGroup", "title": "group", "frame": [500, 0, 100, 100], "children": [
            {"role": "AXButton", "title": "inside", "frame": [500, 10, 50, 20]},
            {"role": "AXButton", "title": "beyond", "frame": [500, 400, 50, 20]}]}]}]}]})"));
  ASSERT_FALSE(err) << *err;
  const auto app = mac->applicationElement(700);
  const auto window = LiveAXReader::window(*mac, app, {0, 0, 800, 600});
  ASSERT_TRUE(window);
  std::map<std::string, std::vector<std::string>> shown;
  for (const auto& child : LiveAXNode(mac, *window).children()) {
    auto& titles = shown[child->title().value_or("?")];
    for (const auto& grandchild : child->children()) titles.push_back(grandchild->title().value_or("?"));
  }
  EXPECT_EQ(shown["shows one"], (std::vector<std::string>{"in"}));
  EXPECT_EQ(shown["shows none"], std::vector<std::string>{});
  EXPECT_EQ(shown["group"], (std::vector<std::string>{"inside", "beyond"}));

  const auto bar = mac->copyAttributeValue(app, platform::AX::menuBar);
  ASSERT_TRUE(bar.ok());
  const auto walked = MenuWalker::walk(LiveAXNode(mac, std::get<platform::AXElement>(bar.value)), std::nullopt,
                                       false, false);
  const auto keyOf = [&](const std::string& path) -> std::optional<AXMenuShortcut> {
    auto it = walked.nodes.find(path);
    if (it == walked.nodes.end()) {
      ADD_FAILURE() << "no " << path;
      return std::nullopt;
    }
    return it->second->menuShortcut();
  };
  const auto close = keyOf("file > close");
  ASSERT_TRUE(close);
  EXPECT_EQ(close->character, std::nullopt);
  EXPECT_EQ(close->virtualKey, 53);
  EXPECT_EQ(close->text(), "\u2318esc");
  EXPECT_EQ(keyOf("file > new")->text(), "\u2318N");
  EXPECT_FALSE(keyOf("file > plain"));
}
