#include "CorvaneEngine/Access/WindowEventRelay.h"

#include "CorvaneEngine/Access/WindowVerdicts.h"
#include "CorvaneEngine/Core/EngineCore.h"

namespace corvane {

WindowEventRelay::WindowEventRelay(EngineCore& core, std::shared_ptr<WindowEvents> events,
                                   std::shared_ptr<WindowVerdicts> verdicts)
    : core_(core), events_(std::move(events)), verdicts_(std::move(verdicts)) {}

std::shared_ptr<WindowEventRelay> WindowEventRelay::make(EngineCore& core, std::shared_ptr<WindowEvents> events,
                                                         std::shared_ptr<WindowVerdicts> verdicts) {
  std::shared_ptr<WindowEventRelay> relay(new WindowEventRelay(core, std::move(events), std::move(verdicts)));
  relay->wire();
  return relay;
}

void WindowEventRelay::listen(Listener listener) {
  listeners_.with([&](std::vector<Listener>& all) { all.push_back(std::move(listener)); });
}

template <class Member, class... A>
void WindowEventRelay::tell(Member member, const A&... args) const {
  // Copied out, so a listener may add another without deadlock.
  const auto all = listeners_.read([](const std::vector<Listener>& l) { return l; });
  for (const auto& listener : all)
    if (const auto& fn = listener.*member) fn(args...);
}

void WindowEventRelay::wire() {
  auto& core = core_;
  if (verdicts_) {
    core.hooks.setVerdictLog = [verdicts = std::weak_ptr<WindowVerdicts>(verdicts_)](
                                   std::function<void(const std::string&)> log) {
      if (auto v = verdicts.lock()) v->setLogger(std::move(log));
    };
  }
  if (!events_) return;
  std::weak_ptr<WindowEventRelay> weak = weak_from_this();
  auto& e = *events_;
  // Each callback is set once here; the relay is held weakly by the source.
  e.onAppActivated = [weak](const ActivatedApp& a) {
    if (auto r = weak.lock()) r->tell(&Listener::onAppActivated, a);
  };
  e.onAppTerminated = [weak](int64_t pid) {
    if (auto r = weak.lock()) r->tell(&Listener::onAppTerminated, pid);
  };
  e.onWindowCreated = [weak](const AppWindow& w) {
    if (auto r = weak.lock()) r->tell(&Listener::onWindowCreated, w);
  };
  e.onWindowDestroyed = [weak](int64_t id) {
    if (auto r = weak.lock()) r->tell(&Listener::onWindowDestroyed, id);
  };
  e.onWindowStarting = [weak](int64_t pid) {
    if (auto r = weak.lock()) r->tell(&Listener::onWindowStarting, pid);
  };
  e.onWindowPassed = [weak](int64_t pid) {
    if (auto r = weak.lock()) r->tell(&Listener::onWindowPassed, pid);
  };
  e.onSheetStarting = [weak](int64_t pid) {
    if (auto r = weak.lock()) r->tell(&Listener::onSheetStarting, pid);
  };
  e.onSheetPassed = [weak](int64_t pid) {
    if (auto r = weak.lock()) r->tell(&Listener::onSheetPassed, pid);
  };
  e.onSheetCreated = [weak](const AppSheet& s) {
    if (auto r = weak.lock()) r->tell(&Listener::onSheetCreated, s);
  };
  e.onSheetDestroyed = [weak](int64_t id) {
    if (auto r = weak.lock()) r->tell(&Listener::onSheetDestroyed, id);
  };
  e.onMenuOpened = [weak](const OpenedMenu& m) {
    if (auto r = weak.lock()) r->tell(&Listener::onMenuOpened, m);
  };
  e.onMenuClosed = [weak](const OpenedMenu& m) {
    if (auto r = weak.lock()) r->tell(&Listener::onMenuClosed, m);
  };
  e.onLog = [weak](const std::string& line) {
    if (auto r = weak.lock()) r->core_.log(line);
  };
}

void WindowEventRelay::start() {
  if (events_) events_->start();
}

}  // namespace corvane
