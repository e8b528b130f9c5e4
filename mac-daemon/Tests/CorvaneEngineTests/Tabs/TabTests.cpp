#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../Video/FakeCompressionBackend.h"
#include "CorvaneCore/Async.h"
#include "CorvaneEngine/Tabs/Tab.h"
#include "CorvaneEngine/Windows/WindowAdapter.h"

using namespace corvane;
using namespace std::chrono_literals;

namespace tab_model_test {

platform::PixelBufferRef picture(int w, int h) {
  auto b = std::make_shared<platform::PixelBuffer>();
  b->width = w;
  b->height = h;
  b->bytesPerRow = w * 4;
  b->bytes.assign(std::size_t(w) * std::size_t(h) * 4, 0x40);
  return b;
}

CaptureBuffer frameOf(int w, int h) { return CaptureBuffer(picture(w, h)); }

WindowInfo window(int64_t id = 77, std::string title = "Notes") {
  WindowInfo w;
  w.id = id;
  w.app = "TextPad";
  w.title = std::move(title);
  w.width = 800;
  w.height = 600;
  w.pid = 501;
  w.bundleId = "com.example.textpad";
  return w;
}

std::shared_ptr<Tab> windowTab(int64_t id = 3, Tab::State state = {}) {
  Tab::Fixed f;
  f.id = id;
  f.info = window();
  return std::make_shared<Tab>(std::move(f), std::move(state));
}

EncodedVideoFrame encoded(int64_t bytes, bool keyframe, int64_t w = 640, int64_t h = 400) {
  EncodedVideoFrame f;
  f.data.assign(std::size_t(bytes), 0);
  f.isKeyframe = keyframe;
  f.width = w;
  f.height = h;
  return f;
}

const HostClock::time_point t0 = HostClock::time_point{} + 1000s;

}  // namespace tab_model_test

using namespace tab_model_test;

TEST(TabModel, SummaryOfTheDesktopAndOfAWindowTab) {
  Tab desktop(Tab::Fixed{});
  auto d = desktop.summary();
  EXPECT_EQ(d.app, "Zuro");
  EXPECT_EQ(d.title, "");
  EXPECT_EQ(d.windowId, 0);
  EXPECT_FALSE(d.pid.has_value());
  EXPECT_FALSE(d.bundleId.has_value());
  EXPECT_FALSE(d.adapted);
  EXPECT_TRUE(desktop.noteTitle("Desktop"));
  EXPECT_EQ(desktop.summary().title, "Desktop");

  Tab::Fixed f;
  f.id = 9;
  f.info = window();
  f.adapter = std::make_shared<WindowAdapter>(WindowAdapter::Shape{true, 320.5, true});
  f.lights = TrafficLights{platform::Rect{0, 0, 60, 20}, platform::Point{10, 12}};
  f.isPrompt = true;
  f.promptKind = PromptKind::dialog;
  f.basePid = 400;
  Tab::State s;
  s.fullWidth = 1000;
  s.fullHeight = 625;
  s.nominalWidth = 800;
  s.scale = 3;
  s.zoomSteps = -2;
  s.fixed = true;
  Tab tab(std::move(f), s);
  const auto t = tab.summary();
  EXPECT_EQ(t.id, 9);
  EXPECT_EQ(t.app, "TextPad");
  EXPECT_EQ(t.title, "Notes");
  EXPECT_EQ(t.windowId, 77);
  EXPECT_EQ(t.pid, 501);
  EXPECT_EQ(t.bundleId, "com.example.textpad");
  EXPECT_EQ(t.width, 800);
  EXPECT_EQ(t.height, 500);
  EXPECT_EQ(t.scale, 3);
  EXPECT_EQ(t.zoom, -2);
  EXPECT_TRUE(t.fixed);
  EXPECT_TRUE(t.adapted);
  EXPECT_EQ(t.minWidth, 321) << "halves round away from zero";
  EXPECT_TRUE(t.fixedWidth);
  EXPECT_TRUE(t.prompt);
  EXPECT_EQ(t.promptKind, PromptKind::dialog);
  EXPECT_EQ(t.basePid, 400);
  ASSERT_TRUE(t.closeAt.has_value());
  EXPECT_EQ(t.closeAt->x, 10);
  EXPECT_EQ(t.closeAt->y, 12);
  EXPECT_FALSE(t.controller.has_value());
  EXPECT_FALSE(t.scaleWidths.has_value());
}

