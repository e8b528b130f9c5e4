#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <filesystem>
#include <string>
#include <vector>

#include "AccessScene.h"
#include "CorvaneCore/Async.h"
#include "CorvaneEngine/Access/SystemWindowEvents.h"
#include "CorvaneEngine/Access/WindowCloser.h"
#include "CorvanePrivate/CorvaneWindows.h"

using namespace corvane;
using namespace std::chrono_literals;

namespace {

// Every callback as one line, in the order they came.
struct SweRecorder {
  std::vector<std::string> events;
  std::vector<std::string> logs;
  std::vector<AppWindow> windows;
  std::vector<AppSheet> sheets;
  std::vector<ActivatedApp> activated;
};

void sweRecord(WindowEvents& e, std::shared_ptr<SweRecorder> r) {
  auto line = [r](std::string what) { r->events.push_back(std::move(what)); };
  e.onAppActivated = [r](const ActivatedApp& a) {
    r->activated.push_back(a);
    r->events.push_back("activated " + std::to_string(a.pid));
  };
  e.onAppTerminated = [line](int64_t pid) { line("terminated " + std::to_string(pid)); };
  e.onWindowCreated = [r](const AppWindow& w) {
    r->windows.push_back(w);
    r->events.push_back("created " + std::to_string(w.id));
  };
  e.onWindowDestroyed = [line](int64_t id) { line("destroyed " + std::to_string(id)); };
  e.onWindowStarting = [line](int64_t pid) { line("starting " + std::to_string(pid)); };
  e.onWindowPassed = [line](int64_t pid) { line("passed " + std::to_string(pid)); };
  e.onSheetStarting = [line](int64_t pid) { line("sheet starting " + std::to_string(pid)); };
  e.onSheetPassed = [line](int64_t pid) { line("sheet passed " + std::to_string(pid)); };
  e.onSheetCreated = [r](const AppSheet& s) {
    r->sheets.push_back(s);
    r->events.push_back("sheet created " + std::to_string(s.id));
  };
  e.onSheetDestroyed = [line](int64_t id) { line("sheet destroyed " + std::to_string(id)); };
  e.onMenuOpened = [line](const OpenedMenu& m) { line("menu opened " + std::to_string(m.pid)); };
  e.onMenuClosed = [line](const OpenedMenu& m) { line("menu closed " + std::to_string(m.pid)); };
  e.onLog = [r](const std::string& l) { r->logs.push_back(l); };
}

struct SystemWindowEventsTest : ::testing::Test {
  boost::asio::io_context ctx;
  VirtualTimeDriver driver{ctx};
  std::shared_ptr<platform::sim::SimMac> mac = platform::sim::SimMac::make(ctx);
  SerialQueue main{ctx, "main"};
  std::shared_ptr<SystemWindowEvents> events;
  std::shared_ptr<SweRecorder> seen = std::make_shared<SweRecorder>();

  void SetUp() override {
    access_test::loadAccessScene(*mac);
    events = SystemWindowEvents::make(main, mac, mac);
    sweRecord(*events, seen);
    events->start();
    driver.runUntilIdle();
    mac->clearJournal();
  }

  std::size_t registrations(platform::Pid pid, const std::string& notification) {
    std::size_t n = 0;
    for (auto& e : mac->journal("ax.observe"))
      if (e.detail.at("pid").to_number<int64_t>() == pid && e.detail.at("notification").as_string() == notification)
        ++n;
    return n;
  }

  platform::WindowNumber alert(const std::string& message) {
    platform::sim::PromptSpec spec;
    spec.title = "Editor";
    spec.message = message;
    spec.buttons = {{"OK"}};
    auto n = mac->showAlert(access_test::kEditor, spec);
    EXPECT_TRUE(n);
    return n.value_or(0);
  }

