#include <gtest/gtest.h>

#include <cmath>

#include "CorvaneCore/Adapt/CaptureWidth.h"
#include "CorvaneCore/Adapt/ResolutionLadder.h"
#include "CorvaneCore/Adapt/ResolutionSnapshot.h"
#include "../TestInstants.h"

using namespace corvane;
using RL = ResolutionLadder;

namespace {
using test::T0;
using test::at;
}  // namespace

TEST(ResolutionLadder, StepsDownAfterThePace) {
  RL l;
  l = l.observing(0.1, at(0));
  EXPECT_EQ(l.index(), 0);
  EXPECT_EQ(l.lowSince(), at(0));
  l = l.observing(0.1, at(1.9));
  EXPECT_EQ(l.index(), 0);
  EXPECT_EQ(l.lowSince(), at(0));
  l = l.observing(0.1, at(2.0));
  EXPECT_EQ(l, RL(3, std::nullopt, std::nullopt));

  RL a = RL().observing(0.1, true, at(0), RL::Pace::automatic()).observing(0.1, true, at(0.5), RL::Pace::automatic());
  EXPECT_EQ(a.index(), 3);

  RL::Pace one{2, 1};
  RL c = RL().observing(0.1, true, at(0), one).observing(0.1, true, at(2), one);
  EXPECT_EQ(c.index(), 1);
  c = c.observing(0.1, true, at(2.5), one).observing(0.1, true, at(4.5), one);
  EXPECT_EQ(c.index(), 2);

  // A ratio between the thresholds restarts the wait.
  RL w = RL().observing(0.49, at(0)).observing(0.55, at(1));
  EXPECT_EQ(w.lowSince(), std::nullopt);
  EXPECT_EQ(w.observing(0.49, at(1.5)).lowSince(), at(1.5));
  EXPECT_EQ(RL::targetIndex(std::nan("")), 0);
  EXPECT_EQ(RL::targetIndex(0.5), 0);
  EXPECT_EQ(RL::targetIndex(0.2999), 2);
}

TEST(ResolutionLadder, RisesOneStepWithMargin) {
  RL two(2, std::nullopt, std::nullopt);
  EXPECT_EQ(two.observing(0.39, at(0)).highSince(), std::nullopt);
  RL rising = two.observing(0.40, at(0));
  EXPECT_EQ(rising.highSince(), at(0));
  rising = rising.observing(0.40, at(9.9));
  EXPECT_EQ(rising.index(), 2);
  rising = rising.observing(1.0, at(10));
  EXPECT_EQ(rising, RL(1, std::nullopt, std::nullopt));
  RL one(1, std::nullopt, at(0));
  EXPECT_EQ(one.observing(0.6, at(1)), RL(1, std::nullopt, std::nullopt));
  EXPECT_EQ(two.observing(1.0, false, at(0)), RL(2, std::nullopt, std::nullopt));
  EXPECT_EQ(RL(9, {}, {}).index(), 3);
  EXPECT_EQ(RL().higherScale(), std::nullopt);
  EXPECT_EQ(RL(3, {}, {}).higherScale(), 0.5);
  EXPECT_TRUE(RL(1, {}, {}).isShrunk());
}

