// Prompts and panels reach the right viewers and their answers reach the Mac:
// the engine on the stand-in Mac in virtual time, viewers on the recording channel.
#include "CorvaneEngine/Prompts/SystemPrompts.h"

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>

#include <boost/asio/post.hpp>
#include <boost/json/parse.hpp>

#include "../Engine/EngineFixture.h"
#include "CorvaneCore/Base64.h"
#include "CorvaneCore/GlobalQueue.h"
#include "CorvaneCore/Wire/ClientMessage.h"
#include "CorvaneEngine/Access/SystemPromptWatch.h"
#include "CorvaneEngine/Access/WindowEventRelay.h"
#include "CorvaneEngine/Access/WindowEvents.h"
#include "CorvaneEngine/Capture/WindowCapturer.h"
#include "CorvaneEngine/Sessions/PresenceKeeper.h"
#include "CorvaneEngine/Tabs/WindowTabs.h"
#include "platform/sim/SimMac.h"

namespace corvane::test {

namespace {

constexpr ViewerId phone = 1;
constexpr ViewerId tablet = 2;
constexpr ViewerId rodazi = 9;

class SystemPromptsTest : public EngineTest {
 protected:
  std::shared_ptr<platform::sim::SimMac> mac = platform::sim::SimMac::withDefaultScene(ctx);
  SystemPrompts* prompts = nullptr;
  // The engine's own window input on the stand-in Mac (raises really raise) instead of the recording one.
  bool macWindowInput = false;
  HostTrials trials;

  // A test's own change of the collaborators, made last.
  std::function<void(Engine::Collaborators&)> adjust;

  void SetUp() override {
    EngineTest::SetUp();
    build([&](Engine::Collaborators& c) {
      c.platform = mac->platform();
      c.trials = trials;
      if (macWindowInput) c.windowInput = nullptr;
      if (adjust) adjust(c);
    });
    prompts = engine->component<SystemPrompts>();
    ASSERT_TRUE(prompts);
  }
  void TearDown() override {
    engine->stop();
    driver->runFor(std::chrono::seconds(3));
  }

  void connect(ViewerId id, std::string device, bool agent = false) {
    channel->authenticate(id);
    channel->name(id, device);
    engine->core().withViewer(id, [&](Viewer& v) {
      v.deviceId = device;
      if (agent) v.role = std::string(Viewer::agentRole);
    });
  }
  void startWithViewers(int64_t count) {
    engine->start();
    engine->viewersChanged(count);
  }
  bool logged(std::string_view line) const {
    const auto all = logs();
    return std::find(all.begin(), all.end(), line) != all.end();
  }
  int64_t countLogged(std::string_view line) const {
    const auto all = logs();
    return std::count(all.begin(), all.end(), line);
  }
  platform::WindowNumber raise(std::string owner, platform::Rect bounds) {
    platform::sim::PromptSpec spec;
    spec.owner = std::move(owner);
    spec.message = "Allow it?";
    spec.bounds = bounds;
    spec.buttons = {platform::sim::PromptButton{.title = "OK"}};
    return mac->raisePrompt(spec);
  }
  std::vector<platform::Point> clicks() const {
    std::vector<platform::Point> out;
    for (const auto& e : mac->postedEvents())
      if (e.event.type == platform::EventType::leftMouseDown) out.push_back(e.event.location);
    return out;
  }
  void handle(ViewerId viewer, ClientMessage message) {
    engine->handle(viewer, message);
    // The prompt watch and the panel watches never leave the clock idle.
    driver->runFor(std::chrono::milliseconds(50));
  }
  std::optional<boost::json::object> lastOf(ViewerId viewer, std::string_view type) const {
    std::optional<boost::json::object> out;
    for (const auto& o : channel->objectsTo(viewer))
      if (o.at("type").as_string() == type) out = o;
    return out;
  }
  std::vector<std::string> logsStartingWith(std::string_view head) const {
    std::vector<std::string> out;
    for (const auto& l : logs())
      if (l.starts_with(head)) out.push_back(l);
    return out;
  }
  int64_t countTo(ViewerId viewer, std::string_view type) const {
    const auto types = channel->typesTo(viewer);
    return std::count(types.begin(), types.end(), type);
  }
  // TextPad's document window as an active tab that the viewers hold and look at.
  std::shared_ptr<Tab> documentTab(std::vector<ViewerId> viewers) {
    const int64_t pid = *mac->pidOf("com.qorm.sim.TextPad");
    int64_t document = 0;
    for (const auto& w : mac->copyWindowInfo(0, 0).value_or(std::vector<platform::WindowRecord>{}))
      if (w.ownerPid() == pid && w.layer() == 0 && w.number()) document = int64_t(*w.number());
    EXPECT_GT(document, 0);
    auto* tabs = engine->component<WindowTabs>();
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
    auto made = std::make_shared<Tab>(std::move(f), s);
    tabs->appendTab(made);
    for (ViewerId v : viewers) {
      engine->core().withViewer(v, [&](Viewer& r) { r.focusedTab = made->id; });
      tabs->ownership.with([&](TabOwnership<ViewerId>& o) { o.claim(made->id, v); });
    }
    return made;
  }
};

TEST_F(SystemPromptsTest, APromptCardIsTappedAtItsFractionsUnlessItIsProtectedOrTheTapLiesOutside) {
  connect(phone, "phone");
  connect(rodazi, "rodazi", true);
  startWithViewers(2);
  const auto id = raise("CoreServicesUIAgent", platform::Rect{300, 300, 400, 180});
  const auto locked = raise("SecurityAgent", platform::Rect{900, 300, 400, 200});
  driver->runFor(std::chrono::milliseconds(1500));
  ASSERT_TRUE(lastOf(phone, "system_prompt"));
  EXPECT_FALSE(lastOf(rodazi, "system_prompt")) << "the assistant's viewer is no audience";

  handle(phone, client::SystemPromptTap{int64_t(id), 1.0001, 0.5});
  EXPECT_TRUE(logged("toque no aviso de 'CoreServicesUIAgent' de phone ignorado · fora do aviso"));
  handle(phone, client::SystemPromptTap{int64_t(locked), 0.5, 0.5});
  EXPECT_TRUE(logged("toque no aviso de 'SecurityAgent' de phone ignorado · aviso protegido, só no Mac"));
  handle(rodazi, client::SystemPromptTap{int64_t(id), 0.5, 0.5});
  EXPECT_TRUE(logged("toque no aviso " + std::to_string(id) +
                     " de rodazi ignorado · o aviso não está mais na tela"));
  EXPECT_TRUE(clicks().empty()) << "no refused tap clicks";

  handle(phone, client::SystemPromptTap{int64_t(id), 0.25, 0.5});
  driver->runFor(std::chrono::milliseconds(300));
  ASSERT_EQ(clicks().size(), 1u);
  EXPECT_EQ(clicks().front().x, 400);
  EXPECT_EQ(clicks().front().y, 390);
  EXPECT_TRUE(logged("toque no aviso de 'CoreServicesUIAgent' por phone"));
}

TEST_F(SystemPromptsTest, ACoveredPromptIsNotClickedFromItsCard) {
  connect(phone, "phone");
  startWithViewers(1);
  const auto id = raise("CoreServicesUIAgent", platform::Rect{300, 300, 400, 180});
  driver->runFor(std::chrono::milliseconds(1500));
  ASSERT_TRUE(lastOf(phone, "system_prompt"));
  // Another system prompt comes up over it.
  raise("UserNotificationCenter", platform::Rect{250, 250, 600, 400});
  handle(phone, client::SystemPromptTap{int64_t(id), 0.5, 0.5});
  EXPECT_TRUE(logged("toque no aviso de 'CoreServicesUIAgent' de phone ignorado · o aviso mudou ou há outra janela "
                     "por cima"));
  EXPECT_TRUE(clicks().empty());
}

TEST_F(SystemPromptsTest, AnAlertPressOfAGoneAlertAnswersGoneAndAPressOfItsButtonPressesIt) {
  connect(phone, "phone");
  startWithViewers(1);
  const auto id = raise("CoreServicesUIAgent", platform::Rect{300, 300, 400, 180});
  driver->runFor(std::chrono::milliseconds(1500));
  const auto dialog = lastOf(phone, "system_dialog");
  ASSERT_TRUE(dialog);

  handle(phone, client::SystemDialogPress{int64_t(id) + 1000, 0, "OK"});
  EXPECT_EQ(lastOf(phone, "system_dialog_gone")->at("id").as_int64(), int64_t(id) + 1000);

  handle(phone, client::SystemDialogPress{int64_t(id), 0, "Not There"});
  driver->runFor(std::chrono::seconds(1));
  EXPECT_TRUE(logged("alerta nativo · 'Not There' não bate · reenviado"));
  EXPECT_EQ(channel->typesTo(phone).back(), "system_dialog") << "the card shows the alert as it is now";

  handle(phone, client::SystemDialogPress{int64_t(id), 0, "OK"});
  driver->runFor(std::chrono::seconds(1));
  EXPECT_TRUE(logged("alerta nativo · 'OK' apertado"));
}

TEST_F(SystemPromptsTest, RefusedAlertPressesAnswerGoneToPeopleButNeverToTheAssistant) {
  connect(phone, "phone");
  connect(rodazi, "rodazi", true);
  startWithViewers(2);
  const auto id = raise("CoreServicesUIAgent", platform::Rect{300, 300, 400, 180});
  const auto locked = raise("SecurityAgent", platform::Rect{900, 300, 400, 200});
  driver->runFor(std::chrono::milliseconds(1500));
  ASSERT_TRUE(lastOf(phone, "system_dialog"));

  const std::string gone = " ignorado · o aviso não está mais na tela";
  handle(rodazi, client::SystemDialogPress{int64_t(id), 0, "OK"});
  EXPECT_TRUE(logged("alerta nativo " + std::to_string(id) + " de rodazi" + gone));
  EXPECT_FALSE(lastOf(rodazi, "system_dialog_gone")) << "nothing goes back to the assistant";

  handle(phone, client::SystemDialogPress{int64_t(locked), 0, "OK"});
  EXPECT_TRUE(logged("alerta nativo " + std::to_string(locked) + " de phone" + gone));
  EXPECT_EQ(lastOf(phone, "system_dialog_gone")->at("id").as_int64(), int64_t(locked)) << "a protected alert";
  EXPECT_FALSE(logged("alerta nativo · 'OK' apertado")) << "no refused press presses";
}

TEST_F(SystemPromptsTest, PromptViewersNameAConnectionWithoutADeviceAndLeaveTheAssistantOut) {
  channel->authenticate(phone);
  connect(tablet, "tablet");
  engine->core().withViewer(tablet, [](Viewer& v) { v.role = std::string(Viewer::paneRole); });
  connect(rodazi, "rodazi", true);
  const auto viewers = prompts->promptViewers();
  ASSERT_EQ(viewers.size(), 2u);
  EXPECT_EQ(viewers[0].device, "conexão-" + std::to_string(std::hash<ViewerId>{}(phone)));
  EXPECT_FALSE(viewers[0].isPane);
  EXPECT_EQ(viewers[1].device, "tablet");
  EXPECT_TRUE(viewers[1].isPane);
}

// ---- Prompt tabs -------------------------------------------------------------------------

class PromptTabsTest : public SystemPromptsTest {
 protected:
  WindowTabs* tabs = nullptr;

