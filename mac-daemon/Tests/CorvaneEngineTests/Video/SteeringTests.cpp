// The readings and settings by which a tab's encoder follows its viewers and
// their links: focused viewers, budgets, frame rates, quantiser ceilings, the
// automatic mode, and the routing of the viewers' stream settings.
#include <boost/json/parse.hpp>

#include <limits>

#include "CorvaneCore/Adapt/VideoBudget.h"
#include "CorvaneEngine/Sessions/DisplayWaker.h"
#include "CorvaneEngine/Input/TabFocus.h"
#include "SteeringFixture.h"

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

class SteeringReadings : public SteeringTest {};

TEST_F(SteeringReadings, FocusFallsBackToTheDriver) {
  build();
  focus(1, std::nullopt);
  EXPECT_TRUE(video->viewersFocused(5).empty()) << "nobody focuses and nobody drives";
  engine->core().activeViewer.set(ViewerId{1});
  EXPECT_EQ(video->viewersFocused(5), std::vector<ViewerId>{1}) << "the driver stands in";
  focus(2, 5);
  focus(3, 5);
  EXPECT_EQ(video->viewersFocused(5), (std::vector<ViewerId>{2, 3})) << "the focusing viewers, not the driver";
}

TEST_F(SteeringReadings, NominalBudgetCountsTheFullScaleSize) {
  build();
  focus(1, 0);
  auto shrunk = addTab({.id = 0, .width = 960, .height = 600, .capturedScale = 0.5});
  auto whole = addTab({.id = 1, .width = 1920, .height = 1200});
  auto small = addTab({.id = 2, .width = 960, .height = 600});
  focus(2, 1);
  focus(3, 2);
  const int64_t full = VideoBudget::bitrate(1920, 1200, 60, 8'000'000, 1.0, 250'000, 50'000'000);
  EXPECT_EQ(video->nominalBudget(*shrunk), full);
  EXPECT_EQ(video->nominalBudget(*whole), full);
  EXPECT_LT(video->nominalBudget(*small), full);
}

TEST_F(SteeringReadings, CeilingFollowsTheViewersKilobits) {
  struct Case {
    const char* name;
    std::optional<int64_t> maxKbps;
    int64_t width, height;
    int64_t expected;
  };
  const std::vector<Case> cases = {
      {"4,000 kbps", 4000, 1920, 1200, 4'000'000},
      {"no limit, a huge sharp picture", std::nullopt, 3840, 2160, 50'000'000},
  };
  build();
  int64_t id = 1;
  for (const auto& c : cases) {
    auto tab = addTab({.id = id, .width = c.width, .height = c.height});
    focus(ViewerId(id), id, StreamLimits(c.maxKbps, std::nullopt, 1.0, StreamPriority::balanced, false),
          StreamQuality::sharp);
    EXPECT_EQ(video->nominalBudget(*tab), c.expected) << c.name;
    ++id;
  }
}

TEST_F(SteeringReadings, LadderedBudgetKeepsTheFloor) {
  // 625,000 pixels at the reference rate: the nominal budget is the reference itself.
  build(steeringConfig(60, 700'000));
  auto tab = addTab({.id = 0, .width = 1000, .height = 625});
  focus(1, 0);
  EXPECT_EQ(video->nominalBudget(*tab), 700'000);
  EXPECT_EQ(video->ladderedBudget(*tab), 700'000);
  stepLadderDown(3);
  ASSERT_DOUBLE_EQ(video->governor.policy().ladder.factor(), 0.3);
  EXPECT_EQ(video->ladderedBudget(*tab), 250'000) << "210,000 raised to the floor";
}

TEST_F(SteeringReadings, GoodputCapsTheBudget) {
  build(steeringConfig(60, 700'000));
  auto tab = addTab({.id = 0, .width = 1000, .height = 625});
  focus(1, 0);
  struct Case {
    std::optional<int64_t> cap;
    int64_t capped;
  };
  for (const auto& c : std::vector<Case>{{std::nullopt, 700'000}, {400'000, 400'000}, {100'000, 250'000},
                                         {900'000, 700'000}}) {
    channel->cap = [&](int64_t) { return c.cap; };
    EXPECT_EQ(video->cappedBudget(*tab), c.capped) << (c.cap ? *c.cap : -1);
  }
}

TEST_F(SteeringReadings, ResolutionBudgetUsesTheProvenCapUnderTheBlindStartFix) {
  for (bool fix : {true, false}) {
    trials.fixesBlindStart = fix;
    build(steeringConfig(60, 700'000));
    auto tab = addTab({.id = 0, .width = 1000, .height = 625});
    focus(1, 0);
    channel->cap = [](int64_t) { return std::optional<int64_t>(300'000); };
    channel->proven = std::nullopt;
    channel->capQuestions = 0;
    EXPECT_EQ(video->resolutionBudget(*tab), fix ? 700'000 : 300'000) << fix;
    EXPECT_EQ(channel->capQuestions, 1) << "the goodput cap is asked either way";
    channel->proven = 500'000;
    EXPECT_EQ(video->resolutionBudget(*tab), fix ? 500'000 : 300'000) << fix;
    tabs->removeTab(0);
  }
}

TEST_F(SteeringReadings, FrameRateAndItsCap) {
  build(steeringConfig(30));
  auto tab = addTab({.id = 0});
  focus(1, 0, StreamLimits(std::nullopt, 24, 1.0, StreamPriority::balanced, false));
  const auto viewers = video->viewersFocused(0);
  EXPECT_EQ(video->effectiveFps(viewers), 24);
  EXPECT_EQ(video->fpsCap(viewers), std::nullopt) << "the top rung caps nothing";
  stepLadderDown(3);
  EXPECT_EQ(video->fpsCap(viewers), 20);
  EXPECT_EQ(video->captureFps(viewers), 20);
  channel->declaredFps = 15;
  EXPECT_EQ(video->effectiveFps(viewers), 15) << "the device's own maximum";
  EXPECT_EQ(video->captureFps(viewers), 15) << "a cap above the rate in force changes nothing";
}

TEST_F(SteeringReadings, FastOrSmoothViewersAreNeverCapped) {
  build();
  addTab({.id = 0});
  for (int rung = 0; rung < 6; ++rung) {
    focus(1, 0, StreamLimits::none(), StreamQuality::fast);
    EXPECT_EQ(video->fpsCap({1}), std::nullopt) << "fast at rung " << rung;
    focus(1, 0, StreamLimits(std::nullopt, std::nullopt, 1.0, StreamPriority::smooth, false));
    EXPECT_EQ(video->fpsCap({1}), std::nullopt) << "smooth at rung " << rung;
    stepLadderDown(1);
  }
  focus(1, 0, StreamLimits::none(), StreamQuality::sharp);
  EXPECT_EQ(video->fpsCap({1}), 20) << "sharp and balanced give up frame rate";
}

TEST_F(SteeringReadings, CaptureTargetStoresTheLadderScale) {
  build();
  auto tab = addTab({.id = 0, .width = 1000, .height = 625});
  focus(1, 0, StreamLimits(std::nullopt, std::nullopt, 0.5, StreamPriority::balanced, false));
  tab->state.with([](Tab::State& s) { s.resolution = ResolutionLadder(2, std::nullopt, std::nullopt); });
  EXPECT_EQ(video->captureTarget(*tab), 250);
  EXPECT_DOUBLE_EQ(tab->state.get().requestedScale, 0.5);
  EXPECT_EQ(video->captureTarget(*tab), DisplayWaker::captureTarget(1000, video->limits({1}), 0.5));
}

TEST_F(SteeringReadings, QuantiserCeilingByQuality) {
  build();
  auto tab = addTab({.id = 0});
  focus(1, 0);
  EXPECT_EQ(video->maxQP(*tab, StreamQuality::sharp), 26);
  EXPECT_EQ(video->maxQP(*tab, StreamQuality::balanced), 32);
  EXPECT_EQ(video->maxQP(*tab, StreamQuality::fast), std::nullopt);
  stepLadderDown(1);
  ASSERT_DOUBLE_EQ(video->governor.policy().ladder.factor(), 0.75);
  EXPECT_EQ(video->maxQP(*tab, StreamQuality::automatic), 32) << "factor 0.75, no goodput cap";
  channel->cap = [](int64_t ceiling) { return std::optional<int64_t>(ceiling / 2); };
  EXPECT_EQ(video->maxQP(*tab, StreamQuality::automatic), std::nullopt) << "factor 0.75 with a cap";
  channel->cap = nullptr;
  stepLadderDown(1);
  EXPECT_EQ(video->maxQP(*tab, StreamQuality::automatic), std::nullopt) << "below factor 0.75";
}

TEST_F(SteeringReadings, QualityLineShowsLivreWithACapAtThreeQuarters) {
  build();
  auto tab = addTab({.id = 0, .width = 1280, .height = 800});
  focus(1, 0, StreamLimits::none(), StreamQuality::automatic);
  stepLadderDown(1);
  channel->cap = [](int64_t) { return std::optional<int64_t>(3'000'000); };
  video->applyQuality(*tab);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "aba 0: 1280x800 · h264 · auto · orçamento 3000 kbps · QP ≤ livre · prioridade balanced");
  EXPECT_EQ(tab->state.get().appliedBitrate, 3'000'000);
  EXPECT_EQ(tab->state.get().appliedMaxQP, std::nullopt);
}

TEST_F(SteeringReadings, QualityLineWithLimitsAndHevc) {
  build();
  auto tab = addTab({.id = 0, .width = 1920, .height = 1200});
  focus(1, 0, StreamLimits(1000, std::nullopt, 1.0, StreamPriority::balanced, false), StreamQuality::sharp);
  channel->hevc = true;
  video->applyQuality(*tab);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(),
            "aba 0: 1920x1200 · hevc · sharp · orçamento 1000 kbps · QP ≤ 26 · " + video->limits({1}).summary() +
                " · prioridade balanced");
}

TEST_F(SteeringReadings, TheEncoderGetsTheBudgetCeilingAndCodec) {
  auto encoder = makeEncoder();
  build();
  auto tab = addTab({.id = 0, .encoder = encoder});
  focus(1, 0, StreamLimits(1000, std::nullopt, 1.0, StreamPriority::balanced, false), StreamQuality::sharp);
  channel->hevc = true;
  video->applyQuality(*tab);
  EXPECT_EQ(encoder->bitrate(), 1'000'000);
  EXPECT_EQ(encoder->maxQP(), 26);
  EXPECT_EQ(encoder->codec(), VideoCodec::hevc);
  // A budget that did not change is not given again.
  EXPECT_EQ(video->applyBudget(*tab), std::nullopt);
  focus(1, 0, StreamLimits(2000, std::nullopt, 1.0, StreamPriority::balanced, false), StreamQuality::sharp);
  EXPECT_EQ(video->applyBudget(*tab), 2'000'000);
  EXPECT_EQ(encoder->bitrate(), 2'000'000);
}

TEST_F(SteeringReadings, DescriptionNamesTheSource) {
  build();
  auto desktop = addTab({.id = 0});
  auto first = addTab({.id = 4, .app = "Notes"});
  auto bare = addTab({.id = 7});
  EXPECT_EQ(video->description(*desktop), "Screen");
  EXPECT_EQ(video->description(*first), "Notes · aba 2/3");
  EXPECT_EQ(video->description(*bare), "Zuro · aba 3/3");
}

// The desktop tab is made the moment a device asks for it and joins the devices' tab list only once
// it runs: until then the number and the total are of the tabs the list shows.
TEST_F(SteeringReadings, DescriptionCountsOnlyTheTabsTheListShows) {
  build();
  addTab({.id = 0, .started = false});
  auto only = addTab({.id = 4, .app = "TextPad"});
  EXPECT_EQ(video->description(*only), "TextPad · aba 1/1");
}

// ---- The automatic mode --------------------------------------------------------

class SteeringAuto : public SteeringTest {
 protected:
  // A person watching tab 0 as video, in automatic quality or not.
  void watcher(ViewerId id, bool wantsAuto) {
    focus(id, 0,
          wantsAuto ? StreamLimits(std::nullopt, std::nullopt, 1.0, StreamPriority::smooth, true)
                    : StreamLimits::none(),
          StreamQuality::automatic);
    channel->video.insert(id);
  }
};

TEST_F(SteeringAuto, ReasonsOfATab) {
  struct Case {
    const char* name;
    bool brake = false;
    bool secondOutside = false;
    bool agentHolder = false;
    std::string_view reason;
  };
  const std::vector<Case> cases = {
      {"everyone in auto", false, false, false, "todos escolheram Auto"},
      {"one outside auto", false, true, false, "aparelho sem Auto na aba"},
      {"the assistant holds it", false, false, true, "aba da Rodazi"},
      {"the brake", true, false, false, "freio vorn.stream.autoAsSmooth"},
  };
  for (const auto& c : cases) {
    trials = HostTrials{};
    trials.autoAsSmooth = c.brake;
    channel = std::make_shared<SteeringChannel>();
    build();
    auto tab = addTab({.id = 0});
    watcher(1, true);
    if (c.secondOutside) watcher(2, false);
    if (c.agentHolder) {
      engine->core().withViewer(9, [](Viewer& v) { v.role = std::string(Viewer::agentRole); });
      tabs->ownership.with([](TabOwnership<ViewerId>& o) { o.claim(0, 9); });
    }
    EXPECT_EQ(video->autoReason(*tab).raw(), c.reason) << c.name;
    EXPECT_EQ(video->runsAuto(*tab), c.reason == "todos escolheram Auto") << c.name;
  }
}

TEST_F(SteeringAuto, TheAssistantsHeldTabNeverRunsAuto) {
  build();
  auto tab = addTab({.id = 0});
  watcher(1, true);
  VideoDelivery::Services services;
  services.tab = [this](int64_t id) { return tabs->tab(id); };
  services.agentHeldTabIds = [] { return std::set<int64_t>{0}; };
  auto held = VideoDelivery::make(engine->core(), services);
  EXPECT_FALSE(held->runsAuto(*tab));
  EXPECT_EQ(held->autoReason(*tab).raw(), "aba da Rodazi");
  EXPECT_EQ(held->maxQP(*tab, StreamQuality::balanced), 32) << "the preset keeps its ceiling";
  EXPECT_TRUE(video->runsAuto(*tab)) << "the same tab runs auto when the assistant does not hold it";
  EXPECT_EQ(video->maxQP(*tab, StreamQuality::balanced), std::nullopt) << "the automatic mode leaves it free";
}

TEST_F(SteeringAuto, AskedBudgetShavesAFifthOnceACapIsKnown) {
  struct Case {
    bool blindStartFix;
    std::optional<int64_t> cap, proven;
    int64_t asked;
  };
  const std::vector<Case> cases = {
      {false, std::nullopt, std::nullopt, 4'000'000},
      {false, 9'000'000, std::nullopt, 3'200'000},
      {true, 9'000'000, std::nullopt, 4'000'000},
      {true, std::nullopt, 9'000'000, 3'200'000},
  };
  for (const auto& c : cases) {
    trials = HostTrials{};
    trials.fixesBlindStart = c.blindStartFix;
    channel = std::make_shared<SteeringChannel>();
    channel->cap = [&](int64_t) { return c.cap; };
    channel->proven = c.proven;
    build();
    auto tab = addTab({.id = 0});
    watcher(1, true);
    const auto asked = video->askEncoder(4'000'000, *tab);
    EXPECT_EQ(asked.asked, c.asked);
    EXPECT_TRUE(asked.isNew);
    EXPECT_FALSE(video->askEncoder(4'000'000, *tab).isNew) << "the same ask again is not new";
  }
}

TEST_F(SteeringAuto, ObedienceLineAtMostOnceASecond) {
  build();
  auto tab = addTab({.id = 0});
  watcher(1, true);
  auto obedience = [&] {
    int n = 0;
    for (const auto& l : lines)
      if (l.rfind("auto: aba 0 · obediência ", 0) == 0) ++n;
    return n;
  };
  video->askEncoder(4'000'000, *tab);
  video->askEncoder(3'000'000, *tab);
  EXPECT_EQ(obedience(), 1);
  driver->runFor(1s);
  video->askEncoder(3'000'000, *tab);
  EXPECT_EQ(obedience(), 2);
}

// ---- Routing of the viewers' stream settings ---------------------------------------

class SteeringRoutes : public SteeringTest {
 protected:
  void send(ViewerId viewer, const std::string& json) {
    auto message = ClientMessage::decode(json);
    ASSERT_TRUE(message) << json;
    engine->handle(viewer, *message);
  }
};

TEST_F(SteeringRoutes, AckSendTimeWrapsAtThirtyTwoBits) {
  build();
  channel->authenticate(1);
  struct Case {
    int64_t sent, held, recorded;
  };
  constexpr int64_t most = std::numeric_limits<int64_t>::max();
  // A device may send any integers: the largest and the negative ones wrap like the rest.
  for (const auto& c : std::vector<Case>{{4294967290, 10, 4},
                                         {4294967290, -5, 4294967290},
                                         {1000, 20, 1020},
                                         {most, most, 4294967294},
                                         {-1, 0, 4294967295},
                                         {std::numeric_limits<int64_t>::min(), most, 4294967295}}) {
    channel->acks.clear();
    send(1, R"({"type":"ack","seq":7,"sent":)" + std::to_string(c.sent) + R"(,"held":)" + std::to_string(c.held) +
                "}");
    ASSERT_EQ(channel->acks.size(), 1u);
    EXPECT_EQ(channel->acks[0].sentAtMs, c.recorded) << c.sent << " held " << c.held;
    EXPECT_EQ(channel->acks[0].heldMs, c.held) << "the held time goes as sent";
    EXPECT_EQ(channel->acks[0].seq, 7);
  }
}

TEST_F(SteeringRoutes, RepeatedNetworkMarksButLogsOnce) {
  build();
  channel->authenticate(1);
  channel->name(1, "iPhone");
  send(1, R"({"type":"net","iface":"wifi"})");
  send(1, R"({"type":"net","iface":"wifi"})");
  EXPECT_EQ(channel->everyFrameMarks, 2) << "each report marks the viewer";
  EXPECT_EQ(linesWith("rede: ").size(), 1u);
  EXPECT_EQ(linesWith("rede: ")[0].rfind("rede: iPhone · ", 0), 0u);
}

TEST_F(SteeringRoutes, ViewerInfoWithoutMaxFps) {
  build();
  channel->authenticate(1);
  send(1, R"({"type":"viewer_info","codecs":["hevc","h264"]})");
  EXPECT_TRUE(channel->maxFpsSet.empty()) << "the frame-rate cap is left as it was";
  ASSERT_EQ(channel->codecsSet.size(), 1u);
  EXPECT_EQ(linesWith("dispositivo aceita").back(), "dispositivo aceita até qualquer fps · decodifica h264,hevc");
  send(1, R"({"type":"viewer_info","maxFps":30,"codecs":["h264"]})");
  ASSERT_EQ(channel->maxFpsSet.size(), 1u);
  EXPECT_EQ(channel->maxFpsSet[0].second, 30);
  EXPECT_EQ(linesWith("dispositivo aceita").back(), "dispositivo aceita até 30 fps · decodifica h264");
}

TEST_F(SteeringRoutes, ViewerInfoBeginsEveryDeviceLinksSessionPathAndReoffersPanels) {
  build();
  std::vector<std::string> seams;
  VideoDelivery::Services services;
  services.tab = [this](int64_t id) { return tabs->tab(id); };
  services.beginSessionPath = [&](ViewerId v, const std::string& device, std::optional<std::string> host,
                                  std::optional<DeviceNetwork>, ViewerTransport) {
    seams.push_back("begin " + std::to_string(v) + " " + device + " " + host.value_or("-"));
  };
  services.watchSessionPaths = [&] { seams.push_back("watch"); };
  services.reofferFilePanels = [&](ViewerId v, int64_t tab) {
    seams.push_back("panels " + std::to_string(v) + " " + std::to_string(tab));
  };
  auto delivery = VideoDelivery::make(engine->core(), services);  // takes over the routes
  addTab({.id = 0});
  focus(1, 0);
  send(1, R"({"type":"viewer_info","codecs":["h264"],"features":["file_panel"]})");
  EXPECT_EQ(seams, (std::vector<std::string>{"panels 1 0", "begin 1 dispositivo 192.168.1.9", "watch"}));
  EXPECT_EQ(linesWith("orçamento").size(), 1u) << "the focused tab's quality is applied";
  // Every device link gets its path, a side pane as well as a main viewer;
  // the assistant's link and the companion on the Mac are no device's.
  const struct {
    ViewerId viewer;
    std::string_view role;
    bool local;
    bool begins;
  } links[] = {
      {2, Viewer::agentRole, false, false},
      {3, Viewer::paneRole, false, true},
      {4, Viewer::localRole, true, false},
  };
  for (const auto& link : links) {
    SCOPED_TRACE(link.role);
    seams.clear();
    engine->core().withViewer(link.viewer, [&](Viewer& v) { v.role = std::string(link.role); });
    channel->authenticate(link.viewer);
    if (link.local) channel->markLocal(link.viewer);
    send(link.viewer, R"({"type":"viewer_info","codecs":["h264"]})");
    if (link.begins)
      EXPECT_EQ(seams, (std::vector<std::string>{"begin " + std::to_string(link.viewer) + " dispositivo 192.168.1.9",
                                                 "watch"}));
    else
      EXPECT_TRUE(seams.empty());
  }
}

TEST_F(SteeringRoutes, QualityIsStoredLoggedAndApplied) {
  build();
  addTab({.id = 0});
  focus(1, 0);
  send(1, R"({"type":"quality","mode":"sharp"})");
  EXPECT_EQ(engine->core().viewer(1)->quality, StreamQuality::sharp);
  EXPECT_EQ(linesWith("qualidade pedida: ").back(), "qualidade pedida: sharp");
  EXPECT_NE(lines.back().find("· sharp · orçamento"), std::string::npos) << lines.back();
}

TEST_F(SteeringRoutes, AudioSwitchAndItsEndWithTheLastViewer) {
  build();
  channel->authenticate(1);
  send(1, R"({"type":"audio","enabled":true})");
  EXPECT_TRUE(video->audioEnabled.get());
  EXPECT_EQ(lines.back(), "áudio do Mac ligado");
  engine->viewersChanged(0);
  EXPECT_FALSE(video->audioEnabled.get());
  EXPECT_EQ(linesWith("áudio do Mac desligado · sem espectadores").size(), 1u);
  engine->viewersChanged(1);
  engine->viewersChanged(0);
  EXPECT_EQ(linesWith("áudio do Mac desligado").size(), 1u) << "audio already off: nothing more";
}

TEST_F(SteeringRoutes, AnnouncingATabTellsOnlyItsAuthenticatedLookersAndPublishesTheStatus) {
  build();
  auto desktop = addTab({.id = 0, .width = 1280, .height = 800});
  auto window = addTab({.id = 9, .width = 640, .height = 480, .app = "Notes"});
  focus(1, 0);
  focus(2, 9);
  // Looks at the desktop but never authenticated: told nothing.
  engine->core().withViewer(3, [](Viewer& v) { v.focusedTab = 0; });
  statuses.clear();

  video->announce(desktop, 7);
  const auto displays = mac->platform().displays;
  const auto screenWidth = std::llround(displays->bounds(displays->mainDisplay()).width);
  std::vector<boost::json::object> metas;
  for (ViewerId id : {1, 2, 3})
    for (const auto& o : channel->objectsTo(id))
      if (o.at("type").as_string() == "meta") metas.push_back(o);
  ASSERT_EQ(metas.size(), 1u);
  EXPECT_EQ(metas[0].at("tab").as_int64(), 0);
  EXPECT_EQ(metas[0].at("width").as_int64(), 1280);
  EXPECT_EQ(metas[0].at("viewport").as_int64(), 7);
  EXPECT_EQ(metas[0].at("macWidth").as_int64(), screenWidth) << "the desktop is as wide as the main display";
  EXPECT_EQ(channel->typesTo(1).back(), "meta");
  ASSERT_EQ(statuses.size(), 1u);
  EXPECT_EQ(statuses[0].source, "Screen");
  EXPECT_EQ(statuses[0].streamWidth, 1280);
  EXPECT_EQ(statuses[0].streamHeight, 800);

  // Nobody looks at a tab: no meta, and the status keeps naming the tab a device shows.
  engine->core().withViewer(2, [](Viewer& v) { v.focusedTab.reset(); });
  const auto sentBefore = channel->sent().size();
  video->announce(window);
  const auto after = channel->sent();
  for (std::size_t i = sentBefore; i < after.size(); ++i)
    EXPECT_EQ(after[i].json.find("\"meta\""), std::string::npos) << after[i].json;
  EXPECT_EQ(statuses.size(), 1u) << "the status turned to a tab no device shows: " << statuses.back().source;
  EXPECT_EQ(engine->currentStatus(), EngineStatus(0, "Screen", 1280, 800));
}

// The tray's and Home's status line names what a device shows: the tab a device turns to, the one
// still shown when the device that showed another leaves, and nothing (no 0 x 0) when no device shows
// a streaming tab.
TEST_F(SteeringRoutes, TheStatusNamesATabADeviceShows) {
  build();
  addTab({.id = 0, .width = 1280, .height = 800});
  auto window = addTab({.id = 9, .width = 640, .height = 480, .app = "Notes"});
  auto fresh = addTab({.id = 4, .width = 0, .height = 0, .started = false, .app = "Browser"});
  auto* turning = engine->component<TabFocus>();
  ASSERT_NE(turning, nullptr);
  focus(1, 0);
  focus(2, std::nullopt);
  engine->viewersChanged(2);
  EXPECT_EQ(engine->currentStatus(), EngineStatus(2, "Screen", 1280, 800));

  // The second device turns to the window: the status names it, as its device shows it.
  turning->setFocus(2, 9);
  EXPECT_EQ(engine->currentStatus(), EngineStatus(2, "Notes · aba 2/3", 640, 480));
  // The desktop, shown by the first device, changes size: being shown, it is named.
  video->announce(tabs->tab(0));
  EXPECT_EQ(engine->currentStatus(), EngineStatus(2, "Screen", 1280, 800));
  turning->setFocus(2, 9);
  EXPECT_EQ(engine->currentStatus(), EngineStatus(2, "Notes · aba 2/3", 640, 480));
  // A tab turned to before it has a picture names nothing yet, no 0 x 0: the one named stays while a
  // device still shows it, else another shown tab.
  turning->setFocus(1, fresh->id);
  EXPECT_EQ(engine->currentStatus(), EngineStatus(2, "Notes · aba 2/3", 640, 480));
  turning->setFocus(1, 0);
  turning->setFocus(2, fresh->id);
  EXPECT_EQ(engine->currentStatus(), EngineStatus(2, "Screen", 1280, 800)) << "the desktop is still shown";
  // The device that showed the window leaves: the tab still shown is named.
  turning->setFocus(2, 9);
  EXPECT_EQ(engine->currentStatus().source, "Notes · aba 2/3");
  channel->leave(2);
  engine->viewersChanged(1);
  EXPECT_EQ(engine->currentStatus(), EngineStatus(1, "Screen", 1280, 800));
  // No device shows a streaming tab: the status names none.
  engine->core().withViewer(1, [](Viewer& v) { v.focusedTab.reset(); });
  video->announce(window);
  EXPECT_EQ(engine->currentStatus(), EngineStatus(1, "Screen", 0, 0));
  EXPECT_FALSE(engine->currentStatus().streams());
  channel->leave(1);
  engine->viewersChanged(0);
}

}  // namespace
}  // namespace corvane::test
