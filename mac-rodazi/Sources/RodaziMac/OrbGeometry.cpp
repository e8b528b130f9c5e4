#include "RodaziMac/OrbGeometry.h"

#include <algorithm>
#include <cmath>

namespace rodazi::OrbGeometry {

namespace {
std::string wholeText(double v) { return std::to_string(static_cast<long long>(std::trunc(v))); }
}  // namespace

std::string_view name(Shape s) {
  switch (s) {
    case Shape::orb: return "orb";
    case Shape::stage: return "stage";
    case Shape::listening: return "listening";
    case Shape::conversation: return "conversation";
  }
  return "orb";
}

corvane::geometry::Size size(Shape s, double available) {
  switch (s) {
    case Shape::orb: return {96, 96};
    case Shape::stage: return {380, 96};
    case Shape::listening: return {420, 300};
    case Shape::conversation: return {420, available};
  }
  return {96, 96};
}

Rect windowFrame(const Rect& screen, const Rect& visible) {
  double x = screen.maxX() - inset + bleed - windowWidth;
  double y = screen.minY() + inset - bleed;
  return {x, y, windowWidth, visible.maxY() - y};
}

Corner cornerFor(const Rect& screen, const Rect& visible, double lift) {
  Point corner{screen.maxX() - inset, screen.minY() + inset + lift};
  double available = std::clamp(visible.maxY() - corner.y - inset, leastConversation, mostConversation);
  return {corner, available};
}

DockReading dockLift(const Rect& screen, const std::optional<Rect>& dock, Point pointer, Shape shape, double lift,
                     double lastWanted) {
  if (!dock || dock->contains(pointer)) return {std::nullopt, lastWanted, std::nullopt};
  double w = size(shape, 0).width;
  Rect column{screen.maxX() - inset - w, screen.minY(), w + inset, screen.height};
  double wanted = dock->intersects(column) ? std::max(dock->maxY() - screen.minY(), 0.0) : 0.0;
  if (!(wanted > lift)) return {wanted, wanted, std::nullopt};
  if (wanted == lastWanted) {
    std::string line = "rodazi no mac · sobe " + wholeText(wanted) + " pt · Dock " + wholeText(dock->minX()) + "–" +
                       wholeText(dock->maxX()) + " encosta em " + wholeText(column.minX());
    return {wanted, wanted, std::move(line)};
  }
  return {std::nullopt, wanted, std::nullopt};
}

Rect shapeRect(Shape s, Point corner, double available) {
  auto sz = size(s, available);
  return {corner.x - sz.width, corner.y, sz.width, sz.height};
}

Rect hitRect(Shape s, Point corner, double available, const Rect& bar) {
  bool hasBar = bar.x != 0 || bar.y != 0 || bar.width != 0 || bar.height != 0;
  auto card = shapeRect(s, corner, available);
  if (!hasBar) return card;
  if (s == Shape::orb || s == Shape::stage) return bar;
  double x0 = std::min(card.minX(), bar.minX()), y0 = std::min(card.minY(), bar.minY());
  double x1 = std::max(card.maxX(), bar.maxX()), y1 = std::max(card.maxY(), bar.maxY());
  return {x0, y0, x1 - x0, y1 - y0};
}

Rect flipped(const Rect& r, std::optional<double> firstScreenHeight) {
  double h = firstScreenHeight.value_or(r.maxY());
  return {r.x, h - r.maxY(), r.width, r.height};
}

std::string text(const Rect& r) {
  return wholeText(r.x) + "," + wholeText(r.y) + " " + wholeText(r.width) + "×" + wholeText(r.height);
}

std::string text(Point p) { return wholeText(p.x) + "," + wholeText(p.y); }

std::optional<std::size_t> mainScreen(const std::vector<platform::Screen>& screens, platform::DisplayID mainDisplay) {
  if (screens.empty()) return std::nullopt;
  std::optional<std::size_t> firstLeft;
  for (std::size_t i = 0; i < screens.size(); ++i) {
    if (screens[i].localizedName == "Vorn") continue;
    if (!firstLeft) firstLeft = i;
    if (screens[i].number && *screens[i].number == mainDisplay) return i;
  }
  return firstLeft ? firstLeft : std::optional<std::size_t>(0);
}

}  // namespace rodazi::OrbGeometry
