// Viewers joining, pausing and coming back, in virtual time: the snapshot a
// viewer gets after its hello, the capture pause and its resume, and the
// black-on-return recovery with its one-off captures and the black-picture watch.
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "CorvaneCore/Base64.h"
#include "CorvaneEngine/Bridge/InputInjector.h"
#include "CorvaneEngine/Capture/JpegEncoder.h"
#include "CorvaneEngine/Input/TabFocus.h"
#include "CorvaneEngine/Windows/WindowAdapter.h"
#include "PictureRoadFixture.h"

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

class ViewersReturnTest : public PictureRoadTest {
 public:
  static CaptureBuffer good(int w = 1920, int h = 1080) { return pictureRoadPicture(w, h); }
  static CaptureBuffer black(int w = 1920, int h = 1080) { return pictureRoadPicture(w, h, 0); }
  // The assistant's tab 9, whose capture has one good picture to give.
  static std::shared_ptr<Tab> tabWithOneShot() {
    Tab::Fixed f;
    f.id = 9;
    auto capturer = std::make_shared<PictureRoadCapturer>();
    capturer->shots = {good(2400, 1350)};
    f.capturer = capturer;
    f.encoder = std::make_shared<JpegEncoder>();
    return std::make_shared<Tab>(std::move(f));
  }

  void pauseOnce() {
    bool done = false;
    boost::asio::co_spawn(
        ctx,
        [this, &done]() -> boost::asio::awaitable<void> {
          co_await video->applyCapturePause();
          done = true;
        },
        boost::asio::detached);
    driver->runFor(1ms);
    ASSERT_TRUE(done);
  }
  uint64_t lastId(const Tab& tab) const {
    const auto f = tab.latestFrame();
    return f ? f->id() : 0;
  }
  static bool asked(const Tab& tab, const std::string& cause) {
    const auto pending = tab.keyframeCauses.get().pending;
    return std::find(pending.begin(), pending.end(), cause) != pending.end();
  }
  bool armed(const Tab& tab) const {
    return tab.blackReturn.read([](const BlackOnReturn& w) { return std::holds_alternative<BlackOnReturn::Armed>(w.phase); });
  }
};

// ---- Black on return ----------------------------------------------------------------------

TEST_F(ViewersReturnTest, FirstBlackPictureWithinTheWindowIsCoveredOnceAndLaterOnesDropped) {
  struct Case {
    std::chrono::milliseconds after;
    int blackHeight;
    bool recovers;      // a recovery starts
    bool substituted;   // the good picture goes out in its place
  };
  const Case cases[] = {
      {2900ms, 1080, true, true},
      {2900ms, 1100, true, true},    // aspect within 2 %
      {2900ms, 1200, true, false},   // no fitting fallback: passed through
      {3100ms, 1080, false, false},  // too late: the watch idles, the picture passes
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.after.count()) + " ms, height " + std::to_string(c.blackHeight));
    lines.clear();
    auto made = addTab(10 + c.blackHeight + int(c.after.count()));
    const auto fallback = good();
    video->armBlackReturn(*made.tab, fallback, {});
    ASSERT_TRUE(armed(*made.tab));
    driver->runFor(c.after);

    const auto first = black(1920, c.blackHeight);
    made.capturer->frame(first);
    EXPECT_EQ(linesWith("na volta veio preto").size(), c.recovers ? 1u : 0u);
    if (c.substituted) {
      EXPECT_EQ(lastId(*made.tab), fallback.id());
      EXPECT_EQ(linesWith("mando o último quadro bom (1920x1080) · capturo de novo").size(), 1u);
    } else {
      EXPECT_EQ(lastId(*made.tab), first.id());
    }
    if (c.recovers) {
      const uint64_t before = lastId(*made.tab);
      made.capturer->frame(black(1920, c.blackHeight));  // recovering: dropped
      EXPECT_EQ(lastId(*made.tab), before);
    }
    EXPECT_FALSE(armed(*made.tab));
    made.tab->state.with([](Tab::State& s) { s.isActive = false; });  // ends its recovery
    driver->runFor(1s);
  }
}

TEST_F(ViewersReturnTest, IgnoredWidthsAreDroppedOnlyWhileTheWatchIsArmed) {
  auto made = addTab(3);
  video->armBlackReturn(*made.tab, good(), {300, 640});
  const uint64_t start = lastId(*made.tab);
  for (int w : {300, 640}) {
    made.capturer->frame(good(w, w * 9 / 16));
    EXPECT_EQ(lastId(*made.tab), start) << w;
  }
  const auto shown = good();
  made.capturer->frame(shown);  // not black: the watch idles
  EXPECT_EQ(lastId(*made.tab), shown.id());
  const auto small = good(300, 169);
  made.capturer->frame(small);
  EXPECT_EQ(lastId(*made.tab), small.id());
}

