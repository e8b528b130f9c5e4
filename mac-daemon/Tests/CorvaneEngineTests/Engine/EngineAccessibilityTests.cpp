// A device's menu commands through the accessibility route, on the stand-in
// Mac in virtual time: the seat rule, the targets (front app, tab, named app)
// and their refusals, the press on the app's menu bar, the window it opens
// becoming the picker's tab, Close Window aimed at a tab, and the pictures
// a look-change request asks for, and the caret read on the desktop tab.
#include <algorithm>
#include <thread>

#include "../Capture/NoStreamCapturer.h"
#include "CorvaneCore/Box.h"
#include "CorvaneCore/Wire/ClientMessage.h"
#include "CorvaneEngine/Capture/CaptureBuffer.h"
#include "CorvaneEngine/Rodazi/AXReading.h"
#include "CorvaneEngine/Input/TabFocus.h"
#include "CorvaneEngine/Tabs/Tab.h"
#include "CorvaneEngine/Tabs/WindowTabs.h"
#include "EngineFixture.h"
#include "platform/sim/SimMac.h"

namespace corvane::test {

namespace {

constexpr ViewerId phone = 1;
constexpr ViewerId tablet = 2;

class EngineAccessibility : public EngineTest {
 protected:
  std::shared_ptr<platform::sim::SimMac> mac = platform::sim::SimMac::withDefaultScene(ctx);
  bool frontless = false;  // no app in front of the Mac
  int64_t textPad = 0;
  std::shared_ptr<AXReading> reader;  // set before SetUp: reads in place of the live reader

  void SetUp() override {
    EngineTest::SetUp();
    build([&](Engine::Collaborators& c) {
      c.platform = mac->platform();
      if (reader) c.access.axReader = reader;
      c.viewerInput.frontmostApp = [this, workspace = mac->platform().workspace]() -> std::optional<FrontmostApp> {
        if (frontless) return std::nullopt;
        return FrontmostApp::current(*workspace);
      };
    });
    textPad = *mac->pidOf("com.qorm.sim.TextPad");
    for (auto [id, name] : {std::pair{phone, "phone"}, std::pair{tablet, "tablet"}}) {
      channel->authenticate(id);
      channel->name(id, name);
      engine->core().withViewer(id, [&](Viewer& v) { v.deviceId = name; });
    }
    engine->start();
    engine->viewersChanged(2);
    driver->runFor(std::chrono::milliseconds(100));
  }
  void TearDown() override {
    engine->stop();
    driver->runFor(std::chrono::seconds(3));
  }

