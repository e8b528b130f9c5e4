#include "CorvaneEngine/Capture/ScreenCapturer.h"

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <utility>

#include "CorvaneEngine/Capture/PlatformAnswer.h"
#include "CorvaneCore/Adapt/CaptureWidth.h"
#include "CorvaneCore/Async.h"
#include "CorvaneCore/Format.h"
#include "CorvaneEngine/Capture/SharingBadge.h"

namespace corvane {

namespace asio = boost::asio;
using platform::ContentFilter;
using platform::Rect;

std::string CaptureFailure::description() const {
  if (auto* e = std::get_if<CaptureError>(&reason)) {
    switch (*e) {
      case CaptureError::noDisplay: return "noDisplay";
      case CaptureError::noWindow: return "noWindow";
      case CaptureError::noStream: return "noStream";
    }
  }
  return std::get<platform::PlatformError>(reason).description;
}

namespace {

// Suspends until the platform calls its completion, then resumes on the
// caller's executor. Plain functions (not coroutines) returning the awaitable,
// so no temporary lives in a coroutine frame of their own.
using StartDone = std::function<void(platform::DoneCompletion)>;

asio::awaitable<std::optional<platform::PlatformError>> awaitDone(StartDone start) {
  return asio::async_initiate<decltype(asio::use_awaitable), void(std::optional<platform::PlatformError>)>(
      [](auto handler, StartDone begin) {
        auto h = std::make_shared<decltype(handler)>(std::move(handler));
        begin([h](std::optional<platform::PlatformError> e) {
          auto ex = asio::get_associated_executor(*h);
          asio::post(ex, [h, e]() mutable { std::move(*h)(std::move(e)); });
        });
      },
      asio::use_awaitable, std::move(start));
}

const platform::Attachment* attachment(const platform::FrameSample& s, const char* key) {
  if (!s.attachments) return nullptr;
  auto it = s.attachments->find(key);
  return it == s.attachments->end() ? nullptr : &it->second;
}

std::optional<double> numberOf(const platform::Attachment* a) {
  if (!a) return std::nullopt;
  if (auto* i = std::get_if<int64_t>(a)) return double(*i);
  if (auto* d = std::get_if<double>(a)) return *d;
  return std::nullopt;
}

// A missing status or dirty list counts as fresh; an empty dirty list does not.
bool hasFreshContent(const platform::FrameSample& s) {
  if (auto* st = attachment(s, platform::kFrameInfoStatus)) {
    if (auto* v = std::get_if<int64_t>(st)) {
      if (*v != int64_t(platform::FrameStatus::complete) && *v != int64_t(platform::FrameStatus::started))
        return false;
    }
  }
  if (auto* d = attachment(s, platform::kFrameInfoDirtyRects)) {
    auto* list = std::get_if<std::vector<std::optional<Rect>>>(d);
    return list && !list->empty();
  }
  return true;
}

std::optional<std::vector<Rect>> dirtyRects(const platform::FrameSample& s) {
  auto* d = attachment(s, platform::kFrameInfoDirtyRects);
  if (!d) return std::nullopt;
  auto* list = std::get_if<std::vector<std::optional<Rect>>>(d);
  if (!list || list->empty()) return std::nullopt;
  std::vector<Rect> out;
  for (const auto& r : *list)
    if (r) out.push_back(*r);
  return out;
}

bool byteIdentical(const CaptureBuffer& a, const CaptureBuffer& b) {
  if (a.width() != b.width() || a.height() != b.height() || a.pixelFormat() != b.pixelFormat() || a.planar() ||
      b.planar())
    return false;
  const uint8_t* pa = a.base();
  const uint8_t* pb = b.base();
  if (!pa || !pb) return false;
  const size_t n = size_t(std::min({a.width() * 4, a.bytesPerRow(), b.bytesPerRow()}));
  // Rows without padding on both sides: one comparison over the whole picture.
  if (size_t(a.bytesPerRow()) == n && size_t(b.bytesPerRow()) == n)
    return std::memcmp(pa, pb, n * size_t(a.height())) == 0;
  for (int y = 0; y < a.height(); ++y)
    if (std::memcmp(pa + size_t(y) * size_t(a.bytesPerRow()), pb + size_t(y) * size_t(b.bytesPerRow()), n) != 0)
      return false;
  return true;
}

std::vector<Rect> visibleChanges(const CaptureBuffer& earlier, const CaptureBuffer& now,
                                 const std::optional<std::vector<Rect>>& within) {
  std::vector<Rect> whole{Rect{0, 0, double(now.width()), double(now.height())}};
  if (earlier.width() == now.width() && earlier.height() == now.height() && earlier.isBGRA() && now.isBGRA()) {
    const uint8_t* a = earlier.base();
    const uint8_t* b = now.base();
    if (a && b)
      return FrameDiff::changedRects(a, size_t(earlier.bytesPerRow()), b, size_t(now.bytesPerRow()), now.width(),
                                     now.height(), within);
  }
  if (ScreenCapturer::isDebugging())
    std::fprintf(stderr, "livro: quadro inteiro · quadros incomparáveis (%dx%d vs %dx%d)\n", earlier.width(),
                 earlier.height(), now.width(), now.height());
  return whole;
}

std::string describe(const platform::Attachment& a) {
  std::ostringstream o;
  std::visit(
      [&](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, std::monostate>) o << "nil";
        else if constexpr (std::is_same_v<V, int64_t>) o << v;
        else if constexpr (std::is_same_v<V, double>) o << v;
        else if constexpr (std::is_same_v<V, std::string>) o << v;
        else if constexpr (std::is_same_v<V, Rect>) o << "(" << v.x << ", " << v.y << ", " << v.width << ", " << v.height << ")";
        else o << "list";
      },
      a);
  return o.str();
}

std::string captureCut(std::string s, size_t n) {
  if (s.size() > n) s.resize(n);  // diagnostic only: a cut inside a UTF-8 sequence is harmless here
  return s;
}

int16_t toPcm(float s) {
  float v = s < 1.0f ? std::max(s, -1.0f) * 32767.0f : 32767.0f;
  return int16_t(std::trunc(v));
}

}  // namespace

