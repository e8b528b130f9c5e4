// The device's tab front in virtual time: adopting the host's lists, the
// awaiting-frame watchdog, getting a tab back after a reconnect, opening,
// closing and scaling tabs, the viewer announcement, the microphone flags and
// the desk with its cache.
#include <png.h>

#include <filesystem>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/Wire/ClientMessage.h"
#include "MirrorClientTestKit.h"
#include "TethraKit/Client/KitBackground.h"
#include "TethraKit/Video/DecodingDisplayLayer.h"
#include "TethraKit/Video/VideoIntake.h"
#include "platform/UserDefaults.h"

using namespace mirrorclienttest;
using namespace std::chrono_literals;

namespace {

class TabFront : public MirrorClientTest {
 protected:
  void SetUp() override {
    MirrorClientTest::SetUp();
    driver = std::make_unique<corvane::VirtualTimeDriver>(main);
    watch(*client);
  }
  void TearDown() override {
    client.reset();
    driver.reset();
    corvane::HostClock::useRealTime();
  }
  void watch(MirrorClient& c) {
    c.onSendForTests([this](const json::object& m) { sent.push_back(m); });
  }
  void hand(std::string_view text) {
    client->handleControl(text);
    driver->poll();
  }
  void runFor(corvane::HostClock::duration d) { driver->runFor(d); }
  // The Mac's list with the plain tab 1 and, in front, the floating prompt tab 5 of the kind.
  void handFloatingPromptInFront(corvane::PromptKind kind) {
    corvane::sm::Tabs list;
    list.active = 5;
    for (int64_t id : {1, 5}) {
      corvane::TabInfo info;
      info.id = id;
      info.app = "App";
      info.title = "Window " + std::to_string(id);
      info.windowId = id * 10;
      if (id == 5) {
        info.prompt = true;
        info.promptKind = kind;
      }
      list.items.push_back(info);
    }
    hand(encoded(list));
  }
  std::vector<std::string> sentTypes() const {
    std::vector<std::string> out;
    for (const auto& m : sent) out.emplace_back(m.at("type").as_string());
    return out;
  }
  long count(const std::string& line) {
    auto lines = clientLog();
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l == line; });
  }
  long countStarting(const std::string& prefix) {
    auto lines = clientLog();
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); });
  }
  long sentCount(const json::object& wanted) const { return std::count(sent.begin(), sent.end(), wanted); }
  std::string tagged(const std::string& text) const { return "[" + client->tag() + "] " + text; }
  static json::object activate(int64_t tab) { return {{"type", "tab"}, {"action", "activate"}, {"tabId", tab}}; }
  static json::object keyframe() { return {{"type", "keyframe"}}; }

  std::unique_ptr<corvane::VirtualTimeDriver> driver;
  std::vector<json::object> sent;
};

std::string tabsWith(int64_t active, std::initializer_list<int64_t> ids) {
  corvane::sm::Tabs tabs;
  tabs.active = active;
  for (auto id : ids) {
    corvane::TabInfo info;
    info.id = id;
    info.app = "App" + std::to_string(id);
    info.title = "Window " + std::to_string(id);
    info.windowId = id * 10;
    tabs.items.push_back(info);
  }
  return encoded(tabs);
}

}  // namespace

TEST_F(TabFront, AnAdoptedTabIsExpectedAndReaffirmedThreeTimesWhileNoFrameComes) {
  hand(tabsWith(1, {1, 2}));
  EXPECT_EQ(client->activeTabId(), 1);
  EXPECT_EQ(client->expectedTab(), 1);
  EXPECT_TRUE(client->isAwaitingActiveFrame());
  EXPECT_EQ(sent, (std::vector<json::object>{activate(1), keyframe()}));

  runFor(1999ms);
  EXPECT_EQ(countStarting(tagged("watchdog · reafirmando aba ")), 0);
  runFor(1ms);
  EXPECT_EQ(count(tagged("watchdog · reafirmando aba 1")), 1);
  runFor(4s);
  EXPECT_EQ(count(tagged("watchdog · reafirmando aba 1")), 3);
  runFor(20s);
  EXPECT_EQ(count(tagged("watchdog · reafirmando aba 1")), 3);
  EXPECT_EQ(sentCount(activate(1)), 4);
  EXPECT_EQ(sentCount(keyframe()), 4);

  // The same list again moves nothing and adopts nothing.
  sent.clear();
  hand(tabsWith(1, {1, 2}));
  EXPECT_TRUE(sent.empty());
}

// An app that names its own tabs (a command) only reads the Mac's front: no
// tab is raised on the Mac for it, neither at the list nor by the watchdog,
// until it activates one itself.
TEST_F(TabFront, AHeldClientReadsTheFrontWithoutRaisingItOnTheMac) {
  client->holdsAutoActivation(true);
  hand(tabsWith(3, {3, 5}));
  EXPECT_EQ(client->activeTabId(), 3);
  EXPECT_EQ(client->expectedTab(), 3);
  EXPECT_EQ(sent, (std::vector<json::object>{keyframe()}));
  runFor(10s);
  EXPECT_EQ(sentCount(activate(3)), 0);
  EXPECT_EQ(countStarting(tagged("watchdog · ")), 0);

  // The tab the app names is the one the Mac hears of, and the only one.
  client->activateTab(5);
  hand(tabsWith(5, {3, 5}));
  EXPECT_EQ(client->activeTabId(), 5);
  EXPECT_EQ(sentCount(activate(5)), 1);
  EXPECT_EQ(sentCount(activate(3)), 0);
}

