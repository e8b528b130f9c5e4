#include <gtest/gtest.h>

#include <stdlib.h>

#include <boost/json.hpp>

#include "../Engine/EngineFixture.h"
#include "../Terminal/FakeTmux.h"
#include "CorvaneCore/Files.h"
#include "CorvaneEngine/Desk/NativeAppSwitches.h"
#include "CorvaneEngine/Folders/FolderService.h"
#include "CorvaneEngine/Tabs/WindowTabs.h"
#include "CorvaneEngine/Terminal/TerminalBoot.h"
#include "platform/sim/SimMac.h"

using namespace corvane;
using namespace corvane::test;

namespace {

class NativeAppSwitchesTest : public EngineTest {
 protected:
  std::shared_ptr<FakeTmux> tmux = std::make_shared<FakeTmux>();
  std::shared_ptr<FakeWindow> window = std::make_shared<FakeWindow>();
  std::vector<bool> stored;  // what the application was told to store
  NativeAppSwitches* switches = nullptr;

  void make(std::function<void(Engine::Collaborators&)> adjust = {}) {
    build([&](Engine::Collaborators& c) {
      c.terminal.terminalTmux = tmux;
      c.terminal.terminalWindow = window;
      if (adjust) adjust(c);
    });
    engine->callbacks().onTerminalChanged = [this](bool on) { stored.push_back(on); };
    switches = engine->component<NativeAppSwitches>();
    ASSERT_NE(switches, nullptr);
  }
  // An authenticated viewer with a role (none: a person's main viewer) that declared the terminal.
  void viewer(ViewerId id, std::optional<std::string> role, std::string name, bool terminal = true) {
    channel->authenticate(id);
    channel->name(id, name);
    if (terminal) channel->setFeatures(id, {ViewerFeature::terminal});
    engine->core().withViewer(id, [&](Viewer& v) {
      v.role = role;
      v.deviceId = "dev-" + std::to_string(id);
    });
  }
  std::vector<boost::json::object> ofType(ViewerId id, std::string_view type) const {
    std::vector<boost::json::object> out;
    for (auto& o : channel->objectsTo(id))
      if (o.at("type").as_string() == type) out.push_back(o);
    return out;
  }
  void settle() { driver->runFor(std::chrono::milliseconds(10)); }
};

}  // namespace

TEST_F(NativeAppSwitchesTest, EnableFollowsTheGateAndTellsEveryPerson) {
  make();
  viewer(1, std::nullopt, "iPad");
  viewer(2, "pane", "iPad");
  viewer(3, "agent", "Rodazi");
  EXPECT_TRUE(switches->isTerminalAvailable());
  EXPECT_FALSE(switches->terminalOn());

  switches->enableTerminal("a", 3);
  switches->enableTerminal("p", 2);
  settle();
  EXPECT_TRUE(ofType(3, "terminal_state").empty());
  EXPECT_EQ(ofType(2, "terminal_state").at(0),
            boost::json::parse(R"({"type":"terminal_state","on":false,"id":"p",
                                   "error":"Only your iPhone or iPad can turn on Terminal"})"));
  auto lines = logs();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "terminal · pedido de ligar vindo da Rodazi · recusado"), lines.end());

  switches->enableTerminal("m", 1);
  settle();
  EXPECT_TRUE(switches->terminalOn());
  EXPECT_EQ(stored, std::vector<bool>{true});
  // Everyone but the assistant hears of the switch, and the asker gets its answer.
  EXPECT_EQ(ofType(1, "terminal_state").back(), boost::json::parse(R"({"type":"terminal_state","on":true,"id":"m"})"));
  EXPECT_EQ(ofType(2, "terminal_state").back(), boost::json::parse(R"({"type":"terminal_state","on":true})"));
  EXPECT_TRUE(ofType(3, "terminal_state").empty());
  lines = logs();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "terminal · iPad pediu para ligar · preparando o tmux"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "terminal · ligado por iPad"), lines.end());

  switches->enableTerminal("again", 1);
  settle();
  EXPECT_EQ(ofType(1, "terminal_state").back(),
            boost::json::parse(R"({"type":"terminal_state","on":true,"id":"again"})"));

  // Switched off for this Mac: refused even though it is on; the service shuts down.
  tmux->add(1);
  switches->setNativeApps(NativeAppAccess({GatedApp::terminal}));
  settle();
  EXPECT_FALSE(switches->terminalOn());
  EXPECT_EQ(tmux->calls.back(), "killServer");
  EXPECT_EQ(ofType(1, "native_apps").back(), boost::json::parse(R"({"type":"native_apps","off":["terminal"]})"));
  EXPECT_TRUE(ofType(3, "native_apps").empty());
  const auto sentBefore = channel->sent().size();
  switches->setNativeApps(NativeAppAccess({GatedApp::terminal}));  // unchanged: silent
  EXPECT_EQ(channel->sent().size(), sentBefore);
  switches->enableTerminal("off", 1);
  settle();
  EXPECT_EQ(ofType(1, "terminal_state").back().at("error"), "Terminal is turned off for this Mac");
}