// ---------------------------------------------------------------- construction

std::shared_ptr<ScreenCapturer> ScreenCapturer::make(asio::io_context& ctx, const platform::Platform& mac) {
  return std::shared_ptr<ScreenCapturer>(new ScreenCapturer(ctx, mac));
}

ScreenCapturer::ScreenCapturer(asio::io_context& ctx, const platform::Platform& mac)
    : ctx_(ctx),
      mac_(mac),
      queue_(std::make_unique<SerialQueue>(ctx, "corvane.capture")),
      audioQueue_(std::make_unique<SerialQueue>(ctx, "corvane.audio")),
      badgeQueue_(std::make_unique<SerialQueue>(ctx, "corvane.badge", QueuePriority::utility)) {}

ScreenCapturer::~ScreenCapturer() = default;

bool ScreenCapturer::isDebugging() {
  static const bool on = [] {
    const char* v = std::getenv("CORVANE_DEBUG_CAPTURE");
    return v && std::string(v) == "1";
  }();
  return on;
}

void ScreenCapturer::log(const std::string& line) {
  auto fn = onLog_.get();
  if (fn) fn(line);
}

CaptureStats ScreenCapturer::takeStats() { return stats_.exchange(CaptureStats{}); }

bool ScreenCapturer::onCaptureQueue() const { return queue_->executor().running_in_this_thread(); }

void ScreenCapturer::acceptFill() {
  fillRun_.with([](FrameFill::Run& r) { r = r.accepted(); });
}

int ScreenCapturer::captureHeight(int width, double sourceWidth, double sourceHeight) {
  double h = std::round(double(width) / std::max(sourceWidth, 1.0) * sourceHeight);
  if (!(h >= 3)) return 2;  // also a NaN or negative height
  auto n = int64_t(std::min(h, 1e9));
  return int(n - n % 2);
}

platform::StreamConfiguration ScreenCapturer::configuration(int width, int height, std::optional<Rect> sourceRect,
                                                            int fps, bool showsCursor) {
  platform::StreamConfiguration c;
  c.width = width;
  c.height = height;
  c.sourceRect = sourceRect;
  // 90 % of the frame period, on the framework's 600000 timescale.
  const int64_t ticks = std::llround(0.9 / double(std::max(fps, 1)) * 600000.0);
  c.minimumFrameInterval = std::chrono::duration_cast<HostClock::duration>(
      std::chrono::duration<int64_t, std::ratio<1, 600000>>(ticks));
  c.queueDepth = queueDepth;
  c.showsCursor = showsCursor;
  c.pixelFormat = platform::kPixelFormat32BGRA;
  c.capturesAudio = true;
  c.sampleRate = 48000;
  c.channelCount = 2;
  c.excludesCurrentProcessAudio = true;
  return c;
}

std::optional<Rect> ScreenCapturer::compositeSource() const {
  auto c = composite_.get();
  if (!c) return std::nullopt;
  return c->region.sourceRect;
}

// ---------------------------------------------------------------- starting

asio::awaitable<CaptureResult<platform::ShareableContent>> ScreenCapturer::shareableContent(bool excludingDesktop) {
  auto sc = mac_.screenCapture;
  PlatformStart<platform::ShareableContent> ask = [sc, excludingDesktop](platform::Completion<platform::ShareableContent> done) {
    sc->shareableContent(excludingDesktop, true, std::move(done));
  };
  auto r = co_await platformAnswer<platform::ShareableContent>(std::move(ask));
  if (!*r) co_return r->error();
  co_return r->value();
}

