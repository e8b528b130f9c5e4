#include <gtest/gtest.h>

#include "CorvaneCore/Adapt/DeliveryTallies.h"
#include "CorvaneCore/Adapt/LadderSnapshot.h"
#include "CorvaneCore/Adapt/ResizeTrace.h"
#include "CorvaneCore/Adapt/StateLogPacing.h"
#include "CorvaneCore/Link/Frames.h"
#include "CorvaneCore/Outbound/ServerMessage.h"
#include "../TestInstants.h"

using namespace corvane;

namespace {
using test::T0;
using test::at;
}  // namespace

TEST(ResizeTrace, StepsAndLine) {
  using S = ResizeTrace::Size;
  ResizeTrace t(2, S{1280, 800}, 1000);
  EXPECT_EQ(t.capturing(S{1280, 800}, 1010), std::nullopt);
  // Before the target is known, a step at any new size is noted; afterwards only at the target.
  t = t.notingSession(S{1600, 1000}, 1012, true);
  EXPECT_EQ(t.sessionReadyAtMs, 1012);
  t = *t.capturing(S{1600, 1000}, 1048);
  EXPECT_EQ(t.notingEncoded(S{1024, 640}, 1, true, 1050), t);
  t = t.notingEncoded(S{1600, 1000}, 184'300, true, 1061).notingSent(S{1600, 1000}, 1063);
  EXPECT_EQ(t.notingSent(S{1600, 1000}, 1099).sentAtMs, 1063);
  EXPECT_TRUE(t.isComplete());
  EXPECT_EQ(t.line(),
            "troca: aba 2 · 1280x800 → 1600x1000 · sessão pronta em 12 ms · captura em 48 ms · 1º quadro codificado em "
            "61 ms · 1º enviado em 63 ms · IDR 184.3 kB · sessão aquecida sim");

  ResizeTrace open(4, S{800, 600}, 0);
  open = open.notingEncoded(S{400, 300}, 5000, false, 30);
  EXPECT_EQ(open.keyframeBytes, std::nullopt);
  EXPECT_EQ(open.line(),
            "troca: aba 4 · 800x600 → ?x? · sessão pronta em — ms · captura em — ms · 1º quadro codificado em 30 ms · "
            "1º enviado em — ms · IDR — kB · sessão aquecida não · sem quadro novo enviado em 2 s");
  EXPECT_TRUE(open.isExpired(2000));
  EXPECT_FALSE(open.isExpired(1999));
}

TEST(StateLogPacing, DenseThenHeartbeat) {
  StateLogPacing p;
  auto [p1, first] = p.pacing("escada", "k", false, 0, at(0));
  EXPECT_TRUE(first);
  EXPECT_FALSE(p1.pacing("escada", "k", false, 0, at(100)).second);
  EXPECT_FALSE(p1.pacing("escada", "k", true, 0, at(9.4)).second);
  EXPECT_TRUE(p1.pacing("escada", "k", true, 0, at(9.5)).second);

  // Dense for 15 s after the change, measured from the change, then every 9.5 s.
  StateLogPacing d = p.pacing("parado", "iPad", true, 15, at(0)).first;
  int due = 0;
  for (int s = 1; s <= 30; ++s) {
    auto [next, isDue] = std::move(d).pacing("parado", "iPad", true, 15, at(s));
    d = std::move(next);
    if (isDue) ++due;
  }
  EXPECT_EQ(due, 14 + 1);  // 1 ... 14 s dense, then the heartbeat at 24 s
  EXPECT_EQ(d.marks.at("parado").changedAt, at(0));

  // Changed key: due at once, new dense window; absent key: forgotten, never due.
  auto [changed, changedDue] = d.pacing("parado", "iPhone", false, 15, at(31));
  EXPECT_TRUE(changedDue);
  EXPECT_EQ(changed.marks.at("parado").changedAt, at(31));
  auto [gone, goneDue] = changed.pacing("parado", std::nullopt, true, 15, at(32));
  EXPECT_FALSE(goneDue);
  EXPECT_TRUE(gone.marks.empty());
  // Unwatched calls leave loggedAt alone.
  StateLogPacing w = p.pacing("s", "k", true, 0, at(0)).first;
  w = w.pacing("s", "k", false, 0, at(20)).first;
  EXPECT_TRUE(w.pacing("s", "k", true, 0, at(21)).second);
}

TEST(TrailingThrottle, Decisions) {
  using D = TrailingThrottle::Decision;
  TrailingThrottle t{1, std::nullopt, false};
  auto [a, first] = t.offering(at(0));
  EXPECT_EQ(first, (D{D::now, 0}));
  auto [b, second] = a.offering(at(0.25));
  EXPECT_EQ(second.kind, D::later);
  EXPECT_DOUBLE_EQ(second.delay, 0.75);
  EXPECT_EQ(b.offering(at(0.5)).second.kind, D::alreadyPending);
  TrailingThrottle fired = b.firing(at(1));
  EXPECT_EQ(fired.offering(at(1.5)).second.kind, D::later);
  EXPECT_EQ(fired.offering(at(2)).second.kind, D::now);
}

TEST(ThumbnailTally, PiecesAndLine) {
  ThumbnailTally t{at(0), {}, {}};
  EXPECT_EQ(t.line(at(10)), std::nullopt);
  ThumbnailTally one = t.noting(2048, false, 1);
  EXPECT_EQ(one.line(at(10)), "miniaturas · 10 s · comuns 1 peça(s) méd 2 kB máx 2 kB · 1 envio(s)");
  EXPECT_TRUE(one.isDue(at(10), ThumbnailTally::interval));
  EXPECT_FALSE(one.isDue(at(9.99), ThumbnailTally::interval));
  ThumbnailTally g = t.noting(10'000, true, 2).noting(20'000, true, 2).noting(31'000, true, 2).noting(500, true, 0);
  EXPECT_EQ(g.gallery.count, 4);
  EXPECT_EQ(g.gallery.deliveries, 6);
  EXPECT_EQ(t.noting(10'000, true, 2).noting(20'000, true, 2).noting(31'000, true, 2).gallery.text("galeria"),
            "galeria 3 peça(s) méd 20 kB máx 30 kB · 6 envio(s)");
  EXPECT_EQ(t.noting(1, false, -3).plain.deliveries, 0);
}

TEST(WireBytes, CategoriesAndSuffix) {
  EXPECT_EQ(WireCategories::of(FrameKind::full), WireCategory::jpeg);
  EXPECT_EQ(WireCategories::of(FrameKind::windowShot), WireCategory::shots);
  for (FrameKind k : {FrameKind::video, FrameKind::videoConfig, FrameKind::audio, FrameKind::mic}) {
    EXPECT_EQ(WireCategories::of(k), std::nullopt);
  }
  EXPECT_EQ(WireCategories::of(ServerMessage(sm::Apps{})), WireCategory::apps);
  EXPECT_EQ(WireCategories::of(ServerMessage(sm::DeskSame{})), WireCategory::desk);
  EXPECT_EQ(WireCategories::of(ServerMessage(sm::NativeApps{})), WireCategory::apps);
  EXPECT_EQ(WireCategories::of(ServerMessage(sm::Installed{})), WireCategory::messages);
  EXPECT_EQ(WireCategories::fromRaw("retratos"), WireCategory::shots);
  EXPECT_EQ(WireCategories::fromRaw("video"), std::nullopt);

  WireBytes w;
  EXPECT_EQ(w.noting(std::nullopt, 10, 1), w);
  EXPECT_EQ(w.noting(WireCategory::apps, 0, 1), w);
  EXPECT_EQ(w.noting(WireCategory::apps, 10, 0), w);
  EXPECT_EQ(w.suffix(), " · não-vídeo 0 kB/s");
  w = w.noting(WireCategory::messages, 5000, 1).noting(WireCategory::thumbnails, 15'360, 2);
  EXPECT_EQ(w.total(), 35'720);
  EXPECT_EQ(w.suffix(1), " · não-vídeo 34 kB/s (miniaturas 30, mensagens 4)");
  EXPECT_EQ(w.suffix(), w.suffix(1));
  EXPECT_EQ(w.suffix(2), " · não-vídeo 34 kB em 2 s (miniaturas 30, mensagens 4)");
  WireBytes small = WireBytes().noting(WireCategory::apps, 1000, 1).noting(WireCategory::desk, 1000, 1);
  EXPECT_EQ(small.suffix(), " · não-vídeo 1 kB/s (mesa 0, apps 0)");
}

TEST(TimingMeter, Text) {
  EXPECT_EQ(TimingMeter().text(), "—");
  TimingMeter m = TimingMeter().noting(12.34);
  EXPECT_EQ(m.text(), "média 12.3 ms (máx 12.3)");
  EXPECT_DOUBLE_EQ(m.noting(20).averageMs(), 16.17);
  EXPECT_EQ(CaptureStats(), (CaptureStats{0, 0, {}}));
}

TEST(LadderSnapshot, KeyAndLine) {
  BitrateLadder rest(8'000'000, 0, std::nullopt, std::nullopt, std::nullopt);
  LadderSnapshot idle(rest, false, "—", at(1));
  EXPECT_TRUE(idle.isAtRest());
  EXPECT_EQ(idle.pacingKey(), std::nullopt);
  EXPECT_EQ(idle.line(), "escada: fator 100 % · cadência cheia · pressão agora não · pressão aberta — · limpo —");
  LadderSnapshot pressed(rest, true, "bloat", at(1));
  EXPECT_EQ(pressed.pacingKey(), "0|cheia|bloat|fechada");
  BitrateLadder open(8'000'000, 0, at(0), std::nullopt, std::nullopt);
  EXPECT_FALSE(LadderSnapshot(open, false, "—", at(1)).isAtRest());

  BitrateLadder two(8'000'000, 2, at(0.5), std::nullopt, std::nullopt);
  LadderSnapshot s(two, true, "bloat", at(1.25));
  EXPECT_EQ(s.fpsCap, 30);
  EXPECT_EQ(s.pacingKey(), "2|30|bloat|aberta");
  EXPECT_EQ(s.line(), "escada: fator 50 % · cadência 30 fps · pressão agora sim (bloat) · pressão aberta há 750 ms · limpo —");
  EXPECT_EQ(LadderSnapshot(BitrateLadder(1, 3, {}, at(0), {}), false, "—", at(2)).fpsCap, 20);
  EXPECT_EQ(LadderSnapshot(BitrateLadder(1, 1, {}, at(0), {}), false, "—", at(2)).fpsCap, std::nullopt);
  EXPECT_EQ(LadderSnapshot(BitrateLadder(1, 1, {}, at(0), {}), false, "—", at(2)).cleanForMs, 2000);
}
