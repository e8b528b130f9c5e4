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
    c.axMenus = [this](int64_t pid, const std::string& scope) -> AXResult {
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
      if (e.detail.at("window").as_int64() == window) text += e.detail.at("text").as_string();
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
  ASSERT_TRUE(awaitUntil([&] { return typedInto(101) == "hi"; })) << typedInto(101);

  send(device.get(), json::object{{"type", "input"}, {"kind", "key"}, {"name", "w"}, {"modifiers", json::array{"command"}}});
  send(device.get(), json::object{{"type", "input"}, {"kind", "text"}, {"text", "ok"}});
  ASSERT_TRUE(awaitUntil([&] { return logged("⌘W vai à janela 101 da aba, não à principal do app"); }));
  EXPECT_TRUE(logged("tecla letra com [command] de iPad"));
  EXPECT_EQ(menuReads.size(), 1u);
  ASSERT_TRUE(awaitUntil([&] { return !mac->windowNamed("Notes.txt"); })) << "the tab's window closes";
  // The text was held until the check had pressed the close button.
  ASSERT_TRUE(awaitUntil([&] {
    for (const auto& e : mac->journal("type"))
      if (e.detail.at("text").as_string() == "o") return true;
    return false;
  }));
  const auto all = mac->journal();
  std::size_t pressed = all.size(), typed = all.size();
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (pressed == all.size() && all[i].kind == "press" && all[i].detail.at("window").as_int64() == 101) pressed = i;
    if (typed == all.size() && all[i].kind == "type" && all[i].detail.at("text").as_string() == "o") typed = i;
  }
  EXPECT_LT(pressed, typed);
  // The shortcut itself never reached TextPad.
  EXPECT_TRUE(mac->journal("menu.keyEquivalent").empty());
}

TEST_F(KeysE2E, CommandWReachesTheBrowserWhoseFirstCommandWItemIsCloseTab) {
  const auto token = pair();
  ASSERT_TRUE(token);
  auto device = connect();
  ASSERT_TRUE(hello(device.get(), *token));
  ASSERT_TRUE(openAndRead(device.get(), 102, "tabs"));

  send(device.get(), json::object{{"type", "input"}, {"kind", "key"}, {"name", "w"}, {"modifiers", json::array{"command"}}});
  ASSERT_TRUE(awaitUntil([&] { return !mac->journal("menu.keyEquivalent").empty(); }));
  EXPECT_EQ(mac->journal("menu.keyEquivalent")[0].detail.at("title").as_string(), "Close Tab");
  EXPECT_FALSE(logged("⌘W vai à janela 102 da aba, não à principal do app"));
  EXPECT_TRUE(mac->windowNamed("Welcome"));
  ASSERT_EQ(menuReads.size(), 1u);
  EXPECT_EQ(menuReads[0].rfind("tab-", 0), 0u);
}