  void SetUp() override {
    macWindowInput = true;
    SystemPromptsTest::SetUp();
    tabs = engine->component<WindowTabs>();
  }
  // The watch shows the prompt to the viewer, which opens it as a tab.
  std::shared_ptr<Tab> openAsTab(platform::WindowNumber id, ViewerId viewer) {
    driver->runFor(std::chrono::milliseconds(1500));
    EXPECT_TRUE(lastOf(viewer, "system_prompt"));
    handle(viewer, client::SystemPromptOpen{int64_t(id)});
    driver->runFor(std::chrono::milliseconds(500));
    return tabs->tabShowing(int64_t(id));
  }
  // A permission prompt at {300, 300, 400, 180} opened as a tab by the phone, the only viewer.
  std::pair<platform::WindowNumber, std::shared_ptr<Tab>> phonePromptTab() {
    connect(phone, "phone");
    startWithViewers(1);
    const auto id = raise("CoreServicesUIAgent", platform::Rect{300, 300, 400, 180});
    return {id, openAsTab(id, phone)};
  }
  int64_t captureUpdates() const { return int64_t(mac->journal("capture.update").size()); }
};

TEST_F(PromptTabsTest, APromptTabFollowsAResizeOnceItStopsAndAMoveWithoutMutingTheVideo) {
  const auto [id, tab] = phonePromptTab();
  ASSERT_TRUE(tab);
  ASSERT_TRUE(tab->isPrompt);
  EXPECT_TRUE(logged("aviso de 'CoreServicesUIAgent' aberto como janela (aba " + std::to_string(tab->id) +
                     ") para phone"));
  EXPECT_TRUE(tab->latestFrame()) << "the prompt's video arrives";
  EXPECT_EQ(tab->capturer->displayBounds(), (platform::Rect{300, 300, 400, 180}));

  // Three resizes in a row: one cover request, one capture change after the last.
  mac->clearJournal();
  for (int i = 1; i <= 3; ++i) {
    mac->reshapeWindow(id, platform::Rect{300, 300, 400.0 + 20 * i, 180.0 + 10 * i});
    driver->runFor(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(countTo(phone, "tab_reshaping"), 1);
  EXPECT_EQ(lastOf(phone, "tab_reshaping")->at("tab").as_int64(), tab->id);
  EXPECT_EQ(captureUpdates(), 0) << "nothing follows while the prompt still changes";
  driver->runFor(std::chrono::seconds(2));
  EXPECT_EQ(countTo(phone, "tab_reshaping"), 1);
  EXPECT_EQ(captureUpdates(), 1);
  EXPECT_EQ(tab->capturer->displayBounds(), (platform::Rect{300, 300, 460, 210}));
  EXPECT_EQ(logsStartingWith("aviso de 'CoreServicesUIAgent' mudando de tamanho").size(), 1u);
  const auto settled = logsStartingWith("aviso de 'CoreServicesUIAgent' parou em 460×210 em ");
  ASSERT_EQ(settled.size(), 1u);
  EXPECT_TRUE(settled[0].ends_with(" ms · captura refeita")) << settled[0];
  ASSERT_TRUE(tab->latestFrame());
  EXPECT_EQ(tab->latestFrame()->width(), tab->state.get().fullWidth) << "a fresh frame of the new size";

  // A move alone: no cover, the capture follows once the frame is quiet.
  mac->clearJournal();
  mac->reshapeWindow(id, platform::Rect{350, 320, 460, 210});
  driver->runFor(std::chrono::seconds(2));
  EXPECT_EQ(countTo(phone, "tab_reshaping"), 1);
  EXPECT_EQ(tab->capturer->displayBounds(), (platform::Rect{350, 320, 460, 210}));
  EXPECT_TRUE(logged("aviso de 'CoreServicesUIAgent' mudou para 460×210 em (350,320) · a aba acompanhou"));

  // Back to the size it had: followed, and frames are taken as they come.
  mac->reshapeWindow(id, platform::Rect{350, 320, 500, 210});
  driver->runFor(std::chrono::milliseconds(60));
  mac->reshapeWindow(id, platform::Rect{350, 320, 460, 210});
  driver->runFor(std::chrono::seconds(2));
  EXPECT_EQ(countTo(phone, "tab_reshaping"), 2);
  const auto same = logsStartingWith("aviso de 'CoreServicesUIAgent' parou em 460×210 em ");
  ASSERT_EQ(same.size(), 2u);
  EXPECT_TRUE(same[1].ends_with(" · o tamanho não mudou, o quadro é aceito como vem")) << same[1];
}

// A prompt tab closed while its window still changes size takes its reshape run with it, so
// that nothing of the run is left to hold back the window's next tab.
TEST_F(PromptTabsTest, ClosingAPromptTabMidReshapeEndsItsReshapeRun) {
  const auto [id, tab] = phonePromptTab();
  ASSERT_TRUE(tab);
  const auto runs = [&] {
    return engine->component<SystemPrompts>()->reshaping.read(
        [&](const auto& r) { return r.count(int64_t(id)); });
  };
  mac->reshapeWindow(id, platform::Rect{300, 300, 440, 200});
  driver->runFor(std::chrono::milliseconds(30));
  ASSERT_EQ(runs(), 1u) << "the resize started a run";
  handle(phone, client::TabClose{tab->id});
  driver->runFor(std::chrono::milliseconds(30));
  ASSERT_FALSE(tabs->tab(tab->id));
  EXPECT_EQ(runs(), 0u);
}

TEST_F(PromptTabsTest, AResizeDuringTheRedrawWaitSettlesAgainOnTheFirstClock) {
  const auto [id, tab] = phonePromptTab();
  ASSERT_TRUE(tab);
  mac->clearJournal();
  mac->reshapeWindow(id, platform::Rect{300, 300, 440, 200});
  // The frame is quiet after 0.15 s; this change comes while the settle waits for the redraw.
  driver->runFor(std::chrono::milliseconds(200));
  EXPECT_EQ(captureUpdates(), 0);
  mac->reshapeWindow(id, platform::Rect{300, 300, 480, 220});
  driver->runFor(std::chrono::seconds(2));
  EXPECT_EQ(countTo(phone, "tab_reshaping"), 1) << "the run holds the video once";
  EXPECT_EQ(captureUpdates(), 1) << "the capture moves once, to the last frame";
  EXPECT_EQ(tab->capturer->displayBounds(), (platform::Rect{300, 300, 480, 220}));
  const auto settled = logsStartingWith("aviso de 'CoreServicesUIAgent' parou em ");
  ASSERT_EQ(settled.size(), 1u);
  const std::string head = "aviso de 'CoreServicesUIAgent' parou em 480×220 em ";
  ASSERT_TRUE(settled[0].starts_with(head)) << settled[0];
  EXPECT_GT(std::stoll(settled[0].substr(head.size())), 400) << "timed from the first change: " << settled[0];
}

// Frames that do not fill a prompt tab count as its resize, judged on the engine's main queue in
// turn with the window events that report one, whatever thread the capture reports them from.
TEST_F(PromptTabsTest, FramesThatDoNotFillThePromptAreJudgedOnTheMainQueue) {
  const auto [id, tab] = phonePromptTab();
  ASSERT_TRUE(tab);
  std::vector<std::pair<std::string, bool>> lines;  // each line, and whether the main queue wrote it
  engine->callbacks().onLog = [this, &lines](const std::string& line) {
    lines.emplace_back(line, engine->core().mainQueue().executor().running_in_this_thread());
  };
  mac->setWindowFill(id, 0.5);
  driver->runFor(std::chrono::milliseconds(300));
  const auto reshaping = std::find_if(lines.begin(), lines.end(), [](const auto& l) {
    return l.first.starts_with("aviso de 'CoreServicesUIAgent' mudando de tamanho");
  });
  ASSERT_NE(reshaping, lines.end()) << "an incomplete frame starts the prompt's reshape";
  EXPECT_TRUE(reshaping->second) << reshaping->first;
  EXPECT_EQ(countTo(phone, "tab_reshaping"), 1);
}

// The Mac's window list, counting its readings.
struct CountedWindowList final : platform::WindowServer {
  std::shared_ptr<platform::WindowServer> mac;
  std::atomic<int64_t> reads{0};
  std::optional<std::vector<platform::WindowRecord>> copyWindowInfo(uint32_t options,
                                                                   platform::WindowNumber relativeTo) override {
    ++reads;
    return mac->copyWindowInfo(options, relativeTo);
  }
};

class PromptSettleTest : public PromptTabsTest {
 protected:
  std::shared_ptr<CountedWindowList> list = std::make_shared<CountedWindowList>();
  void SetUp() override {
    adjust = [this](Engine::Collaborators& c) {
      list->mac = c.platform.windowServer;
      c.platform.windowServer = list;
    };
    PromptTabsTest::SetUp();
  }
};

// A resizing prompt's frame is looked at every 0.03 s of the clock that counts the machine's sleep:
// a sleep that passes the pause brings the next look at wake, while the host clock stands.
TEST_F(PromptSettleTest, TheFramesLooksCountTheMachinesSleep) {
  const auto [id, tab] = phonePromptTab();
  ASSERT_TRUE(tab);
  mac->reshapeWindow(id, platform::Rect{300, 300, 440, 200});
  driver->runFor(std::chrono::milliseconds(5));
  ASSERT_EQ(countTo(phone, "tab_reshaping"), 1) << "the settle runs";
  driver->poll();
  const auto before = list->reads.load();
  driver->sleepMachine(std::chrono::milliseconds(28));
  driver->poll();
  EXPECT_GT(list->reads.load(), before) << "a look came with the sleep";
  // The settle ends as before, on the host clock's quiet.
  driver->runFor(std::chrono::seconds(2));
  EXPECT_EQ(tab->capturer->displayBounds(), (platform::Rect{300, 300, 440, 200}));
}

TEST_F(PromptTabsTest, APromptWithoutAReshapeWatchIsFollowedByTheScan) {
  const auto [id, tab] = phonePromptTab();
  ASSERT_TRUE(tab);
  auto events = engine->component<WindowEventRelay>()->events();
  events->unwatchReshape(int64_t(id));
  driver->runFor(std::chrono::milliseconds(50));
  ASSERT_FALSE(events->watchesReshape(int64_t(id)));
  mac->reshapeWindow(id, platform::Rect{320, 310, 400, 180});
  driver->runFor(std::chrono::milliseconds(1500));
  EXPECT_EQ(tab->capturer->displayBounds(), (platform::Rect{320, 310, 400, 180}));
  EXPECT_TRUE(logged("aviso de 'CoreServicesUIAgent' mudou para 400×180 em (320,310) · a aba acompanhou pela varredura"));
  EXPECT_EQ(countTo(phone, "tab_reshaping"), 0);
}

TEST_F(PromptTabsTest, ACaptureThatCannotFollowThePromptStaysWhereItWasAndSaysSo) {
  const auto [id, tab] = phonePromptTab();
  ASSERT_TRUE(tab);
  const platform::Rect before{300, 300, 400, 180};
  ASSERT_EQ(tab->capturer->displayBounds(), before);
  const platform::sim::Fault refused{.code = -3808, .description = "refused", .count = 100};
  mac->inject("capture.update", refused);
  mac->inject("capture.filter", refused);

  // A resize settles but the capture cannot be moved.
  mac->reshapeWindow(id, platform::Rect{300, 300, 440, 200});
  driver->runFor(std::chrono::seconds(2));
  EXPECT_EQ(tab->capturer->displayBounds(), before);
  const auto stopped = logsStartingWith("aviso de 'CoreServicesUIAgent' parou em 440×200 em ");
  ASSERT_EQ(stopped.size(), 1u);
  EXPECT_TRUE(stopped[0].ends_with(" ms · a captura não acompanhou")) << stopped[0];

  // A move seen only by the scan cannot be followed either.
  auto events = engine->component<WindowEventRelay>()->events();
  events->unwatchReshape(int64_t(id));
  driver->runFor(std::chrono::milliseconds(50));
  mac->reshapeWindow(id, platform::Rect{320, 310, 440, 200});
  driver->runFor(std::chrono::milliseconds(1500));
  EXPECT_EQ(tab->capturer->displayBounds(), before);
  EXPECT_TRUE(logged("aviso de 'CoreServicesUIAgent' mudou de lugar · a captura não acompanhou"));
}

// A touch reaches the prompt only while the capture's frame is exactly the prompt's: half a point
// apart is a prompt that moved, and the touch is dropped.
TEST_F(PromptTabsTest, ATouchReachesThePromptOnlyWhileTheCaptureHasItsVeryFrame) {
  const auto [id, tab] = phonePromptTab();
  ASSERT_TRUE(tab);
  const platform::Rect before{300, 300, 400, 180};
  const platform::sim::Fault refused{.code = -3808, .description = "refused", .count = 100};
  mac->inject("capture.update", refused);
  mac->inject("capture.filter", refused);
  mac->clearPostedEvents();
  handle(phone, client::Tap{.x = 0.5, .y = 0.5});
  driver->runFor(std::chrono::milliseconds(200));
  EXPECT_EQ(clicks().size(), 1u) << "the same frame: the touch goes through";

  mac->reshapeWindow(id, platform::Rect{300.5, 300, 400, 180});
  driver->runFor(std::chrono::seconds(2));
  ASSERT_EQ(tab->capturer->displayBounds(), before);
  mac->clearPostedEvents();
  handle(phone, client::Tap{.x = 0.5, .y = 0.5});
  driver->runFor(std::chrono::milliseconds(200));
  EXPECT_TRUE(clicks().empty());
  EXPECT_TRUE(logged("toque no aviso de 'CoreServicesUIAgent' ignorado · o aviso mudou ou há outra janela por cima"));
}

TEST_F(PromptTabsTest, ClosingThePromptClosesItsTabAndPutsTheViewerBackOnItsEarlierTab) {
  const auto document = documentTab({phone});
  const auto [id, tab] = phonePromptTab();
  ASSERT_TRUE(tab);
  EXPECT_EQ(engine->core().viewer(phone)->focusedTab, tab->id);
  ASSERT_TRUE(mac->closeWindowSilently(id));
  driver->runFor(std::chrono::milliseconds(1500));
  EXPECT_FALSE(tabs->tab(tab->id));
  EXPECT_TRUE(logged("aviso de 'CoreServicesUIAgent' fechou no Mac · fechando a aba " + std::to_string(tab->id)));
  EXPECT_EQ(engine->core().viewer(phone)->focusedTab, document->id);
}

TEST_F(PromptTabsTest, ATapOnACoveredDialogTabRaisesItFirstAndACoveredSystemPromptIsNotTapped) {
  connect(phone, "phone");
  startWithViewers(1);
  documentTab({phone});
  // An app's own prompt over its mirrored window is a dialog of that app.
  const auto dialog = raise("TextPad", platform::Rect{500, 300, 400, 200});
  const auto tab = openAsTab(dialog, phone);
  ASSERT_TRUE(tab);
  ASSERT_EQ(tab->promptKind, PromptKind::dialog);

  // Another prompt comes over it; a tap on the dialog's tab raises the dialog, then clicks.
  raise("UserNotificationCenter", platform::Rect{450, 250, 600, 400});
  driver->runFor(std::chrono::milliseconds(100));
  mac->clearPostedEvents();
  handle(phone, client::Tap{.x = 0.5, .y = 0.5});
  driver->runFor(std::chrono::seconds(2));
  EXPECT_TRUE(logged("toque no aviso de 'TextPad' · há outra janela por cima · trazendo à frente antes do toque"));
  ASSERT_EQ(clicks().size(), 1u) << "one click, once the dialog came forward";
  EXPECT_EQ(clicks().front(), (platform::Point{700, 400}));
}

TEST_F(PromptTabsTest, ATouchOnACoveredSystemPromptTabIsDroppedWithOneLineEveryTwoSeconds) {
  const auto [id, tab] = phonePromptTab();
  ASSERT_TRUE(tab);
  raise("UserNotificationCenter", platform::Rect{250, 250, 600, 400});
  driver->runFor(std::chrono::milliseconds(100));
  mac->clearPostedEvents();
  for (int i = 0; i < 3; ++i) handle(phone, client::Tap{.x = 0.5, .y = 0.5});
  const std::string dropped =
      "toque no aviso de 'CoreServicesUIAgent' ignorado · o aviso mudou ou há outra janela por cima";
  EXPECT_EQ(countLogged(dropped), 1);
  EXPECT_TRUE(logsStartingWith("toque no aviso de 'CoreServicesUIAgent' · há outra janela por cima").empty())
      << "a system prompt of no app is not raised";
  EXPECT_TRUE(clicks().empty());
  driver->runFor(std::chrono::milliseconds(2100));
  handle(phone, client::Tap{.x = 0.5, .y = 0.5});
  EXPECT_EQ(countLogged(dropped), 2);
}

// ---- Opening a prompt as a tab: refusals and the shrink of its notice ---------------------

// A prompt the asking viewer was never shown, one that is not there, and any ask of the
// assistant's are refused alike: one line, and an "open_failed" to any viewer but the assistant.
TEST_F(PromptTabsTest, AnOpenOfAPromptTheViewerWasNotShownIsRefusedLikeAGoneOne) {
  connect(phone, "phone");
  connect(rodazi, "rodazi", true);
  startWithViewers(1);
  const auto id = raise("CoreServicesUIAgent", platform::Rect{300, 300, 400, 180});
  driver->runFor(std::chrono::milliseconds(1500));
  ASSERT_TRUE(lastOf(phone, "system_prompt"));
  // The tablet joins after the scan that showed the prompt, and asks before the next one.
  connect(tablet, "tablet");
  struct Case {
    const char* what;
    ViewerId asker;
    int64_t windowId;
  };
  const Case cases[] = {
      {"the assistant", rodazi, int64_t(id)},
      {"a viewer the prompt was not sent to", tablet, int64_t(id)},
      {"a prompt the watch does not show", phone, 987654},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    handle(c.asker, client::SystemPromptOpen{c.windowId});
    driver->runFor(std::chrono::milliseconds(100));
    const std::string who = c.asker == rodazi ? "rodazi" : c.asker == tablet ? "tablet" : "phone";
    EXPECT_EQ(countLogged("aviso " + std::to_string(c.windowId) + " pedido como janela por " + who +
                          " · recusado (não está na tela, é protegido ou é da Rodazi)"),
              1);
    EXPECT_FALSE(tabs->tabShowing(c.windowId));
    const auto failed = lastOf(c.asker, "open_failed");
    if (c.asker == rodazi) {
      EXPECT_FALSE(failed) << "the assistant is told nothing";
      continue;
    }
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->at("reason").as_string(), "the prompt is not on the Mac any more");
    EXPECT_EQ(failed->at("windowId").as_int64(), c.windowId);
    EXPECT_EQ(failed->at("id").as_string(), "");
    EXPECT_FALSE(failed->contains("bundleId"));
  }
  EXPECT_TRUE(logsStartingWith("aviso de 'CoreServicesUIAgent' aberto como janela").empty());
}

// A prompt tab held by one viewer is refused to another; its holder asking again only gets it
// back in focus, without a second capture.
TEST_F(PromptTabsTest, APromptTabHeldByAnotherViewerIsRefusedAndItsHolderGetsItBack) {
  connect(phone, "phone");
  connect(tablet, "tablet");
  startWithViewers(2);
  const auto id = raise("CoreServicesUIAgent", platform::Rect{300, 300, 400, 180});
  const auto tab = openAsTab(id, phone);
  ASSERT_TRUE(tab);
  ASSERT_TRUE(lastOf(tablet, "system_prompt")) << "both viewers were shown the prompt";
  const auto starts = [&] { return mac->journal("capture.start").size(); };
  const auto startsBefore = starts();

  handle(tablet, client::SystemPromptOpen{int64_t(id)});
  driver->runFor(std::chrono::milliseconds(200));
  EXPECT_TRUE(logged("aviso de 'CoreServicesUIAgent' pedido como janela por tablet · já está com outro aparelho"));
  const auto failed = lastOf(tablet, "open_failed");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->at("reason").as_string(), "the prompt is open on another device");
  EXPECT_EQ(failed->at("windowId").as_int64(), int64_t(id));
  EXPECT_NE(engine->core().viewer(tablet)->focusedTab, tab->id);

  documentTab({phone});
  ASSERT_NE(engine->core().viewer(phone)->focusedTab, tab->id);
  handle(phone, client::SystemPromptOpen{int64_t(id)});
  driver->runFor(std::chrono::milliseconds(200));
  EXPECT_EQ(engine->core().viewer(phone)->focusedTab, tab->id);
  EXPECT_EQ(tabs->tabShowing(int64_t(id)), tab);
  EXPECT_EQ(starts(), startsBefore) << "no new capture";
  EXPECT_FALSE(lastOf(phone, "open_failed"));
}

// Only the viewer that drives the Mac opens a prompt as a tab; the refusal names who drives.
TEST_F(PromptTabsTest, AViewerThatDoesNotDriveTheMacCannotOpenAPromptTab) {
  connect(phone, "phone");
  connect(tablet, "tablet");
  connect(rodazi, "rodazi", true);
  startWithViewers(2);
  const auto id = raise("CoreServicesUIAgent", platform::Rect{300, 300, 400, 180});
  driver->runFor(std::chrono::milliseconds(1500));
  ASSERT_TRUE(lastOf(phone, "system_prompt"));
  struct Case {
    ViewerId driver;
    const char* logTail;
    const char* reason;
  };
  const Case cases[] = {
      {tablet, "outro aparelho conduz o Mac", "another device is driving the Mac"},
      {rodazi, "a Rodazi conduz o Mac", "Rodazi is using the Mac"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.logTail);
    engine->core().activeViewer.with([&](std::optional<ViewerId>& seat) { seat = c.driver; });
    handle(phone, client::SystemPromptOpen{int64_t(id)});
    driver->runFor(std::chrono::milliseconds(200));
    EXPECT_TRUE(logged(std::string("aviso de 'CoreServicesUIAgent' pedido como janela por phone · ") + c.logTail));
    const auto failed = lastOf(phone, "open_failed");
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->at("reason").as_string(), c.reason);
    EXPECT_FALSE(tabs->tabShowing(int64_t(id)));
  }
}

// A capture that cannot start leaves nothing behind: no tab, no way back, no reshape watch, and
// the tab id it took is not handed out again.
TEST_F(PromptTabsTest, APromptWhoseCaptureCannotStartLeavesNoTabAndItsIdUnused) {
  connect(phone, "phone");
  startWithViewers(1);
  const auto document = documentTab({phone});
  const auto id = raise("CoreServicesUIAgent", platform::Rect{300, 300, 400, 180});
  driver->runFor(std::chrono::milliseconds(1500));
  mac->inject("capture.start", platform::sim::Fault{.code = -3801, .description = "A captura foi recusada", .count = 1});
  handle(phone, client::SystemPromptOpen{int64_t(id)});
  driver->runFor(std::chrono::milliseconds(500));
  const auto line = logsStartingWith("aviso de 'CoreServicesUIAgent' não pôde ser capturado como janela: ");
  ASSERT_EQ(line.size(), 1u);
  EXPECT_NE(line[0].find("A captura foi recusada"), std::string::npos) << line[0];
  const auto failed = lastOf(phone, "open_failed");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->at("reason").as_string(), "the prompt could not be captured");
  EXPECT_FALSE(tabs->tabShowing(int64_t(id)));
  EXPECT_TRUE(tabs->promptReturns.get().empty());
  EXPECT_FALSE(engine->component<WindowEventRelay>()->events()->watchesReshape(int64_t(id)));
  EXPECT_EQ(engine->core().viewer(phone)->focusedTab, document->id);

