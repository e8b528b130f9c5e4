// The picture road on the stand-in Mac in virtual time: captured pictures of
// the tab in scene through admission and the scripted encoder, the held-frame
// book and gate episodes, the ladder's lines, the idle ladder, refreshes, the
// drained and resumed reports, and the encoded frame's way to the viewers.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <future>
#include <thread>

#include "PictureRoadFixture.h"

using namespace corvane;
using namespace std::chrono_literals;
using corvane::test::PictureRoadTest;
using corvane::test::pictureRoadPicture;

namespace picture_road_test {

VideoPressure gated(double reference, int64_t unacked, int64_t oldestMs) {
  VideoPressure p = PictureRoadTest::clean();
  p.gate = QueueGate::ageGate(reference);
  p.unacked = unacked;
  p.oldestUnackedMs = oldestMs;
  return p;
}

// A link pressed by its round trips, and two pictures a second apart: the ladder's first step.
void stepOnceByRtt(PictureRoadTest& road, corvane::test::PictureRoadCapturer& capturer) {
  VideoPressure pressed = PictureRoadTest::clean(300, 30);
  pressed.rttPressured = true;
  pressed.reason = "rtt";
  road.channel->pressure = pressed;
  capturer.frame(pictureRoadPicture(1920, 1080));
  road.driver->runFor(1001ms);
  capturer.frame(pictureRoadPicture(1920, 1080));
}

}  // namespace picture_road_test

using namespace picture_road_test;

TEST_F(PictureRoadTest, TwoInFlightHoldThePictureWithoutAnEpisode) {
  auto [tab, capturer] = addTab(1);
  channel->pressure = clean();
  channel->pressure.inFlight = 2;
  const auto pic = pictureRoadPicture(1920, 1080);
  capturer->frame(pic);
  driver->poll();

  EXPECT_EQ(submitted(), 0) << "a held picture never reaches the encoder";
  const auto flow = video->flow.get();
  EXPECT_EQ(flow.captured, 1);
  EXPECT_EQ(flow.held, 1);
  EXPECT_EQ(flow.encoded, 0);
  EXPECT_EQ(flow.gateHeld, 0);
  const auto book = video->heldFrames.get();
  ASSERT_EQ(book.holding.count(1), 1u);
  EXPECT_EQ(book.holding.at(1).frame, pic.id()) << "held by the capture buffer's id";
  EXPECT_EQ(book.holding.at(1).cause, HoldCause::inFlight);
  EXPECT_FALSE(video->gateEpisode.get());
  EXPECT_TRUE(tab->state.get().holdsFrame);
  EXPECT_EQ(tab->latestFrame()->id(), pic.id()) << "it stays the last picture";

  // The queue drains: the held picture goes out late, counted as delayed.
  channel->pressure.inFlight = 0;
  channel->onDrained();
  driver->poll();
  EXPECT_EQ(submitted(), 1);
  EXPECT_FALSE(tab->state.get().holdsFrame);
  const auto after = video->heldFrames.get();
  EXPECT_EQ(after.holding.count(1), 0u);
  EXPECT_EQ(after.counts.delayed[HoldCause::inFlight], 1);
  EXPECT_EQ(after.counts.dropped[HoldCause::inFlight], 0);
}

TEST_F(PictureRoadTest, NewerPictureReplacingAHeldOneCountsItDropped) {
  auto [tab, capturer] = addTab(1);
  channel->pressure = clean();
  channel->pressure.inFlight = 2;
  capturer->frame(pictureRoadPicture(1920, 1080));
  channel->pressure.inFlight = 0;
  capturer->frame(pictureRoadPicture(1920, 1080));
  const auto book = video->heldFrames.get();
  EXPECT_EQ(book.counts.dropped[HoldCause::inFlight], 1);
  EXPECT_EQ(book.counts.delayed[HoldCause::inFlight], 0);
  EXPECT_TRUE(book.holding.empty());
}

