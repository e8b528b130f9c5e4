#include "KestrinCharacter/CharacterEngine/Avatar.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>

#include "KestrinCharacter/CharacterEngine/Expressions.h"

namespace kestrin {

namespace {

// Halves away from zero, the way counts of points are rounded.
double roundAway(double v) { return std::round(v); }

std::map<std::string, std::shared_ptr<const AvatarGeometry>, std::less<>>& geomCache() {
  static std::map<std::string, std::shared_ptr<const AvatarGeometry>, std::less<>> cache;
  return cache;
}

std::map<double, std::vector<P2>>& slabCache() {
  static std::map<double, std::vector<P2>> cache;
  return cache;
}

}  // namespace

double usableDetail(double detail) { return std::isfinite(detail) && detail > 0 ? detail : DEFAULT_DETAIL; }

std::string geometryKey(const CharacterSpec& spec, bool dense, double detail) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, usableDetail(detail));
  std::string num(buf, ec == std::errc() ? end : buf);
  if (num.find_first_of(".e") == std::string::npos) num += ".0";
  std::string key = spec.id;
  key += dense ? "|d|" : "|l|";
  key += num;
  return key;
}

int meridianCount(bool dense, double detail) {
  return static_cast<int>(roundAway((dense ? 12.0 : 10.0) * usableDetail(detail)));
}

std::shared_ptr<const AvatarGeometry> getGeometry(const CharacterSpec& spec, bool dense, double detail) {
  const double d = usableDetail(detail);
  std::string key = geometryKey(spec, dense, d);
  auto& cache = geomCache();
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  auto g = std::make_shared<AvatarGeometry>();
  g->rim = shapePoints(spec.shape, spec.shapeArgs, d);
  g->depth = spec.erZ * 1.02;
  g->rings = buildRings(g->rim, g->depth, dense, d);
  g->rimTab = radiusTable(g->rim, 360);
  g->meridians = buildMeridians(g->rimTab, g->depth, meridianCount(dense, d), d);
  g->loopsFull = g->rings;
  g->loopsFull.insert(g->loopsFull.end(), g->meridians.begin(), g->meridians.end());
  cache.emplace(std::move(key), g);
  return g;
}

const std::vector<P2>& slabRings(double detail) {
  const double d = usableDetail(detail);
  auto& cache = slabCache();
  if (auto it = cache.find(d); it != cache.end()) return it->second;
  double n = roundAway(d);
  if (n < 4) n = 3;
  const int N = static_cast<int>(n);
  std::vector<P2> rings;
  rings.reserve(2 * N + 1);
  constexpr double maxAngle = 0.7330382858376184;  // 42°
  constexpr double sinMax = 0.6691306063588582;
  for (int j = -N; j <= N; ++j) {
    const double a = static_cast<double>(j) / N * maxAngle;
    rings.push_back(P2{1 - std::cos(a), std::sin(a) / sinMax});
  }
  return cache.emplace(d, std::move(rings)).first->second;
}

std::size_t geometryCacheSize() { return geomCache().size(); }
std::size_t slabCacheSize() { return slabCache().size(); }

// ---- Avatar ----

Pose neutralPose(const CharacterSpec& spec) {
  Pose p;
  p.widthLeft = p.widthRight = spec.eyes.w;
  p.heightLeft = p.heightRight = spec.eyes.h;
  p.spacing = spec.eyes.sp;
  p.positionYLeft = p.positionYRight = spec.eyes.py;
  p.leftAngle = spec.eyes.aL;
  p.rightAngle = spec.eyes.aR;
  p.perspective = 1;
  return p;
}

std::shared_ptr<Avatar> createAvatar(const CharacterSpec& spec, const MotionSpec& motion, bool dense, double seed,
                                     double detail) {
  auto a = std::make_shared<Avatar>(spec, motion);
  a->rx = spec.erX;
  a->ry = spec.erY;
  a->rz = spec.erZ;
  a->neutral = neutralPose(spec);
  a->EXPR = buildExprs(a->neutral);
  a->detail = usableDetail(detail);
  a->dense = dense;
  a->geom = getGeometry(spec, dense, a->detail);
  a->seedOff = seed;
  a->startPose = a->targetPose = a->basePose = a->neutral;
  beginStep(*a, 0, 0, a->neutral);
  a->nextBlinkAt = motion.blink.enabled ? motion.blink.initialDelayMs : NEVER_MS;
  a->hopAmt = motion.hop ? 1 : 0;
  a->glideK = 0;
  a->glideAmt = spec.glide ? 1 : 0;
  return a;
}