  handle(phone, client::SystemPromptOpen{int64_t(id)});
  driver->runFor(std::chrono::milliseconds(500));
  const auto tab = tabs->tabShowing(int64_t(id));
  ASSERT_TRUE(tab) << "the next ask opens it";
  EXPECT_EQ(tab->id, document->id + 2) << "the failed open's id stays used";
  EXPECT_EQ(tabs->promptReturns.get().at(tab->id), document->id);
}

// A password prompt of an owner answered on the device opens as a tab and says so.
TEST_F(PromptTabsTest, APasswordPromptOpensAsATabAnsweredOnTheDevice) {
  connect(phone, "phone");
  startWithViewers(1);
  platform::sim::PromptSpec spec;
  spec.owner = "SecurityAgent";
  spec.message = "Enter your password";
  spec.bounds = platform::Rect{400, 300, 440, 260};
  spec.secureField = true;
  spec.buttons = {platform::sim::PromptButton{.title = "OK"}};
  const auto id = mac->raisePrompt(spec);
  const auto tab = openAsTab(id, phone);
  ASSERT_TRUE(tab);
  EXPECT_TRUE(tabs->promptReturns.get().empty()) << "the phone had no tab in focus";
  EXPECT_TRUE(logged("aviso de 'SecurityAgent' aberto como janela (aba " + std::to_string(tab->id) +
                     ") para phone · pedido de senha, respondido no aparelho"));
}