TEST_F(PictureRoadTest, GateHoldOpensAnEpisodeWhoseLineComesOnceAtTheNextAdmission) {
  auto [tab, capturer] = addTab(1);
  channel->pressure = gated(0.25, 3, 400);
  capturer->frame(pictureRoadPicture(1920, 1080));
  driver->runFor(100ms);
  capturer->frame(pictureRoadPicture(1920, 1080));

  EXPECT_EQ(submitted(), 0);
  const auto episode = video->gateEpisode.get();
  ASSERT_TRUE(episode);
  EXPECT_EQ(episode->tab, 1);
  EXPECT_EQ(episode->referenceMs, 250);
  EXPECT_EQ(episode->frames, 2);
  EXPECT_EQ(video->flow.get().gateHeld, 2);
  EXPECT_EQ(video->heldFrames.get().holding.at(1).cause, HoldCause::gate);

  driver->runFor(150ms);
  channel->pressure = clean();
  capturer->frame(pictureRoadPicture(1920, 1080));
  capturer->frame(pictureRoadPicture(1920, 1080));
  EXPECT_EQ(linesWith("portão: "), std::vector<std::string>{
                                        "portão: aba 1 · segurou 250 ms · 2 quadros · fim por ack · ref 250 ms"});
  EXPECT_FALSE(video->gateEpisode.get());

  // A stalled viewer names the end differently.
  channel->pressure = gated(0.25, 3, 400);
  capturer->frame(pictureRoadPicture(1920, 1080));
  channel->stalled = {viewer};
  channel->pressure = clean();
  capturer->frame(pictureRoadPicture(1920, 1080));
  EXPECT_EQ(linesWith("fim por isStalled").size(), 1u);
}

TEST_F(PictureRoadTest, AnotherTabsGateHoldReplacesTheEpisodeSilently) {
  auto first = addTab(1);
  auto second = addTab(2, true, false);
  engine->core().withViewer(8, [](Viewer& v) { v.focusedTab = 2; });
  channel->authenticate(8);
  channel->video.insert(8);
  channel->pressure = gated(0.25, 3, 400);
  first.capturer->frame(pictureRoadPicture(1920, 1080));
  second.capturer->frame(pictureRoadPicture(1920, 1080));
  ASSERT_TRUE(video->gateEpisode.get());
  EXPECT_EQ(video->gateEpisode.get()->tab, 2);

  channel->pressure = clean();
  first.capturer->frame(pictureRoadPicture(1920, 1080));
  EXPECT_TRUE(linesWith("portão: ").empty()) << "tab 1's episode was replaced, and tab 2's is left in place";
  EXPECT_EQ(video->gateEpisode.get()->tab, 2);
  second.capturer->frame(pictureRoadPicture(1920, 1080));
  EXPECT_EQ(linesWith("portão: aba 2").size(), 1u);
}

TEST_F(PictureRoadTest, GateThatDoesNotHoldTheBudgetOpensNoEpisode) {
  auto [tab, capturer] = addTab(1);
  // Too few frames unacknowledged for the gate, yet two in flight.
  channel->pressure = gated(0.25, 2, 400);
  channel->pressure.inFlight = 2;
  capturer->frame(pictureRoadPicture(1920, 1080));
  EXPECT_EQ(video->flow.get().held, 1);
  EXPECT_EQ(video->flow.get().gateHeld, 0);
  EXPECT_FALSE(video->gateEpisode.get());
}

TEST_F(PictureRoadTest, LadderStepsLogTheBudgetGivenReapplyTheCeilingAndTheFrameRateCap) {
  auto [tab, capturer] = addTab(1);
  engine->core().withViewer(viewer, [](Viewer& v) { v.quality = StreamQuality::sharp; });
  stepOnceByRtt(*this, *capturer);  // 1.0 → 0.75
  ASSERT_EQ(video->governor.policy().ladder.index(), 1);
  tab->state.with([](Tab::State& s) { s.appliedMaxQP = 99; });
  lines.clear();

  driver->runFor(1001ms);
  capturer->frame(pictureRoadPicture(1920, 1080));  // 0.75 → 0.5
  ASSERT_EQ(video->governor.policy().ladder.index(), 2);
  const auto applied = tab->state.get().appliedBitrate;
  ASSERT_TRUE(applied);
  const auto stepLines = linesWith("bitrate → ");
  ASSERT_EQ(stepLines.size(), 1u);
  EXPECT_EQ(stepLines[0], "bitrate → " + std::to_string(*applied / 1000) + " kbps (degrau 50 % · 0 em voo · rtt 300 ms · rtt)");
  EXPECT_EQ(tab->state.get().appliedMaxQP, 26) << "sharp's ceiling re-applied";
  EXPECT_EQ(linesWith("cadência → 30 fps").size(), 1u) << "the frame-rate cap re-evaluated";
  EXPECT_TRUE(linesWith("teto → ").empty()) << "a ladder move logs its own line only";
}

