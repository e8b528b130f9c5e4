// Keys and text: refusals, the assistant's own window, held keys and the close shortcut.
#include "CorvaneEngine/Input/KeyRouting.h"

#include <gtest/gtest.h>

#include "CorvaneCore/Async.h"
#include "CorvaneEngine/Bridge/InputInjector.h"
#include "InputRecorder.h"
#include "platform/sim/SimMac.h"

namespace corvane::test {
namespace {

class RecordingTabCloser : public TabWindowCloser {
 public:
  bool allows = true;
  std::optional<int64_t> pid = 300;
  std::vector<std::string> calls;
  bool mayClose(int64_t tabId, ViewerId viewer, std::string_view doing) override {
    calls.push_back("may " + std::to_string(tabId) + " " + std::to_string(viewer) + " " + std::string(doing));
    return allows;
  }
  std::optional<int64_t> macClosePid(int64_t) override { return pid; }
  void pressClose(int64_t windowId, int64_t p, const std::string& who) override {
    calls.push_back("press " + std::to_string(windowId) + " " + std::to_string(p) + " " + who);
  }
};

AXMenuItemInfo menuItem(std::string title, std::optional<std::string> shortcut = std::nullopt,
                        std::vector<AXMenuItemInfo> items = {}) {
  AXMenuItemInfo i;
  i.title = std::move(title);
  i.shortcut = std::move(shortcut);
  i.items = std::move(items);
  return i;
}

class KeyRoutingTest : public ::testing::Test {
 protected:
  static constexpr ViewerId person = 2;
  static constexpr ViewerId agent = 9;

  boost::asio::io_context ctx;
  std::unique_ptr<VirtualTimeDriver> driver = std::make_unique<VirtualTimeDriver>(ctx);
  SerialQueue axQueue{ctx, "ax"};
  InputRecorder record;
  std::vector<std::string> events;  // what reached the Mac, in order
  std::shared_ptr<RecordingTabCloser> closer = std::make_shared<RecordingTabCloser>();
  std::optional<KeyRouting::TabRef> focused = KeyRouting::TabRef{3, 1001, 300, false};
  std::optional<KeyRouting::TabRef> routing;
  std::set<int64_t> agentTabs{3};
  bool windowInput = true;
  std::optional<FocusProbe::Reading> focus;
  AXResult menus = AXResult{AXResult::Menus{{menuItem("File", std::nullopt, {menuItem("Close Window", "⌘W")})}, "TextPad"}};
  std::shared_ptr<KeyRouting> keys;

  void SetUp() override {
    KeyRouting::Services s;
    s.log = record.logger();
    s.send = record.sender();
    s.isAgent = [](ViewerId v) { return v == agent; };
    s.deviceName = [](ViewerId v) { return v == person ? std::string("iPhone") : std::string("dispositivo"); };
    s.tabsOwned = [this](ViewerId v) { return v == agent ? agentTabs : std::set<int64_t>{3}; };
    s.focusedTab = [this](ViewerId) { return focused; };
    s.agentRoutingTab = [this](ViewerId) { return routing; };
    s.windowInputAvailable = [this] { return windowInput; };
    s.focusReader = [this](std::optional<int64_t>) { return focus; };
    s.noteInput = [this](ViewerId) { events.push_back("note"); };
    s.closeClickWatches = [](ViewerId) {};
    s.keepAgentWindowInFront = [this](ViewerId) { events.push_back("front"); };
    s.typeText = [this](const std::string& t) { events.push_back("text " + t); };
    s.keyStroke = [this](const std::string& name, const std::vector<KeyModifier>& m) {
      events.push_back("key " + name + (m.empty() ? "" : "+" + std::string(m[0].raw())));
    };
    s.windowText = [this](const std::string& t, int64_t pid) {
      events.push_back("window text " + t + " " + std::to_string(pid));
    };
    s.windowKey = [this](uint16_t code, std::optional<std::u16string>, uint64_t flags, int64_t pid) {
      events.push_back("window key " + std::to_string(code) + " " + std::to_string(flags) + " " + std::to_string(pid));
    };
    s.menus = [this](int64_t pid, const std::string& scope) {
      events.push_back("menus " + std::to_string(pid) + " " + scope);
      return menus;
    };
    s.closer = closer;
    keys = KeyRouting::make(axQueue, std::move(s));
  }

