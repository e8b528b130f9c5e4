#include "KestrinCharacterView/CharacterView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <memory>

#include "CorvaneCore/HostClock.h"
#include "KestrinCharacter/CharacterEngine/Layout.h"
#include "KestrinCharacter/CharacterEngine/Registry.h"
#include "KestrinCharacter/CharacterEngine/Toppers.h"
#include "KestrinCharacterView/CharacterPaint.h"

namespace kestrin::ui {

namespace {

// The impression's ink: blurred together, then cut back to one crisp shape.
constexpr double IMPRESSION_BLUR = 4.5;
constexpr double IMPRESSION_THRESHOLD = 0.458;

// How many device pixels one unit of the painter's coordinates spans.
double deviceScale(const QPainter& p) {
  const QTransform t = p.combinedTransform();
  return std::sqrt(std::abs(t.determinant()));
}

// Draws `draw` into an offscreen alpha layer covering `bounds` (painter
// coordinates) plus the blur's reach, blurs it by `blur` painter units and
// hands back the layer and where it lies on the device.
struct AlphaLayer {
  QImage alpha;
  QPoint at;
};
template <class Draw>
std::optional<AlphaLayer> drawAlphaLayer(QPainter& p, QRectF bounds, double blur, Draw&& draw) {
  const QTransform t = p.combinedTransform();
  const double sigma = blur * deviceScale(p);
  const double reach = std::ceil(3 * sigma) + 2;
  QRect device = t.mapRect(bounds).adjusted(-reach, -reach, reach, reach).toAlignedRect();
  device &= QRect(0, 0, p.device()->width(), p.device()->height());
  if (device.isEmpty()) return std::nullopt;
  AlphaLayer layer{QImage(device.size(), QImage::Format_Alpha8), device.topLeft()};
  layer.alpha.fill(0);
  {
    QPainter lp(&layer.alpha);
    lp.setRenderHint(QPainter::Antialiasing);
    lp.setPen(Qt::NoPen);
    lp.setTransform(t * QTransform::fromTranslate(-device.x(), -device.y()));
    draw(lp);
  }
  blurAlpha(layer.alpha, sigma);
  return layer;
}

void drawOnDevice(QPainter& p, const QPoint& at, const QImage& image) {
  p.save();
  p.resetTransform();
  p.setOpacity(1);
  p.drawImage(at, image);
  p.restore();
}

QRadialGradient radial(double cx, double cy, double r) {
  QRadialGradient g(QPointF(cx, cy), std::max(r, 1e-6));
  g.setSpread(QGradient::PadSpread);
  return g;
}

}  // namespace

CharacterView::CharacterView(Inputs inputs, std::shared_ptr<corvane::QtDisplayLink> link, QWidget* parent)
    : QWidget(parent), in_(std::move(inputs)), link_(std::move(link)) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_NoSystemBackground);
  resolve();
}

CharacterView::~CharacterView() = default;

double CharacterView::clockMs() {
  return corvane::HostClock::seconds(corvane::HostClock::now().time_since_epoch()) * 1000;
}

void CharacterView::setInputs(Inputs inputs) {
  in_ = std::move(inputs);
  if (!in_.interactive && dragging_) dragEnded();
  if (!in_.interactive) pressAt_.reset();
  resolve();
  update();
}

void CharacterView::resolve() {
  cfg_ = in_.config;
  if (in_.mood) {
    cfg_.motionId = *in_.mood;
  } else if (in_.impression) {
    if (const BakedImpressionItem* item = in_.impression->plan(in_.says, std::nullopt)) cfg_.motionId = item->motionId;
  }
  if (!in_.texture) cfg_.textureId = "none";

  paint_ = bodyPaint(cfg_, in_.spec);
  const auto& styles = EYE_STYLE_BY_ID();
  auto style = styles.find(cfg_.eyeStyleId);
  const auto& motions = MOTION_BY_ID();
  auto motion = motions.find(cfg_.motionId);
  motion_ = motion != motions.end() ? motion->second : &MOTIONS().front();
  topper_ = topperById(cfg_.topperId, detail_);
  render_ = RenderInput{cfg_, style != styles.end() ? style->second : EYE_STYLES().front(), topper_, drag_.state()};
}