TEST(TabModel, NominalAndBudgetSizes) {
  struct Case {
    int64_t fullWidth, fullHeight, nominalWidth;
    double capturedScale;
    std::pair<int64_t, int64_t> nominal, budget;
  };
  const Case cases[] = {
      {1000, 625, 800, 1.0, {800, 500}, {1000, 625}},
      {1000, 625, 1000, 1.0, {1000, 625}, {1000, 625}},
      {0, 625, 800, 1.0, {0, 625}, {0, 625}},
      {4, 3, 2, 1.0, {2, 2}, {4, 3}},           // 1.5 rounds up
      {640, 400, 640, 0.5, {640, 400}, {1280, 800}},
      {3, 3, 3, 0.4, {3, 3}, {8, 8}},           // 7.5 rounds up
      {640, 400, 640, 0.0, {640, 400}, {640, 400}},  // no real scale: the capture size
  };
  for (const auto& c : cases) {
    Tab::State s;
    s.fullWidth = c.fullWidth;
    s.fullHeight = c.fullHeight;
    s.nominalWidth = c.nominalWidth;
    s.capturedScale = c.capturedScale;
    auto tab = windowTab(1, s);
    EXPECT_EQ(tab->nominalSize(), c.nominal) << c.fullWidth << "x" << c.fullHeight << " at " << c.nominalWidth;
    EXPECT_EQ(tab->budgetSize(), c.budget) << c.fullWidth << "x" << c.fullHeight << " scale " << c.capturedScale;
  }
}

TEST(TabModel, RefreshVideoAsksForAKeyframeButEncodesOnlyACurrentFrame) {
  boost::asio::io_context ctx;
  VirtualTimeDriver driver{ctx};
  auto backend = std::make_shared<corvane::testing::FakeCompressionBackend>();
  Tab::Fixed f;
  f.id = 4;
  f.info = window();
  f.video = VideoEncoder::create(ctx, backend, 3'000'000, 30);
  Tab::State s;
  s.fullWidth = 64;
  s.fullHeight = 48;
  Tab tab(std::move(f), s);

  // No frame at all, then a frame of an old size: nothing is encoded.
  EXPECT_FALSE(tab.refreshVideo(std::nullopt, "nada"));
  tab.lastFrame.set(frameOf(32, 24));
  EXPECT_FALSE(tab.refreshVideo(std::nullopt, "velho"));
  driver.poll();
  EXPECT_EQ(tab.refreshEncodes.get(), 0);
  EXPECT_EQ(backend->sessions.size(), 0u);
  EXPECT_EQ(tab.keyframeCauses.get().pending, (std::vector<std::string>{"nada", "velho"}));

  // A current frame is encoded, as a keyframe.
  tab.lastFrame.set(frameOf(64, 48));
  EXPECT_TRUE(tab.refreshVideo(std::nullopt, "atual"));
  driver.poll();
  EXPECT_EQ(tab.refreshEncodes.get(), 1);
  ASSERT_EQ(backend->sessions.size(), 1u);
  ASSERT_EQ(backend->sessions[0]->inside.size(), 1u);
  EXPECT_TRUE(backend->sessions[0]->inside.front().forced);
  EXPECT_EQ(backend->sessions[0]->inside.front().width, 64);
  backend->sessions[0]->inside.clear();
}

