#include "RodaziMac/DockFrame.h"

namespace rodazi::DockFrame {

namespace {

using corvane::geometry::Rect;

// One element's frame in the accessibility interface's own top-left coordinates.
std::optional<Rect> elementFrame(platform::Accessibility& ax, const platform::AXElement& e) {
  auto position = ax.copyAttributeValue(e, platform::AX::position);
  auto size = ax.copyAttributeValue(e, platform::AX::size);
  if (!position.ok() || !size.ok()) return std::nullopt;
  auto* p = std::get_if<platform::Point>(&position.value);
  auto* s = std::get_if<platform::Size>(&size.value);
  if (!p || !s) return std::nullopt;
  if (!(s->width > 0) || !(s->height > 0)) return std::nullopt;
  return Rect{p->x, p->y, s->width, s->height};
}

}  // namespace

std::optional<Rect> current(const std::vector<platform::RunningApplication>& running, platform::Accessibility& ax,
                            std::optional<double> firstScreenHeight) {
  if (!ax.isProcessTrusted()) return std::nullopt;
  std::optional<platform::Pid> dock;
  for (const auto& app : running)
    if (app.bundleIdentifier == std::optional<std::string>(dockBundleId)) {
      dock = app.processIdentifier;
      break;
    }
  if (!dock) return std::nullopt;
  auto children = ax.copyAttributeValue(ax.applicationElement(*dock), platform::AX::children);
  if (!children.ok()) return std::nullopt;
  auto* list = std::get_if<std::vector<platform::AXElement>>(&children.value);
  if (!list) return std::nullopt;
  for (const auto& child : *list) {
    auto role = ax.copyAttributeValue(child, platform::AX::role);
    if (!role.ok()) continue;
    auto* name = std::get_if<std::string>(&role.value);
    if (!name || *name != "AXList") continue;
    auto f = elementFrame(ax, child);
    if (!f) return std::nullopt;
    double h = firstScreenHeight.value_or(f->maxY());
    return Rect{f->minX(), h - f->maxY(), f->width, f->height};
  }
  return std::nullopt;
}

}  // namespace rodazi::DockFrame