TEST_F(TabFront, ThePausedVideoIsNotReaffirmedAndNoTabStopsTheWatchdog) {
  client->setVideoPaused(true);
  hand(tabsWith(1, {1}));
  runFor(10s);
  EXPECT_EQ(countStarting(tagged("watchdog · ")), 0);

  client->setVideoPaused(false);
  hand(tabsWith(2, {1, 2}));
  runFor(2s);
  EXPECT_EQ(count(tagged("watchdog · reafirmando aba 2")), 1);
  client->activeFrameArrived();  // the first frame ends the reaffirmations
  runFor(10s);
  EXPECT_EQ(count(tagged("watchdog · reafirmando aba 2")), 1);

  hand(tabsWith(1, {1, 2}));
  hand(R"({"type":"tabs","items":[]})");  // an empty list: no tab, the watchdog ends
  EXPECT_EQ(client->activeTabId(), -1);
  EXPECT_EQ(client->expectedTab(), -1);
  EXPECT_FALSE(client->isAwaitingActiveFrame());
  runFor(10s);
  EXPECT_EQ(countStarting(tagged("watchdog · ")), 1);  // only the one for tab 2 before its frame
}

TEST_F(TabFront, AReconnectedTabInTheFirstListKeepsTheFrontForTwoAndAHalfSeconds) {
  hand(tabsWith(2, {1, 2}));
  sent.clear();
  MirrorClientProbe::armReactivation(*client, 2);
  EXPECT_EQ(count(tagged("reativando aba 2 após reconectar")), 1);
  EXPECT_EQ(sent.front(), activate(2));

  hand(tabsWith(1, {1, 2}));
  EXPECT_EQ(count(tagged("aba 2 voltou")), 1);
  EXPECT_EQ(count(tagged("lista do Mac nomeia a aba 1 · fica a aba 2, que está voltando")), 1);
  EXPECT_EQ(client->activeTabId(), 2);
  EXPECT_EQ(client->reconnectGeneration(), 1);
  // The front did not move, yet the tab is adopted again once.
  EXPECT_EQ(count(tagged("aguardando quadro da aba ativa 2")), 2);

  runFor(2s);
  hand(tabsWith(1, {1, 2}));
  EXPECT_EQ(client->activeTabId(), 2);
  runFor(600ms);
  hand(tabsWith(1, {1, 2}));
  EXPECT_EQ(client->activeTabId(), 1);
  EXPECT_FALSE(MirrorClientProbe::returningTab(*client));
  runFor(5s);
  EXPECT_EQ(countStarting(tagged("aba 2 não voltou")), 0);  // the deadline was cancelled
}

TEST_F(TabFront, ATabTheMacClosedIsGivenUpAfterTwoAndAHalfSecondsWithTheNewestList) {
  hand(tabsWith(2, {1, 2}));
  MirrorClientProbe::armReactivation(*client, 2);
  hand(tabsWith(1, {1}));
  hand(tabsWith(3, {1, 3}));
  hand(tabsWith(1, {1, 3, 4}));
  EXPECT_EQ(client->tabs().size(), 2u);  // held back: the old list stays
  EXPECT_EQ(client->activeTabId(), 2);
  ASSERT_TRUE(MirrorClientProbe::deferredTabs(*client));
  EXPECT_EQ(*MirrorClientProbe::deferredTabs(*client), json::parse(tabsWith(1, {1, 3, 4})).as_object());

  runFor(2499ms);
  EXPECT_EQ(countStarting(tagged("aba 2 não voltou")), 0);
  runFor(1ms);
  EXPECT_EQ(count(tagged("aba 2 não voltou · lista do Mac vale")), 1);
  EXPECT_EQ(client->tabs().size(), 3u);
  EXPECT_EQ(client->activeTabId(), 1);
  EXPECT_EQ(client->reconnectGeneration(), 0);
}

TEST_F(TabFront, AHeldListOutlivesTheMessagesThatComeAfterIt) {
  hand(tabsWith(2, {1, 2}));
  MirrorClientProbe::armReactivation(*client, 2);
  hand(tabsWith(1, {1, 3, 4}));
  // Later messages are read where the held one was: none of them may show through it.
  for (int i = 0; i < 100; ++i) {
    hand(R"({"type":"cursor_shape","shape":")" + std::string(i % 2 ? "text" : "arrow") + R"("})");
    hand(R"({"type":"text_caret","tab":9,"seq":)" + std::to_string(i) +
         R"(,"location":1,"length":0,"start":{"x":0.5,"y":0.5,"h":0.1},"end":{"x":0.5,"y":0.5,"h":0.1}})");
    hand(R"({"type":"lock_state","locked":false,"unlock":true,"note":")" + std::string(40 + i, 'n') + R"("})");
  }
  ASSERT_TRUE(MirrorClientProbe::deferredTabs(*client));
  EXPECT_EQ(*MirrorClientProbe::deferredTabs(*client), json::parse(tabsWith(1, {1, 3, 4})).as_object());
  runFor(2500ms);
  EXPECT_EQ(client->tabs().size(), 3u);
  EXPECT_EQ(client->activeTabId(), 1);
}

TEST_F(TabFront, BusyAndGoneTabsEndTheReactivationAtOnce) {
  struct Case {
    const char* name;
    std::string notice;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"busy", encoded(sm::TabBusy{.windowId = 20, .device = "iPad"}), "aba 2 está com outro aparelho · reativação cancelada"},
      {"gone", encoded(sm::TabGone{.tab = 2}), "aba 2 não existe mais no Mac · lista do Mac vale já"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    client = MirrorClient::make(main, ConnectionRole::main);
    watch(*client);
    logStart = logSize();
    hand(tabsWith(2, {1, 2}));
    MirrorClientProbe::armReactivation(*client, 2);
    hand(tabsWith(3, {1, 3}));
    hand(c.notice);
    EXPECT_EQ(count(tagged(c.line)), 1);
    EXPECT_EQ(count(tagged("aba 2 não voltou · lista do Mac vale")), 1);
    EXPECT_EQ(client->activeTabId(), 3);
    runFor(5s);
    EXPECT_EQ(count(tagged("aba 2 não voltou · lista do Mac vale")), 1);
  }
}