void CharacterView::advance(double nowMs) {
  if (!avatar_) avatar_ = createAvatar(in_.spec, *motion_, true, 4.3, detail_);
  if (avatar_->motion.id != motion_->id) {
    play(*avatar_, *motion_);
    ++motionSwitches_;
  }
  const double step = lastFrameMs_ < 0 ? 0 : nowMs - lastFrameMs_;
  lastFrameMs_ = nowMs;
  stepDrag(drag_, step);
  render_.drag = drag_.state();
  frame_ = computeFrame(*avatar_, nowMs, render_);
  extent_ = contentExtent(in_.spec, cfg_, topper_ ? &*topper_ : nullptr, motion_);

  impFrame_.reset();
  if (in_.impression) {
    if (const BakedImpressionItem* item = in_.impression->plan(in_.says, in_.mood)) {
      // The clock restarts only for another item; clearing the saying keeps it.
      if (impStartMs_ < 0 || impSaid_ != item->id) {
        impStartMs_ = nowMs;
        impSaid_ = item->id;
      }
      ImpressionInput input = in_.impression->input;
      input.t = in_.impression->speed * (nowMs - impStartMs_);
      impFrame_ = impressionFrame(item->plan, input);
    }
  }
  ++frames_;
}

QImage CharacterView::render(QSize size, double dpr) {
  if (!frame_) advance(clockMs());
  QImage image(QSize(static_cast<int>(std::lround(size.width() * dpr)), static_cast<int>(std::lround(size.height() * dpr))),
               QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(dpr, dpr);
    paintFrame(p, QSizeF(size));
  }
  image.setDevicePixelRatio(dpr);
  return image;
}