  void watchEditor() {
    int ready = 0;
    events->watchWindows(access_test::kEditor, [&ready] { ++ready; });
    driver.runUntilIdle();
    ASSERT_EQ(ready, 1);
    seen->events.clear();
  }
};

TEST_F(SystemWindowEventsTest, ALaunchingAppIsWatchedOnceItHasFinishedLaunching) {
  constexpr platform::Pid slow = 800;
  mac->setNextPid(slow);
  mac->openApplication("/Applications/Slow.app", {}, [](auto&&...) {});
  driver.poll();
  ASSERT_TRUE(mac->runningApplication(slow));
  ASSERT_FALSE(mac->runningApplication(slow)->isFinishedLaunching);

  int first = 0, second = 0;
  events->watchWindows(slow, [&first] { ++first; });
  events->watchWindows(slow, [&second] { ++second; });
  driver.poll();
  EXPECT_EQ(seen->logs, std::vector<std::string>{"app 800: ainda lançando · esperando terminar para observar as janelas"});
  EXPECT_EQ(registrations(slow, "AXWindowCreated"), 0u);

  const auto began = HostClock::now();
  driver.runUntilIdle();
  EXPECT_GE(HostClock::now() - began, 2s);
  // Registered once the launch ended; the first caller's completion runs, the second's was dropped.
  EXPECT_EQ(registrations(slow, "AXWindowCreated"), 1u);
  EXPECT_EQ(registrations(slow, "AXSheetCreated"), 1u);
  EXPECT_EQ(registrations(slow, "AXMenuOpened"), 1u);
  EXPECT_EQ(registrations(slow, "AXMenuClosed"), 1u);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 0);
  EXPECT_EQ(seen->logs.size(), 1u);

  // Already watching: the completion runs at once and nothing is registered again.
  int third = 0;
  events->watchWindows(slow, [&third] { ++third; });
  driver.runUntilIdle();
  EXPECT_EQ(third, 1);
  EXPECT_EQ(registrations(slow, "AXWindowCreated"), 1u);
}

TEST_F(SystemWindowEventsTest, CannotCompleteIsRetriedEightTimesAQuarterSecondApart) {
  mac->inject("ax.observe.AXWindowCreated", {-25204, "", -1, access_test::kEditor});
  int ready = 0;
  const auto began = HostClock::now();
  events->watchWindows(access_test::kEditor, [&ready] { ++ready; });
  driver.runUntilIdle();
  EXPECT_EQ(HostClock::now() - began, 7 * SystemWindowEvents::retryPause);
  EXPECT_EQ(seen->logs,
            std::vector<std::string>{
                "app 700: sem aviso de janelas novas pelo Accessibility (erro -25204, 8 tentativa(s))"});
  EXPECT_EQ(ready, 0);
  // Creation is still wanted, so the record stays until the caller withdraws.
  EXPECT_TRUE(events->observes(access_test::kEditor));
  events->unwatchWindows(access_test::kEditor);
  driver.runUntilIdle();
  EXPECT_FALSE(events->observes(access_test::kEditor));
}

TEST_F(SystemWindowEventsTest, RegistrationFailuresEndAsTheirCaseSays) {
  struct Case {
    int64_t code;
    int refusals;
    std::vector<std::string> logs;
    int ready;
    HostClock::duration took;
  };
  const std::vector<Case> cases{
      // Another error is not retried.
      {-25211, -1, {"app 700: sem aviso de janelas novas pelo Accessibility (erro -25211, 1 tentativa(s))"}, 0, 0s},
      // Three refusals, then the fourth attempt takes.
      {-25204, 3, {}, 1, 750ms},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    mac->clearFaults();
    seen->logs.clear();
    mac->inject("ax.observe.AXWindowCreated", {c.code, "", c.refusals, access_test::kEditor});
    int ready = 0;
    const auto began = HostClock::now();
    events->watchWindows(access_test::kEditor, [&ready] { ++ready; });
    driver.runUntilIdle();
    EXPECT_EQ(seen->logs, c.logs);
    EXPECT_EQ(ready, c.ready);
    EXPECT_EQ(HostClock::now() - began, c.took);
    events->unwatchWindows(access_test::kEditor);
    driver.runUntilIdle();
    EXPECT_FALSE(events->observes(access_test::kEditor));
  }
}

TEST_F(SystemWindowEventsTest, UnwatchingDuringTheRetriesStopsThem) {
  mac->inject("ax.observe.AXWindowCreated", {-25204, "", -1, access_test::kEditor});
  int ready = 0;
  events->watchWindows(access_test::kEditor, [&ready] { ++ready; });
  driver.runFor(600ms);
  events->unwatchWindows(access_test::kEditor);
  driver.runUntilIdle();
  EXPECT_TRUE(seen->logs.empty()) << seen->logs.front();
  EXPECT_EQ(ready, 0);
  EXPECT_FALSE(events->observes(access_test::kEditor));
}