asio::awaitable<CaptureResult<PixelSize>> ScreenCapturer::startDisplay(std::optional<platform::DisplayID> id,
                                                                       int width, int fps) {
  auto self = shared_from_this();
  auto content = co_await shareableContent(false);
  if (!content) co_return content.failure();
  const auto& displays = content.value().displays;
  if (displays.empty()) co_return CaptureError::noDisplay;
  auto it = std::find_if(displays.begin(), displays.end(), [&](auto& d) { return id && d.displayID == *id; });
  const platform::ShareableDisplay& d = it != displays.end() ? *it : displays.front();
  bounds_.set(mac_.displays->bounds(d.displayID));
  ContentFilter filter;
  filter.kind = ContentFilter::Kind::displayExcludingWindows;
  filter.display = d.displayID;
  // A composite left by a failed start must not crop this capture.
  composite_.set(std::nullopt);
  co_return co_await startTail(filter, double(d.width), double(d.height), width, fps, false);
}

asio::awaitable<CaptureResult<PixelSize>> ScreenCapturer::startWindow(int64_t id, int width, int fps) {
  auto self = shared_from_this();
  auto content = co_await shareableContent(false);
  if (!content) co_return content.failure();
  const auto& windows = content.value().windows;
  auto it = std::find_if(windows.begin(), windows.end(), [&](auto& w) { return int64_t(w.windowID) == id; });
  if (it == windows.end()) co_return CaptureError::noWindow;
  bounds_.set(it->frame);
  ContentFilter filter;
  filter.kind = ContentFilter::Kind::desktopIndependentWindow;
  filter.window = it->windowID;
  composite_.set(std::nullopt);
  co_return co_await startTail(filter, std::trunc(it->frame.width), std::trunc(it->frame.height), width, fps, true);
}

asio::awaitable<CaptureResult<PixelSize>> ScreenCapturer::startScreenWindow(int64_t id, int width, int fps) {
  auto self = shared_from_this();
  auto content = co_await shareableContent(false);
  if (!content) co_return content.failure();
  const auto& c = content.value();
  auto it = std::find_if(c.windows.begin(), c.windows.end(), [&](auto& w) { return int64_t(w.windowID) == id; });
  if (it == c.windows.end()) co_return CaptureError::noWindow;
  const Rect frame = it->frame;
  const platform::Point centre{frame.midX(), frame.midY()};
  auto d = std::find_if(c.displays.begin(), c.displays.end(), [&](auto& x) { return x.frame.contains(centre); });
  if (d == c.displays.end())
    d = std::find_if(c.displays.begin(), c.displays.end(), [&](auto& x) { return x.frame.intersects(frame); });
  if (d == c.displays.end()) co_return CaptureError::noDisplay;
  const platform::DisplayID displayID = d->displayID;
  const Rect displayBounds = mac_.displays->bounds(displayID);
  CompositeSpec spec;
  spec.windowId = id;
  spec.pid = it->owningApplication ? it->owningApplication->processID : 0;
  spec.displayID = displayID;
  spec.region = CaptureRegion::started(frame, displayBounds.origin());
  spec.onlyWindow = true;
  const double sw = std::trunc(frame.width), sh = std::trunc(frame.height);
  const auto windowID = it->windowID;
  co_await stopIfNeeded();
  bounds_.set(frame);
  composite_.set(spec);
  ContentFilter filter;
  filter.kind = ContentFilter::Kind::displayIncludingWindows;
  filter.display = displayID;
  filter.windows = {windowID};
  co_return co_await startTail(filter, sw, sh, width, fps, true);
}

std::vector<platform::WindowNumber> ScreenCapturer::windowsToExclude(const platform::ShareableContent& content,
                                                                     const std::vector<int64_t>& excluding) const {
  std::vector<platform::WindowNumber> out;
  for (const auto& w : content.windows) {
    if (std::find(excluding.begin(), excluding.end(), int64_t(w.windowID)) != excluding.end()) {
      out.push_back(w.windowID);
    } else if (w.title && *w.title == zoomLabTitle) {
      continue;
    } else if (w.owningApplication && OwnApps::isOwn(w.owningApplication->bundleIdentifier)) {
      out.push_back(w.windowID);
    }
  }
  return out;
}