TEST_F(ViewersReturnTest, TheDesktopTabIsNeverArmed) {
  auto made = addTab(0);
  video->armBlackReturn(*made.tab, good(), {300});
  EXPECT_FALSE(armed(*made.tab));
  const auto dark = black();
  made.capturer->frame(dark);
  EXPECT_EQ(lastId(*made.tab), dark.id());
  EXPECT_TRUE(linesWith("na volta veio preto").empty());
}

TEST_F(ViewersReturnTest, OneOffCapturesAreRetriedUntilThePictureComesBackOrGivenUp) {
  struct Case {
    std::string name;
    std::vector<CaptureBuffer> shots;
    size_t retries;
    std::string ending;
  };
  const auto back = good();
  const Case cases[] = {
      {"four black", {black(), black(), black(), black()}, 3,
       "'Zuro' continuou preta depois de 4 capturas avulsas (a última veio preta) · fica na tela o último quadro bom"},
      {"none came", {}, 3, "continuou preta depois de 4 capturas avulsas (a última não veio)"},
      {"wrong size, then back", {black(), good(1280, 720), back}, 2,
       "a captura avulsa trouxe a imagem de 'Zuro' de volta na tentativa 3"},
  };
  int64_t id = 20;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    lines.clear();
    auto made = addTab(++id);
    made.capturer->shots = c.shots;
    video->armBlackReturn(*made.tab, good(), {});
    made.capturer->frame(black());
    driver->runFor(3s);
    const auto retries = linesWith(" · tento de novo em 250 ms");
    EXPECT_EQ(retries.size(), c.retries);
    EXPECT_EQ(linesWith(c.ending).size(), 1u);
    EXPECT_FALSE(made.tab->blackReturn.get().isRecovering());
    EXPECT_LE(made.capturer->snapshots, 4);
    if (c.name == "wrong size, then back") {
      EXPECT_EQ(linesWith("veio de outro tamanho · tento de novo").size(), 1u);
      EXPECT_EQ(lastId(*made.tab), back.id());
    }
    made.tab->state.with([](Tab::State& s) { s.isActive = false; });
  }
}

TEST_F(ViewersReturnTest, AFrozenTabIsLookedAtWithoutCapturingAndALeavingOneEndsTheRecovery) {
  auto made = addTab(4);
  video->armBlackReturn(*made.tab, good(), {});
  made.tab->state.with([](Tab::State& s) { s.frozen = true; });
  // Frozen pictures never reach intake, so the recovery is started as intake would.
  made.tab->state.with([](Tab::State& s) { s.frozen = false; });
  made.capturer->frame(black());
  made.tab->state.with([](Tab::State& s) { s.frozen = true; });
  driver->runFor(2s);
  EXPECT_EQ(made.capturer->snapshots, 0);
  EXPECT_TRUE(made.tab->blackReturn.get().isRecovering());

  made.tab->state.with([](Tab::State& s) {
    s.frozen = false;
    s.isActive = false;
  });
  driver->runFor(1s);
  EXPECT_EQ(made.capturer->snapshots, 0);
  EXPECT_EQ(linesWith("saiu de cena antes de a imagem voltar").size(), 1u);
  EXPECT_FALSE(made.tab->blackReturn.get().isRecovering());
}

TEST_F(ViewersReturnTest, TheBlackPictureWatchLogsOneSpellOnce) {
  auto made = addTab(6, /*active=*/false, /*focused=*/false);
  // Black pictures at 0, 0.7, ... 2.8 s (each one due for a check), the picture back at 3.4 s.
  for (int i = 0; i < 5; ++i) {
    made.capturer->frame(black());
    driver->runFor(i < 4 ? 700ms : 600ms);
  }
  made.capturer->frame(good());
  made.capturer->frame(good());  // within the half second: not checked again
  EXPECT_EQ(linesWith("a imagem capturada de 'Zuro' ficou preta (1920x1080)").size(), 1u);
  const auto back = linesWith("' voltou depois de ");
  ASSERT_EQ(back.size(), 1u);
  EXPECT_NE(back[0].find("voltou depois de 3 s preta"), std::string::npos);
}

