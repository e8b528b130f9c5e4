// The host's own panels on the stand-in Mac: windows of the host process at their level, ordered in
// and out, moved and resized in the window system's bottom-left coordinates, kept out of capture when
// their sharing is none and passing clicks through while they ignore the mouse.
#include "platform/sim/SimModel.h"

namespace platform::sim {

namespace {

class SimHostPanel final : public Panel, public std::enable_shared_from_this<SimHostPanel> {
 public:
  SimHostPanel(std::shared_ptr<SimMac> mac, SimMac::State& s, const PanelOptions& o)
      : mac_(std::move(mac)), s_(s), level_(o.level), sharingNone_(o.sharingNone), ignores_(o.ignoresMouse),
        frame_(o.contentRect) {}

  Rect frame() const override {
    std::lock_guard l(s_.mutex);
    return frame_;
  }
  void setFrame(const Rect& f, bool) override {
    std::vector<std::function<void()>> after;
    {
      std::lock_guard l(s_.mutex);
      const bool moved = !(f == frame_);
      frame_ = f;
      if (auto* w = number_ ? s_.window(number_) : nullptr) {
        w->bounds = globalLocked(f);
        s_.changed();
      }
      if (moved) after = observers_;
    }
    postAll(s_.ctx, std::move(after));
  }
  bool isVisible() const override {
    std::lock_guard l(s_.mutex);
    return number_ != 0;
  }
  void orderFrontRegardless() override {
    std::lock_guard l(s_.mutex);
    if (number_) {
      s_.raise(number_);
      return;
    }
    SimWindow w;
    w.pid = s_.ownPid;
    w.title = "";
    w.layer = level_;
    w.titleBar = false;
    w.subrole = "AXSystemDialog";
    w.hostPanel = true;
    w.sharingNone = sharingNone_;
    w.ignoresMouse = ignores_;
    w.bounds = globalLocked(frame_);
    number_ = s_.addWindow(std::move(w)).number;
    s_.note("panel.front", {{"window", number_}, {"layer", level_}});
  }
  void orderOut() override {
    std::vector<std::function<void()>> after;
    {
      std::lock_guard l(s_.mutex);
      if (!number_) return;
      std::erase_if(s_.windows, [n = number_](const SimWindow& w) { return w.number == n; });
      s_.note("panel.out", {{"window", number_}});
      number_ = 0;
      s_.changed();
      after = observers_;
    }
    postAll(s_.ctx, std::move(after));
  }
  bool ignoresMouseEvents() const override {
    std::lock_guard l(s_.mutex);
    return ignores_;
  }
  void setIgnoresMouseEvents(bool on) override {
    std::lock_guard l(s_.mutex);
    ignores_ = on;
    if (auto* w = number_ ? s_.window(number_) : nullptr) w->ignoresMouse = on;
  }
  void observeChanges(std::function<void()> onChange) override {
    std::lock_guard l(s_.mutex);
    observers_.push_back(std::move(onChange));
  }

 private:
  // Bottom-left frames turn into the window server's top-left bounds by the main display's height.
  Rect globalLocked(const Rect& f) const {
    double height = 0;
    if (auto* d = s_.display(s_.mainDisplay)) height = s_.displayBounds(*d).height;
    return {f.x, height - f.maxY(), f.width, f.height};
  }

  std::shared_ptr<SimMac> mac_;  // keeps the model alive as long as the panel
  SimMac::State& s_;
  int level_;
  bool sharingNone_;
  bool ignores_;
  Rect frame_;
  WindowNumber number_ = 0;
  std::vector<std::function<void()>> observers_;
};

}  // namespace

std::shared_ptr<Panel> SimMac::makePanel(const PanelOptions& options) {
  return std::make_shared<SimHostPanel>(shared_from_this(), *s_, options);
}

Point SimMac::screenMouseLocation() {
  std::lock_guard l(s_->mutex);
  double height = 0;
  if (auto* d = s_->display(s_->mainDisplay)) height = s_->displayBounds(*d).height;
  return {s_->cursor.x, height - s_->cursor.y};
}

void SimMac::monitorMouse(std::function<void()> onMove) {
  observeEvents([onMove = std::move(onMove)](const Event& e) {
    if (e.type == EventType::mouseMoved || e.type == EventType::leftMouseDragged) onMove();
  });
}

}  // namespace platform::sim