void beginStep(Avatar& a, int index, double now, const Pose& from) {
  const Step& step = a.motion.steps().at(static_cast<std::size_t>(index));
  a.stepIndex = index;
  a.stepStart = now;
  a.startPose = from;
  a.eyeFrom = a.eyeTo.empty() ? "capsule" : a.eyeTo;
  a.eyeTo = step.eyeShape.value_or("capsule");
  a.eyeMorph = a.eyeFrom == a.eyeTo ? 1 : 0;
  auto expr = a.EXPR.find(step.expressionId);
  Pose target = expr == a.EXPR.end() ? a.neutral : expr->second;
  for (std::size_t i : Pose::angleIndices) {
    const double f = from[i];
    if (step.spin) {
      if (auto s = step.spin->find(static_cast<int>(i)); s != step.spin->end()) {
        target[i] = f + s->second;
        continue;
      }
    }
    double t = target[i];
    while (t - f > 180) t -= 360;
    while (t - f < -180) t += 360;
    target[i] = t;
  }
  a.targetPose = target;
  a.transMs = std::max(step.transitionMs, 1.0);
  a.holdMs = step.holdMs;
  a.easing = step.transition;
  a.flushT = a.motion.flush && step.flush ? *step.flush : 0;
}

void play(Avatar& a, const MotionSpec& motion) {
  a.motion = motion;
  a.blinking = false;
  a.dblDone = false;
  a.winkSide = -1;
  if (a.eyeTo.empty()) a.eyeTo = "capsule";
  beginStep(a, 0, a.clock, a.basePose);
  a.nextBlinkAt = motion.blink.enabled ? a.clock + motion.blink.initialDelayMs : NEVER_MS;
}

int advanceClock(Avatar& a, double now, double speed) {
  // A time that is not a number counts as no frame and a speed that is not a
  // finite number as no time: neither may leave the clock stuck for the
  // frames after it.
  if (!std::isfinite(now)) return 0;
  const double elapsed = a.lastNow < 0 ? 0 : std::min(now - a.lastNow, AVATAR_FRAME_CAP_MS);
  a.lastNow = now;
  a.acc += speed * elapsed;
  if (!std::isfinite(a.acc)) a.acc = 0;
  const double n = std::floor(a.acc / AVATAR_TICK_MS);
  if (n <= 0) return 0;
  const double before = a.clockSteps;
  a.acc -= n * AVATAR_TICK_MS;
  a.clockSteps += n;
  a.clock = a.clockSteps * AVATAR_TICK_MS;
  const int ticks = static_cast<int>(n);
  if (a.spec.glide) {
    for (int i = 1; i <= ticks; ++i) {
      const double t = (before + i) * AVATAR_TICK_MS;
      a.glideK += (glideLeanTarget(t, a.spec.glide->travel) - a.glideK) * GLIDE_LAG;
    }
  }
  return ticks;
}

double advanceSteps(Avatar& a, const CharacterConfig& config) {
  const double dwell = config.motionParam(a.motion.id, "dwell");
  const int count = static_cast<int>(a.motion.steps().size());
  for (int i = 0; i < AVATAR_MAX_STEPS_PER_FRAME && a.transMs + dwell * a.holdMs <= a.clock - a.stepStart; ++i) {
    const Pose reached = a.targetPose;
    beginStep(a, (a.stepIndex + 1) % count, a.stepStart + a.transMs + dwell * a.holdMs, reached);
  }
  const double p = std::min((a.clock - a.stepStart) / a.transMs, 1.0);
  const double e = ease(a.easing, p);
  for (std::size_t i = 0; i < Pose::count; ++i) a.basePose[i] = a.startPose[i] + e * (a.targetPose[i] - a.startPose[i]);
  a.eyeMorph = e;
  return e;
}

