// A tab's capture following its budget and its frame-rate cap on the stand-in
// Mac, in virtual time: resolution steps, capture re-applications and their
// timeline, deferred cap changes, the automatic mode's flips, and the
// viewers' limits.
#include "SteeringFixture.h"

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

class SteeringScenario : public SteeringTest {
 protected:
  void send(ViewerId viewer, const std::string& json) {
    auto message = ClientMessage::decode(json);
    ASSERT_TRUE(message) << json;
    engine->handle(viewer, *message);
  }
  void reapply(const std::shared_ptr<Tab>& tab) {
    boost::asio::co_spawn(ctx, video->reapplyCapture(tab), [](std::exception_ptr) {});
  }
  static StreamLimits smooth(bool wantsAuto = false) {
    return StreamLimits(std::nullopt, std::nullopt, 1.0, StreamPriority::smooth, wantsAuto);
  }
};

TEST_F(SteeringScenario, ABudgetAtFortyPerCentForTwoSecondsShrinksTheCaptureOnce) {
  trials.fixesLinkAlarm = false;
  trials.fixesBlindStart = false;
  build();
  auto tab = addTab({.id = 0, .width = 1280, .capture = true});
  focus(1, 0, smooth());
  channel->cap = [](int64_t ceiling) { return std::optional<int64_t>(ceiling * 4 / 10); };
  const int updatesBefore = captureUpdates();
  for (int i = 0; i < 3; ++i) {
    video->followResolution(*tab);
    if (i < 2) driver->runFor(1s);
  }
  ASSERT_EQ(linesWith("resolução → ").size(), 1u);
  EXPECT_EQ(linesWith("resolução → ")[0], "resolução → 75 % (bitrate efetivo a 40 % do orçamento)");
  driver->runFor(100ms);
  EXPECT_EQ(captureUpdates(), updatesBefore + 1);
  ASSERT_EQ(linesWith("captura reaplicada").size(), 1u);
  const auto state = tab->state.get();
  EXPECT_DOUBLE_EQ(state.capturedScale, 0.75);
  EXPECT_EQ(state.fullWidth, 960);
  EXPECT_EQ(linesWith("captura reaplicada")[0], "aba 0: captura reaplicada 960x" + std::to_string(state.fullHeight) +
                                                    " @ 60 fps");
  ASSERT_FALSE(statuses.empty());
  EXPECT_EQ(statuses.back().source, "Screen");
  EXPECT_EQ(statuses.back().streamWidth, 960);
  // The same shortfall holds the scale where it is.
  for (int i = 0; i < 4; ++i) {
    driver->runFor(1s);
    video->followResolution(*tab);
  }
  driver->runFor(100ms);
  EXPECT_EQ(captureUpdates(), updatesBefore + 1);
  EXPECT_EQ(linesWith("resolução → ").size(), 1u);
}

// A re-applied capture is what the status names, at its new size, and the status is told each
// time, whether or not a device shows that tab and whether or not it changed.
TEST_F(SteeringScenario, AReappliedCaptureIsNamedInTheStatusEachTime) {
  build();
  addTab({.id = 0, .width = 1280, .height = 800});
  auto notes = addTab({.id = 3, .width = 1280, .app = "Notes", .capture = true});
  focus(1, 0);
  for (int round = 1; round <= 2; ++round) {
    const auto before = statuses.size();
    reapply(notes);
    driver->runFor(100ms);
    ASSERT_EQ(linesWith("captura reaplicada").size(), std::size_t(round));
    ASSERT_EQ(statuses.size(), before + 1) << "round " << round;
    const auto state = notes->state.get();
    EXPECT_EQ(statuses.back(), EngineStatus(statuses.back().viewers, "Notes · aba 2/2", state.fullWidth,
                                            state.fullHeight))
        << "round " << round;
  }
}

