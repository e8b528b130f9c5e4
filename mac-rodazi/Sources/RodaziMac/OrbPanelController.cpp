#include "RodaziMac/OrbPanelController.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>

#include <atomic>
#include <cmath>

#include "CorvaneCore/Async.h"

namespace rodazi {

namespace {

constexpr std::string_view panelPrefix = "rodazi no mac · ";

// Whole points outwards, so a bar that moves by fractions reads the same.
OrbGeometry::Rect roundedOut(const OrbGeometry::Rect& r) {
  double x0 = std::floor(r.minX()), y0 = std::floor(r.minY());
  return {x0, y0, std::ceil(r.maxX()) - x0, std::ceil(r.maxY()) - y0};
}

std::string wholePoints(double v) { return std::to_string(static_cast<long long>(std::trunc(v))); }

class EventTapPointer final : public PanelPointer {
 public:
  EventTapPointer(std::shared_ptr<platform::EventTap> tap, std::shared_ptr<platform::Screens> screens)
      : tap_(std::move(tap)), screens_(std::move(screens)) {
    // The observer stays for the platform's life: it holds the flag, not this object.
    tap_->observeEvents([down = down_](const platform::Event& e) {
      if (e.type == platform::EventType::leftMouseDown) down->store(true);
      else if (e.type == platform::EventType::leftMouseUp) down->store(false);
    });
  }
  OrbGeometry::Point location() override {
    const auto p = tap_->mouseLocation();
    const auto all = screens_->screens();
    std::optional<double> h;
    if (!all.empty()) h = all.front().frame.height;
    const auto r = OrbGeometry::flipped(OrbGeometry::Rect{p.x, p.y, 0, 0}, h);
    return {r.x, r.y};
  }
  bool leftButtonDown() override { return down_->load(); }

