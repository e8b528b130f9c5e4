#include "CorvaneApp/Widget/WidgetLook.h"

#include <algorithm>

#include "CorvaneApp/Widget/FloatingWidgetModel.h"
#include "CorvaneApp/Widget/FrameSpring.h"

namespace corvane {

std::string WidgetLook::Tile::label() const { return app ? *app : "+" + std::to_string(overflow); }

std::string WidgetLook::appCount(std::size_t apps) {
  return std::to_string(apps) + " app" + (apps == 1 ? "" : "s");
}

WidgetLook WidgetLook::of(const FloatingWidgetModel& model) {
  WidgetLook look;
  const bool inControl = model.agentInControl.get();
  const bool waiting = inControl && model.agentWaiting.get();
  const bool holding = !model.agentHeldApps.get().empty();
  const bool open = model.isOpen.get();
  const bool expanded = model.isExpanded();
  const double notchWidth = model.notchWidth.get(), inset = model.topInset.get();
  const auto& summary = model.summary.get();

  look.rodaziOnTop = inControl || holding;
  look.compactWord = waiting     ? "Paused"
                     : inControl ? "Rodazi"
                     : holding   ? "Held"
                                 : appCount(summary.apps.size());
  look.title = model.title();
  look.tiles = summary.tiles(FloatingWidgetModel::tileLimit);
  const std::size_t stripCount = look.rodaziOnTop ? 2 : 3;
  look.stripApps.assign(look.tiles.shown.begin(),
                        look.tiles.shown.begin() + std::min(stripCount, look.tiles.shown.size()));

  look.foldedWidth = notchWidth > 0 ? notchWidth + foldedExtra : foldedWidthNoNotch;
  look.foldedHeight = inset > 0 ? inset : foldedHeightNoNotch;
  look.cardWidth = notchWidth > 0 ? std::max(notchWidth + cardExtra, cardLeast) : cardWidthNoNotch;
  look.expandedHeight = FloatingWidgetModel::height(model.layoutTiles()) + inset;
  look.stripGap = notchWidth > 0 ? notchWidth : noNotchGap;
  look.gradientHeight = expanded ? look.expandedHeight : inset > 0 ? inset * 3 : foldedGradientNoNotch;

  if (waiting) {
    look.block = Block::waiting;
    look.buttons = {{"Continue now", Action::continueNow, true, true, "Rodazi goes on at once, without waiting"},
                    {"Dismiss Rodazi", Action::takeOver, false, true, "Stops Rodazi and gives the Mac back to you"}};
  } else if (look.rodaziOnTop) {
    // The earlier systems' look, which this host draws, gives this button no hint.
    look.buttons = {{"Take over", Action::takeOver, true, true, std::nullopt}};
  } else {
    look.buttons = {{"Bring back", Action::bringBack, false, false, std::nullopt}};
  }

  // The grid is sized by the summary's tiles whether or not they are drawn yet.
  const int64_t rows = (look.tiles.count() + 1) / 2;
  look.gridHeight = double(std::max<int64_t>(rows, 1)) * tileSide + double(std::max<int64_t>(rows - 1, 0)) * tileGap;
  if (open && look.block == Block::grid) {
    auto slot = [](int64_t i) { return std::pair{double(i % 2) * tileStep, double(i / 2) * tileStep}; };
    int64_t i = 0;
    for (const auto& app : look.tiles.shown) {
      auto [x, y] = slot(i);
      look.gridTiles.push_back({app, 0, x, y, i});
      ++i;
    }
    if (look.tiles.overflow > 0) {
      auto [x, y] = slot(i);
      look.gridTiles.push_back({std::nullopt, look.tiles.overflow, x, y, i});
    }
  }
  look.stripOpacity = open && !expanded ? 1 : 0;
  look.cardOpacity = open && expanded ? 1 : 0;
  return look;
}

namespace {

// The share of a spring's motion done at `t` seconds (it may pass 1 while it overshoots), and
// whether it has come to rest.
std::pair<double, bool> tileProgress(const Spring& spring, double t) {
  const auto oscillator = spring.oscillator();
  if (!(t > 0)) return {0, false};
  const bool rest = oscillator.envelope(1, 0, t) < 0.001;
  return {rest ? 1 : oscillator.value(1, 0, t), rest};
}

}  // namespace

TileMotion::Frame TileMotion::entering(double since, double delay) {
  const auto [done, rest] = tileProgress(WidgetMotion::pop, since - delay);
  return {grownFrom + (1 - grownFrom) * done, std::clamp(done, 0.0, 1.0), rest};
}

TileMotion::Frame TileMotion::leaving(double since) {
  const auto [done, rest] = tileProgress(WidgetMotion::vanish, since);
  return {1 - (1 - shrunkTo) * done, 1 - std::clamp(done, 0.0, 1.0), rest};
}

}  // namespace corvane