TEST_F(TabFront, OpeningScalingAndTheViewportShareOneCounter) {
  MirrorClientProbe::setHostScaleBase(*client, std::nullopt);
  client->visibleAreaPixels({1179.6, 2556.2});
  client->openTab(40, true, false, 6);
  EXPECT_EQ(sent.back(), (json::object{{"type", "tab"}, {"action", "open"}, {"windowId", 40}, {"adapt", true},
                                       {"scale", 4}, {"width", 1179}, {"height", 2556}}));
  EXPECT_EQ(count(tagged("openTab windowId=40 adapt=true área=ok")), 1);

  EXPECT_EQ(client->setTabScale(4, 10), 1);
  EXPECT_EQ(sent.back().at("scale"), 4);
  EXPECT_EQ(client->setTabScale(4, 3), 2);
  EXPECT_EQ(client->sendViewport(), std::optional<int64_t>(3));
  EXPECT_EQ(client->setDesktopShape(true, {1179.5, 2556}), std::optional<int64_t>(4));
  EXPECT_EQ(sent.back(), (json::object{{"type", "desktop_shape"}, {"seq", 4}, {"on", true}, {"width", 1180},
                                       {"height", 2556}}));
  EXPECT_EQ(count(tagged("desktop no formato do aparelho · seq=4 · 1180x2556")), 1);

  // An area that is not a finite number is refused like an empty one.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  client->visibleAreaPixels({nan, 900});
  EXPECT_EQ(client->sendViewport(), std::nullopt);
  EXPECT_EQ(count(tagged("viewport IGNORADO · área nanx900")), 1);
  client->openTab(41, false);
  EXPECT_FALSE(sent.back().contains("width"));
  EXPECT_EQ(count(tagged("openTab windowId=41 adapt=false área=AUSENTE")), 1);
  EXPECT_EQ(client->setDesktopShape(true, {std::numeric_limits<double>::infinity(), 900}), std::nullopt);
  EXPECT_EQ(count(tagged("desktop no formato do aparelho · área vazia infx900, não enviado")), 1);
  EXPECT_EQ(client->setDesktopShape(true, {0.4, 900}), std::nullopt);
  EXPECT_EQ(client->viewportSeq(), 4);

  client->requestApps();
  EXPECT_EQ(sent.back(), (json::object{{"type", "list_apps"}, {"have", json::array{}}}));
  client->resetTabZoom(4);
  EXPECT_EQ(sent.back(), (json::object{{"type", "tab"}, {"action", "zoom"}, {"tabId", 4}, {"reset", true}}));
}

TEST_F(TabFront, TheDesktopShapeFollowsATurnOfTheDeviceAndEndsWithOnFalseAlone) {
  EXPECT_EQ(client->followDesktopShape({2556, 1179}), std::nullopt);  // not shaped: nothing to follow
  EXPECT_TRUE(sent.empty());
  ASSERT_EQ(client->setDesktopShape(true, {1179, 2556}), std::optional<int64_t>(1));
  // A new size that keeps the orientation is not followed; a turn is.
  EXPECT_EQ(client->followDesktopShape({1200, 2600}), std::nullopt);
  EXPECT_EQ(sent.size(), 1u);
  EXPECT_EQ(client->followDesktopShape({2556, 1179}), std::optional<int64_t>(2));
  EXPECT_EQ(sent.back(), (json::object{{"type", "desktop_shape"}, {"seq", 2}, {"on", true}, {"width", 2556},
                                       {"height", 1179}}));
  // Off sends the next number with "on" false alone and says so; nothing is followed after it.
  EXPECT_EQ(client->setDesktopShape(false, {2556, 1179}), std::optional<int64_t>(3));
  EXPECT_EQ(sent.back(), (json::object{{"type", "desktop_shape"}, {"seq", 3}, {"on", false}}));
  EXPECT_EQ(count(tagged("desktop no formato do aparelho · seq=3 · desligado")), 1);
  EXPECT_FALSE(client->desktopShaped());
  EXPECT_EQ(client->followDesktopShape({1179, 2556}), std::nullopt);
  EXPECT_EQ(client->viewportSeq(), 3);
}

TEST_F(TabFront, ClosingTheActiveTabMovesTheFrontToItsNeighbour) {
  hand(tabsWith(3, {1, 2, 3}));
  sent.clear();
  client->closeTab(3, true);
  EXPECT_EQ(client->activeTabId(), 2);
  EXPECT_EQ(client->expectedTab(), 2);
  EXPECT_EQ(sentTypes(), (std::vector<std::string>{"tab", "tab", "tab", "keyframe"}));
  EXPECT_EQ(sent[1], activate(2));

  sent.clear();
  client->closeTab(2, false);
  EXPECT_EQ(client->activeTabId(), -1);
  EXPECT_EQ(client->expectedTab(), -1);
  EXPECT_EQ(sent.size(), 1u);  // only the close

  sent.clear();
  client->closeTab(9, true);  // not listed: only the message
  EXPECT_EQ(client->tabs().size(), 1u);
  EXPECT_EQ(sent.size(), 1u);
}

TEST_F(TabFront, TheAnnouncementGoesInItsOrderAndDecodesOnTheHost) {
  const auto info = MirrorClient::viewerInfoMessage(30, ConnectionRole::main);
  auto types = [](const std::vector<json::object>& list) {
    std::vector<std::string> out;
    for (const auto& m : list) out.emplace_back(m.at("type").as_string());
    return out;
  };
  EXPECT_EQ(types(client->announcement(info)), (std::vector<std::string>{"pointer", "viewer_info", "limits"}));

  MirrorClientProbe::setHelloPaused(*client, true);
  auto resumed = client->announcement(std::nullopt);
  EXPECT_EQ(resumed.back(), (json::object{{"type", "video"}, {"paused", false}}));

  client->setQuality(StreamQuality::sharp);
  client->setAudioEnabled(true);
  corvane::DeviceNetwork net;
  net.interface = corvane::DeviceNetwork::Interface::wifi;
  net.hasIPv4 = true;
  client->network(net);
  client->setVideoPaused(true);
  sent.clear();
  client->announceViewer(info);
  EXPECT_EQ(sentTypes(), (std::vector<std::string>{"pointer", "viewer_info", "quality", "limits", "audio", "net", "video"}));
  for (const auto& m : sent) EXPECT_TRUE(corvane::ClientMessage::decode(m)) << json::serialize(m);

  auto local = MirrorClient::make(main, ConnectionRole::local);
  int localSent = 0;
  local->onSendForTests([&](const json::object&) { ++localSent; });
  local->announceViewer(info);
  EXPECT_EQ(localSent, 0);

  // Setters that send only on change, and those that always send.
  sent.clear();
  client->setQuality(StreamQuality::sharp);
  client->setLimits(client->limits());
  client->setMacPointerVisible(false);
  EXPECT_TRUE(sent.empty());
  client->setAudioEnabled(true);
  client->setVideoPaused(true);
  EXPECT_EQ(sentTypes(), (std::vector<std::string>{"audio", "video"}));
  EXPECT_EQ(countStarting(tagged("vídeo")) + countStarting(tagged("video")), 1);  // the same note logs once
}