void CharacterView::paintFrame(QPainter& p, QSizeF size) const {
  if (!frame_) return;
  const Frame& frame = *frame_;
  const double W = size.width(), H = size.height();

  // Fitting: the span from the extent below the centre to the top above it
  // fills the smaller side; with a catalogue the top keeps room for the
  // largest impression, said or not.
  double top = extent_, half = extent_;
  if (in_.impression) {
    const double reach = impressionReach(in_.impression->input.rim, IMPRESSION_SIZE_MAX, IMPRESSION_HEIGHT_MAX) /
                         std::max(cfg_.size, 1e-6);
    top = std::max(extent_, reach);
    half = (extent_ + top) / 2;
  }
  if (!(half > 0) || !std::isfinite(half)) return;
  const double s = std::min(W, H) / (2 * half);
  p.translate(W / 2, H / 2 + (top - extent_) / 2 * s);
  p.scale(s, s);
  p.translate(frame.transform.tx, frame.transform.ty);
  p.rotate(frame.transform.rot);
  p.scale(frame.transform.sx, frame.transform.sy);
  p.setPen(Qt::NoPen);

  // The impression, behind the body.
  if (impFrame_ && (!impFrame_->drops.empty() || impFrame_->glyph)) {
    const ImpressionFrame& f = *impFrame_;
    QPainterPath glyph = makePath(f.glyph ? &*f.glyph : nullptr);
    QRectF bounds = glyph.boundingRect();
    for (const ImpressionDrop& d : f.drops) bounds |= QRectF(d.x - d.r, d.y - d.r, 2 * d.r, 2 * d.r);
    const QColor ink = srgbHex(in_.impression->ink, 1);
    auto layer = drawAlphaLayer(p, bounds, IMPRESSION_BLUR, [&](QPainter& lp) {
      for (const ImpressionDrop& d : f.drops)
        if (d.r > 0) lp.fillPath([&] {
            QPainterPath c;
            c.addEllipse(QRectF(d.x - d.r, d.y - d.r, 2 * d.r, 2 * d.r));
            return c;
          }(), Qt::black);
      if (f.glyph) {
        lp.setOpacity(f.glyphOpacity);
        lp.fillPath(glyph, Qt::black);
      }
    });
    if (layer) drawOnDevice(p, layer->at, thresholdAlpha(layer->alpha, IMPRESSION_THRESHOLD, ink));
  }

  // The body: its coverage once, then every layer that fills or is clipped
  // to it is drawn on an offscreen copy of the body's box and cut by it.
  const QTransform toDevice = p.combinedTransform();
  const double sx = paint_.scaleX, sy = paint_.scaleY;
  const bool seam = paint_.seam.value_or(true);
  // The seam: the outline stroked in the body's own shading, 3 / max(sx, sy)
  // wide with round joins on the context scaled by (sx, sy); inside the body it
  // lies on that same shading, so what shows is the silhouette grown by the
  // pen's half, an ellipse of 1.5 sx / max and 1.5 sy / max units.
  const double seamHalf = 1.5 / std::max({sx, sy, 1e-9});
  const int seamPx = seam ? static_cast<int>(std::ceil(seamHalf * std::max(sx, sy) * largestStretch(toDevice))) : 0;
  QRectF modelBox;
  {
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    for (std::size_t k = 0; k + 1 < frame.body.pts.size(); k += 2) {
      x0 = std::min(x0, frame.body.pts[k]), x1 = std::max(x1, frame.body.pts[k]);
      y0 = std::min(y0, frame.body.pts[k + 1]), y1 = std::max(y1, frame.body.pts[k + 1]);
    }
    if (x0 <= x1) modelBox = QRectF(QPointF(x0, y0), QPointF(x1, y1));
  }
  QRect box = toDevice.mapRect(modelBox).toAlignedRect().adjusted(-seamPx - 2, -seamPx - 2, seamPx + 2, seamPx + 2);
  box &= QRect(0, 0, p.device()->width(), p.device()->height());
  if (box.isEmpty()) return;
  const QImage cover = outlineCoverage(frame.body, toDevice, box.topLeft(), box.size());
  const QTransform inLayer = toDevice * QTransform::fromTranslate(-box.x(), -box.y());
  // Everything a layer may fill, in model units.
  const QRectF everywhere = inLayer.inverted().mapRect(QRectF(QPointF(0, 0), QSizeF(box.size())));
  auto layerPainter = [&](QImage& layer) {
    layer = QImage(box.size(), QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    auto lp = std::make_unique<QPainter>(&layer);
    lp->setRenderHint(QPainter::Antialiasing);
    lp->setPen(Qt::NoPen);
    lp->setTransform(inLayer);
    return lp;
  };
  // A gradient over the whole box on a context scaled by (sx, sy), so that it becomes an ellipse.
  auto fillScaledBox = [&](QPainter& lp, const QBrush& brush) {
    lp.save();
    lp.scale(sx, sy);
    lp.fillRect(QTransform::fromScale(1 / sx, 1 / sy).mapRect(everywhere), brush);
    lp.restore();
  };

  QRadialGradient shade = radial(paint_.cx, paint_.cy, paint_.r);
  if (paint_.stops) {
    for (const PaintStop& st : *paint_.stops) shade.setColorAt(std::clamp(st.offset, 0.0, 1.0), srgbHex(st.color, st.opacity));
  } else {
    const Ramp* ramp = frame.ramp ? &*frame.ramp : nullptr;
    shade.setColorAt(0, srgbHex(ramp ? ramp->light : paint_.light, 1));
    shade.setColorAt(0.5, srgbHex(ramp ? ramp->mid : paint_.mid, 1));
    shade.setColorAt(1, srgbHex(ramp ? ramp->dark : paint_.dark, 1));
  }
  QImage bodyLayer;
  {
    auto lp = layerPainter(bodyLayer);
    fillScaledBox(*lp, shade);
  }
  maskBy(bodyLayer, seam ? growAlpha(cover, toDevice, seamHalf * sx, seamHalf * sy) : cover);
  drawOnDevice(p, box.topLeft(), bodyLayer);

  // Texture, rim, gloss, overlays and eyes, inside the body.
  QImage inside;
  {
    auto lp = layerPainter(inside);
    for (const TextureLayer& layer : frame.texture) {
      lp->setOpacity(layer.opacity);
      if (!layer.stroke.empty()) {
        QPen pen(srgbHex(layer.stroke, 1), layer.width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        pen.setMiterLimit(10);
        lp->strokePath(layer.closed ? makePath(&layer.o) : makeOpenPath(&layer.o), pen);
      } else {
        lp->fillPath(makePath(&layer.o), srgbHex(layer.fill, 1));
      }
    }
    lp->setOpacity(1);
    if (paint_.rim) {
      QRadialGradient rim = radial(0, 0, paint_.rim->r);
      rim.setColorAt(std::clamp(paint_.rim->inner, 0.0, 1.0), srgbHex(paint_.rim->color, 0));
      rim.setColorAt(1, srgbHex(paint_.rim->color, paint_.rim->opacity));
      fillScaledBox(*lp, rim);
    }
    if (paint_.gloss) {
      const GlossPaint& gl = *paint_.gloss;
      QRadialGradient gloss = radial(gl.cx, gl.cy, gl.r);
      gloss.setColorAt(0, srgbHex(gl.color, gl.opacity));
      gloss.setColorAt(0.45, srgbHex(gl.color, gl.opacity * 0.3));
      gloss.setColorAt(1, srgbHex(gl.color, 0));
      fillScaledBox(*lp, gloss);
    }
    for (const Overlay& o : frame.overlays) {
      const QPainterPath path = makePath(&o.o);
      if (o.blur > 0) {
        auto layer = drawAlphaLayer(*lp, path.boundingRect(), o.blur, [&](QPainter& bp) { bp.fillPath(path, Qt::black); });
        if (layer) drawOnDevice(*lp, layer->at, tintAlpha(layer->alpha, srgbHex(o.color, 1), o.opacity));
      } else {
        lp->save();
        lp->setOpacity(o.opacity);
        lp->fillPath(path, srgbHex(o.color, 1));
        lp->restore();
      }
    }
    const QColor sclera = srgbHex(cfg_.eyeColor, 1), iris = srgbHex(cfg_.irisColor, 1),
                 pupil = srgbHex(cfg_.pupilColor, 1), glint = srgbHex(cfg_.glintColor, 1);
    for (const std::optional<EyeGeom>* eye : {&frame.eyeL, &frame.eyeR, &frame.eyeC}) {
      if (!*eye) continue;
      const EyeGeom& e = **eye;
      lp->setOpacity(e.op);
      lp->fillPath(makePath(&e.sclera), sclera);
      lp->setOpacity(e.pop);
      if (e.iris) lp->fillPath(makePath(&*e.iris), iris);
      if (e.pupil) lp->fillPath(makePath(&*e.pupil), pupil);
      if (e.glint) lp->fillPath(makePath(&*e.glint), glint);
    }
  }
  maskBy(inside, cover);
  drawOnDevice(p, box.topLeft(), inside);
}

void CharacterView::paintEvent(QPaintEvent*) {
  if (!frame_) advance(clockMs());
  const double dpr = devicePixelRatioF();
  const QSize px(static_cast<int>(std::lround(width() * dpr)), static_cast<int>(std::lround(height() * dpr)));
  // One premultiplied canvas, reused while the size holds.
  if (canvas_.size() != px) canvas_ = QImage(px, QImage::Format_ARGB32_Premultiplied);
  canvas_.fill(Qt::transparent);
  {
    QPainter cp(&canvas_);
    cp.setRenderHint(QPainter::Antialiasing);
    cp.scale(dpr, dpr);
    paintFrame(cp, QSizeF(size()));
  }
  canvas_.setDevicePixelRatio(dpr);
  QPainter p(this);
  p.drawImage(QPointF(0, 0), canvas_);
}

void CharacterView::showEvent(QShowEvent*) { follow(); }
void CharacterView::hideEvent(QHideEvent*) { follow(); }

// Frames come from the display link only while the view is shown.
void CharacterView::follow() {
  follow_.set(link_ && isVisible(), link_, [this](double now) {
    advance(now * 1000);
    update();
  });
}

void CharacterView::dragChanged(QPointF translation, double nowMs) {
  const double moveMs = lastMoveMs_ < 0 ? 16 : nowMs - lastMoveMs_;
  lastMoveMs_ = nowMs;
  drag_.active = true;
  moveDrag(drag_, translation.x() - lastTranslation_.x(), translation.y() - lastTranslation_.y(), moveMs);
  lastTranslation_ = translation;
}

void CharacterView::dragEnded() {
  drag_.active = false;
  lastTranslation_ = QPointF();
  lastMoveMs_ = -1;
  dragging_ = false;
}

void CharacterView::mousePressEvent(QMouseEvent* e) {
  if (!in_.interactive || e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
  pressAt_ = e->position();
  dragging_ = false;
}

void CharacterView::mouseMoveEvent(QMouseEvent* e) {
  if (!pressAt_) return QWidget::mouseMoveEvent(e);
  const QPointF translation = e->position() - *pressAt_;
  if (!dragging_ && std::hypot(translation.x(), translation.y()) < DRAG_MIN_DISTANCE) return;
  dragging_ = true;
  dragChanged(translation, clockMs());
}

void CharacterView::mouseReleaseEvent(QMouseEvent* e) {
  if (!pressAt_) return QWidget::mouseReleaseEvent(e);
  pressAt_.reset();
  if (dragging_) dragEnded();
}

}  // namespace kestrin::ui