TEST_F(SteeringScenario, BalancedViewersKeepTheCaptureSize) {
  trials.fixesLinkAlarm = false;
  build();
  auto tab = addTab({.id = 0, .width = 1280, .capture = true});
  focus(1, 0);
  channel->cap = [](int64_t ceiling) { return std::optional<int64_t>(ceiling / 10); };
  for (int i = 0; i < 5; ++i) {
    video->followResolution(*tab);
    driver->runFor(1s);
  }
  EXPECT_TRUE(linesWith("resolução").empty());
  EXPECT_EQ(tab->state.get().resolution.index(), 0);
}

TEST_F(SteeringScenario, DemandRoadShrinksOnlyWhenTheEncoderIsHeldBack) {
  build();  // the link-alarm fix is on: resolution follows the encoder's demand
  auto tab = addTab({.id = 0, .width = 1280, .capture = true});
  focus(1, 0, smooth());
  channel->cap = [](int64_t ceiling) { return std::optional<int64_t>(ceiling * 4 / 10); };
  channel->proven = video->nominalBudget(*tab) * 4 / 10;
  for (int i = 0; i < 3; ++i) {
    video->followDemandResolution(*tab);
    if (i < 2) driver->runFor(1s);
  }
  const auto moved = linesWith("resolução → ");
  ASSERT_EQ(moved.size(), 1u) << "no encoder output measured: the budget ratio rules";
  EXPECT_EQ(moved[0].rfind("resolução → 75 % (bitrate efetivo a 40 % do orçamento · encoder —", 0), 0u) << moved[0];
  driver->runFor(100ms);
  EXPECT_EQ(linesWith("captura reaplicada").size(), 1u);
}

TEST_F(SteeringScenario, AnInactiveTabOrPausedCaptureReappliesNothing) {
  for (bool paused : {false, true}) {
    lines.clear();
    build();
    auto tab = addTab({.id = 0, .width = 1280, .active = paused, .capture = true});
    focus(1, 0);
    video->capturePaused.set(paused);
    const int before = captureUpdates();
    reapply(tab);
    driver->runFor(3s);
    EXPECT_EQ(captureUpdates(), before) << (paused ? "paused" : "inactive");
    EXPECT_FALSE(tab->resizeTrace.get().has_value()) << "not even a trace";
    EXPECT_TRUE(linesWith("aba 0").empty()) << (paused ? "paused" : "inactive");
    EXPECT_TRUE(linesWith("troca:").empty());
    tabs->removeTab(0);
  }
}

TEST_F(SteeringScenario, AResizeWhoseFirstFrameNeverGoesOutIsLoggedTwoSecondsLater) {
  build();
  auto tab = addTab({.id = 0, .width = 1280, .capture = true});
  const auto before = tab->state.get();
  focus(1, 0, StreamLimits(std::nullopt, std::nullopt, 0.5, StreamPriority::balanced, false));
  reapply(tab);
  driver->runFor(10ms);
  ASSERT_EQ(linesWith("captura reaplicada").size(), 1u);
  const auto after = tab->state.get();
  ASSERT_TRUE(tab->resizeTrace.get().has_value()) << "the trace waits for its first frame";
  driver->runFor(1900ms);
  EXPECT_TRUE(linesWith("troca:").empty());
  driver->runFor(200ms);
  const auto traced = linesWith("troca:");
  ASSERT_EQ(traced.size(), 1u);
  EXPECT_EQ(traced[0].rfind("troca: aba 0", 0), 0u) << traced[0];
  const auto resize = std::to_string(before.fullWidth) + "x" + std::to_string(before.fullHeight) + " → " +
                      std::to_string(after.fullWidth) + "x" + std::to_string(after.fullHeight);
  EXPECT_EQ(after.fullWidth, 640);
  EXPECT_NE(traced[0].find(resize), std::string::npos) << traced[0];
  EXPECT_NE(traced[0].find("1º enviado em — ms"), std::string::npos) << traced[0];
  EXPECT_FALSE(tab->resizeTrace.get().has_value());
}