TEST_F(ViewersReturnTest, AWindowThatTurnedBlackIsPutBackOnlyWhenItsCentreLeftTheDisplay) {
  struct Case {
    platform::Rect frame;
    bool returned;
  };
  const Case cases[] = {
      {{2500, 100, 800, 600}, true},   // centre off the display
      {{1400, 100, 800, 600}, false},  // centre still on it
  };
  int64_t id = 60;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.frame.x));
    lines.clear();
    const auto& m = mac->platform();
    auto adapter = std::make_shared<WindowAdapter>(m.accessibility, m.workspace);
    std::optional<std::optional<platform::Rect>> adapted;
    boost::asio::co_spawn(
        ctx,
        [&]() -> boost::asio::awaitable<void> {
          adapted = co_await adapter->adapt(401, 101, "Notes.txt", {800, 600}, {100, 100, 800, 600},
                                            {0, 0, 1920, 1080});
        },
        boost::asio::detached);
    driver->runFor(2s);
    ASSERT_TRUE(adapted && *adapted);
    mac->setWindowBounds(101, c.frame);

    Tab::Fixed f;
    f.id = ++id;
    f.parking = ParkingSpot{WindowPlace::realScreen, 1, {0, 0, 1920, 1080}};
    f.adapter = adapter;
    f.capturer = std::make_shared<PictureRoadCapturer>();
    auto tab = std::make_shared<Tab>(std::move(f));
    tabs->appendTab(tab);
    video->attachFrames(tab);
    auto* capturer = static_cast<PictureRoadCapturer*>(tab->capturer.get());
    capturer->frame(black());
    driver->runFor(100ms);
    EXPECT_EQ(linesWith("ficou preta").size(), 1u);
    const auto moved = linesWith("saiu do display virtual");
    if (c.returned) {
      ASSERT_EQ(moved.size(), 1u);
      EXPECT_NE(moved[0].find("(estava em 2500,100 800x600) · "), std::string::npos) << moved[0];
    } else {
      EXPECT_TRUE(moved.empty());
    }
  }
}

// ---- Fresh pictures -------------------------------------------------------------------------

TEST_F(ViewersReturnTest, AFreshPictureIsSentOnlyForALiveTabOfTheCurrentSize) {
  struct Case {
    std::string name;
    bool active, frozen;
    std::optional<CaptureBuffer> shot;
    VideoDelivery::FreshFrame outcome;
  };
  const Case cases[] = {
      {"sent", true, false, good(), VideoDelivery::FreshFrame::sent},
      {"no shot", true, false, std::nullopt, VideoDelivery::FreshFrame::noShot},
      {"inactive", false, false, good(), VideoDelivery::FreshFrame::skipped},
      {"frozen", true, true, good(), VideoDelivery::FreshFrame::skipped},
      {"other size", true, false, good(1280, 720), VideoDelivery::FreshFrame::skipped},
  };
  int64_t id = 40;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto made = addTab(++id, c.active);
    made.tab->state.with([&](Tab::State& s) { s.frozen = c.frozen; });
    if (c.shot) made.capturer->shots = {*c.shot};
    std::optional<VideoDelivery::FreshFrame> outcome;
    boost::asio::co_spawn(
        ctx, [&]() -> boost::asio::awaitable<void> { outcome = co_await video->sendFreshFrame(made.tab); },
        boost::asio::detached);
    driver->runFor(1ms);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(*outcome, c.outcome);
    EXPECT_EQ(lastId(*made.tab), c.outcome == VideoDelivery::FreshFrame::sent ? c.shot->id() : 0u);
  }
}

TEST_F(ViewersReturnTest, ARefreshWithoutAPictureOfTheCurrentSizeCapturesAFreshOne) {
  auto made = addTab(8);
  made.capturer->shots = {good()};
  video->refreshActiveVideo("pedido", made.tab);
  driver->runFor(1ms);
  EXPECT_EQ(made.capturer->snapshots, 1);
  EXPECT_EQ(linesWith("aba 8: quadro guardado de outro tamanho · capturado um novo (pedido)").size(), 1u);
  video->refreshActiveVideo("hello", nullptr);
  driver->runFor(1ms);
  EXPECT_EQ(linesWith("aba 8: sem quadro do tamanho atual e a captura avulsa não veio").size(), 0u);
}