// The prompt picture each viewer receives: shrunk to its screen only with the switch on, when
// the viewer reported a screen and the result is smaller.
class PromptPictureTest : public SystemPromptsTest {
 protected:
  bool limits = true;
  void SetUp() override {
    trials.limitsPromptPixels = limits;
    SystemPromptsTest::SetUp();
  }
  // The picture of the prompt's notice as the viewer last received it, and as the watch captured it.
  std::optional<std::string> pictureTo(ViewerId viewer) const {
    const auto notice = lastOf(viewer, "system_prompt");
    if (!notice || !notice->contains("image")) return std::nullopt;
    return std::string(notice->at("image").as_string());
  }
  std::string captured(platform::WindowNumber id) const {
    const auto shown = engine->component<SystemPromptWatch>()->shown(int64_t(id));
    EXPECT_TRUE(shown && shown->image);
    return shown && shown->image ? Base64::encode(std::span<const uint8_t>(*shown->image)) : std::string();
  }
  void withScreen(ViewerId viewer, double width, double height) {
    engine->core().withViewer(viewer, [&](Viewer& v) { v.screen = Viewer::Size{width, height}; });
  }
};

class PromptPictureOffTest : public PromptPictureTest {
 protected:
  void SetUp() override {
    limits = false;
    PromptPictureTest::SetUp();
  }
};