TEST_F(SystemWindowEventsTest, NewWindowsAreAnnouncedAsStartingThenCreatedOrPassed) {
  watchEditor();
  const auto described = alert("Saved.");
  driver.runUntilIdle();
  const auto unnumbered = alert("Also saved.");
  mac->setWindowUnnumbered(unnumbered, true);
  driver.runUntilIdle();
  EXPECT_EQ(seen->events, (std::vector<std::string>{"starting 700", "created " + std::to_string(described),
                                                    "starting 700", "passed 700"}));
  ASSERT_EQ(seen->windows.size(), 1u);
  const auto& w = seen->windows.front();
  EXPECT_EQ(w.id, described);
  EXPECT_EQ(w.pid, access_test::kEditor);
  EXPECT_EQ(w.app, "Editor");
  EXPECT_EQ(w.bundleId, "com.test.Editor");
  // An alert's subrole is not the standard window's.
  EXPECT_FALSE(w.isStandard);
  ASSERT_TRUE(w.traits);
  EXPECT_EQ(w.traits->role, "AXWindow");
  EXPECT_EQ(w.traits->subrole, "AXSystemDialog");
  EXPECT_EQ(w.traits->width, 420);
  EXPECT_EQ(w.traits->height, 200);
  EXPECT_TRUE(seen->logs.empty());

  // Unwatched, the app's new windows go unheard.
  events->unwatchWindows(access_test::kEditor);
  driver.runUntilIdle();
  seen->events.clear();
  alert("Unheard.");
  driver.runUntilIdle();
  EXPECT_TRUE(seen->events.empty());
}

TEST_F(SystemWindowEventsTest, OnlyOpenAndSavePanelSheetsAreReported) {
  watchEditor();
  ASSERT_TRUE(mac->showSaveChanges(access_test::kEditor, "Doc"));
  driver.runUntilIdle();
  EXPECT_EQ(seen->events, (std::vector<std::string>{"sheet starting 700", "sheet passed 700"}));

  seen->events.clear();
  platform::sim::FilePanelSpec spec;
  spec.pid = access_test::kEditor;
  spec.save = true;
  spec.sheet = true;
  spec.folder = std::filesystem::temp_directory_path().string();
  spec.name = "Untitled.txt";
  auto panel = mac->showFilePanel(spec);
  ASSERT_TRUE(panel);
  driver.runUntilIdle();
  EXPECT_EQ(seen->events, (std::vector<std::string>{"sheet starting 700", "sheet created " + std::to_string(*panel)}));
  ASSERT_EQ(seen->sheets.size(), 1u);
  const auto& sheet = seen->sheets.front();
  EXPECT_EQ(sheet.pid, access_test::kEditor);
  EXPECT_EQ(sheet.app, "Editor");
  EXPECT_EQ(sheet.parentWindowId, int64_t(access_test::kDocument));
  EXPECT_EQ(sheet.traits.role, "AXSheet");
  EXPECT_EQ(sheet.traits.identifier, "save-panel");
}

TEST_F(SystemWindowEventsTest, ResizesAndMovesReachTheHandlerAndAnAppsEndForgetsEverything) {
  std::vector<bool> changes;
  events->watchDestruction(access_test::kDocument, access_test::kEditor);
  events->watchReshape(access_test::kDocument, access_test::kEditor, [&changes](bool resized) { changes.push_back(resized); });
  // A second watch keeps the first handler.
  events->watchReshape(access_test::kDocument, access_test::kEditor, [](bool) { ADD_FAILURE() << "the second handler ran"; });
  driver.runUntilIdle();
  EXPECT_TRUE(events->watchesReshape(access_test::kDocument));
  EXPECT_FALSE(events->watchesReshape(access_test::kViewerWindow));

  const auto window = CorvaneCopyWindowElement(*mac, access_test::kEditor, access_test::kDocument).value();
  ASSERT_EQ(mac->setAttributeValue(window, platform::AX::size, platform::Size{700, 500}), platform::AXError::success);
  driver.runUntilIdle();
  ASSERT_EQ(mac->setAttributeValue(window, platform::AX::position, platform::Point{50, 60}),
            platform::AXError::success);
  driver.runUntilIdle();
  EXPECT_EQ(changes, (std::vector<bool>{true, false}));

  // The app ends: only the termination is told, and its watches are gone.
  ASSERT_TRUE(mac->forceTerminate(access_test::kEditor));
  driver.runUntilIdle();
  EXPECT_EQ(seen->events, std::vector<std::string>{"terminated 700"});
  EXPECT_FALSE(events->watchesReshape(access_test::kDocument));
  EXPECT_FALSE(events->observes(access_test::kEditor));
}

