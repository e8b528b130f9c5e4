// The engine's window-event source, its relay to listening components, its
// window-verdict book and the window closer it is given or makes.
#include "../Access/AccessScene.h"
#include "CorvaneEngine/Access/SystemWindowEvents.h"
#include "CorvaneEngine/Access/WindowEventRelay.h"
#include "CorvaneEngine/Access/WindowVerdicts.h"
#include "EngineFixture.h"
#include "platform/sim/SimMac.h"

namespace corvane::test {

namespace {

// A source that records what the engine does with it.
struct ScriptedWindowEvents final : WindowEvents {
  int starts = 0;
  void start() override { ++starts; }
  void watchWindows(int64_t, std::function<void()>) override {}
  void unwatchWindows(int64_t) override {}
  void watchDestruction(int64_t, int64_t) override {}
  void unwatchDestruction(int64_t) override {}
  std::optional<AppWindow> focusedWindow(int64_t) override { return std::nullopt; }
};

class EngineWindowEvents : public EngineTest {
 protected:
  std::shared_ptr<platform::sim::SimMac> mac = platform::sim::SimMac::make(ctx);

  void buildOnMac() {
    access_test::loadAccessScene(*mac);
    build([&](Engine::Collaborators& c) { c.platform = mac->platform(); });
  }
};

TEST_F(EngineWindowEvents, EveryCallbackIsSetOnceAndEveryEventReachesEachListener) {
  auto source = std::make_shared<ScriptedWindowEvents>();
  build([&](Engine::Collaborators& c) { c.tabs.windowEvents = source; });
  EXPECT_EQ(source->starts, 1);  // started at the end of construction
  for (bool set : {bool(source->onAppActivated), bool(source->onAppTerminated), bool(source->onWindowCreated),
                   bool(source->onWindowDestroyed), bool(source->onWindowStarting), bool(source->onWindowPassed),
                   bool(source->onSheetStarting), bool(source->onSheetPassed), bool(source->onSheetCreated),
                   bool(source->onSheetDestroyed), bool(source->onMenuOpened), bool(source->onMenuClosed),
                   bool(source->onLog)})
    EXPECT_TRUE(set);

  auto* relay = engine->component<WindowEventRelay>();
  ASSERT_TRUE(relay);
  EXPECT_EQ(relay->events(), source);
  std::vector<std::string> heard;
  for (const char* who : {"tabs", "panels"}) {
    WindowEventRelay::Listener l;
    l.onWindowStarting = [&heard, who](int64_t pid) { heard.push_back(std::string(who) + " starting " + std::to_string(pid)); };
    l.onWindowCreated = [&heard, who](const AppWindow& w) { heard.push_back(std::string(who) + " created " + std::to_string(w.id)); };
    l.onSheetDestroyed = [&heard, who](int64_t id) { heard.push_back(std::string(who) + " sheet gone " + std::to_string(id)); };
    relay->listen(std::move(l));
  }
  source->onWindowStarting(700);
  AppWindow w;
  w.id = 12;
  source->onWindowCreated(w);
  source->onSheetDestroyed(13);
  source->onMenuOpened(OpenedMenu{700, {}});  // nobody listens: dropped
  source->onLog("janela 12: um aviso");
  EXPECT_EQ(heard, (std::vector<std::string>{"tabs starting 700", "panels starting 700", "tabs created 12",
                                             "panels created 12", "tabs sheet gone 13", "panels sheet gone 13"}));
  EXPECT_EQ(logs(), std::vector<std::string>{"janela 12: um aviso"});

  // Once the engine is gone, the source's callbacks reach nothing.
  engine.reset();
  source->onWindowStarting(700);
  EXPECT_EQ(heard.size(), 6u);
}

TEST_F(EngineWindowEvents, OnTheMacTheDefaultsWatchReadAndClose) {
  buildOnMac();
  auto* relay = engine->component<WindowEventRelay>();
  ASSERT_TRUE(relay);
  ASSERT_TRUE(std::dynamic_pointer_cast<SystemWindowEvents>(relay->events()));
  std::vector<ActivatedApp> activated;
  WindowEventRelay::Listener l;
  l.onAppActivated = [&activated](const ActivatedApp& a) { activated.push_back(a); };
  relay->listen(std::move(l));
  // The source runs from construction on: the activation is heard without a start.
  ASSERT_TRUE(mac->activate(access_test::kViewer));
  driver->runUntilIdle();
  ASSERT_EQ(activated.size(), 1u);
  EXPECT_EQ(activated[0].name, "Viewer");

  // The verdict book logs into the engine's log once the engine has started.
  engine->start();
  driver->runUntilIdle();
  std::optional<WindowReading> reading;
  relay->verdicts()->read(access_test::kDocument, access_test::kEditor, "Editor", 5,
                          [&reading](const WindowReading& r) { reading = r; });
  driver->runUntilIdle();
  ASSERT_TRUE(reading && reading->kind == WindowReading::read);
  const auto lines = logs();
  EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                         [](const std::string& l) { return l.rfind("janela 1 de 'Editor' · minimizar ativo · aba", 0) == 0; }),
            lines.end());

  const auto& c = engine->collaborators();
  ASSERT_TRUE(c.tabs.windowCloser && c.tabs.windowExists && c.tabs.buttonsReader);
  ASSERT_TRUE(c.tabs.buttonsReader(access_test::kEditor, access_test::kDocument));
  EXPECT_EQ(c.tabs.buttonsReader(access_test::kEditor, access_test::kDocument)->text(),
            "fechar ativo · minimizar ativo · ampliar ativo · tela cheia ausente · redimensiona · com título");
  EXPECT_TRUE(c.tabs.windowExists(access_test::kEditor, access_test::kDocument));
  EXPECT_EQ(c.tabs.windowCloser(access_test::kEditor, access_test::kDocument).kind, WindowCloser::Outcome::pressed);
  driver->runUntilIdle();
  EXPECT_FALSE(c.tabs.windowExists(access_test::kEditor, access_test::kDocument));
}

TEST_F(EngineWindowEvents, GivenClosersAreKept) {
  auto c = collaborators();
  c.tabs.windowExists = [](int64_t, int64_t) { return true; };
  engine = Engine::make(ctx, testConfig(), std::move(c));
  EXPECT_TRUE(engine->collaborators().tabs.windowExists(1, 2));
  // Without the Mac's accessibility there is no source and no default closer.
  EXPECT_FALSE(engine->collaborators().tabs.windowCloser);
  EXPECT_FALSE(engine->component<WindowEventRelay>()->events());
}

}  // namespace

}  // namespace corvane::test
