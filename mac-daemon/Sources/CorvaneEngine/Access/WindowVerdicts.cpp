#include "CorvaneEngine/Access/WindowVerdicts.h"

#include <boost/asio/post.hpp>
#include <limits>

#include "CorvaneCore/Access/AboutRule.h"
#include "CorvaneCore/Async.h"
#include "CorvaneCore/GlobalQueue.h"
#include "CorvaneCore/Policies/TabPanelRule.h"
#include "CorvaneCore/Policies/VerdictCache.h"
#include "CorvaneEngine/Access/AXRead.h"
#include "CorvanePrivate/CorvaneWindows.h"

namespace corvane {

namespace {

namespace AX = platform::AX;

// The window as the window server describes it.
struct VerdictShape {
  int64_t layer = 0;
  platform::Rect frame;
  std::string title;
};

// What is read before judging.
struct VerdictProbe {
  VerdictShape shape;
  std::optional<std::string> subrole;
  MinimizeState minimize = MinimizeState::unknown;
  std::optional<bool> resizable;
};

struct VerdictLookup {
  enum Case : uint8_t { found, notFound, failed };
  Case kind = failed;
  platform::AXElement element;
};

// The title-bar buttons the About rule looks at.
struct VerdictChrome {
  std::optional<bool> close;
  std::optional<bool> zoom;
  std::optional<bool> fullScreen;
  bool titled = false;
};

bool verdictIdsFit(int64_t pid, int64_t windowId) {
  return pid > 0 && pid <= std::numeric_limits<int32_t>::max() && windowId > 0 &&
         windowId <= std::numeric_limits<uint32_t>::max();
}

std::optional<VerdictShape> verdictShapeOf(platform::WindowServer& ws, int64_t windowId) {
  auto list = ws.copyWindowInfo(platform::kCGWindowListOptionIncludingWindow, platform::WindowNumber(windowId));
  if (!list || list->empty()) return std::nullopt;
  const auto& record = list->front();
  auto layer = record.layer();
  if (!layer) return std::nullopt;
  VerdictShape shape;
  shape.layer = *layer;
  shape.frame = record.bounds().value_or(platform::Rect{});
  shape.title = record.name().value_or("");
  return shape;
}

VerdictLookup verdictLookup(platform::Accessibility& ax, int64_t pid, int64_t windowId) {
  const auto app = ax.applicationElement(platform::Pid(pid));
  (void)ax.setMessagingTimeout(app, WindowVerdicts::timeout);
  auto r = ax.copyAttributeValue(app, AX::windows);
  if (!r.ok()) {
    if (r.error == platform::AXError::noValue || r.error == platform::AXError::attributeUnsupported)
      return {VerdictLookup::notFound, {}};
    return {VerdictLookup::failed, {}};
  }
  if (const auto* list = std::get_if<std::vector<platform::AXElement>>(&r.value))
    for (const auto& w : *list)
      if (int64_t(CorvaneWindowIdentifier(ax, w)) == windowId) {
        (void)ax.setMessagingTimeout(w, WindowVerdicts::timeout);
        return {VerdictLookup::found, w};
      }
  return {VerdictLookup::notFound, {}};
}

bool verdictPopoverAbove(platform::Accessibility& ax, platform::AXElement element, int64_t windowId, int depth) {
  for (; depth >= 1; --depth) {
    (void)ax.setMessagingTimeout(element, WindowVerdicts::timeout);
    const auto role = axread::text(ax, element, AX::role);
    if (TabPanelRule::isPopover(role, int64_t(CorvaneWindowIdentifier(ax, element)), windowId)) return true;
    auto parent = axread::element(ax, element, AX::parent);
    if (!parent) return false;
    element = *parent;
  }
  return false;
}

bool verdictIsPopover(platform::Accessibility& ax, int64_t windowId, int64_t pid, const platform::Rect& frame) {
  const auto app = ax.applicationElement(platform::Pid(pid));
  (void)ax.setMessagingTimeout(app, WindowVerdicts::timeout);
  // The platform asks with single-precision coordinates.
  const platform::Point centre{double(float(frame.midX())), double(float(frame.midY()))};
  auto hit = ax.copyElementAtPosition(app, centre);
  if (!hit.ok()) return false;
  return verdictPopoverAbove(ax, hit.value, windowId, WindowVerdicts::popoverClimb);
}

// The attribute's value when it is an element, given the reader's time-out.
std::optional<platform::AXElement> verdictChild(platform::Accessibility& ax, const char* attribute,
                                                const platform::AXElement& window) {
  auto child = axread::element(ax, window, attribute);
  if (child) (void)ax.setMessagingTimeout(*child, WindowVerdicts::timeout);
  return child;
}

std::optional<bool> verdictEnabled(platform::Accessibility& ax, const char* attribute,
                                   const platform::AXElement& window) {
  auto child = verdictChild(ax, attribute, window);
  if (!child) return std::nullopt;
  auto r = ax.copyAttributeValue(*child, AX::enabled);
  if (!r.ok()) return std::nullopt;
  if (const auto* b = std::get_if<bool>(&r.value)) return *b;
  return false;
}

MinimizeState verdictMinimizeState(platform::Accessibility& ax, const platform::AXElement& window) {
  auto r = ax.copyAttributeValue(window, AX::minimizeButton);
  if (!r.ok()) {
    if (r.error == platform::AXError::noValue || r.error == platform::AXError::attributeUnsupported)
      return MinimizeState::absent;
    return MinimizeState::unknown;
  }
  const auto* button = std::get_if<platform::AXElement>(&r.value);
  if (!button) return MinimizeState::absent;
  (void)ax.setMessagingTimeout(*button, WindowVerdicts::timeout);
  auto state = axread::value<bool>(ax, *button, AX::enabled);
  if (!state) return MinimizeState::unknown;
  return *state ? MinimizeState::enabled : MinimizeState::disabled;
}

VerdictChrome verdictChromeOf(platform::Accessibility& ax, const platform::AXElement& window) {
  VerdictChrome c;
  const auto title = axread::text(ax, window, AX::title);
  c.close = verdictEnabled(ax, AX::closeButton, window);
  c.zoom = verdictEnabled(ax, AX::zoomButton, window);
  c.fullScreen = verdictEnabled(ax, AX::fullScreenButton, window);
  c.titled = title && !title->empty();
  return c;
}

std::optional<platform::Rect> verdictButtonFrame(platform::Accessibility& ax, const char* attribute,
                                                 const platform::AXElement& window) {
  auto button = verdictChild(ax, attribute, window);
  if (!button) return std::nullopt;
  return axread::frame(ax, *button);
}

WindowVerdict verdictOf(platform::Accessibility& ax, const VerdictProbe& probe, int64_t pid,
                        const platform::AXElement& window) {
  WindowVerdict v;
  v.pid = pid;
  v.minimize = probe.minimize;
  v.layer = probe.shape.layer;
  v.frame = probe.shape.frame;
  v.title = probe.shape.title;
  v.kind = WindowKind::of(probe.shape.layer, probe.subrole, probe.minimize, probe.resizable);
  const bool untitled = probe.shape.title.empty();
  if (AboutRule::readsChrome(v.kind, probe.minimize, probe.resizable, untitled)) {
    const auto chrome = verdictChromeOf(ax, window);
    const auto judged =
        AboutRule::judged(v.kind, chrome.close, chrome.zoom, chrome.fullScreen, probe.resizable, chrome.titled);
    v.kind = judged.kind;
    v.isAbout = judged.isAbout;
  }
  if (v.kind != WindowKind::tab)
    v.lights = TrafficLights::of(verdictButtonFrame(ax, AX::closeButton, window),
                                 verdictButtonFrame(ax, AX::minimizeButton, window),
                                 verdictButtonFrame(ax, AX::zoomButton, window), probe.shape.frame);
  v.settled = WindowKind::isSettled(probe.minimize, probe.resizable);
  AXWindowTraits traits;
  traits.role = axread::text(ax, window, AX::role);
  traits.subrole = probe.subrole;
  traits.identifier = axread::text(ax, window, AX::identifier);
  traits.label = axread::text(ax, window, AX::description);
  traits.width = static_cast<int64_t>(probe.shape.frame.width);
  traits.height = static_cast<int64_t>(probe.shape.frame.height);
  v.traits = traits;
  return v;
}

// Runs `fn` at most once, whichever caller comes first.
class VerdictOnce {
 public:
  explicit VerdictOnce(WindowVerdicts::Done done) : done_(std::move(done)) {}
  void operator()(const WindowReading& reading) {
    if (fired_.exchange(true)) return;
    if (done_) done_(reading);
  }