TEST_F(NativeAppSwitchesTest, RequestsAreRefusedUnlessOnAndDeclared) {
  make();
  viewer(1, std::nullopt, "iPad");
  viewer(2, "pane", "iPad");
  viewer(3, "agent", "Rodazi");
  viewer(4, std::nullopt, "Old iPad", /*terminal=*/false);
  const TerminalRequest open{TerminalRequest::Open{"tok", *TerminalSize::make(80, 24), std::nullopt}};
  switches->terminal(1, "o", open);  // the terminal is off
  settle();
  EXPECT_TRUE(tmux->records.empty());

  switches->setNativeApps(NativeAppAccess::everything());
  switches->setTerminalEnabled(true);
  settle();
  switches->terminal(3, "o", open);
  switches->terminal(4, "o", open);
  settle();
  EXPECT_TRUE(ofType(3, "terminal").empty());
  EXPECT_TRUE(ofType(4, "terminal").empty());
  auto lines = logs();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "terminal · recusado da Rodazi"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "terminal · recusado de Old iPad · 192.168.1.9:50004"), lines.end());

  // Routed through the engine's dispatch, as a device's message arrives.
  engine->core().handler(ClientKind::terminal)(1, ClientMessage(client::Terminal{"o", open}));
  settle();
  ASSERT_EQ(tmux->records.size(), 1u);
  EXPECT_EQ(tmux->records[0].device, "dev-1");
  switches->terminal(2, std::nullopt,
                     {TerminalRequest::Attach{*TerminalSessionName::make(1), *TerminalSize::make(80, 24), true}});
  settle();
  EXPECT_EQ(tmux->controls.size(), 2u);
  EXPECT_EQ(window->opened.size(), 1u);

  // A departing viewer is forgotten; the menu lists, closes all and opens on the Mac.
  const auto rows = switches->terminalSessions();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].name, "vorn-1");
  EXPECT_EQ(rows[0].attached.size(), 2u);
  engine->core().hooks.departure[static_cast<std::size_t>(DepartureStep::terminal)](2);
  settle();
  EXPECT_TRUE(tmux->controls[1]->closed);
  switches->showTerminalOnMac("vorn-x");
  switches->showTerminalOnMac("vorn-1");
  settle();
  EXPECT_EQ(window->opened.size(), 2u);
  switches->closeAllTerminals();
  settle();
  EXPECT_TRUE(tmux->records.empty());
  switches->openTerminalOnMac();
  settle();
  EXPECT_EQ(tmux->records.at(0).device, "Mac");

  // Only the assistant's own connection is refused: a pane that declared the terminal opens
  // shells like the device's main window.
  switches->terminal(2, "po", open);
  settle();
  ASSERT_EQ(tmux->records.size(), 2u);
  EXPECT_EQ(tmux->records[1].device, "dev-2");
  bool paneOpened = false;
  for (const auto& event : ofType(2, "terminal"))
    paneOpened |= event.at("kind") == "opened" && event.at("id") == "po" && event.at("ok") == true;
  EXPECT_TRUE(paneOpened);

  // Switching off detaches everyone and stops tmux; switching on again reuses the service.
  auto* service = switches->boot().current().get();
  switches->terminal(1, std::nullopt,
                     {TerminalRequest::Attach{*TerminalSessionName::make(1), *TerminalSize::make(80, 24), true}});
  settle();
  switches->setTerminalEnabled(false);
  settle();
  EXPECT_EQ(tmux->calls.back(), "killServer");
  auto detached = ofType(1, "terminal").back();
  EXPECT_EQ(detached.at("kind"), "detached");
  EXPECT_EQ(detached.at("reason"), "disabled");
  EXPECT_EQ(ofType(1, "terminal_state").back(), boost::json::parse(R"({"type":"terminal_state","on":false})"));
  switches->setTerminalEnabled(true);
  settle();
  EXPECT_EQ(switches->boot().current().get(), service);
}