TEST_F(SteeringScenario, AResizeThatGoesOutIsLoggedAtItsFirstSentFrame) {
  build();
  auto tab = addTab({.id = 0, .width = 1280, .capture = true});
  focus(1, 0, StreamLimits(std::nullopt, std::nullopt, 0.5, StreamPriority::balanced, false));
  reapply(tab);
  driver->runFor(10ms);
  EncodedVideoFrame frame;
  frame.width = int(tab->state.get().fullWidth);
  frame.height = int(tab->state.get().fullHeight);
  frame.isKeyframe = true;
  frame.data.assign(3000, 0);
  video->noteResizeEncoded(frame, *tab);
  EXPECT_TRUE(linesWith("troca:").empty());
  video->noteResizeSent(frame, *tab);
  ASSERT_EQ(linesWith("troca:").size(), 1u);
  EXPECT_FALSE(tab->resizeTrace.get().has_value());
  driver->runFor(3s);
  EXPECT_EQ(linesWith("troca:").size(), 1u) << "the two-second check finds nothing left";
}

TEST_F(SteeringScenario, ASizeChangeReadiesASessionAheadAndAsksForAKeyframe) {
  for (bool warms : {true, false}) {
    trials.warmsResize = warms;
    build();
    auto backend = std::make_shared<testing::FakeCompressionBackend>();
    auto encoder = VideoEncoder::create(ctx, backend, 8'000'000, 60, 30);
    auto tab = addTab({.id = 0, .width = 1280, .capture = true, .encoder = encoder});
    focus(1, 0, StreamLimits(std::nullopt, std::nullopt, 0.5, StreamPriority::balanced, false));
    reapply(tab);
    driver->runFor(10ms);
    const auto after = tab->state.get();
    ASSERT_EQ(after.fullWidth, 640) << warms;
    bool readied = false;
    for (const auto& session : backend->sessions)
      readied = readied || (session->width == 640 && session->height == after.fullHeight);
    EXPECT_EQ(readied, warms) << "a session of the new size is built ahead only under the trial";
    const auto causes = tab->keyframeCauses.get().pending;
    EXPECT_NE(std::find(causes.begin(), causes.end(), std::string(KeyframeCauses::sizeChange)), causes.end());
    tabs->removeTab(0);
    tab.reset();
    encoder.reset();
    driver->runFor(10ms);
  }
}

TEST_F(SteeringScenario, AFailedReapplicationKeepsTheSizeAndDropsTheTrace) {
  build();
  auto tab = addTab({.id = 0, .width = 1280, .capture = true});
  focus(1, 0, StreamLimits(std::nullopt, std::nullopt, 0.5, StreamPriority::balanced, false));
  mac->inject("capture.update", platform::sim::Fault{-3808, "The stream is not running.", -1, std::nullopt});
  reapply(tab);
  driver->runFor(3s);
  ASSERT_EQ(linesWith("erro ao reaplicar a captura: ").size(), 1u);
  EXPECT_TRUE(linesWith("captura reaplicada").empty());
  EXPECT_TRUE(linesWith("troca:").empty());
  EXPECT_FALSE(tab->resizeTrace.get().has_value());
  EXPECT_EQ(tab->state.get().fullWidth, 1280);
}