TEST_F(PromptPictureTest, APromptPictureIsShrunkToEachScreenThatWasReported) {
  constexpr ViewerId unnamed = 3;
  connect(phone, "phone");
  withScreen(phone, 160, 300);
  connect(tablet, "tablet");
  channel->authenticate(unnamed);
  withScreen(unnamed, 160, 300);
  startWithViewers(3);
  const auto id = raise("CoreServicesUIAgent", platform::Rect{300, 300, 400, 180});
  driver->runFor(std::chrono::milliseconds(1500));
  const std::string full = captured(id);
  ASSERT_FALSE(full.empty());

  EXPECT_EQ(pictureTo(tablet), full) << "no screen reported: the picture as captured";
  const auto small = pictureTo(phone);
  ASSERT_TRUE(small);
  EXPECT_LT(small->size(), full.size());
  EXPECT_EQ(pictureTo(unnamed), small);
  const auto fullBytes = Base64::decode(full)->size(), smallBytes = Base64::decode(*small)->size();
  const std::string sizes =
      " · " + std::to_string(fullBytes / 1024) + " → " + std::to_string(smallBytes / 1024) + " kB";
  EXPECT_TRUE(logged("aviso do sistema " + std::to_string(id) + " · imagem limitada à tela de phone" + sizes));
  EXPECT_TRUE(logged("aviso do sistema " + std::to_string(id) + " · imagem limitada à tela de dispositivo" + sizes));
  EXPECT_TRUE(logsStartingWith("aviso do sistema " + std::to_string(id) + " · imagem limitada à tela de tablet").empty());
  // Only the picture changes.
  auto shrunk = *lastOf(phone, "system_prompt"), whole = *lastOf(tablet, "system_prompt");
  shrunk.erase("image");
  whole.erase("image");
  EXPECT_EQ(shrunk, whole);
}

TEST_F(PromptPictureOffTest, WithTheSwitchOffEveryViewerGetsThePictureAsCaptured) {
  connect(phone, "phone");
  withScreen(phone, 160, 300);
  startWithViewers(1);
  const auto id = raise("CoreServicesUIAgent", platform::Rect{300, 300, 400, 180});
  driver->runFor(std::chrono::milliseconds(1500));
  EXPECT_EQ(pictureTo(phone), captured(id));
  for (const auto& line : logs()) EXPECT_EQ(line.find(" · imagem limitada à tela de "), std::string::npos) << line;
}

// ---- A window's verdict before it becomes a tab ------------------------------------------

TEST_F(SystemPromptsTest, AWindowFloatsOrOpensAsATabByItsVerdictAndAnIncompleteOneIsAwaitedQuietly) {
  const auto error = mac->loadScene(boost::json::parse(R"({
    "hostPid": 500,
    "displays": [{"id": 1, "name": "Monitor", "main": true, "origin": [0, 0],
                  "modes": [{"points": [1600, 1000], "pixels": [1600, 1000], "refresh": 60, "current": true}]}],
    "apps": [{"bundleId": "com.test.Painter", "name": "Painter", "policy": "regular",
              "running": {"pid": 700, "frontmost": true},
              "windows": [
                {"number": 1, "title": "Canvas", "bounds": [100, 100, 800, 600]},
                {"number": 2, "title": "Colors", "bounds": [950, 100, 200, 80], "layer": 3,
                 "subrole": "AXFloatingWindow", "titleBar": true, "buttons": {"minimize": "disabled"}},
                {"number": 3, "title": "Tip", "bounds": [950, 300, 100, 80],
                 "buttons": {"minimize": "disabled"}}]},
             {"bundleId": "com.test.Sketch", "name": "Sketch", "policy": "regular",
              "running": {"pid": 710},
              "windows": [{"number": 4, "title": "Sheet", "bounds": [100, 100, 400, 300]}]}]
  })"));
  ASSERT_FALSE(error) << *error;
  int opened = 0;
  const auto wait = [&](int64_t id, int64_t pid, std::string app) {
    AppWindow w;
    w.id = id;
    w.pid = pid;
    w.app = std::move(app);
    prompts->awaitVerdict(w, HostClock::now() + std::chrono::milliseconds(2500), 1, [&] { ++opened; });
  };

  wait(2, 700, "Painter");
  driver->runFor(std::chrono::seconds(3));
  EXPECT_EQ(opened, 0) << "a settled tool floats over its app's tab";
  EXPECT_TRUE(logged("janela 2 de 'Painter' · minimizar desligado · ferramenta · não abre aba (flutuante, 1 "
                     "leitura(s))"));

  wait(3, 700, "Painter");
  driver->runFor(std::chrono::seconds(3));
  EXPECT_EQ(opened, 1) << "a dialog too narrow to float opens as a tab";
  EXPECT_TRUE(logsStartingWith("janela 3 de").empty()) << "and says nothing";

  // A window that is gone reads as no window at every try: one waiting line, then the tab opens at the deadline.
  wait(99, 710, "Sketch");
  driver->runFor(std::chrono::seconds(4));
  EXPECT_EQ(opened, 2);
  EXPECT_EQ(countLogged("janela 99 de 'Sketch' · veredito ainda incompleto · esperando antes de abrir aba"), 1);
  const auto last = logsStartingWith("janela 99 de 'Sketch' · sem veredito completo em ");
  ASSERT_EQ(last.size(), 1u);
  EXPECT_TRUE(last[0].ends_with(" leitura(s) · abre como aba")) << last[0];
  EXPECT_NE(last[0], "janela 99 de 'Sketch' · sem veredito completo em 1 leitura(s) · abre como aba")
      << "it was read again until the deadline";
}

