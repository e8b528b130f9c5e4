#include "CorvaneEngine/Bridge/InputInjector.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/Crypto.h"
#include "CorvaneCore/Wire/KeyNames.h"

namespace corvane {

using platform::Event;
using platform::EventType;
using platform::MouseButton;
using platform::Point;

namespace {

std::optional<uint16_t> injectorNamedCode(std::string_view name) { return KeyNames::code(name); }

std::u32string injectorScalars(std::string_view s) { return KeyNames::scalars(s); }

std::u16string injectorUtf16(char32_t cp) {
  if (cp < 0x10000) return std::u16string(1, char16_t(cp));
  cp -= 0x10000;
  return {char16_t(0xD800 + (cp >> 10)), char16_t(0xDC00 + (cp & 0x3FF))};
}

bool injectorFinite(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

int32_t injectorSaturate(double v) {
  constexpr double lo = std::numeric_limits<int32_t>::min();
  constexpr double hi = std::numeric_limits<int32_t>::max();
  return int32_t(std::clamp(v, lo, hi));
}

}  // namespace

InputInjector::InputInjector(boost::asio::io_context& ctx, std::shared_ptr<platform::EventTap> tap)
    : tap_(std::move(tap)),
      lane_(PriorityLane::forQueue(std::string(queueLabel), queuePriority)),
      queue_(lane_ ? lane_->context() : ctx) {}

InputInjector::~InputInjector() = default;

std::shared_ptr<InputInjector> InputInjector::make(boost::asio::io_context& ctx,
                                                   std::shared_ptr<platform::EventTap> tap) {
  return std::shared_ptr<InputInjector>(new InputInjector(ctx, std::move(tap)));
}

class InputInjector::Place {
 public:
  Place(std::weak_ptr<InputInjector> injector, Owner owner, uint64_t number)
      : injector_(std::move(injector)), owner_(owner), number_(number) {}
  ~Place() {
    if (auto injector = injector_.lock()) injector->releasePlace(owner_);
  }
  Place(const Place&) = delete;
  Place& operator=(const Place&) = delete;
  Owner owner() const { return owner_; }
  uint64_t number() const { return number_; }

