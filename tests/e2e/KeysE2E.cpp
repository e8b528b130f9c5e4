// Keys and text from a TLS device through the real engine on the stand-in Mac,
// with a menu reader that knows two apps: typing lands in the focused field,
// and Command-W closes the tab's own window where the app binds it to Close
// Window, while it reaches the app where the app binds it to something else;
// text sent right after Command-W is typed after the check.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "CorvaneCore/Access/AXResult.h"
#include "TabOpenFixture.h"

// Each file keeps its names to itself: the files here build together.
namespace keys_e2e_unit {

using namespace tab_open_e2e;

namespace keys_e2e {

AXMenuItemInfo keysE2EItem(std::string title, std::optional<std::string> shortcut,
                           std::vector<AXMenuItemInfo> items = {}) {
  AXMenuItemInfo i;
  i.title = std::move(title);
  i.shortcut = std::move(shortcut);
  i.items = std::move(items);
  return i;
}

class KeysE2E : public TabOpenE2E {
 protected:
  std::mutex linesLock;
  std::vector<std::string> lines;
  std::vector<std::string> menuReads;

  void collaborate(Engine::Collaborators& c) override {
    // What the app's menu bars show: TextPad binds Command-W to Close Window,
    // Browser to Close Tab (Shift-Command-W closes its window).
    c.access.axMenus = [this](int64_t pid, const std::string& scope) -> AXResult {
      menuReads.push_back(scope);
      if (pid == mac->pidOf("com.qorm.sim.TextPad"))
        return AXResult{AXResult::Menus{{keysE2EItem("File", std::nullopt, {keysE2EItem("Close Window", "⌘W")})},
                                        "TextPad"}};
      if (pid == mac->pidOf("com.qorm.sim.Browser"))
        return AXResult{AXResult::Menus{{keysE2EItem("File", std::nullopt, {keysE2EItem("Close Tab", "⌘W"),
                                                                           keysE2EItem("Close Window", "⇧⌘W")})},
                                        "Browser"}};
      return AXResult::failure("no menus");
    };
  }
  void SetUp() override {
    TabOpenE2E::SetUp();
    if (engine)
      engine->callbacks().onLog = [this](const std::string& line) {
        std::lock_guard lock(linesLock);
        lines.push_back(line);
      };
  }
  bool logged(const std::string& line) {
    std::lock_guard lock(linesLock);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  template <class P>
  bool awaitUntil(P done) {
    for (int round = 0; round < 400; ++round) {
      if (done()) return true;
      driver->runFor(std::chrono::milliseconds(5));
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  }
  std::string story() {
    std::string out;
    for (const auto& e : mac->journal())
      out += e.kind + " " + json::serialize(e.detail) + "\n";
    std::lock_guard lock(linesLock);
    for (const auto& l : lines) out += "log: " + l + "\n";
    return out;
  }
  void send(e2e::TlsDevice* device, json::object message) {
    drive(device, [&] {
      device->send(message);
      return true;
    });
  }
  // Text typed into a window, in the order the Mac took it.
  std::string typedInto(int64_t window) {
    std::string text;
    for (const auto& e : mac->journal("type"))
      if (e.detail.at("window").to_number<int64_t>() == window) text += e.detail.at("text").as_string();
    return text;
  }
};

}  // namespace keys_e2e

using namespace keys_e2e;

TEST_F(KeysE2E, CommandWClosesTextPadsTabWindowAndTextAfterItWaitsForTheCheck) {
  const auto token = pair();
  ASSERT_TRUE(token);
  auto device = connect();
  ASSERT_TRUE(hello(device.get(), *token));
  ASSERT_TRUE(openAndRead(device.get(), 101, "tabs"));

  send(device.get(), json::object{{"type", "input"}, {"kind", "text"}, {"text", "hi"}});
  ASSERT_TRUE(awaitUntil([&] { return typedInto(101) == "hi"; })) << typedInto(101) << story();

  send(device.get(), json::object{{"type", "input"}, {"kind", "key"}, {"key", "w"}, {"modifiers", json::array{"command"}}});
  send(device.get(), json::object{{"type", "input"}, {"kind", "text"}, {"text", "ok"}});
  ASSERT_TRUE(awaitUntil([&] { return logged("⌘W vai à janela 101 da aba, não à principal do app"); })) << story();
  EXPECT_TRUE(logged("tecla letra com [command] de iPad"));
  EXPECT_EQ(menuReads.size(), 1u);
  ASSERT_TRUE(awaitUntil([&] { return !mac->windowNamed("Notes.txt"); })) << "the tab's window closes";
  // The text waits for the check: it is never typed into the window's field before the close. When
  // the host reads it while the tab still stands, its keys go out after the press (with the window
  // gone they reach TextPad without a field to type into); when the host reads it only once the
  // closed window's tab has gone (a busy machine), it is dropped and the device is told.
  const auto posted = [](const platform::sim::JournalEntry& e, std::string_view text) {
    return e.kind == "event" && e.detail.contains("unicode") && e.detail.at("unicode").as_string() == text;
  };
  ASSERT_TRUE(awaitUntil([&] {
    for (const auto& e : mac->journal())
      if (posted(e, "o")) return true;
    return logged("aba 1 não existe · entrada de iPad descartada · aviso ao aparelho");
  })) << story();
  EXPECT_EQ(typedInto(101), "hi") << story();
  const auto all = mac->journal();
  std::size_t pressed = all.size(), typed = all.size();
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (pressed == all.size() && all[i].kind == "press" && all[i].detail.at("window").to_number<int64_t>() == 101)
      pressed = i;
    if (typed == all.size() && posted(all[i], "o")) typed = i;
  }
  ASSERT_LT(pressed, all.size()) << story();
  if (typed < all.size()) EXPECT_LT(pressed, typed) << story();
  // The shortcut itself never reached TextPad.
  EXPECT_TRUE(mac->journal("menu.keyEquivalent").empty());
}

TEST_F(KeysE2E, CommandWReachesTheBrowserWhoseFirstCommandWItemIsCloseTab) {
  const auto token = pair();
  ASSERT_TRUE(token);
  auto device = connect();
  ASSERT_TRUE(hello(device.get(), *token));
  ASSERT_TRUE(openAndRead(device.get(), 102, "tabs"));

  send(device.get(), json::object{{"type", "input"}, {"kind", "key"}, {"key", "w"}, {"modifiers", json::array{"command"}}});
  ASSERT_TRUE(awaitUntil([&] { return !mac->journal("menu.keyEquivalent").empty(); })) << story();
  EXPECT_EQ(mac->journal("menu.keyEquivalent")[0].detail.at("title").as_string(), "Close Tab");
  EXPECT_FALSE(logged("⌘W vai à janela 102 da aba, não à principal do app"));
  EXPECT_TRUE(mac->windowNamed("Welcome"));
  ASSERT_EQ(menuReads.size(), 1u);
  EXPECT_EQ(menuReads[0].rfind("tab-", 0), 0u);
}

TEST_F(KeysE2E, APrecisionTapBetweenSmallButtonsIsOfferedAndAScrollWithdrawsTheOffer) {
  const auto token = pair();
  ASSERT_TRUE(token);
  auto device = connect();
  ASSERT_TRUE(hello(device.get(), *token));
  ASSERT_TRUE(openAndRead(device.get(), 102, "tabs"));

  // Between Browser's back and forward buttons (32 by 26 points, 4 apart) near its top-left corner.
  const auto tap = [](int64_t seq) {
    return json::object{{"type", "precision_tap"}, {"seq", seq}, {"x", 0.046}, {"y", 0.07}, {"sigma", 8.1},
                        {"required", 0.9}, {"displayScale", 1.0}, {"explain", true}};
  };
  auto offer = drive(device.get(), [&] {
    device->send(tap(1));
    return device->readType("precision_offer");
  });
  ASSERT_TRUE(offer);
  EXPECT_EQ(offer->at("id").as_int64(), 1);
  auto analysis = drive(device.get(), [&] { return device->readType("precision_analysis"); });
  ASSERT_TRUE(analysis);
  EXPECT_EQ(analysis->at("outcome").as_string(), "offer");

  auto gone = drive(device.get(), [&] {
    device->send(json::object{{"type", "input"}, {"kind", "scroll"}, {"x", 0.5}, {"y", 0.5}, {"dy", -4}});
    return device->readType("precision_gone");
  });
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->at("id").as_int64(), 1);

