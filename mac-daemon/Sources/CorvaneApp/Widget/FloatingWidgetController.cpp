#include "CorvaneApp/Widget/FloatingWidgetController.h"

#include <boost/asio/post.hpp>

#include <algorithm>

#include "CorvaneCore/Async.h"

#include "CorvaneApp/Widget/WidgetFrame.h"
#include "CorvaneApp/Widget/WidgetGlass.h"
#include "CorvaneApp/Widget/WidgetScreen.h"
#include "platform/Panels.h"
#include "platform/Screens.h"

namespace corvane {

namespace {

// The camera housing between the two menu-bar areas beside it; none without both or without an inset.
std::optional<platform::Rect> notchOf(const platform::Screen& s) {
  if (!(s.topInset > 0) || !s.auxiliaryTopLeftArea || !s.auxiliaryTopRightArea) return std::nullopt;
  const double left = s.auxiliaryTopLeftArea->maxX(), right = s.auxiliaryTopRightArea->minX();
  return platform::Rect{left, s.frame.maxY() - s.topInset, right - left, s.topInset};
}

}  // namespace

struct FloatingWidgetController::Tasks {
  Scheduled hover;
  Scheduled stepAside;
  Scheduled passage;
};

FloatingWidgetController::FloatingWidgetController(Setup setup)
    : setup_(std::move(setup)), model_(setup_.defaults), tasks_(std::make_shared<Tasks>()) {}

std::shared_ptr<FloatingWidgetController> FloatingWidgetController::make(Setup setup) {
  std::shared_ptr<FloatingWidgetController> c(new FloatingWidgetController(std::move(setup)));
  c->start();
  return c;
}

void FloatingWidgetController::start() {
  const double h0 = FloatingWidgetModel::height(0);
  panel_ = setup_.panels->makePanel({{0, 0, panelWidth, h0}, 25, true, false});
  frameSpring_ = FrameSpring::make(panel_, setup_.displayLink);
  // The glass behind the widget's content keeps side margins of its own and reaches above the
  // panel's top edge, so only its lower corners show rounded; it is laid out with the panel.
  glass_ = WidgetGlassView::make(glassFrame(panelWidth, h0), setup_.main, setup_.defaults);
  glass_->viewDidMoveToWindow();
  // Notices never act directly: each schedules its work on a later turn of the main queue.
  setup_.screens->observeScreenParameters([this, weak = weak_from_this()] {
    if (weak.lock()) onMain(&FloatingWidgetController::settleOnScreen);
  });
  if (auto f = frame(model_.isExpanded())) panel_->setFrame(*f, false);
  setup_.panels->monitorMouse([this, weak = weak_from_this()] {
    if (weak.lock()) onMain(&FloatingWidgetController::followMouse);
  });
  panel_->observeChanges([this, weak = weak_from_this()] {
    if (weak.lock()) onMain(&FloatingWidgetController::publishFrame);
  });
}

platform::Rect FloatingWidgetController::glassFrame(double width, double height) {
  return {glassMargin, 0, std::max(0.0, width - 2 * glassMargin), height + glassReach};
}

void FloatingWidgetController::reshape() {
  if (auto target = frame(model_.isExpanded())) frameSpring_->animate(*target, WidgetMotion::morph);
}

bool FloatingWidgetController::mouseInside() {
  const platform::Rect f = panel_->frame();
  const platform::Point m = setup_.panels->screenMouseLocation();
  // The window system's test: inside when on the left or bottom edge, outside on the right or top.
  return m.x >= f.minX() && m.x < f.maxX() && m.y >= f.minY() && m.y < f.maxY();
}

void FloatingWidgetController::toggle() {
  tasks_->hover.cancel();
  tasks_->stepAside.cancel();
  model_.steppedAside = false;
  model_.withAnimation(WidgetMotion::morph, 0, [&] {
    model_.setPinned(!model_.pinned());
    if (!model_.pinned()) {
      model_.hovering = false;
      hoverSuppressed_ = true;
    }
  });
  if (!isLeaving_) reshape();
}

void FloatingWidgetController::followMouse() {
  if (!panel_->isVisible() || isLeaving_) return;
  bool wanted = false;
  if (passage_.isOpen(SleepCountingClock::now())) {
    hoverSuppressed_ = false;
  } else if (mouseInside()) {
    if (hoverSuppressed_) {
      tasks_->hover.cancel();
      return;
    }
    wanted = true;
  } else {
    hoverSuppressed_ = false;
  }
  tasks_->hover.cancel();
  if (wanted == model_.hovering.get()) return;
  tasks_->hover = scheduleCountingSleep(setup_.main, wanted ? hoverDelay : collapseDelay, [weak = weak_from_this(), wanted] {
    auto self = weak.lock();
    if (!self || !self->panel_->isVisible() || self->isLeaving_ || self->mouseInside() != wanted) return;
    self->model_.withAnimation(WidgetMotion::morph, 0, [&] { self->model_.hovering = wanted; });
    self->reshape();
  });
}

void FloatingWidgetController::stepAside(std::chrono::nanoseconds span) {
  if (!panel_->isVisible() || isLeaving_ || !model_.isExpanded()) return;
  tasks_->hover.cancel();
  model_.withAnimation(WidgetMotion::morph, 0, [&] {
    model_.hovering = false;
    model_.steppedAside = true;
  });
  reshape();
  tasks_->stepAside.cancel();
  tasks_->stepAside = scheduleCountingSleep(setup_.main, span, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->comeBack();
  });
}

void FloatingWidgetController::comeBack() {
  tasks_->stepAside.cancel();
  if (!model_.steppedAside.get()) return;
  model_.withAnimation(WidgetMotion::morph, 0, [&] { model_.steppedAside = false; });
  if (panel_->isVisible() && !isLeaving_) reshape();
}