// A device that joins gets the window as it is now: while nobody watched, the
// capture's pictures were not kept, so the stored one may predate what the Mac
// drew since. A keyframe asked for by a device already watching re-encodes the
// stored picture; a join whose one-off capture fails falls back to it.
TEST_F(ViewersReturnTest, AJoiningDeviceGetsAFreshCaptureNotTheStoredPicture) {
  auto made = addTab(9);
  const auto stored = good();
  made.capturer->frame(stored);
  completeAll();
  ASSERT_EQ(lastId(*made.tab), stored.id());

  // While nobody watches, the window changes and its picture is not kept.
  const auto drawn = good();
  made.capturer->shots = {drawn};
  video->refreshActiveVideo("hello");
  driver->runFor(1ms);
  completeAll();
  EXPECT_EQ(made.capturer->snapshots, 1);
  EXPECT_EQ(lastId(*made.tab), drawn.id()) << "the join's keyframe is of the window as it is now";
  EXPECT_EQ(made.tab->refreshEncodes.get(), 0);

  int before = submitted();
  video->refreshActiveVideo("pedido");
  driver->runFor(1ms);
  completeAll();
  EXPECT_EQ(made.capturer->snapshots, 1) << "a watching device's request re-encodes the kept picture";
  EXPECT_EQ(made.tab->refreshEncodes.get(), 1);
  EXPECT_EQ(submitted(), before + 1);

  // The one-off capture brings nothing: the join still gets the stored picture.
  before = submitted();
  video->refreshActiveVideo("hello");
  driver->runFor(1ms);
  completeAll();
  EXPECT_EQ(made.capturer->snapshots, 2);
  EXPECT_EQ(lastId(*made.tab), drawn.id());
  EXPECT_EQ(made.tab->refreshEncodes.get(), 2);
  EXPECT_EQ(submitted(), before + 1);
}

// A picture the capture drew while no device was connected was let go: the
// kept one is older than the window (a device typed, left, and another link of
// it comes back to look). Every request then takes a one-off capture instead of
// re-encoding the kept picture, and so does the rest refresh before it
// sharpens; once a picture is kept again requests re-encode as before. A
// capture that brings nothing falls back to the kept picture, once.
TEST_F(ViewersReturnTest, APictureLetGoWhileNobodyWatchedIsCapturedAfreshNotReencodedStale) {
  auto made = addTab(11);
  const auto before = good();
  made.capturer->frame(before);
  completeAll();
  ASSERT_EQ(lastId(*made.tab), before.id());

  channel->viewersGone = true;
  made.capturer->frame(good());  // the typing, drawn while nobody is connected
  completeAll();
  EXPECT_EQ(lastId(*made.tab), before.id()) << "let go, not kept";
  EXPECT_TRUE(made.tab->keptFrameMayBeStale());
  channel->viewersGone = false;

  const int encodes = made.tab->refreshEncodes.get();
  const auto now = good();
  made.capturer->shots = {now};
  video->refreshActiveVideo("pedido", made.tab);
  driver->runFor(1ms);
  completeAll();
  EXPECT_EQ(made.capturer->snapshots, 1) << "the device's request is answered with the window as it is now";
  EXPECT_EQ(lastId(*made.tab), now.id());
  EXPECT_EQ(made.tab->refreshEncodes.get(), encodes);
  EXPECT_FALSE(made.tab->keptFrameMayBeStale());

  video->refreshActiveVideo("pedido", made.tab);
  driver->runFor(1ms);
  completeAll();
  EXPECT_EQ(made.capturer->snapshots, 1) << "a kept current picture is re-encoded";
  EXPECT_EQ(made.tab->refreshEncodes.get(), encodes + 1);

  // Stale again, and the one-off capture brings nothing, nor the one taken once the engine's chain
  // is idle: the kept picture goes, and no longer waits.
  made.tab->markKeptFrameStale();
  video->refreshActiveVideo("pedido", made.tab);
  driver->runFor(1ms);
  completeAll();
  EXPECT_EQ(made.capturer->snapshots, 3);
  EXPECT_EQ(made.tab->refreshEncodes.get(), encodes + 2);
  EXPECT_FALSE(made.tab->keptFrameMayBeStale());
  video->refreshActiveVideo("pedido", made.tab);
  driver->runFor(1ms);
  EXPECT_EQ(made.capturer->snapshots, 3);

  // The rest refresh never sharpens a stale picture: it takes the window as it is now, and sharpens that.
  made.tab->markKeptFrameStale();
  const auto rested = good();
  made.capturer->shots = {rested};
  const int beforeRest = made.tab->refreshEncodes.get();
  video->stillRefreshAction(made.tab)();
  driver->runFor(1ms);
  completeAll();
  EXPECT_EQ(made.capturer->snapshots, 4);
  EXPECT_EQ(lastId(*made.tab), rested.id());
  EXPECT_EQ(made.tab->refreshEncodes.get(), beforeRest + 1);
  EXPECT_FALSE(made.tab->keptFrameMayBeStale());
}