 private:
  WindowVerdicts::Done done_;
  Box<bool> fired_{false};
};

}  // namespace

WindowVerdicts::WindowVerdicts(boost::asio::io_context& ctx, std::shared_ptr<platform::Accessibility> ax,
                               std::shared_ptr<platform::WindowServer> windowServer)
    : ctx_(ctx),
      queue_(std::make_unique<SerialQueue>(ctx, queueLabel, queuePriority)),
      ax_(std::move(ax)),
      windowServer_(std::move(windowServer)) {}

WindowVerdicts::~WindowVerdicts() = default;

std::shared_ptr<WindowVerdicts> WindowVerdicts::make(boost::asio::io_context& ctx,
                                                     std::shared_ptr<platform::Accessibility> ax,
                                                     std::shared_ptr<platform::WindowServer> windowServer) {
  return std::shared_ptr<WindowVerdicts>(new WindowVerdicts(ctx, std::move(ax), std::move(windowServer)));
}

void WindowVerdicts::log(const std::string& line) const {
  auto sink = logger_.get();
  if (sink) sink(line);
}

WindowReading WindowVerdicts::reading(platform::Accessibility& ax, platform::WindowServer& windowServer, int64_t pid,
                                      int64_t windowId) {
  if (!verdictIdsFit(pid, windowId)) return WindowReading::none();
  auto shape = verdictShapeOf(windowServer, windowId);
  if (!shape) return WindowReading::none();
  const auto found = verdictLookup(ax, pid, windowId);
  if (found.kind == VerdictLookup::failed) return WindowReading::unanswered();
  if (found.kind == VerdictLookup::notFound) {
    if (verdictIsPopover(ax, windowId, pid, shape->frame)) return WindowReading::partOf(TabPanelRule::popoverRole.data());
    return WindowReading::none();
  }
  const auto role = axread::text(ax, found.element, AX::role);
  if (role && !TabPanelRule::isWindow(role)) return WindowReading::partOf(*role);
  VerdictProbe probe;
  probe.shape = *shape;
  probe.subrole = axread::text(ax, found.element, AX::subrole);
  probe.minimize = verdictMinimizeState(ax, found.element);
  if (auto settable = ax.isAttributeSettable(found.element, AX::size); settable.ok())
    probe.resizable = settable.value;
  return WindowReading::of(verdictOf(ax, probe, pid, found.element));
}

std::optional<WindowVerdict> WindowVerdicts::known(int64_t windowId) const {
  return book_.read([&](const Book& b) -> std::optional<WindowVerdict> {
    auto it = b.known.find(windowId);
    if (it == b.known.end()) return std::nullopt;
    return it->second;
  });
}

void WindowVerdicts::start(int64_t windowId, int64_t pid, std::string app) {
  std::weak_ptr<WindowVerdicts> weak = weak_from_this();
  queue_->post([weak, ax = ax_, ws = windowServer_, windowId, pid, app = std::move(app)] {
    if (!ax || !ws) return;
    const auto began = HostClock::now();
    const auto result = reading(*ax, *ws, pid, windowId);
    const auto took = HostClock::now() - began;
    // A reader gone by now drops the reading.
    auto self = weak.lock();
    if (!self) return;
    const bool slow = VerdictCache::isSlow(result.kind == WindowReading::unknown, took, slowReading);
    self->finish(windowId, pid, app, result, slow);
  });
}

void WindowVerdicts::finish(int64_t windowId, int64_t pid, const std::string& app, const WindowReading& result,
                            bool slow) {
  bool tellPart = false;
  auto callbacks = book_.with([&](Book& b) {
    if (result.isSettledVerdict()) {
      b.known[windowId] = *result.verdict;
      b.last.erase(windowId);
    } else {
      b.last[windowId] = result;
    }
    if (slow)
      b.slow[pid] = HostClock::now();
    else
      b.slow.erase(pid);
    if (result.kind == WindowReading::partOfWindow) tellPart = b.told.insert(windowId).second;
    std::vector<Done> taken;
    if (auto it = b.waiting.find(windowId); it != b.waiting.end()) {
      taken = std::move(it->second);
      b.waiting.erase(it);
    }
    return taken;
  });
  const std::string who = "janela " + std::to_string(windowId) + " de '" + app + "'";
  if (slow)
    log(who + " · leitura lenta · o app fica " + std::to_string(VerdictCache::backoff.count()) +
        " s sem nova leitura");
  if (result.isSettledVerdict()) {
    const auto& v = *result.verdict;
    std::string line = who + " · minimizar " + std::string(v.minimize.logText()) + " · " +
                       std::string(v.kind.logText());
    if (v.isAbout) line += " · About";
    if (v.traits) line += " · " + v.traits->summary();
    log(line);
  }
  if (tellPart) log(who + " · papel " + result.role + " · parte da janela do app · fica no vídeo da aba");
  for (auto& done : callbacks)
    if (done) done(result);
}

void WindowVerdicts::read(int64_t windowId, int64_t pid, std::string app, double within, Done done) {
  auto once = std::make_shared<VerdictOnce>(std::move(done));
  // The time-out runs on the shared user-initiated queue: after `within`, or next in line when it is not positive.
  const auto timeOuts = GlobalQueue::executor(ctx_, QueuePriority::userInitiated);
  Scheduled timeOut;
  if (within > 0)
    timeOut = schedule(timeOuts, HostClock::fromSeconds(within), [once] { (*once)(WindowReading::unanswered()); });
  else
    boost::asio::post(timeOuts, [once] { (*once)(WindowReading::unanswered()); });
  enum class Step { cached, quiet, wait, startReading };
  std::optional<WindowVerdict> cached;
  const auto now = HostClock::now();
  const Step step = book_.with([&](Book& b) {
    if (auto it = b.known.find(windowId); it != b.known.end()) {
      cached = it->second;
      return Step::cached;
    }
    const bool inFlight = b.waiting.contains(windowId);
    std::optional<HostClock::time_point> slowAt;
    if (auto s = b.slow.find(pid); s != b.slow.end()) slowAt = s->second;
    if (!inFlight && !VerdictCache::readsAgain(slowAt, now)) return Step::quiet;
    b.waiting[windowId].push_back([once](const WindowReading& r) { (*once)(r); });
    return inFlight ? Step::wait : Step::startReading;
  });
  switch (step) {
    case Step::cached:
      timeOut.cancel();
      (*once)(WindowReading::of(*cached));
      break;
    case Step::quiet:
      timeOut.cancel();
      (*once)(WindowReading::unanswered());
      break;
    case Step::startReading: start(windowId, pid, std::move(app)); break;
    case Step::wait: break;
  }
}

std::optional<WindowReading> WindowVerdicts::peek(int64_t windowId, int64_t pid, const std::string& app) {
  bool startReading = false;
  const auto now = HostClock::now();
  auto answer = book_.with([&](Book& b) -> std::optional<WindowReading> {
    if (auto it = b.known.find(windowId); it != b.known.end()) return WindowReading::of(it->second);
    std::optional<WindowReading> out;
    if (auto it = b.last.find(windowId); it != b.last.end()) out = it->second;
    std::optional<HostClock::time_point> slowAt;
    if (auto s = b.slow.find(pid); s != b.slow.end()) slowAt = s->second;
    if (!b.waiting.contains(windowId) && VerdictCache::readsAgain(slowAt, now)) {
      b.waiting[windowId];
      startReading = true;
    }
    return out;
  });
  if (startReading) start(windowId, pid, app);
  return answer;
}

void WindowVerdicts::forget(const Keeping& keeping) {
  book_.with([&](Book& b) {
    std::erase_if(b.known, [&](const auto& entry) {
      auto kept = keeping.find(entry.first);
      if (kept == keeping.end()) return true;
      const auto& v = entry.second;
      return VerdictCache::isStale(v.kind, v.frame, v.title, kept->second.first, kept->second.second);
    });
    std::erase_if(b.last, [&](const auto& entry) { return !keeping.contains(entry.first); });
    std::erase_if(b.told, [&](int64_t id) { return !keeping.contains(id); });
  });
}

}  // namespace corvane