asio::awaitable<CaptureResult<PixelSize>> ScreenCapturer::startComposite(int64_t windowId, int64_t pid,
                                                                         std::optional<platform::DisplayID> displayID,
                                                                         std::vector<int64_t> excluding, int width,
                                                                         int fps) {
  auto self = shared_from_this();
  auto content = co_await shareableContent(false);
  if (!content) co_return content.failure();
  const auto& c = content.value();
  auto it = std::find_if(c.windows.begin(), c.windows.end(), [&](auto& w) { return int64_t(w.windowID) == windowId; });
  if (it == c.windows.end()) co_return CaptureError::noWindow;
  const Rect frame = it->frame;
  const platform::Point centre{frame.midX(), frame.midY()};
  auto d = displayID ? std::find_if(c.displays.begin(), c.displays.end(), [&](auto& x) { return x.displayID == *displayID; })
                     : std::find_if(c.displays.begin(), c.displays.end(), [&](auto& x) { return x.frame.contains(centre); });
  if (d == c.displays.end()) co_return CaptureError::noDisplay;
  auto app = std::find_if(c.applications.begin(), c.applications.end(),
                          [&](auto& a) { return int64_t(a.processID) == pid; });
  if (app == c.applications.end()) co_return CaptureError::noWindow;
  const platform::DisplayID did = d->displayID;
  CompositeSpec spec;
  spec.windowId = windowId;
  spec.pid = pid;
  spec.displayID = did;
  spec.region = CaptureRegion::started(frame, mac_.displays->bounds(did).origin());
  spec.excludedWindowIds = excluding;
  spec.onlyWindow = false;
  const double sw = std::trunc(frame.width), sh = std::trunc(frame.height);
  co_await stopIfNeeded();
  bounds_.set(frame);
  composite_.set(spec);
  ContentFilter filter;
  filter.kind = ContentFilter::Kind::displayIncludingApplications;
  filter.display = did;
  filter.applications = {app->processID};
  filter.exceptingWindows = windowsToExclude(c, excluding);
  co_return co_await startTail(filter, sw, sh, width, fps, false);
}

asio::awaitable<CaptureResult<PixelSize>> ScreenCapturer::startTail(ContentFilter filter, double sourceWidth,
                                                                    double sourceHeight, int width, int fps,
                                                                    bool checksFill) {
  co_await stopIfNeeded();
  checksFill_.set(checksFill);
  const int height = captureHeight(width, sourceWidth, sourceHeight);
  fps_.set(fps);
  auto config = configuration(width, height, compositeSource(), fps, cursorVisible_.get());

  std::weak_ptr<ScreenCapturer> weak = weak_from_this();
  auto identity = std::make_shared<std::atomic<uint64_t>>(0);
  platform::StreamHandlers handlers;
  handlers.onFrame = [weak](const platform::FrameSample& sample) {
    if (auto self = weak.lock())
      self->queue_->post([weak, sample] {
        if (auto s = weak.lock()) s->streamDidOutput(sample);
      });
  };
  handlers.onAudio = [weak](const platform::AudioSample& sample) {
    if (auto self = weak.lock())
      self->audioQueue_->post([weak, sample] {
        if (auto s = weak.lock()) s->streamDidOutputAudio(sample);
      });
  };
  handlers.onStop = [weak, identity](const platform::PlatformError& error) {
    if (auto self = weak.lock()) self->streamDidStop(identity->load(), error);
  };
  auto stream = mac_.screenCapture->makeStream(filter, config, std::move(handlers));
  if (!stream) co_return platform::PlatformError{"SCStreamErrorDomain", -3802, "The stream could not be made."};
  identity->store(stream->identity());
  currentFilter_.set(filter);
  if (auto err = stream->addOutput(platform::StreamOutputType::screen)) co_return *err;
  (void)stream->addOutput(platform::StreamOutputType::audio);  // without sound the pictures still run

  gate_.set(Gate::open(width, height));
  lastOpen_.set({width, height});
  liveStream_.set(stream->identity());
  StartDone begin = [stream](platform::DoneCompletion done) { stream->startCapture(std::move(done)); };
  auto err = co_await awaitDone(std::move(begin));
  if (err) {
    const uint64_t mine = stream->identity();
    liveStream_.with([&](std::optional<uint64_t>& l) {
      if (l == mine) l.reset();
    });
    co_return *err;
  }
  stream_.set(stream);
  co_return PixelSize{width, height};
}

// ---------------------------------------------------------------- stopping and changing

asio::awaitable<void> ScreenCapturer::stopIfNeeded() {
  auto self = shared_from_this();
  auto stream = stream_.get();
  if (!stream) co_return;
  const uint64_t mine = stream->identity();
  liveStream_.with([&](std::optional<uint64_t>& l) {
    if (l == mine) l.reset();
  });
  StartDone end = [stream](platform::DoneCompletion done) { stream->stopCapture(std::move(done)); };
  (void)co_await awaitDone(std::move(end));
  stream_.with([&](std::shared_ptr<platform::CaptureStream>& s) {
    if (s == stream) s.reset();
  });
  lastOpen_.set({0, 0});
  composite_.set(std::nullopt);
  badgeOffsets_.set({});
  history_.set({});
  lastDelivered_.set(std::nullopt);
  fillRun_.set(FrameFill::Run{});
}