TEST_F(SteeringScenario, ACapChangeTooSoonWaitsForOneDeferredTask) {
  build();
  auto tab = addTab({.id = 0, .width = 1280, .capture = true});
  focus(1, 0);
  stepLadderDown(2);
  const int before = captureUpdates();
  video->followFpsCap(tab);
  EXPECT_EQ(linesWith("cadência").size(), 1u);
  EXPECT_EQ(linesWith("cadência")[0], "cadência → 30 fps (degrau 50 %)");
  driver->runFor(1s);
  EXPECT_EQ(captureUpdates(), before + 1);
  const auto size = std::to_string(tab->state.get().fullWidth) + "x" + std::to_string(tab->state.get().fullHeight);
  EXPECT_EQ(linesWith("captura reaplicada").back(), "aba 0: captura reaplicada " + size + " @ 30 fps");

  // One second later the viewer turns smooth: the cap goes, but not yet.
  focus(1, 0, smooth());
  video->followFpsCap(tab);
  driver->runFor(500ms);
  video->followFpsCap(tab);  // a third request adds no task
  EXPECT_EQ(linesWith("cadência").size(), 1u);
  driver->runFor(1400ms);
  EXPECT_EQ(linesWith("cadência").size(), 1u) << "still inside the three seconds";
  driver->runFor(200ms);
  ASSERT_EQ(linesWith("cadência").size(), 2u);
  EXPECT_EQ(linesWith("cadência")[1], "cadência → cheia (degrau 50 %)");
  driver->runFor(5s);
  EXPECT_EQ(linesWith("cadência").size(), 2u) << "one task only";
  EXPECT_EQ(captureUpdates(), before + 2);
  EXPECT_EQ(linesWith("captura reaplicada").back(), "aba 0: captura reaplicada " + size + " @ 60 fps");
}

TEST_F(SteeringScenario, ALowerCapTheFramesDoNotFitWaitsOutTheSpacingToo) {
  build();
  auto tab = addTab({.id = 0, .width = 1280, .capture = true});
  focus(1, 0);
  stepLadderDown(2);
  video->followFpsCap(tab);
  ASSERT_EQ(linesWith("cadência").size(), 1u);
  driver->runFor(1s);
  // The frames are then measured not to fit at 30 fps: the fit's 15 fps is the lower cap.
  video->rateFit.with([](VideoDelivery::RateFitState& r) {
    r.tabId = 0;
    r.fit.cap = 15;
  });
  video->followFpsCap(tab);
  EXPECT_EQ(linesWith("cadência").size(), 1u) << "not at once";
  driver->runFor(1900ms);
  EXPECT_EQ(linesWith("cadência").size(), 1u) << "still inside the three seconds";
  driver->runFor(200ms);
  ASSERT_EQ(linesWith("cadência").size(), 2u);
  EXPECT_EQ(linesWith("cadência")[1], "cadência → 15 fps (degrau 50 %)");
}

TEST_F(SteeringScenario, ADeferredCapThatWentBackDoesNothing) {
  build();
  auto tab = addTab({.id = 0, .width = 1280, .capture = true});
  focus(1, 0);
  stepLadderDown(2);
  video->followFpsCap(tab);
  driver->runFor(1s);
  const int before = captureUpdates();
  focus(1, 0, smooth());
  video->followFpsCap(tab);  // deferred
  driver->runFor(500ms);
  focus(1, 0);  // balanced again: the cap is back at 30
  video->followFpsCap(tab);
  driver->runFor(5s);
  EXPECT_EQ(linesWith("cadência").size(), 1u);
  EXPECT_EQ(captureUpdates(), before);
}

TEST_F(SteeringScenario, ResettingTheCapCancelsTheDeferredTask) {
  build();
  auto tab = addTab({.id = 0, .width = 1280, .capture = true});
  focus(1, 0);
  stepLadderDown(2);
  video->followFpsCap(tab);
  driver->runFor(1s);
  focus(1, 0, smooth());
  video->followFpsCap(tab);
  video->resetFpsCap();
  driver->runFor(5s);
  EXPECT_EQ(linesWith("cadência").size(), 1u);
  EXPECT_FALSE(video->fpsCapState.get().cap.has_value());
}

