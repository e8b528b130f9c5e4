#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>

#include "CharacterFrameFixture.h"
#include "KestrinCharacter/CharacterEngine/Paint.h"
#include "KestrinCharacter/CharacterEngine/Texture.h"

namespace kestrin {
namespace {

using namespace frametest;

bool isRounded(double v, double unit) { return std::abs(v / unit - std::round(v / unit)) < 1e-6; }

TEST(CharacterFrameTest, BuiltinFrameHasBodyEyesAndRoundedTransform) {
  auto a = createAvatar(builtinSpec(), motion("curious"), true, 4.3, 3);
  Frame f = runTo(*a, 1200, builtinInput());
  EXPECT_GT(f.body.ends.size(), 10u);
  EXPECT_EQ(f.body.pts.size() / 2, static_cast<std::size_t>(f.body.ends.back()));
  for (double v : f.body.pts) ASSERT_TRUE(isRounded(v, 0.1)) << v;
  ASSERT_TRUE(f.eyeL && f.eyeR);
  EXPECT_FALSE(f.eyeC);
  EXPECT_GT(f.eyeL->op, 0);
  EXPECT_FALSE(f.eyeL->iris);  // the plain style is a bare sclera
  EXPECT_FALSE(f.eyeL->pupil);
  EXPECT_EQ(f.eyeL->pop, 0);
  for (double v : f.eyeL->sclera.pts) ASSERT_TRUE(isRounded(v, 0.01)) << v;
  EXPECT_TRUE(isRounded(f.transform.tx, 0.01));
  EXPECT_TRUE(isRounded(f.transform.sx, 0.001));
  EXPECT_FALSE(f.ramp);
  EXPECT_TRUE(f.texture.empty());
  EXPECT_TRUE(f.overlays.empty());
  // Every outer body loop comes out counter-clockwise on screen (area ≥ 0).
  int start = 0;
  for (int end : f.body.ends) {
    double area = 0;
    for (int k = start; k < end; ++k) {
      const int j = k + 1 < end ? k + 1 : start;
      area += f.body.pts[2 * k] * f.body.pts[2 * j + 1] - f.body.pts[2 * j] * f.body.pts[2 * k + 1];
    }
    EXPECT_GE(area, -1e-6 * std::max(1.0, std::abs(area)));
    start = end;
  }
}

TEST(CharacterFrameTest, TransformRoundsOffsetsAndScales) {
  struct Case {
    double v;
    double offset;  // two decimals
    double scale;   // three decimals
  };
  for (Case c : {Case{1.004, 1.0, 1.004}, Case{1.006, 1.01, 1.006}, Case{0.9996, 1.0, 1.0}, Case{-2.344, -2.34, -2.344}, Case{-0.125, -0.12, -0.125}}) {
    EXPECT_DOUBLE_EQ(q2(c.v), c.offset) << c.v;
    EXPECT_DOUBLE_EQ(q3(c.v), c.scale) << c.v;
  }
  // The hop's squash lands on three decimals in the frame itself.
  RenderInput in = builtinInput();
  auto a = createAvatar(builtinSpec(), motion("bounce"), true, 4.3, 3);
  for (double t = 0; t < 1500; t += 1000.0 / 60) {
    const FrameTransform tr = computeFrame(*a, t, in).transform;
    ASSERT_DOUBLE_EQ(tr.sx, q3(tr.sx));
    ASSERT_DOUBLE_EQ(tr.ty, q2(tr.ty));
    ASSERT_DOUBLE_EQ(tr.rot, q2(tr.rot));
  }
}

TEST(CharacterFrameTest, SameClockGivesTheSameFrame) {
  auto a = createAvatar(builtinSpec(), motion("curious"), true, 4.3, 3);
  auto b = createAvatar(builtinSpec(), motion("curious"), true, 4.3, 3);
  EXPECT_EQ(runTo(*a, 2500, builtinInput()), runTo(*b, 2500, builtinInput()));
}

TEST(CharacterFrameTest, DriftIsHeldWhileDraggingAndGrowsWithTheBlend) {
  RenderInput in = builtinInput();
  in.config.turn = 0;
  in.config.tilt = 0;
  auto a = createAvatar(builtinSpec(), motion("curious"), true, 4.3, 3);
  auto b = createAvatar(builtinSpec(), motion("curious"), true, 4.3, 3);
  RenderInput dragging = in;
  dragging.drag.active = true;
  Frame free = runTo(*a, 1000, in);
  Frame held = runTo(*b, 1000, dragging);
  ASSERT_NE(a->ambOX, 0);
  EXPECT_EQ(held.transform.tx, 0);  // ox = amp·0·ambOX
  EXPECT_NE(free.transform.tx, 0);
  // At a step's start e = 0: no drift at all.
  auto c = createAvatar(builtinSpec(), motion("curious"), true, 4.3, 3);
  Frame first = computeFrame(*c, 0, in);
  EXPECT_EQ(first.transform.tx, 0);
  EXPECT_EQ(first.transform.ty, 0);
  RenderInput still = in;
  still.config.motionAmount = 0;
  auto d = createAvatar(builtinSpec(), motion("curious"), true, 4.3, 3);
  EXPECT_EQ(runTo(*d, 1000, still).transform.tx, 0);
}

TEST(CharacterFrameTest, MeridiansSwitchWithHysteresis) {
  RenderInput in = builtinInput();
  in.config.tilt = 0;
  in.config.motionAmount = 0;
  MotionSpec still("still", "Still", "none", "none", {Step("neutral", 1, "smooth", 1e9)}, BlinkSpec{});
  auto a = createAvatar(builtinSpec(), still, true, 4.3, 3);
  const std::size_t rings = a->geom->rings.size();
  const std::size_t all = a->geom->loopsFull.size();
  struct Case {
    double turn;
    bool merOn;
  };
  // 6° lies between the two limits: it keeps whatever was drawn before.
  for (Case c : {Case{0, false}, Case{6, false}, Case{8, true}, Case{6, true}, Case{5, true}, Case{3.9, false},
                 Case{6, false}}) {
    in.config.turn = c.turn;
    Frame f = computeFrame(*a, 0, in);
    EXPECT_EQ(a->merOn, c.merOn) << c.turn;
    EXPECT_EQ(f.body.ends.size(), c.merOn ? all : rings) << c.turn;
  }
}

TEST(CharacterFrameTest, HopRisesAndSquashes) {
  RenderInput in = builtinInput();
  in.config.motionParams["bounce"]["hopHeight"] = 2;
  auto a = createAvatar(builtinSpec(), motion("bounce"), true, 4.3, 3);
  ASSERT_TRUE(a->motion.hop);
  double lowest = 0, widest = 1, tallest = 1;
  for (double t = 0; t <= 3000; t += 1000.0 / 60) {
    Frame f = computeFrame(*a, t, in);
    lowest = std::min(lowest, f.transform.ty - 0.0);
    widest = std::min(widest, f.transform.sx);
    tallest = std::max(tallest, f.transform.sy);
  }
  // Up to 11 × hopHeight (plus the step's own drift, none for "bounce"), squashed by 0.045 and 0.06 × h.
  EXPECT_LT(lowest, -11 * 2 * 0.95);
  EXPECT_GE(lowest, -11 * 2 - 0.01);
  EXPECT_NEAR(widest, 1 - 0.045 * 2, 0.01);
  EXPECT_NEAR(tallest, 1 + 0.06 * 2, 0.01);
}

TEST(CharacterFrameTest, NoGlideWithoutTheSpecsGlide) {
  RenderInput in = builtinInput();
  in.config.motionAmount = 0;
  in.config.glide = true;
  MotionSpec still("still", "Still", "none", "none", {Step("neutral", 1, "smooth", 1e9)}, BlinkSpec{});
  auto a = createAvatar(builtinSpec(), still, true, 4.3, 3);
  for (double t = 0; t < 4000; t += 50) {
    Frame f = computeFrame(*a, t, in);
    ASSERT_EQ(f.transform.tx, 0);
    ASSERT_EQ(f.transform.ty, 0);
    ASSERT_EQ(f.transform.rot, 0);
  }
  EXPECT_EQ(a->glideAmt, 0);
  auto g = createAvatar(ghostSpec(), still, true, 4.3, 3);
  bool moved = false;
  for (double t = 0; t < 4000; t += 50) moved = moved || computeFrame(*g, t, in).transform.tx != 0;
  EXPECT_TRUE(moved);
}

TEST(CharacterFrameTest, MonoAndThreeEyeStyles) {
  auto mono = std::make_shared<EyeStyleSpec>();
  mono->id = "mono";
  mono->mono = true;
  mono->pr = 0.3;
  auto three = std::make_shared<EyeStyleSpec>();
  three->id = "three";
  three->three = true;
  RenderInput in = builtinInput();
  in.style = mono;
  auto a = createAvatar(builtinSpec(), motion("curious"), true, 4.3, 3);
  Frame f = computeFrame(*a, 0, in);
  EXPECT_TRUE(f.eyeC);
  EXPECT_FALSE(f.eyeL);
  EXPECT_FALSE(f.eyeR);
  in.style = three;
  f = computeFrame(*a, 16, in);
  EXPECT_TRUE(f.eyeL && f.eyeR && f.eyeC);
}

// A style with an iris, a pupil and a glint.
std::shared_ptr<EyeStyleSpec> fullStyle() {
  auto style = std::make_shared<EyeStyleSpec>();
  style->id = "full";
  style->ir = 0.6;
  style->pr = 0.5;
  style->gl = 0.2;
  return style;
}

TEST(CharacterFrameTest, EyeGeometryMorphBlinkAndFacing) {
  auto style = fullStyle();
  GeomInput in;
  in.ctx = EyeCtx{120, 120, 120, Quat{}, 1.13, 0};
  in.pose = neutralPose(builtinSpec());
  in.neutral = EyeNeutral{20, 20, 50, 50};
  in.style = style;
  EyeGeom whole = eyeGeom(in, -1, 1);
  EXPECT_TRUE(whole.iris && whole.pupil && whole.glint);
  EXPECT_EQ(whole.pop, whole.op);
  EXPECT_GT(whole.op, 0.9);

  GeomInput morph = in;
  morph.eyeFrom = "capsule";
  morph.eyeTo = "star";
  morph.eyeMorph = 0.3;
  EyeGeom m = eyeGeom(morph, -1, 1);
  EXPECT_FALSE(m.iris);
  EXPECT_FALSE(m.glint);
  ASSERT_TRUE(m.pupil);
  // The pupil of a morphing eye is at most 0.2 of the base radius: narrower than the full one.
  auto width = [](const Outline& o) {
    double lo = o.pts[0], hi = o.pts[0];
    for (std::size_t i = 0; i < o.pts.size(); i += 2) lo = std::min(lo, o.pts[i]), hi = std::max(hi, o.pts[i]);
    return hi - lo;
  };
  EXPECT_LT(width(*m.pupil), width(*whole.pupil));

  // Closed: the sclera is built 5 high (seen here without perspective).
  GeomInput flat = in;
  flat.ctx.persp = 0.0001;
  EyeGeom closed = eyeGeom(flat, -1, 0);
  auto height = [](const Outline& o) {
    double lo = o.pts[1], hi = o.pts[1];
    for (std::size_t i = 1; i < o.pts.size(); i += 2) lo = std::min(lo, o.pts[i]), hi = std::max(hi, o.pts[i]);
    return hi - lo;
  };
  EXPECT_NEAR(height(closed.sclera), 5, 0.5);
  EXPECT_GT(height(whole.sclera), 40);

  // Turned away: opacity 0.
  GeomInput away = in;
  away.ctx.q = quatFromEuler(0, 180, 0);
  EyeGeom back = eyeGeom(away, -1, 1);
  EXPECT_EQ(back.op, 0);
  EXPECT_EQ(back.pop, 0);

  // An empty shape maps to no points, ends [0] and opacity 0.
  MappedShape none = mapEye(in.ctx, std::span<const P2>{}, 0, 0, 1, 0);
  EXPECT_TRUE(none.o.pts.empty());
  EXPECT_EQ(none.o.ends, std::vector<int>{0});
  EXPECT_EQ(none.op, 0);
}

// A symmetric pair of eyes on an unturned, nearly flat face.
GeomInput flatEyes(std::shared_ptr<const EyeStyleSpec> style) {
  GeomInput in;
  in.ctx = EyeCtx{120, 120, 120, Quat{}, 0.0001, 0};
  in.pose.widthLeft = in.pose.widthRight = 20;
  in.pose.heightLeft = in.pose.heightRight = 50;
  in.pose.spacing = 60;
  in.neutral = EyeNeutral{20, 20, 50, 50};
  in.style = std::move(style);
  return in;
}

double meanX(const Outline& o) {
  double sum = 0;
  for (std::size_t i = 0; i < o.pts.size(); i += 2) sum += o.pts[i];
  return sum / static_cast<double>(o.pts.size() / 2);
}

double spanOf(const Outline& o, std::size_t axis) {
  double lo = o.pts[axis], hi = o.pts[axis];
  for (std::size_t i = axis; i < o.pts.size(); i += 2) lo = std::min(lo, o.pts[i]), hi = std::max(hi, o.pts[i]);
  return hi - lo;
}

// The inner parts of two eyes side by side; both eyes must have all three.
struct InnerPair {
  const char* name;
  const Outline& a;
  const Outline& b;
};
std::vector<InnerPair> innerPairs(const EyeGeom& a, const EyeGeom& b) {
  EXPECT_TRUE(a.iris && a.pupil && a.glint && b.iris && b.pupil && b.glint);
  if (!(a.iris && a.pupil && a.glint && b.iris && b.pupil && b.glint)) return {};
  return {{"iris", *a.iris, *b.iris}, {"pupil", *a.pupil, *b.pupil}, {"glint", *a.glint, *b.glint}};
}

TEST(CharacterFrameTest, RightEyeOfAStyleWithAVariantIsDrawnFromTheVariant) {
  // The right eye is drawn from the style merged with its variant, exactly
  // as a second copy of the style asked for its right eye gives it.
  auto variant = std::make_shared<EyeStyleSpec>();
  variant->sclera = "star";
  variant->ir = 0.3;
  auto style = fullStyle();
  style->sclera = "ball";
  style->R = variant;
  auto merged = std::make_shared<EyeStyleSpec>(*style);
  const std::shared_ptr<const EyeStyleSpec> right = merged->rightEye();
  ASSERT_FALSE(right->R);
  ASSERT_EQ(right->sclera, "star");

  const EyeGeom got = eyeGeom(flatEyes(style), 1, 1);
  const EyeGeom want = eyeGeom(flatEyes(right), 1, 1);
  EXPECT_EQ(got, want);
  // The left eye keeps the style's own iris, larger than the variant's.
  const EyeGeom left = eyeGeom(flatEyes(style), -1, 1);
  ASSERT_TRUE(left.iris && got.iris);
  EXPECT_GT(spanOf(*left.iris, 0), spanOf(*got.iris, 0));
}

TEST(CharacterFrameTest, InnerOffsetsAreMirroredForTheRightEye) {
  auto style = fullStyle();
  style->ix = 0.3;
  style->px = 0.2;
  style->glx = 0.25;
  const EyeGeom left = eyeGeom(flatEyes(style), -1, 1);
  const EyeGeom right = eyeGeom(flatEyes(style), 1, 1);
  const auto pairs = innerPairs(left, right);
  ASSERT_EQ(pairs.size(), 3u);
  for (const InnerPair& p : pairs) {
    // The left eye's part moves right of its sclera's centre, the right eye's left of it.
    EXPECT_GT(meanX(p.a) - meanX(left.sclera), 0.5) << p.name;
    EXPECT_NEAR(meanX(p.a) - meanX(left.sclera), meanX(right.sclera) - meanX(p.b), 0.02) << p.name;
  }
}

TEST(CharacterFrameTest, AClosedEyeSqueezesItsInnerPartsAndAMonoEyeIsNotCapped) {
  auto style = fullStyle();
  const EyeGeom open = eyeGeom(flatEyes(style), -1, 1);
  const EyeGeom shut = eyeGeom(flatEyes(style), -1, 0);
  const auto pairs = innerPairs(open, shut);
  ASSERT_EQ(pairs.size(), 3u);
  // Height 50 at rest, 5 when closed: each part is squeezed to a tenth, and keeps its width.
  for (const InnerPair& p : pairs) {
    EXPECT_NEAR(spanOf(p.b, 1) / spanOf(p.a, 1), 0.1, 0.01) << p.name;
    EXPECT_NEAR(spanOf(p.b, 0), spanOf(p.a, 0), 0.02) << p.name;
  }

  // Eyes set 10 apart: a pair's radius is capped by the spacing, a single eye's is not.
  auto pair = std::make_shared<EyeStyleSpec>();
  pair->id = "pair";
  pair->pr = 0.5;
  auto mono = std::make_shared<EyeStyleSpec>(*pair);
  mono->id = "mono";
  mono->mono = true;
  GeomInput close = flatEyes(pair);
  close.pose.spacing = 10;
  const EyeGeom capped = eyeGeom(close, 0, 1);
  close.style = mono;
  const EyeGeom single = eyeGeom(close, 0, 1);
  ASSERT_TRUE(capped.pupil && single.pupil);
  // Uncapped the pupil's radius is 0.5 × √(50 × 20) × 0.5 × 1.16 ≈ 9.2; capped it is 0.5 × 10 × 0.52 = 2.6.
  EXPECT_NEAR(spanOf(*single.pupil, 0), 2 * 9.17, 0.2);
  EXPECT_NEAR(spanOf(*capped.pupil, 0), 2 * 2.6, 0.1);
}

TEST(CharacterFrameTest, TextureLayers) {
  RenderInput in = ghostInput();
  in.topper.reset();
  auto a = createAvatar(ghostSpec(), motion("idle"), true, 4.3, 3);
  Frame f = runTo(*a, 200, in);
  ASSERT_EQ(f.texture.size(), 1u);
  EXPECT_TRUE(f.texture[0].closed);  // "hex" is a stroked "poly" layer
  EXPECT_EQ(f.texture[0].stroke, "#0b0d10");
  EXPECT_EQ(f.texture[0].fill, "");
  EXPECT_EQ(f.texture[0].width, 0.9);
  in.config.textureColors["hex:0"] = "#123456";
  in.config.textureWidth = 2;
  in.config.textureOpacity = 0.5;
  f = computeFrame(*a, 220, in);
  EXPECT_EQ(f.texture[0].stroke, "#123456");
  EXPECT_EQ(f.texture[0].width, 1.8);
  EXPECT_EQ(f.texture[0].opacity, 0.5);

  in.config.textureId = "wire";
  f = computeFrame(*a, 240, in);
  ASSERT_EQ(f.texture.size(), 3u);
  // The "hex:0" colour belongs to "hex" only.
  EXPECT_NE(f.texture[0].stroke, "#123456");
  EXPECT_NE(f.texture[0].fill, "#123456");
  EXPECT_FALSE(f.texture[0].closed);  // "line" layers stay open
  EXPECT_TRUE(f.texture[2].closed);
  EXPECT_EQ(f.texture[2].fill, "#3be0ce");

  in.config.textureOpacity = 0;
  EXPECT_TRUE(computeFrame(*a, 260, in).texture.empty());
  in.config.textureOpacity = 1;
  CharacterSpec plain = ghostSpec();
  plain.texture = false;
  auto b = createAvatar(plain, motion("idle"), true, 4.3, 3);
  EXPECT_TRUE(runTo(*b, 100, in).texture.empty());
}

TEST(CharacterFrameTest, TopperSlabAndOverlay) {
  RenderInput in = ghostInput();
  in.config.textureId = "none";
  in.config.turn = 0;
  in.config.tilt = 0;
  in.config.motionAmount = 0;
  in.config.glide = false;
  MotionSpec still("still", "Still", "none", "none", {Step("neutral", 1, "smooth", 1e9)}, BlinkSpec{});
  CharacterSpec spec = builtinSpec();
  auto a = createAvatar(spec, still, true, 4.3, 3);
  RenderInput bare = in;
  bare.topper.reset();
  const std::size_t body = computeFrame(*a, 0, bare).body.ends.size();
  Frame f = computeFrame(*a, 0, in);
  // Two slab ears of 2N + 1 = 7 rings and 6 × 3 quads each, and the hole as one loop.
  const std::size_t slab = 7 + 6 * 3;
  EXPECT_EQ(f.body.ends.size(), body + 2 * slab + 1);
  ASSERT_FALSE(f.overlays.empty());
  EXPECT_EQ(f.overlays.back().id, "topper");
  EXPECT_EQ(f.overlays.back().color, "#c03030");
  EXPECT_EQ(f.overlays.back().opacity, 1);
  EXPECT_EQ(f.overlays.back().blur, 0);
  // Without a colour there is no topper overlay, and the body copy stays.
  in.config.topperColor = "";
  Frame plain = computeFrame(*a, 0, in);
  EXPECT_TRUE(plain.overlays.empty());
  EXPECT_EQ(plain.body.ends.size(), body + 2 * slab + 1);
  // No thickness: every loop stays a single loop.
  in.config.topperDepth = 0;
  EXPECT_EQ(computeFrame(*a, 0, in).body.ends.size(), body + 3);
}

TEST(CharacterFrameTest, FlushCheeksRampAndOverlayOrder) {
  RenderInput in = builtinInput();
  in.config.surfaceId = "glinty";  // no such surface: no glints
  auto a = createAvatar(builtinSpec(), motion("shy"), true, 4.3, 3);
  ASSERT_TRUE(a->motion.flush);
  computeFrame(*a, 0, in);
  a->flush = a->flushT = 0.004;
  Frame f = computeFrame(*a, 20, in);
  EXPECT_TRUE(f.overlays.empty());
  EXPECT_FALSE(f.ramp);
  a->flush = a->flushT = 0.005;
  f = computeFrame(*a, 40, in);
  ASSERT_EQ(f.overlays.size(), 2u);
  EXPECT_EQ(f.overlays[0].id, "cheekL");
  EXPECT_EQ(f.overlays[1].id, "cheekR");
  EXPECT_EQ(f.overlays[0].color, "#F2A9C4");
  EXPECT_EQ(f.overlays[0].blur, 4.5);
  EXPECT_GT(f.overlays[0].opacity, 0);
  EXPECT_LE(f.overlays[0].opacity, q3(0.95 * 0.005) + 1e-12);

  // "face" tints the ramp instead; its dark colour moves 85 % as far.
  MotionSpec face = a->motion;
  face.flush->mode = "face";
  face.flush->color = "#ff0000";
  play(*a, face);
  a->flush = a->flushT = 1;
  f = computeFrame(*a, 60, in);
  EXPECT_TRUE(f.overlays.empty());
  ASSERT_TRUE(f.ramp);
  const BodyPaint paint = bodyPaint(in.config, builtinSpec());
  EXPECT_EQ(f.ramp->mid, mixHex(paint.mid, "#ff0000", 1));
  EXPECT_EQ(f.ramp->dark, mixHex(paint.dark, "#ff0000", 0.85));
  in.config.flush = false;
  EXPECT_FALSE(computeFrame(*a, 80, in).ramp);
}

TEST(CharacterFrameTest, CheeksComeBeforeTheTopperOverlay) {
  RenderInput in = ghostInput();
  in.config.textureId = "none";
  CharacterSpec spec = builtinSpec();
  auto a = createAvatar(spec, motion("shy"), true, 4.3, 3);
  computeFrame(*a, 0, in);
  a->flush = a->flushT = 0.5;
  Frame f = computeFrame(*a, 20, in);
  ASSERT_EQ(f.overlays.size(), 3u);
  EXPECT_EQ(f.overlays[0].id, "cheekL");
  EXPECT_EQ(f.overlays[1].id, "cheekR");
  EXPECT_EQ(f.overlays[2].id, "topper");
}

TEST(CharacterFrameTest, BadNumbersStillGiveAFrameWithBoundedCaches) {
  RenderInput in = ghostInput();
  in.config.textureDensity = 1000;
  auto a = createAvatar(ghostSpec(), motion("idle"), true, 4.3, std::numeric_limits<double>::quiet_NaN());
  auto b = createAvatar(ghostSpec(), motion("idle"), true, 4.3, std::numeric_limits<double>::infinity());
  const std::size_t geoms = geometryCacheSize();
  const std::size_t slabs = slabCacheSize();
  Frame f = runTo(*a, 100, in);
  runTo(*b, 100, in);
  EXPECT_FALSE(f.body.ends.empty());
  EXPECT_FALSE(f.texture.empty());
  for (double v : f.body.pts) ASSERT_TRUE(std::isfinite(v));
  EXPECT_EQ(geometryCacheSize(), geoms);
  EXPECT_LE(slabCacheSize(), slabs + 1);
  EXPECT_LE(goldbergShell(SHELL_MAX_SUBDIVISION).size(), 10u * 64 * 64 + 2);
}

// ---- Golden frames ----

boost::json::value toJson(const Outline& o) {
  boost::json::array pts, ends;
  for (double v : o.pts) pts.push_back(v);
  for (int e : o.ends) ends.push_back(e);
  return boost::json::object{{"pts", pts}, {"ends", ends}};
}

boost::json::value toJson(const std::optional<EyeGeom>& e) {
  if (!e) return nullptr;
  boost::json::object o{{"sclera", toJson(e->sclera)}, {"op", e->op}, {"pop", e->pop}};
  o["iris"] = e->iris ? toJson(*e->iris) : nullptr;
  o["pupil"] = e->pupil ? toJson(*e->pupil) : nullptr;
  o["glint"] = e->glint ? toJson(*e->glint) : nullptr;
  return o;
}

boost::json::value toJson(const Frame& f) {
  boost::json::object o;
  o["body"] = toJson(f.body);
  o["transform"] = boost::json::array{f.transform.tx, f.transform.ty, f.transform.rot, f.transform.sx, f.transform.sy};
  o["eyeL"] = toJson(f.eyeL);
  o["eyeR"] = toJson(f.eyeR);
  o["eyeC"] = toJson(f.eyeC);
  boost::json::array overlays;
  for (const Overlay& v : f.overlays) {
    overlays.push_back(boost::json::object{
        {"id", v.id}, {"o", toJson(v.o)}, {"color", v.color}, {"opacity", v.opacity}, {"blur", v.blur}});
  }
  o["overlays"] = overlays;
  o["ramp"] = f.ramp ? boost::json::value(boost::json::array{f.ramp->light, f.ramp->mid, f.ramp->dark}) : nullptr;
  boost::json::array texture;
  for (const TextureLayer& t : f.texture) {
    texture.push_back(boost::json::object{{"o", toJson(t.o)},
                                          {"closed", t.closed},
                                          {"fill", t.fill},
                                          {"stroke", t.stroke},
                                          {"width", t.width},
                                          {"opacity", t.opacity}});
  }
  o["texture"] = texture;
  return o;
}

std::string goldenPath(const std::string& name) {
  return std::string(VORN_SOURCE_DIR) + "/ios/TethraKit/Tests/KestrinCharacter/golden/" + name + ".json";
}

void checkGolden(const std::string& name, const Frame& f) {
  const boost::json::value got = toJson(f);
  const std::string path = goldenPath(name);
  if (std::getenv("VORN_UPDATE_GOLDEN")) {
    std::ofstream(path) << boost::json::serialize(got) << "\n";
    return;
  }
  std::ifstream in(path);
  ASSERT_TRUE(in) << "missing " << path;
  std::stringstream text;
  text << in.rdbuf();
  const boost::json::value want = boost::json::parse(text.str());
  EXPECT_TRUE(got == want) << name << " differs from its golden frame";
}

// Drawn at detail 1 to keep the stored frames small; the arithmetic is the same at every detail.
TEST(CharacterFrameTest, GoldenFramesOfTheBuiltinCharacter) {
  for (const char* id : {"curious", "bounce", "angry", "wink"}) {
    auto a = createAvatar(builtinSpec(), motion(id), true, 4.3, 1);
    checkGolden(std::string("builtin-") + id, runTo(*a, 2400, builtinInput()));
  }
  auto g = createAvatar(ghostSpec(), motion("shy"), true, 4.3, 1);
  checkGolden("ghost-textured", runTo(*g, 2400, ghostInput()));
}

}  // namespace
}  // namespace kestrin