// In real time: the 0.15 s pause before a verdict is read again runs on the shared user-initiated
// queue, so while that queue is held an incomplete verdict is not read again, and the window does
// not open even past its deadline; once the queue is free the reading resumes and it opens.
class VerdictRetryLevel : public SystemPromptsTest {
 protected:
  std::unique_ptr<std::thread> pool;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> guard;

  VerdictRetryLevel() { driver.reset(); }
  void SetUp() override {
    SystemPromptsTest::SetUp();
    guard.emplace(boost::asio::make_work_guard(ctx));
    pool = std::make_unique<std::thread>([this] { ctx.run(); });
  }
  void TearDown() override {
    engine->stop();
    guard.reset();
    ctx.stop();
    pool->join();
  }
};

TEST_F(VerdictRetryLevel, TheNextReadingWaitsOnTheSharedUserInitiatedQueue) {
  ASSERT_FALSE(HostClock::isVirtual());
  std::promise<void> holding, release;
  auto let = release.get_future().share();
  boost::asio::post(GlobalQueue::executor(ctx, QueuePriority::userInitiated), [&holding, let] {
    holding.set_value();
    let.wait();
  });
  ASSERT_EQ(holding.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);

  std::atomic<int> opened{0};
  AppWindow gone;  // no such window: every reading finds none, so it is read again until the deadline
  gone.id = 99;
  gone.pid = 710;
  gone.app = "Sketch";
  boost::asio::post(ctx, [&] {
    prompts->awaitVerdict(gone, HostClock::now() + std::chrono::milliseconds(200), 1, [&] { ++opened; });
  });
  const auto waitFor = [&](const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return done();
  };
  ASSERT_TRUE(waitFor([&] {
    return logged("janela 99 de 'Sketch' · veredito ainda incompleto · esperando antes de abrir aba");
  }));
  // Past the deadline, with the queue held: not read again, not opened.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(opened.load(), 0);
  EXPECT_TRUE(logsStartingWith("janela 99 de 'Sketch' · sem veredito completo em ").empty());
  release.set_value();
  ASSERT_TRUE(waitFor([&] { return opened.load() == 1; }));
  EXPECT_EQ(logsStartingWith("janela 99 de 'Sketch' · sem veredito completo em 2 leitura(s)").size(), 1u);
}

// ---- Panels ---------------------------------------------------------------------------

class FilePanelsTest : public SystemPromptsTest {
 protected:
  int64_t pid = 0;
  int64_t document = 0;
  std::shared_ptr<Tab> tab;

  void SetUp() override {
    SystemPromptsTest::SetUp();
    connect(phone, "phone");
    connect(tablet, "tablet");
    channel->setFeatures(phone, {ViewerFeature::filePanel});
    tab = documentTab({phone, tablet});
    pid = tab->info->pid;
    document = tab->info->id;
  }
  bool frozen() const { return tab->state.read([](const Tab::State& s) { return s.frozen; }); }
  // The app starts a save panel (a window of its own, or a sheet) and the engine notes it.
  int64_t openSavePanel(bool sheet) {
    prompts->panelStarting(pid);
    platform::sim::FilePanelSpec spec;
    spec.pid = platform::Pid(pid);
    spec.save = true;
    spec.sheet = sheet;
    spec.folder = std::filesystem::temp_directory_path().string();
    spec.name = "Note.txt";
    const auto n = mac->showFilePanel(spec);
    EXPECT_TRUE(n);
    AXWindowTraits traits;
    traits.identifier = "save-panel";
    traits.role = sheet ? "AXSheet" : "AXWindow";
    if (sheet) {
      AppSheet created;
      created.id = int64_t(*n);
      created.pid = pid;
      created.app = "TextPad";
      created.parentWindowId = document;
      created.traits = traits;
      prompts->noteSheet(created);
    } else {
      AppWindow created;
      created.id = int64_t(*n);
      created.pid = pid;
      created.app = "TextPad";
      created.traits = traits;
      prompts->notePanelWindow(created);
    }
    prompts->panelPassed(pid);
    return int64_t(*n);
  }
};

TEST_F(FilePanelsTest, ASavePanelIsOfferedOnlyWithTheFeatureWhileTheTabHoldsAndIsAnsweredAndClosed) {
  startWithViewers(2);
  const int64_t panel = openSavePanel(false);
  EXPECT_TRUE(frozen()) << "the tab holds while the panel is offered";
  driver->runFor(std::chrono::milliseconds(500));
  const auto notices = [&](ViewerId v) {
    std::vector<boost::json::object> out;
    for (const auto& o : channel->objectsTo(v))
      if (o.at("type").as_string() == "file_panel") out.push_back(o);
    return out;
  };
  const auto offered = notices(phone);
  ASSERT_EQ(offered.size(), 2u);
  EXPECT_EQ(offered[0].at("panel").as_int64(), panel);
  EXPECT_TRUE(offered[0].at("pending").as_bool());
  EXPECT_FALSE(offered[1].contains("pending"));
  EXPECT_EQ(offered[1].at("name").as_string(), "Note.txt");
  EXPECT_TRUE(notices(tablet).empty()) << "a viewer without the feature is told nothing";

  handle(phone, client::FilePanel{"r1", panel, FilePanelAction{FilePanelAction::Cancel{}}});
  driver->runFor(std::chrono::seconds(3));
  const auto result = lastOf(phone, "file_panel_result");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->at("id").as_string(), "r1");
  EXPECT_FALSE(result->contains("error"));
  ASSERT_TRUE(lastOf(phone, "file_panel_closed"));
  EXPECT_EQ(lastOf(phone, "file_panel_closed")->at("panel").as_int64(), panel);
  EXPECT_FALSE(frozen()) << "the tab thaws after the panel closed";
  EXPECT_TRUE(prompts->filePanels.get().empty());
}

TEST_F(FilePanelsTest, APanelThatVanishesSilentlyIsClosedAtTheSecondMissedCheck) {
  startWithViewers(2);
  const int64_t panel = openSavePanel(false);
  driver->runFor(std::chrono::milliseconds(100));
  // The panel goes without any destruction notice reaching the engine.
  ASSERT_TRUE(mac->closeWindowSilently(platform::WindowNumber(panel)));
  driver->runFor(std::chrono::milliseconds(1500));
  EXPECT_FALSE(lastOf(phone, "file_panel_closed")) << "one missed check is not enough";
  driver->runFor(std::chrono::milliseconds(1000));
  EXPECT_TRUE(lastOf(phone, "file_panel_closed"));
  EXPECT_TRUE(logged("painel de arquivo de 'TextPad' sumiu sem aviso do Accessibility · dado como fechado"));
}

TEST_F(FilePanelsTest, APanelClosedBeforeItsDetailsYieldsNoFullNotice) {
  startWithViewers(2);
  const int64_t panel = openSavePanel(false);
  EXPECT_TRUE(prompts->panelClosed(panel));
  EXPECT_FALSE(prompts->panelClosed(panel)) << "a panel closes once";
  driver->runFor(std::chrono::seconds(2));
  std::vector<std::string> panelTypes;
  for (const auto& type : channel->typesTo(phone))
    if (type.starts_with("file_panel")) panelTypes.push_back(type);
  EXPECT_EQ(panelTypes, (std::vector<std::string>{"file_panel", "file_panel_closed"}));
  EXPECT_TRUE(lastOf(phone, "file_panel")->at("pending").as_bool());
}