Openness advanceBlink(Avatar& a, const CharacterConfig& config) {
  const BlinkSpec& b = a.motion.blink;
  if (!(b.enabled && config.blink)) {
    a.blinking = false;
    a.nextBlinkAt = a.clock + (b.initialDelayMs == 0 ? 2000 : b.initialDelayMs);
    return {};
  }
  if (!a.blinking) {
    if (a.clock < a.nextBlinkAt) return {};
    a.blinking = true;
    a.blinkStart = a.clock;
  }
  const double s = (a.clock - a.blinkStart) / b.durationMs;
  double o;
  if (s >= 1) {
    a.blinking = false;
    if (a.motion.wink) a.winkSide = -a.winkSide;
    if (!b.double_ || a.dblDone) {
      a.dblDone = false;
      const double r = hash01(a.blinkSeq * 7.13 + a.seedOff);
      a.blinkSeq += 1;
      a.nextBlinkAt = a.clock + (b.minIntervalMs + (b.maxIntervalMs - b.minIntervalMs) * r) / config.blinkRate;
    } else {
      a.dblDone = true;
      a.nextBlinkAt = a.clock + DOUBLE_BLINK_GAP_MS;
    }
    o = 1;
  } else if (s < 0.42) {
    const double u = s / 0.42;
    o = 1 - u * u;
  } else {
    const double u = 1 - (s - 0.42) / 0.58;
    o = 1 - u * u;
  }
  if (!a.motion.wink) return {o, o};
  return a.winkSide < 0 ? Openness{o, 1} : Openness{1, o};
}

void advanceAmbient(Avatar& a, const CharacterConfig& config) {
  const double T = std::floor(a.clock / AMBIENT_TICK_MS);
  if (static_cast<double>(a.ambStep) == T) return;
  a.ambStep = static_cast<long long>(T);
  const double u = T * AMBIENT_TICK_MS;
  const std::string& id = a.motion.id;
  auto P = [&](std::string_view key) { return config.motionParam(id, key); };
  if (a.motion.bodyMotion == "slowDrift") {
    const double amt = P("driftAmount");
    const double f = P("driftSpeed");
    const Pose& t = a.targetPose;
    const double o = t.headX * 0.71 + t.headY * 1.13 + t.headZ * 1.37 + a.seedOff;
    a.ambHX = amt * 0.8 * sn(u, 0, o, 2600 / f);
    a.ambHY = amt * 1.15 * sn(u, 1, o, 3300 / f);
    a.ambHZ = amt * 0.45 * sn(u, 2, o, 4100 / f);
    a.ambOX = amt * 1.45 * sn(u, 3, o, 2900 / f);
    a.ambOY = amt * 1.1 * sn(u, 4, o, 3700 / f);
  } else if (a.motion.bodyMotion == "shake") {
    const double amt = P("shakeAmount");
    const double w = P("shakeSpeed") * (u + a.seedOff * 14) / 1000;
    const double A = std::sin(31 * w) + 0.45 * std::sin(53 * w);
    const double B = std::sin(37 * w) + 0.4 * std::sin(61 * w);
    a.ambHX = amt * 1.15 * A;
    a.ambHY = amt * 1.35 * B;
    a.ambHZ = amt * 0.7 * std::sin(43 * w);
    a.ambOX = amt * 1.35 * A;
    a.ambOY = amt * 1.1 * B;
  } else {
    a.ambHX = a.ambHY = a.ambHZ = a.ambOX = a.ambOY = 0;
  }
  if (a.motion.eyeMotion == "microSaccades") {
    const double g = P("gaze");
    a.ambEX = g * 1.5 * sacc(u, 0, a.seedOff);
    a.ambEY = g * 0.9 * sacc(u, 1, a.seedOff);
    a.ambPX = g * sacc(u, 2, a.seedOff);
    a.ambPY = g * sacc(u, 3, a.seedOff);
  } else {
    a.ambEX = a.ambEY = a.ambPX = a.ambPY = 0;
  }
}

namespace {

void rampToward(double& level, double target, int ticks) {
  if (ticks <= 0) return;
  const double step = ticks * AVATAR_TICK_MS / LEVEL_RAMP_MS;
  if (level < target) level = std::min(level + step, target);
  else if (level > target) level = std::max(level - step, target);
}

}  // namespace

void rampHop(Avatar& a, int ticks) { rampToward(a.hopAmt, a.motion.hop ? 1 : 0, ticks); }

void rampGlide(Avatar& a, const CharacterConfig& config, int ticks) {
  rampToward(a.glideAmt, config.glide && a.spec.glide ? 1 : 0, ticks);
}

void advanceFlush(Avatar& a, const CharacterConfig& config, int ticks) {
  if (!config.flush || !a.motion.flush || ticks <= 0 || a.flush == a.flushT) return;
  a.flush += (1 - std::exp(-ticks * AVATAR_TICK_MS / a.motion.flush->tauMs)) * (a.flushT - a.flush);
}

// ---- Eye geometry ----