TEST_F(TabFront, AClaimAndAFloatingCloseWithoutAReturnTabOnlyAskTheMac) {
  hand(tabsWith(5, {1, 5}));
  sent.clear();
  client->claimTab(7);
  EXPECT_EQ(sent, (std::vector<json::object>{{{"type", "tab"}, {"action", "claim"}, {"tabId", 7}}}));
  EXPECT_EQ(count(tagged("claim tab=7")), 1);
  // Without a tab to go back to, the Mac's next list settles the front: nothing changes here.
  const auto tabs = client->tabs();
  sent.clear();
  client->closeFloatingPrompt(5, std::nullopt);
  EXPECT_EQ(sent, (std::vector<json::object>{{{"type", "tab"}, {"action", "close"}, {"tabId", 5}}}));
  EXPECT_EQ(count(tagged("flutuante · fechar aba 5 no Mac")), 1);
  EXPECT_EQ(client->tabs(), tabs);
  EXPECT_EQ(client->activeTabId(), 5);
}

TEST_F(TabFront, TheWindowPlacementGoesOutOnlyWhileConnectedToAMacThatPlacesWindowsOnItsScreen) {
  auto authOk = [&](std::initializer_list<const char*> capabilities) {
    json::array names;
    for (auto c : capabilities) names.emplace_back(c);
    hand(json::serialize(json::object{{"type", "auth_ok"}, {"version", "1.0 (400)"}, {"capabilities", names}}));
  };
  const json::object onScreen{{"type", "window_place"}, {"virtual", false}};
  // Disconnected from a Mac that offers it: kept, not sent; the next authentication sends it.
  authOk({"windows.realScreen"});
  MirrorClientProbe::setConnected(*client, false);
  sent.clear();
  client->setWindowPlacement(WindowPlacement::realScreen);
  EXPECT_EQ(client->windowPlacement(), WindowPlacement::realScreen);
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(countStarting(tagged("lugar das janelas")), 0);
  authOk({"windows.realScreen"});
  EXPECT_EQ(sentCount(onScreen), 1);
  // Connected: a change is logged and sent; the same value again sends nothing.
  MirrorClientProbe::setConnected(*client, true);
  sent.clear();
  client->setWindowPlacement(WindowPlacement::virtualDisplay);
  EXPECT_EQ(sent, (std::vector<json::object>{{{"type", "window_place"}, {"virtual", true}}}));
  EXPECT_EQ(count(tagged("lugar das janelas · virtualDisplay")), 1);
  client->setWindowPlacement(WindowPlacement::virtualDisplay);
  EXPECT_EQ(sent.size(), 1u);
  // A Mac without the capability hears nothing of it, and neither logs.
  authOk({});
  MirrorClientProbe::setConnected(*client, true);
  sent.clear();
  client->setWindowPlacement(WindowPlacement::realScreen);
  EXPECT_EQ(sentCount(onScreen), 0);
  EXPECT_EQ(countStarting(tagged("lugar das janelas")), 1);
}

TEST_F(TabFront, LargeFramesAreAcknowledgedAtOnceOnlyWhileAutomaticQualityIsAskedAndOffered) {
  auto big = [&] { return client->videoIntake()->bigFramesNow(); };
  auto authOk = [&](std::initializer_list<const char*> capabilities) {
    json::array names;
    for (auto c : capabilities) names.emplace_back(c);
    hand(json::serialize(json::object{{"type", "auth_ok"}, {"version", "1.0 (400)"}, {"capabilities", names}}));
  };
  StreamLimits automatic = client->limits();
  automatic.wantsAuto = true;
  StreamLimits fixed = automatic;
  fixed.wantsAuto = false;

  client->setLimits(automatic);
  EXPECT_FALSE(big());  // asked for, not offered yet
  authOk({"auto"});
  EXPECT_TRUE(big());
  sent.clear();
  client->setLimits(automatic);  // equal ceilings: nothing sent, the mode stays
  EXPECT_TRUE(sent.empty());
  EXPECT_TRUE(big());
  client->setLimits(fixed);
  EXPECT_FALSE(big());
  EXPECT_EQ(sentTypes(), (std::vector<std::string>{"limits"}));
  client->setLimits(automatic);
  EXPECT_TRUE(big());
  authOk({"text.caret"});  // a host without the capability
  EXPECT_FALSE(big());
}

TEST_F(TabFront, BackInFrontAStuckDecoderIsFlushedAndAsksForAKeyframe) {
  MirrorClientProbe::adopt(*client, std::make_shared<RecordingLink>());
  auto layer = std::dynamic_pointer_cast<DecodingDisplayLayer>(client->videoIntake()->renderer()->layer());
  ASSERT_TRUE(layer);
  client->resumeVideo();  // a healthy decoder: nothing
  driver->poll();
  EXPECT_EQ(sentCount(keyframe()), 0);
  layer->requireFlush();
  client->resumeVideo();
  driver->poll();
  EXPECT_EQ(sentCount(keyframe()), 1);
  EXPECT_FALSE(layer->requiresFlushToResumeDecoding());
  client->resumeVideo();  // flushed now: nothing more
  driver->poll();
  EXPECT_EQ(sentCount(keyframe()), 1);
}