asio::awaitable<WindowCapturer::Done> ScreenCapturer::refreshComposite(std::vector<int64_t> excluding) {
  auto self = shared_from_this();
  auto stream = stream_.get();
  auto comp = composite_.get();
  if (!stream || !comp || comp->onlyWindow) co_return std::nullopt;
  auto content = co_await shareableContent(false);
  if (!content) co_return content.failure();
  const auto& c = content.value();
  auto d = std::find_if(c.displays.begin(), c.displays.end(), [&](auto& x) { return x.displayID == comp->displayID; });
  if (d == c.displays.end()) co_return std::nullopt;
  auto app = std::find_if(c.applications.begin(), c.applications.end(),
                          [&](auto& a) { return int64_t(a.processID) == comp->pid; });
  if (app == c.applications.end()) co_return std::nullopt;
  ContentFilter filter;
  filter.kind = ContentFilter::Kind::displayIncludingApplications;
  filter.display = d->displayID;
  filter.applications = {app->processID};
  filter.exceptingWindows = windowsToExclude(c, excluding);
  StartDone change = [stream, filter](platform::DoneCompletion done) {
    stream->updateContentFilter(filter, std::move(done));
  };
  auto err = co_await awaitDone(std::move(change));
  if (err) co_return CaptureFailure{*err};
  composite_.with([&](std::optional<CompositeSpec>& cs) {
    if (cs) cs->excludedWindowIds = excluding;
  });
  // Stills show what the stream shows: a window left out of the pictures (a
  // menu the device draws itself) is left out of a still too.
  if (stream_.get() == stream) currentFilter_.set(filter);
  co_return std::nullopt;
}

asio::awaitable<WindowCapturer::Done> ScreenCapturer::update(std::shared_ptr<platform::CaptureStream> stream,
                                                             platform::StreamConfiguration config) {
  StartDone change = [stream, config](platform::DoneCompletion done) {
    stream->updateConfiguration(config, std::move(done));
  };
  auto err = co_await awaitDone(std::move(change));
  if (err) co_return CaptureFailure{*err};
  co_return std::nullopt;
}

asio::awaitable<CaptureResult<PixelSize>> ScreenCapturer::reconfigure(int width, int fps) {
  auto self = shared_from_this();
  const Rect frame = resizingTo_.get().value_or(bounds_.get());
  co_return co_await resize(frame, width, fps);
}

asio::awaitable<CaptureResult<PixelSize>> ScreenCapturer::resize(Rect frame, int width, int fps) {
  auto self = shared_from_this();
  const PixelSize noted = lastOpen_.get();
  const int notedFps = fps_.get();
  auto stream = stream_.get();
  if (!stream) {
    gate_.set(Gate::open(noted.width, noted.height));
    co_return CaptureError::noStream;
  }
  const int height = int(CaptureSize::height(frame.width, frame.height, width));
  auto comp = composite_.get();
  std::optional<CaptureRegion::Resize> rz;
  std::optional<Rect> source;
  if (comp) {
    rz = comp->region.proposingResize(frame, mac_.displays->bounds(comp->displayID));
    source = rz->requestedRect();
  }
  const auto wanted = configuration(width, height, source, fps, cursorVisible_.get());
  resizingTo_.set(frame);
  auto err = co_await update(stream, wanted);
  // Done with this frame, unless a newer resize took over meanwhile.
  resizingTo_.with([&](std::optional<Rect>& to) {
    if (to == frame) to.reset();
  });
  if (!err) {
    if (comp)
      composite_.with([&](std::optional<CompositeSpec>& c) {
        if (c && c->windowId == comp->windowId) c->region = rz->settled(true);
      });
    const Rect old = bounds_.exchange(frame);
    fps_.set(fps);
    lastOpen_.set({width, height});
    const bool sizeChanged = old.size() != frame.size();
    fillRun_.with([&](FrameFill::Run& r) { r = r.afterResize(sizeChanged); });
    gate_.set(Gate::open(width, height));
    // At a new size the stream may have sent its first picture before this completion came back; a
    // still window sends no other, so that one goes through now. At the same size nothing is lost: the
    // device still holds a picture of that size (a resumed stream starts from its keyframe).
    // It goes through on the capture queue, behind the pictures already queued there: run from here
    // it could pass beside a newer one and reach the engine after it, or tangle the frame history.
    const bool newSize = PixelSize{width, height} != noted;
    std::weak_ptr<ScreenCapturer> weak = weak_from_this();
    queue_->post([weak, newSize, width, height] {
      auto s = weak.lock();
      if (!s || s->gate_.get() != Gate::open(width, height)) return;  // muted or changed again meanwhile
      auto early = s->mutedSample_.exchange(std::nullopt);
      if (early && early->image && newSize && early->image->width == width && early->image->height == height)
        s->streamDidOutput(*early, true);
    });
    co_return PixelSize{width, height};
  }
  std::optional<Rect> rollback;
  if (rz) rollback = rz->rollbackRect();
  const auto previous = configuration(noted.width, noted.height, rollback, notedFps, cursorVisible_.get());
  (void)co_await update(stream, previous);
  fps_.set(notedFps);
  gate_.set(Gate::open(noted.width, noted.height));
  co_return *err;
}

