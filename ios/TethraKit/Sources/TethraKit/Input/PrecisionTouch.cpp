#include "TethraKit/Input/PrecisionTouch.h"

#include <algorithm>
#include <cmath>

#include "TethraKit/Client/HostMessageRead.h"
#include "platform/UserDefaults.h"

namespace tethra {

namespace {
constexpr double slack = 1e-9;
}

std::optional<PrecisionTouchFrame> PrecisionTouchFrame::fromJson(const boost::json::object& o) {
  auto x = hm::numberAt(o, "x"), y = hm::numberAt(o, "y"), w = hm::numberAt(o, "w"), h = hm::numberAt(o, "h");
  if (!x || !y || !w || !h) return std::nullopt;
  for (double v : {*x, *y, *w, *h})
    if (!std::isfinite(v)) return std::nullopt;
  if (*x < -slack || *y < -slack || !(*w > 0) || !(*h > 0)) return std::nullopt;
  if (*x + *w > 1 + slack || *y + *h > 1 + slack) return std::nullopt;
  PrecisionTouchFrame f;
  f.width = std::min(*w, 1.0);
  f.height = std::min(*h, 1.0);
  f.x = std::min(std::max(*x, 0.0), 1 - f.width);
  f.y = std::min(std::max(*y, 0.0), 1 - f.height);
  return f;
}

bool PrecisionTouchFrame::contains(double px, double py) const {
  if (!std::isfinite(px) || !std::isfinite(py)) return false;
  return px >= x - slack && px <= x + width + slack && py >= y - slack && py <= y + height + slack;
}

std::string_view rawValue(PrecisionTouchKind kind) {
  switch (kind) {
    case PrecisionTouchKind::text: return "text";
    case PrecisionTouchKind::button: return "button";
    case PrecisionTouchKind::link: return "link";
    case PrecisionTouchKind::menu: return "menu";
    case PrecisionTouchKind::other: return "other";
  }
  return "other";
}

std::vector<std::string> PrecisionTouchPreference::skipped(const platform::UserDefaults& defaults) {
  std::vector<std::string> out;
  for (auto kind : {PrecisionTouchKind::text, PrecisionTouchKind::button, PrecisionTouchKind::link,
                    PrecisionTouchKind::menu, PrecisionTouchKind::other}) {
    const auto name = rawValue(kind);
    const auto wanted = defaults.flag(std::string(keyPrefix) + std::string(name));
    if (!wanted.value_or(kind != PrecisionTouchKind::text)) out.emplace_back(name);
  }
  return out;
}

std::optional<PrecisionTouchLayout> PrecisionTouchLayout::place(const PrecisionTouchFrame& region, Point at,
                                                                Point area) {
  const double s = std::min({1.0, std::max(area.x - 2 * margin, 0.0) / standardWidth,
                             std::max(area.y - 2 * margin, 0.0) / standardHeight});
  if (!(region.width > 0) || !(region.height > 0)) return std::nullopt;
  const double w = standardWidth * s, h = standardHeight * s;
  if (!(w > 2 * inset) || !(h > 2 * inset)) return std::nullopt;
  // Raised to the margin first, then lowered to the far bound: the far bound wins a conflict.
  auto origin = [](double point, double side, double extent) {
    return std::min(std::max(point - side / 2, margin), extent - margin - side);
  };
  PrecisionTouchLayout layout;
  layout.content = {origin(at.x, w, area.x), origin(at.y, h, area.y), w, h};
  layout.anchor = {std::clamp((at.x - layout.content.x) / w, 0.0, 1.0),
                   std::clamp((at.y - layout.content.y) / h, 0.0, 1.0)};
  return layout;
}

PrecisionTouchLayout::Point PrecisionTouchLayout::growth(Point area) const {
  if (!(area.x > 0) || !(area.y > 0)) return {0.5, 0.5};
  return {(content.x + anchor.x * content.width) / area.x, (content.y + anchor.y * content.height) / area.y};
}

std::optional<PrecisionTouchLayout::Point> PrecisionTouchLayout::fraction(Point at, const PrecisionTouchFrame& region,
                                                                          const PrecisionTouchLayout& layout) {
  const auto& c = layout.content;
  if (!(at.x >= 0 && at.x <= c.width && at.y >= 0 && at.y <= c.height)) return std::nullopt;
  if (!(c.width > 2 * inset) || !(c.height > 2 * inset)) return std::nullopt;
  const double u = std::clamp((at.x - inset) / (c.width - 2 * inset), 0.0, 1.0);
  const double v = std::clamp((at.y - inset) / (c.height - 2 * inset), 0.0, 1.0);
  return Point{region.x + u * region.width, region.y + v * region.height};
}

KitImage PrecisionTouchLayout::crop(const KitImage& image, const PrecisionTouchFrame& region) {
  if (!image || image->width <= 0 || image->height <= 0) return nullptr;
  if (image->rgba.size() < std::size_t(image->width) * std::size_t(image->height) * 4) return nullptr;
  const double w = image->width, h = image->height;
  const double left = std::floor(region.x * w), top = std::floor(region.y * h);
  const double right = std::ceil((region.x + region.width) * w), bottom = std::ceil((region.y + region.height) * h);
  const int x0 = int(std::clamp(left, 0.0, w)), y0 = int(std::clamp(top, 0.0, h));
  const int x1 = int(std::clamp(right, 0.0, w)), y1 = int(std::clamp(bottom, 0.0, h));
  if (x1 - x0 < 1 || y1 - y0 < 1) return nullptr;
  auto out = std::make_shared<DecodedImage>();
  out->width = x1 - x0;
  out->height = y1 - y0;
  out->rgba.resize(std::size_t(out->width) * out->height * 4);
  for (int row = 0; row < out->height; ++row) {
    const auto* from = image->rgba.data() + (std::size_t(y0 + row) * image->width + x0) * 4;
    std::copy(from, from + std::size_t(out->width) * 4, out->rgba.data() + std::size_t(row) * out->width * 4);
  }
  return out;
}

}  // namespace tethra