MappedShape mapEye(const EyeCtx& ctx, std::span<const P2> pts, double cx, double cy, double c, double s) {
  MappedShape out;
  out.o.pts.reserve(pts.size() * 2);
  double facing = 0;
  for (P2 p : pts) {
    const double u = cx + c * p.x - s * p.y;
    const double v = cy + s * p.x + c * p.y;
    const double X = R * std::sin(u / R) * std::cos(v / R);
    const double Y = R * std::sin(v / R);
    const double fx = X / ctx.rx;
    const double fy = Y / ctx.ry;
    const double Z = ctx.rz * std::sqrt(std::max(0.0, 1 - fx * fx - fy * fy));
    P3 n{X / (ctx.rx * ctx.rx), Y / (ctx.ry * ctx.ry), Z / (ctx.rz * ctx.rz)};
    double len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    if (!(len > 0)) len = 1;
    n = P3{n.x / len, n.y / len, n.z / len};
    const P3 turned = rotQ(ctx.q, P3{X, Y, Z});
    const P3 tn = rotQ(ctx.q, n);
    const Projected pr = project(turned, ctx.persp);
    out.o.pts.push_back(q2(ctx.slideX + pr.x));
    out.o.pts.push_back(q2(pr.y));
    facing += tn.z;
  }
  out.o.ends.push_back(static_cast<int>(pts.size()));
  out.op = pts.empty() || !(facing > 0) ? 0 : std::min(facing / static_cast<double>(pts.size()) * 5, 1.0);
  return out;
}

namespace {

const EyePoints& unitShape(std::string_view name) {
  const auto& units = EYEUNIT();
  auto it = units.find(name);
  return it != units.end() ? it->second : units.find("ball")->second;
}

double eyeScale(std::string_view name) {
  const auto& t = EYESCALE();
  auto it = t.find(name);
  return it != t.end() ? it->second : 1.2;
}

std::pair<double, double> eyeExtent(std::string_view name) {
  const auto& t = EYEEXTENT();
  auto it = t.find(name);
  return it != t.end() ? it->second : std::pair{1.0, 1.0};
}

// A unit shape scaled about a centre and mapped like the sclera.
Outline mapPart(const EyeCtx& ctx, const EyePoints& unit, double px, double py, double kx, double ky, double cx,
                double cy, double c, double s) {
  EyePoints pts;
  for (std::size_t i = 0; i < unit.size(); ++i) pts[i] = P2{px + kx * unit[i].x, py + ky * unit[i].y};
  return mapEye(ctx, pts, cx, cy, c, s).o;
}

}  // namespace