TEST(TabModel, NoteEncodedTalliesAndReportsTheKeyframeCauses) {
  auto tab = windowTab();
  tab->keyframeCauses.with([](KeyframeCauses& c) { c = c.requesting("tamanho"); });
  auto first = encoded(900, true, 640, 400);
  const auto reasons = tab->noteEncoded(first);
  EXPECT_FALSE(reasons.empty());
  EXPECT_TRUE(tab->keyframeCauses.get().pending.empty());
  EXPECT_EQ(tab->keyframeCauses.get().lastCodec, "h264");
  auto hevc = encoded(100, false);
  hevc.codec = VideoCodec::hevc;
  tab->noteEncoded(hevc);
  EXPECT_EQ(tab->keyframeCauses.get().lastCodec, "hevc");
  const auto tally = tab->encodedTally.get();
  EXPECT_EQ(tally.bytes, 1000);
  EXPECT_EQ(tally.frames, 2);
  EXPECT_EQ(tally.keyframes, 1);
}

TEST(TabModel, NoteTitle) {
  auto tab = windowTab();
  EXPECT_FALSE(tab->noteTitle("")) << "an empty title is ignored";
  EXPECT_FALSE(tab->noteTitle("Notes")) << "the listed title is the current one";
  EXPECT_TRUE(tab->noteTitle("Notes — edited"));
  EXPECT_FALSE(tab->noteTitle("Notes — edited"));
  EXPECT_EQ(tab->summary().title, "Notes — edited");
  EXPECT_TRUE(tab->noteTitle("Notes")) << "the live title wins over the listed one";
}