TEST_F(PictureRoadTest, BoundCapShowsTheCappedLadderedBudgetWhenTheEncoderBudgetStays) {
  auto [tab, capturer] = addTab(1);
  channel->cap = 300'000;  // binds at every rung
  VideoPressure pressed = clean(300, 30);
  pressed.rttPressured = true;
  pressed.reason = "rtt";
  channel->pressure = pressed;
  capturer->frame(pictureRoadPicture(1920, 1080));
  driver->runFor(1001ms);
  lines.clear();
  capturer->frame(pictureRoadPicture(1920, 1080));
  EXPECT_EQ(linesWith("bitrate → "), std::vector<std::string>{"bitrate → 300 kbps (degrau 75 % · 0 em voo · rtt 300 ms · rtt)"});
}

TEST_F(PictureRoadTest, RestoreJumpLogsRestoredToTheTopRung) {
  auto [tab, capturer] = addTab(1);
  stepOnceByRtt(*this, *capturer);
  ASSERT_EQ(video->governor.policy().ladder.index(), 1);
  channel->pressure = clean();
  lines.clear();
  for (int i = 0; i < 4 && video->governor.policy().ladder.index() != 0; ++i) {
    driver->runFor(600ms);
    capturer->frame(pictureRoadPicture(1920, 1080));
  }
  const auto restored = linesWith("restaurado ao degrau");
  ASSERT_EQ(restored.size(), 1u);
  EXPECT_NE(restored[0].find("(restaurado ao degrau 100 % · 0 em voo · rtt 40 ms · —)"), std::string::npos)
      << restored[0];
}

TEST_F(PictureRoadTest, BlindStartNeverStepsAndPassesWhileFewerThanTwoAreInFlight) {
  auto [tab, capturer] = addTab(1);
  VideoPressure blind = clean(0, 0);
  blind.rttPressured = true;
  blind.reason = "sem ack";
  for (int i = 0; i < 6; ++i) {
    blind.inFlight = i % 3;  // 0, 1, 2, ...
    channel->pressure = blind;
    capturer->frame(pictureRoadPicture(1920, 1080));
    driver->runFor(1001ms);
  }
  EXPECT_EQ(video->governor.policy().ladder.index(), 0);
  EXPECT_TRUE(linesWith("bitrate → ").empty());
  const auto flow = video->flow.get();
  EXPECT_EQ(flow.encoded, 4);
  EXPECT_EQ(flow.held, 2);

  // Without the trial the same silence steps the ladder down.
  TearDown();
  trials.fixesBlindStart = false;
  lines.clear();
  channel = std::make_shared<corvane::test::PictureRoadChannel>();
  build();
  auto other = addTab(1);
  blind.inFlight = 0;
  channel->pressure = blind;
  other.capturer->frame(pictureRoadPicture(1920, 1080));
  driver->runFor(1001ms);
  other.capturer->frame(pictureRoadPicture(1920, 1080));
  EXPECT_EQ(video->governor.policy().ladder.index(), 1);
}

TEST_F(PictureRoadTest, BudgetLinePacing) {
  struct Case {
    std::chrono::milliseconds after;
    int64_t bitrate;
    bool logs;
  };
  // The first budget; 1 s later a 5 % move is held back, a 10 % move is not;
  // 2 s after the last logged one anything goes.
  const std::vector<Case> cases{{0ms, 1'000'000, true},
                                {1000ms, 1'050'000, false},
                                {0ms, 1'100'000, true},
                                {1999ms, 1'100'000, false},
                                {1ms, 1'100'000, true},
                                {2000ms, 1'000'000, true}};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    driver->runFor(cases[i].after);
    EXPECT_EQ(video->shouldLogPacing(cases[i].bitrate), cases[i].logs) << "case " << i;
  }
}

TEST_F(PictureRoadTest, IdleLadderClimbsOnACleanStillLinkWithOneActiveTab) {
  auto [tab, capturer] = addTab(1);
  pressGovernor(2);
  ASSERT_EQ(video->governor.policy().ladder.index(), 2);
  video->followFpsCap(tab);  // balanced viewers give up frame rate at 0.5
  ASSERT_EQ(video->fpsCapState.get().cap, 30);
  channel->pressure = clean(40, 30);
  lines.clear();
  for (int second = 0; second < 30 && video->governor.policy().ladder.index() > 0; ++second) {
    driver->runFor(1s);
    video->observeIdleLadder(FlowMeter{});
  }
  EXPECT_EQ(video->governor.policy().ladder.index(), 0);
  driver->runFor(4s);  // a cap change that came too soon waits out its spacing
  const auto climbs = linesWith("sem quadro · rtt 40 ms)");
  ASSERT_FALSE(climbs.empty());
  EXPECT_NE(climbs.back().find("100 %"), std::string::npos) << climbs.back();
  EXPECT_FALSE(linesWith("cadência → cheia").empty()) << "the frame-rate cap is re-evaluated on the way up";
}