// A new link's opening keyframe shows the window as it is once the link asked.
// A still taken at a moment it cannot be used (of another size, as while the
// tab is brought forward) is taken once more before the kept picture, which can
// predate what was typed, stands in; and keys a device types into the tab mark
// the kept picture stale, so the keyframe the next link asks for is captured
// after them.
TEST_F(ViewersReturnTest, ALinksOpeningKeyframeIsCapturedAfterItAskedNotTheKeptPicture) {
  auto made = addTab(13);
  constexpr uint8_t keptLevel = 0x40, nowLevel = 0x90, typedLevel = 0xA0;
  const auto kept = pictureRoadPicture(1920, 1080, keptLevel);
  made.capturer->frame(kept);
  completeAll();
  ASSERT_EQ(lastId(*made.tab), kept.id());
  // The first byte of the keyframe a request makes (0 when none was asked of the encoder).
  auto keyframeFor = [&](std::string_view reason) -> uint8_t {
    video->refreshActiveVideo(reason, made.tab);
    driver->runFor(1ms);
    for (auto s = backend->sessions.rbegin(); s != backend->sessions.rend(); ++s)
      if (!(*s)->inside.empty()) return (*s)->inside.back().forced ? (*s)->inside.back().firstByte : 0;
    return 0;
  };

  const auto now = pictureRoadPicture(1920, 1080, nowLevel);
  made.capturer->shots = {good(1280, 720), now};
  EXPECT_EQ(keyframeFor("hello"), nowLevel) << "the opening keyframe is the second still, not the kept picture";
  EXPECT_EQ(made.capturer->snapshots, 2) << "the unusable still is taken once more";
  EXPECT_EQ(lastId(*made.tab), now.id());
  completeAll();

  {
    const InputInjector::OwnerScope owner(viewer);
    engine->core().handler(ClientKind::typeText)(viewer, ClientMessage{client::TypeText{"hi"}});
  }
  driver->runFor(1ms);
  EXPECT_TRUE(made.tab->keptFrameMayBeStale()) << "the kept picture predates the keys";
  made.capturer->shots = {pictureRoadPicture(1920, 1080, typedLevel)};
  EXPECT_EQ(keyframeFor("pedido"), typedLevel) << "the next link's keyframe is captured after the keys";
  EXPECT_EQ(made.capturer->snapshots, 3);
  EXPECT_EQ(made.tab->refreshEncodes.get(), 0) << "the kept picture is never re-encoded";
}

// A device's request that comes while its window is being changed (brought forward with the
// capture still at its resting size, or the capture shut for a resize) and the kept picture is
// older than the window (laid out again at a new scale, as many pixels wide) is never answered
// with the kept picture: the request waits behind the change on the engine's chain, then the
// still of the window as it is is the keyframe it asked for.
TEST_F(ViewersReturnTest, ARequestDuringAChangeOfTheWindowNeverSendsAKeptPictureOlderThanIt) {
  struct Case {
    std::string name;
    std::vector<CaptureBuffer> stillsMeanwhile;
  };
  const Case cases[] = {{"the capture at its resting size", {good(300, 169), good(300, 169)}},
                        {"the capture shut", {}}};
  constexpr uint8_t oldLevel = 0x40, nowLevel = 0x90;
  int64_t id = 20;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto made = addTab(++id);
    made.capturer->frame(pictureRoadPicture(1920, 1080, oldLevel));
    completeAll();
    made.tab->markKeptFrameStale();
    made.capturer->shots = c.stillsMeanwhile;
    const int before = submitted();
    const int encodes = made.tab->refreshEncodes.get();
    const int stills = made.capturer->snapshots;
    // The change under way holds the engine's chain; the window is as it is once it ends.
    engine->core().serial.enqueue([&]() -> boost::asio::awaitable<void> {
      co_await after(50ms);
      made.capturer->shots = {pictureRoadPicture(1920, 1080, nowLevel)};
    });
    driver->runFor(1ms);
    video->refreshActiveVideo("pedido", made.tab);
    driver->runFor(10ms);
    EXPECT_EQ(made.capturer->snapshots, stills + int(std::max<std::size_t>(1, c.stillsMeanwhile.size())));
    EXPECT_EQ(submitted(), before) << "the kept picture, older than the window, went to the encoder";
    EXPECT_EQ(made.tab->refreshEncodes.get(), encodes);
    EXPECT_TRUE(made.tab->keptFrameMayBeStale());

    driver->runFor(100ms);
    ASSERT_EQ(submitted(), before + 1);
    const auto& inside = backend->sessions.back()->inside;
    ASSERT_FALSE(inside.empty());
    EXPECT_TRUE(inside.back().forced);
    EXPECT_EQ(inside.back().firstByte, nowLevel);
    EXPECT_EQ(made.tab->refreshEncodes.get(), encodes);
    EXPECT_FALSE(made.tab->keptFrameMayBeStale());
    completeAll();
  }
}