TEST_F(TabFront, TheMicWishIsKeptAndARefusalTurnsItOff) {
  auto defaults = platform::makeMemoryDefaults();
  KitDefaults::install(defaults);
  client->micPermissionSource(MicPermission::refusing());
  client->setMicWanted(true);
  EXPECT_TRUE(client->micWanted());
  EXPECT_TRUE(defaults->boolReading("mirror.micInput"));
  driver->poll();
  EXPECT_FALSE(client->micWanted());
  EXPECT_TRUE(client->micDenied());
  EXPECT_FALSE(defaults->boolReading("mirror.micInput"));
  EXPECT_EQ(count(tagged("microfone para o Mac · permissão negada")), 1);

  client->micPermissionSource(MicPermission::fixed(true));
  client->setMicWanted(true);
  driver->poll();
  EXPECT_TRUE(client->micWanted());
  EXPECT_FALSE(client->micDenied());
  client->setMicWanted(false);
  EXPECT_FALSE(defaults->boolReading("mirror.micInput"));
  KitDefaults::install(nullptr);
}

TEST_F(TabFront, TheMacsMicReportStopsTheDevicesMicrophoneWhateverItSays) {
  for (const char* report : {R"({"type":"mic","live":true})", R"({"type":"mic","live":false})", R"({"type":"mic"})"}) {
    MirrorClientProbe::setMicLive(*client, true);
    MirrorClientProbe::setMicOpening(*client, true);
    hand(report);
    EXPECT_FALSE(client->micLive()) << report;
    EXPECT_FALSE(MirrorClientProbe::micOpening(*client)) << report;
  }
}

TEST_F(TabFront, ASwitchedControlShowsAtOnceUntilTheMacAgreesOrTheRecheckPasses) {
  using Key = PendingToggles::Key;
  const std::string light = R"({"type":"control_center","wifi":{"on":true},"bluetooth":{"on":false},"sound":{},"appearance":{"dark":false}})";
  const std::string dark = R"({"type":"control_center","wifi":{"on":true},"bluetooth":{"on":false},"sound":{},"appearance":{"dark":true}})";
  hand(light);
  EXPECT_FALSE(client->shownToggle(Key::dark));

  // The Mac confirms 1 s after the switch: the pending value goes with that state.
  client->switchControl(Key::dark, true);
  EXPECT_TRUE(client->shownToggle(Key::dark));
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back().at("action"), "appearance");
  EXPECT_EQ(sent.back().at("dark"), true);
  runFor(1s);
  EXPECT_TRUE(client->shownToggle(Key::dark));  // the Mac still says light
  hand(dark);
  EXPECT_TRUE(client->pendingToggles().values.empty());
  EXPECT_TRUE(client->shownToggle(Key::dark));

  // A Mac that never confirms: its own value shows again at the re-check, with no new state.
  client->toggleControl(Key::wifi);
  EXPECT_FALSE(client->shownToggle(Key::wifi));
  runFor(3s);
  EXPECT_FALSE(client->shownToggle(Key::wifi));
  runFor(100ms);
  EXPECT_TRUE(client->pendingToggles().values.empty());
  EXPECT_TRUE(client->shownToggle(Key::wifi));

  // The re-check holds the client weakly: a client gone before it passes is left alone.
  client->toggleControl(Key::bluetooth);
  client.reset();
  runFor(4s);
}

TEST_F(TabFront, AnInstallThisDeviceAskedForEndsTheWishOnlyWhenItFails) {
  auto defaults = platform::makeMemoryDefaults();
  KitDefaults::install(defaults);
  client->micPermissionSource(MicPermission::fixed(true));
  MirrorClientProbe::setConnected(*client, true);
  struct Case {
    bool asked;
    std::string ending;
    bool wishKept;
  };
  for (const auto& c : {Case{true, R"("failed","reason":"timeout")", false}, Case{true, R"("cancelled")", false},
                        Case{false, R"("failed")", true}, Case{true, R"("ready")", true}}) {
    client->setMicWanted(true);
    driver->poll();
    sent.clear();
    if (c.asked) client->requestMicInstall();
    EXPECT_EQ(sentTypes(), c.asked ? std::vector<std::string>{"mic_install"} : std::vector<std::string>{});
    hand(R"({"type":"mic_install_state","state":"installing"})");
    EXPECT_TRUE(client->micSwitchOn()) << c.ending;  // an install under way shows the wish
    hand(R"({"type":"mic_install_state","state":)" + c.ending + "}");
    EXPECT_EQ(client->micWanted(), c.wishKept) << c.ending;
    EXPECT_EQ(defaults->boolReading("mirror.micInput"), c.wishKept) << c.ending;
    hand(R"({"type":"mic_install_state","state":"preparing"})");  // the next round starts from no request
    hand(R"({"type":"mic_install_state","state":"cancelled"})");
    EXPECT_EQ(client->micWanted(), c.wishKept) << c.ending;
  }
  EXPECT_EQ(count(tagged("microfone para o Mac · driver no Mac · failed · timeout")), 1);
  EXPECT_EQ(count(tagged("microfone para o Mac · driver no Mac · installing")), 4);
  KitDefaults::install(nullptr);
}

// The Mac repeats its last report word for word after the owner asked again: that report is this
// device's answer all the same, logged and acted on.
TEST_F(TabFront, AReportEqualToTheLastStillAnswersTheNewRequest) {
  auto defaults = platform::makeMemoryDefaults();
  KitDefaults::install(defaults);
  client->micPermissionSource(MicPermission::fixed(true));
  MirrorClientProbe::setConnected(*client, true);
  struct Case {
    std::string report;
    bool wishKept;
  };
  for (const auto& c : {Case{R"("failed","reason":"not_allowed")", false}, Case{R"("cancelled")", false},
                        Case{R"("ready")", true}}) {
    client->setMicWanted(true);
    driver->poll();
    const auto line = "{\"type\":\"mic_install_state\",\"state\":" + c.report + "}";
    hand(line);  // an install another device asked for: the wish stays
    EXPECT_TRUE(client->micWanted()) << c.report;
    client->requestMicInstall();
    ASSERT_TRUE(MirrorClientProbe::micInstallAsked(*client)) << c.report;
    hand(line);  // the same words again, now this device's answer
    EXPECT_FALSE(MirrorClientProbe::micInstallAsked(*client)) << c.report;
    EXPECT_EQ(client->micWanted(), c.wishKept) << c.report;
    EXPECT_EQ(defaults->boolReading("mirror.micInput"), c.wishKept) << c.report;
  }
  EXPECT_EQ(count(tagged("microfone para o Mac · driver no Mac · failed · not_allowed")), 2);
  EXPECT_EQ(count(tagged("microfone para o Mac · driver no Mac · ready")), 2);
  KitDefaults::install(nullptr);
}