TEST_F(PictureRoadTest, IdleLadderStandsStill) {
  struct Case {
    const char* name;
    std::function<void(PictureRoadTest&)> setup;
    FlowMeter counts;
  };
  FlowMeter busy;
  busy.encoded = 3;
  const std::vector<Case> cases{
      {"two active tabs", [](PictureRoadTest& t) { t.addTab(2, true, false); }, {}},
      {"pictures decided this second", [](PictureRoadTest&) {}, busy},
      {"a frame in flight", [](PictureRoadTest& t) { t.channel->pressure.inFlight = 1; }, {}},
      {"round trip far above the baseline", [](PictureRoadTest& t) { t.channel->pressure = clean(300, 30); }, {}},
      {"a stalled viewer", [](PictureRoadTest& t) { t.channel->stalled = {viewer}; }, {}},
  };
  for (const auto& c : cases) {
    TearDown();
    lines.clear();
    channel = std::make_shared<corvane::test::PictureRoadChannel>();
    build();
    addTab(1);
    pressGovernor(2);
    channel->pressure = clean(40, 30);
    c.setup(*this);
    for (int second = 0; second < 12; ++second) {
      driver->runFor(1s);
      video->observeIdleLadder(c.counts);
    }
    EXPECT_EQ(video->governor.policy().ladder.index(), 2) << c.name;
    EXPECT_TRUE(linesWith("sem quadro").empty()) << c.name;
  }
}

TEST_F(PictureRoadTest, IdleTickSkipsWhileAStepHoldsTheLockAndDoesNotMakeItUp) {
  addTab(1);
  pressGovernor(2);
  channel->pressure = clean(40, 30);
  // An encoding step on another thread holds the admission lock for 12 ticks.
  std::mutex& admission = engine->core().admission;
  std::promise<void> held, release;
  std::thread step([&] {
    std::lock_guard l(admission);
    held.set_value();
    release.get_future().wait();
  });
  held.get_future().wait();
  for (int second = 0; second < 12; ++second) {
    driver->runFor(1s);
    video->observeIdleLadder(FlowMeter{});
  }
  release.set_value();
  step.join();
  EXPECT_EQ(video->governor.policy().ladder.index(), 2);
  EXPECT_TRUE(linesWith("sem quadro").empty());
  // The free ticks that follow observe again.
  for (int second = 0; second < 8 && video->governor.policy().ladder.index() == 2; ++second) {
    driver->runFor(1s);
    video->observeIdleLadder(FlowMeter{});
  }
  EXPECT_LT(video->governor.policy().ladder.index(), 2);
}

TEST_F(PictureRoadTest, PausedViewersKeepPicturesAndTheFirstAfterResumeCarriesAKeyframe) {
  auto [tab, capturer] = addTab(1);
  channel->paused = {viewer};
  for (int i = 0; i < 3; ++i) capturer->frame(pictureRoadPicture(1920, 1080));
  EXPECT_EQ(submitted(), 0);
  EXPECT_EQ(video->flow.get().captured, 3);
  EXPECT_TRUE(tab->latestFrame());
  EXPECT_TRUE(tab->state.get().videoIdle);

  channel->paused.clear();
  capturer->frame(pictureRoadPicture(1920, 1080));
  EXPECT_FALSE(tab->state.get().videoIdle);
  completeAll();
  ASSERT_EQ(channel->videoSent.size(), 1u);
  EXPECT_TRUE(channel->videoSent[0].keyframe);
  EXPECT_EQ(channel->videoSent[0].to, std::vector<ViewerId>{viewer});
  const auto idr = linesWith("IDR: aba 1");
  ASSERT_EQ(idr.size(), 1u);
  EXPECT_NE(idr[0].find("volta do ocioso"), std::string::npos) << idr[0];

  // The next one is an ordinary picture.
  capturer->frame(pictureRoadPicture(1920, 1080));
  completeAll();
  ASSERT_EQ(channel->videoSent.size(), 2u);
  EXPECT_FALSE(channel->videoSent[1].keyframe);
}