// Through the engine: a running tab brought forward replaces its kept picture
// by a one-off capture of the window and opens the device's video on it.
TEST_F(ViewersReturnTest, ARunningTabBroughtForwardOpensOnAOneOffCapture) {
  auto made = addTab(12);
  const auto kept = good();
  made.capturer->frame(kept);
  completeAll();
  const auto now = good();
  made.capturer->shots = {now};
  auto* focus = engine->component<TabFocus>();
  ASSERT_TRUE(focus);
  engine->core().serial.enqueue([&]() -> boost::asio::awaitable<void> { co_await focus->activate(12, true, true); });
  driver->runFor(10ms);
  completeAll();
  EXPECT_EQ(made.capturer->snapshots, 1);
  EXPECT_EQ(lastId(*made.tab), now.id()) << "the window as it is now, not the picture kept from before";
  EXPECT_FALSE(made.tab->keptFrameMayBeStale());
  EXPECT_EQ(made.tab->refreshEncodes.get(), 0) << "the kept picture is not re-encoded";
}

// ---- Capture pause ----------------------------------------------------------------------------

TEST_F(ViewersReturnTest, TheCapturePausesOnlyWhenEveryViewerPausedAndResumesWithAKeyframe) {
  constexpr ViewerId second = 8;
  channel->authenticate(second);
  auto made = addTab(5);
  made.tab->lastFrame.set(good());

  channel->setVideoPaused(viewer, true);
  pauseOnce();
  EXPECT_FALSE(video->capturePaused.get());
  EXPECT_EQ(made.capturer->mutes, 0);

  channel->setVideoPaused(second, true);
  pauseOnce();
  pauseOnce();  // the same state again changes nothing
  EXPECT_TRUE(video->capturePaused.get());
  EXPECT_EQ(made.capturer->mutes, 1);
  EXPECT_EQ(linesWith("vídeo pausado · nenhum espectador ativo").size(), 1u);

  // The last viewers leaving while paused counts as a resume.
  channel->viewersGone = true;
  pauseOnce();
  EXPECT_FALSE(video->capturePaused.get());
  ASSERT_EQ(made.capturer->reconfigured.size(), 1u);
  EXPECT_EQ(linesWith("vídeo retomado").size(), 1u);
  EXPECT_TRUE(armed(*made.tab));
  EXPECT_TRUE(asked(*made.tab, "vídeo retomado"));
}

// The returning stream opens on a plain keyframe at the stream's settings, never
// on a rest refresh's encoding (quantiser at most 20), though a tab newly shown
// would open on one.
TEST_F(ViewersReturnTest, AResumedStreamOpensOnAPlainKeyframe) {
  auto made = addTab(5);
  made.capturer->frame(good());
  completeAll();
  ASSERT_EQ(backend->sessions.size(), 1u);
  channel->setVideoPaused(viewer, true);
  pauseOnce();
  ASSERT_TRUE(video->capturePaused.get());
  channel->setVideoPaused(viewer, false);
  pauseOnce();
  ASSERT_EQ(linesWith("vídeo retomado").size(), 1u);
  const auto sentBefore = channel->videoSent.size();
  // The capture came back at another size: the encoder opens a session for it.
  made.capturer->frame(good(1280, 720));
  completeAll();
  ASSERT_EQ(backend->sessions.size(), 2u);
  ASSERT_GT(channel->videoSent.size(), sentBefore);
  EXPECT_TRUE(channel->videoSent[sentBefore].keyframe) << "the resume's keyframe";
  for (const auto& session : backend->sessions)
    for (int64_t qp : session->qps) EXPECT_NE(qp, 20) << "no rest refresh encoding";
}

