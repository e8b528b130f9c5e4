// Accessibility observers: registrations per process and element, notices
// posted on the io_context (never under the model lock, never after release
// or removal), and the workspace's finished-launching notice.
#include <algorithm>

#include "platform/sim/SimModel.h"

namespace platform::sim {

namespace {

class SimObserverHandle final : public AXObserver {
 public:
  SimObserverHandle(std::weak_ptr<SimMac> mac, SimMac::State* s, std::shared_ptr<SimObserverState> st)
      : mac_(std::move(mac)), s_(s), st_(std::move(st)) {}
  ~SimObserverHandle() override { release(); }

  AXError addNotification(const AXElement& element, const std::string& name) override {
    auto mac = mac_.lock();
    if (!mac) return AXError::invalidUIElementObserver;
    std::lock_guard l(s_->mutex);
    if (st_->released) return AXError::invalidUIElementObserver;
    if (element.pid != st_->pid) return AXError::illegalArgument;
    auto* app = s_->runningApp(element.pid);
    if (!app) return AXError::invalidUIElement;
    if (auto f = s_->fault("ax.observe", element.pid)) return AXError(int32_t(f->code));
    if (auto f = s_->fault("ax.observe." + name, element.pid)) return AXError(int32_t(f->code));
    // An app that is still launching cannot take registrations yet.
    if (HostClock::now() < app->finishesLaunchingAt) return AXError::cannotComplete;
    if (!elementExists(element)) return AXError::invalidUIElement;
    if (!st_->registrations.insert({element, name}).second) return AXError::notificationAlreadyRegistered;
    s_->note("ax.observe", {{"pid", element.pid}, {"element", int64_t(element.id)}, {"notification", name}});
    return AXError::success;
  }

  AXError removeNotification(const AXElement& element, const std::string& name) override {
    auto mac = mac_.lock();
    if (!mac) return AXError::invalidUIElementObserver;
    std::lock_guard l(s_->mutex);
    if (st_->released) return AXError::invalidUIElementObserver;
    if (st_->registrations.erase({element, name}) == 0) return AXError::notificationNotRegistered;
    s_->note("ax.unobserve", {{"pid", element.pid}, {"element", int64_t(element.id)}, {"notification", name}});
    return AXError::success;
  }

  void release() override {
    auto mac = mac_.lock();
    if (!mac) return;
    std::lock_guard l(s_->mutex);
    if (st_->released) return;
    st_->released = true;
    st_->registrations.clear();
    s_->axObservers.erase(st_->id);
  }

 private:
  bool elementExists(const AXElement& e) {
    if (e.id == 0) return true;
    auto* app = s_->runningApp(e.pid);
    WindowNumber n = WindowNumber(e.id >> 32);
    uint64_t child = e.id & 0xFFFFFFFFull;
    if (n == 0) return app && (app->menuBar.id == child || findElement(app->menuBar.children, child));
    auto* w = s_->window(n);
    if (!w || w->pid != e.pid) return false;
    return child == 0 || s_->element(*w, child);
  }

  std::weak_ptr<SimMac> mac_;
  SimMac::State* s_;
  std::shared_ptr<SimObserverState> st_;
};

}  // namespace

AXResult<std::shared_ptr<AXObserver>> SimMac::createObserver(Pid pid, AXObserverCallback callback) {
  std::lock_guard l(s_->mutex);
  if (!s_->runningApp(pid) || !callback) return {AXError::invalidUIElement, nullptr};
  auto st = std::make_shared<SimObserverState>();
  st->id = s_->nextObserver++;
  st->pid = pid;
  st->callback = std::move(callback);
  s_->axObservers[st->id] = st;
  std::shared_ptr<AXObserver> handle = std::make_shared<SimObserverHandle>(weak_from_this(), s_.get(), st);
  return {AXError::success, handle};
}

void SimMac::State::axNoticeLocked(Pid pid, const AXElement& element, const std::string& name,
                                   std::vector<std::function<void()>>& after) {
  note("ax.notice", {{"pid", pid}, {"element", int64_t(element.id)}, {"notification", name}});
  const AXElement app{pid, 0};
  for (auto& [id, st] : axObservers) {
    if (st->pid != pid || st->released) continue;
    std::optional<std::pair<AXElement, std::string>> via;
    if (st->registrations.count({element, name}))
      via = std::make_pair(element, name);
    else if (st->registrations.count({app, name}))
      via = std::make_pair(app, name);
    if (!via) continue;
    std::weak_ptr<SimMac> weak = self;
    State* s = this;
    after.push_back([weak, s, st = st, via = *via, element, name] {
      auto mac = weak.lock();
      if (!mac) return;
      AXObserverCallback cb;
      {
        // Released or unregistered since the notice was posted: it is dropped.
        std::lock_guard l(s->mutex);
        if (st->released || !st->registrations.count(via)) return;
        cb = st->callback;
      }
      cb(element, name);
    });
  }
}

void SimMac::State::windowNoticeLocked(const SimWindow& w, const std::string& name,
                                       std::vector<std::function<void()>>& after) {
  axNoticeLocked(w.pid, AXElement{w.pid, uint64_t(w.number) << 32}, name, after);
  if (w.onResize && name == AX::windowResizedNotification)
    after.push_back([fn = w.onResize, size = w.bounds.size()] { fn(size); });
}

void SimMac::State::finishLaunchesLocked(std::vector<std::function<void()>>& after) {
  auto now = HostClock::now();
  for (auto& r : running) {
    if (r.launchNoticeSent || r.info.isTerminated || now < r.finishesLaunchingAt) continue;
    r.launchNoticeSent = true;
    r.info.isFinishedLaunching = true;
    note("launch.finished", {{"pid", r.info.processIdentifier}});
    auto info = r.info;
    for (auto& fn : finishedLaunchingObservers) after.push_back([fn, info] { fn(info); });
  }
}

void SimMac::observeFinishedLaunching(std::function<void(const RunningApplication&)> fn) {
  std::lock_guard l(s_->mutex);
  s_->finishedLaunchingObservers.push_back(std::move(fn));
}

void SimMac::setResponseTime(Pid pid, HostClock::duration d) {
  std::lock_guard l(s_->mutex);
  if (auto* r = s_->runningApp(pid)) r->responseTime = d;
}

}  // namespace platform::sim
