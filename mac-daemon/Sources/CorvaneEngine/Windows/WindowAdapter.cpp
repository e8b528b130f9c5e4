#include "CorvaneEngine/Windows/WindowAdapter.h"

#include <fmt/format.h>

#include <chrono>
#include <cmath>

#include "CorvaneCore/Async.h"

namespace corvane {

namespace window_adapter_impl {

using platform::AXElement;
using platform::AXError;
using platform::Point;
using platform::Size;
namespace AX = platform::AX;

constexpr auto kListPause = std::chrono::milliseconds(250);
constexpr auto kAfterFirstPlace = std::chrono::milliseconds(600);
constexpr auto kAfterSet = std::chrono::milliseconds(120);
constexpr auto kRetryPause = std::chrono::milliseconds(300);
constexpr auto kProbeRecheck = std::chrono::milliseconds(80);

// Whole points, truncated toward zero, as every log line shows them.
std::string whole(double v) {
  if (!std::isfinite(v)) return "0";
  return std::to_string(static_cast<long long>(std::trunc(v)));
}
std::string sizeText(Size s) { return whole(s.width) + "x" + whole(s.height); }
int code(AXError e) { return static_cast<int>(e); }

bool agrees(Size a, Size b) {
  return std::fabs(a.width - b.width) <= WindowAdapter::tolerance &&
         std::fabs(a.height - b.height) <= WindowAdapter::tolerance;
}
bool still(Size a, Size b) { return std::fabs(a.width - b.width) <= 1 && std::fabs(a.height - b.height) <= 1; }

double fittedHeight(double aspect, double width) {
  return std::max(std::round(aspect * width), WindowAdapter::minimumHeight);
}

platform::AXResult<Point> readPoint(platform::Accessibility& ax, const AXElement& e) {
  auto r = ax.copyAttributeValue(e, AX::position);
  if (!r.ok()) return {r.error, {}};
  if (auto* p = std::get_if<Point>(&r.value)) return {AXError::success, *p};
  return {AXError::illegalArgument, {}};
}
platform::AXResult<Size> readSize(platform::Accessibility& ax, const AXElement& e) {
  auto r = ax.copyAttributeValue(e, AX::size);
  if (!r.ok()) return {r.error, {}};
  if (auto* s = std::get_if<Size>(&r.value)) return {AXError::success, *s};
  return {AXError::illegalArgument, {}};
}
// A missing or unreadable value reads as zero.
Point pointOrZero(platform::Accessibility& ax, const AXElement& e) { return readPoint(ax, e).value; }
Size sizeOrZero(platform::Accessibility& ax, const AXElement& e) { return readSize(ax, e).value; }

std::optional<std::string> readText(platform::Accessibility& ax, const AXElement& e, const char* attribute) {
  auto r = ax.copyAttributeValue(e, attribute);
  if (!r.ok()) return std::nullopt;
  if (auto* s = std::get_if<std::string>(&r.value)) return *s;
  return std::nullopt;
}
bool isStandard(platform::Accessibility& ax, const AXElement& e) {
  return readText(ax, e, AX::subrole) == std::string(AX::standardWindowSubrole);
}
bool isMinimized(platform::Accessibility& ax, const AXElement& e) {
  auto r = ax.copyAttributeValue(e, AX::minimized);
  if (!r.ok()) return false;
  if (auto* b = std::get_if<bool>(&r.value)) return *b;
  return false;
}

// A value that cannot be made is a failed set, as the system answers it.
AXError setPosition(platform::Accessibility& ax, const AXElement& e, Point p) {
  if (!std::isfinite(p.x) || !std::isfinite(p.y)) return AXError::failure;
  return ax.setAttributeValue(e, AX::position, p);
}
AXError setSize(platform::Accessibility& ax, const AXElement& e, Size s) {
  if (!std::isfinite(s.width) || !std::isfinite(s.height)) return AXError::failure;
  return ax.setAttributeValue(e, AX::size, s);
}

}  // namespace window_adapter_impl

using namespace window_adapter_impl;

// --- the size cache and the verdict ---

void WindowAdapter::WindowSizeCache::note(platform::Size asked, platform::Size landed) {
  std::erase_if(accepted, [&](const Entry& e) { return e.asked == asked; });
  accepted.push_back({asked, landed});
}

std::optional<platform::Size> WindowAdapter::WindowSizeCache::landing(platform::Size wanted,
                                                                     platform::Size current) const {
  for (const auto& e : accepted) {
    if (e.asked == wanted) return e.landed == current ? std::optional(e.landed) : std::nullopt;
  }
  return std::nullopt;
}

WindowAdapter::ShapeVerdict WindowAdapter::shapeVerdict(platform::Size wanted, platform::Size landed) {
  if (landed.width > wanted.width + tolerance) return {false, landed.width};
  const bool own = std::fabs(landed.height - wanted.height) > tolerance || landed.width < wanted.width - tolerance;
  return {own, std::nullopt};
}

// --- construction and plain reads ---

WindowAdapter::WindowAdapter(Shape shape) { setShape(shape); }

WindowAdapter::WindowAdapter(std::shared_ptr<platform::Accessibility> accessibility,
                             std::shared_ptr<platform::Workspace> workspace)
    : ax_(std::move(accessibility)), workspace_(std::move(workspace)) {}

void WindowAdapter::log(const std::string& line) const {
  if (onLog) onLog(line);
}

int32_t WindowAdapter::processId() const {
  return state_.read([](const State& s) { return s.pid; });
}
std::optional<double> WindowAdapter::learnedMinimumWidth() const {
  return state_.read([](const State& s) { return s.minimumWidth; });
}
bool WindowAdapter::hasFixedWidth() const {
  return state_.read([](const State& s) { return s.widthFixed; });
}
bool WindowAdapter::keepsOwnShape() const {
  return state_.read([](const State& s) { return s.ownShape; });
}
bool WindowAdapter::isResizable() const {
  return state_.read([](const State& s) { return s.sizeSettable; });
}
std::optional<platform::Size> WindowAdapter::trafficLightCluster() const {
  return state_.read([](const State& s) { return s.measuredTrafficLights; });
}
std::optional<platform::Rect> WindowAdapter::savedFrame() const {
  return state_.read([](const State& s) -> std::optional<platform::Rect> {
    if (!s.saved) return std::nullopt;
    return platform::Rect{s.saved->position.x, s.saved->position.y, s.saved->size.width, s.saved->size.height};
  });
}
std::optional<platform::AXElement> WindowAdapter::savedElement() const {
  return state_.read([](const State& s) -> std::optional<platform::AXElement> {
    if (!s.saved) return std::nullopt;
    return s.saved->element;
  });
}
std::optional<platform::Rect> WindowAdapter::adaptedArea() const {
  return state_.read([](const State& s) { return s.adaptedTarget; });
}
platform::Point WindowAdapter::homePoint() const {
  return state_.read([](const State& s) { return s.home; });
}
WindowAdapter::WindowSizeCache WindowAdapter::sizeCache() const {
  return state_.read([](const State& s) { return s.sizes; });
}

WindowAdapter::Shape WindowAdapter::shape() const {
  return state_.read([](const State& s) { return Shape{s.ownShape, s.minimumWidth, s.widthFixed}; });
}
void WindowAdapter::setShape(Shape shape) {
  state_.with([&](State& s) {
    s.ownShape = shape.ownShape;
    s.minimumWidth = shape.minimumWidth;
    s.widthFixed = shape.widthFixed;
  });
}

std::optional<platform::Rect> WindowAdapter::currentFrame() const {
  auto element = savedElement();
  if (!element || !ax_) return std::nullopt;
  auto p = readPoint(*ax_, *element);
  if (!p.ok()) return std::nullopt;
  const auto s = sizeOrZero(*ax_, *element);
  return platform::Rect{p.value.x, p.value.y, s.width, s.height};
}

std::optional<double> WindowAdapter::currentWidth() const {
  auto element = savedElement();
  if (!element || !ax_) return std::nullopt;
  return sizeOrZero(*ax_, *element).width;
}

double WindowAdapter::clamped(double width) const { return std::max(width, learnedMinimumWidth().value_or(0)); }

void WindowAdapter::seed(std::optional<double> minimum, bool fixed, double above) {
  state_.with([&](State& s) {
    if (minimum && *minimum > above + tolerance) s.minimumWidth = *minimum;
    s.widthFixed = fixed;
  });
}

void WindowAdapter::shiftHome(double dx, double dy) {
  state_.with([&](State& s) {
    s.home = {s.home.x + dx, s.home.y + dy};
    if (s.adaptedTarget) s.adaptedTarget = s.adaptedTarget->offsetBy(dx, dy);
  });
}

// --- acting without waits ---

bool WindowAdapter::restore() {
  auto saved = state_.with([](State& s) {
    auto taken = s.saved;
    s.saved.reset();
    s.adaptedTarget.reset();
    return taken;
  });
  if (!saved) return true;
  if (!ax_) return false;
  const bool moved = setPosition(*ax_, saved->element, saved->position) == AXError::success;
  const bool sized = setSize(*ax_, saved->element, saved->size) == AXError::success;
  return moved && sized;
}

std::optional<double> WindowAdapter::returnHome() {
  auto element = savedElement();
  if (!element || !ax_) return std::nullopt;
  const auto home = homePoint();
  auto p = readPoint(*ax_, *element);
  if (!p.ok()) return std::nullopt;
  if (std::fabs(p.value.x - home.x) <= tolerance) return std::nullopt;
  if (setPosition(*ax_, *element, {home.x, p.value.y}) != AXError::success) return std::nullopt;
  return p.value.x - home.x;
}

bool WindowAdapter::place(const platform::Rect& frame) {
  auto element = savedElement();
  if (!element || !ax_) return false;
  const bool moved = setPosition(*ax_, *element, frame.origin()) == AXError::success;
  const bool sized = setSize(*ax_, *element, frame.size()) == AXError::success;
  return moved && sized;
}

void WindowAdapter::raise() {
  auto element = savedElement();
  if (!element || !ax_) return;
  ax_->performAction(*element, AX::raise);
  if (workspace_) workspace_->activate(processId());
}

// --- queries over an app's windows ---

std::vector<platform::AXElement> WindowAdapter::windowsNow(platform::Accessibility& ax, int32_t pid) {
  const auto app = ax.applicationElement(pid);
  ax.setMessagingTimeout(app, 1.0);
  auto r = ax.copyAttributeValue(app, AX::windows);
  if (!r.ok()) return {};
  if (auto* list = std::get_if<std::vector<AXElement>>(&r.value)) return *list;
  return {};
}

boost::asio::awaitable<WindowAdapter::WindowList> WindowAdapter::axWindows(platform::Accessibility& ax,
                                                                           int32_t pid) {
  const auto app = ax.applicationElement(pid);
  WindowList out;
  for (int read = 0; read < windowListReads; ++read) {
    if (read > 0) co_await after(kListPause);
    auto r = ax.copyAttributeValue(app, AX::windows);
    out.error = r.error;
    out.windows.clear();
    if (!r.ok()) continue;
    if (auto* list = std::get_if<std::vector<AXElement>>(&r.value)) out.windows = *list;
    if (!out.windows.empty()) break;
  }
  co_return out;
}

std::vector<WindowAdapter::Candidate> WindowAdapter::ranked(platform::Accessibility& ax,
                                                            const std::vector<platform::AXElement>& windows,
                                                            const std::string& title, platform::Size size) {
  std::vector<Candidate> out;
  out.reserve(windows.size());
  for (const auto& w : windows) {
    const auto windowTitle = readText(ax, w, AX::title);
    const auto s = sizeOrZero(ax, w);
    const double distance = std::fabs(s.width - size.width) + std::fabs(s.height - size.height);
    out.push_back({w, distance, !title.empty() && windowTitle == title});
  }
  return out;
}

std::optional<WindowAdapter::Candidate> WindowAdapter::closest(const std::vector<Candidate>& candidates) {
  std::optional<Candidate> best;
  for (const auto& c : candidates) {
    if (!best || c.distance < best->distance || (c.distance == best->distance && c.titleMatches && !best->titleMatches))
      best = c;
  }
  return best;
}

boost::asio::awaitable<bool> WindowAdapter::isStandardWindow(platform::Accessibility& ax, int32_t pid,
                                                             std::string title, platform::Size size) {
  const auto list = co_await axWindows(ax, pid);
  const auto best = closest(ranked(ax, list.windows, title, size));
  co_return best && best->distance <= matchDistance && isStandard(ax, best->element);
}

bool WindowAdapter::isMinimizedStandardWindow(platform::Accessibility& ax,
                                              const std::vector<platform::AXElement>& windows, int64_t id) {
  for (const auto& w : windows) {
    if (static_cast<int64_t>(ax.windowNumber(w)) != id) continue;
    return isStandard(ax, w) && isMinimized(ax, w);
  }
  return false;
}

bool WindowAdapter::isMinimizedStandardWindow(platform::Accessibility& ax,
                                              const std::vector<platform::AXElement>& windows,
                                              const std::string& title, platform::Size size) {
  const auto best = closest(ranked(ax, windows, title, size));
  if (!best || best->distance > matchDistance || !isStandard(ax, best->element)) return false;
  return isMinimized(ax, best->element);
}

bool WindowAdapter::isMinimizedStandardWindow(platform::Accessibility& ax, int32_t pid, const std::string& title,
                                              platform::Size size) {
  return isMinimizedStandardWindow(ax, windowsNow(ax, pid), title, size);
}

std::optional<platform::Size> WindowAdapter::size(platform::Accessibility& ax, const platform::AXElement& window) {
  auto r = readSize(ax, window);
  if (!r.ok()) return std::nullopt;
  return r.value;
}

std::optional<platform::Size> WindowAdapter::measureTrafficLights(platform::Accessibility& ax,
                                                                  const platform::AXElement& window) {
  const auto origin = pointOrZero(ax, window);
  std::optional<platform::Size> out;
  for (const char* attribute : {AX::closeButton, AX::minimizeButton, AX::zoomButton}) {
    auto r = ax.copyAttributeValue(window, attribute);
    if (!r.ok()) continue;
    auto* button = std::get_if<AXElement>(&r.value);
    if (!button) continue;
    const auto p = pointOrZero(ax, *button);
    const auto s = sizeOrZero(ax, *button);
    if (!(s.width > 0)) continue;
    const double right = p.x + s.width - origin.x;
    const double bottom = p.y + s.height - origin.y;
    if (!out) out = platform::Size{right, bottom};
    else out = platform::Size{std::max(out->width, right), std::max(out->height, bottom)};
  }
  return out;
}

// --- finding and fitting ---

boost::asio::awaitable<std::optional<platform::AXElement>> WindowAdapter::findWindow(int32_t pid,
                                                                                     std::optional<int64_t> windowId,
                                                                                     const std::string& title,
                                                                                     platform::Size size) {
  auto& ax = *ax_;
  const auto list = co_await axWindows(ax, pid);
  if (list.windows.empty()) {
    if (onLog) log("AX não listou janelas do pid " + std::to_string(pid) + " (erro " + std::to_string(code(list.error)) + ")");
    co_return std::nullopt;
  }
  if (windowId) {
    bool anyNumbered = false;
    for (const auto& w : list.windows) {
      const auto number = ax.windowNumber(w);
      if (static_cast<int64_t>(number) == *windowId) co_return w;
      if (number != 0) anyNumbered = true;
    }
    if (anyNumbered) {
      if (onLog)
        log("janela " + std::to_string(*windowId) +
            " não existe mais no AX · nenhuma outra é movida no lugar dela");
      co_return std::nullopt;
    }
    if (onLog) log("janela " + std::to_string(*windowId) + " sem id no AX · procurando por título e tamanho");
  }
  std::vector<AXElement> pool;
  for (const auto& w : list.windows)
    if (isStandard(ax, w)) pool.push_back(w);
  const auto dropped = list.windows.size() - pool.size();
  if (dropped > 0 && onLog)
    log(std::to_string(dropped) + " janela(s) AX auxiliar(es) ignorada(s) (subrole não é AXStandardWindow)");
  if (pool.empty()) pool = list.windows;

  const auto candidates = ranked(ax, pool, title, size);
  const auto best = closest(candidates);
  if (best && best->distance <= matchDistance) co_return best->element;

  if (onLog) {
    std::string sizes;
    for (const auto& c : candidates) {
      if (!sizes.empty()) sizes += ' ';
      sizes += sizeText(sizeOrZero(ax, c.element));
    }
    log("nenhuma janela AX com tamanho " + sizeText(size) + "; candidatas: " + sizes);
  }
  for (const auto& c : candidates)
    if (c.titleMatches) co_return c.element;
  co_return list.windows.front();
}

boost::asio::awaitable<std::optional<platform::Rect>> WindowAdapter::adapt(int32_t pid,
                                                                           std::optional<int64_t> windowId,
                                                                           std::string title, platform::Size size,
                                                                           platform::Rect target,
                                                                           platform::Rect within) {
  if (!ax_) co_return std::nullopt;
  auto& ax = *ax_;
  const auto found = co_await findWindow(pid, windowId, title, size);
  if (!found) co_return std::nullopt;
  const auto window = *found;

  const auto ownSize = sizeOrZero(ax, window);
  const auto ownPosition = pointOrZero(ax, window);
  const auto lights = measureTrafficLights(ax, window);
  const auto settable = ax.isAttributeSettable(window, AX::size);
  // Only a query that answers "no" makes the window fixed-size; a failed one does not.
  const bool fixedSize = settable.ok() && !settable.value;

  state_.with([&](State& s) {
    s.saved = Saved{window, ownSize, ownPosition};
    s.adaptedTarget = within;
    s.home = target.origin();
    s.pid = pid;
    s.measuredTrafficLights = lights;
    s.sizeSettable = !fixedSize;
  });

  const auto pos1 = setPosition(ax, window, target.origin());
  co_await after(kAfterFirstPlace);
  AXError sizeError = AXError::success;
  if (fixedSize) {
    if (onLog) log("janela de tamanho fixo " + sizeText(ownSize) + " · só posicionada");
  } else {
    sizeError = setSize(ax, window, target.size());
    co_await after(kAfterSet);
  }
  const auto pos2 = setPosition(ax, window, target.origin());
  co_await after(kAfterSet);

  if (!fixedSize) {
    for (int round = 1; round <= adaptRetryRounds; ++round) {
      if (sizeError == AXError::success && agrees(sizeOrZero(ax, window), target.size())) continue;
      co_await after(kRetryPause);
      sizeError = setSize(ax, window, target.size());
      co_await after(kAfterSet);
      setPosition(ax, window, target.origin());
      if (onLog)
        log("AX size retry " + std::to_string(round) + ": set=" + std::to_string(code(sizeError)) + " now " +
            sizeText(sizeOrZero(ax, window)));
    }
  }

  const auto posRead = readPoint(ax, window).error;
  const auto sizeRead = readSize(ax, window).error;
  if (onLog)
    log("AX set pos=" + std::to_string(code(pos1)) + " size=" + std::to_string(code(sizeError)) +
        " pos2=" + std::to_string(code(pos2)) + " | get pos=" + std::to_string(code(posRead)) +
        " size=" + std::to_string(code(sizeRead)) + " (0=ok, -25204=invalid element, -25205=cannot complete)");

  const auto now = sizeOrZero(ax, window);
  noteShape(target.size(), now);
  const auto at = pointOrZero(ax, window);
  co_return platform::Rect{at.x, at.y, now.width, now.height};
}

boost::asio::awaitable<std::optional<platform::Rect>> WindowAdapter::applyViewport(double aspect) {
  struct Read {
    std::optional<Saved> saved;
    std::optional<platform::Rect> area;
    bool settable = true;
  };
  const auto read = state_.read([](const State& s) { return Read{s.saved, s.adaptedTarget, s.sizeSettable}; });
  if (!ax_ || !read.saved || !read.area || !(aspect > 0)) co_return std::nullopt;
  if (!read.settable) co_return currentFrame();
  auto& ax = *ax_;
  const auto window = read.saved->element;

  const auto top = pointOrZero(ax, window).y;
  const auto current = sizeOrZero(ax, window);
  const double room = read.area->y + read.area->height - top;
  const double targetHeight = std::min(fittedHeight(aspect, current.width), room);
  const Size asked{current.width, targetHeight};

  Size result = current;
  const auto cached = state_.read([&](const State& s) { return s.sizes.landing(asked, current); });
  if (cached) {
    result = *cached;
  } else if (std::fabs(current.height - targetHeight) > tolerance) {
    setSize(ax, window, asked);
    result = sizeOrZero(ax, window);
    for (int round = 0; round < settleRounds; ++round) {
      if (std::fabs(result.height - targetHeight) <= tolerance) break;
      co_await after(kRetryPause);
      setSize(ax, window, asked);
      const auto next = sizeOrZero(ax, window);
      const bool stopped = still(next, result);
      result = next;
      if (stopped) break;
    }
  }

  if (onLog) log(fmt::format("viewport proporção {:.3f} → janela {}", aspect, sizeText(result)));
  noteShape(asked, result);
  const auto at = pointOrZero(ax, window);
  co_return platform::Rect{at.x, at.y, result.width, result.height};
}

boost::asio::awaitable<platform::Size> WindowAdapter::settle(const platform::AXElement& window, platform::Size to) {
  auto& ax = *ax_;
  setSize(ax, window, to);
  auto reading = sizeOrZero(ax, window);
  for (int round = 0; round < settleRounds; ++round) {
    if (agrees(reading, to)) break;
    co_await after(kRetryPause);
    setSize(ax, window, to);
    const auto next = sizeOrZero(ax, window);
    const bool stopped = still(next, reading);
    reading = next;
    if (stopped) break;
  }
  co_return reading;
}

boost::asio::awaitable<std::optional<platform::Rect>> WindowAdapter::applyWidth(double width, double aspect,
                                                                                bool refitsWider) {
  struct Read {
    std::optional<Saved> saved;
    std::optional<platform::Rect> area;
    bool settable = true;
    std::optional<double> minimum;
    platform::Point home;
  };
  const auto read = state_.read(
      [](const State& s) { return Read{s.saved, s.adaptedTarget, s.sizeSettable, s.minimumWidth, s.home}; });
  if (!ax_ || !read.saved || !read.area || !(aspect > 0)) co_return std::nullopt;
  if (!read.settable) co_return currentFrame();
  auto& ax = *ax_;
  const auto window = read.saved->element;

  const double w = std::max(width, read.minimum.value_or(0));
  const auto top = pointOrZero(ax, window).y;
  const double room = read.area->y + read.area->height - top;
  const double h = std::min(fittedHeight(aspect, w), room);
  const Size asked{w, h};

  setPosition(ax, window, {read.home.x, top});

  const auto current = sizeOrZero(ax, window);
  const auto cached = state_.read([&](const State& s) { return s.sizes.landing(asked, current); });
  Size landed;
  if (cached) {
    landed = *cached;
  } else {
    landed = co_await settle(window, asked);
  }

  const double refit = fittedHeight(aspect, landed.width);
  if (landed.width < w - tolerance) {
    setSize(ax, window, {landed.width, std::min(refit, room)});
    landed = sizeOrZero(ax, window);
  } else if (landed.width > w + tolerance && refitsWider) {
    co_return co_await refitWider(window, asked, landed, {landed.width, std::min(refit, room)});
  }

  if (onLog) log("largura " + whole(w) + " → janela " + sizeText(landed));
  noteShape(asked, landed);
  const auto at = pointOrZero(ax, window);
  co_return platform::Rect{at.x, at.y, landed.width, landed.height};
}

boost::asio::awaitable<std::optional<platform::Rect>> WindowAdapter::refitWider(const platform::AXElement& window,
                                                                                platform::Size asked,
                                                                                platform::Size first,
                                                                                platform::Size to) {
  noteShape(asked, first);
  const auto settled = co_await settle(window, to);
  const bool own = !agrees(settled, to);
  state_.with([&](State& s) {
    s.ownShape = own;
    s.sizes.note(to, settled);
  });
  if (onLog)
    log("largura " + whole(asked.width) + " → janela " + sizeText(first) + " → altura refeita " + sizeText(settled) +
        (own ? " · ficou com o tamanho dela" : ""));
  const auto at = pointOrZero(*ax_, window);
  co_return platform::Rect{at.x, at.y, settled.width, settled.height};
}

void WindowAdapter::noteShape(platform::Size wanted, platform::Size landed) {
  const auto verdict = shapeVerdict(wanted, landed);
  state_.with([&](State& s) {
    s.ownShape = verdict.keepsOwnShape;
    if (verdict.minimumWidth) s.minimumWidth = verdict.minimumWidth;
    s.sizes.note(wanted, landed);
  });
  if (!onLog) return;
  if (verdict.keepsOwnShape)
    log("janela ficou com o tamanho dela: pedi " + sizeText(wanted) + ", ficou " + sizeText(landed));
  if (verdict.minimumWidth)
    log("largura mínima da janela: " + whole(*verdict.minimumWidth) + " pt (pedi " + whole(wanted.width) + ")");
}

boost::asio::awaitable<std::optional<double>> WindowAdapter::probeMinimumWidth(double width) {
  const auto read = state_.read([](const State& s) { return std::pair(s.saved, s.sizeSettable); });
  if (!ax_ || !read.first || !read.second) co_return std::nullopt;
  auto& ax = *ax_;
  const auto window = read.first->element;
  const auto before = sizeOrZero(ax, window);
  setSize(ax, window, {width, before.height});
  double measured = sizeOrZero(ax, window).width;
  if (measured > width + tolerance) {
    co_await after(kProbeRecheck);
    measured = sizeOrZero(ax, window).width;
  }
  const auto settled = co_await settle(window, before);
  if (!agrees(settled, before) && onLog)
    log("medição da largura: a janela não voltou a " + sizeText(before) + ", ficou " + sizeText(settled));
  co_return measured;
}

}  // namespace corvane