 private:
  std::shared_ptr<platform::EventTap> tap_;
  std::shared_ptr<platform::Screens> screens_;
  std::shared_ptr<std::atomic<bool>> down_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace

std::shared_ptr<PanelPointer> eventTapPointer(std::shared_ptr<platform::EventTap> tap,
                                              std::shared_ptr<platform::Screens> screens) {
  return std::make_shared<EventTapPointer>(std::move(tap), std::move(screens));
}

std::shared_ptr<OrbPanelController> OrbPanelController::make(boost::asio::io_context& main,
                                                             std::shared_ptr<LocalViewer> viewer,
                                                             std::shared_ptr<OrbPanelWindow> window,
                                                             Surroundings around) {
  auto c = std::shared_ptr<OrbPanelController>(
      new OrbPanelController(main, std::move(viewer), std::move(window), std::move(around)));
  // Click-through from the start.
  c->window_->setIgnoresMouse(true);
  return c;
}

OrbPanelController::OrbPanelController(boost::asio::io_context& main, std::shared_ptr<LocalViewer> viewer,
                                       std::shared_ptr<OrbPanelWindow> window, Surroundings around)
    : main_(main), viewer_(std::move(viewer)), window_(std::move(window)), around_(std::move(around)) {}

std::optional<platform::Screen> OrbPanelController::mainScreen() const {
  auto all = around_.screens->screens();
  auto i = OrbGeometry::mainScreen(all, around_.screens->mainDisplay());
  if (!i) return std::nullopt;
  return all[*i];
}

std::optional<double> OrbPanelController::firstScreenHeight() const {
  auto all = around_.screens->screens();
  if (all.empty()) return std::nullopt;
  return all.front().frame.height;
}

void OrbPanelController::show() {
  place();
  window_->orderFront();
  std::weak_ptr<OrbPanelController> weak = weak_from_this();
  viewer_->onConnectedChange = [weak](bool connected) {
    // The host learns the panel's area at once after every connection.
    if (auto self = weak.lock(); self && connected) self->publishPanels();
  };
  viewer_->onLocalYield = [weak](const tethra::LocalYield& y) {
    if (auto self = weak.lock()) self->yield(y.seconds);
  };
  // The notice may come on the screens' own thread: placing happens here.
  around_.screens->observeScreenParameters([weak, &main = main_] {
    boost::asio::post(main, [weak] {
      if (auto self = weak.lock()) self->screensChanged();
    });
  });
  boost::asio::co_spawn(main_, dockLoop(weak), boost::asio::detached);
}

void OrbPanelController::screensChanged() {
  screenFrame_ = {};
  place();
}

void OrbPanelController::place() {
  auto screen = mainScreen();
  if (!screen) return;
  const auto& visible = screen->visibleFrame;
  if (screen->frame != screenFrame_) {
    screenFrame_ = screen->frame;
    window_->setFrame(OrbGeometry::windowFrame(screen->frame, visible));
  }
  double lift = dockLift(*screen).value_or(placement_->lift());
  auto c = OrbGeometry::cornerFor(screen->frame, visible, lift);
  if (c.corner.x == corner_.x && c.corner.y == corner_.y && c.available == available_) return;
  corner_ = c.corner;
  available_ = c.available;
  placement_->setLift(lift);
  placement_->setConversationHeight(available_);
  publishPanels();
  followMouse();
}

std::optional<double> OrbPanelController::dockLift(const platform::Screen& screen) {
  auto reading = OrbGeometry::dockLift(screen.frame, around_.dockFrame(), around_.pointer->location(), shape_,
                                       placement_->lift(), lastWantedLift_);
  lastWantedLift_ = reading.lastWanted;
  if (reading.line) around_.log(*reading.line);
  return reading.lift;
}

OrbGeometry::Rect OrbPanelController::hitRect() const {
  return OrbGeometry::hitRect(shape_, corner_, available_, barRect_);
}

bool OrbPanelController::yielded() const { return yieldedUntil_ && corvane::HostClock::now() < *yieldedUntil_; }

void OrbPanelController::publishPanels() {
  std::vector<PanelArea> rects;
  if (!yielded() && !(corner_.x == 0 && corner_.y == 0)) {
    auto g = OrbGeometry::flipped(hitRect(), firstScreenHeight());
    rects.push_back({g.x, g.y, g.width, g.height});
  }
  viewer_->sendLocalPanels(rects, expanded_);
}

void OrbPanelController::followMouse() {
  bool inside = !yielded() && hitRect().contains(around_.pointer->location());
  if (inside) {
    if (!window_->ignoresMouse()) return;
    window_->setIgnoresMouse(false);
    onHover();
    watchPassThrough();
    return;
  }
  // A drag keeps whatever it began over: clickable from the panel, click-through from elsewhere.
  if (around_.pointer->leftButtonDown()) return;
  if (window_->ignoresMouse()) return;
  window_->setIgnoresMouse(true);
  passThroughRunning_ = false;
  ++passThroughGeneration_;
}

void OrbPanelController::watchPassThrough() {
  if (passThroughRunning_) return;
  passThroughRunning_ = true;
  boost::asio::co_spawn(main_, passThroughLoop(weak_from_this(), ++passThroughGeneration_), boost::asio::detached);
}

boost::asio::awaitable<void> OrbPanelController::passThroughLoop(std::weak_ptr<OrbPanelController> weak,
                                                                 uint64_t generation) {
  for (;;) {
    co_await corvane::after(passThroughPeriod);
    auto self = weak.lock();
    if (!self || self->passThroughGeneration_ != generation) co_return;
    self->followMouse();
  }
}

boost::asio::awaitable<void> OrbPanelController::dockLoop(std::weak_ptr<OrbPanelController> weak) {
  co_await corvane::after(firstReport);
  if (auto self = weak.lock()) {
    self->around_.log(std::string(panelPrefix) + "janela " + OrbGeometry::text(self->window_->frame()) + " · orbe " +
                      OrbGeometry::text(self->barRect_) + " · canto " + OrbGeometry::text(self->corner_) +
                      " · elevação " + wholePoints(self->placement_->lift()));
  } else {
    co_return;
  }
  for (;;) {
    co_await corvane::after(placePeriod);
    auto self = weak.lock();
    if (!self) co_return;
    self->place();
  }
}

void OrbPanelController::reshape(Shape s) {
  if (s == shape_) return;
  shape_ = s;
  around_.log(std::string(panelPrefix) + "forma " + std::string(OrbGeometry::name(s)) + " · toque " +
              OrbGeometry::text(hitRect()) + " · canto " + OrbGeometry::text(corner_));
  publishPanels();
  followMouse();
}

void OrbPanelController::setExpanded(bool open) {
  if (open == expanded_) return;
  expanded_ = open;
  around_.log(std::string(panelPrefix) + "conversa " + (open ? "aberta" : "fechada"));
  if (!open) {
    viewer_->sendLocalFocus(false);
    window_->setAcceptsKeyboard(false);
    if (window_->isKey()) window_->resignKey();
  }
  publishPanels();
  if (onExpanded) onExpanded(open);
}

void OrbPanelController::fieldFocus(bool on) {
  viewer_->sendLocalFocus(on);
  if (on) wantsKeyboard();
}

void OrbPanelController::wantsKeyboard() {
  window_->setAcceptsKeyboard(true);
  window_->makeKey();
}

void OrbPanelController::barFrame(const Rect& r) {
  auto f = window_->frame();
  Rect onScreen{f.minX() + r.minX(), f.maxY() - r.maxY(), r.width, r.height};
  if (roundedOut(onScreen) == roundedOut(barRect_)) return;
  barRect_ = onScreen;
  publishPanels();
  followMouse();
}

// The orb's eyes follow the pointer, in the panel's top-left points.
void OrbPanelController::look(bool down) {
  const auto m = around_.pointer->location();
  const auto f = window_->frame();
  tethra::RodaziMacGaze::look({m.x - f.minX(), f.maxY() - m.y}, down);
}

void OrbPanelController::mouseMoved() {
  followMouse();
  // A drag on the panel counts as down; the pointer elsewhere only moves.
  look(around_.pointer->leftButtonDown() && !window_->ignoresMouse());
}

void OrbPanelController::mouseDown() {
  if (shape_ == Shape::orb && barRect_.contains(around_.pointer->location())) {
    placement_->setPressing(true);
    around_.log(std::string(panelPrefix) + "apertou a orbe");
  }
  followMouse();
  look(true);
}

void OrbPanelController::mouseUp() {
  placement_->setPressing(false);
  followMouse();
  look(false);
}

void OrbPanelController::yield(int64_t seconds) {
  around_.log(std::string(panelPrefix) + "o painel cede " + std::to_string(seconds) + " s para ela agir");
  setExpanded(false);
  yieldedUntil_ = corvane::HostClock::now() + std::chrono::seconds(seconds);
  window_->setIgnoresMouse(true);
  passThroughRunning_ = false;
  ++passThroughGeneration_;
  window_->animateAlpha(yieldedAlpha);
  publishPanels();
  boost::asio::co_spawn(main_, yieldEnd(weak_from_this(), seconds), boost::asio::detached);
}

boost::asio::awaitable<void> OrbPanelController::yieldEnd(std::weak_ptr<OrbPanelController> weak, int64_t seconds) {
  co_await corvane::after(std::chrono::seconds(seconds));
  auto self = weak.lock();
  // A later yield that reaches further restores the panel itself.
  if (!self || self->yielded()) co_return;
  self->window_->animateAlpha(1);
  self->publishPanels();
  self->followMouse();
}

}  // namespace rodazi
