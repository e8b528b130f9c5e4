// The frame computation: the avatar's updates, the head rotation and camera,
// the frame transform (drift, hop, glide), the body loops projected into one
// outline, the texture, topper, flush and glint layers, and the eyes.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "KestrinCharacter/CharacterEngine/Avatar.h"
#include "KestrinCharacter/CharacterEngine/Occlude.h"
#include "KestrinCharacter/CharacterEngine/Paint.h"
#include "KestrinCharacter/CharacterEngine/Registry.h"
#include "KestrinCharacter/CharacterEngine/Textures.h"

namespace kestrin {

namespace {

constexpr double DEG = std::numbers::pi / 180;
constexpr double CHEEK_COS = 0.9758974493306055;  // cos 0.22
constexpr double CHEEK_SIN = 0.21822962308086932;
constexpr double TOPPER_ATTACHED = 110;

// Projects closed 3-D loops with the frame's scale, rotation and perspective
// into an outline, outer loops counter-clockwise and holes clockwise.
class Emitter {
 public:
  Emitter(const CharacterConfig& c, const Quat& q, double persp) : c_(c), q_(q), persp_(persp) {
    xs_.reserve(512);
    ys_.reserve(512);
  }

  void emit(Outline& out, const Polyline3& loop, bool hole) {
    xs_.clear();
    ys_.clear();
    for (const P3& p : loop) {
      const Projected pr = project(rotQ(q_, P3{c_.stretchX * p.x, c_.stretchY * p.y, c_.depth * p.z}), persp_);
      xs_.push_back(pr.x);
      ys_.push_back(pr.y);
    }
    const std::size_t n = xs_.size();
    double area = 0;
    for (std::size_t k = 0; k < n; ++k) {
      const std::size_t j = (k + 1) % n;
      area += xs_[k] * ys_[j] - xs_[j] * ys_[k];
    }
    const bool reverse = hole ? area > 0 : area < 0;
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t k = reverse ? n - 1 - i : i;
      out.pts.push_back(q1(xs_[k]));
      out.pts.push_back(q1(ys_[k]));
    }
    out.ends.push_back(static_cast<int>(out.pts.size() / 2));
  }