TEST(RestRise, RaiseAndLand) {
  RestRise none;
  EXPECT_EQ(none.raising(RL()), std::nullopt);
  auto raised = none.raising(RL(2, {}, {}));
  ASSERT_TRUE(raised);
  EXPECT_EQ(raised->motionIndex, 2);
  EXPECT_EQ(raised->raising(RL(1, {}, {})), std::nullopt);
  EXPECT_EQ(raised->landing(1'000'000, true, 2'000'000), std::nullopt);
  EXPECT_EQ(raised->landing(30'000, false, 2'000'000), RL(2, {}, {}));
  EXPECT_EQ(raised->landing(25'000, false, 2'000'000), std::nullopt);
  EXPECT_EQ(none.landing(30'000, false, 2'000'000), std::nullopt);
  EXPECT_EQ(RestRise::line(3, 1.0, std::nullopt), "auto: aba 3 · resolução → 100 % · tela parada");
  EXPECT_EQ(RestRise::line(3, 0.35, 30'000), "auto: aba 3 · resolução → 35 % · movimento · quadro de 30000 B");
}

TEST(RealScreenWidth, ChooseTable) {
  using R = RealScreenWidth::Reason;
  struct Case {
    std::optional<int64_t> native, display;
    int64_t area, zoom, ceiling, width;
    R reason;
  };
  const Case cases[] = {
      {2560, {}, 1179, 3, 7680, 2560, R::nativePixels},
      {{}, 1512, 800, 1, 7680, 800, R::noMonitor},
      {1500, {}, 1000, 2, 1500, 1500, R::nativePixels},
      {{}, {}, 1001, 1, 7680, 1000, R::noMonitor},
      {{}, {}, 1000, 1, 3, 2, R::hostCeiling},
      {0, 900, 1000, 1, 7680, 900, R::displayPixels},
      {3000, {}, 1000, 2, 7680, 2000, R::viewerArea},
  };
  for (const Case& c : cases) {
    auto r = RealScreenWidth::choose(c.native, c.display, c.area, c.zoom, c.ceiling);
    EXPECT_EQ(r.width, c.width) << c.area;
    EXPECT_EQ(r.reason, c.reason) << c.area;
  }
  auto r = RealScreenWidth::choose(std::nullopt, 1512, 1, 0, 7680);
  EXPECT_EQ(r.areaPixels, 2);
  EXPECT_EQ(r.zoom, 1);
  EXPECT_EQ(r.displayPixels, 1512);
  EXPECT_EQ(RealScreenWidth::choose(std::nullopt, std::nullopt, 100, 9, 7680).zoom, 4);
  EXPECT_EQ(RealScreenWidth::choose(0, 1512, 800, 1, 7680).nativePixels, std::nullopt);
  EXPECT_EQ(RealScreenWidth::choose(2560, 1512, 800, 1, 7680).displayPixels, std::nullopt);
  EXPECT_EQ(RealScreenWidth::ceilingFor(1920), 7680);
  EXPECT_TRUE(r.changes(3));
}

TEST(RealScreenWidth, Lines) {
  EXPECT_EQ(RealScreenWidth::choose(2560, {}, 1179, 3, 7680).line(),
            "desktop · tela real · captura 2560 px · limitada pelos pixels nativos (zuro 2560 px nativos) · área do "
            "aparelho 1179 px × zoom 3x pediria 3537 px");
  EXPECT_EQ(RealScreenWidth::choose({}, 1512, 800, 1, 7680).line(),
            "desktop · tela real · captura 800 px · área do aparelho 800 px × zoom 1x · sem monitor físico, segue o "
            "display padrão");
  EXPECT_EQ(RealScreenWidth::choose({}, 900, 1000, 1, 7680).line(),
            "desktop · tela real · captura 900 px · limitada pelos pixels do display capturado (900 px, sem monitor "
            "físico) · área do aparelho 1000 px × zoom 1x pediria 1000 px");
  EXPECT_EQ(RealScreenWidth::choose(5000, {}, 1000, 4, 3000).line(),
            "desktop · tela real · captura 3000 px · limitada pelo teto do host (3000 px) · área do aparelho 1000 px × "
            "zoom 4x pediria 4000 px · zuro 5000 px nativos");
}

TEST(CaptureWidth, SmallRules) {
  std::vector<NativeBase::Mode> modes{{1728, 3456, true}, {1512, 3024, false}};
  EXPECT_EQ(NativeBase::width(modes), 3456);
  std::vector<NativeBase::Mode> plain{{1728, 3456, false}, {1920, 1920, false}};
  EXPECT_EQ(NativeBase::width(plain), 1920);
  EXPECT_EQ(NativeBase::width({}), std::nullopt);
  EXPECT_EQ(CaptureSize::height(1600, 1000, 801), 500);
  EXPECT_EQ(CaptureSize::height(1600, 1, 100), 2);
  WarmSession::Key key{1280, 800, VideoCodec::hevc};
  EXPECT_TRUE(WarmSession::isUsable(key, 0, key, 2999));
  EXPECT_FALSE(WarmSession::isUsable(key, 0, key, 3000));
  EXPECT_FALSE(WarmSession::isUsable(key, 0, {1280, 800, VideoCodec::h264}, 10));
  EXPECT_EQ(WallpaperQuality::captureWidth(WallpaperQuality::ScreenSize{1179, 2556}, 3024), 2048);
  EXPECT_EQ(WallpaperQuality::captureWidth(std::nullopt, 3024), 1600);
  EXPECT_EQ(WallpaperQuality::captureWidth(std::nullopt, 1440), 1440);
  EXPECT_EQ(WallpaperQuality::captureWidth(WallpaperQuality::ScreenSize{800, 600}, 3024), 800);
  EXPECT_EQ(WallpaperQuality::previewCaptureWidth(3024), 720);
  EXPECT_EQ(WallpaperQuality::previewCaptureWidth(0), 1);
}

TEST(ResolutionSnapshot, Line) {
  ResolutionDemand demand{0.4, false, 1'234'000, 0.62};
  ResolutionSnapshot s{3, 0.5, demand, 2'500'400.0};
  EXPECT_TRUE(s.isShrunk());
  EXPECT_EQ(s.line(), "resolução: aba 3 · 50 % · razão 40 % · " + demand.text() + " · pico a 100 % 2500 kbps · sobe não");
  ResolutionSnapshot full{1, 1.0, ResolutionDemand{}, std::nullopt};
  EXPECT_FALSE(full.isShrunk());
  EXPECT_NE(full.line().find(" · pico a 100 % — · sobe sim"), std::string::npos);
}