  void ask(ViewerId viewer, std::string id, AXRequest request) {
    engine->handle(viewer, client::Ax{std::move(id), std::move(request)});
    driver->runFor(std::chrono::milliseconds(100));
  }
  // A pick without a tab names the app its menus were read from: TextPad, in front.
  static AXRequest menu(std::vector<std::string> path, std::optional<int64_t> tab = std::nullopt,
                        std::optional<std::string> app = "com.qorm.sim.TextPad") {
    return AXRequest{AXRequest::Menu{tab, std::move(app), std::move(path)}};
  }
  // The `ax` answer to the request id: its action when done, else its error.
  std::optional<std::string> answer(ViewerId viewer, std::string_view id) const {
    std::optional<std::string> out;
    for (const auto& o : channel->objectsTo(viewer))
      if (o.at("type").as_string() == "ax" && o.at("id").as_string() == id)
        out = o.contains("error") ? std::string(o.at("error").as_string()) : std::string(o.at("action").as_string());
    return out;
  }
  std::vector<std::string> pressedTitles() const {
    std::vector<std::string> out;
    for (const auto& e : mac->journal("menu.press")) out.push_back(std::string(e.detail.at("title").as_string()));
    return out;
  }
  bool logged(std::string_view line) const {
    const auto all = logs();
    return std::find(all.begin(), all.end(), line) != all.end();
  }
  // A started tab of TextPad's document window, captured by `capturer` when given.
  std::shared_ptr<Tab> textPadTab(std::shared_ptr<WindowCapturer> capturer = nullptr) {
    auto* tabs = engine->component<WindowTabs>();
    Tab::Fixed f;
    f.id = tabs->takeTabId();
    WindowInfo info;
    info.id = 101;
    info.pid = textPad;
    info.app = "TextPad";
    info.x = 120;
    info.y = 70;
    info.width = 800;
    info.height = 600;
    f.info = info;
    f.capturer = std::move(capturer);
    Tab::State s;
    s.started = true;
    auto tab = std::make_shared<Tab>(std::move(f), s);
    tabs->appendTab(tab);
    tabs->ownership.with([&](TabOwnership<ViewerId>& o) { o.claim(tab->id, phone); });
    return tab;
  }
};

TEST_F(EngineAccessibility, AMenuCommandFromADeviceThatDoesNotDriveTouchesNoMenu) {
  engine->core().activeViewer.set(tablet);
  ask(phone, "m1", menu({"File", "New"}));
  EXPECT_EQ(answer(phone, "m1"), "only the device driving the Mac runs its menu commands");
  EXPECT_TRUE(pressedTitles().empty());
  // A free seat is taken by the picking device.
  engine->core().activeViewer.set(std::nullopt);
  ask(phone, "m2", menu({"Format", "Wrap Lines"}));
  EXPECT_EQ(answer(phone, "m2"), "menu");
  EXPECT_EQ(engine->core().activeViewer.get(), phone);
}

TEST_F(EngineAccessibility, TheFrontAppsMenuItemIsPressedAndItsNewWindowBecomesThePickersTab) {
  ask(phone, "m1", menu({"File", "New"}));
  EXPECT_EQ(answer(phone, "m1"), "menu");
  EXPECT_EQ(pressedTitles(), std::vector<std::string>{"New"});
  EXPECT_TRUE(logged("menu 'File > New' pedido por phone"));
  const auto all = logs();
  EXPECT_TRUE(std::any_of(all.begin(), all.end(), [&](const std::string& l) {
    return l.starts_with("vigia do menu ligada · pid " + std::to_string(textPad) + " · ");
  }));
  driver->runFor(std::chrono::seconds(2));
  EXPECT_TRUE(logged("janela nova de 'TextPad' depois de um menu · abrindo em aba"));
}

TEST_F(EngineAccessibility, TargetsThatCannotBeReadAreAnsweredWithTheirReason) {
  struct Case {
    const char* what;
    AXRequest request;
    bool frontless;
    std::string answer;
  };
  const std::vector<Case> cases = {
      {"menus without a tab or a front app", AXRequest{AXRequest::Menus{}}, true, "no app is in front of the Mac"},
      {"menus naming another app than the front one", AXRequest{AXRequest::Menus{std::nullopt, "com.qorm.sim.Browser"}},
       false, "the app in front of the Mac changed; read its menus again"},
      {"a pick that does not say whose menus it read", menu({"File", "New"}, std::nullopt, std::nullopt), false,
       "the app in front of the Mac changed; read its menus again"},
      // Tab 0 is the whole desktop: its menus are the front app's, under the same rule.
      {"menus of tab 0 without a front app", AXRequest{AXRequest::Menus{0}}, true, "no app is in front of the Mac"},
      {"menus of tab 0 naming another app than the front one", AXRequest{AXRequest::Menus{0, "com.qorm.sim.Browser"}},
       false, "the app in front of the Mac changed; read its menus again"},
      {"a pick on tab 0 that does not say whose menus it read", menu({"File", "New"}, 0, std::nullopt), false,
       "the app in front of the Mac changed; read its menus again"},
      {"a menu of an app that is not running", AXRequest{AXRequest::Menu{12, "Nope", {"File", "New"}}}, false,
       "Nope is not running"},
      {"a tab without a window or an app", AXRequest{AXRequest::Snapshot{12}}, false,
       "tab 12 has no app window; open one first"},
      {"a path of one component", menu({"File"}), false,
       "File is a menu, not a command; give the item inside it, like [\"File\", \"New Note\"]"},
      {"a path that leads nowhere", menu({"File", "Print"}), false,
       "no menu item at File > Print; read the menus first and use a path from them"},
  };
  engine->core().activeViewer.set(phone);
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    frontless = c.frontless;
    const auto id = "q" + std::to_string(++n);
    ask(phone, id, c.request);
    EXPECT_EQ(answer(phone, id), c.answer);
  }
  EXPECT_TRUE(pressedTitles().empty());
  EXPECT_TRUE(logged("acessibilidade · menu (app-com.qorm.sim.TextPad) falhou · no menu item at File > Print; read "
                     "the menus first and use a path from them"));
}

TEST_F(EngineAccessibility, AMenuItemNamedThroughATabOrARunningAppIsPressedInThatApp) {
  const auto tab = textPadTab();
  engine->core().activeViewer.set(phone);
  // The app renamed its window since the tab opened: a request on the tab reads the title again.
  ASSERT_TRUE(mac->setWindowTitle(101, "Groceries.txt"));
  ask(phone, "t1", menu({"file", "new"}, tab->id, std::nullopt));
  EXPECT_EQ(answer(phone, "t1"), "menu") << "a loose path matches";
  EXPECT_TRUE(logged("aba " + std::to_string(tab->id) + " · o título da janela mudou"));
  EXPECT_EQ(tab->liveTitle.get(), std::optional<std::string>("Groceries.txt"));
  ask(phone, "a1", menu({"File", "New Window"}, 77, "com.qorm.sim.Browser"));
  EXPECT_EQ(answer(phone, "a1"), "menu");
  EXPECT_EQ(pressedTitles(), (std::vector<std::string>{"New", "New Window"}));
}

TEST_F(EngineAccessibility, CloseWindowAimedAtATabClosesThatWindowAndAnswersAfterThePress) {
  const auto tab = textPadTab();
  engine->core().activeViewer.set(phone);
  ask(phone, "c1", menu({"File", "Close Window"}, tab->id));
  driver->runFor(std::chrono::seconds(1));
  EXPECT_EQ(answer(phone, "c1"), "menu");
  EXPECT_TRUE(logged("Close Window vai à janela 101 da aba, não à principal do app"));
  EXPECT_TRUE(pressedTitles().empty()) << "the window's own close button, not the app's menu";
  EXPECT_FALSE(mac->copyWindowInfo(0, 0).value_or(std::vector<platform::WindowRecord>{}).empty());
  for (const auto& w : mac->copyWindowInfo(0, 0).value_or(std::vector<platform::WindowRecord>{}))
    EXPECT_NE(w.number(), std::optional<platform::WindowNumber>(101));
}

// A look-change request that asks for pictures gets them: the first keeps the
// tab's picture as the "before", the next answers with the before-and-after
// pair, whether the answer is the picture's alone or merged with the tree's.
TEST_F(EngineAccessibility, LookChangeRequestsKeepTheBeforePictureAndAnswerWithTheEffectPicture) {
  const auto frame = [](uint8_t level) {
    auto pixels = std::make_shared<platform::PixelBuffer>();
    pixels->width = 800;
    pixels->height = 600;
    pixels->bytesPerRow = 800 * 4;
    pixels->bytes.assign(std::size_t(800) * 600 * 4, level);
    return CaptureBuffer(pixels);
  };
  const auto changed = [&](Tab& tab, uint8_t level) {
    tab.lastFrame.set(frame(level));
    const std::vector<UnitRect> spot{UnitRect{0.4, 0.4, 0.1, 0.1}};
    tab.look.with([&](LookLedger& l) { l = l.noting(spot, HostClock::now()); });
  };
  const auto effectOf = [&](std::string_view id) -> std::optional<std::string> {
    std::optional<std::string> kind;
    for (const auto& o : channel->objectsTo(phone))
      if (o.at("type").as_string() == "ax" && o.at("id").as_string() == id && o.contains("effect"))
        kind = std::string(o.at("effect").at("kind").as_string());
    return kind;
  };
  for (const bool tree : {false, true}) {
    SCOPED_TRACE(tree ? "merged with the tree" : "the picture's alone");
    const auto tab = textPadTab();
    changed(*tab, 0x20);
    const std::string first = tree ? "t1" : "p1", second = tree ? "t2" : "p2";
    ask(phone, first, AXRequest{AXRequest::Changes{tab->id, 0, tree, false, AXEffectAsk{AXEffectAsk::base}}});
    driver->runFor(std::chrono::milliseconds(200));
    const auto base = tab->effectBase.get();
    ASSERT_TRUE(base) << "a base request keeps the tab's picture as the before";
    EXPECT_FALSE(effectOf(first)) << "a base-only request answers with no picture";
    changed(*tab, 0x80);
    ask(phone, second, AXRequest{AXRequest::Changes{tab->id, base->seq, tree, false, AXEffectAsk{AXEffectAsk::image}}});
    driver->runFor(std::chrono::milliseconds(200));
    const auto effect = effectOf(second);
    ASSERT_TRUE(effect) << "an image request answers with the effect picture";
    EXPECT_EQ(*effect, "pair") << "the kept before beside the picture now";
  }
}

// The desktop tab has no app of its own: a caret read there asks the app in
// front, which must first be asked to expose its accessibility tree, as a
// window tab's app is.
TEST_F(EngineAccessibility, ACaretReadOnTheDesktopTabPreparesTheFrontApp) {
  auto* tabs = engine->component<WindowTabs>();
  std::shared_ptr<Tab> desktop = tabs->tab(0);
  if (!desktop) {
    Tab::Fixed f;
    f.id = 0;
    Tab::State s;
    s.started = true;
    desktop = std::make_shared<Tab>(std::move(f), s);
    tabs->appendTab(desktop);
  }
  desktop->state.with([](Tab::State& s) { s.isActive = true; });
  tabs->ownership.with([&](TabOwnership<ViewerId>& o) { o.claim(0, phone); });
  engine->component<TabFocus>()->setFocus(phone, 0);
  engine->core().activeViewer.set(phone);
  driver->runFor(std::chrono::milliseconds(100));
  const auto preparations = [&] {
    std::size_t n = 0;
    for (const auto& e : mac->journal("ax.set"))
      if (e.detail.contains("pid") && e.detail.at("pid").to_number<int64_t>() == textPad &&
          e.detail.at("attribute").as_string() == platform::AX::manualAccessibility)
        ++n;
    return n;
  };
  ASSERT_EQ(preparations(), 0u);

  // The caret is read on a queue of its own: each read is awaited by its answer.
  const auto answers = [&] {
    const auto sent = channel->objectsTo(phone);
    return std::count_if(sent.begin(), sent.end(),
                         [](const boost::json::object& o) { return o.at("type").as_string() == "text_caret"; });
  };
  const auto readCaret = [&](int64_t seq) {
    const auto before = answers();
    engine->handle(phone, client::TextCaret{TextCaretRequest(seq, 0)});
    for (int i = 0; i < 2000 && answers() == before; ++i) {
      driver->runFor(std::chrono::milliseconds(10));
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(answers(), before + 1);
  };
  readCaret(7);
  EXPECT_EQ(preparations(), 1u);
  // Once is enough: a second read does not ask again.
  readCaret(8);
  EXPECT_EQ(preparations(), 1u);
}

// A reader with answers of its own, so that each kind of answer and its line can be seen.
struct FixedReader final : AXReading {
  static AXElementInfo element(std::string id) {
    AXElementInfo e;
    e.id = std::move(id);
    return e;
  }
  AXResult snapshot(int64_t, const platform::Rect& bounds, int64_t tab) override {
    snapshotBounds.set(bounds);
    return AXResult{AXSnapshotInfo{.tab = tab, .items = {element("e1"), element("e2")}, .truncated = true, .seq = 41}};
  }
  Box<std::optional<platform::Rect>> snapshotBounds;  // the window frame the last snapshot was read in
  AXResult setValue(int64_t, const std::string&, const std::string&) override { return AXResult{AXResult::Done{"set_value"}}; }
  AXResult press(int64_t, const std::string& element) override {
    return AXResult::failure("no element " + element + " in this window; take a new snapshot");
  }
  AXResult menus(int64_t, const std::string&) override {
    AXResult::Menus m;
    for (std::string title : {"Apple", "TextPad", "File", "Edit", "Format", "View", "Window", "Help"})
      m.items.push_back(AXMenuItemInfo{.title = std::string(title) + std::string(12, '.')});
    return AXResult{m};
  }
  AXResult menu(int64_t, const std::string&, const std::vector<std::string>&) override {
    return AXResult{AXResult::Done{"menu"}};
  }
  AXResult diff(int64_t, const platform::Rect&, int64_t tab, bool) override {
    AXChangesInfo c;
    c.tab = tab;
    c.seq = 7;
    c.coverage = 0.5;
    c.tree = true;
    c.marksStable = true;
    c.added = {element("e3"), element("e4")};
    c.removed = {"e1"};
    c.changed = {element("e2"), element("e5"), element("e6")};
    return AXResult{std::move(c)};
  }
};

class AccessibilityReplies : public EngineAccessibility {
 protected:
  void SetUp() override {
    reader = std::make_shared<FixedReader>();
    EngineAccessibility::SetUp();
  }
  std::optional<boost::json::object> reply(std::string_view id) const {
    std::optional<boost::json::object> out;
    for (const auto& o : channel->objectsTo(phone))
      if (o.at("type").as_string() == "ax" && o.at("id").as_string() == id) out = o;
    return out;
  }
};

// Each answer of the reader gets its one line; a tab's snapshot takes the tab's picture-change
// count and consumes it.
TEST_F(AccessibilityReplies, EachAnswerIsLoggedByItsKindAndATabsSnapshotTakesTheTabsCount) {
  const auto tab = textPadTab();
  const std::vector<UnitRect> spot{UnitRect{0.1, 0.1, 0.2, 0.2}};
  for (int i = 0; i < 3; ++i) tab->look.with([&](LookLedger& l) { l = l.noting(spot, HostClock::now()); });
  const int64_t count = tab->look.get().seq;
  ASSERT_GT(count, 0);
  const std::string label = "tab-" + std::to_string(tab->id);

  ask(phone, "s1", AXRequest{AXRequest::Snapshot{tab->id}});
  ASSERT_TRUE(reply("s1"));
  EXPECT_EQ(reply("s1")->at("seq").as_int64(), count) << "the tab's count, not the reader's";
  EXPECT_TRUE(tab->look.get().rects.empty()) << "the snapshot consumed the tab's changes";
  EXPECT_TRUE(logged("acessibilidade · 2 elementos (" + label + ") · truncado"));

  ask(phone, "m1", AXRequest{AXRequest::Menus{tab->id}});
  const auto menus = reply("m1");
  ASSERT_TRUE(menus);
  EXPECT_EQ(menus->at("app").as_string(), "com.qorm.sim.TextPad") << "found from the tab's process";
  std::string titles;
  for (const char* t : {"Apple", "TextPad", "File", "Edit", "Format", "View", "Window", "Help"})
    titles += (titles.empty() ? "" : ", ") + std::string(t) + std::string(12, '.');
  ASSERT_GT(titles.size(), 120u);
  EXPECT_TRUE(logged("acessibilidade · menus de " + label + ": " + titles.substr(0, 120)));

  ask(phone, "p1", AXRequest{AXRequest::Press{tab->id, "e9"}});
  EXPECT_EQ(answer(phone, "p1"), "no element e9 in this window; take a new snapshot");
  EXPECT_TRUE(logged("acessibilidade · press (" + label + ") falhou · no element e9 in this window; take a new snapshot"));

  // The tree's counts are the reader's; the picture's share is the tab's since the snapshot.
  tab->look.with([&](LookLedger& l) { l = l.noting(spot, HostClock::now()); });
  ask(phone, "c1", AXRequest{AXRequest::Changes{tab->id, 0, true, false, AXEffectAsk{}}});
  ASSERT_TRUE(reply("c1"));
  EXPECT_EQ(reply("c1")->at("seq").as_int64(), count + 1);
  EXPECT_TRUE(logged("acessibilidade · mudanças (" + label + ") · 4 % · +2 −1 ~3 · marcas valem"));

  ask(phone, "v1", AXRequest{AXRequest::SetValue{tab->id, "e2", "milk"}});
  EXPECT_EQ(answer(phone, "v1"), "set_value");
  for (const auto& line : logs()) EXPECT_FALSE(line.starts_with("acessibilidade · set_value")) << "a done answer has no line";
}

// A capturer whose capture stands where the window is now.
class FramedCapturer final : public NoStreamCapturer {
 public:
  explicit FramedCapturer(platform::Rect frame) : frame_(frame) {}
  platform::Rect displayBounds() const override { return frame_; }

 private:
  platform::Rect frame_;
};

// A tab's window is read in the frame its capture reports (the window may have
// moved or been fitted since the tab opened); the window list's frame of the
// tab's opening serves only while no capture gives one.
TEST_F(AccessibilityReplies, ATabsWindowIsReadInTheFrameItsCaptureReports) {
  const platform::Rect opened{120, 70, 800, 600};  // textPadTab's window information
  struct Case {
    const char* name;
    std::shared_ptr<WindowCapturer> capturer;
    platform::Rect read;
  } cases[] = {
      {"a capture that follows the moved window", std::make_shared<FramedCapturer>(platform::Rect{300, 200, 640, 480}),
       platform::Rect{300, 200, 640, 480}},
      {"a capture with no frame yet", std::make_shared<FramedCapturer>(platform::Rect{}), opened},
      {"no capture", nullptr, opened},
  };
  auto& fixed = static_cast<FixedReader&>(*reader);
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fixed.snapshotBounds.set(std::nullopt);
    const auto tab = textPadTab(c.capturer);
    const std::string id = "b" + std::to_string(++n);
    ask(phone, id, AXRequest{AXRequest::Snapshot{tab->id}});
    ASSERT_TRUE(reply(id));
    const auto read = fixed.snapshotBounds.get();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->x, c.read.x);
    EXPECT_EQ(read->y, c.read.y);
    EXPECT_EQ(read->width, c.read.width);
    EXPECT_EQ(read->height, c.read.height);
  }
}

}  // namespace

}  // namespace corvane::test