TEST_F(FilePanelsTest, ALateViewerIsOfferedEachPanelOnceAndAClosedPanelAnswersItsPendingApprovalsGone) {
  startWithViewers(2);
  connect(rodazi, "rodazi", true);
  const int64_t panel = openSavePanel(false);
  driver->runFor(std::chrono::milliseconds(500));
  const auto panelTypes = [&](ViewerId v) {
    std::vector<std::string> out;
    for (const auto& o : channel->objectsTo(v))
      if (o.at("type").as_string().starts_with("file_panel"))
        out.push_back(std::string(o.at("type").as_string()) + (o.contains("pending") ? " pending" : ""));
    return out;
  };
  ASSERT_TRUE(panelTypes(tablet).empty());

  // Without the feature a focus offers nothing; once declared, the panel comes once however often it focuses.
  prompts->reofferFilePanels(tablet, tab->id);
  prompts->reofferFilePanels(rodazi, tab->id);
  driver->runFor(std::chrono::milliseconds(300));
  EXPECT_TRUE(panelTypes(tablet).empty());
  EXPECT_TRUE(panelTypes(rodazi).empty()) << "the assistant is never re-offered a person's panel";
  channel->setFeatures(tablet, {ViewerFeature::filePanel});
  prompts->reofferFilePanels(tablet, tab->id);
  prompts->reofferFilePanels(tablet, tab->id);
  driver->runFor(std::chrono::milliseconds(500));
  EXPECT_EQ(panelTypes(tablet), (std::vector<std::string>{"file_panel pending", "file_panel"}));

  // A departed asker's approval goes without an answer; the panel's own are answered gone when it closes.
  prompts->filePanelApprovals.with([&](auto& approvals) {
    approvals["file-panel-mine"] = FilePanelApprovalRequest{rodazi, "mine", panel,
                                                            FilePanelAction{FilePanelAction::Discard{}}, HostClock::now()};
    approvals["file-panel-theirs"] = FilePanelApprovalRequest{tablet, "theirs", panel,
                                                              FilePanelAction{FilePanelAction::Discard{}}, HostClock::now()};
  });
  prompts->forgetFilePanelViewer(tablet);
  EXPECT_EQ(prompts->filePanels.get().at(panel).notified, (std::vector<ViewerId>{phone}));
  EXPECT_TRUE(prompts->panelClosed(panel));
  driver->runFor(std::chrono::milliseconds(100));
  const auto gone = lastOf(rodazi, "file_panel_result");
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->at("id").as_string(), "mine");
  EXPECT_EQ(gone->at("error").as_string(), "panel_gone");
  EXPECT_FALSE(lastOf(tablet, "file_panel_result")) << "the departed viewer is not answered";
  EXPECT_FALSE(lastOf(tablet, "file_panel_closed")) << "nor told of the closing";
  EXPECT_TRUE(lastOf(phone, "file_panel_closed"));
  EXPECT_TRUE(prompts->filePanelApprovals.get().empty());
}

TEST_F(FilePanelsTest, APanelWithoutATabIsRecordedWatchedAndClosedButOfferedToNobody) {
  startWithViewers(2);
  prompts->notePanel(FilePanel{FilePanel::Kind::open, FilePanel::Shape::window, "Open"}, 7777, "TextPad", pid,
                     std::nullopt);
  driver->runFor(std::chrono::milliseconds(500));
  ASSERT_EQ(prompts->filePanels.get().count(7777), 1u);
  EXPECT_FALSE(prompts->filePanels.get().at(7777).offered);
  EXPECT_TRUE(prompts->filePanels.get().at(7777).notified.empty());
  EXPECT_FALSE(lastOf(phone, "file_panel"));
  // The stand-in Mac has no such panel: the watch closes it at its second look.
  driver->runFor(std::chrono::milliseconds(2500));
  EXPECT_TRUE(prompts->filePanels.get().empty());
  EXPECT_TRUE(logged("painel de arquivo de 'TextPad' sumiu sem aviso do Accessibility · dado como fechado"));
  EXPECT_EQ(logsStartingWith("painel de arquivo fechado em 'TextPad'").size(), 1u);
  EXPECT_FALSE(lastOf(phone, "file_panel_closed"));
}

TEST_F(FilePanelsTest, ATabHoldsOnlyForAPanelSomeoneMayAnswerAndThawsByWhoStillWatchesIt) {
  startWithViewers(2);
  const auto focus = [&](ViewerId v, std::optional<int64_t> on) {
    engine->core().withViewer(v, [&](Viewer& r) { r.focusedTab = on; });
  };
  // Nobody takes panels on the device: the video never holds.
  channel->setFeatures(phone, {});
  prompts->panelStarting(pid);
  EXPECT_FALSE(frozen());
  prompts->panelPassed(pid);
  channel->setFeatures(phone, {ViewerFeature::filePanel});

  // A person asks to see a sheet on the video: it is no longer offered and the tab thaws.
  const int64_t sheet = openSavePanel(true);
  ASSERT_TRUE(frozen());
  handle(phone, client::FilePanel{"v", sheet, FilePanelAction{FilePanelAction::Video{}}});
  driver->runFor(std::chrono::milliseconds(300));
  EXPECT_FALSE(prompts->filePanels.get().at(sheet).offered);
  EXPECT_FALSE(frozen());
  ASSERT_TRUE(prompts->panelClosed(sheet));
  driver->runFor(std::chrono::seconds(1));

  // Watched by the assistant alone, a tab stays held while a panel is open, offered or not.
  connect(rodazi, "rodazi", true);
  const int64_t panel = openSavePanel(false);
  ASSERT_TRUE(frozen());
  focus(phone, std::nullopt);
  focus(tablet, std::nullopt);
  focus(rodazi, tab->id);
  prompts->forgetFilePanelViewer(phone);
  EXPECT_FALSE(prompts->filePanels.get().at(panel).offered) << "its last notified viewer left";
  EXPECT_TRUE(frozen()) << "only the assistant looks at it";
  // A person looks again: the next settle lets it go.
  focus(tablet, tab->id);
  prompts->settleFrozen(pid);
  EXPECT_FALSE(frozen());
  ASSERT_TRUE(prompts->panelClosed(panel));
  driver->runFor(std::chrono::seconds(1));

  // A tab the assistant holds is never held for a panel, and a held one lets go at the next settle.
  focus(phone, tab->id);
  prompts->panelStarting(pid);
  ASSERT_TRUE(frozen());
  engine->component<WindowTabs>()->ownership.with([&](TabOwnership<ViewerId>& o) { o.claim(tab->id, rodazi); });
  prompts->panelPassed(pid);
  EXPECT_FALSE(frozen()) << "the assistant holds it now";
  prompts->panelStarting(pid);
  EXPECT_FALSE(frozen());
  prompts->panelPassed(pid);
}

TEST_F(FilePanelsTest, ANonPanelWindowThawsAtOnceWithTheFrameHeldBack) {
  startWithViewers(2);
  prompts->panelStarting(pid);
  EXPECT_TRUE(frozen());
  prompts->panelPassed(pid);
  EXPECT_FALSE(frozen()) << "nothing was offered: the tab thaws at once";
  EXPECT_FALSE(std::ranges::any_of(logs(), [](const std::string& l) { return l.find("parado") != std::string::npos; }))
      << "no frame was missed, nothing is logged";
}

// A second creation while the tab is frozen keeps what the first held back.
TEST_F(FilePanelsTest, ASecondStartWhileFrozenKeepsTheFrameHeldBackForTheThaw) {
  startWithViewers(2);
  prompts->panelStarting(pid);
  auto pixels = std::make_shared<platform::PixelBuffer>();
  pixels->width = pixels->height = 8;
  pixels->bytesPerRow = 32;
  pixels->bytes.assign(8 * 32, 0x40);
  ASSERT_TRUE(tab->missesFrame(CaptureBuffer(pixels)));
  ASSERT_TRUE(tab->frozenFrame.get());
  prompts->panelStarting(pid);  // the app starts another window before the first is described
  EXPECT_TRUE(frozen());
  EXPECT_TRUE(tab->frozenFrame.get()) << "the frame held back for the thaw is kept";
  prompts->panelPassed(pid);
  EXPECT_FALSE(frozen());
  EXPECT_FALSE(std::ranges::any_of(logs(), [](const std::string& l) { return l.find("parado") != std::string::npos; }))
      << "the held-back frame is delivered, no fresh one is asked for";
}