  std::vector<std::string> reached() {
    std::vector<std::string> out;
    for (const auto& e : events)
      if (e != "note") out.push_back(e);
    return out;
  }
};

TEST(KeyLineTest, LettersAreNeverNamed) {
  using M = KeyModifier;
  EXPECT_EQ(KeyRouting::keyLine("a", {M::command, M::shift}, "iPhone"), "tecla letra com [command shift] de iPhone");
  EXPECT_EQ(KeyRouting::keyLine("7", {M::option}, "dispositivo"), "tecla letra com [option] de dispositivo");
  EXPECT_EQ(KeyRouting::keyLine("left", {M::shift}, "iPad"), "tecla left com [shift] de iPad");
}

TEST_F(KeyRoutingTest, CommandWClosesTheTabsOwnWindowWhereTheAppBindsItToCloseWindow) {
  keys->key(person, "w", {KeyModifier::command});
  keys->typeText(person, "hi");
  EXPECT_TRUE(reached().empty());  // the text waits for the check
  EXPECT_EQ(keys->keysHeld(person), 2);
  driver->runUntilIdle();
  EXPECT_EQ(reached(), (std::vector<std::string>{"menus 300 tab-3", "text hi"}));
  EXPECT_EQ(closer->calls, (std::vector<std::string>{"may 3 2 fechar pelo ⌘W", "press 1001 300 iPhone"}));
  EXPECT_TRUE(record.logged("⌘W vai à janela 1001 da aba, não à principal do app"));
  EXPECT_TRUE(record.logged("tecla letra com [command] de iPhone"));
  EXPECT_EQ(keys->keysHeld(person), 0);
  // Held keys gone, text is typed at once.
  keys->typeText(person, "again");
  EXPECT_EQ(reached().back(), "text again");
}

// Text that arrives after the check ended, while the text held behind it is still queued, is typed
// after that text, not before it.
TEST_F(KeyRoutingTest, TextAfterTheCheckEndedStillFollowsTheTextHeldBehindIt) {
  menus = AXResult{AXResult::Menus{{menuItem("File", std::nullopt, {menuItem("Close Tab", "⌘W")})}}};
  keys->key(person, "w", {KeyModifier::command});
  keys->typeText(person, "first");
  ASSERT_EQ(ctx.poll_one(), 1u);  // only the check has run
  ASSERT_EQ(reached(), (std::vector<std::string>{"menus 300 tab-3", "key w+command"}));
  keys->typeText(person, "second");
  driver->runUntilIdle();
  EXPECT_EQ(reached(), (std::vector<std::string>{"menus 300 tab-3", "key w+command", "text first", "text second"}));
  EXPECT_EQ(keys->keysHeld(person), 0);
}

// Text held behind the close check reaches the input line only after that check,
// which may be after its device left: it keeps the place its message took when it
// was read, so a driver that left with the seat free still has it typed.
TEST_F(KeyRoutingTest, TextHeldBehindTheCheckKeepsItsMessagesPlaceWhenItsDeviceLeaves) {
  auto mac = platform::sim::SimMac::withDefaultScene(ctx);
  auto input = InputInjector::make(ctx, mac);
  bool drives = true;
  input->setOwnerCheck([&](InputInjector::Owner) { return drives; });
  KeyRouting::Services s;
  s.focusedTab = [this](ViewerId) { return focused; };
  s.tabsOwned = [](ViewerId) { return std::set<int64_t>{3}; };
  s.isAgent = [](ViewerId) { return false; };
  s.menus = [this](int64_t, const std::string&) { return menus; };
  s.closer = closer;
  s.typeText = [input](const std::string& t) { input->typeText(t); };
  auto routed = KeyRouting::make(axQueue, std::move(s));
  // As the engine reads each message: under its sender and the place it takes.
  const auto read = [&](auto&& handle) {
    const InputInjector::OwnerScope scope(InputInjector::Sender{person, input->holdPlace(person)});
    handle();
  };
  read([&] { routed->key(person, "w", {KeyModifier::command}); });
  read([&] { routed->typeText(person, "hi"); });
  EXPECT_EQ(input->pending(person), 0u);  // still behind the check
  drives = false;                          // the device left; the seat is free
  input->keepAfterLeaving(person, [] { return true; });
  driver->runUntilIdle();
  std::string typed;
  for (const auto& e : mac->postedEvents())
    if (e.event.type == platform::EventType::keyDown) typed += std::string(e.event.unicode.begin(), e.event.unicode.end());
  EXPECT_EQ(typed, "hi");
}

TEST_F(KeyRoutingTest, CommandWReachesTheAppWhenItsFirstCommandWItemIsNotCloseWindow) {
  struct Case {
    const char* what;
    AXResult menus;
    std::vector<std::string> reached;
  };
  const std::vector<Case> cases{
      {"close tab", AXResult{AXResult::Menus{{menuItem("File", std::nullopt, {menuItem("Close Tab", "⌘W"),
                                                                            menuItem("Close Window", "⇧⌘W")})}}},
       {"menus 300 tab-3", "key w+command", "text x"}},
      {"no reader", AXResult::failure("menus cannot be read"), {"menus 300 tab-3", "key w+command", "text x"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    events.clear();
    menus = c.menus;
    keys->key(person, "w", {KeyModifier::command});
    keys->typeText(person, "x");
    driver->runUntilIdle();
    EXPECT_EQ(reached(), c.reached);
    EXPECT_TRUE(closer->calls.empty());
  }
}

TEST_F(KeyRoutingTest, ACloseThatMayNotHappenIsSwallowed) {
  closer->allows = false;
  keys->key(person, "w", {KeyModifier::command});
  driver->runUntilIdle();
  closer->allows = true;
  closer->pid.reset();
  keys->key(person, "W", {KeyModifier::command});
  driver->runUntilIdle();
  EXPECT_EQ(reached(), (std::vector<std::string>{"menus 300 tab-3", "menus 300 tab-3"}));
  EXPECT_EQ(closer->calls, (std::vector<std::string>{"may 3 2 fechar pelo ⌘W", "may 3 2 fechar pelo ⌘W"}));
  EXPECT_EQ(keys->keysHeld(person), 0);
}

TEST_F(KeyRoutingTest, TheDesktopTabTheAssistantAndOtherShortcutsAreNotChecked) {
  focused = KeyRouting::TabRef{0, std::nullopt, std::nullopt, false};
  keys->key(person, "w", {KeyModifier::command});
  focused = KeyRouting::TabRef{3, 1001, 300, false};
  keys->key(person, "w", {KeyModifier::command, KeyModifier::shift});
  keys->key(person, "q", {KeyModifier::command});
  EXPECT_EQ(reached(), (std::vector<std::string>{"key w+command", "key w+command", "key q+command"}));
  windowInput = false;  // the assistant's keys take the owner's path then
  keys->key(agent, "w", {KeyModifier::command});
  EXPECT_EQ(reached().back(), "key w+command");
  EXPECT_EQ(keys->keysHeld(person), 0);
}

TEST_F(KeyRoutingTest, KeysWithoutModifiersAreNotLoggedAndUnknownKeysAreDropped) {
  keys->key(person, "a", {});
  keys->key(person, "nosuchkey", {});
  EXPECT_EQ(reached(), std::vector<std::string>{"key a"});
  EXPECT_EQ(record.logs(), std::vector<std::string>{"tecla 'nosuchkey' não existe · nada enviado"});
}

TEST_F(KeyRoutingTest, TheAssistantWithoutATabOfItsOwnIsRefused) {
  agentTabs.clear();
  keys->typeText(agent, "hello");
  keys->key(agent, "a", {});
  EXPECT_TRUE(reached().empty());
  const auto errors = record.of(agent, "error");
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].at("message").as_string(), "your keys have no window of yours to go to; open a window first");
  EXPECT_TRUE(record.logged("tecla da Rodazi sem janela dela · descartada"));
}

TEST_F(KeyRoutingTest, TheAssistantsKeysGoToItsOwnWindowAndNeverIntoAPasswordField) {
  routing = KeyRouting::TabRef{4, 1002, 400, false};
  keys->typeText(agent, "hi");
  EXPECT_EQ(reached(), (std::vector<std::string>{"front", "window text hi 400"}));

  events.clear();
  focus = FocusProbe::Reading{true, "AXTextField", "AXSecureTextField", std::nullopt};
  keys->typeText(agent, "secret");
  keys->key(agent, "a", {});
  keys->key(agent, "tab", {});
  keys->key(agent, "c", {KeyModifier::command});
  EXPECT_EQ(reached(), (std::vector<std::string>{"front", "window key 48 0 400", "front", "window key 8 1048576 400"}));
  const auto refusal = record.of(agent, "focus");
  ASSERT_EQ(refusal.size(), 1u);
  EXPECT_EQ(refusal[0].at("tab").as_int64(), 4);
  EXPECT_FALSE(refusal[0].at("editable").as_bool());
  EXPECT_EQ(refusal[0].at("role").as_string(), "AXSecureTextField");
  EXPECT_FALSE(refusal[0].contains("touched"));
  EXPECT_EQ(record.of(agent, "error").at(0).at("message").as_string(),
            "that key would write into a password field; Rodazi never types there");
  EXPECT_TRUE(record.logged("Rodazi tentou digitar num campo de senha · recusado"));
  EXPECT_TRUE(record.logged("Rodazi tentou uma tecla num campo de senha · recusada"));
}

// On the desktop tab there is no window of the tab's own: the field in focus is then the frontmost
// app's, and a password field there is refused just the same.
TEST_F(KeyRoutingTest, APasswordFieldOfTheFrontmostAppIsRefusedOnTheDesktopTab) {
  focused = KeyRouting::TabRef{0, std::nullopt, std::nullopt, false};
  std::vector<std::optional<int64_t>> readFor;
  focus = FocusProbe::Reading{true, "AXTextField", "AXSecureTextField", std::nullopt};
  KeyRouting::Services s;
  s.log = record.logger();
  s.send = record.sender();
  s.isAgent = [](ViewerId v) { return v == agent; };
  s.tabsOwned = [this](ViewerId) { return agentTabs; };
  s.focusedTab = [this](ViewerId) { return focused; };
  s.windowInputAvailable = [] { return true; };
  s.focusReader = [this, &readFor](std::optional<int64_t> pid) {
    readFor.push_back(pid);
    return focus;
  };
  s.typeText = [this](const std::string& t) { events.push_back("text " + t); };
  s.keyStroke = [this](const std::string& name, const std::vector<KeyModifier>&) { events.push_back("key " + name); };
  auto desk = KeyRouting::make(axQueue, std::move(s));

  desk->typeText(agent, "secret");
  desk->key(agent, "a", {});
  EXPECT_TRUE(reached().empty());
  ASSERT_FALSE(readFor.empty());
  EXPECT_EQ(readFor.front(), std::nullopt);  // the frontmost app's focus
  const auto refusal = record.of(agent, "focus");
  ASSERT_EQ(refusal.size(), 1u);
  EXPECT_EQ(refusal[0].at("tab").as_int64(), 0);
  EXPECT_EQ(refusal[0].at("role").as_string(), "AXSecureTextField");
  EXPECT_EQ(record.of(agent, "error").size(), 1u);

  // An ordinary field in front takes the same text.
  focus = FocusProbe::Reading{true, "AXTextField", std::nullopt, std::nullopt};
  desk->typeText(agent, "hello");
  EXPECT_EQ(reached(), (std::vector<std::string>{"text hello"}));
}

TEST_F(KeyRoutingTest, TheAssistantsKeyboardTabIsNeverTheDesktopNorAnAdaptedWindow) {
  routing = KeyRouting::TabRef{0, std::nullopt, std::nullopt, false};
  EXPECT_FALSE(keys->agentKeyboardTab(agent));
  routing = KeyRouting::TabRef{5, 1003, 500, true};
  EXPECT_FALSE(keys->agentKeyboardTab(agent));
  routing.reset();  // the focused tab then
  EXPECT_EQ(keys->agentKeyboardPid(agent), std::optional<int64_t>(300));
  EXPECT_FALSE(keys->agentKeyboardTab(person));
  windowInput = false;
  EXPECT_FALSE(keys->agentKeyboardTab(agent));
}

}  // namespace
}  // namespace corvane::test

namespace corvane::test {
namespace {

TEST(KeyRoutingWithoutClosePathTest, CommandWReachesTheAppWhileTabsCannotCloseWindows) {
  boost::asio::io_context ctx;
  VirtualTimeDriver driver(ctx);
  SerialQueue axQueue{ctx, "ax"};
  std::vector<std::string> events;
  KeyRouting::Services s;
  s.focusedTab = [](ViewerId) { return std::optional<KeyRouting::TabRef>(KeyRouting::TabRef{3, 1001, 300, false}); };
  s.menus = [&](int64_t, const std::string&) {
    events.push_back("menus");
    return AXResult{AXResult::Menus{{menuItem("File", std::nullopt, {menuItem("Close Window", "⌘W")})}}};
  };
  s.keyStroke = [&](const std::string& name, const std::vector<KeyModifier>&) { events.push_back("key " + name); };
  auto keys = KeyRouting::make(axQueue, std::move(s));
  keys->key(2, "w", {KeyModifier::command});
  driver.runUntilIdle();
  EXPECT_EQ(events, (std::vector<std::string>{"menus", "key w"}));
}

}  // namespace
}  // namespace corvane::test