void FloatingWidgetController::letMouseThrough() {
  const auto now = SleepCountingClock::now();
  passage_ = passage_.opened(now);
  panel_->setIgnoresMouseEvents(true);
  tasks_->passage.cancel();
  const auto left = std::max<HostClock::duration>(*passage_.until - now, HostClock::duration::zero());
  tasks_->passage = scheduleCountingSleep(setup_.main, left, [weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self) return;
    self->passage_ = MousePassage{};
    self->panel_->setIgnoresMouseEvents(false);
  });
}

void FloatingWidgetController::onMain(void (FloatingWidgetController::*fn)()) {
  boost::asio::post(setup_.main, [weak = weak_from_this(), fn] {
    if (auto self = weak.lock()) ((*self).*fn)();
  });
}

std::optional<TopPlacement> FloatingWidgetController::placement() {
  auto screen = WidgetScreen::main(*setup_.screens);
  if (!screen) return std::nullopt;
  auto notch = notchOf(*screen);
  model_.topInset = notch ? notch->height : 0;
  model_.notchWidth = notch ? notch->width : 0;
  return TopPlacement(screen->frame, notch);
}

std::optional<platform::Rect> FloatingWidgetController::nubFrame() {
  auto place = placement();
  if (!place) return std::nullopt;
  const double notchWidth = model_.notchWidth.get(), inset = model_.topInset.get();
  return place->frame(notchWidth > 0 ? notchWidth : nubWidth, inset > 0 ? inset : barHeight);
}

std::optional<platform::Rect> FloatingWidgetController::frame(bool expanded) {
  auto place = placement();
  if (!place) return std::nullopt;
  const double notchWidth = model_.notchWidth.get(), inset = model_.topInset.get();
  const double compact = notchWidth > 0 ? notchWidth + compactExtra : compactWidth;
  if (!expanded) return place->frame(compact, inset > 0 ? inset : barHeight);
  return place->frame(std::max(compact, panelWidth), FloatingWidgetModel::height(model_.layoutTiles()) + inset);
}

void FloatingWidgetController::update(const MirrorSummary& summary, const std::optional<std::string>& device,
                                      bool agentInControl, const std::vector<std::string>& agentHeldApps) {
  const bool sameAgent = agentInControl == model_.agentInControl.get();
  const bool sameHeld = agentHeldApps == model_.agentHeldApps.get();
  model_.agentInControl = agentInControl;
  model_.agentHeldApps = agentHeldApps;
  if (summary.windows == 0) {
    close();
    return;
  }
  if (!panel_->isVisible() || isLeaving_) {
    open(summary, device);
    return;
  }
  if (summary == model_.summary.get() && device == model_.device.get() && sameAgent && sameHeld) return;
  morph(summary, device);
}

void FloatingWidgetController::setWaiting(bool waiting) {
  if (waiting == model_.agentWaiting.get()) return;
  model_.agentWaiting = waiting;
  if (panel_->isVisible() && !isLeaving_) morph(model_.summary.get(), model_.device.get());
}

void FloatingWidgetController::open(const MirrorSummary& summary, const std::optional<std::string>& device) {
  auto nub = nubFrame();
  if (!nub) return;
  isLeaving_ = false;
  model_.summary = summary;
  model_.device = device;
  model_.isOpen = false;
  if (!panel_->isVisible()) {
    panel_->setFrame(*nub, true);
    panel_->orderFrontRegardless();
    publishFrame();
  }
  // A panel still shrinking from a close is caught where it is: the spring re-targets from its
  // position and speed, and the close's end is dropped.
  if (auto target = frame(model_.isExpanded())) {
    frameSpring_->animate(*target, WidgetMotion::open);
    // The content comes in while the panel grows, a little after it.
    model_.withAnimation(WidgetMotion::open, contentDelay, [&] { model_.isOpen = true; });
  }
}

void FloatingWidgetController::morph(const MirrorSummary& summary, const std::optional<std::string>& device) {
  model_.withAnimation(WidgetMotion::morph, 0, [&] {
    model_.summary = summary;
    model_.device = device;
  });
  reshape();
}

void FloatingWidgetController::close() {
  if (!panel_->isVisible() || isLeaving_) return;
  auto nub = nubFrame();
  if (!nub) {
    // Without a screen to shrink on there is nothing to animate, but mirroring ended: hide now.
    frameSpring_->cancel();
    hide();
    return;
  }
  isLeaving_ = true;
  model_.withAnimation(WidgetMotion::close, 0, [&] { model_.isOpen = false; });
  frameSpring_->animate(*nub, WidgetMotion::close, [weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self || !self->isLeaving_) return;
    self->isLeaving_ = false;
    self->hide();
  });
}

void FloatingWidgetController::hide() {
  panel_->orderOut();
  publishFrame();
  model_.summary = MirrorSummary::none;
}

void FloatingWidgetController::settleOnScreen() {
  if (!panel_->isVisible()) return;
  frameSpring_->cancel();
  if (isLeaving_) {
    isLeaving_ = false;
    hide();
    return;
  }
  if (auto f = frame(model_.isExpanded())) panel_->setFrame(*f, true);
}

void FloatingWidgetController::publishFrame() {
  auto screens = setup_.screens->screens();
  if (!panel_->isVisible() || screens.empty()) {
    WidgetFrame::publish(std::nullopt);
    return;
  }
  const double primaryHeight = screens.front().frame.height;
  const platform::Rect f = panel_->frame();
  glass_->setFrame(glassFrame(f.width, f.height));
  WidgetFrame::publish(WidgetFrame::Shown{{f.x, primaryHeight - f.maxY(), f.width, f.height}, model_.isExpanded()});
}

}  // namespace corvane
