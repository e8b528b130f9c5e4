#include "TethraKit/Files/FindDrag.h"

namespace tethra {

DragHiding DragHiding::updated(Stage stage, const std::vector<std::string>& dragged) const {
  switch (stage.kind) {
    case Stage::Kind::lifting:
    case Stage::Kind::finished: return *this;
    case Stage::Kind::moving:
      if (dragged.empty()) return *this;
      return {std::set<std::string>(dragged.begin(), dragged.end()), false};
    case Stage::Kind::landed:
      if (!stage.accepted) return {};
      return {ids, isLanded || !ids.empty()};
  }
  return *this;
}

DragHiding DragHiding::itemsChanged() const { return isLanded ? DragHiding{} : *this; }

FindPoint DragReturn::inSpace(FindPoint point, FindPoint containerOnScreen, FindPoint containerInSpace) {
  return {point.x - containerOnScreen.x + containerInSpace.x, point.y - containerOnScreen.y + containerInSpace.y};
}

FindSize DragReturn::offset(const std::string& id, const std::optional<FindRect>& frame) const {
  if (!ids.count(id) || !frame || frame->width == 0 || frame->height == 0) return {};
  return {from.x - (frame->x + frame->width / 2), from.y - (frame->y + frame->height / 2)};
}

EmptyDrop::After EmptyDrop::after(Step step) const {
  switch (step.kind) {
    case Step::Kind::over: return {{true}, false};
    case Step::Kind::left: return {{false}, false};
    case Step::Kind::ended: break;
  }
  return {{false}, isOver && step.cancelled};
}

DragStackLayout::Layer DragStackLayout::layer(int64_t index) {
  switch (std::clamp<int64_t>(index, 0, 2)) {
    case 1: return {{6, -5}, 6};
    case 2: return {{-6, -7}, -7};
    default: return {{0, 0}, 0};
  }
}

std::optional<std::string> DragStackLayout::badge(int64_t count) {
  if (count < 2) return std::nullopt;
  return std::to_string(count);
}

std::vector<std::string> FindCloudMove::cloudNames() const {
  std::vector<std::string> names;
  for (std::string_view p : cloudPaths) {
    while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
    auto slash = p.rfind('/');
    names.emplace_back(slash == std::string_view::npos || p == "/" ? p : p.substr(slash + 1));
  }
  return names;
}

std::string FindCloudMove::message() const {
  const auto names = cloudNames();
  if (names.size() == 1)
    return "\u201C" + names.front() +
           "\u201D is only in iCloud. The Mac downloads it before moving it to another disk, which can take a while.";
  return std::to_string(names.size()) +
         " items are only in iCloud. The Mac downloads them before moving them to another disk, which can take a while.";
}

}  // namespace tethra
