#include "platform/Screens.h"

#include <utility>

namespace platform {

namespace {

class DisplayScreens final : public Screens {
 public:
  DisplayScreens(std::shared_ptr<Displays> displays, std::optional<SceneNotch> notch,
                 std::function<std::optional<std::string>(DisplayID)> names)
      : displays_(std::move(displays)), notch_(notch), names_(std::move(names)) {}

  std::vector<Screen> screens() override {
    std::vector<Screen> out;
    // Online, not active: a sleeping display still has its screen; a display that mirrors another
    // shows that one's screen and has none of its own.
    auto online = displays_->onlineDisplays();
    if (!online) return out;
    std::vector<DisplayID> shown;
    for (DisplayID id : *online)
      if (displays_->mirrorsDisplay(id) == kCGNullDirectDisplay) shown.push_back(id);
    auto* ids = &shown;
    if (ids->empty()) return out;
    // The primary display (the one at the global origin) comes first, as the system lists it.
    const DisplayID main = displays_->mainDisplay();
    std::vector<DisplayID> order;
    for (DisplayID id : *ids)
      if (id == main) order.push_back(id);
    for (DisplayID id : *ids)
      if (id != main) order.push_back(id);
    const double primaryHeight = displays_->bounds(order.front()).height;
    std::optional<DisplayID> notched;
    if (notch_) {
      if (notch_->display) notched = notch_->display;
      else
        for (DisplayID id : order)
          if (displays_->isBuiltin(id)) {
            notched = id;
            break;
          }
    }
    for (DisplayID id : order) {
      const Rect b = displays_->bounds(id);
      Screen s;
      s.frame = {b.x, primaryHeight - b.maxY(), b.width, b.height};
      const Rect v = displays_->visibleArea(id);
      s.visibleFrame = {v.x, primaryHeight - v.maxY(), v.width, v.height};
      s.number = id;
      s.builtIn = displays_->isBuiltin(id);
      s.asleep = displays_->isAsleep(id);
      auto name = names_ ? names_(id) : std::nullopt;
      s.localizedName = name ? *name : "Display " + std::to_string(id);
      if (notched && *notched == id && notch_->width > 0 && notch_->height > 0 && notch_->width < b.width &&
          notch_->height < b.height) {
        const double side = (b.width - notch_->width) / 2;
        const double top = s.frame.maxY() - notch_->height;
        s.topInset = notch_->height;
        s.auxiliaryTopLeftArea = Rect{s.frame.x, top, side, notch_->height};
        s.auxiliaryTopRightArea = Rect{s.frame.x + side + notch_->width, top, side, notch_->height};
      }
      out.push_back(std::move(s));
    }
    return out;
  }

  DisplayID mainDisplay() override { return displays_->mainDisplay(); }

  void observeScreenParameters(std::function<void()> onChange) override {
    displays_->observeScreenParameters(std::move(onChange));
  }

 private:
  std::shared_ptr<Displays> displays_;
  std::optional<SceneNotch> notch_;
  std::function<std::optional<std::string>(DisplayID)> names_;
};

}  // namespace

std::shared_ptr<Screens> makeScreens(std::shared_ptr<Displays> displays, std::optional<SceneNotch> notch,
                                     std::function<std::optional<std::string>(DisplayID)> names) {
  return std::make_shared<DisplayScreens>(std::move(displays), notch, std::move(names));
}

}  // namespace platform
