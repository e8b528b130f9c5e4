#include "CorvaneCore/Access/EffectImage.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "CorvaneCore/Base64.h"

namespace corvane {

namespace EffectImage {

namespace {

constexpr std::array<std::string_view, 2> effectKindNames{"pair", "after"};
constexpr std::array<std::string_view, 3> effectReasonNames{"large", "no_before", "resized"};

bool effectRectFinite(const Rect& r) {
  return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height);
}

// A rectangle with a negative width or height covers the same pixels as its mirror.
Rect effectStandardized(Rect r) {
  if (r.width < 0) {
    r.x += r.width;
    r.width = -r.width;
  }
  if (r.height < 0) {
    r.y += r.height;
    r.height = -r.height;
  }
  return r;
}

// The common part of two rectangles; nothing when they do not overlap with a
// positive width and height.
std::optional<Rect> effectClipped(const Rect& a, const Rect& b) {
  const double x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  const double x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
  if (!(x1 > x0) || !(y1 > y0)) return std::nullopt;
  return Rect{x0, y0, x1 - x0, y1 - y0};
}

Rect effectUnion(const Rect& a, const Rect& b) {
  const double x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
  const double x1 = std::max(a.x + a.width, b.x + b.width), y1 = std::max(a.y + a.height, b.y + b.height);
  return Rect{x0, y0, x1 - x0, y1 - y0};
}

// Whole pixels of a planned length; a length no plan makes (negative, not a
// number, beyond any frame) counts as none.
int64_t effectPixels(double length) {
  if (!(length >= 0 && length < 1e12)) return 0;
  return static_cast<int64_t>(length);
}

Rect effectOutward(const Rect& r) {
  const double x0 = std::floor(r.x), y0 = std::floor(r.y);
  return Rect{x0, y0, std::ceil(r.x + r.width) - x0, std::ceil(r.y + r.height) - y0};
}

}  // namespace

std::optional<Kind> kindFrom(std::string_view raw) {
  for (std::size_t i = 0; i < effectKindNames.size(); ++i)
    if (effectKindNames[i] == raw) return static_cast<Kind>(i);
  return std::nullopt;
}

std::optional<Reason> reasonFrom(std::string_view raw) {
  for (std::size_t i = 0; i < effectReasonNames.size(); ++i)
    if (effectReasonNames[i] == raw) return static_cast<Reason>(i);
  return std::nullopt;
}

std::string_view rawValue(Kind kind) { return effectKindNames.at(static_cast<std::size_t>(kind)); }
std::string_view rawValue(Reason reason) { return effectReasonNames.at(static_cast<std::size_t>(reason)); }

int64_t Plan::width() const {
  const int64_t one = effectPixels(scaled.width);
  return kind == Kind::pair ? 2 * one + static_cast<int64_t>(gap) : one;
}

int64_t Plan::height() const { return effectPixels(scaled.height); }

AXFrame Plan::region(int64_t frameWidth, int64_t frameHeight) const {
  const double w = double(frameWidth), h = double(frameHeight);
  return AXFrame{crop.x / w, crop.y / h, crop.width / w, crop.height / h};
}

Rect framed(const Rect& area, const Rect& frame) {
  const Rect grown{area.x - margin, area.y - margin, area.width + 2 * margin, area.height + 2 * margin};
  const Rect clipped = effectClipped(grown, frame).value_or(area);
  const double w = std::min(std::max(clipped.width, minSide), frame.width);
  const double h = std::min(std::max(clipped.height, minSide), frame.height);
  double x = clipped.x + clipped.width / 2 - w / 2;
  double y = clipped.y + clipped.height / 2 - h / 2;
  // Back inside the frame; the right and bottom edges win over the left and top.
  x = std::min(std::max(x, frame.x), frame.x + frame.width - w);
  y = std::min(std::max(y, frame.y), frame.y + frame.height - h);
  const Rect whole = effectOutward(Rect{x, y, w, h});
  return effectClipped(whole, frame).value_or(whole);
}

std::optional<Plan> plan(const std::vector<AXFrame>& changed, int64_t frameWidth, int64_t frameHeight,
                         std::optional<Size> beforeSize) {
  if (frameWidth < 1 || frameHeight < 1) return std::nullopt;
  const double fw = double(frameWidth), fh = double(frameHeight);
  const Rect frame{0, 0, fw, fh};

  std::optional<Rect> area;
  for (const auto& c : changed) {
    const Rect scaledRect = effectStandardized(Rect{c.x * fw, c.y * fh, c.width * fw, c.height * fh});
    if (!effectRectFinite(scaledRect)) continue;  // a rectangle we cannot place counts as nothing
    auto kept = effectClipped(scaledRect, frame);
    if (!kept) continue;
    area = area ? effectUnion(*area, *kept) : *kept;
  }
  if (!area) return std::nullopt;

  Plan p;
  p.crop = framed(*area, frame);
  if (area->width * area->height > largeShare * fw * fh) {
    p.kind = Kind::after;
    p.reason = Reason::large;
  } else if (!beforeSize) {
    p.kind = Kind::after;
    p.reason = Reason::noBefore;
  } else if (beforeSize->width == fw && beforeSize->height == fh) {
    p.kind = Kind::pair;
  } else {
    p.kind = Kind::after;
    p.reason = Reason::resized;
  }

  const double boxWidth = p.kind == Kind::pair ? side : maxWidth;
  const double boxHeight = maxHeight;
  const double scale = std::min({1.0, boxWidth / p.crop.width, boxHeight / p.crop.height});
  auto fit = [scale](double length, double box) {
    return std::max(1.0, std::min(box, std::floor(length * scale + 0.0001)));
  };
  p.scaled = Size{fit(p.crop.width, boxWidth), fit(p.crop.height, boxHeight)};
  return p;
}

}  // namespace EffectImage

AXEffect::AXEffect(const EffectImage::Plan& plan, int64_t frameWidth, int64_t frameHeight,
                   std::optional<int64_t> base, std::vector<uint8_t> jpeg)
    : kind(plan.kind),
      reason(plan.reason),
      region(plan.region(frameWidth, frameHeight)),
      width(plan.width()),
      height(plan.height()),
      base(base),
      jpeg(std::move(jpeg)) {
  if (plan.kind == EffectImage::Kind::pair) side = (plan.width() - static_cast<int64_t>(EffectImage::gap)) / 2;
}

boost::json::object AXEffect::json() const {
  boost::json::object o;
  o["kind"] = EffectImage::rawValue(kind);
  o["region"] = region.json();
  o["width"] = width;
  o["height"] = height;
  o["image"] = Base64::encode(std::span<const uint8_t>(jpeg));
  if (reason) o["reason"] = EffectImage::rawValue(*reason);
  if (side) {
    o["side"] = *side;
    o["gap"] = static_cast<int64_t>(EffectImage::gap);
  }
  if (base) o["base"] = *base;
  return o;
}

}  // namespace corvane