TEST_F(NativeAppSwitchesTest, AMacWhoseTmuxCannotStartKeepsTheSwitchOff) {
  // The shipped tmux exists, but its server folder cannot hold a socket: the socket's path
  // would be too long.
  const auto root = std::filesystem::temp_directory_path() / ("nas-" + std::to_string(::getpid()));
  const auto bundle = root / "App.app";
  std::filesystem::create_directories(bundle / "Contents/Helpers/tmux");
  std::filesystem::create_symlink("/usr/bin/tmux", TmuxServer::bundled(bundle));
  const auto longHome = root / std::string(120, 'h');
  std::filesystem::create_directories(longHome);
  std::optional<std::string> oldHome;
  if (const char* h = std::getenv("HOME")) oldHome = h;
  ::setenv("HOME", longHome.c_str(), 1);

  make([&](Engine::Collaborators& c) {
    c.terminal.terminalTmux = nullptr;
    c.terminal.terminalWindow = nullptr;
    c.appBundle = bundle;
  });
  viewer(1, std::nullopt, "iPad");
  EXPECT_TRUE(switches->isTerminalAvailable());
  switches->enableTerminal("e", 1);
  settle();
  EXPECT_EQ(ofType(1, "terminal_state").back(),
            boost::json::parse(R"({"type":"terminal_state","on":false,"id":"e",
                                   "error":"Terminal couldn't start on your Mac"})"));
  EXPECT_FALSE(switches->terminalOn());
  EXPECT_TRUE(stored.empty());
  EXPECT_TRUE(switches->boot().failed());

  if (oldHome)
    ::setenv("HOME", oldHome->c_str(), 1);
  else
    ::unsetenv("HOME");
  std::filesystem::remove_all(root);

  // Without a shipped tmux the terminal is not available at all.
  auto none = NativeAppSwitches::makeTerminalBoot(engine->core(), {nullptr, nullptr, root / "Missing.app", nullptr});
  EXPECT_FALSE(none->isAvailable());
}

TEST_F(NativeAppSwitchesTest, TheAccountsFindSwitchClosesTheFolderBrowser) {
  make();
  viewer(1, std::nullopt, "iPad");
  // The refusal is answered at once; a listing the switch lets through is read later.
  auto refused = [&](std::string id) {
    auto message = ClientMessage::decode(R"({"type":"folder","id":")" + id + R"(","path":"~/Nowhere"})");
    EXPECT_TRUE(message);
    if (!message) return false;
    engine->core().handler(message->kind())(1, *message);
    settle();
    for (const auto& answer : ofType(1, "folder"))
      if (answer.at("id") == id.c_str() && answer.contains("error") && answer.at("error") == FolderService::findOff.data())
        return true;
    return false;
  };

  EXPECT_FALSE(refused("a"));
  switches->setNativeApps(NativeAppAccess({GatedApp::find}));
  EXPECT_TRUE(refused("b"));
  switches->setNativeApps(NativeAppAccess::everything());
  EXPECT_FALSE(refused("c"));
}

TEST_F(NativeAppSwitchesTest, TheAccountsDesktopSwitchRefusesTheWholeDesktopToPersons) {
  auto mac = platform::sim::SimMac::withDefaultScene(ctx);
  make([&](Engine::Collaborators& c) { c.platform = mac->platform(); });
  viewer(1, std::nullopt, "iPad");
  auto refused = [&](std::string id) {
    client::TabOpen open;
    open.windowId = EngineCore::displayTabId;
    open.requestId = id;
    engine->core().handler(ClientKind::tabOpen)(1, ClientMessage{open});
    settle();
    for (const auto& answer : ofType(1, "open_failed"))
      if (answer.at("id") == id.c_str() && answer.at("reason") == WindowTabs::desktopOffReason.data())
        return true;
    return false;
  };

  switches->setNativeApps(NativeAppAccess({GatedApp::desktop}));
  EXPECT_TRUE(refused("a"));
  const auto lines = logs();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Desktop Mirror · desligado para esta conta · abertura recusada"),
            lines.end());
  switches->setNativeApps(NativeAppAccess::everything());
  EXPECT_FALSE(refused("b"));
}