TEST_F(SteeringScenario, TheAutomaticModeFlipsWithItsReason) {
  build();
  auto tab = addTab({.id = 0, .width = 1280, .height = 800});
  focus(1, 0, smooth(true), StreamQuality::automatic);
  channel->video.insert(1);
  video->applyBudget(*tab);
  ASSERT_EQ(linesWith("auto: aba 0 · l").size(), 1u);
  EXPECT_EQ(linesWith("auto: aba 0 · l")[0], "auto: aba 0 · ligado · todos escolheram Auto");
  EXPECT_EQ(linesWith("QP ≤ livre").size(), 1u) << "the quality is applied with the quantiser free";
  EXPECT_TRUE(tab->state.get().autoRun.runs);
  video->applyBudget(*tab);
  EXPECT_EQ(linesWith("auto: aba 0 · l").size(), 1u) << "no flip, no line";

  focus(2, 0);
  channel->video.insert(2);
  video->applyBudget(*tab);
  ASSERT_EQ(linesWith("auto: aba 0 · desligado").size(), 1u);
  EXPECT_EQ(linesWith("auto: aba 0 · desligado")[0], "auto: aba 0 · desligado · aparelho sem Auto na aba");
  EXPECT_FALSE(tab->state.get().autoRun.runs);
}

TEST_F(SteeringScenario, UnchangedLimitsOfASmoothViewerApplyQualityAndQueueNothing) {
  build();
  addTab({.id = 0, .width = 1280, .capture = true});
  focus(1, 0, smooth());
  const int before = captureUpdates();
  send(1, R"({"type":"limits","priority":"smooth"})");
  driver->runFor(1s);
  EXPECT_EQ(linesWith("limites pedidos: ").size(), 1u);
  EXPECT_EQ(linesWith("orçamento").size(), 1u);
  EXPECT_EQ(captureUpdates(), before);
  send(1, R"({"type":"limits","priority":"smooth","kbps":2000})");
  driver->runFor(1s);
  EXPECT_EQ(captureUpdates(), before + 1) << "new limits re-apply the capture";
}

TEST_F(SteeringScenario, LimitsThatGiveUpCadenceResetAShrunkCapture) {
  build();
  auto tab = addTab({.id = 0, .width = 1280, .capture = true});
  focus(1, 0);
  tab->state.with([](Tab::State& s) { s.resolution = ResolutionLadder(1, std::nullopt, std::nullopt); });
  const int before = captureUpdates();
  send(1, R"({"type":"limits","priority":"balanced"})");
  driver->runFor(1s);
  EXPECT_EQ(tab->state.get().resolution.index(), 0);
  EXPECT_EQ(captureUpdates(), before + 1) << "the reset re-applies even unchanged limits";
  EXPECT_DOUBLE_EQ(tab->state.get().capturedScale, 1.0);
}

TEST_F(SteeringScenario, LimitsFromAViewerOutsideTheTabOnlyLog) {
  build();
  addTab({.id = 0, .width = 1280, .capture = true});
  focus(1, 0);
  focus(2, std::nullopt);
  send(2, R"({"type":"limits","kbps":1000})");
  driver->runFor(1s);
  EXPECT_EQ(linesWith("limites pedidos: ").size(), 1u);
  EXPECT_TRUE(linesWith("orçamento").empty());
}

TEST_F(SteeringScenario, SharpQualityAndAKilobitLimitReachTheEncoder) {
  auto encoder = makeEncoder();
  build();
  addTab({.id = 0, .width = 1280, .capture = true, .encoder = encoder});
  focus(1, 0);
  send(1, R"({"type":"quality","mode":"sharp"})");
  send(1, R"({"type":"limits","kbps":1000})");
  driver->runFor(1s);
  EXPECT_EQ(linesWith("limites pedidos: ").size(), 1u);
  const auto quality = linesWith("orçamento 1000 kbps · QP ≤ 26");
  ASSERT_FALSE(quality.empty());
  EXPECT_EQ(quality.back().rfind("aba 0: ", 0), 0u);
  EXPECT_EQ(encoder->bitrate(), 1'000'000);
  EXPECT_EQ(encoder->maxQP(), 26);
}

}  // namespace
}  // namespace corvane::test