asio::awaitable<void> ScreenCapturer::setCursorVisible(bool visible) {
  auto self = shared_from_this();
  if (cursorVisible_.exchange(visible) == visible) co_return;
  auto stream = stream_.get();
  const Gate g = gate_.get();
  if (!stream || liveStream_.get() != stream->identity() || g.muted) co_return;
  const auto config = configuration(g.width, g.height, compositeSource(), fps_.get(), visible);
  auto err = co_await update(stream, config);
  if (err) log("troca do cursor falhou: " + err->description());
}

void ScreenCapturer::streamDidStop(uint64_t identity, const platform::PlatformError& error) {
  bool mine = liveStream_.with([&](std::optional<uint64_t>& l) {
    if (l != identity) return false;
    l.reset();
    return true;
  });
  if (mine) log("captura parou sozinha: " + error.description);
}

asio::awaitable<CaptureResult<std::vector<WindowInfo>>> ScreenCapturer::listWindows() {
  auto self = shared_from_this();
  auto content = co_await shareableContent(true);
  if (!content) co_return content.failure();
  std::vector<WindowInfo> out;
  for (const auto& w : content.value().windows) {
    if (!w.owningApplication) continue;
    const auto& app = *w.owningApplication;
    const bool lab = w.title && *w.title == zoomLabTitle;
    if (!lab && (OwnApps::hiddenOwners().count(app.applicationName) || OwnApps::isOwn(app.bundleIdentifier)))
      continue;
    if (w.windowLayer != 0 || !(w.frame.width > 120) || !(w.frame.height > 80)) continue;
    WindowInfo info;
    info.id = int64_t(w.windowID);
    info.app = app.applicationName;
    info.title = w.title.value_or("");
    info.width = int64_t(w.frame.width);
    info.height = int64_t(w.frame.height);
    info.x = int64_t(w.frame.x);
    info.y = int64_t(w.frame.y);
    info.pid = app.processID;
    if (!app.bundleIdentifier.empty()) info.bundleId = app.bundleIdentifier;
    out.push_back(std::move(info));
  }
  co_return out;
}

// ---------------------------------------------------------------- stills

asio::awaitable<CaptureBuffer> ScreenCapturer::snapshot() {
  auto self = shared_from_this();
  auto filter = currentFilter_.get();
  if (!filter) co_return CaptureBuffer{};
  const Gate g = gate_.get();
  if (g.muted || g.width <= 0) co_return CaptureBuffer{};
  auto config = configuration(g.width, g.height, compositeSource(), fps_.get(), cursorVisible_.get());
  config.capturesAudio = false;
  auto sc = mac_.screenCapture;
  PlatformStart<platform::FrameSample> take = [sc, f = *filter, config](platform::Completion<platform::FrameSample> done) {
    sc->captureSample(f, config, std::move(done));
  };
  auto r = co_await platformAnswer<platform::FrameSample>(std::move(take));
  if (!*r) {
    log("captura avulsa falhou: " + r->error().description);
    co_return CaptureBuffer{};
  }
  if (!r->value().image) co_return CaptureBuffer{};
  CaptureBuffer still(r->value().image);
  coverStep(still);
  // The still may take the place of the last picture passed on; the stream's
  // next one is then judged against the still, which this side does not keep.
  history_.with([](FrameHistory& h) { h.stillSince = true; });
  co_return still;
}

// ---------------------------------------------------------------- sound

std::optional<std::vector<uint8_t>> ScreenCapturer::pcm16(const platform::AudioSample& sample) {
  const auto& f = sample.format;
  const uint32_t channels = f.channelsPerFrame;
  if (channels == 0 || !f.isFloat) return std::nullopt;
  const auto& buffers = sample.buffers;
  std::vector<uint8_t> out;
  if (f.isNonInterleaved) {
    if (buffers.size() < channels || !buffers[0]) return std::nullopt;
    const size_t frames = buffers[0]->size();
    if (frames == 0) return out;
    std::vector<int16_t> pcm(frames * channels, 0);
    for (uint32_t c = 0; c < channels; ++c) {
      if (!buffers[c]) continue;  // a channel without data stays silent
      // A channel shorter than the first is read only as far as it goes.
      const size_t n = std::min(frames, buffers[c]->size());
      const float* src = buffers[c]->data();
      for (size_t i = 0; i < n; ++i) pcm[i * channels + c] = toPcm(src[i]);
    }
    out.resize(pcm.size() * 2);
    std::memcpy(out.data(), pcm.data(), out.size());
    return out;
  }
  if (buffers.empty() || !buffers[0]) return std::nullopt;
  const auto& src = *buffers[0];
  out.resize(src.size() * 2);
  for (size_t i = 0; i < src.size(); ++i) {
    int16_t v = toPcm(src[i]);
    std::memcpy(out.data() + i * 2, &v, 2);
  }
  return out;
}