TEST_F(SystemWindowEventsTest, ADestroyedWindowDropsTheIdleRecordBeforeItIsTold) {
  events->watchDestruction(access_test::kDocument, access_test::kEditor);
  driver.runUntilIdle();
  ASSERT_TRUE(events->observes(access_test::kEditor));
  bool recordGoneFirst = false;
  events->onWindowDestroyed = [&](int64_t id) {
    seen->events.push_back("destroyed " + std::to_string(id));
    recordGoneFirst = !events->observes(access_test::kEditor);
  };
  EXPECT_EQ(WindowCloser::pressClose(*mac, access_test::kEditor, access_test::kDocument).kind, WindowCloser::Outcome::pressed);
  driver.runUntilIdle();
  EXPECT_EQ(seen->events, std::vector<std::string>{"destroyed 1"});
  EXPECT_TRUE(recordGoneFirst);
}

TEST_F(SystemWindowEventsTest, FailedDestructionWatchesAreLoggedAndKeepTheRecordUntilAWatchEnds) {
  // A destruction watch that cannot be placed only logs: the app's record stays,
  // and the idle check drops it when a later watch ends or the app ends.
  events->watchDestruction(99, access_test::kEditor);
  driver.runUntilIdle();
  EXPECT_EQ(seen->logs, std::vector<std::string>{
                            "janela 99: não achei o elemento no Accessibility · a aba só fecha com o app"});
  EXPECT_TRUE(events->observes(access_test::kEditor));

  // A failed reshape watch runs the idle check.
  seen->logs.clear();
  events->watchReshape(98, access_test::kEditor, [](bool) {});
  driver.runUntilIdle();
  EXPECT_EQ(seen->logs, std::vector<std::string>{
                            "janela 98: não achei o elemento no Accessibility · tamanho novo só pela varredura"});
  EXPECT_FALSE(events->observes(access_test::kEditor));
  EXPECT_FALSE(events->watchesReshape(98));

  seen->logs.clear();
  mac->inject("ax.observe.AXUIElementDestroyed", {-25200, "", -1, access_test::kEditor});
  events->watchDestruction(access_test::kDocument, access_test::kEditor);
  driver.runUntilIdle();
  EXPECT_EQ(seen->logs, std::vector<std::string>{"janela 1: sem aviso de fechamento pelo Accessibility (erro -25200) "
                                                 "· a aba só fecha com o app"});
  EXPECT_TRUE(events->observes(access_test::kEditor));
  // Unwatching a window that was never watched finds no record to check.
  events->unwatchDestruction(access_test::kDocument);
  driver.runUntilIdle();
  EXPECT_TRUE(events->observes(access_test::kEditor));

  ASSERT_TRUE(mac->forceTerminate(access_test::kEditor));
  driver.runUntilIdle();
  EXPECT_FALSE(events->observes(access_test::kEditor));
}

TEST_F(SystemWindowEventsTest, ActivationsNameTheAppAndTheFocusedWindowIsDescribed) {
  ASSERT_TRUE(mac->activate(access_test::kViewer));
  driver.runUntilIdle();
  ASSERT_EQ(seen->activated.size(), 1u);
  EXPECT_EQ(seen->activated.front(), (ActivatedApp{access_test::kViewer, "Viewer", std::string("com.test.Viewer")}));

  auto focused = events->focusedWindow(access_test::kEditor);
  ASSERT_TRUE(focused);
  EXPECT_EQ(focused->id, int64_t(access_test::kDocument));
  EXPECT_TRUE(focused->isStandard);
  EXPECT_EQ(focused->traits->width, 800);
  EXPECT_FALSE(events->focusedWindow(4242));
  // Reading the focused window makes no observer.
  EXPECT_FALSE(events->observes(access_test::kEditor));
}

TEST_F(SystemWindowEventsTest, NoticesForAGoneSourceAreDropped) {
  watchEditor();
  events.reset();
  alert("Nobody listens.");
  driver.runUntilIdle();
  EXPECT_TRUE(seen->events.empty());
}