 private:
  const std::weak_ptr<InputInjector> injector_;
  const Owner owner_;
  const uint64_t number_;
};

namespace {
thread_local InputInjector::Owner injectorCurrentOwner = 0;
thread_local std::shared_ptr<const InputInjector::Place> injectorCurrentPlace;
}  // namespace

InputInjector::OwnerScope::OwnerScope(Owner owner) : OwnerScope(Sender{owner, nullptr}) {}
InputInjector::OwnerScope::OwnerScope(Sender sender) : previous_{injectorCurrentOwner, injectorCurrentPlace} {
  // A place speaks for its own owner only.
  if (sender.place && sender.place->owner() != sender.owner) sender.place.reset();
  injectorCurrentOwner = sender.owner;
  injectorCurrentPlace = std::move(sender.place);
}
InputInjector::OwnerScope::~OwnerScope() {
  injectorCurrentOwner = previous_.owner;
  injectorCurrentPlace = std::move(previous_.place);
}
InputInjector::Owner InputInjector::currentOwner() { return injectorCurrentOwner; }
InputInjector::Sender InputInjector::currentSender() { return Sender{injectorCurrentOwner, injectorCurrentPlace}; }

std::shared_ptr<const InputInjector::Place> InputInjector::holdPlace(Owner owner) {
  if (owner == 0) return nullptr;
  const uint64_t number = owners_.with([&](std::map<Owner, OwnerLine>& lines) {
    auto& line = lines[owner];
    ++line.placesHeld;
    return ++line.placesMade;
  });
  return std::make_shared<const Place>(weak_from_this(), owner, number);
}

void InputInjector::releasePlace(Owner owner) {
  std::optional<LineCounts> counts;
  owners_.with([&](std::map<Owner, OwnerLine>& lines) {
    auto it = lines.find(owner);
    if (it == lines.end()) return;
    auto& line = it->second;
    if (line.placesHeld > 0) --line.placesHeld;
    if (!line.idle()) return;
    counts = LineCounts{line.dropped, line.discarded, line.joined, line.textCut};
    lines.erase(it);
  });
  if (counts) tell(owner, *counts);
}

void InputInjector::setOwnerCheck(OwnerCheck check) { ownerCheck_.set(std::move(check)); }

void InputInjector::keepAfterLeaving(Owner owner, std::function<bool()> stillAllowed) {
  if (owner == 0 || !stillAllowed) return;
  owners_.with([&](std::map<Owner, OwnerLine>& lines) {
    auto it = lines.find(owner);
    if (it == lines.end()) return;
    auto& line = it->second;
    if (line.waiting() == 0 && line.placesHeld == 0) return;
    line.afterLeaving = std::move(stillAllowed);
    line.leftAt = line.next;
    line.placesBeforeLeaving = line.placesMade + 1;
  });
}

void InputInjector::discard(Owner owner) {
  if (owner == 0) return;
  owners_.with([&](std::map<Owner, OwnerLine>& lines) {
    auto it = lines.find(owner);
    if (it == lines.end()) return;
    auto& line = it->second;
    line.discarded += line.waiting();
    line.runFrom = line.next;
  });
}

std::size_t InputInjector::pending(Owner owner) const {
  return owners_.read([&](const std::map<Owner, OwnerLine>& lines) -> std::size_t {
    auto it = lines.find(owner);
    return it == lines.end() ? 0 : it->second.waiting();
  });
}

bool InputInjector::admits(Owner owner, uint64_t seq, uint64_t place) {
  const auto check = ownerCheck_.get();  // called outside the lines' lock
  bool allowed = !check || check(owner);
  if (!allowed) {
    // Read after the owner check: the engine keeps a leaving driver's input
    // before it frees the seat, so a check that saw the seat gone sees this too.
    const auto kept = owners_.read([&](const std::map<Owner, OwnerLine>& lines) -> std::function<bool()> {
      auto it = lines.find(owner);
      if (it == lines.end()) return nullptr;
      const auto& line = it->second;
      const bool before = seq < line.leftAt || (place != 0 && place < line.placesBeforeLeaving);
      return before ? line.afterLeaving : nullptr;
    });
    allowed = kept && kept();  // called outside the lines' lock
  }
  struct Outcome {
    bool runs = false;
    std::optional<LineCounts> counts;
  };
  const auto outcome = owners_.with([&](std::map<Owner, OwnerLine>& lines) {
    Outcome out;
    auto& line = lines[owner];
    const bool kept = line.comesUp(seq);
    out.runs = kept && allowed;
    if (kept && !allowed) ++line.discarded;
    // Drained, and no message still leads to input: the counts are told once and the line forgotten.
    if (line.idle()) {
      out.counts = LineCounts{line.dropped, line.discarded, line.joined, line.textCut};
      lines.erase(owner);
    }
    return out;
  });
  if (outcome.counts) tell(owner, *outcome.counts);
  return outcome.runs;
}

void InputInjector::tell(Owner owner, const LineCounts& outcome) {
  if (outcome.joined > 0)
    log("entrada · " + std::to_string(outcome.joined) + " movimentos e rolagens da conexão " + std::to_string(owner) +
        " juntados aos anteriores (fila cheia)");
  if (outcome.dropped > 0)
    log("entrada · " + std::to_string(outcome.dropped) + " eventos antigos da conexão " + std::to_string(owner) +
        " descartados (fila cheia)");
  if (outcome.textCut > 0)
    log("entrada · " + std::to_string(outcome.textCut) + " caracteres de texto da conexão " + std::to_string(owner) +
        " descartados (fila cheia)");
  if (outcome.discarded > 0)
    log("entrada · " + std::to_string(outcome.discarded) + " eventos pendentes da conexão " + std::to_string(owner) +
        " descartados: já não conduz o Mac");
}

// A coroutine of its own with its arguments by value: the enqueued lambda
// need not outlive the job it starts.
boost::asio::awaitable<void> InputInjector::ownedJob(
    std::shared_ptr<InputInjector> self, Owner owner, uint64_t seq, uint64_t place,
    std::function<boost::asio::awaitable<void>(std::shared_ptr<InputInjector>)> job, Then skipped) {
  if (!self->admits(owner, seq, place)) {
    if (skipped) skipped();
    co_return;
  }
  co_await job(self);
}

void InputInjector::enqueue(std::function<boost::asio::awaitable<void>(std::shared_ptr<InputInjector>)> job,
                            Then skipped, std::shared_ptr<Joinable> joinable) {
  auto self = shared_from_this();
  const Owner owner = injectorCurrentOwner;
  const uint64_t place = injectorCurrentPlace ? injectorCurrentPlace->number() : 0;
  if (owner == 0) {
    queue_.enqueue([self, job = std::move(job)]() { return job(self); });
    return;
  }
  const uint64_t seq = owners_.with([&](std::map<Owner, OwnerLine>& lines) {
    auto& line = lines[owner];
    const uint64_t at = line.push(maxPendingPerOwner);
    line.last = std::move(joinable);
    line.lastSeq = at;
    return at;
  });
  queue_.enqueue([self, owner, seq, place, job = std::move(job), skipped = std::move(skipped)]() {
    return ownedJob(self, owner, seq, place, job, skipped);
  });
}

bool InputInjector::joins(const Joinable& earlier, const Joinable& later) {
  if (earlier.kind != later.kind) return false;
  if (later.kind == Joinable::Kind::move) return true;
  // Scrolls join within one gesture's middle (or between plain wheel steps), never across a
  // gesture's start or end.
  const auto middle = [](ScrollPhase p) { return p == ScrollPhase::none || p == ScrollPhase::changed; };
  return earlier.phase == later.phase && earlier.momentum == later.momentum && middle(later.phase) &&
         middle(later.momentum);
}

void InputInjector::enqueueJoinable(Joinable event) {
  const Owner owner = injectorCurrentOwner;
  if (owner != 0) {
    const bool joined = owners_.with([&](std::map<Owner, OwnerLine>& lines) {
      auto it = lines.find(owner);
      if (it == lines.end()) return false;
      auto& line = it->second;
      const bool full = line.full(maxPendingPerOwner);
      // The last job waits still: it is the newest (`last` is none after any other kind), not
      // started and not dropped.
      const bool waiting = line.last && line.newestWaits(line.lastSeq);
      if (!full || !waiting || !joins(*line.last, event)) return false;
      auto& into = *line.last;
      into.at = event.at;
      into.lift = event.lift;
      into.dx += event.dx;
      into.dy += event.dy;
      ++line.joined;
      return true;
    });
    if (joined) return;
  }
  auto values = std::make_shared<Joinable>(std::move(event));
  enqueue([values](std::shared_ptr<InputInjector> self) -> boost::asio::awaitable<void> {
    const auto now = self->owners_.with([&](std::map<Owner, OwnerLine>&) { return *values; });
    if (now.kind == Joinable::Kind::move) {
      self->warp(now.at);
      self->pointer(EventType::mouseMoved, now.at, MouseButton::left, 0, 0);
    } else {
      self->runScroll(now.at, now.dx, now.dy, now.phase, now.momentum, now.lift);
    }
    co_return;
  }, {}, owner == 0 ? nullptr : values);
}

void InputInjector::setLogger(Logger logger) { logger_.set(std::move(logger)); }

void InputInjector::log(const std::string& line) {
  auto fn = logger_.get();  // called outside its lock
  if (fn) fn(line);
}

bool InputInjector::isSynthetic(const Event& event) const {
  return isSyntheticEvent(event, tap_ ? tap_->hostPid() : 0);
}

void InputInjector::returnCursor(Point to) {
  if (!live()) return;
  lent_.store(false);
  if (tap_ && injectorFinite(to)) tap_->warpMouseCursorPosition(to);
}

void InputInjector::endLending() { lent_.store(false); }

// ---- names --------------------------------------------------------------------------

std::optional<InputInjector::Stroke> InputInjector::stroke(std::string_view name) {
  if (auto code = injectorNamedCode(name)) return Stroke{*code, std::nullopt};
  const auto scalars = injectorScalars(name);
  // Exactly one well-formed scalar: a malformed byte is no character of the name.
  if (scalars.size() == 1 && !(scalars[0] == 0xFFFD && name != "\xEF\xBF\xBD"))
    return Stroke{0, injectorUtf16(scalars[0])};
  return std::nullopt;
}

bool InputInjector::isNamedKey(std::string_view name) {
  return name.size() >= 2 && injectorNamedCode(name).has_value();
}

std::vector<std::string> InputInjector::knownKeys() {
  return KeyNames::names();
}

uint64_t InputInjector::flags(const std::vector<KeyModifier>& modifiers) {
  uint64_t out = 0;
  for (auto m : modifiers) out |= m.cgFlag();
  return out;
}

// ---- posting ------------------------------------------------------------------------

void InputInjector::post(Event& event) {
  markSynthetic(event);
  tap_->post(platform::TapLocation::hid, event);
  if (event.isPointer()) lent_.store(true);
}

void InputInjector::pointer(EventType type, Point at, MouseButton button, uint64_t flags, int64_t clicks) {
  if (!tap_ || !live()) return;
  auto e = tap_->createMouseEvent(type, at, button);
  if (!e) return;  // skipped; the rest of the operation goes on
  if (flags != 0) e->flags = flags;
  if (clicks >= 2) e->setIntegerField(platform::EventField::mouseEventClickState, clicks);
  post(*e);
}

void InputInjector::warp(Point to) {
  if (!tap_ || !live()) return;
  tap_->warpMouseCursorPosition(to);
  lent_.store(true);
}

HostClock::duration InputInjector::approachWait(HostClock::duration approach) {
  if (approach <= HostClock::duration::zero()) return HostClock::duration::zero();
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(approach).count();
  return std::chrono::microseconds(std::clamp<int64_t>(us, 0, 4'294'967'295LL));
}

void InputInjector::tap(Point at, int64_t clicks, uint64_t flags, HostClock::duration approach, Then then) {
  if (!injectorFinite(at)) {
    // Nothing to click, but the caller's landing check still runs in its turn.
    enqueue([then = std::move(then)](std::shared_ptr<InputInjector>) -> boost::asio::awaitable<void> {
      if (then) then();
      co_return;
    });
    return;
  }
  // A dropped tap still answers its caller's landing check.
  Then skipped = then;
  enqueue([=, then = std::move(then)](std::shared_ptr<InputInjector> self) {
    return self->runTap(at, clicks, flags, approach, then);
  }, std::move(skipped));
}

boost::asio::awaitable<void> InputInjector::runTap(Point at, int64_t clicks, uint64_t flags,
                                                   HostClock::duration approach, Then then) {
  if (auto wait = approachWait(approach); wait > HostClock::duration::zero()) (void)co_await after(wait);
  warp(at);
  pointer(EventType::mouseMoved, at, MouseButton::left, 0, 0);
  (void)co_await after(settle);
  if (then) then();
  pointer(EventType::leftMouseDown, at, MouseButton::left, flags, clicks);
  pointer(EventType::leftMouseUp, at, MouseButton::left, flags, clicks);
}

void InputInjector::move(Point to) {
  if (!injectorFinite(to)) return;
  enqueueJoinable({.kind = Joinable::Kind::move, .at = to});
}

void InputInjector::rightClick(Point at, HostClock::duration approach, Then then) {
  if (!injectorFinite(at)) {
    enqueue([then = std::move(then)](std::shared_ptr<InputInjector>) -> boost::asio::awaitable<void> {
      if (then) then();
      co_return;
    });
    return;
  }
  Then skipped = then;
  enqueue([=, then = std::move(then)](std::shared_ptr<InputInjector> self) {
    return self->runRightClick(at, approach, then);
  }, std::move(skipped));
}

boost::asio::awaitable<void> InputInjector::runRightClick(Point at, HostClock::duration approach, Then then) {
  if (auto wait = approachWait(approach); wait > HostClock::duration::zero()) (void)co_await after(wait);
  pointer(EventType::mouseMoved, at, MouseButton::left, 0, 0);
  (void)co_await after(settle);
  if (then) then();
  pointer(EventType::rightMouseDown, at, MouseButton::right, 0, 0);
  pointer(EventType::rightMouseUp, at, MouseButton::right, 0, 0);
}

void InputInjector::dragBegan(Point at, uint64_t flags) {
  if (!injectorFinite(at)) return;
  enqueue([=](std::shared_ptr<InputInjector> self) { return self->runDragBegan(at, flags); });
}

boost::asio::awaitable<void> InputInjector::runDragBegan(Point at, uint64_t flags) {
  pointer(EventType::mouseMoved, at, MouseButton::left, 0, 0);
  (void)co_await after(settle);
  pointer(EventType::leftMouseDown, at, MouseButton::left, flags, 0);
}

void InputInjector::dragMoved(Point to, uint64_t flags) {
  if (!injectorFinite(to)) return;
  enqueue([=](std::shared_ptr<InputInjector> self) -> boost::asio::awaitable<void> {
    self->pointer(EventType::leftMouseDragged, to, MouseButton::left, flags, 0);
    co_return;
  });
}

void InputInjector::dragEnded(Point at, uint64_t flags) {
  if (!injectorFinite(at)) return;
  enqueue([=](std::shared_ptr<InputInjector> self) -> boost::asio::awaitable<void> {
    self->pointer(EventType::leftMouseDragged, at, MouseButton::left, flags, 0);
    self->pointer(EventType::leftMouseUp, at, MouseButton::left, flags, 0);
    co_return;
  });
}

void InputInjector::scroll(Point at, double dx, double dy, ScrollPhase phase, ScrollPhase momentum,
                           std::optional<Point> lift) {
  // A non-finite delta would poison the remainder for every later scroll.
  if (!injectorFinite(at) || !std::isfinite(dx) || !std::isfinite(dy)) return;
  if (lift && !injectorFinite(*lift)) lift.reset();
  enqueueJoinable({.kind = Joinable::Kind::scroll, .at = at, .dx = dx, .dy = dy, .phase = phase,
                   .momentum = momentum, .lift = lift});
}

void InputInjector::runScroll(Point at, double dx, double dy, ScrollPhase phase, ScrollPhase momentum,
                              std::optional<Point> lift) {
  if (phase == ScrollPhase::began || (phase == ScrollPhase::none && momentum == ScrollPhase::none))
    pointer(EventType::mouseMoved, at, MouseButton::left, 0, 0);
  if (phase == ScrollPhase::began) remainder_.set({0, 0});
  const auto [wholeX, wholeY] = remainder_.with([&](std::pair<double, double>& r) {
    const double vx = dx + r.first, vy = dy + r.second;
    const double tx = std::trunc(vx), ty = std::trunc(vy);
    // Only the fraction carries over: a part beyond 32 bits is posted saturated, not owed.
    r = {vx - tx, vy - ty};
    return std::pair<int32_t, int32_t>{injectorSaturate(tx), injectorSaturate(ty)};
  });
  if (phase == ScrollPhase::none && wholeX == 0 && wholeY == 0 && momentum == ScrollPhase::none) return;
  if (tap_ && live()) {
    if (auto e = tap_->createScrollWheelEvent(platform::ScrollUnit::pixel, 2, wholeY, wholeX, 0)) {
      e->location = at;
      e->setIntegerField(platform::EventField::scrollWheelEventIsContinuous, 1);
      e->setIntegerField(platform::EventField::scrollWheelEventScrollPhase, cgScrollPhase(phase));
      e->setIntegerField(platform::EventField::scrollWheelEventMomentumPhase, cgMomentumPhase(momentum));
      post(*e);
    }
  }
  if (lift) pointer(EventType::mouseMoved, *lift, MouseButton::left, 0, 0);
}

void InputInjector::commandScroll(Point at, double delta) {
  pointer(EventType::mouseMoved, at, MouseButton::left, 0, 0);
  if (!tap_ || !live()) return;
  // Rounded half away from zero, and kept inside the wheel's 32 bits.
  const int32_t wheel = injectorSaturate(std::round(delta * magnifyScrollScale));
  if (auto e = tap_->createScrollWheelEvent(platform::ScrollUnit::pixel, 1, wheel, 0, 0)) {
    e->location = at;
    e->flags = platform::EventFlags::command;
    post(*e);
  }
}

void InputInjector::magnify(Point at, double delta, ScrollPhase phase) {
  if (!injectorFinite(at) || !std::isfinite(delta)) return;
  enqueue([=](std::shared_ptr<InputInjector> self) -> boost::asio::awaitable<void> {
    self->runMagnify(at, delta, phase);
    co_return;
  });
}

void InputInjector::runMagnify(Point at, double delta, ScrollPhase phase) {
  if (phase == ScrollPhase::none || phase == ScrollPhase::began)
    pointer(EventType::mouseMoved, at, MouseButton::left, 0, 0);
  bool made = true;  // while not live the gesture counts as made: nothing posted, no fallback
  if (tap_ && live()) {
    auto e = tap_->createEvent();
    if (e) {
      e->type = EventType::gesture;
      e->location = at;
      e->setIntegerField(platform::EventField::gestureHIDType, 1);
      e->setIntegerField(platform::EventField::gesturePhase, cgScrollPhase(phase));
      e->setRealField(platform::EventField::gestureMagnification, delta);
      post(*e);
    } else {
      made = false;
    }
  } else if (!tap_) {
    made = false;
  }
  if (made) {
    if (phase == ScrollPhase::began)
      log(std::string(nativeMagnifyLog) + std::to_string(int64_t(at.x)) + "," + std::to_string(int64_t(at.y)) + ")");
    return;
  }
  if (!loggedMagnifyFallback_.exchange(true)) log(std::string(magnifyFallbackLog));
  if (delta == 0 || !live()) return;
  commandScroll(at, delta);
}

void InputInjector::zoom(Point at, double delta) {
  if (!injectorFinite(at) || !std::isfinite(delta)) return;
  enqueue([=](std::shared_ptr<InputInjector> self) -> boost::asio::awaitable<void> {
    if (self->live()) self->commandScroll(at, delta);
    co_return;
  });
}

bool InputInjector::key(std::string_view name, const std::vector<KeyModifier>& modifiers) {
  auto s = stroke(name);
  if (!s) return false;
  const uint64_t mask = flags(modifiers);
  enqueue([s = *s, mask](std::shared_ptr<InputInjector> self) -> boost::asio::awaitable<void> {
    self->runKey(s, mask);
    co_return;
  });
  return true;
}

void InputInjector::runKey(Stroke s, uint64_t mask) {
  if (!tap_ || !live()) return;
  for (bool down : {true, false}) {
    auto e = tap_->createKeyboardEvent(s.code, down);
    if (!e) continue;
    e->flags = mask;  // also when 0: it clears modifiers
    if (s.unicode) e->unicode = *s.unicode;
    post(*e);
  }
}

namespace {

// Scalars of typed text, wiped when the last holder lets go: typed, dropped or discarded.
struct WipedScalars {
  std::u32string scalars;
  ~WipedScalars() {
    Crypto::wipe(std::span<char>(reinterpret_cast<char*>(scalars.data()), scalars.size() * sizeof(char32_t)));
  }
};

}  // namespace

void InputInjector::typeText(std::string_view utf8) {
  WipedScalars all{injectorScalars(utf8)};
  const Owner owner = injectorCurrentOwner;
  // A device's text beyond its whole line could never be typed in its turn: its end is cut here.
  const std::size_t room = maxPendingPerOwner * textScalarsPerEntry;
  if (owner != 0 && all.scalars.size() > room) {
    const uint64_t cut = all.scalars.size() - room;
    owners_.with([&](std::map<Owner, OwnerLine>& lines) { lines[owner].textCut += cut; });
    Crypto::wipe(std::span<char>(reinterpret_cast<char*>(all.scalars.data() + room), cut * sizeof(char32_t)));
    all.scalars.resize(room);
  }
  for (std::size_t from = 0; from < all.scalars.size(); from += textScalarsPerEntry) {
    auto part = std::make_shared<WipedScalars>();
    part->scalars = all.scalars.substr(from, textScalarsPerEntry);
    enqueue([part](std::shared_ptr<InputInjector> self) -> boost::asio::awaitable<void> {
      self->runText(part->scalars);
      // The thread goes back to other work between parts of a long text.
      co_await boost::asio::post(co_await boost::asio::this_coro::executor, boost::asio::use_awaitable);
    });
  }
}

void InputInjector::runText(std::u32string& scalars) {
  // Typed text may be a password: the queued copy does not outlive its typing.
  struct Wipe {
    std::u32string& text;
    ~Wipe() {
      Crypto::wipe(std::span<char>(reinterpret_cast<char*>(text.data()), text.size() * sizeof(char32_t)));
    }
  } wipe{scalars};
  if (!tap_ || !live()) return;
  for (char32_t cp : scalars) {
    auto text = injectorUtf16(cp);
    for (bool down : {true, false}) {
      auto e = tap_->createKeyboardEvent(0, down);
      if (!e) continue;
      e->flags = 0;
      e->unicode = text;
      post(*e);
      Crypto::wipe(e->unicode);
    }
    Crypto::wipe(text);
  }
}

void InputInjector::hold(std::function<boost::asio::awaitable<void>()> until) {
  if (!until) return;
  enqueue([until = std::move(until)](std::shared_ptr<InputInjector>) { return until(); });
}

}  // namespace corvane