TEST_F(PictureRoadTest, PictureBeforeActivationIsKeptWithOneLineAndNeverEncoded) {
  auto [tab, capturer] = addTab(1, false);
  capturer->frame(pictureRoadPicture(1920, 1080));
  capturer->frame(pictureRoadPicture(1920, 1080));
  EXPECT_EQ(linesWith("primeiro quadro chegou antes da ativação · guardado"),
            std::vector<std::string>{"aba 1: primeiro quadro chegou antes da ativação · guardado"});
  EXPECT_TRUE(tab->latestFrame());
  EXPECT_EQ(submitted(), 0);
  EXPECT_EQ(video->flow.get().captured, 0);
}

TEST_F(PictureRoadTest, WithoutViewersPicturesAreDroppedBeforeAnyWork) {
  auto [tab, capturer] = addTab(1);
  channel->viewersGone = true;
  capturer->frame(pictureRoadPicture(1920, 1080));
  EXPECT_FALSE(tab->latestFrame()) << "not even kept";
  EXPECT_EQ(video->flow.get().captured, 0);
  EXPECT_EQ(submitted(), 0);
}

TEST_F(PictureRoadTest, FrozenTabKeepsThePictureForItsThaw) {
  auto [tab, capturer] = addTab(1);
  tab->state.with([](Tab::State& s) {
    s.frozen = true;
    s.holdsBackFrame = true;
  });
  const auto pic = pictureRoadPicture(1920, 1080);
  capturer->frame(pic);
  EXPECT_FALSE(tab->latestFrame());
  EXPECT_EQ(submitted(), 0);
  ASSERT_TRUE(tab->frozenFrame.get());
  EXPECT_EQ(tab->frozenFrame.get()->id(), pic.id());
}

TEST_F(PictureRoadTest, EncodedFrameOfATabThatLeftTheSceneIsCountedNotSent) {
  auto [tab, capturer] = addTab(1);
  capturer->frame(pictureRoadPicture(1920, 1080));
  tab->state.with([](Tab::State& s) { s.isActive = false; });
  completeAll();
  EXPECT_TRUE(channel->videoSent.empty());
  EXPECT_EQ(tab->encodedTally.get().frames, 1);
  EXPECT_EQ(linesWith("IDR: aba 1").size(), 1u) << "its keyframe causes are still logged";
}

TEST_F(PictureRoadTest, ExpiredLandingAsksForAKeyframeAndSendsNothing) {
  auto [tab, capturer] = addTab(1);
  tab->state.with([](Tab::State& s) { s.autoRun.landing.since = HostClock::now(); });
  capturer->frame(pictureRoadPicture(1920, 1080));
  driver->poll();
  backend->complete(0);  // keyframe of the new session: sent
  driver->poll();
  ASSERT_EQ(channel->videoSent.size(), 1u);
  EXPECT_TRUE(channel->videoSent[0].keyframe);

  tab->state.with([](Tab::State& s) { s.autoRun.landing.since = HostClock::now(); });
  capturer->frame(pictureRoadPicture(1920, 1080));
  completeAll();  // a delta frame within the patience: skipped
  EXPECT_EQ(channel->videoSent.size(), 1u);
  EXPECT_EQ(tab->state.get().autoRun.landingSkipped, 1);

  driver->runFor(600ms);
  capturer->frame(pictureRoadPicture(1920, 1080));
  completeAll();  // past the patience: expired
  EXPECT_EQ(channel->videoSent.size(), 1u) << "the expiring frame is not sent either";
  EXPECT_EQ(linesWith("pouso sem quadro-chave").size(), 1u);
  EXPECT_EQ(tab->keyframeCauses.get().pending, std::vector<std::string>{"retomado"});
}