void ScreenCapturer::streamDidOutputAudio(const platform::AudioSample& sample) {
  auto fn = onAudio_.get();
  if (!fn) return;
  if (auto bytes = pcm16(sample)) fn(*bytes);
}

// ---------------------------------------------------------------- pictures

bool ScreenCapturer::keepsFill(const platform::FrameSample& sample, int w, int h) {
  if (!checksFill_.get()) return true;
  auto hook = onIncomplete_.get();
  if (!hook) return true;
  std::optional<Rect> content;
  if (auto* a = attachment(sample, platform::kFrameInfoContentRect))
    if (auto* r = std::get_if<Rect>(a)) content = *r;
  std::optional<double> scale = numberOf(attachment(sample, platform::kFrameInfoScaleFactor));
  const bool incomplete = FrameFill::isIncomplete(content, scale, bounds_.get().size(), w, h);
  const auto now = HostClock::wallNow();
  const auto verdict = fillRun_.with([&](FrameFill::Run& run) {
    auto [next, v] = run.noting(incomplete, now);
    run = next;
    return v;
  });
  switch (verdict) {
    case FrameFill::Verdict::keep: return true;
    case FrameFill::Verdict::dropFirst: {
      platform::Size covered{0, 0};
      if (content) covered = FrameFill::coveredPixels(*content, scale.value_or(1));
      log("quadro incompleto (" + std::to_string(std::lround(covered.width)) + "×" +
          std::to_string(std::lround(covered.height)) + " de " + std::to_string(w) + "×" + std::to_string(h) +
          ") · descartado");
      hook();
      return false;
    }
    case FrameFill::Verdict::drop: return false;
    case FrameFill::Verdict::keepStale:
      log("quadro incompleto há 2 s · deixado passar");
      return true;
  }
  return true;
}

void ScreenCapturer::coverStep(const CaptureBuffer& buffer) {
  auto offsets = badgeOffsets_.get();
  const platform::Size size = bounds_.get().size();
  if (!offsets.empty()) SharingBadge::cover(buffer, offsets, size);
  if (auto area = windowCover_.get()) SharingBadge::coverBeside(buffer, *area, size);
}

void ScreenCapturer::scanIfDue() {
  auto comp = composite_.get();
  if (!comp) return;
  const auto now = HostClock::now();
  const bool due = badgeScan_.with([&](BadgeScan& s) {
    if (s.isRunning || (s.last && now - *s.last < badgeScanSpacing)) return false;
    s.last = now;
    s.isRunning = true;
    return true;
  });
  if (!due) return;
  std::weak_ptr<ScreenCapturer> weak = weak_from_this();
  auto server = mac_.windowServer;
  const int64_t pid = comp->pid, windowId = comp->windowId;
  badgeQueue_->post([weak, server, pid, windowId] {
    auto rects = SharingBadge::offsets(SharingBadge::onScreenWindows(*server), pid, windowId);
    auto self = weak.lock();
    if (!self) return;
    self->queue_->post([weak, rects = std::move(rects), windowId]() mutable {
      if (auto s = weak.lock()) s->applyScan(std::move(rects), windowId);
    });
  });
}

void ScreenCapturer::applyScan(std::vector<Rect> rects, int64_t windowId) {
  badgeScan_.with([](BadgeScan& s) { s.isRunning = false; });
  auto comp = composite_.get();
  if (!comp || comp->windowId != windowId) return;
  auto previous = badgeOffsets_.exchange(rects);
  if (previous == rects) return;
  log("botão de compartilhamento do macOS na janela " + std::to_string(windowId) + " · " +
      (rects.empty() ? std::string("sumiu")
                     : "coberto com a cor da janela (" + std::to_string(rects.size()) + ")"));
  if (rects.empty()) return;
  CaptureBuffer last = history_.read([](const FrameHistory& h) { return h.previous; });
  const Gate g = gate_.get();
  if (!last || g.muted || g.width != last.width() || g.height != last.height()) return;
  // The encoder may still hold the last frame: paint a copy and hand that on.
  CaptureBuffer covered = last.copy();
  coverStep(covered);
  history_.with([&](FrameHistory& h) {
    if (h.previous.id() == last.id()) h.previous = covered;
  });
  if (auto fn = onFrame_.get()) fn(covered);
}

