#include "CorvaneEngine/Windows/WindowInput.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/Services/OwnApps.h"
#include "CorvaneEngine/Bridge/SyntheticMarker.h"
#include "CorvaneEngine/Windows/WindowList.h"
#include "CorvanePrivate/CorvaneWindows.h"

namespace corvane {

namespace window_input_impl {

namespace EventField = platform::EventField;
using platform::EventType;
using platform::MouseButton;
using platform::Point;
namespace AX = platform::AX;

bool finitePoint(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// One Unicode scalar of UTF-8 text at `i`; malformed bytes read as U+FFFD.
char32_t windowInputScalar(const std::string& s, size_t& i) {
  const auto b = static_cast<unsigned char>(s[i++]);
  if (b < 0x80) return b;
  const int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : -1;
  if (extra < 0 || b > 0xF4) return 0xFFFD;
  char32_t cp = b & (0x3F >> extra);
  for (int k = 0; k < extra; ++k) {
    if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 0xFFFD;
    cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
  }
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0xFFFD;
  return cp;
}

std::u16string utf16Of(char32_t cp) {
  if (cp < 0x10000) return std::u16string(1, static_cast<char16_t>(cp));
  cp -= 0x10000;
  return {static_cast<char16_t>(0xD800 + (cp >> 10)), static_cast<char16_t>(0xDC00 + (cp & 0x3FF))};
}

int32_t clampedLines(double v) {
  constexpr double lo = std::numeric_limits<int32_t>::min();
  constexpr double hi = std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(std::clamp(v, lo, hi));
}

}  // namespace window_input_impl

using namespace window_input_impl;

namespace window_input_impl {
boost::asio::awaitable<bool> answered(bool covered) { co_return covered; }
}  // namespace window_input_impl

WindowInputHooks::CoverCheck WindowInputHooks::coverNow(std::function<bool(double x, double y)> test) {
  // The test runs when asked; the wait only hands its answer over.
  return [test = std::move(test)](double x, double y) { return answered(test && test(x, y)); };
}

std::optional<WindowDragPhase> windowDragPhase(std::string_view raw) {
  if (raw == "began") return WindowDragPhase::began;
  if (raw == "moved") return WindowDragPhase::moved;
  if (raw == "ended") return WindowDragPhase::ended;
  return std::nullopt;
}

std::string_view rawValue(WindowDragPhase phase) {
  switch (phase) {
    case WindowDragPhase::began: return "began";
    case WindowDragPhase::moved: return "moved";
    case WindowDragPhase::ended: return "ended";
  }
  return "began";
}

// --- construction and synchronous reads ---

std::shared_ptr<SystemWindowInput> SystemWindowInput::make(boost::asio::io_context& ctx, const platform::Platform& mac,
                                                           std::shared_ptr<InputInjector> injector,
                                                           AgentPointerRoute route) {
  return std::shared_ptr<SystemWindowInput>(new SystemWindowInput(ctx, mac, std::move(injector), route));
}

SystemWindowInput::SystemWindowInput(boost::asio::io_context& ctx, const platform::Platform& mac,
                                     std::shared_ptr<InputInjector> injector, AgentPointerRoute route)
    : mac_(mac),
      injector_(std::move(injector)),
      route_(route),
      lane_(PriorityLane::forQueue(std::string(queueLabel), queuePriority)),
      queue_(lane_ ? lane_->context() : ctx) {}

SystemWindowInput::~SystemWindowInput() = default;

void SystemWindowInput::enqueueKept(Job job) {
  // What comes after it may not join what came before.
  line_.with([](Line& line) { line.last.reset(); });
  std::weak_ptr<SystemWindowInput> weak = weak_from_this();
  queue_.enqueue([weak, job = std::move(job)]() -> boost::asio::awaitable<void> {
    if (auto self = weak.lock()) co_await job(std::move(self));
  });
}

void SystemWindowInput::enqueue(Job job, Then skipped, std::shared_ptr<Joinable> joinable) {
  const uint64_t seq = line_.with([&](Line& line) {
    const uint64_t at = line.push(maxWaiting);
    line.last = std::move(joinable);
    line.lastSeq = at;
    return at;
  });
  std::weak_ptr<SystemWindowInput> weak = weak_from_this();
  queue_.enqueue([weak, seq, job = std::move(job), skipped = std::move(skipped)]() -> boost::asio::awaitable<void> {
    auto self = weak.lock();
    if (!self) co_return;
    if (!self->admits(seq)) {
      if (skipped) skipped();
      co_return;
    }
    co_await job(std::move(self));
  });
}

bool SystemWindowInput::admits(uint64_t seq) {
  struct Outcome {
    bool runs = false;
    uint64_t dropped = 0, joined = 0;
  };
  const auto outcome = line_.with([&](Line& line) {
    Outcome out;
    out.runs = line.comesUp(seq);
    // Drained: the counts are told once.
    if (line.drained()) {
      out.dropped = std::exchange(line.dropped, 0);
      out.joined = std::exchange(line.joined, 0);
    }
    return out;
  });
  const auto log = logger_.get();  // called outside its lock
  if (log && outcome.joined > 0)
    log("entrada nas janelas · " + std::to_string(outcome.joined) +
        " movimentos e rolagens juntados aos anteriores (fila cheia)");
  if (log && outcome.dropped > 0)
    log("entrada nas janelas · " + std::to_string(outcome.dropped) + " operações antigas descartadas (fila cheia)");
  return outcome.runs;
}

bool SystemWindowInput::joinWaiting(const Joinable& event) {
  return line_.with([&](Line& line) {
    // The newest operation waits still: not started, not dropped, nothing queued after it.
    if (!line.full(maxWaiting) || !line.last || !line.newestWaits(line.lastSeq)) return false;
    auto& into = *line.last;
    if (into.kind != event.kind || into.window != event.window || into.target.id != event.target.id ||
        into.target.pid != event.target.pid)
      return false;
    into.at = event.at;
    into.target = event.target;
    into.dx += event.dx;
    into.dy += event.dy;
    ++line.joined;
    return true;
  });
}

void SystemWindowInput::enqueueJoinable(Joinable event) {
  if (joinWaiting(event)) return;
  auto values = std::make_shared<Joinable>(std::move(event));
  enqueue(
      [values](std::shared_ptr<SystemWindowInput> self) -> boost::asio::awaitable<void> {
        const auto now = self->line_.with([&](Line&) { return *values; });
        if (now.kind == Joinable::Kind::scroll) {
          co_await self->runScroll(now.target, now.at, now.dx, now.dy);
        } else if (now.window) {
          self->postWindowMouse(now.target, EventType::mouseMoved, now.at, MouseButton::left, 0, false, 0, 0);
        } else if (!self->holds()) {
          co_await self->glide(now.at, std::chrono::milliseconds(1));
        }
      },
      {}, values);
}

std::size_t SystemWindowInput::waiting() const {
  return line_.read([](const Line& line) { return line.waiting(); });
}

void SystemWindowInput::setLogger(std::function<void(const std::string&)> logger) { logger_.set(std::move(logger)); }

bool SystemWindowInput::live() const { return injector_ && injector_->live(); }

bool SystemWindowInput::isAvailable() const {
  return mac_.eventTap && mac_.eventTap->hasWindowLocationSetter() && live();
}

bool SystemWindowInput::holds() const {
  auto gate = holdGate_.get();
  return gate && gate();
}

bool SystemWindowInput::windowRoute(Point at) const {
  if (route_ == AgentPointerRoute::window) return true;
  return mac_.displays && VirtualDisplayCheck::isVirtual(*mac_.displays, at);
}

std::vector<WindowTarget> SystemWindowInput::readAndCache() {
  auto list = mac_.windowServer ? WindowList::onScreen(*mac_.windowServer) : std::vector<WindowTarget>{};
  cache_.set({HostClock::now(), true, list});
  return list;
}

std::vector<WindowTarget> SystemWindowInput::windows() {
  const auto cached = cache_.get();
  if (cached.read && HostClock::now() - cached.at < cacheLife) return cached.windows;
  return readAndCache();
}

std::vector<WindowTarget> SystemWindowInput::freshWindows() { return readAndCache(); }

void SystemWindowInput::readFreshWindows(const WindowsReader& read) {
  auto list = mac_.windowServer ? WindowList::onScreen(*mac_.windowServer) : std::vector<WindowTarget>{};
  read(list);
  cache_.set({HostClock::now(), true, std::move(list)});
}

std::optional<Point> SystemWindowInput::heldPoint() const {
  auto p = pressed_.get();
  return p ? std::optional(p->point) : std::nullopt;
}

void SystemWindowInput::setHoldGate(std::function<bool()> gate) { holdGate_.set(std::move(gate)); }
void SystemWindowInput::setParkHandler(std::function<void(bool)> handler) { parkHandler_.set(std::move(handler)); }
void SystemWindowInput::setCursorChecks(CoverCheck hostCovers, std::function<void(const std::string&)> refused) {
  checks_.set(Checks{std::move(hostCovers), std::move(refused)});
}

// --- pure rules ---

int64_t SystemWindowInput::clickState(int64_t clicks) { return clicks < 2 ? 1 : clicks; }

SystemWindowInput::ScrollLines SystemWindowInput::scrollLines(double restX, double restY, double dx, double dy) {
  const double sumX = restX + dx / pointsPerLine;
  const double sumY = restY + dy / pointsPerLine;
  const double wholeX = std::trunc(sumX);
  const double wholeY = std::trunc(sumY);
  return {clampedLines(wholeX), clampedLines(wholeY), sumX - wholeX, sumY - wholeY};
}

int64_t SystemWindowInput::approachMicroseconds(HostClock::duration approach) {
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(approach).count();
  return std::clamp<int64_t>(us, 0, 4'294'967'295LL);
}

Point SystemWindowInput::parkPoint(const WindowTarget& target, Point pressed, const std::vector<WindowTarget>& onScreen) {
  std::optional<platform::Rect> best;
  for (const auto& w : onScreen) {
    if (w.pid != target.pid || w.layer != 0 || !w.bounds.contains(pressed)) continue;
    if (!best || w.bounds.width * w.bounds.height > best->width * best->height) best = w.bounds;
  }
  const auto r = best.value_or(target.bounds);
  double y = r.minY() - 14;
  if (y < 44) y = r.minY() + 7;
  return {std::round(r.midX()), std::round(y)};
}

// --- posting ---

void SystemWindowInput::stamp(platform::Event& e, const WindowTarget& target, Point at) {
  e.setIntegerField(windowNumberField, target.id);
  e.setIntegerField(EventField::mouseEventWindowUnderMousePointer, target.id);
  e.setIntegerField(EventField::mouseEventWindowUnderMousePointerThatCanHandleThisEvent, target.id);
  if (mac_.eventTap->hasWindowLocationSetter())
    e.windowLocation = Point{at.x - target.bounds.x, at.y - target.bounds.y};
}

void SystemWindowInput::postWindowMouse(const WindowTarget& target, EventType type, Point at, MouseButton button,
                                        uint64_t flags, bool writeFlags, int64_t clickState, double pressure) {
  if (!live() || !mac_.eventTap) return;
  auto e = mac_.eventTap->createMouseEvent(type, at, button);
  if (!e) return;
  if (writeFlags) e->flags = flags;
  stamp(*e, target, at);
  const auto taken = eventNumber_.with([](int64_t& n) { return n++; });
  e->setIntegerField(EventField::mouseEventNumber, taken + 1);
  e->setIntegerField(EventField::mouseEventClickState, clickState);
  e->setIntegerField(EventField::mouseEventButtonNumber, static_cast<int64_t>(button));
  e->setRealField(EventField::mouseEventPressure, pressure);
  markSynthetic(*e);
  mac_.eventTap->postToPid(static_cast<platform::Pid>(target.pid), *e);
}

void SystemWindowInput::postSystemMouse(EventType type, Point at, MouseButton button, uint64_t flags,
                                        int64_t clickState) {
  if (!live() || !mac_.eventTap) return;
  auto e = mac_.eventTap->createMouseEvent(type, at, button);
  if (!e) return;
  if (flags != 0) e->flags = flags;
  if (clickState != 0) e->setIntegerField(EventField::mouseEventClickState, clickState);
  markSynthetic(*e);
  mac_.eventTap->post(platform::TapLocation::hid, *e);
}

void SystemWindowInput::postKey(uint16_t code, const std::optional<std::u16string>& unicode, uint64_t flags,
                                int64_t pid) {
  if (!live() || !mac_.eventTap) return;
  for (bool down : {true, false}) {
    auto e = mac_.eventTap->createKeyboardEvent(code, down);
    if (!e) continue;
    e->flags = flags;
    if (unicode) e->unicode = *unicode;
    markSynthetic(*e);
    mac_.eventTap->postToPid(static_cast<platform::Pid>(pid), *e);
  }
}

// --- guards and parking ---

void SystemWindowInput::refuse(const std::string& text) {
  auto checks = checks_.get();
  if (checks && checks->refused) checks->refused(text);
}

bool SystemWindowInput::edgeRefuses(Point at) {
  if (!mac_.displays) return false;
  for (const auto& d : CursorCheck::activeDisplays(*mac_.displays)) {
    if (!d.contains(at)) continue;
    if (!d.insetBy(edgeInset, edgeInset).contains(at)) {
      refuse(std::string(edgeRefusal));
      return true;
    }
    break;
  }
  return false;
}

boost::asio::awaitable<bool> SystemWindowInput::pointIsHers(Point at, WindowTarget target, bool beforeFront) {
  if (edgeRefuses(at)) co_return false;
  if (!co_await hostLeaves(at)) co_return false;
  if (beforeFront) co_return true;
  const auto list = readAndCache();
  const int64_t hostPid = mac_.eventTap ? mac_.eventTap->hostPid() : 0;
  for (const auto& w : list) {
    if (w.pid == hostPid || !WindowList::isClickableLayer(w.layer) || !w.bounds.contains(at)) continue;
    if (mac_.workspace && w.pid >= std::numeric_limits<platform::Pid>::min() &&
        w.pid <= std::numeric_limits<platform::Pid>::max()) {
      auto app = mac_.workspace->runningApplication(static_cast<platform::Pid>(w.pid));
      if (app && app->bundleIdentifier == std::string(OwnApps::macRodaziBundleId)) continue;
    }
    if (w.pid == target.pid) co_return true;
    const auto name = mac_.workspace ? CursorCheck::runningAppName(*mac_.workspace, w.pid) : std::nullopt;
    refuse(CursorCheck::notFront(w, name));
    co_return false;
  }
  co_return true;
}

boost::asio::awaitable<bool> SystemWindowInput::hostLeaves(Point at) {
  // The copy lives in this frame for the whole wait.
  const auto checks = checks_.get();
  if (!checks || !checks->covers) co_return true;
  if (co_await checks->covers(at.x, at.y)) {
    refuse(std::string(widgetRefusal));
    co_return false;
  }
  co_return true;
}

void SystemWindowInput::park(Point after, const WindowTarget& target) {
  const auto spot = parkPoint(target, after, readAndCache());
  postSystemMouse(EventType::mouseMoved, spot, MouseButton::left, 0, 0);
  parkedFrom_.set(after);
  if (auto handler = parkHandler_.get()) handler(true);
}

void SystemWindowInput::unpark() {
  const auto from = parkedFrom_.exchange(std::nullopt);
  if (!from) return;
  if (live() && mac_.eventTap) mac_.eventTap->warpMouseCursorPosition(*from);
  if (auto handler = parkHandler_.get()) handler(false);
}

std::function<bool()> SystemWindowInput::stopsGlide() {
  return [weak = weak_from_this()] {
    auto self = weak.lock();
    return !self || self->holds();
  };
}

boost::asio::awaitable<void> SystemWindowInput::glide(Point to, HostClock::duration over) {
  unpark();
  if (!injector_) co_return;
  // Made outside the awaited call: this compiler destroys a lambda written in
  // a co_await operand twice, which here released one weak reference too many
  // on every glide and freed the deliverer's control block under it.
  auto until = stopsGlide();
  co_await CursorGlide::run(*injector_, to, over, std::move(until));
}

// --- operations ---

void SystemWindowInput::move(const WindowTarget& target, Point to) {
  if (!finitePoint(to)) return;
  enqueueJoinable(Joinable{Joinable::Kind::move, target, to, windowRoute(to), 0, 0});
}

void SystemWindowInput::tap(const WindowTarget& target, Point at, int64_t clicks, uint64_t flags,
                            HostClock::duration approach, Then then, Then dropped) {
  if (!finitePoint(at)) {
    if (dropped) dropped();
    return;
  }
  const bool window = windowRoute(at);
  if (!window && edgeRefuses(at)) {
    if (dropped) dropped();
    return;
  }
  enqueue(
      [=](std::shared_ptr<SystemWindowInput> self) {
        return self->runTap(target, at, clicks, flags, approach, then, dropped, window);
      },
      dropped);
}

boost::asio::awaitable<void> SystemWindowInput::runTap(WindowTarget target, Point at, int64_t clicks, uint64_t flags,
                                                       HostClock::duration approach, Then then, Then dropped,
                                                       bool window) {
  const int64_t state = clickState(clicks);
  if (window) {
    if (const auto us = approachMicroseconds(approach); us > 0) co_await after(std::chrono::microseconds(us));
    postWindowMouse(target, EventType::mouseMoved, at, MouseButton::left, 0, false, 0, 0);
    co_await after(pause);
    if (then) then();
    postWindowMouse(target, EventType::leftMouseDown, at, MouseButton::left, flags, flags != 0, state, 1);
    postWindowMouse(target, EventType::leftMouseUp, at, MouseButton::left, flags, flags != 0, state, 0);
    co_return;
  }
  auto drop = [&] {
    if (dropped) dropped();
  };
  if (holds()) co_return drop();
  // The host's panels are asked before the pointer travels: a covered point is never glided to.
  if (!co_await hostLeaves(at)) co_return drop();
  co_await glide(at, approach);
  co_await after(pause);
  if (holds()) co_return drop();
  if (!co_await pointIsHers(at, target, false)) co_return drop();
  if (then) then();
  if (injector_) CursorGlide::hold(*injector_, flags);
  postSystemMouse(EventType::leftMouseDown, at, MouseButton::left, flags, state);
  postSystemMouse(EventType::leftMouseUp, at, MouseButton::left, flags, state);
  if (injector_) CursorGlide::release(*injector_, flags);
  co_await after(pause);
  park(at, target);
}

void SystemWindowInput::rightClick(const WindowTarget& target, Point at, HostClock::duration approach, Then then) {
  if (!finitePoint(at)) return;
  const bool window = windowRoute(at);
  if (!window && edgeRefuses(at)) return;
  enqueue([=, then = std::move(then)](std::shared_ptr<SystemWindowInput> self) {
    return self->runRightClick(target, at, approach, then, window);
  });
}

boost::asio::awaitable<void> SystemWindowInput::runRightClick(WindowTarget target, Point at,
                                                              HostClock::duration approach, Then then, bool window) {
  if (window) {
    if (const auto us = approachMicroseconds(approach); us > 0) co_await after(std::chrono::microseconds(us));
    postWindowMouse(target, EventType::mouseMoved, at, MouseButton::left, 0, false, 0, 0);
    co_await after(pause);
    if (then) then();
    postWindowMouse(target, EventType::rightMouseDown, at, MouseButton::right, 0, false, 1, 1);
    postWindowMouse(target, EventType::rightMouseUp, at, MouseButton::right, 0, false, 1, 0);
    co_return;
  }
  if (holds() || !co_await hostLeaves(at)) co_return;
  co_await glide(at, approach);
  co_await after(pause);
  if (holds() || !co_await pointIsHers(at, target, false)) co_return;
  if (then) then();
  postSystemMouse(EventType::rightMouseDown, at, MouseButton::right, 0, 1);
  postSystemMouse(EventType::rightMouseUp, at, MouseButton::right, 0, 1);
  co_await after(pause);
  park(at, target);
}

void SystemWindowInput::drag(const WindowTarget& target, WindowDragPhase phase, Point at, uint64_t flags) {
  if (!finitePoint(at)) return;
  const bool systemRoute = !windowRoute(at);
  // A drag whose start was refused posts nothing later: no button-up without
  // its button-down, which would land in whatever app is in front.
  const bool refusedBefore = phase == WindowDragPhase::began && systemRoute && edgeRefuses(at);
  Job job = [=](std::shared_ptr<SystemWindowInput> self) {
    return self->runDrag(target, phase, at, flags, systemRoute, refusedBefore);
  };
  // The end always runs: a button pressed at the start is let go. A dropped
  // start leaves the rest of its drag posting nothing, like a refused one.
  if (phase == WindowDragPhase::ended)
    enqueueKept(std::move(job));
  else if (phase == WindowDragPhase::began)
    enqueue(std::move(job), [weak = weak_from_this()] {
      if (auto self = weak.lock()) self->dragRefused_.set(true);
    });
  else
    enqueue(std::move(job));
}

boost::asio::awaitable<void> SystemWindowInput::runDrag(WindowTarget target, WindowDragPhase phase, Point at,
                                                        uint64_t flags, bool systemRoute, bool refusedBefore) {
  if (phase == WindowDragPhase::began) {
    const bool refused = refusedBefore || (systemRoute && !co_await hostLeaves(at));
    dragRefused_.set(refused);
    if (refused) co_return;
    cursorDrag_.set(systemRoute);
  } else if (dragRefused_.get()) {
    if (phase == WindowDragPhase::ended) dragRefused_.set(false);
    co_return;
  }
  if (cursorDrag_.get()) {
    co_await cursorDrag(phase, at, flags, target);
    co_return;
  }
  switch (phase) {
    case WindowDragPhase::began:
      postWindowMouse(target, EventType::mouseMoved, at, MouseButton::left, 0, false, 0, 0);
      co_await after(pause);
      postWindowMouse(target, EventType::leftMouseDown, at, MouseButton::left, flags, flags != 0, 1, 1);
      break;
    case WindowDragPhase::moved:
      postWindowMouse(target, EventType::leftMouseDragged, at, MouseButton::left, flags, flags != 0, 1, 1);
      break;
    case WindowDragPhase::ended:
      postWindowMouse(target, EventType::leftMouseDragged, at, MouseButton::left, flags, flags != 0, 1, 1);
      postWindowMouse(target, EventType::leftMouseUp, at, MouseButton::left, flags, flags != 0, 1, 0);
      break;
  }
}

boost::asio::awaitable<void> SystemWindowInput::cursorDrag(WindowDragPhase phase, Point at, uint64_t flags,
                                                           WindowTarget target) {
  switch (phase) {
    case WindowDragPhase::began: {
      if (holds()) co_return;
      co_await glide(at, dragGlide);
      co_await after(pause);
      if (holds()) co_return;
      if (!co_await pointIsHers(at, target, false)) co_return;
      if (injector_) CursorGlide::hold(*injector_, flags);
      postSystemMouse(EventType::leftMouseDown, at, MouseButton::left, flags, 1);
      pressed_.set(Pressed{at, flags});
      co_return;
    }
    case WindowDragPhase::moved: {
      if (!pressed_.get() || holds()) co_return;
      if (co_await hostLeaves(at)) {
        if (injector_) co_await CursorGlide::drag(*injector_, at, flags);
        pressed_.set(Pressed{at, flags});
      }
      co_return;
    }
    case WindowDragPhase::ended: {
      cursorDrag_.set(false);
      const auto held = pressed_.exchange(std::nullopt);
      if (!held) co_return;
      if (holds() || !co_await hostLeaves(at)) {
        postSystemMouse(EventType::leftMouseUp, held->point, MouseButton::left, held->flags, 1);
        if (injector_) CursorGlide::release(*injector_, held->flags);
        co_return;
      }
      if (injector_) co_await CursorGlide::drag(*injector_, at, flags);
      postSystemMouse(EventType::leftMouseUp, at, MouseButton::left, flags, 1);
      if (injector_) CursorGlide::release(*injector_, flags | held->flags);
      co_await after(pause);
      park(at, target);
      co_return;
    }
  }
}

void SystemWindowInput::releasePress() {
  enqueueKept([](std::shared_ptr<SystemWindowInput> self) -> boost::asio::awaitable<void> {
    const auto held = self->pressed_.exchange(std::nullopt);
    if (held) {
      self->postSystemMouse(EventType::leftMouseUp, held->point, MouseButton::left, held->flags, 1);
      if (self->injector_) CursorGlide::release(*self->injector_, held->flags);
    }
    co_return;
  });
}

void SystemWindowInput::scroll(const WindowTarget& target, Point at, double dx, double dy) {
  if (!finitePoint(at) || !std::isfinite(dx) || !std::isfinite(dy)) return;
  enqueueJoinable(Joinable{Joinable::Kind::scroll, target, at, windowRoute(at), dx, dy});
}

boost::asio::awaitable<void> SystemWindowInput::runScroll(WindowTarget target, Point at, double dx, double dy) {
  const auto lines = remainder_.with([&](std::pair<double, double>& rest) {
    auto l = scrollLines(rest.first, rest.second, dx, dy);
    rest = {l.restX, l.restY};
    return l;
  });
  if (lines.x == 0 && lines.y == 0) co_return;
  const bool window = windowRoute(at);
  if (!window) {
    if (holds() || !co_await hostLeaves(at)) co_return;
    co_await glide(at, std::chrono::milliseconds(1));
    if (!live() || !mac_.eventTap) co_return;
    auto e = mac_.eventTap->createScrollWheelEvent(platform::ScrollUnit::line, 2, lines.y, lines.x, 0);
    if (!e) co_return;
    markSynthetic(*e);
    mac_.eventTap->post(platform::TapLocation::hid, *e);
    co_return;
  }
  postWindowMouse(target, EventType::mouseMoved, at, MouseButton::left, 0, false, 0, 0);
  if (!live() || !mac_.eventTap) co_return;
  auto e = mac_.eventTap->createScrollWheelEvent(platform::ScrollUnit::line, 2, lines.y, lines.x, 0);
  if (!e) co_return;
  e->location = at;
  stamp(*e, target, at);
  markSynthetic(*e);
  mac_.eventTap->postToPid(static_cast<platform::Pid>(target.pid), *e);
}

void SystemWindowInput::key(uint16_t code, std::optional<std::u16string> unicode, uint64_t flags, int64_t pid) {
  enqueue([=](std::shared_ptr<SystemWindowInput> self) -> boost::asio::awaitable<void> {
    self->postKey(code, unicode, flags, pid);
    co_return;
  });
}

void SystemWindowInput::text(const std::string& utf8, int64_t pid) {
  if (utf8.empty()) return;
  std::vector<std::u16string> scalars;
  for (size_t i = 0; i < utf8.size();) scalars.push_back(utf16Of(windowInputScalar(utf8, i)));
  enqueue([scalars = std::move(scalars), pid](std::shared_ptr<SystemWindowInput> self) -> boost::asio::awaitable<void> {
    for (const auto& s : scalars) self->postKey(0, s, 0, pid);
    co_return;
  });
}

// --- activation ---

bool SystemWindowInput::isFrontmost(int64_t pid) {
  if (!mac_.workspace) return false;
  auto front = mac_.workspace->frontmostApplication();
  return front && front->processIdentifier == pid;
}

std::optional<platform::AXElement> SystemWindowInput::windowElement(int64_t pid, int64_t windowId) {
  if (!mac_.accessibility) return std::nullopt;
  return CorvaneCopyWindowElement(*mac_.accessibility, pid, windowId);
}

SystemWindowInput::ActiveWindow SystemWindowInput::activeWindow(int64_t pid, int64_t windowId) {
  if (!mac_.accessibility || pid < std::numeric_limits<platform::Pid>::min() ||
      pid > std::numeric_limits<platform::Pid>::max())
    return ActiveWindow::unreadable;
  auto& ax = *mac_.accessibility;
  const auto app = ax.applicationElement(static_cast<platform::Pid>(pid));
  ax.setMessagingTimeout(app, axTimeout);
  const auto focused = ax.copyAttributeValue(app, AX::focusedWindow);
  if (focused.error == platform::AXError::noValue) return ActiveWindow::other;
  if (!focused.ok()) return ActiveWindow::unreadable;
  const auto* window = std::get_if<platform::AXElement>(&focused.value);
  if (!window) return ActiveWindow::unreadable;
  if (static_cast<int64_t>(CorvaneWindowIdentifier(ax, *window)) == windowId) return ActiveWindow::target;
  const auto subrole = ax.copyAttributeValue(*window, AX::subrole);
  const auto* text = subrole.ok() ? std::get_if<std::string>(&subrole.value) : nullptr;
  return text && *text == AX::standardWindowSubrole ? ActiveWindow::other : ActiveWindow::panel;
}

void SystemWindowInput::raise(int64_t pid, int64_t windowId, bool focusing) {
  const auto element = windowElement(pid, windowId);
  if (!element) return;
  auto& ax = *mac_.accessibility;
  ax.setMessagingTimeout(*element, axTimeout);
  ax.performAction(*element, AX::raise);
  if (focusing) {
    ax.setAttributeValue(*element, AX::main, true);
    ax.setAttributeValue(*element, AX::focused, true);
  }
}

boost::asio::awaitable<void> SystemWindowInput::activationWait(int64_t pid) {
  if (!mac_.workspace || pid < std::numeric_limits<platform::Pid>::min() ||
      pid > std::numeric_limits<platform::Pid>::max())
    co_return;
  mac_.workspace->activate(static_cast<platform::Pid>(pid));
  for (int poll = 0; poll < activationPolls; ++poll) {
    if (isFrontmost(pid)) co_return;
    co_await after(activationPollGap);
  }
}

void SystemWindowInput::makeActive(int64_t pid, int64_t windowId, Checked then) {
  enqueueKept([=, then = std::move(then)](std::shared_ptr<SystemWindowInput> self) {
    return self->runMakeActive(pid, windowId, then);
  });
}

boost::asio::awaitable<void> SystemWindowInput::runMakeActive(int64_t pid, int64_t windowId, Checked then) {
  auto answer = [&](ActiveWindowCheck check) {
    if (then) then(check);
  };
  const bool front = isFrontmost(pid);
  const auto focus = activeWindow(pid, windowId);
  if (front && focus != ActiveWindow::other) {
    answer(focus == ActiveWindow::panel ? ActiveWindowCheck::panelHasFocus() : ActiveWindowCheck::alreadyActive());
    co_return;
  }
  if (const auto element = windowElement(pid, windowId)) {
    auto& ax = *mac_.accessibility;
    ax.setMessagingTimeout(*element, axTimeout);
    ax.performAction(*element, AX::raise);
    if (focus != ActiveWindow::panel) ax.setAttributeValue(*element, AX::main, true);
  }
  if (front) {
    answer(ActiveWindowCheck::madeMain(activeWindow(pid, windowId) == ActiveWindow::target));
    co_return;
  }
  co_await activationWait(pid);
  const bool took = isFrontmost(pid);
  answer(ActiveWindowCheck::broughtForward(took, activeWindow(pid, windowId) == ActiveWindow::target));
}

void SystemWindowInput::makeKey(int64_t pid, int64_t windowId, bool takesFocus, Checked then) {
  enqueueKept([=, then = std::move(then)](std::shared_ptr<SystemWindowInput> self) {
    return self->runMakeKey(pid, windowId, takesFocus, then);
  });
}

boost::asio::awaitable<void> SystemWindowInput::runMakeKey(int64_t pid, int64_t windowId, bool takesFocus,
                                                           Checked then) {
  auto answer = [&](ActiveWindowCheck check) {
    if (then) then(check);
  };
  if (isFrontmost(pid)) {
    if (takesFocus && activeWindow(pid, windowId) != ActiveWindow::target) {
      raise(pid, windowId, true);
      answer(ActiveWindowCheck::madeMain(activeWindow(pid, windowId) == ActiveWindow::target));
      co_return;
    }
    if (const auto element = windowElement(pid, windowId)) {
      mac_.accessibility->setMessagingTimeout(*element, axTimeout);
      mac_.accessibility->performAction(*element, AX::raise);
    }
    answer(ActiveWindowCheck::alreadyActive());
    co_return;
  }
  raise(pid, windowId, takesFocus);
  co_await activationWait(pid);
  const bool front = isFrontmost(pid);
  raise(pid, windowId, takesFocus);
  const bool isMain = takesFocus ? activeWindow(pid, windowId) == ActiveWindow::target : true;
  answer(ActiveWindowCheck::broughtForward(front, isMain));
}

}  // namespace corvane