// Tabs of apps named by bundle id: (tab id, bundle id); window ids are ten times the tab ids.
static std::string tabsOfApps(int64_t active, std::initializer_list<std::pair<int64_t, std::string>> tabs) {
  corvane::sm::Tabs list;
  list.active = active;
  for (const auto& [id, bundle] : tabs) {
    corvane::TabInfo info;
    info.id = id;
    info.app = bundle.substr(bundle.rfind('.') + 1);
    info.title = "Window " + std::to_string(id);
    info.windowId = id * 10;
    info.bundleId = bundle;
    list.items.push_back(info);
  }
  return encoded(list);
}

// The bounces of the apps the owner and the Mac open, from the request to the tab, the give-up or the
// 20 seconds; a superseded app's new tab does not take the front, and that is said with the client's tag.
TEST_F(TabFront, BouncingAppsFollowRequestsReportsArrivalsAndTime) {
  // The dock lines as they stand, with the client's tag where one is written.
  auto dockLines = [&] {
    ViewerLog::flush();
    std::ifstream in(ViewerLog::filePath(), std::ios::binary);
    in.seekg(std::streamoff(logStart));
    std::vector<std::string> lines;
    const std::string tag = "[" + client->tag() + "] ";
    for (std::string l; std::getline(in, l);) {
      auto dock = l.find("dock · ");
      if (dock == std::string::npos) continue;
      auto tagged = l.find(tag);
      lines.push_back(l.substr(tagged != std::string::npos && tagged < dock ? tagged : dock));
    }
    return lines;
  };
  auto keys = [&] {
    std::vector<std::string> out;
    for (const auto& a : client->bouncingApps().apps) out.push_back(a.key + (a.superseded ? " superseded" : ""));
    return out;
  };
  hand(tabsOfApps(1, {{1, "com.example.one"}}));
  ASSERT_EQ(client->activeTabId(), 1);

  // A desk item never bounces; opening a file with an app that has a tab does not either.
  client->openingRequested(std::string("desk:Report.pdf"), "Report.pdf", false);
  client->openingRequested(std::string("com.example.one"), "One", true);
  EXPECT_TRUE(keys().empty());
  // Asking to open that app itself bounces it, tab or not; a later request supersedes it.
  client->openingRequested(std::string("com.example.one"), "One", false);
  client->openingRequested(std::string("com.example.mail"), "Mail", false);
  client->openingRequested(std::string("com.example.notes"), "Notes", false);
  EXPECT_EQ(keys(), (std::vector<std::string>{"com.example.one superseded", "com.example.mail superseded",
                                              "com.example.notes"}));
  // The Mac's word on an app already asked for marks it and logs once; a repeat changes nothing.
  hand(R"({"type":"app_opening","name":"Notes","bundleId":"com.example.notes"})");
  hand(R"({"type":"app_opening","name":"Notes","bundleId":"com.example.notes"})");
  ASSERT_EQ(client->bouncingApps().apps.size(), 3u);
  EXPECT_TRUE(client->bouncingApps().apps[2].fromMac);

  // Mail's window comes and the Mac names it active: Mail was superseded, so the front stays on 1.
  sent.clear();
  hand(tabsOfApps(2, {{1, "com.example.one"}, {2, "com.example.mail"}}));
  EXPECT_EQ(client->activeTabId(), 1);
  EXPECT_EQ(keys(), (std::vector<std::string>{"com.example.one superseded", "com.example.notes"}));
  EXPECT_EQ(sentCount(activate(1)), 1);
  // The owner then picks Mail's tab: the yielded tabs are forgotten.
  client->activateTab(2);

  // Notes' window arrives at the front: it keeps bouncing until its first picture.
  hand(tabsOfApps(3, {{1, "com.example.one"}, {2, "com.example.mail"}, {3, "com.example.notes"}}));
  EXPECT_EQ(client->activeTabId(), 3);
  EXPECT_EQ(keys(), (std::vector<std::string>{"com.example.one superseded", "com.example.notes"}));

  // The Mac gives up on an app that is not bouncing: said all the same.
  hand(R"({"type":"app_opening","name":"Maps","bundleId":"com.example.maps","done":true})");
  // Every bounce ends 20 seconds after its first request.
  runFor(20s);
  EXPECT_TRUE(keys().empty());

  EXPECT_EQ(dockLines(), (std::vector<std::string>{
                             "dock · 'One' pedido pelo aparelho · pulando até abrir",
                             "dock · 'Mail' pedido pelo aparelho · pulando até abrir",
                             "dock · 'Notes' pedido pelo aparelho · pulando até abrir",
                             "dock · 'Notes' abrindo no Mac · pulando",
                             tagged("dock · o Mac nomeia a aba 2 · a frente fica na 1, pedida por último"),
                             "dock · aba 2 de um app pedido antes abriu · a frente fica na aba 1",
                             "dock · app virou aba fora da frente · parou de pular",
                             tagged("dock · aba 2 escolhida · esquece as abas cedidas [2]"),
                             "dock · 'Maps' não abriu · parou de pular",
                         }));
}