TEST_F(PictureRoadTest, ClickWatchReactsOnlyToAChangeAfterTheClick) {
  auto [tab, capturer] = addTab(1);
  video->clickWatch.with([&](auto& w) { w[1] = ClickWatch{HostClock::now(), 7}; });
  const std::vector<UnitRect> rect{UnitRect{0, 0, 0.5, 0.5}};
  for (int i = 0; i < 7; ++i) capturer->dirty(rect);  // the ledger reaches seq 7
  EXPECT_EQ(tab->look.get().seq, 7);
  EXPECT_TRUE(linesWith("clique da Rodazi").empty());
  driver->runFor(std::chrono::microseconds(120'900));
  capturer->dirty(rect);  // seq 8
  capturer->dirty(rect);
  EXPECT_EQ(linesWith("clique da Rodazi"),
            std::vector<std::string>{"clique da Rodazi em 'Zuro' · a tela mudou 120 ms depois do pouso"});
  EXPECT_TRUE(video->clickWatch.get().empty());
}

TEST_F(PictureRoadTest, CapturerLinesNameTheTab) {
  auto [tab, capturer] = addTab(4);
  capturer->log("fluxo parado");
  tab.reset();
  tabs->removeTab(4);
  capturer->log("fluxo parado");
  EXPECT_EQ(linesWith("fluxo parado"), (std::vector<std::string>{"aba 4: fluxo parado", "aba -1: fluxo parado"}));
}

TEST_F(PictureRoadTest, AudioGateHysteresis) {
  auto [tab, capturer] = addTab(1);
  struct Step {
    std::optional<int64_t> proven;
    bool allowed;
    const char* line;  // the line this step logs, if any
  };
  const std::vector<Step> steps{
      {3'000'000, true, nullptr},
      {2'400'000, false, "áudio suspenso · enlace capado em 2400 kbps"},
      {3'000'000, false, nullptr},
      {4'071'999, false, nullptr},
      {4'072'000, true, "áudio retomado"},
      {std::nullopt, true, nullptr},
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    lines.clear();
    channel->proven = steps[i].proven;
    EXPECT_EQ(video->audioAllowed(*tab), steps[i].allowed) << "step " << i;
    if (steps[i].line)
      EXPECT_EQ(lines, std::vector<std::string>{steps[i].line}) << "step " << i;
    else
      EXPECT_TRUE(lines.empty()) << "step " << i;
  }
}

TEST_F(PictureRoadTest, AudioNeverFlowsBelowTheLadderFloor) {
  auto [tab, capturer] = addTab(1);
  video->setAudioEnabled(true);
  pressGovernor(4);
  ASSERT_DOUBLE_EQ(video->governor.policy().ladder.factor(), 0.19);
  lines.clear();
  const std::vector<uint8_t> pcm(64, 1);
  capturer->audio(pcm);
  capturer->audio(pcm);
  EXPECT_TRUE(channel->audioSent.empty());
  EXPECT_EQ(linesWith("áudio"), std::vector<std::string>{"áudio suspenso · rede no chão da escada"});

  // Back at 0.3 or more with no cap known: audio returns.
  channel->pressure = clean();
  for (int i = 0; i < 30 && video->governor.policy().ladder.factor() < 0.3; ++i) {
    driver->runFor(1s);
    video->governor.decide(0, false, std::nullopt, 0, HostClock::now());
  }
  ASSERT_GE(video->governor.policy().ladder.factor(), 0.3);
  capturer->audio(pcm);
  EXPECT_EQ(channel->audioSent.size(), 1u);
  EXPECT_EQ(linesWith("áudio retomado").size(), 1u);
}

TEST_F(PictureRoadTest, AudioGoesOnlyForTheActiveTabWithAudioOn) {
  auto active = addTab(1);
  auto inactive = addTab(2, false, false);
  const std::vector<uint8_t> pcm(32, 1);
  active.capturer->audio(pcm);
  EXPECT_TRUE(channel->audioSent.empty()) << "audio is off until a viewer asks";
  video->setAudioEnabled(true);
  active.capturer->audio(pcm);
  inactive.capturer->audio(pcm);
  EXPECT_EQ(channel->audioSent, std::vector<int64_t>{32});
}

TEST_F(PictureRoadTest, ResetGovernor) {
  auto [tab, capturer] = addTab(1);
  video->resetGovernor();
  EXPECT_TRUE(lines.empty()) << "nothing above rung 0 and nothing shrunk: silent";
  EXPECT_EQ(channel->goodputResets, 1);

  pressGovernor(2);
  tab->state.with([](Tab::State& s) { s.resolution = ResolutionLadder(1, std::nullopt, std::nullopt); });
  lines.clear();
  video->resetGovernor();
  EXPECT_EQ(lines, (std::vector<std::string>{"governador zerado · a próxima sessão começa em 100 %",
                                             "aba 1: resolução de volta a 100 % para a próxima sessão"}));
  EXPECT_EQ(video->governor.policy(), StreamPolicy::withMaxBitrate(8'000'000));
  EXPECT_EQ(tab->state.get().resolution.index(), 0);
}

TEST_F(PictureRoadTest, RefreshWhileAKeyframeTravelsMergesWithOneLinePerSecond) {
  auto [tab, capturer] = addTab(1);
  capturer->frame(pictureRoadPicture(1920, 1080));
  completeAll();
  const int before = submitted();
  channel->keyframeGoing = true;
  video->refreshActiveVideo("pedido");
  driver->runFor(500ms);
  video->refreshActiveVideo("hello");
  EXPECT_EQ(linesWith("keyframe fundido"), std::vector<std::string>{"keyframe fundido (pedido) · IDR em trânsito"});
  driver->runFor(500ms);
  video->refreshActiveVideo("hello");
  EXPECT_EQ(linesWith("keyframe fundido").size(), 2u);
  driver->poll();
  EXPECT_EQ(submitted(), before) << "merged requests encode nothing";
}

TEST_F(PictureRoadTest, RefreshReencodesTheLastPictureOrWaitsForTheGate) {
  auto [tab, capturer] = addTab(1);
  const auto pic = pictureRoadPicture(1920, 1080);
  capturer->frame(pic);
  completeAll();
  const int before = submitted();

  // The gate would hold it: the keyframe waits for the next admitted picture.
  channel->pressure = gated(0.25, 3, 400);
  video->refreshActiveVideo("pedido");
  driver->poll();
  EXPECT_EQ(submitted(), before);
  EXPECT_TRUE(tab->state.get().holdsFrame);
  EXPECT_EQ(video->heldFrames.get().holding.at(1).frame, pic.id());
  EXPECT_EQ(tab->keyframeCauses.get().pending, std::vector<std::string>{"pedido"});

  // A clear link: the last picture is encoded again and its hold ends as delayed.
  channel->pressure = clean();
  video->refreshActiveVideo("viewport confirmado");
  completeAll();
  EXPECT_EQ(submitted(), before + 1);
  EXPECT_EQ(tab->refreshEncodes.get(), 1);
  EXPECT_TRUE(video->heldFrames.get().holding.empty());
  EXPECT_EQ(video->heldFrames.get().counts.delayed[HoldCause::gate], 1);
  const auto idr = linesWith("IDR: aba 1");
  ASSERT_FALSE(idr.empty());
  EXPECT_NE(idr.back().find("pedido + viewport confirmado"), std::string::npos) << idr.back();
}

// An encoder that cannot take a new cap live is replaced once its pictures have
// been a second away from it: the new session's keyframe says it came from
// that, as the session's own line does.
TEST_F(PictureRoadTest, AReopenedEncodersKeyframeNamesItsCause) {
  backend->refusesLiveRate = true;
  auto [tab, capturer] = addTab(1);
  capturer->frame(pictureRoadPicture(1920, 1080));
  completeAll();
  tab->video->setMaxQP(40);
  capturer->frame(pictureRoadPicture(1920, 1080));
  completeAll();
  driver->runFor(1100ms);
  capturer->frame(pictureRoadPicture(1920, 1080));
  completeAll();
  ASSERT_EQ(backend->sessions.size(), 2u);
  EXPECT_EQ(linesWith("reaberto com IDR para seguir o alvo").size(), 1u);
  const auto idr = linesWith("IDR: aba 1");
  ASSERT_EQ(idr.size(), 2u);
  EXPECT_NE(idr[1].find(" · motivo encoder reaberto · "), std::string::npos) << idr[1];
  for (const auto& line : idr) EXPECT_EQ(line.find(KeyframeCauses::unrecorded), std::string::npos) << line;
}

// A keyframe asked for is a keyframe made: one asked while another is being
// encoded brings a keyframe of its own on the next picture, and so does an ask
// after that.
TEST_F(PictureRoadTest, AKeyframeAskedForWhileOneIsBeingEncodedIsStillMade) {
  auto [tab, capturer] = addTab(1);
  auto ask = [&](std::string_view reason) {
    tab->keyframeCauses.with([&](KeyframeCauses& c) { c = c.requesting(reason); });
    tab->video->requestKeyframe();
  };
  capturer->frame(pictureRoadPicture(1920, 1080));
  driver->poll();
  ASSERT_EQ(backend->insideCount(), 1);  // the new session's keyframe, still being encoded
  ask("pedido");
  completeAll();
  capturer->frame(pictureRoadPicture(1920, 1080));
  completeAll();
  auto idr = linesWith("IDR: aba 1");
  ASSERT_EQ(idr.size(), 2u) << "the ask made a keyframe of its own";
  EXPECT_NE(idr[0].find(" · motivo pedido · "), std::string::npos) << idr[0];
  ask(PictureRoad::landedCause);
  capturer->frame(pictureRoadPicture(1920, 1080));
  completeAll();
  idr = linesWith("IDR: aba 1");
  ASSERT_EQ(idr.size(), 3u);
  EXPECT_NE(idr[2].find(" · motivo retomado · "), std::string::npos) << idr[2];
}

TEST_F(PictureRoadTest, SilentViewerComingBackRestartsFromAKeyframe) {
  auto [tab, capturer] = addTab(1);
  capturer->frame(pictureRoadPicture(1920, 1080));
  completeAll();
  channel->onResumed(viewer);
  EXPECT_EQ(linesWith("espectador "),
            std::vector<std::string>{"espectador iPhone voltou depois de 3 s sem ack · IDR para religar a cadeia"});
  completeAll();
  ASSERT_EQ(channel->videoSent.size(), 2u);
  EXPECT_TRUE(channel->videoSent[1].keyframe);
  EXPECT_NE(linesWith("IDR: aba 1").back().find("retomada"), std::string::npos);

  // A viewer that looks at no tab changes nothing.
  lines.clear();
  channel->onResumed(99);
  EXPECT_TRUE(lines.empty());
}

TEST_F(PictureRoadTest, DrainedReportDuringAStepWaitsForIt) {
  auto [tab, capturer] = addTab(1);
  channel->pressure.inFlight = 2;
  capturer->frame(pictureRoadPicture(1920, 1080));
  channel->pressure.inFlight = 0;
  // The server's thread reports a drained queue while a step holds the lock.
  std::unique_lock step(engine->core().admission);
  std::thread server([&] { channel->onDrained(); });
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(video->flow.get().encoded, 0) << "the report waits for the step";
  step.unlock();
  server.join();
  EXPECT_EQ(video->flow.get().encoded, 1);
}

// A slow log sink must not hold up every tab's pictures: the step's lines (the ladder's, the gate
// episode's, the frame-rate cap's) are written after the admission lock is released.
TEST_F(PictureRoadTest, StepLinesAreWrittenWithTheAdmissionLockReleased) {
  auto [tab, capturer] = addTab(1);
  std::mutex& admission = engine->core().admission;
  std::vector<std::pair<std::string, bool>> seen;  // each line and whether the lock was free then
  engine->callbacks().onLog = [&](const std::string& l) {
    // Another thread asks, as a second tab's step would.
    const bool free = std::async(std::launch::async, [&] {
                        std::unique_lock probe(admission, std::try_to_lock);
                        return probe.owns_lock();
                      }).get();
    seen.emplace_back(l, free);
  };
  stepOnceByRtt(*this, *capturer);  // a ladder step: its line and the cap's
  ASSERT_EQ(video->governor.policy().ladder.index(), 1);
  bool stepLogged = false;
  for (const auto& [line, free] : seen) {
    EXPECT_TRUE(free) << line;
    stepLogged = stepLogged || line.starts_with("bitrate → ");
  }
  EXPECT_TRUE(stepLogged);
}

TEST_F(PictureRoadTest, TheEncoderRunsAtTheCaptureRateAndFollowsSteering) {
  auto [tab, capturer] = addTab(1);
  // The encoder was made at another rate than the capture's, as the engine makes it.
  tab->video->setFps(120);
  engine->core().withViewer(viewer, [](Viewer& v) {
    v.limits = StreamLimits(std::nullopt, 24, 1.0, StreamPriority::balanced, false);
  });
  channel->pressure = clean();
  capturer->frame(pictureRoadPicture(1920, 1080));
  completeAll();
  ASSERT_EQ(backend->sessions.size(), 1u);
  auto& session = *backend->sessions[0];
  ASSERT_EQ(session.properties.size(), 1u);
  EXPECT_EQ(session.properties[0].expectedFrameRate, 24) << "opened at the rate pictures come at";
  EXPECT_EQ(session.submittedFps, std::vector<int64_t>{24});
  EXPECT_TRUE(linesWith("aba 1: encoder h264").empty()) << "an ordinary session start logs no line";

  // Steering caps the capture at 20 fps: the capture and the encoder move together.
  pressGovernor(3);
  video->followFpsCap(tab);
  driver->runFor(10ms);
  ASSERT_FALSE(capturer->reconfigured.empty());
  EXPECT_EQ(capturer->reconfigured.back().second, 20);
  capturer->frame(pictureRoadPicture(1920, 1080));
  completeAll();
  capturer->frame(pictureRoadPicture(1920, 1080));
  completeAll();
  EXPECT_EQ(backend->sessions.size(), 1u) << "the live session takes the new rate";
  EXPECT_EQ(session.frameRates, std::vector<int64_t>{20});
  EXPECT_EQ(session.submittedFps, (std::vector<int64_t>{24, 20, 20}));
}
