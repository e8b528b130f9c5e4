// A window an app creates meets the engine's steps in one order: noted as a
// possible file panel, then the follow rule, then the end of its app's panel
// in flight (frozen tabs settle). The engine on the stand-in Mac in virtual
// time; the window events are fired at the engine's own source.
#include <algorithm>
#include <filesystem>

#include "../Engine/EngineFixture.h"
#include "CorvaneEngine/Access/WindowEventRelay.h"
#include "CorvaneEngine/Prompts/SystemPrompts.h"
#include "CorvaneEngine/Tabs/WindowTabs.h"
#include "platform/sim/SimMac.h"

namespace corvane::test {

namespace {

constexpr ViewerId phone = 1;

class WindowCreation : public EngineTest {
 protected:
  std::shared_ptr<platform::sim::SimMac> mac = platform::sim::SimMac::withDefaultScene(ctx);
  WindowTabs* tabs = nullptr;
  WindowEvents* events = nullptr;
  std::shared_ptr<Tab> tab;
  int64_t pid = 0;

  void SetUp() override {
    EngineTest::SetUp();
    build([&](Engine::Collaborators& c) { c.platform = mac->platform(); });
    tabs = engine->component<WindowTabs>();
    events = engine->component<WindowEventRelay>()->events().get();
    ASSERT_TRUE(tabs && events);
    pid = *mac->pidOf("com.qorm.sim.TextPad");
    int64_t document = 0;
    for (const auto& w : mac->copyWindowInfo(0, 0).value_or(std::vector<platform::WindowRecord>{}))
      if (w.ownerPid() == pid && w.layer() == 0 && w.number()) document = int64_t(*w.number());
    ASSERT_GT(document, 0);
    Tab::Fixed f;
    f.id = tabs->takeTabId();
    WindowInfo info;
    info.id = document;
    info.pid = pid;
    info.app = "TextPad";
    f.info = info;
    Tab::State s;
    s.started = true;
    s.isActive = true;
    tab = std::make_shared<Tab>(std::move(f), s);
    tabs->appendTab(tab);
    channel->authenticate(phone);
    channel->name(phone, "phone");
    channel->setFeatures(phone, {ViewerFeature::filePanel});
    engine->core().withViewer(phone, [&](Viewer& r) {
      r.deviceId = "phone";
      r.focusedTab = tab->id;
    });
    tabs->ownership.with([&](TabOwnership<ViewerId>& o) { o.claim(tab->id, phone); });
    engine->start();
    engine->viewersChanged(1);
    tabs->lastInputAt.set(HostClock::now());
  }
  void TearDown() override {
    engine->stop();
    driver->runFor(std::chrono::seconds(3));
  }
  bool frozen() const { return tab->state.read([](const Tab::State& s) { return s.frozen; }); }
  std::ptrdiff_t lineAt(std::string_view part) const {
    const auto all = logs();
    auto it = std::find_if(all.begin(), all.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
    return it == all.end() ? -1 : it - all.begin();
  }
};

TEST_F(WindowCreation, AnOfferedSavePanelWindowStaysASheetAndNeverBecomesATab) {
  events->onWindowStarting(pid);
  ASSERT_TRUE(frozen());
  platform::sim::FilePanelSpec spec;
  spec.pid = platform::Pid(pid);
  spec.save = true;
  spec.folder = std::filesystem::temp_directory_path().string();
  spec.name = "Note.txt";
  const auto n = mac->showFilePanel(spec);
  ASSERT_TRUE(n);
  // A panel the app shows as a window of its own, standard enough to be a tab.
  AppWindow created;
  created.id = int64_t(*n);
  created.pid = pid;
  created.app = "TextPad";
  created.isStandard = true;
  AXWindowTraits traits;
  traits.identifier = "save-panel";
  traits.role = "AXWindow";
  created.traits = traits;
  events->onWindowCreated(created);
  driver->runFor(std::chrono::milliseconds(200));
  EXPECT_GE(lineAt("painel de arquivo de 'TextPad' está na folha do aparelho · não abre aba"), 0);
  EXPECT_EQ(lineAt("abrindo em aba"), -1);
  EXPECT_EQ(tabs->tabs().size(), 1u);
  EXPECT_TRUE(engine->component<SystemPrompts>()->filePanels.get().contains(created.id));
  EXPECT_TRUE(frozen()) << "the offered panel holds its tab's video";
}

TEST_F(WindowCreation, TheRuleSeesTheWindowBeforeItsAppsFrozenTabsSettle) {
  events->onWindowStarting(pid);
  ASSERT_TRUE(frozen());
  // A picture came while frozen and none was kept: the thaw says so in the log.
  tab->state.with([](Tab::State& s) {
    s.missedWhileFrozen = true;
    s.holdsBackFrame = false;
  });
  AppWindow palette;
  palette.id = 9001;
  palette.pid = pid;
  palette.app = "TextPad";
  palette.isStandard = false;
  events->onWindowCreated(palette);
  EXPECT_FALSE(frozen()) << "no panel came: the tab thaws once the window is handled";
  const auto ignored = lineAt("janela nova de 'TextPad' ignorada: não é janela padrão");
  const auto thawed = lineAt("vídeo de 'TextPad' de volta depois de");
  ASSERT_GE(ignored, 0);
  ASSERT_GE(thawed, 0);
  EXPECT_LT(ignored, thawed);
  driver->runFor(std::chrono::milliseconds(200));
}

}  // namespace

}  // namespace corvane::test