 private:
  const CharacterConfig& c_;
  Quat q_;
  double persp_;
  std::vector<double> xs_;
  std::vector<double> ys_;
};

double smooth(double t) { return ease("smooth", t); }

void textureLayers(Frame& frame, const Avatar& a, const CharacterConfig& config, const Quat& q, double persp,
                   const std::vector<double>& rimTab) {
  const auto& textures = TEXTURE_BY_ID();
  auto row = textures.find(config.textureId);
  if (row == textures.end() || !row->second->build || !(config.textureOpacity > 0)) return;
  if (a.spec.texture && !*a.spec.texture) return;
  const TextureSpec& t = *row->second;
  TexCtx ctx;
  ctx.t = a.clock / 1000;
  ctx.q = q;
  ctx.persp = persp;
  ctx.rim = rimTab;
  ctx.rk = SHELL_PROUD;
  ctx.bx = config.stretchX;
  ctx.by = config.stretchY;
  ctx.sz = a.geom->depth * SHELL_PROUD * config.depth;
  ctx.density = config.textureDensity;
  std::vector<TexSink> sinks(t.layers.size());
  t.build(sinks, ctx);
  for (std::size_t j = 0; j < sinks.size(); ++j) {
    if (sinks[j].ends.empty()) continue;
    const TextureLayerSpec& layer = t.layers[j];
    const auto over = config.textureColors.find(t.id + ":" + std::to_string(j));
    const std::string* override = over == config.textureColors.end() ? nullptr : &over->second;
    TextureLayer out;
    out.closed = layer.kind != "line";
    if (!layer.fill.empty()) {
      out.fill = override ? *override : layer.fill;
    } else {
      out.stroke = override ? *override : layer.stroke;
    }
    out.width = q3(config.textureWidth * layer.w);
    out.opacity = q3(config.textureOpacity * layer.op);
    out.o = Outline{std::move(sinks[j].pts), std::move(sinks[j].ends)};
    frame.texture.push_back(std::move(out));
  }
}

// A topper loop shaped by the configuration: what lies within 110 of the
// centre stays attached; what sticks out is scaled, spread, stretched and lifted.
Polyline3 shapeTopperLoop(const TopperLoop& loop, const CharacterConfig& c) {
  const double tilt = c.topperTilt * DEG;
  const double ct = std::cos(tilt), st = std::sin(tilt);
  Polyline3 out;
  out.reserve(loop.pts.size());
  for (const auto& p : loop.pts) {
    const double x = p[0], y = p[1], z = p[2];
    const double L = std::sqrt(x * x + y * y + z * z);
    const double k = L > TOPPER_ATTACHED ? TOPPER_ATTACHED / L : 1;
    const double s = L > TOPPER_ATTACHED ? c.topperSize : 1;
    const double ix = x * k, iy = y * k, iz = z * k;
    const double x1 = c.topperAcross + c.topperSpread * (ix + s * (x - ix));
    const double y1 = iy + c.topperHeight * s * (y - iy) - c.topperLift;
    const double z1 = iz + s * (z - iz);
    out.push_back(P3{ct * x1 - st * y1, st * x1 + ct * y1, z1});
  }
  return out;
}

void emitTopper(Emitter& em, Outline& out, const Polyline3& shaped, bool hole, bool extruded, double W,
                double detail, const Occluder* occ) {
  const Polyline3 loop = occ ? densify(shaped) : shaped;
  if (!extruded) {
    if (!occ) {
      em.emit(out, loop, hole);
    } else if (auto r = occludeLoop(*occ, loop)) {
      em.emit(out, *r, hole);
    }
    return;
  }
  const auto& profile = slabRings(detail);
  std::vector<std::optional<Polyline3>> rings;
  rings.reserve(profile.size());
  for (const P2& ab : profile) {
    Polyline3 ring;
    ring.reserve(loop.size());
    for (const P3& p : loop) {
      const double k = 1 - W * ab.x / std::max(std::sqrt(p.x * p.x + p.y * p.y), 0.001);
      ring.push_back(P3{p.x * k, p.y * k, W * ab.y});
    }
    rings.push_back(occ ? occludeLoop(*occ, ring) : std::optional<Polyline3>(std::move(ring)));
  }
  for (const auto& r : rings) {
    if (r) em.emit(out, *r, false);
  }
  for (std::size_t k = 0; k + 1 < rings.size(); ++k) {
    if (!rings[k] || !rings[k + 1]) continue;
    const Polyline3& A = *rings[k];
    const Polyline3& B = *rings[k + 1];
    const std::size_t n = A.size();
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t j = (i + 1) % n;
      em.emit(out, Polyline3{A[i], A[j], B[j], B[i]}, false);
    }
  }
}

}  // namespace

