#include "CorvaneApp/Shell/StatusSymbol.h"

namespace corvane::StatusSymbol {

Logo logo(std::string description, Corner corner) { return {std::move(description), corner}; }

Logo plain() { return logo(std::string(plainDescription), Corner::none()); }

Logo needsSetup() { return logo(std::string(setupDescription), Corner::warning()); }

Logo image(const MenuBarState& state) {
  switch (state.state) {
    case MenuBarState::Case::free:
      return plain();
    case MenuBarState::Case::streaming:
      return logo("Wendrel streaming", Corner::dot(6));
    case MenuBarState::Case::open:
      break;
  }
  return logo("Wendrel open on a device", Corner::dot(state.devices >= MenuBarState::countedFrom ? 10 : 6));
}

namespace {
platform::Rect grown(platform::Rect r, double by) { return {r.x - by, r.y - by, r.width + 2 * by, r.height + 2 * by}; }
}  // namespace

std::optional<platform::Rect> erased(const Corner& corner, const platform::Rect& bounds) {
  switch (corner.kind) {
    case Corner::Kind::none:
      return std::nullopt;
    case Corner::Kind::dot: {
      const double d = corner.diameter;
      return grown({bounds.maxX() - d, bounds.maxY() - d, d, d}, cornerGrowth);
    }
    case Corner::Kind::warning:
      return grown(*warningSquare(corner, bounds), cornerGrowth);
  }
  return std::nullopt;
}

std::optional<platform::Rect> warningSquare(const Corner& corner, const platform::Rect& bounds) {
  if (corner.kind != Corner::Kind::warning) return std::nullopt;
  return platform::Rect{bounds.maxX() - warningSide, bounds.maxY() - warningSide, warningSide, warningSide};
}

double scaleX(const platform::Rect& bounds) { return bounds.width / boxWidth; }
double scaleY(const platform::Rect& bounds) { return bounds.height / boxHeight; }

}  // namespace corvane::StatusSymbol