  // A second offer, picked on the forward button: the click lands there.
  offer = drive(device.get(), [&] {
    device->send(tap(2));
    return device->readType("precision_offer");
  });
  ASSERT_TRUE(offer);
  mac->clearJournal();
  send(device.get(), json::object{{"type", "precision_pick"}, {"id", 2}, {"x", 0.064}, {"y", 0.07}});
  ASSERT_TRUE(awaitUntil([&] { return !mac->journal("click").empty(); }));
  const auto click = mac->journal("click")[0].detail;
  EXPECT_EQ(click.at("window").to_number<int64_t>(), 102);
  EXPECT_EQ(click.at("role").as_string(), "AXButton");
  EXPECT_TRUE(awaitUntil([&] {
    std::lock_guard lock(linesLock);
    return std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
      return l.rfind("toque de precisão · aba ", 0) == 0 && l.find(" · clique em 364,189") != std::string::npos;
    });
  }));
}

namespace keys_e2e {

// The same Command-W roads with the engine's own reader reading the stand-in
// Mac's menu bars: TextPad binds Command-W to Close Window, Browser to Close Tab.
class LiveMenuKeysE2E : public KeysE2E {
 protected:
  void collaborate(Engine::Collaborators&) override {}
};

}  // namespace keys_e2e

TEST_F(LiveMenuKeysE2E, CommandWOnTextPadsTabPressesItsCloseButton) {
  const auto token = pair();
  ASSERT_TRUE(token);
  auto device = connect();
  ASSERT_TRUE(hello(device.get(), *token));
  ASSERT_TRUE(openAndRead(device.get(), 101, "tabs"));

  send(device.get(), json::object{{"type", "input"}, {"kind", "key"}, {"key", "w"}, {"modifiers", json::array{"command"}}});
  ASSERT_TRUE(awaitUntil([&] { return logged("⌘W vai à janela 101 da aba, não à principal do app"); })) << story();
  ASSERT_TRUE(awaitUntil([&] { return !mac->windowNamed("Notes.txt"); })) << "the tab's window closes";
  bool pressed = false;
  for (const auto& e : mac->journal("press")) pressed |= e.detail.at("window").to_number<int64_t>() == 101;
  EXPECT_TRUE(pressed) << story();
  EXPECT_TRUE(mac->journal("menu.keyEquivalent").empty()) << "the shortcut itself never reached TextPad";
}

TEST_F(LiveMenuKeysE2E, CommandWOnBrowserReachesItsCloseTab) {
  const auto token = pair();
  ASSERT_TRUE(token);
  auto device = connect();
  ASSERT_TRUE(hello(device.get(), *token));
  ASSERT_TRUE(openAndRead(device.get(), 102, "tabs"));

  send(device.get(), json::object{{"type", "input"}, {"kind", "key"}, {"key", "w"}, {"modifiers", json::array{"command"}}});
  ASSERT_TRUE(awaitUntil([&] { return !mac->journal("menu.keyEquivalent").empty(); })) << story();
  EXPECT_EQ(mac->journal("menu.keyEquivalent")[0].detail.at("title").as_string(), "Close Tab");
  EXPECT_FALSE(logged("⌘W vai à janela 102 da aba, não à principal do app"));
  EXPECT_TRUE(mac->windowNamed("Welcome"));
}

}  // namespace keys_e2e_unit