TEST_F(ViewersReturnTest, AResumeThatFailsKeepsTheWatchArmedAndOneWithoutCaptureActivatesAgain) {
  auto made = addTab(5);
  made.tab->lastFrame.set(good());
  channel->setVideoPaused(viewer, true);
  pauseOnce();
  ASSERT_TRUE(video->capturePaused.get());

  made.capturer->reconfigureFails = CaptureError::noStream;
  channel->setVideoPaused(viewer, false);
  pauseOnce();
  EXPECT_FALSE(video->capturePaused.get());
  EXPECT_EQ(linesWith("erro ao retomar o vídeo: ").size(), 1u);
  EXPECT_TRUE(linesWith("vídeo retomado").empty());
  EXPECT_TRUE(armed(*made.tab));

  channel->setVideoPaused(viewer, true);
  pauseOnce();
  made.tab->state.with([](Tab::State& s) { s.started = false; });
  channel->setVideoPaused(viewer, false);
  pauseOnce();
  EXPECT_EQ(linesWith("vídeo retomado sem captura · ativando a aba 5 de novo").size(), 1u);
}

TEST_F(ViewersReturnTest, TheVideoAndKeyframeRequestsGoThroughTheRoutes) {
  auto made = addTab(5);
  made.tab->lastFrame.set(good());
  auto& core = engine->core();
  core.handler(ClientKind::videoPaused)(viewer, ClientMessage{client::VideoPaused{true}});
  driver->runFor(1ms);
  EXPECT_TRUE(video->capturePaused.get());
  core.handler(ClientKind::videoPaused)(viewer, ClientMessage{client::VideoPaused{false}});
  driver->runFor(1ms);
  EXPECT_FALSE(video->capturePaused.get());
  EXPECT_TRUE(asked(*made.tab, "retomado"));

  // A keyframe already in transit answers both requests; the merge is logged once.
  channel->keyframeGoing = true;
  core.handler(ClientKind::keyframe)(viewer, ClientMessage{client::Keyframe{}});
  core.handler(ClientKind::keyframe)(viewer, ClientMessage{client::Keyframe{}});
  EXPECT_EQ(linesWith("keyframe fundido (pedido) · IDR em trânsito").size(), 1u);
}

// ---- Keeping the last screen, releasing unwatched tabs ---------------------------------------

TEST_F(ViewersReturnTest, TheLastScreenGoesIntoTheConversationOrOnlyALineWhenThereIsNone) {
  auto tab = tabWithOneShot();
  auto keep = [&] {
    boost::asio::co_spawn(ctx, video->keepLastScreen(tab), boost::asio::detached);
    driver->runFor(1ms);
  };
  keep();
  ASSERT_EQ(linesWith("Rodazi: última tela de 'Zuro' guardada na conversa (").size(), 1u);
  const auto entries = engine->agentHistory().get().json().at("entries").as_array();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].as_object().at("text").as_string(), "Rodazi's last screen · Zuro");
  const auto image = Base64::decode(entries[0].as_object().at("image").as_string());
  ASSERT_TRUE(image && image->size() > 4);
  EXPECT_EQ((*image)[0], 0xFF);  // a JPEG
  const auto calls = channel->calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "broadcastText"), 1);

  // Nothing captured and no last picture: only the line.
  keep();
  EXPECT_EQ(linesWith("Rodazi: sem quadro da aba 'Zuro' para guardar na conversa").size(), 1u);
  EXPECT_EQ(engine->agentHistory().get().json().at("entries").as_array().size(), 1u);
}

