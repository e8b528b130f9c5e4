// The context-menu relay on the stand-in Mac, in virtual time: menus that open
// there are read and offered, the device's picks, submenus and cancels act on
// the real menu, and every way a relayed menu ends closes it on the Mac.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <algorithm>
#include <string>
#include <vector>

#include "CorvaneCore/Async.h"
#include "CorvaneEngine/Bridge/InputInjector.h"
#include "CorvaneEngine/Bridge/NativeContextMenus.h"
#include "platform/sim/SimMac.h"

namespace corvane {
namespace {

using namespace std::chrono_literals;
using platform::AXElement;
namespace AX = platform::AX;
namespace json = boost::json;

constexpr platform::Pid cmEditor = 700;
constexpr platform::Pid cmOther = 710;
constexpr ViewerId cmPhone = 7;
constexpr ViewerId cmTablet = 8;

struct MenuSceneFlags {
  bool ignoresCancel = false;
  bool quietSubmenus = false;
  bool editorInFront = true;
  std::string extraItems;      // more items at the end of the text area's menu
  std::string extraPageItems;  // more items at the end of the page menu
};

// An editor whose text area has a native menu (with submenus, a lazy one, a
// disabled item and a repeated title) and whose web area draws a page menu;
// a second app that can be in front.
std::string menuSceneText(const MenuSceneFlags& f) {
  return std::string(R"({
  "hostPid": 500,
  "displays": [{"id": 1, "name": "Monitor", "main": true, "origin": [0, 0],
                "modes": [{"points": [1600, 1000], "pixels": [1600, 1000], "refresh": 60, "current": true}]}],
  "apps": [{
    "bundleId": "com.test.Editor", "name": "Editor", "policy": "regular",
    "menusIgnoreCancel": )") +
         (f.ignoresCancel ? "true" : "false") + R"(, "quietSubmenus": )" + (f.quietSubmenus ? "true" : "false") +
         R"(,
    "running": {"pid": 700, "frontmost": )" +
         (f.editorInFront ? "true" : "false") + R"(},
    "windows": [{"number": 1, "title": "Doc", "bounds": [100, 100, 800, 600], "key": true, "elements": [
      {"role": "AXTextArea", "frame": [10, 40, 500, 200], "value": "hello",
       "contextMenu": {"kind": "native", "items": [
         {"title": "Cut", "action": "cut", "key": "cmd+x"},
         {"title": "Copy", "action": "copy"},
         {"title": "Copy", "action": "copyAgain"},
         {"separator": true},
         {"title": "Font", "items": [{"title": "Bold", "action": "bold"}, {"title": "Italic", "action": "italic"}]},
         {"title": "Look Up", "lazy": true, "items": [{"title": "Dictionary", "action": "dictionary"}]},
         {"title": "Delete", "action": "delete", "enabled": false})" +
         f.extraItems + R"(]}},
      {"role": "AXWebArea", "frame": [0, 260, 800, 300], "children": [
        {"role": "AXGroup", "frame": [0, 260, 800, 300],
         "contextMenu": {"kind": "page", "items": [
           {"title": "Reload", "action": "reload"}, {"separator": true}, {"title": "Inspect", "action": "inspect"})" +
         f.extraPageItems + R"(]}}]}
    ]}]
  }, {
    "bundleId": "com.test.Other", "name": "Other", "policy": "regular",
    "running": {"pid": 710, "frontmost": )" +
         (f.editorInFront ? "false" : "true") + R"(},
    "windows": [{"number": 2, "title": "Other", "bounds": [1000, 700, 300, 200]}]
  }]
})";
}

constexpr platform::Point cmTextPoint{300, 250};  // inside the text area
constexpr platform::Point cmPagePoint{400, 500};  // inside the web area's group

class NativeContextMenusTest : public ::testing::Test {
 protected:
  boost::asio::io_context ctx;
  VirtualTimeDriver driver{ctx};
  std::shared_ptr<platform::sim::SimMac> mac = platform::sim::SimMac::make(ctx);
  std::shared_ptr<InputInjector> input;
  std::shared_ptr<NativeContextMenus> relay;
  std::shared_ptr<platform::AXObserver> observer;
  std::vector<std::pair<ViewerId, json::object>> sent;
  std::vector<std::string> lines;
  std::vector<std::string> hookCalls;
  // Who touched near the menu: the resolve operation answers this once.
  std::optional<NativeContextMenus::Target> touch;
  std::vector<OpenedMenu> openedNotices;

  void load(const MenuSceneFlags& flags = {}) {
    auto err = mac->loadScene(json::parse(menuSceneText(flags)));
    ASSERT_FALSE(err) << *err;
    input = InputInjector::make(ctx, mac);
    NativeContextMenus::Mac facilities{mac, mac, mac, mac, input};
    relay = NativeContextMenus::make(ctx, facilities, [this](ViewerId to, const ServerMessage& m) {
      sent.emplace_back(to, json::parse(*m.encode()).as_object());
    });
    NativeContextMenus::Hooks hooks;
    hooks.windowsChanged = [this](int64_t pid) { hookCalls.push_back("windows " + std::to_string(pid)); };
    hooks.pictureChanged = [this](int64_t pid) { hookCalls.push_back("picture " + std::to_string(pid)); };
    hooks.log = [this](const std::string& line) { lines.push_back(line); };
    relay->setHooks(hooks);
    auto made = mac->createObserver(cmEditor, [this](const AXElement& e, const std::string& name) {
      const OpenedMenu menu{cmEditor, e};
      if (name == AX::menuOpenedNotification) {
        openedNotices.push_back(menu);
        relay->opened(menu, HostClock::now(), resolver());
      } else {
        relay->closed(menu);
      }
    });
    ASSERT_TRUE(made.ok());
    observer = made.value;
    const auto app = mac->applicationElement(cmEditor);
    ASSERT_EQ(observer->addNotification(app, AX::menuOpenedNotification), platform::AXError::success);
    ASSERT_EQ(observer->addNotification(app, AX::menuClosedNotification), platform::AXError::success);
  }

  NativeContextMenus::Resolve resolver() {
    return [this](int64_t, HostClock::time_point, const ContextMenuPlacement&) {
      auto t = touch;
      touch.reset();
      return t;
    };
  }

  NativeContextMenus::Target target(platform::Point at, ViewerId viewer = cmPhone) {
    NativeContextMenus::Target t;
    t.viewer = viewer;
    t.device = "iPhone";
    t.app = "Editor";
    t.tab = 3;
    t.x = 0.25;
    t.y = 0.5;
    t.point = at;
    t.gesture = ContextMenuGesture::secondaryClick();
    return t;
  }

  void rightClick(platform::Point at) {
    auto down = mac->createMouseEvent(platform::EventType::rightMouseDown, at, platform::MouseButton::right);
    auto up = mac->createMouseEvent(platform::EventType::rightMouseUp, at, platform::MouseButton::right);
    ASSERT_TRUE(down && up);
    mac->post(platform::TapLocation::hid, *down);
    mac->post(platform::TapLocation::hid, *up);
  }

  // The owner clicks on the Mac himself.
  void ownerClick(platform::Point at) {
    mac->ownerEvent(*mac->createMouseEvent(platform::EventType::leftMouseDown, at, platform::MouseButton::left));
    mac->ownerEvent(*mac->createMouseEvent(platform::EventType::leftMouseUp, at, platform::MouseButton::left));
  }

  // A device touch that opens the menu at `at`, offered after the reads settle.
  json::object offerAt(platform::Point at, ViewerId viewer = cmPhone) {
    touch = target(at, viewer);
    rightClick(at);
    driver.runFor(400ms);
    const auto offers = of("context_menu");
    EXPECT_EQ(offers.size(), 1u);
    return offers.empty() ? json::object{} : offers.back();
  }

  std::vector<json::object> of(std::string_view type, std::optional<ViewerId> to = std::nullopt) const {
    std::vector<json::object> out;
    for (const auto& [viewer, o] : sent)
      if (o.at("type").as_string() == type && (!to || viewer == *to)) out.push_back(o);
    return out;
  }
  std::vector<std::string> types() const {
    std::vector<std::string> out;
    for (const auto& [viewer, o] : sent) out.emplace_back(o.at("type").as_string());
    return out;
  }
  // The windows the Mac drew its open menus in.
  std::vector<int64_t> menuWindowsOnMac() const {
    std::vector<int64_t> out;
    for (const auto& e : mac->journal("menu.open"))
      if (auto* drawn = e.detail.if_contains("drawnIn"); drawn && drawn->to_number<int64_t>() != 0)
        out.push_back(drawn->to_number<int64_t>());
    return out;
  }
  bool menuOpenOnMac() const { return !mac->journal("menu.open").empty() && openLevels() > 0; }
  int64_t openLevels() const {
    return int64_t(mac->journal("menu.open").size()) - int64_t(mac->journal("menu.close").size());
  }
  std::vector<std::string> pressed() const {
    std::vector<std::string> out;
    for (const auto& e : mac->journal("menu.press"))
      if (auto* t = e.detail.if_contains("title")) out.emplace_back(t->as_string());
    return out;
  }
  bool logged(std::string_view piece) const {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(piece) != l.npos; });
  }
  std::string allLines() const {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
  }
  static std::vector<std::string> titles(const json::value& items) {
    std::vector<std::string> out;
    for (const auto& i : items.as_array()) out.emplace_back(i.at("title").as_string());
    return out;
  }
  static const json::object& item(const json::value& items, std::string_view title) {
    for (const auto& i : items.as_array())
      if (i.at("title").as_string() == title) return i.as_object();
    static const json::object none;
    ADD_FAILURE() << "no item " << title;
    return none;
  }
  int64_t idOf(const json::object& offer) const { return offer.at("id").as_int64(); }
};

TEST_F(NativeContextMenusTest, ANativeMenuIsOfferedWithItsWindowsKeptOutOfTheVideo) {
  load();
  EXPECT_TRUE(relay->excludedWindowIds(cmEditor).empty());
  EXPECT_TRUE(relay->activePids().empty());
  const auto offer = offerAt(cmTextPoint);
  ASSERT_FALSE(offer.empty()) << allLines();
  EXPECT_EQ(offer.at("tab").as_int64(), 3);
  EXPECT_EQ(offer.at("x").as_double(), 0.25);
  EXPECT_EQ(sent.front().first, cmPhone);
  const auto& items = offer.at("items");
  // The repeated "Copy" is offered once; the separator marks the item after it.
  EXPECT_EQ(titles(items), (std::vector<std::string>{"Cut", "Copy", "Font", "Look Up", "Delete"}));
  EXPECT_EQ(item(items, "Cut").at("shortcut").as_string(), "\u2318X");
  EXPECT_TRUE(item(items, "Font").at("separatorBefore").as_bool());
  EXPECT_EQ(titles(item(items, "Font").at("items")), (std::vector<std::string>{"Bold", "Italic"}));
  EXPECT_TRUE(item(items, "Look Up").at("lazy").as_bool()) << "its submenu is filled only when it opens";
  EXPECT_FALSE(item(items, "Delete").at("enabled").as_bool());

  const auto windows = menuWindowsOnMac();
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(relay->excludedWindowIds(cmEditor), windows);
  EXPECT_EQ(relay->activePids(), std::set<int64_t>{cmEditor});
  EXPECT_EQ(hookCalls, std::vector<std::string>{"windows 700"});
  EXPECT_TRUE(logged("menu de contexto de 'Editor' · 5 itens · 1 janela(s) fora do vídeo · para iPhone")) << allLines();
}

TEST_F(NativeContextMenusTest, ATwoLevelPickPressesTheItemOnTheMacAndTheRecordEndsQuietly) {
  load();
  const auto offer = offerAt(cmTextPoint);
  relay->pick(idOf(offer), {"Font", "Bold"}, cmPhone);
  driver.runFor(250ms);
  EXPECT_TRUE(pressed().empty()) << "the submenu settles before its item is pressed";
  driver.runFor(150ms);
  EXPECT_EQ(pressed(), std::vector<std::string>{"Bold"});
  EXPECT_TRUE(logged("menu de contexto · 'Font \u203A Bold' apertado")) << allLines();
  EXPECT_EQ(openLevels(), 0);
  driver.runFor(1500ms);
  EXPECT_FALSE(relay->shown(cmEditor));
  EXPECT_TRUE(relay->excludedWindowIds(cmEditor).empty());
  EXPECT_EQ(types(), std::vector<std::string>{"context_menu"}) << "the device closed it itself";
  // A picked menu never expires.
  driver.runFor(70s);
  EXPECT_EQ(types(), std::vector<std::string>{"context_menu"});
}

TEST_F(NativeContextMenusTest, APickThatWasNotOfferedClosesTheMenuOnTheMac) {
  const std::vector<std::vector<std::string>> paths{{"Nothing"}, {"Delete"}, {"Font"}, {"Font", "Nothing"}};
  for (const auto& path : paths) {
    SCOPED_TRACE(path.back());
    sent.clear();
    lines.clear();
    mac->clearJournal();
    load();
    const auto offer = offerAt(cmTextPoint);
    relay->pick(idOf(offer), path, cmPhone);
    driver.runFor(1500ms);
    EXPECT_TRUE(pressed().empty());
    EXPECT_EQ(openLevels(), 0) << allLines();
    EXPECT_TRUE(logged("' não estava no menu enviado · cancelado")) << allLines();
    EXPECT_FALSE(relay->shown(cmEditor));
  }
}

TEST_F(NativeContextMenusTest, APickFromAnotherViewerIsIgnoredAndTheMenuStays) {
  load();
  const auto offer = offerAt(cmTextPoint);
  relay->pick(idOf(offer), {"Copy"}, cmTablet);
  relay->pick(idOf(offer) + 1, {"Copy"}, cmPhone);
  driver.runFor(2s);
  EXPECT_TRUE(logged("menu de contexto · 'Copy' pedido sem menu aberto para este aparelho · ignorado"));
  EXPECT_TRUE(pressed().empty());
  EXPECT_EQ(openLevels(), 1);
  ASSERT_TRUE(relay->shown(cmEditor));
  EXPECT_EQ(relay->shown(cmEditor)->life.phase, ContextMenuLife<ViewerId>::Phase::delivered);
}

TEST_F(NativeContextMenusTest, ACancelClosesAfterItsGraceUnlessAPickComesFirst) {
  load();
  auto offer = offerAt(cmTextPoint);
  relay->cancel(idOf(offer), cmPhone);
  driver.runFor(550ms);
  EXPECT_EQ(openLevels(), 1) << "still within the grace";
  driver.runFor(200ms);
  EXPECT_EQ(openLevels(), 0);
  EXPECT_TRUE(logged("menu de contexto · cancelado"));
  EXPECT_TRUE(pressed().empty());

  sent.clear();
  mac->clearJournal();
  offer = offerAt(cmTextPoint);
  relay->cancel(idOf(offer), cmPhone);
  driver.runFor(300ms);
  relay->pick(idOf(offer), {"Copy"}, cmPhone);
  driver.runFor(2s);
  EXPECT_EQ(pressed(), std::vector<std::string>{"Copy"});
  EXPECT_FALSE(relay->shown(cmEditor));
  EXPECT_TRUE(of("context_menu_gone").empty());
}

TEST_F(NativeContextMenusTest, ASubmenuOpensForTheDeviceInThreeWays) {
  struct Case {
    const char* name;
    MenuSceneFlags flags;
    bool pressFails;
    std::vector<std::string> items;
    const char* line;
  } cases[] = {
      {"its own notice", {}, false, {"Dictionary"}, "submenu 'Look Up' aberto à parte · 1 itens · para iPhone"},
      {"read from the item", {.quietSubmenus = true}, false, {"Dictionary"}, "submenu 'Look Up' lido no item · 1 itens"},
      {"never", {}, true, {}, "submenu 'Look Up' não abriu com itens no Mac"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    sent.clear();
    lines.clear();
    mac->clearFaults();
    mac->clearJournal();
    load(c.flags);
    const auto offer = offerAt(cmTextPoint);
    if (c.pressFails) mac->inject("ax.action.AXPress", {.code = -25204, .pid = cmEditor});
    relay->expand(idOf(offer), {"Look Up"}, cmPhone);
    // A second request while the first is opening is answered at once, empty.
    relay->expand(idOf(offer), {"Font"}, cmPhone);
    driver.runFor(100ms);
    auto answers = of("context_menu_items");
    ASSERT_FALSE(answers.empty());
    const auto refused = std::find_if(answers.begin(), answers.end(), [](const json::object& o) {
      return o.at("path").as_array().at(0).as_string() == "Font";
    });
    ASSERT_NE(refused, answers.end());
    EXPECT_TRUE(refused->at("items").as_array().empty());
    EXPECT_TRUE(logged("submenu 'Font' pedido com outro ainda abrindo · recusado"));
    driver.runFor(1200ms);
    answers = of("context_menu_items");
    const auto lookUp = std::find_if(answers.begin(), answers.end(), [](const json::object& o) {
      return o.at("path").as_array().at(0).as_string() == "Look Up";
    });
    ASSERT_NE(lookUp, answers.end()) << allLines();
    EXPECT_EQ(titles(lookUp->at("items")), c.items);
    EXPECT_TRUE(logged(c.line)) << allLines();
    EXPECT_FALSE(relay->shown(cmEditor)->expanding);
    if (!c.pressFails) {
      // The device now holds the submenu's items, and a pick in it presses the item without pressing "Look Up" again.
      EXPECT_EQ(relay->shown(cmEditor)->opened.size(), 1u);
      relay->pick(idOf(offer), {"Look Up", "Dictionary"}, cmPhone);
      driver.runFor(2s);
      EXPECT_EQ(pressed(), std::vector<std::string>{"Dictionary"});
    }
    observer->release();
  }
}

TEST_F(NativeContextMenusTest, APageMenuIsParkedAndReopenedForAPick) {
  load();
  const auto offer = offerAt(cmPagePoint);
  ASSERT_FALSE(offer.empty()) << allLines();
  EXPECT_EQ(titles(offer.at("items")), (std::vector<std::string>{"Reload", "Inspect"}));
  EXPECT_TRUE(item(offer.at("items"), "Inspect").at("separatorBefore").as_bool());
  EXPECT_TRUE(logged("menu de página (2 AXMenuItem no Mac, 0 sem título · ")) << allLines();
  ASSERT_TRUE(relay->shown(cmEditor));
  EXPECT_TRUE(relay->shown(cmEditor)->parked);
  EXPECT_EQ(openLevels(), 0) << "closed on the Mac right after the offer";
  driver.runFor(200ms);
  EXPECT_NE(std::find(hookCalls.begin(), hookCalls.end(), "picture 700"), hookCalls.end());

  // Its own closing notice, arriving late, changes nothing.
  relay->closed(openedNotices.back());
  driver.runFor(100ms);
  EXPECT_TRUE(of("context_menu_gone").empty());
  ASSERT_TRUE(relay->shown(cmEditor));

  relay->pick(idOf(offer), {"Inspect"}, cmPhone);
  driver.runFor(2s);
  EXPECT_TRUE(logged("reabrindo o menu de página com clique direito em 400,500")) << allLines();
  EXPECT_EQ(pressed(), std::vector<std::string>{"Inspect"});
  EXPECT_TRUE(logged("menu de contexto · 'Inspect' apertado no menu de página reaberto"));
  EXPECT_FALSE(relay->shown(cmEditor));
  EXPECT_TRUE(of("context_menu_gone").empty());
}

TEST_F(NativeContextMenusTest, AParkedPageMenuThatDoesNotReappearIsGone) {
  load();
  const auto offer = offerAt(cmPagePoint);
  mac->inject("events.create.mouse", {});  // the replayed click never reaches the page
  relay->pick(idOf(offer), {"Reload"}, cmPhone);
  driver.runFor(1400ms);
  EXPECT_TRUE(of("context_menu_gone").empty());
  driver.runFor(200ms);
  ASSERT_EQ(of("context_menu_gone").size(), 1u);
  EXPECT_EQ(of("context_menu_gone")[0].at("id").as_int64(), idOf(offer));
  EXPECT_TRUE(logged("o menu de página não reabriu no Mac · nada apertado"));
  EXPECT_TRUE(pressed().empty());
  EXPECT_FALSE(relay->shown(cmEditor));
}

TEST_F(NativeContextMenusTest, AMenuThatIgnoresCancelIsClosedWithEscape) {
  struct Case {
    const char* name;
    bool inFront;
    bool submenuOpen;
    int escapes;
    const char* way;
  } cases[] = {
      {"one level, in front", true, false, 1, "Esc (ao teclado, app na frente) · fechou aos 250 ms"},
      {"two levels", true, true, 2, "Esc (ao teclado, app na frente) · fechou aos 1050 ms"},
      {"behind another app", false, false, 1, "Esc (ao processo, app fora da frente) · fechou"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    sent.clear();
    lines.clear();
    load({.ignoresCancel = true, .editorInFront = c.inFront});
    mac->clearPostedEvents();
    const auto offer = offerAt(cmTextPoint);
    if (c.submenuOpen) {
      relay->expand(idOf(offer), {"Font"}, cmPhone);
      driver.runFor(400ms);
      ASSERT_EQ(openLevels(), 2);
    }
    mac->clearPostedEvents();
    relay->cancel(idOf(offer), cmPhone);
    driver.runFor(3s);
    EXPECT_EQ(openLevels(), 0) << allLines();
    EXPECT_TRUE(logged("fechar · AXCancel (erro 0) · continua aberto aos 200 ms")) << allLines();
    EXPECT_TRUE(logged(c.way)) << allLines();
    int escapes = 0;
    for (const auto& e : mac->postedEvents()) {
      if (e.event.type != platform::EventType::keyDown) continue;
      ++escapes;
      EXPECT_EQ(e.tap, c.inFront ? "hid" : "pid");
      EXPECT_EQ(e.event.integerField(platform::EventField::eventSourceUserData), syntheticMarker);
    }
    EXPECT_EQ(escapes, c.escapes);
    observer->release();
  }
}

TEST_F(NativeContextMenusTest, WithInputSwitchedOffNoEscapeIsPosted) {
  load({.ignoresCancel = true});
  const auto offer = offerAt(cmTextPoint);
  input->setLive(false);
  mac->clearPostedEvents();
  relay->cancel(idOf(offer), cmPhone);
  driver.runFor(3s);
  EXPECT_TRUE(logged("Esc (entrada desligada) · continua aberto")) << allLines();
  EXPECT_TRUE(logged("menu de contexto · cancelado no aparelho · continua aberto no Mac"));
  EXPECT_TRUE(mac->postedEvents().empty());
  EXPECT_FALSE(relay->shown(cmEditor)) << "the record ends even though the menu stays";
}

TEST_F(NativeContextMenusTest, AnUnansweredMenuExpiresAfterAMinute) {
  load();
  const auto offer = offerAt(cmTextPoint);
  driver.runFor(59s);
  EXPECT_TRUE(of("context_menu_gone").empty());
  driver.runFor(2s);
  ASSERT_EQ(of("context_menu_gone").size(), 1u);
  EXPECT_EQ(of("context_menu_gone")[0].at("id").as_int64(), idOf(offer));
  EXPECT_EQ(openLevels(), 0);
  EXPECT_TRUE(logged("menu de contexto · sem resposta do aparelho em 60 s · cancelado, volta ao vídeo"));
  driver.runFor(2s);
  EXPECT_FALSE(relay->shown(cmEditor));
}

TEST_F(NativeContextMenusTest, EndingsTellTheDeviceOnlyWhenItDidNotCauseThem) {
  struct Case {
    const char* name;
    std::function<void(NativeContextMenus&)> end;
    bool told;
    const char* line;
  } cases[] = {
      {"the device left",
       [](NativeContextMenus& r) { r.abandon("o aparelho saiu", false, [](ViewerId v) { return v == cmPhone; }); },
       false, "menu de contexto de 'Editor' · o aparelho saiu · fechado no Mac"},
      {"another device took over",
       [](NativeContextMenus& r) {
         r.abandon("outro aparelho assumiu o Mac", true, [](ViewerId v) { return v != cmTablet; });
       },
       true, "outro aparelho assumiu o Mac · fechado no Mac"},
      {"the app quit", [](NativeContextMenus& r) { r.endWithoutNotice(cmEditor); }, true,
       "menu de contexto · fechou no Mac"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    sent.clear();
    lines.clear();
    load();
    const auto offer = offerAt(cmTextPoint);
    c.end(*relay);
    driver.runFor(2s);
    EXPECT_EQ(of("context_menu_gone", cmPhone).size(), c.told ? 1u : 0u);
    EXPECT_TRUE(logged(c.line)) << allLines();
    EXPECT_FALSE(relay->shown(cmEditor));
    if (std::string(c.name) != "the app quit") EXPECT_EQ(openLevels(), 0);
    observer->release();
  }
}

TEST_F(NativeContextMenusTest, TheOwnerClosingTheMenuOnTheMacEndsIt) {
  load();
  const auto offer = offerAt(cmTextPoint);
  ownerClick({1100, 750});  // elsewhere: the Mac closes the menu
  driver.runFor(200ms);
  EXPECT_EQ(openLevels(), 0);
  ASSERT_EQ(of("context_menu_gone").size(), 1u);
  EXPECT_EQ(of("context_menu_gone")[0].at("id").as_int64(), idOf(offer));
  EXPECT_FALSE(relay->shown(cmEditor));
}

TEST_F(NativeContextMenusTest, MenusThatAreNotOfferedAreLeftAlone) {
  load();
  // No device touched near it.
  rightClick(cmTextPoint);
  driver.runFor(400ms);
  EXPECT_TRUE(logged("descartado · sem toque recente de um aparelho perto dele · papel AXMenu")) << allLines();
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(openLevels(), 1) << "it stays open on the Mac and in the video";

  // A submenu opened on the Mac by other means, and an element without a role, are passed over.
  lines.clear();
  AXElement font;
  const auto children = mac->copyAttributeValue(openedNotices.back().element, AX::children);
  for (const auto& e : std::get<std::vector<AXElement>>(children.value)) {
    const auto t = mac->copyAttributeValue(e, AX::title);
    if (const auto* title = std::get_if<std::string>(&t.value); title && *title == "Font") font = e;
  }
  ASSERT_EQ(mac->performAction(font, AX::press), platform::AXError::success);
  relay->opened(OpenedMenu{cmEditor, AXElement{cmEditor, 0xdead}}, HostClock::now(), resolver());
  driver.runFor(400ms);
  EXPECT_TRUE(logged("descartado · papel AXMenu · pai AXMenuItem")) << allLines();
  EXPECT_TRUE(logged("descartado · papel sem papel")) << allLines();
  EXPECT_TRUE(sent.empty());
}

TEST_F(NativeContextMenusTest, AMenuWithoutWindowOrItemsStaysInTheVideo) {
  load();
  // The native menu's window never shows: it is looked for every 50 ms, then the device is told.
  mac->inject("windowServer.list", {});
  touch = target(cmTextPoint);
  rightClick(cmTextPoint);
  driver.runFor(250ms);
  EXPECT_TRUE(sent.empty());
  driver.runFor(60ms);
  ASSERT_EQ(types(), std::vector<std::string>{"context_menu_video"});
  EXPECT_EQ(of("context_menu_video")[0].at("tab").as_int64(), 3);
  EXPECT_TRUE(logged("sem janela de menu no Mac · fica no vídeo"));
  EXPECT_FALSE(relay->shown(cmEditor));

  // Titles that cannot be read: a native menu stays without a word, a page menu tells the device.
  for (bool page : {false, true}) {
    SCOPED_TRACE(page ? "page" : "native");
    mac->clearFaults();
    mac->inject("ax.AXTitle", {.code = -25204, .pid = cmEditor});
    mac->inject("ax.AXValue", {.code = -25204, .pid = cmEditor});
    sent.clear();
    lines.clear();
    ownerClick({1100, 750});  // the menu left in the video closes
    touch = target(page ? cmPagePoint : cmTextPoint);
    rightClick(page ? cmPagePoint : cmTextPoint);
    driver.runFor(400ms);
    EXPECT_TRUE(logged("sem itens legíveis · fica no vídeo")) << allLines();
    EXPECT_EQ(types(), page ? std::vector<std::string>{"context_menu_video"} : std::vector<std::string>{});
    EXPECT_FALSE(relay->shown(cmEditor));
  }
}

TEST_F(NativeContextMenusTest, AMenuWhoseViewerLeftWhileItWasReadIsClosedOnTheMacUntold) {
  load();
  // The phone opens a menu and leaves while it is read; the phone is told nothing.
  const auto openThenLeave = [this](const std::string& line) {
    lines.clear();
    touch = target(cmTextPoint);
    rightClick(cmTextPoint);
    driver.runFor(20ms);
    ASSERT_TRUE(menuOpenOnMac());
    relay->abandon("o aparelho saiu", false, [](ViewerId v) { return v == cmPhone; });
    driver.runFor(400ms);
    EXPECT_TRUE(logged(line)) << allLines();
    EXPECT_TRUE(sent.empty());
    EXPECT_TRUE(hookCalls.empty());
    EXPECT_FALSE(menuOpenOnMac());
    EXPECT_FALSE(relay->shown(cmEditor));
  };
  // Its window never shows: after the six looks it is closed instead of kept in the video.
  mac->inject("windowServer.list", {});
  openThenLeave("menu de contexto de 'Editor' · sem janela de menu e o aparelho saiu · fechado no Mac");
  // Its window shows on the third look, after the viewer left: read, then closed, nothing offered.
  mac->clearFaults();
  mac->inject("windowServer.list", {.count = 2});
  openThenLeave("menu de contexto de 'Editor' · o aparelho saiu durante a leitura · fechado no Mac");
}

TEST_F(NativeContextMenusTest, LongMenusAreOfferedWithAHundredItems) {
  std::string extra;
  for (int i = 0; i < 150; ++i) extra += R"(, {"title": "Item )" + std::to_string(i) + R"("})";
  load({.extraItems = extra});
  const auto offer = offerAt(cmTextPoint);
  ASSERT_FALSE(offer.empty()) << allLines();
  const auto got = titles(offer.at("items"));
  EXPECT_EQ(got.size(), 100u);
  EXPECT_EQ(got.front(), "Cut");
  EXPECT_EQ(std::count(got.begin(), got.end(), "Copy"), 1);
}

TEST_F(NativeContextMenusTest, ANewMenuReplacesOneAlreadyClosedAndTakesTheNextId) {
  load();
  const auto first = offerAt(cmTextPoint);
  // While the first is open on the Mac, another notice of the app is ignored.
  relay->opened(openedNotices.back(), HostClock::now(), resolver());
  driver.runFor(100ms);
  EXPECT_TRUE(logged("ignorado · já há um menu deste app em andamento")) << allLines();
  // The page menu replaces the native one, which the Mac closed when the page menu opened.
  sent.clear();
  const auto second = offerAt(cmPagePoint);
  EXPECT_EQ(idOf(second), idOf(first) + 1);
  EXPECT_EQ(of("context_menu_gone").size(), 1u) << "the first one ended, and its device is told";
}

// Items past the 200th element of a list the relay reads are not offered:
// here a title that only the 201st element would give.
TEST_F(NativeContextMenusTest, EveryListTheRelayReadsStopsAtTwoHundredElements) {
  auto repeated = [](const std::string& one, int n, const std::string& last) {
    std::string out;
    for (int i = 0; i < n; ++i) out += one + ", ";
    return out + last;
  };
  struct Case {
    const char* name;
    MenuSceneFlags flags;
    platform::Point at;
    const char* within;  // the item whose submenu is looked at; empty: the top level
    std::vector<std::string> titles;
  };
  const std::vector<Case> cases = {
      {"inline sub-items",
       {.extraItems = R"(, {"title": "Many", "inline": true, "items": [)" +
                      repeated(R"({"title": "Same"})", 200, R"({"title": "Beyond"})") + "]}"},
       cmTextPoint, "Many", {"Same"}},
      {"a few inline sub-items are all read",
       {.extraItems = R"(, {"title": "Few", "inline": true, "items": [{"title": "One"}, {"title": "Two"}]})"},
       cmTextPoint, "Few", {"One", "Two"}},
      {"static texts of a page item",
       {.extraPageItems = R"(, {"title": "Labelled", "action": "x", "labels": [)" +
                          repeated(R"(" ")", 200, R"("Beyond")") + "]}"},
       cmPagePoint, "", {"Reload", "Inspect"}},
      {"a page item's later static text",
       {.extraPageItems = R"(, {"title": "Labelled", "action": "x", "labels": [" ", "", "Found"]})"},
       cmPagePoint, "", {"Reload", "Inspect", "Found"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sent.clear();
    lines.clear();
    mac = platform::sim::SimMac::make(ctx);
    load(c.flags);
    const auto offer = offerAt(c.at);
    ASSERT_FALSE(offer.empty()) << allLines();
    const auto& items = std::string_view(c.within).empty() ? offer.at("items") : item(offer.at("items"), c.within).at("items");
    EXPECT_EQ(titles(items), c.titles);
  }
}

// An app that answers each accessibility call in 0.25 s, with every other
// element's time-out at 0.2 s: the relay's own 0.3 s on every element it reads
// lets the whole menu be read as from a quick app, and no read gives up.
TEST_F(NativeContextMenusTest, ASlowAppIsReadWithTheRelaysTimeOutOnEveryElement) {
  struct Case {
    const char* name;
    platform::Point at;
  };
  const MenuSceneFlags flags{
      .extraItems = R"(, {"title": "Few", "inline": true, "items": [{"title": "One"}, {"title": "Two"}]})"};
  for (const auto& c : {Case{"native menu", cmTextPoint}, Case{"page menu", cmPagePoint}}) {
    SCOPED_TRACE(c.name);
    std::optional<json::value> quick;
    for (const bool slow : {false, true}) {
      sent.clear();
      lines.clear();
      mac = platform::sim::SimMac::make(ctx);
      load(flags);
      if (slow) {
        ASSERT_EQ(mac->setMessagingTimeout(mac->systemWideElement(), 0.2), platform::AXError::success);
        mac->setResponseTime(cmEditor, 250ms);
      }
      const auto offer = offerAt(c.at);
      ASSERT_FALSE(offer.empty()) << allLines();
      if (!slow) {
        quick = offer.at("items");
        continue;
      }
      EXPECT_EQ(json::serialize(offer.at("items")), json::serialize(*quick));
      EXPECT_TRUE(mac->journal("ax.timeout").empty())
          << mac->journal("ax.timeout").size() << " reads gave up\n" << allLines();
    }
  }
}

}  // namespace
}  // namespace corvane