TEST(TabModel, AskAutoFloorsAtTheMinimumAndLogsOnceASecond) {
  auto tab = windowTab(5);
  const auto a = tab->askAuto(2'000'000, t0);
  EXPECT_EQ(a.asked, 2'000'000);
  EXPECT_TRUE(a.isNew);
  ASSERT_TRUE(a.line.has_value());
  EXPECT_EQ(*a.line, EncoderObedience::line(5, 1.0, 2'000'000));

  const auto b = tab->askAuto(2'000'000, t0 + 900ms);
  EXPECT_FALSE(b.isNew);
  EXPECT_FALSE(b.line.has_value()) << "less than a second after the last line";
  const auto c = tab->askAuto(3'000'000, t0 + 1s);
  EXPECT_TRUE(c.isNew);
  EXPECT_TRUE(c.line.has_value());

  // An encoder that overshoots halves what is asked, but never below the floor.
  tab->state.with([](Tab::State& s) { s.autoRun.obedience.factor = 0.5; });
  EXPECT_EQ(tab->askAuto(400'000, t0 + 3s).asked, 250'000);
  EXPECT_EQ(tab->askAuto(1'000'000, t0 + 5s).asked, 500'000);
  EXPECT_EQ(tab->state.get().autoRun.asked, 500'000);
}

TEST(TabModel, AnEncoderFarBelowItsAskIsAskedForTheBudget) {
  auto tab = windowTab(6);
  ASSERT_EQ(tab->askAuto(4'000'000, t0).asked, 4'000'000);
  // Delta frames of 2 Mbit/s at 30 fps for 4 s: half of what was asked.
  EncodedVideoFrame frame;
  frame.data.assign(2'000'000 / 8 / 30, 0);
  frame.isKeyframe = false;
  for (int i = 0; i <= 120; ++i) tab->noteAutoEncoded(frame, false, t0 + std::chrono::microseconds(i * 33'333));
  EXPECT_EQ(tab->state.get().autoRun.obedience.factor, 1.0);
  EXPECT_EQ(tab->askAuto(4'000'000, t0 + 4s).asked, 4'000'000) << "never more than the budget";
}

TEST(TabModel, NoteAutoStartsAfreshButKeepsTheLanding) {
  auto tab = windowTab();
  EXPECT_FALSE(tab->noteAuto(false)) << "the current setting changes nothing";
  EXPECT_TRUE(tab->noteAuto(true));
  tab->state.with([](Tab::State& s) {
    s.autoRun.asked = 900'000;
    s.autoRun.loggedAt = t0;
    s.autoRun.restQP = 30;
    s.autoRun.rise.motionIndex = 2;
    s.autoRun.landing.since = t0;
    s.autoRun.landingSkipped = 4;
    s.autoRun.rest.fit.postponedInARow = 2;
  });
  EXPECT_FALSE(tab->noteAuto(true));
  EXPECT_EQ(tab->state.get().autoRun.asked, 900'000);
  EXPECT_TRUE(tab->noteAuto(false));
  const auto a = tab->state.get().autoRun;
  EXPECT_FALSE(a.runs);
  EXPECT_FALSE(a.asked.has_value());
  EXPECT_FALSE(a.loggedAt.has_value());
  EXPECT_FALSE(a.restQP.has_value());
  EXPECT_FALSE(a.rise.motionIndex.has_value());
  EXPECT_EQ(a.landingSkipped, 0);
  EXPECT_EQ(a.rest, AutoStillRefresh::Memory{});
  EXPECT_EQ(a.landing.since, t0);
}

TEST(TabModel, ChooseAutoRest) {
  auto tab = windowTab();
  // No proven capacity: a full refresh at quantiser 20 and factor 4.
  const auto full = tab->chooseAutoRest(std::nullopt, 30);
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(*full, (AutoStillRefresh::Encoding{20, 4.0}));
  EXPECT_EQ(tab->state.get().autoRun.restQP, 20);

  // A narrow proven link puts the refresh off, counting each time.
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(tab->chooseAutoRest(100'000, 30).has_value());
  EXPECT_EQ(tab->state.get().autoRun.rest.fit.postponedInARow, 3);

  // A link that affords a reduced refresh remembers the fit's quantiser.
  auto scaled = windowTab();
  const auto fit = scaled->chooseAutoRest(2'000'000, 40);
  ASSERT_TRUE(fit.has_value());
  EXPECT_GT(fit->qp, 20);
  EXPECT_LT(fit->factor, 4.0);
  EXPECT_EQ(scaled->state.get().autoRun.restQP, fit->qp);
}

TEST(TabModel, RaiseForRestAndLandForMotion) {
  auto tab = windowTab();
  EXPECT_FALSE(tab->raiseForRest().has_value()) << "already at full resolution";
  tab->state.with([](Tab::State& s) { s.resolution = ResolutionLadder(2, std::nullopt, std::nullopt); });
  EXPECT_EQ(tab->raiseForRest(), 1.0);
  EXPECT_EQ(tab->state.get().autoRun.rise.motionIndex, 2);
  EXPECT_EQ(tab->state.get().resolution.index(), 0);
  EXPECT_FALSE(tab->raiseForRest().has_value()) << "raised once until it lands";

  // Motion at full resolution lands back on the remembered step.
  const auto landed = tab->landForMotion(encoded(400'000, false), 1'000'000, t0);
  ASSERT_TRUE(landed.has_value());
  EXPECT_EQ(*landed, ResolutionLadder::steps[2]);
  const auto s = tab->state.get();
  EXPECT_FALSE(s.autoRun.rise.motionIndex.has_value());
  EXPECT_EQ(s.autoRun.landing.since, t0);
  EXPECT_EQ(s.resolution.index(), 2);
}

TEST(TabModel, ObserveResolutionWithABudgetHoldsARaisedLadderWithoutAMeasuredRate) {
  auto tab = windowTab();
  tab->state.with([](Tab::State& s) {
    s.resolution = ResolutionLadder(1, std::nullopt, std::nullopt);
    s.autoRun.rise.motionIndex = 1;
  });
  EXPECT_FALSE(tab->observeResolution(100'000, 1920, t0).has_value());
  EXPECT_FALSE(tab->state.get().lastResolution.has_value()) << "nothing changes";
  EXPECT_EQ(tab->state.get().resolution.index(), 1);
  EXPECT_FALSE(tab->resolutionReading().has_value());

  EXPECT_TRUE(tab->resetResolution());
  EXPECT_FALSE(tab->resetResolution());
}

TEST(TabModel, GalleryTileIsDueOncePerInterval) {
  auto tab = windowTab();
  EXPECT_TRUE(tab->galleryTileDue(0.5, t0));
  EXPECT_FALSE(tab->galleryTileDue(0.5, t0 + 400ms));
  EXPECT_TRUE(tab->galleryTileDue(0.5, t0 + 500ms));
}

TEST(TabModel, UnfreezeHandsBackTheHeldFrame) {
  auto tab = windowTab();
  // Not frozen: nothing, and a held frame stays where it is.
  tab->frozenFrame.set(frameOf(8, 8));
  EXPECT_FALSE(tab->unfreeze(t0).has_value());
  EXPECT_TRUE(tab->frozenFrame.get().has_value());
  tab->frozenFrame.set(std::nullopt);

  // Frozen without keeping frames: frames are dropped, none is held.
  tab->state.with([](Tab::State& s) { s.frozen = true; });
  EXPECT_TRUE(tab->missesFrame(frameOf(8, 8)));
  auto thawed = tab->unfreeze(t0);
  ASSERT_TRUE(thawed.has_value());
  EXPECT_TRUE(thawed->missedWhileFrozen);
  EXPECT_EQ(thawed->frozenFor, HostClock::duration::zero());
  EXPECT_FALSE(thawed->heldFrame.has_value());

  // Frozen and keeping: the last frame is held; the missed flag stays set.
  tab->state.with([](Tab::State& s) {
    s.frozen = true;
    s.holdsBackFrame = true;
    s.frozenSince = t0;
  });
  CaptureBuffer last;
  for (int i = 0; i < 3; ++i) {
    last = frameOf(8, 8);
    EXPECT_TRUE(tab->missesFrame(last));
  }
  thawed = tab->unfreeze(t0 + 2s);
  ASSERT_TRUE(thawed && thawed->heldFrame);
  EXPECT_EQ(thawed->heldFrame->id(), last.id());
  EXPECT_EQ(thawed->frozenFor, 2s);
  EXPECT_FALSE(tab->frozenFrame.get().has_value());
  EXPECT_TRUE(tab->state.get().missedWhileFrozen);
  EXPECT_FALSE(tab->missesFrame(frameOf(8, 8))) << "thawed: frames pass again";
}

TEST(TabModel, FreezingUnderLoadNeverPassesAndHoldsOneFrame) {
  auto tab = windowTab();
  tab->state.with([](Tab::State& s) { s.holdsBackFrame = true; });
  std::atomic<bool> done{false};
  std::vector<uint64_t> passed, dropped;
  std::vector<uint64_t> held;

  std::thread producer([&] {
    for (int i = 0; i < 20000; ++i) {
      CaptureBuffer frame(picture(2, 2));
      (tab->missesFrame(frame) ? dropped : passed).push_back(frame.id());
    }
    done = true;
  });
  std::thread freezer([&] {
    while (!done) {
      tab->state.with([](Tab::State& s) { s.frozen = true; });
      std::this_thread::yield();
      if (auto t = tab->unfreeze(t0); t && t->heldFrame) held.push_back(t->heldFrame->id());
    }
  });
  producer.join();
  freezer.join();
  if (auto t = tab->unfreeze(t0); t && t->heldFrame) held.push_back(t->heldFrame->id());

  const std::set<uint64_t> passedSet(passed.begin(), passed.end());
  const std::set<uint64_t> droppedSet(dropped.begin(), dropped.end());
  for (uint64_t id : held) {
    EXPECT_FALSE(passedSet.contains(id)) << "frame " << id << " was passed on and held";
    EXPECT_TRUE(droppedSet.contains(id)) << "frame " << id << " was held without being dropped";
  }
  for (std::size_t i = 1; i < held.size(); ++i) EXPECT_LT(held[i - 1], held[i]) << "each thaw holds a later frame";
  EXPECT_EQ(passed.size() + dropped.size(), 20000u);
  if (!dropped.empty()) {
    ASSERT_FALSE(held.empty());
    EXPECT_EQ(held.back(), dropped.back()) << "the frame kept is the last one dropped";
  }
}