TEST_F(ViewersReturnTest, TheLastScreenIsAStepOfTheConversationWithItsTextOnly) {
  const auto folder = std::filesystem::temp_directory_path() / ("vorn-last-screen-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  engine.reset();
  historyFile = folder / "agent-history.json";
  build();
  auto tab = tabWithOneShot();
  boost::asio::co_spawn(ctx, video->keepLastScreen(tab), boost::asio::detached);
  driver->runFor(1s);
  ASSERT_EQ(linesWith("Rodazi: última tela de 'Zuro' guardada na conversa (").size(), 1u);

  std::vector<std::string> segments;
  if (std::filesystem::exists(folder / "agent-turns"))
    for (const auto& entry : std::filesystem::directory_iterator(folder / "agent-turns")) {
      std::ifstream in(entry.path(), std::ios::binary);
      segments.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  ASSERT_EQ(segments.size(), 1u) << "the step is stored in the conversation's turns";
  const auto history = engine->agentHistory().get().json().at("entries").as_array();
  ASSERT_EQ(history.size(), 1u);
  const std::string picture(history[0].as_object().at("image").as_string());
  EXPECT_NE(segments[0].find("\"kind\":\"image\""), std::string::npos) << segments[0];
  EXPECT_NE(segments[0].find("Rodazi's last screen · Zuro"), std::string::npos) << segments[0];
  EXPECT_EQ(segments[0].find(picture.substr(0, 64)), std::string::npos) << "the picture stays in the history";
  engine.reset();
  driver->runUntilIdle();
  std::filesystem::remove_all(folder);
}

TEST_F(ViewersReturnTest, UnwatchedActiveTabsAreStoodDownButTheExceptedOneIsSpared) {
  std::vector<int64_t> stood;
  int reshaped = 0;
  VideoDelivery::Services services;
  services.tabs = [this] { return tabs->tabs(); };
  services.wantedTabs = [] { return std::set<int64_t>{2}; };
  services.standDown = [&](std::shared_ptr<Tab> t) -> boost::asio::awaitable<void> {
    stood.push_back(t->id);
    co_return;
  };
  services.reconcileDesktopShape = [&]() -> boost::asio::awaitable<void> {
    ++reshaped;
    co_return;
  };
  auto own = VideoDelivery::make(engine->core(), services);
  addTab(0);
  addTab(1);
  addTab(2);
  addTab(3);
  addTab(4, /*active=*/false);
  struct Case {
    std::optional<int64_t> except;
    std::vector<int64_t> stood;
    int reshaped;
  };
  const Case cases[] = {
      {std::nullopt, {0, 1, 3}, 1},
      {3, {0, 1}, 1},
      {0, {1, 3}, 0},  // activating the desktop: no reshaping
  };
  for (const auto& c : cases) {
    stood.clear();
    reshaped = 0;
    boost::asio::co_spawn(ctx, own->releaseUnwatched(c.except), boost::asio::detached);
    driver->runFor(1ms);
    EXPECT_EQ(stood, c.stood);
    EXPECT_EQ(reshaped, c.reshaped);
  }
}

// ---- The viewer snapshot ------------------------------------------------------------------------

TEST_F(ViewersReturnTest, TheSnapshotFollowsTheViewersRole) {
  struct Case {
    std::optional<std::string> role;
    bool holdsActive;
    std::vector<std::string> types;
  };
  const Case cases[] = {
      {std::nullopt, false, {"lock_state", "tabs", "rodazi_setup", "clipboard", "agent_holding", "agent_windows"}},
      {std::nullopt, true,
       {"lock_state", "tabs", "rodazi_setup", "clipboard", "agent_holding", "agent_windows", "meta"}},
      {"agent", false, {"lock_state", "tabs", "agent_event", "agent_holding", "agent_windows"}},
      {"pane", false, {"lock_state", "tabs", "rodazi_setup", "agent_holding", "agent_windows"}},
  };
  auto made = addTab(5);
  ViewerId next = 100;
  for (const auto& c : cases) {
    const ViewerId v = ++next;
    SCOPED_TRACE(std::to_string(v));
    channel->authenticate(v);
    engine->core().withViewer(v, [&](Viewer& r) { r.role = c.role; });
    if (c.holdsActive) tabs->ownership.with([&](TabOwnership<ViewerId>& o) { o.claim(5, v); });
    video->sendSnapshot(v);
    EXPECT_EQ(channel->typesTo(v), c.types);
    const auto sent = channel->objectsTo(v);
    for (const auto& o : sent) {
      const auto type = o.at("type").as_string();
      if (type == "agent_event") EXPECT_EQ(o.at("text").as_string(), "normal");
      if (type == "meta") {
        EXPECT_EQ(o.at("tab").as_int64(), 5);
        EXPECT_FALSE(o.contains("viewport"));
      }
    }
  }
}

TEST_F(ViewersReturnTest, TheHelloJobSendsTheSnapshotThenRefreshes) {
  auto made = addTab(5);
  made.capturer->shots = {good()};
  engine->core().withViewer(viewer, [](Viewer&) {});
  video->queueHelloJob(viewer);
  driver->runFor(1ms);
  const auto types = channel->typesTo(viewer);
  ASSERT_FALSE(types.empty());
  EXPECT_EQ(types.front(), "lock_state");
  EXPECT_EQ(made.capturer->snapshots, 1);  // no picture yet: a fresh one was captured
  EXPECT_EQ(linesWith("capturado um novo (hello)").size(), 1u);
}

}  // namespace
}  // namespace corvane::test