EyeGeom eyeGeom(const GeomInput& in, double side, double open) {
  const Pose& P = in.pose;
  const EyeNeutral& N = in.neutral;
  const bool left = side < 0;
  const double sgn = left ? -1 : 1;
  // Held for the whole call: the right eye of a style that is not itself held
  // by a shared_ptr is a copy that nothing else keeps alive.
  const std::shared_ptr<const EyeStyleSpec> held = side > 0 && in.style->R ? in.style->rightEye() : in.style;
  const EyeStyleSpec& st = *held;

  const std::string base = st.sclera.value_or("ball");
  const bool morphing = !(in.eyeFrom == "capsule" && in.eyeTo == "capsule");
  std::string name = base;
  if (morphing) {
    name = in.eyeMorph <= 0.5 ? in.eyeFrom : in.eyeTo;
    if (name == "capsule") name = base;
  }

  const double W = left ? P.widthLeft : P.widthRight;
  const double H = left ? P.heightLeft : P.heightRight;
  const double nW = left ? N.widthLeft : N.widthRight;
  const double nH = left ? N.heightLeft : N.heightRight;
  const double sp = P.spacing * st.spacing.value_or(1);
  const double k = st.scleraFill ? 1.55 : 1;

  double r = k * std::sqrt(nH * std::max(0.6 * nW, W)) * 0.5 * eyeScale(name) * st.scale.value_or(1);
  if (!st.mono) r = std::min(r, k * sp * 0.52 * st.cap.value_or(1));

  const double cx = (left ? P.positionXLeft : P.positionXRight) + (side != 0 ? side * sp * 0.5 : 0) + in.eox +
                    r * st.ox.value_or(0);
  const double cy = (left ? P.positionYLeft : P.positionYRight) + in.eoy + r * st.oy.value_or(0);
  const double angle = (left ? P.leftAngle : P.rightAngle) + (side != 0 ? sgn * st.rot.value_or(0) : 0) +
                       sgn * st.tilt.value_or(0);
  const double rad = angle * std::numbers::pi / 180;
  const double c = std::cos(rad);
  const double s = std::sin(rad);

  const double bh = open * (H - 5) + 5;
  const double vr = std::min(nH == 0 ? bh : bh / nH, 1.15);
  const double m = side > 0 ? -1 : 1;

  EyeGeom g;
  const EyePoints sclera =
      eyePts(N, side, in.eyeFrom, in.eyeTo, in.eyeMorph, W, bh, sp, st, in.eyeWK, in.eyeHK);
  MappedShape mapped = mapEye(in.ctx, sclera, cx, cy, c, s);
  g.sclera = std::move(mapped.o);
  g.op = q3(mapped.op);

  // How far the inner parts may look around inside the sclera.
  const double sx = st.sx.value_or(1);
  const double sy = st.sy.value_or(1);
  double Mx = 0, My = 0;
  bool any = false;
  auto extend = [&](double ex, double ey) {
    Mx = std::max(Mx, ex);
    My = std::max(My, ey);
    any = true;
  };
  if (st.ir && !morphing) {
    auto [ex, ey] = eyeExtent(st.ish.value_or("ball"));
    extend(ex * st.isx.value_or(1) * *st.ir * in.irisK, ey * st.isy.value_or(1) * *st.ir * in.irisK);
  }
  if (st.pr) {
    const double pr = morphing ? std::min(*st.pr, 0.2) : std::min(*st.pr, 1.0);
    auto [ex, ey] = eyeExtent(morphing ? "ball" : st.pupShape.value_or("ball"));
    const double psx = morphing ? 1 : st.psx.value_or(1);
    const double psy = morphing ? 1 : st.psy.value_or(1);
    extend(pr * in.pupilK * psx * ex, pr * in.pupilK * psy * ey);
  }
  if (st.gl && !morphing) {
    auto [ex, ey] = eyeExtent("ball");
    extend(ex * *st.gl * in.glintK, ey * *st.gl * in.glintK);
  }
  double lx = 0, ly = 0;
  if (any && !g.sclera.pts.empty()) {
    double minX = g.sclera.pts[0], maxX = minX, minY = g.sclera.pts[1], maxY = minY;
    for (std::size_t i = 0; i + 1 < g.sclera.pts.size(); i += 2) {
      minX = std::min(minX, g.sclera.pts[i]);
      maxX = std::max(maxX, g.sclera.pts[i]);
      minY = std::min(minY, g.sclera.pts[i + 1]);
      maxY = std::max(maxY, g.sclera.pts[i + 1]);
    }
    const double hx = (maxX - minX) / 2;
    const double hy = (maxY - minY) / 2;
    const double pX = morphing ? 0 : std::abs(st.px.value_or(0));
    const double pY = morphing ? 0 : std::abs(st.py.value_or(0));
    const double roomX = hx - r * Mx - r * sx * pX;
    const double roomY = hy - vr * r * My - vr * r * pY * sy;
    if (roomX > 0 && roomY > 0) {
      lx = roomX * in.pox * 0.55 * 0.6;
      ly = roomY * in.poy * 0.55 * 0.6;
    }
  }

  if (st.ir && !morphing) {
    const double Ri = r * *st.ir * in.irisK;
    g.iris = mapPart(in.ctx, unitShape(st.ish.value_or("ball")), lx + r * m * st.ix.value_or(0) * sx,
                     ly + vr * r * st.iy.value_or(0) * sy, st.isx.value_or(1) * Ri, vr * st.isy.value_or(1) * Ri, cx,
                     cy, c, s);
  }
  if (st.pr) {
    if (!morphing) {
      const double Rp = r * std::min(*st.pr, 1.0) * in.pupilK;
      g.pupil = mapPart(in.ctx, unitShape(st.pupShape.value_or("ball")), lx + r * m * st.px.value_or(0) * sx,
                        ly + vr * r * st.py.value_or(0) * sy, st.psx.value_or(1) * Rp, vr * st.psy.value_or(1) * Rp,
                        cx, cy, c, s);
    } else {
      const double Rp = r * std::min(*st.pr, 0.2) * in.pupilK;
      g.pupil = mapPart(in.ctx, unitShape("ball"), lx, ly, Rp, vr * Rp, cx, cy, c, s);
    }
    g.pop = g.op;
  }
  if (st.gl && !morphing) {
    const double Rg = r * *st.gl * in.glintK;
    g.glint = mapPart(in.ctx, unitShape("ball"), lx + r * m * st.glx.value_or(0) * sx,
                      ly + vr * r * st.gly.value_or(0) * sy, Rg, vr * Rg, cx, cy, c, s);
  }
  return g;
}

}  // namespace kestrin