// A sleep of the device counts toward the 20 s bounce and the 2.5 s hold on a
// returning tab, as the time awake does: both are over when the device wakes.
TEST_F(TabFront, ASleepOfTheDeviceEndsABounceAndAReturningTabsHoldOnTime) {
  hand(tabsWith(2, {1, 2}));
  client->openingRequested(std::string("com.example.mail"), "Mail", false);
  ASSERT_EQ(client->bouncingApps().apps.size(), 1u);
  runFor(5s);
  driver->sleepMachine(15s);  // 20 s since the request, 5 of them awake
  driver->poll();
  EXPECT_TRUE(client->bouncingApps().empty());

  MirrorClientProbe::armReactivation(*client, 2);
  hand(tabsWith(1, {1, 2}));
  ASSERT_EQ(client->activeTabId(), 2);  // held: the tab that came back keeps the front
  ASSERT_TRUE(MirrorClientProbe::returningTab(*client));
  driver->sleepMachine(3s);
  hand(tabsWith(1, {1, 2}));
  EXPECT_EQ(client->activeTabId(), 1);
  EXPECT_FALSE(MirrorClientProbe::returningTab(*client));
}

// An open failure that names only a window stops the app that owns the window in the Mac's app list, and
// nothing when no app owns it; an app whose tab arrived at the front stops at that tab's first picture.
TEST_F(TabFront, AFailedWindowAndTheFrontsFirstPictureStopTheirAppsBounce) {
  auto keys = [&] {
    std::vector<std::string> out;
    for (const auto& a : client->bouncingApps().apps) out.push_back(a.key);
    return out;
  };
  hand(R"({"type":"apps","items":[{"bundleId":"com.example.mail","name":"Mail","pid":4,"windows":[{"id":70}]},
                                  {"bundleId":"com.example.notes","name":"Notes","pid":5,"windows":[{"id":80}]}]})");
  ASSERT_EQ(client->apps().size(), 2u);
  client->openingRequested(std::string("com.example.mail"), "Mail", false);
  client->openingRequested(std::string("com.example.maps"), "Maps", false);
  client->openingRequested(std::string("com.example.notes"), "Notes", false);
  ASSERT_EQ(keys().size(), 3u);

  hand(R"({"type":"open_failed","windowId":99,"reason":"gone"})");
  EXPECT_EQ(keys().size(), 3u) << "a window no app owns stops nothing";
  hand(R"({"type":"open_failed","windowId":70,"reason":"gone"})");
  EXPECT_EQ(keys(), (std::vector<std::string>{"com.example.maps", "com.example.notes"}));

  // Notes' tab arrives at the front: it bounces on until its first picture.
  hand(tabsOfApps(8, {{8, "com.example.notes"}}));
  ASSERT_EQ(client->activeTabId(), 8);
  EXPECT_EQ(keys(), (std::vector<std::string>{"com.example.maps", "com.example.notes"}));
  hand(R"({"type":"meta","tab":8,"width":640,"height":400})");
  client->videoIntake()->takeAwaited();
  driver->poll();
  EXPECT_EQ(keys(), (std::vector<std::string>{"com.example.maps"}));
  // Said once, in the kit's log as it stands, without the client's tag.
  ViewerLog::flush();
  std::ifstream in(ViewerLog::filePath(), std::ios::binary);
  in.seekg(std::streamoff(logStart));
  const std::string all{std::istreambuf_iterator<char>(in), {}};
  const std::string said = "dock · primeiro quadro · parou de pular";
  const auto at = all.find(said);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(all.find(said, at + 1), std::string::npos);
  EXPECT_EQ(all.find(tagged(said)), std::string::npos);
  // A second picture of the same stream stops nothing more.
  client->videoIntake()->takeAwaited();
  EXPECT_EQ(keys(), (std::vector<std::string>{"com.example.maps"}));
}

// Leaving a floating prompt tab sends the front back to its base tab, said as the prompt it was; a plain
// tab in front stays where it is.
TEST_F(TabFront, LeavingAFloatingPromptTabGoesBackToItsBaseAndSaysSo) {
  handFloatingPromptInFront(corvane::PromptKind::dialog);
  ASSERT_EQ(client->activeTabId(), 5);
  client->leaveFloatingTab(1, std::nullopt);
  EXPECT_EQ(client->activeTabId(), 1);
  EXPECT_EQ(count(tagged("flutuante saiu · a aba prompt 5 não fica na frente · volta à aba 1")), 1);
  // Tab 1 is no prompt: leaving again changes nothing and says nothing.
  client->leaveFloatingTab(5, std::nullopt);
  EXPECT_EQ(client->activeTabId(), 1);
  EXPECT_EQ(countStarting(tagged("flutuante saiu")), 1);
}

// With neither the base nor the front tab left to land on, the floating prompt leaves no tab in front, and
// the line names that answer as it does any other: the tab -1.
TEST_F(TabFront, LeavingAFloatingPromptTabWithNowhereToLandSaysTabMinusOne) {
  handFloatingPromptInFront(corvane::PromptKind::tool);
  ASSERT_EQ(client->activeTabId(), 5);
  client->leaveFloatingTab(7, 9);
  EXPECT_EQ(client->activeTabId(), MirrorTab::noActiveTab);
  EXPECT_EQ(count(tagged("flutuante saiu · a aba prompt 5 não fica na frente · volta à aba -1")), 1);
}

