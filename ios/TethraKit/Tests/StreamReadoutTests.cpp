#include <gtest/gtest.h>

#include <clocale>

#include <cmath>
#include <limits>

#include "TethraKit/Stream/StreamReadout.h"
#include "TethraKit/Stream/ViewerNotes.h"

using namespace tethra;
using corvane::HostClock;
using namespace std::chrono_literals;

TEST(ThroughputMeter, WindowOfTwoSeconds) {
  const HostClock::time_point t0{std::chrono::seconds(50)};
  ThroughputMeter empty;
  EXPECT_EQ(empty.kbps(t0), 0);
  auto one = empty.recording(50'000, t0);
  EXPECT_EQ(one.kbps(t0), 200);  // one frame still counts over the whole window
  EXPECT_EQ(one.kbps(t0 + 1999ms), 200);
  EXPECT_EQ(one.kbps(t0 + 2s), 0);  // exactly the window's age no longer counts
  EXPECT_EQ(one.kbps(t0 - 1s), 200);  // a sample after `now` counts as young

  auto two = empty.recording(100'000, t0).recording(150'000, t0 + 1s);
  EXPECT_EQ(two.kbps(t0 + 1s), 1000);
  EXPECT_EQ(two.kbps(t0 + 2500ms), 600);
  // Pruning happens on recording: the first frame is gone after 2 s.
  auto later = two.recording(1, t0 + 2s);
  ASSERT_EQ(later.samples().size(), 2u);
  EXPECT_EQ(later.samples()[0], (ThroughputMeter::Sample{t0 + 1s, 150'000}));
  EXPECT_EQ(two.samples().size(), 2u);  // the receiver is unchanged
  EXPECT_EQ(empty.recording(3, t0 + 500ms).kbps(t0 + 500ms), 0);  // 0.012 truncates to 0
}

TEST(StreamReadout, Text) {
  struct Case {
    StreamReadout readout;
    std::optional<int64_t> percent;
    const char* text;
  } cases[] = {
      {{{1280, 720}, 1920, 30, 2400, 42}, 67, "1280×720 (67%) · 30 fps · 2.4 Mbps · 42 ms"},
      {{{0, 0}, 1920, 30, 2400, 42}, std::nullopt, "No video yet"},
      {{{1280.9, 720.7}, 0, 60, 999, std::nullopt}, std::nullopt, "1280×720 · 60 fps · 999 kbps"},
      {{{1280, 720}, 1280, 60, 1000, std::nullopt}, 100, "1280×720 (100%) · 60 fps · 1.0 Mbps"},
      {{{2560, 1440}, 1280, 24, 12'345, 7}, 200, "2560×1440 (200%) · 24 fps · 12.3 Mbps · 7 ms"},
      {{{200, 100}, 400, 1, 0, 0}, 50, "200×100 (50%) · 1 fps · 0 kbps · 0 ms"},
      {{{1, 1}, 200, 1, 0, std::nullopt}, 1, "1×1 (1%) · 1 fps · 0 kbps"},  // 0.5 rounds away from zero
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.readout.resolutionPercent(), c.percent) << c.text;
    EXPECT_EQ(c.readout.text(), c.text);
  }
  {
    // A device whose locale writes decimals with a comma still shows a point.
    ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr);
    const std::string text = cases[0].readout.text();
    std::setlocale(LC_NUMERIC, "C");
    EXPECT_EQ(text, cases[0].text);
  }
}

TEST(ViewerNotes, VideoPause) {
  struct Case {
    bool foreground, active, wanted;
    bool paused;
    const char* line;
  } cases[] = {
      {true, true, true, false, "vídeo · paused=false · motivo app à frente, aba ativa e vídeo desejado"},
      {false, false, true, true, "vídeo · paused=true · motivo app em segundo plano + aba do Mac inativa"},
      {false, false, false, true,
       "vídeo · paused=true · motivo app em segundo plano + aba do Mac inativa + vídeo não desejado"},
      {true, true, false, true, "vídeo · paused=true · motivo vídeo não desejado"},
  };
  for (const auto& c : cases) {
    auto note = VideoPauseNote::from(c.foreground, c.active, c.wanted);
    EXPECT_EQ(note.paused, c.paused) << c.line;
    EXPECT_EQ(note.line(), c.line);
  }
  EXPECT_EQ((VideoPauseNote{true, std::nullopt}).line(), "vídeo · paused=true · motivo não informado");
  EXPECT_NE((VideoPauseNote{true, std::nullopt}), VideoPauseNote::from(false, true, true));
  EXPECT_EQ(videoPauseReasonFromRaw("app em segundo plano"), VideoPauseReason::background);
  EXPECT_FALSE(videoPauseReasonFromRaw("background"));
}

TEST(ViewerNotes, ScenesGesturesAndDisplayRate) {
  EXPECT_EQ(ScenePhaseNote::line(ScenePhase::background), "app · cena background · foi para o fundo");
  EXPECT_EQ(ScenePhaseNote::line(ScenePhase::inactive), "app · cena inactive");
  EXPECT_EQ(ScenePhaseNote::line(ScenePhase::active), "app · cena active · voltou à frente");
  EXPECT_EQ(ScenePhaseNote::line(static_cast<ScenePhase>(9)), "app · cena desconhecida");

  EXPECT_EQ(GestureNote::pinch(1.5, 240, false), "dedo: pinça · escala 1.50 · 240 ms");
  EXPECT_EQ(GestureNote::pinch(0.333, 16, true), "dedo: pinça · escala 0.33 · 16 ms · cancelada");
  {
    // A device whose locale writes decimals with a comma still logs a point.
    ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr);
    const std::string line = GestureNote::pinch(1.5, 240, false);
    std::setlocale(LC_NUMERIC, "C");
    EXPECT_EQ(line, "dedo: pinça · escala 1.50 · 240 ms");
  }
  EXPECT_EQ(GestureNote::twoFingerPan(30, 40, 120, true), "dedo: dois dedos · arrasto · 120 ms · 50 pt · cancelado");
  EXPECT_EQ(GestureNote::twoFingerPan(-0.5, 0, 3, false), "dedo: dois dedos · arrasto · 3 ms · 1 pt");
  EXPECT_EQ(GestureNote::twoFingerPan(std::nan(""), 0, 3, false), "dedo: dois dedos · arrasto · 3 ms · 0 pt");

  struct Ms {
    double from, to;
    int64_t ms;
  } spans[] = {{0, 0.0625, 63}, {1, 0.5, 0}, {2, 2, 0}, {0, 0.0004, 0}, {0, std::numeric_limits<double>::infinity(), 0}};
  for (const auto& s : spans) EXPECT_EQ(GestureNote::milliseconds(s.from, s.to), s.ms) << s.from << " " << s.to;

  EXPECT_EQ(DisplayRateNote::line(119, true), "zuro · taxa máxima 119 Hz · ProMotion não · economia sim");
  EXPECT_EQ(DisplayRateNote::line(120, false), "zuro · taxa máxima 120 Hz · ProMotion sim · economia não");
}