TEST_F(SystemWindowEventsTest, UnwatchingEachWatchDropsTheRecordOnceNothingIsLeft) {
  std::vector<bool> changes;
  events->watchDestruction(access_test::kDocument, access_test::kEditor);
  events->watchReshape(access_test::kDocument, access_test::kEditor, [&changes](bool r) { changes.push_back(r); });
  driver.runUntilIdle();
  events->unwatchDestruction(access_test::kDocument);
  driver.runUntilIdle();
  EXPECT_TRUE(events->observes(access_test::kEditor));  // the reshape watch remains
  events->unwatchReshape(access_test::kDocument);
  events->unwatchReshape(access_test::kDocument);  // nothing left: nothing happens
  events->unwatchDestruction(4242);
  driver.runUntilIdle();
  EXPECT_FALSE(events->observes(access_test::kEditor));
  EXPECT_FALSE(events->watchesReshape(access_test::kDocument));
  const auto window = CorvaneCopyWindowElement(*mac, access_test::kEditor, access_test::kDocument).value();
  ASSERT_EQ(mac->setAttributeValue(window, platform::AX::size, platform::Size{640, 480}), platform::AXError::success);
  EXPECT_EQ(WindowCloser::pressClose(*mac, access_test::kEditor, access_test::kDocument).kind,
            WindowCloser::Outcome::pressed);
  driver.runUntilIdle();
  EXPECT_TRUE(changes.empty());
  EXPECT_TRUE(seen->events.empty());
}

TEST(SystemWindowEventsMenus, MenusOpeningAndClosingAreTold) {
  boost::asio::io_context ctx;
  VirtualTimeDriver driver{ctx};
  auto mac = platform::sim::SimMac::make(ctx);
  access_test::loadAccessScene(*mac, R"(
    {"number": 50, "title": "List", "bounds": [100, 720, 300, 200], "elements": [
      {"role": "AXRow", "frame": [10, 40, 200, 20], "contextMenu": {"items": [{"title": "Copy"}]}}]})");
  SerialQueue main{ctx, "main"};
  auto events = SystemWindowEvents::make(main, mac, mac);
  auto seen = std::make_shared<SweRecorder>();
  sweRecord(*events, seen);
  events->watchWindows(access_test::kEditor, nullptr);
  driver.runUntilIdle();
  const auto window = CorvaneCopyWindowElement(*mac, 700, 50).value();
  auto children = std::get<std::vector<platform::AXElement>>(mac->copyAttributeValue(window, platform::AX::children).value);
  platform::AXElement row;
  for (const auto& c : children)
    if (std::get<std::string>(mac->copyAttributeValue(c, platform::AX::role).value) == "AXRow") row = c;
  std::optional<OpenedMenu> opened;
  events->onMenuOpened = [&](const OpenedMenu& m) {
    opened = m;
    seen->events.push_back("menu opened " + std::to_string(m.pid));
  };
  ASSERT_EQ(mac->performAction(row, platform::AX::showMenu), platform::AXError::success);
  driver.runUntilIdle();
  ASSERT_TRUE(opened);
  EXPECT_EQ(std::get<std::string>(mac->copyAttributeValue(opened->element, platform::AX::role).value), "AXMenu");
  ASSERT_EQ(mac->performAction(opened->element, platform::AX::cancel), platform::AXError::success);
  driver.runUntilIdle();
  EXPECT_EQ(seen->events, (std::vector<std::string>{"menu opened 700", "menu closed 700"}));
}

// A source without reshape support inherits the no-op defaults.
struct PlainEvents final : WindowEvents {
  void start() override {}
  void watchWindows(int64_t, std::function<void()>) override {}
  void unwatchWindows(int64_t) override {}
  void watchDestruction(int64_t, int64_t) override {}
  void unwatchDestruction(int64_t) override {}
  std::optional<AppWindow> focusedWindow(int64_t) override { return std::nullopt; }
};

TEST(WindowEventRecords, DefaultsAndNamesForMissingFacts) {
  PlainEvents plain;
  bool called = false;
  plain.watchReshape(1, access_test::kEditor, [&called](bool) { called = true; });
  EXPECT_FALSE(plain.watchesReshape(1));
  plain.unwatchReshape(1);
  EXPECT_FALSE(called);

  platform::RunningApplication nameless;
  nameless.processIdentifier = 42;
  EXPECT_EQ(ActivatedApp::of(nameless), (ActivatedApp{42, "app", std::nullopt}));
  EXPECT_EQ(AppWindow{}.app, "app");
  EXPECT_EQ(AppSheet{}.app, "app");
}

}  // namespace