// Closing the floating prompt in front asks the Mac to close it and goes back to its base when that tab can
// take the front; a base that is itself a floating prompt leaves no tab in front.
TEST_F(TabFront, ClosingAFloatingPromptInFrontGoesBackToItsBaseWhenThatCanLand) {
  struct Case {
    const char* what;
    int64_t base;
    int64_t front;  // after the close
  };
  for (const auto& c : {Case{"a plain base", 1, 1}, Case{"a tool prompt base", 3, MirrorTab::noActiveTab},
                        Case{"the desktop", 0, 0}}) {
    corvane::sm::Tabs list;
    list.active = 5;
    for (int64_t id : {0, 1, 3, 5}) {
      corvane::TabInfo info;
      info.id = id;
      info.app = "App";
      info.title = "Window " + std::to_string(id);
      info.windowId = id * 10 + 1;
      if (id == 3 || id == 5) {
        info.prompt = true;
        info.promptKind = id == 3 ? corvane::PromptKind::tool : corvane::PromptKind::dialog;
      }
      list.items.push_back(info);
    }
    hand(encoded(list));
    // The front the last case went back to stays this device's choice: the prompt is brought forward again.
    MirrorClientProbe::setActiveTab(*client, 5);
    ASSERT_EQ(client->activeTabId(), 5) << c.what;
    sent.clear();
    client->closeFloatingPrompt(5, c.base);
    ASSERT_FALSE(sent.empty()) << c.what;
    EXPECT_EQ(sent.front().at("type"), "tab") << c.what;
    EXPECT_EQ(sent.front().at("action"), "close") << c.what;
    EXPECT_EQ(sent.front().at("tabId"), 5) << c.what;
    EXPECT_EQ(count(tagged("flutuante · fechar aba 5 no Mac · volta à aba " + std::to_string(c.base))), 1) << c.what;
    EXPECT_EQ(client->activeTabId(), c.front) << c.what;
    const auto& tabs = client->tabs();
    EXPECT_TRUE(std::none_of(tabs.begin(), tabs.end(), [](const MirrorTab& t) { return t.id == 5; })) << c.what;
  }
}

TEST_F(TabFront, TheDeskIsTakenInOnceAndServedFromItsCacheAfterARestart) {
  namespace fs = std::filesystem;
  const auto base = fs::path(::testing::TempDir()) / ("desk-cache-" + client->tag());
  fs::remove_all(base);
  const auto cache = HeavyCache::forMac("5F3C4A2E-0000-4000-8000-00000000AB12", base.string());
  MirrorClientProbe::setHeavyCache(*client, cache);

  corvane::DeskItemInfo item;
  item.name = "Report.pdf";
  item.path = "/Users/o/Desktop/Report.pdf";
  corvane::sm::Desk desk;
  desk.info.items = {item};
  const auto text = encoded(desk);
  const auto id = std::string(json::parse(text).at("id").as_string());
  hand(text);
  hand(text);
  EXPECT_EQ(client->desk().size(), 1u);
  ViewerLog::flush();
  auto all = [&] {
    ViewerLog::flush();
    std::ifstream in(ViewerLog::filePath(), std::ios::binary);
    in.seekg(std::streamoff(logStart));
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l.substr(l.find("mesa") == std::string::npos ? 0 : l.find("mesa")));
    return lines;
  };
  auto has = [&](const std::string& line) {
    auto lines = all();
    return std::count(lines.begin(), lines.end(), line);
  };
  EXPECT_EQ(has("mesa · itens iguais aos de antes · ignorados"), 1);
  // The first one was applied once, with its decoding and applying times.
  auto applied = all();
  EXPECT_EQ(std::count_if(applied.begin(), applied.end(),
                          [](const std::string& l) {
                            return l.starts_with("mesa · itens chegaram · 1 · decodificados fora em ") &&
                                   l.find(" ms · aplicados em ") != std::string::npos && l.ends_with(" ms");
                          }),
            1);
  KitBackground::drain();
  EXPECT_EQ(cache.read("desk.json"), std::optional<std::string>(text));
  EXPECT_EQ(fs::status(fs::path(cache.folder) / "desk.json").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  // A restarted client reads the cached desk and shows it when the Mac answers "same".
  MirrorClient::Setup setup;
  setup.heavyCache = cache;
  client = MirrorClient::make(main, ConnectionRole::main, std::move(setup));
  watch(*client);
  KitBackground::drain();
  driver->poll();
  client->requestDesk();
  EXPECT_EQ(sent.back(), (json::object{{"type", "desk"}, {"have", id}}));
  hand(encoded(corvane::sm::DeskSame{id}));
  EXPECT_EQ(has("mesa · igual à guardada · mostrada do cache"), 1);
  EXPECT_EQ(client->desk().size(), 1u);
  // The same answer again: the desk shown is the Mac's.
  hand(encoded(corvane::sm::DeskSame{id}));
  EXPECT_EQ(has("mesa · igual à do Mac · nada a baixar"), 1);

  // An id the client does not hold asks once for the whole desk.
  sent.clear();
  hand(encoded(corvane::sm::DeskSame{"0123456789abcdef"}));
  EXPECT_EQ(sent, (std::vector<json::object>{{{"type", "desk"}}}));
  EXPECT_FALSE(MirrorClientProbe::heavyState(*client).desk);
  EXPECT_FALSE(MirrorClientProbe::heavyState(*client).cachedDesk);
  fs::remove_all(base);
}

namespace {

uint32_t crc32Of(const uint8_t* data, std::size_t n) {
  uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < n; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

std::vector<uint8_t> tinyPng() {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = 2;
  image.height = 2;
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> pixels(16, 0x80);
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
  std::vector<uint8_t> out(size);
  EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr));
  out.resize(size);
  return out;
}

// The same picture whose header claims another size (with a valid checksum).
std::vector<uint8_t> claiming(std::vector<uint8_t> png, uint32_t width, uint32_t height) {
  auto put = [&](std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) png[at + i] = uint8_t(v >> (24 - 8 * i));
  };
  put(16, width);
  put(20, height);
  put(29, crc32Of(png.data() + 12, 17));  // over "IHDR" and its 13 bytes
  return png;
}

}  // namespace

TEST(KitImageCodec, PicturesTooLargeForTheDeviceDoNotDecode) {
  const auto& codec = ImageCodec::standard();
  auto small = codec.decode(tinyPng());
  ASSERT_TRUE(small);
  EXPECT_EQ(small->width, 2);
  EXPECT_EQ(small->rgba.size(), 16u);
  // Claims of 100,000 a side (40 GB of pixels) are refused from the header alone.
  EXPECT_FALSE(codec.decode(claiming(tinyPng(), 100000, 100000)));
  EXPECT_FALSE(codec.decode(claiming(tinyPng(), 16385, 1)));
  EXPECT_FALSE(codec.decode(claiming(tinyPng(), 8001, 8000)));  // above 64 megapixels
  EXPECT_TRUE(ImageCodec::fits(16384, 3906));
  EXPECT_FALSE(codec.decode(std::vector<uint8_t>{1, 2, 3}));
}