Frame computeFrame(Avatar& a, double now, const RenderInput& input) {
  const CharacterConfig& config = input.config;
  const std::shared_ptr<const EyeStyleSpec> style = input.style ? input.style : EYE_STYLES().front();
  Frame frame;

  // 1–4: the avatar's own updates.
  const int n = advanceClock(a, now, config.speed);
  const double e = advanceSteps(a, config);
  const Openness open = advanceBlink(a, config);
  advanceAmbient(a, config);

  // 5: head rotation.
  const double amp = config.motionAmount * a.motion.motionScale.value_or(1);
  const double k = input.drag.active ? 0 : e;
  const double pitch = config.tilt + a.basePose.headX + amp * k * a.ambHX + input.drag.x;
  const double yaw = config.turn + a.basePose.headY + amp * k * a.ambHY + input.drag.y;
  const Quat q = quatFromEuler(pitch, yaw, 0);
  const double persp = std::max(config.perspective, 0.0001);

  // 6: the eyes' slide while gliding, from the previous frame's glide level.
  const double g = std::abs(a.glideK) < GLIDE_DEADZONE ? 0 : a.glideK;
  double slide = 0;
  if (a.spec.glide && a.glideAmt > 0) {
    const double d = style->spacing ? std::max(*style->spacing, 1.0) : 1;
    slide = smooth(a.glideAmt) * GLIDE_EYE_SLIDE * g / d;
  }

  // 7: camera.
  const EyeCtx ctx{config.stretchX * a.rx, config.stretchY * a.ry, config.depth * a.rz, q, persp, slide};

  // 8: drift of the position.
  double ox = amp * k * a.ambOX;
  double oy = amp * k * a.ambOY;
  double sx = 1, sy = 1;

  // 9: hop.
  rampHop(a, n);
  if (a.hopAmt > 0) {
    const double h = config.motionParam(a.motion.id, "hopHeight");
    const double v = config.motionParam(a.motion.id, "hopSpeed");
    const double U = std::pow(std::abs(std::sin(a.clock / 1000 * 3.4 * v + a.seedOff)), 0.65);
    const double w = smooth(a.hopAmt);
    ox = ox * (1 - w);
    oy = oy * (1 - w) + h * (-11 * U) * w;
    const double squash = h * (1 - U) * w;
    sx = 1 - 0.045 * squash;
    sy = 1 + 0.06 * squash;
  }

  // 10: roll and glide.
  double rot = config.lean + a.basePose.headZ + amp * k * a.ambHZ;
  rampGlide(a, config, n);
  if (a.spec.glide && a.glideAmt > 0) {
    const double w = smooth(a.glideAmt);
    ox += w * a.spec.glide->travel * glideX(a.clock);
    oy += w * GLIDE_BOB_AMP * std::sin(a.clock * GLIDE_BOB_RATE);
    rot += w * GLIDE_LEAN_DEG * g;
  }

  // 11: meridians switch on past 0.13 and off below 0.07, so small wobbles do not flicker.
  const double m = std::max(std::abs(std::sin(yaw * DEG)), std::abs(std::sin(pitch * DEG)));
  if (a.merOn && m < 0.07) a.merOn = false;
  else if (!a.merOn && m > 0.13) a.merOn = true;
  const std::vector<Polyline3>* loops = a.merOn ? &a.geom->loopsFull : &a.geom->rings;
  const std::vector<double>* rimTab = &a.geom->rimTab;

  // 12: the ghost's skirt waves with the glide, so its loops are rebuilt each frame.
  std::vector<Polyline3> skirtLoops;
  std::vector<double> skirtTab;
  if (a.spec.glide && a.spec.glide->skirt.value_or(false)) {
    const double w = smooth(a.glideAmt);
    const Rim rim = ghostRimDeformed(a.detail, w * g, a.clock, 1);
    skirtLoops = buildRings(rim, a.geom->depth, a.dense, a.detail);
    if (a.merOn) {
      skirtTab = radiusTable(rim, 360);
      auto meridians = buildMeridians(skirtTab, a.geom->depth, meridianCount(a.dense, a.detail), a.detail);
      skirtLoops.insert(skirtLoops.end(), std::make_move_iterator(meridians.begin()),
                        std::make_move_iterator(meridians.end()));
      rimTab = &skirtTab;
    }
    loops = &skirtLoops;
  }

  // 13: body.
  Emitter em(config, q, persp);
  // Room for the body loops at once: growing a list of tens of thousands of numbers costs more than filling it.
  std::size_t numbers = 0;
  for (const Polyline3& loop : *loops) numbers += 2 * loop.size();
  frame.body.pts.reserve(std::max<std::size_t>(4096, numbers + 1024));
  frame.body.ends.reserve(loops->size() + 64);
  for (const Polyline3& loop : *loops) em.emit(frame.body, loop, false);

  // 14: texture.
  textureLayers(frame, a, config, q, persp, *rimTab);

  // 15: topper, part of the body outline and, with a colour, an overlay of its own.
  Outline topperOutline;
  if (input.topper) {
    const TopperSpec& topper = *input.topper;
    const double W = topper.thickness * config.topperSize * config.topperDepth;
    std::optional<Occluder> occ;
    if (!config.topperColor.empty()) {
      occ = makeOccluder(*rimTab, a.geom->depth, q, persp, config.stretchX, config.stretchY, config.depth);
    }
    for (const TopperLoop& loop : topper.loops) {
      const bool flat = std::all_of(loop.pts.begin(), loop.pts.end(),
                                    [](const auto& p) { return std::abs(p[2]) <= 0.000001; });
      const bool extruded = W > 0 && flat && !loop.hole;
      const Polyline3 shaped = shapeTopperLoop(loop, config);
      emitTopper(em, frame.body, shaped, loop.hole, extruded, W, a.detail, nullptr);
      if (occ) emitTopper(em, topperOutline, shaped, loop.hole, extruded, W, a.detail, &*occ);
    }
  }

  // 16: eye inputs.
  GeomInput G;
  G.ctx = ctx;
  G.pose = a.basePose;
  G.pose.widthLeft *= config.eyeWidth;
  G.pose.widthRight *= config.eyeWidth;
  G.pose.heightLeft *= config.eyeHeight;
  G.pose.heightRight *= config.eyeHeight;
  G.pose.spacing *= config.eyeSpacing;
  G.pose.positionYLeft -= config.eyeRaise;
  G.pose.positionYRight -= config.eyeRaise;
  G.pose.leftAngle += config.eyeAngle;
  G.pose.rightAngle -= config.eyeAngle;
  G.pose.perspective = config.perspective;
  G.neutral = EyeNeutral{a.neutral.widthLeft * config.eyeWidth, a.neutral.widthRight * config.eyeWidth,
                         a.neutral.heightLeft * config.eyeHeight, a.neutral.heightRight * config.eyeHeight};
  G.style = style;
  if (config.eyeMorph) {
    G.eyeFrom = a.eyeFrom;
    G.eyeTo = a.eyeTo;
    G.eyeMorph = a.eyeMorph;
  }
  G.eox = amp * k * a.ambEX;
  G.eoy = amp * k * a.ambEY;
  G.pox = amp * k * a.ambPX;
  G.poy = amp * k * a.ambPY;
  G.eyeWK = config.eyeWidth;
  G.eyeHK = config.eyeHeight;
  G.irisK = config.irisSize;
  G.pupilK = config.pupilSize;
  G.glintK = config.glintSize;

  // 17: flush, a tinted colour ramp or two cheeks.
  if (config.flush && a.motion.flush) {
    const FlushSpec& fs = *a.motion.flush;
    std::string colour, hi, lo;
    if (auto c = config.flushColors.find(a.motion.id); c != config.flushColors.end()) {
      colour = c->second;
      hi = mixHex(colour, "#ffffff", 0.25);
      lo = mixHex(colour, "#000000", 0.35);
    } else {
      colour = fs.color;
      hi = fs.hi.value_or(colour);
      lo = fs.lo.value_or(colour);
    }
    advanceFlush(a, config, n);
    const double f = a.flush;
    if (f > 0.004) {
      if (fs.mode == "face") {
        const BodyPaint paint = bodyPaint(config, a.spec);
        frame.ramp = Ramp{mixHex(paint.light, hi, f), mixHex(paint.mid, colour, f), mixHex(paint.dark, lo, 0.85 * f)};
      } else {
        const EyeLayout& ey = a.spec.eyes;
        const EyePoints shape = outline(1.2 * ey.w, 1.2 * ey.w);
        const double gx = 1.35 * ey.w + 0.5 * ey.sp;
        const double gy = 0.62 * ey.h + ey.py + 4;
        MappedShape left = mapEye(ctx, shape, -gx, gy, CHEEK_COS, CHEEK_SIN);
        MappedShape right = mapEye(ctx, shape, gx, gy, CHEEK_COS, -CHEEK_SIN);
        frame.overlays.push_back(Overlay{"cheekL", std::move(left.o), colour, q3(0.95 * f * left.op), 4.5});
        frame.overlays.push_back(Overlay{"cheekR", std::move(right.o), colour, q3(0.95 * f * right.op), 4.5});
      }
    }
  }

  // 18: surface glints, then the topper overlay.
  const auto& surfaces = SURFACE_BY_ID();
  if (auto s = surfaces.find(config.surfaceId); s != surfaces.end() && s->second.glints) {
    for (const SurfaceGlint& gl : *s->second.glints) {
      MappedShape mg = mapEye(ctx, outline(gl.w, gl.h), gl.x, gl.y, std::cos(gl.angle), std::sin(gl.angle));
      frame.overlays.push_back(Overlay{gl.id, std::move(mg.o), "#ffffff", q3(gl.opacity * mg.op), 4.5});
    }
  }
  if (!config.topperColor.empty() && !topperOutline.ends.empty()) {
    frame.overlays.push_back(Overlay{"topper", std::move(topperOutline), config.topperColor, 1, 0});
  }

  // 19: eyes.
  if (style->mono) {
    frame.eyeC = eyeGeom(G, 0, open.left);
  } else {
    frame.eyeL = eyeGeom(G, -1, open.left);
    frame.eyeR = eyeGeom(G, 1, open.right);
    if (style->three) frame.eyeC = eyeGeom(G, 0, open.left);
  }

  // 20: result.
  frame.transform = FrameTransform{q2(ox), q2(oy), q2(rot), q3(sx), q3(sy)};
  return frame;
}

}  // namespace kestrin