TEST_F(FilePanelsTest, APersonsRequestsAreCheckedBeforeAnythingRuns) {
  startWithViewers(2);
  handle(phone, client::FilePanel{"a", std::nullopt, FilePanelAction{FilePanelAction::Cancel{}}});
  EXPECT_EQ(lastOf(phone, "file_panel_result")->at("error").as_string(), "no_panel");
  handle(phone, client::FilePanel{"b", 4242, FilePanelAction{FilePanelAction::Cancel{}}});
  EXPECT_EQ(lastOf(phone, "file_panel_result")->at("error").as_string(), "panel_gone");

  const int64_t panel = openSavePanel(false);
  prompts->filePanels.with([&](auto& panels) { panels.at(panel).busy = true; });
  handle(phone, client::FilePanel{"c", panel, FilePanelAction{FilePanelAction::Cancel{}}});
  driver->runFor(std::chrono::milliseconds(200));
  EXPECT_EQ(lastOf(phone, "file_panel_result")->at("error").as_string(), "busy");

  connect(rodazi, "rodazi", true);
  handle(rodazi, client::FilePanel{"d", panel, FilePanelAction{FilePanelAction::Cancel{}}});
  EXPECT_EQ(lastOf(rodazi, "file_panel_result")->at("error").as_string(), "not_her_panel");
  EXPECT_FALSE(lastOf(phone, "file_panel_result")->at("id").as_string() == "d")
      << "the assistant's answer never reaches the person's handler";
}

TEST_F(FilePanelsTest, TheOwnersAnswerDecidesOnceAndOnlyInTime) {
  startWithViewers(2);
  connect(rodazi, "rodazi", true);
  const int64_t panel = openSavePanel(false);
  const auto ask = [&](const std::string& key, std::string requestId) {
    prompts->filePanelApprovals.with([&](auto& approvals) {
      approvals[key] = FilePanelApprovalRequest{rodazi, std::move(requestId), panel,
                                                FilePanelAction{FilePanelAction::Discard{}}, HostClock::now()};
    });
  };
  ask("file-panel-late", "late");
  ask("file-panel-no", "no");
  driver->runFor(std::chrono::seconds(301));
  handle(phone, client::AgentAnswer{"file-panel-late", "Allow"});
  EXPECT_EQ(lastOf(rodazi, "file_panel_result")->at("error").as_string(), "expired");

  ask("file-panel-no", "no");
  handle(phone, client::AgentAnswer{"file-panel-no", "Deny"});
  EXPECT_EQ(lastOf(rodazi, "file_panel_result")->at("error").as_string(), "denied");
  const auto answers = channel->objectsTo(rodazi).size();
  handle(tablet, client::AgentAnswer{"file-panel-no", "Allow"});
  EXPECT_EQ(channel->objectsTo(rodazi).size(), answers) << "a second answer is ignored";
  EXPECT_TRUE(logged("resposta ao painel de arquivo sem pedido pendente · ignorada"));

  ask("file-panel-seat", "seat");
  handle(phone, client::AgentAnswer{"file-panel-seat", "Allow"});
  EXPECT_EQ(lastOf(rodazi, "file_panel_result")->at("error").as_string(), "not_driver")
      << "the assistant does not drive the Mac";
}

TEST_F(FilePanelsTest, HerPanelActionsThatTouchFilesAskTheOwnerLikeHerOtherQuestions) {
  startWithViewers(2);
  connect(rodazi, "rodazi", true);
  engine->component<WindowTabs>()->ownership.with([&](TabOwnership<ViewerId>& o) { o.claim(tab->id, rodazi); });
  engine->core().activeViewer.set(rodazi);
  const int64_t panel = openSavePanel(false);
  driver->runFor(std::chrono::milliseconds(300));

  handle(rodazi, client::FilePanel{"del", panel, FilePanelAction{FilePanelAction::Discard{}}});
  EXPECT_TRUE(logged("Rodazi pediu para apagar no painel de arquivo de 'TextPad' · perguntando ao dono"));
  const auto key = prompts->filePanelApprovals.read([](const auto& a) { return a.empty() ? std::string() : a.begin()->first; });
  ASSERT_TRUE(key.starts_with("file-panel-")) << key;
  // The question goes out through her relay, which leaves out the devices hiding her, and enters her turn.
  std::optional<boost::json::object> asked;
  for (const auto& b : channel->broadcasts())
    if (b.at("type").as_string() == "agent_event" && b.at("kind").as_string() == "question") asked = b;
  ASSERT_TRUE(asked);
  EXPECT_EQ(asked->at("id").as_string(), key);
  EXPECT_EQ(asked->at("options"), (boost::json::array{"Allow", "Deny"}));
  EXPECT_FALSE(lastOf(rodazi, "file_panel_result")) << "she waits for the owner";

  // A cancel needs nobody's leave.
  handle(rodazi, client::FilePanel{"stop", panel, FilePanelAction{FilePanelAction::Cancel{}}});
  driver->runFor(std::chrono::seconds(3));
  ASSERT_TRUE(lastOf(rodazi, "file_panel_result"));
  EXPECT_EQ(lastOf(rodazi, "file_panel_result")->at("id").as_string(), "stop");
}

// With the engine's own window input, which moves the real pointer: the owner's own input pauses her.
class FilePanelAnswerTest : public FilePanelsTest {
 protected:
  void SetUp() override {
    macWindowInput = true;
    FilePanelsTest::SetUp();
  }
};

TEST_F(FilePanelAnswerTest, TheOwnersAnswerResumesHerEntersHerHistoryAndClosesTheQuestionEverywhere) {
  startWithViewers(2);
  connect(rodazi, "rodazi", true);
  const int64_t panel = openSavePanel(false);
  auto* keeper = engine->component<PresenceKeeper>();
  ASSERT_TRUE(keeper);
  keeper->agentStarted();
  keeper->ownerInput();
  ASSERT_EQ(keeper->state().phase, OwnerPhase::ownerHasMac) << "the owner took the Mac while she acted";
  prompts->filePanelApprovals.with([&](auto& approvals) {
    approvals["file-panel-ask"] = FilePanelApprovalRequest{rodazi, "ask", panel,
                                                           FilePanelAction{FilePanelAction::Discard{}}, HostClock::now()};
  });
  handle(phone, client::AgentAnswer{"file-panel-ask", "Deny"});
  EXPECT_EQ(keeper->state().phase, OwnerPhase::agentActing) << "the answer resumes her";
  const auto history = engine->agentHistory().get();
  ASSERT_FALSE(history.entries.empty());
  EXPECT_EQ(history.entries.back().kind, "answered");
  EXPECT_EQ(history.entries.back().id, "file-panel-ask");
  EXPECT_EQ(history.entries.back().text, "Deny");
  // Every device closes the question.
  const auto told = channel->broadcasts();
  ASSERT_FALSE(told.empty());
  EXPECT_EQ(told.back().at("type").as_string(), "agent_event");
  EXPECT_EQ(told.back().at("kind").as_string(), "answered");
  EXPECT_EQ(told.back().at("id").as_string(), "file-panel-ask");
  EXPECT_EQ(lastOf(rodazi, "file_panel_result")->at("error").as_string(), "denied");
}

TEST_F(FilePanelsTest, OnlyTheOwnersDevicesThatShowHerAnswerHerPanelQuestions) {
  startWithViewers(2);
  connect(rodazi, "rodazi", true);
  const int64_t panel = openSavePanel(false);
  prompts->filePanelApprovals.with([&](auto& approvals) {
    approvals["file-panel-hidden"] = FilePanelApprovalRequest{rodazi, "hidden", panel,
                                                              FilePanelAction{FilePanelAction::Discard{}}, HostClock::now()};
  });
  const auto pending = [&] {
    return prompts->filePanelApprovals.read([](const auto& approvals) { return approvals.count("file-panel-hidden"); });
  };
  const auto answersToHer = channel->objectsTo(rodazi).size();

  // Her own connection cannot approve her request.
  handle(rodazi, client::AgentAnswer{"file-panel-hidden", "Allow"});
  EXPECT_TRUE(logged("Rodazi: agent answer vindo da conexão dela · recusado (só o dono manda)"));
  EXPECT_EQ(pending(), 1u);

  // A device she is hidden from is told so, and its answer decides nothing.
  engine->setRodaziHiddenDevices({"tablet"});
  handle(tablet, client::AgentAnswer{"file-panel-hidden", "Allow"});
  const auto refusal = lastOf(tablet, "agent_event");
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->at("kind").as_string(), "error");
  EXPECT_EQ(refusal->at("text").as_string(), "Rodazi is turned off for this device");
  EXPECT_EQ(pending(), 1u);
  EXPECT_EQ(channel->objectsTo(rodazi).size(), answersToHer) << "nothing was decided for her";

  // The phone, which shows her, decides.
  handle(phone, client::AgentAnswer{"file-panel-hidden", "Deny"});
  EXPECT_EQ(pending(), 0u);
  EXPECT_EQ(lastOf(rodazi, "file_panel_result")->at("error").as_string(), "denied");
}

}  // namespace

}  // namespace corvane::test