void ScreenCapturer::debugLine(const platform::FrameSample& sample, bool newSize, bool fresh) {
  const int64_t n = debugCount_.with([](int64_t& c) { return ++c; });
  if (!(n < 4 || n % 60 == 0)) return;
  std::string line = "quadro " + std::to_string(n) + " novoTamanho=" + (newSize ? "true" : "false") +
                     " fresco=" + (fresh ? "true" : "false") + " · ";
  if (sample.attachments) {
    bool leading = true;
    for (const auto& [key, value] : *sample.attachments) {  // std::map: sorted by key
      if (!std::exchange(leading, false)) line += " ";
      if (auto* list = std::get_if<std::vector<std::optional<Rect>>>(&value)) {
        std::string first;
        if (!list->empty())
          first = list->front() ? describe(platform::Attachment(*list->front())) : std::string("nil");
        std::replace(first.begin(), first.end(), '\n', ' ');
        line += key + "=[" + std::to_string(list->size()) + ": " + captureCut(first, 90) + "]";
      } else {
        line += key + "=" + captureCut(describe(value), 40);
      }
    }
  }
  log(line);
}

void ScreenCapturer::streamDidOutput(const platform::FrameSample& sample, bool replayed) {
  if (!sample.image) return;
  const auto started = HostClock::now();
  // A picture replayed from the shut gate was counted when the stream delivered it.
  if (!replayed) stats_.with([](CaptureStats& s) { ++s.delivered; });
  auto finish = [&] {
    const double ms = HostClock::seconds(HostClock::now() - started) * 1000.0;
    stats_.with([&](CaptureStats& s) { s.handling = s.handling.noting(ms); });
  };
  const Gate g = gate_.get();
  const auto& img = *sample.image;
  if (g.muted) mutedSample_.set(sample);
  if (g.muted || g.width <= 0 || img.width != g.width || img.height != g.height ||
      !keepsFill(sample, g.width, g.height)) {
    finish();
    return;
  }
  // A picture through the open gate is newer than any kept from while it was shut.
  mutedSample_.set(std::nullopt);
  const int w = g.width, h = g.height;
  CaptureBuffer frame(sample.image);
  coverStep(frame);
  scanIfDue();
  const bool newSize = lastDelivered_.with([&](std::optional<PixelSize>& last) {
    bool changed = !last || *last != PixelSize{w, h};
    last = PixelSize{w, h};
    return changed;
  });
  bool fresh = newSize;
  if (!fresh && hasFreshContent(sample)) {
    // After a still, a picture like the last one passed on may show the window
    // as it is again after the still showed it otherwise (laid out at another
    // scale and back, as many pixels wide): it goes through.
    const auto [prev, stillSince] = history_.read(
        [](const FrameHistory& hs) { return std::pair<CaptureBuffer, bool>(hs.previous, hs.stillSince); });
    fresh = stillSince || !prev || !byteIdentical(prev, frame);
  }
  if (isDebugging()) debugLine(sample, newSize, fresh);
  if (fresh) {
    stats_.with([](CaptureStats& s) { ++s.fresh; });
    CaptureBuffer earlier = history_.with([&](FrameHistory& hs) {
      CaptureBuffer e;
      if (!newSize) {
        e = hs.previous;
      } else {
        if (hs.parked && hs.parked.width() == w && hs.parked.height() == h) e = hs.parked;
        hs.parked = hs.previous;
      }
      hs.previous = frame;
      hs.stillSince = false;
      return e;
    });
    if (auto fn = onFrame_.get()) fn(frame);
    if (auto dirty = onDirty_.get()) {
      if (earlier) {
        std::optional<std::vector<Rect>> within;
        if (!newSize) within = dirtyRects(sample);
        auto rects = visibleChanges(earlier, frame, within);
        if (!rects.empty()) {
          std::vector<UnitRect> pixels;
          pixels.reserve(rects.size());
          double area = 0;
          for (const Rect& r : rects) {
            pixels.push_back({r.x, r.y, r.width, r.height});
            area += r.width * r.height;
          }
          if (isDebugging()) {
            const int64_t p = std::llround(area / (double(w) * double(h)) * 100.0);
            const int64_t k = within ? int64_t(within->size()) : -1;
            log("livro: " + std::to_string(rects.size()) + " retângulo(s) visíveis · " + std::to_string(p) +
                " % · SCK marcou " + std::to_string(k));
          }
          dirty(LookLedger::fractions(pixels, double(w), double(h)));
        }
      } else if (isDebugging()) {
        log(std::string("livro: nada a comparar · ") +
            (newSize ? "tamanho novo " + std::to_string(w) + "x" + std::to_string(h) : "sem quadro anterior"));
      }
    }
  }
  finish();
}

}  // namespace corvane
