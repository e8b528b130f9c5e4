#include "platform/x11/X11Capture.h"

#include <xcb/composite.h>
#include <xcb/damage.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

#include <boost/asio/post.hpp>

#include "CorvaneCore/Async.h"
#include "platform/audio/PipeWireSystemSound.h"
#include "platform/x11/X11Grabber.h"
#include "platform/x11/X11Workspace.h"

namespace platform::x11 {

using corvane::HostClock;

std::string appIdentifier(const XWindow& w) {
  if (!w.wmClass.empty()) return w.wmClass;
  return processName(w.pid).value_or("");
}

namespace {

PlatformError captureError(int64_t code, const std::string& d) { return {"SCStreamErrorDomain", code, d}; }

std::atomic<uint64_t> nextStreamIdentity{1};

Rect intersection(const Rect& a, const Rect& b) {
  const double x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  const double x1 = std::min(a.maxX(), b.maxX()), y1 = std::min(a.maxY(), b.maxY());
  if (x1 <= x0 || y1 <= y0) return {0, 0, 0, 0};
  return {x0, y0, x1 - x0, y1 - y0};
}

// The band of rows and columns where two pictures of one size differ; nothing when they are the same.
std::optional<Rect> changedArea(const PixelBuffer& before, const PixelBuffer& after) {
  if (before.width != after.width || before.height != after.height)
    return Rect{0, 0, double(after.width), double(after.height)};
  int top = -1, bottom = -1, left = after.width, right = -1;
  for (int y = 0; y < after.height; ++y) {
    const uint32_t* a = reinterpret_cast<const uint32_t*>(before.row(y));
    const uint32_t* b = reinterpret_cast<const uint32_t*>(after.row(y));
    if (std::memcmp(a, b, size_t(after.width) * 4) == 0) continue;
    if (top < 0) top = y;
    bottom = y;
    for (int x = 0; x < after.width; ++x)
      if (a[x] != b[x]) {
        left = std::min(left, x);
        break;
      }
    for (int x = after.width - 1; x >= 0; --x)
      if (a[x] != b[x]) {
        right = std::max(right, x);
        break;
      }
  }
  if (top < 0) return std::nullopt;
  return Rect{double(left), double(top), double(right - left + 1), double(bottom - top + 1)};
}

// Makes one stream's pictures: the state a stream keeps between frames.
class Producer {
 public:
  // `lentFrames`: how many frames at most go out as the shared-memory segments
  // they were read into (0: each is copied out).
  Producer(std::shared_ptr<X11Windows> windows, std::shared_ptr<X11Displays> displays, size_t lentFrames = 0)
      : windows_(std::move(windows)), displays_(std::move(displays)),
        x_(windows_->connection().shared_from_this()), grabber_(x_) {
    grabber_.lendFrames(lentFrames);
  }
  ~Producer() { dropDamage(); }

  enum class Outcome { frame, unchanged, gone, failed };
  struct Picture {
    PixelBuffer image;
    Rect content;
    std::vector<Rect> dirty;
  };

  void restart() {
    previous_.reset();
    full_ = true;
  }
  // A picture's bytes back once delivered: the next read goes into them
  // instead of into fresh pages. A segment lent to it goes back to the pool.
  void giveBack(PixelBuffer&& spent) {
    if (spent.bytes.isLent()) spent.bytes.clear();
    spare_ = std::move(spent);
  }
  // What no frame holds is let go while the stream does not run.
  void idle() {
    grabber_.dropIdleSegments();
    spare_ = PixelBuffer{};
  }

  Outcome produce(const ContentFilter& filter, const StreamConfiguration& config, Picture& out) {
    if (!x_->alive()) {
      grabber_.dropIdleSegments();
      return Outcome::failed;
    }
    PixelBuffer source = std::move(spare_);
    std::vector<Rect> sourceDirty;
    if (filter.kind == ContentFilter::Kind::desktopIndependentWindow) {
      auto outcome = window(filter.window, source, sourceDirty);
      if (outcome != Outcome::frame) return outcome;
    } else {
      if (!area(filter, config, source)) return Outcome::failed;
    }
    const int width = config.width > 0 ? config.width : source.width;
    const int height = config.height > 0 ? config.height : source.height;
    const int sourceWidth = source.width;
    fitInto(std::move(source), width, height, out.image, out.content);
    if (filter.kind == ContentFilter::Kind::desktopIndependentWindow) {
      const double scale = sourceWidth > 0 ? out.content.width / sourceWidth : 1;
      for (auto& r : sourceDirty) {
        const double x0 = std::floor(r.x * scale), y0 = std::floor(r.y * scale);
        const double x1 = std::ceil(r.maxX() * scale), y1 = std::ceil(r.maxY() * scale);
        out.dirty.push_back(intersection({x0, y0, x1 - x0, y1 - y0}, {0, 0, double(width), double(height)}));
      }
      std::erase_if(out.dirty, [](const Rect& r) { return r.width <= 0 || r.height <= 0; });
      if (out.dirty.empty()) out.dirty.push_back({0, 0, double(width), double(height)});
    } else if (!previous_ || full_) {
      out.dirty = {{0, 0, double(width), double(height)}};
    } else if (auto changed = changedArea(*previous_, out.image)) {
      out.dirty = {*changed};
    } else {
      return Outcome::unchanged;
    }
    if (filter.kind != ContentFilter::Kind::desktopIndependentWindow) previous_ = out.image;
    full_ = false;
    return Outcome::frame;
  }

 private:
  Outcome window(WindowNumber client, PixelBuffer& source, std::vector<Rect>& dirty) {
    if (client == 0) return Outcome::gone;
    if (!frame_ || client_ != client) {
      client_ = client;
      frame_ = x_->frameOf(client).value_or(0);
      if (!frame_) return Outcome::gone;
      full_ = true;
    }
    if (!damage_ || damaged_ != frame_) makeDamage(frame_);
    std::vector<Rect> changed;
    if (damage_ && region_) {
      auto* c = x_->xcb();
      xcb_damage_subtract(c, damage_, XCB_NONE, region_);
      Reply<xcb_xfixes_fetch_region_reply_t> r(
          xcb_xfixes_fetch_region_reply(c, xcb_xfixes_fetch_region(c, region_), nullptr));
      if (r)
        for (auto it = xcb_xfixes_fetch_region_rectangles_iterator(r.p); it.rem; xcb_rectangle_next(&it))
          changed.push_back({double(it.data->x), double(it.data->y), double(it.data->width), double(it.data->height)});
      else
        drawnUnknown_ = full_ = true;  // what was drawn is lost: the next picture is read whole
    }
    if (!full_ && changed.empty() && lastWidth_ > 0) {
      // Nothing drew; a window that went away still ends the stream.
      auto* c = x_->xcb();
      Reply<xcb_get_window_attributes_reply_t> a(
          xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, frame_), nullptr));
      if (!a || a->map_state != XCB_MAP_STATE_VIEWABLE) return gone();
      return Outcome::unchanged;
    }
    // What Damage named since the last read: the rows a segment holding that
    // read's picture lacks. Unknown since the Damage was made: all of them.
    const bool known = !drawnUnknown_;
    drawnUnknown_ = false;
    if (!grabber_.grabWindow(frame_, source, known ? &changed : nullptr)) {
      // Reparented since (a window manager that started late), or gone.
      const xcb_window_t again = x_->frameOf(client).value_or(0);
      if (!again || again == frame_ || !grabber_.grabWindow(again, source)) return gone();
      frame_ = again;
      makeDamage(frame_);
      full_ = true;
    }
    if (source.width != lastWidth_ || source.height != lastHeight_) full_ = true;
    lastWidth_ = source.width;
    lastHeight_ = source.height;
    if (full_) dirty = {{0, 0, double(source.width), double(source.height)}};
    else dirty = std::move(changed);
    return Outcome::frame;
  }

  Outcome gone() {
    dropDamage();
    grabber_.releaseWindow();
    frame_ = 0;
    return Outcome::gone;
  }

  bool area(const ContentFilter& filter, const StreamConfiguration& config, PixelBuffer& source) {
    auto monitors = displays_->monitors();
    if (monitors.empty()) return false;
    auto m = std::find_if(monitors.begin(), monitors.end(), [&](auto& d) { return d.id == filter.display; });
    const Rect display = m != monitors.end() ? m->bounds : monitors.front().bounds;
    Rect want = display;
    if (config.sourceRect)
      want = {display.x + config.sourceRect->x, display.y + config.sourceRect->y, config.sourceRect->width,
              config.sourceRect->height};
    const Rect screen{0, 0, double(x_->screen()->width_in_pixels), double(x_->screen()->height_in_pixels)};
    const Rect at = intersection(want, screen);
    if (at.width < 1 || at.height < 1) return false;
    const int ax = int(at.x), ay = int(at.y), aw = int(at.width), ah = int(at.height);
    if (filter.kind == ContentFilter::Kind::displayExcludingWindows)
      return grabber_.grab(x_->root(), ax, ay, aw, ah, source, true);
    // Only the chosen windows, back to front, over opaque black.
    source.width = aw;
    source.height = ah;
    source.bytesPerRow = aw * 4;
    source.opaque = true;
    source.bytes.assign(size_t(aw) * size_t(ah) * 4, 0);
    auto list = windows_->list();
    std::reverse(list.begin(), list.end());
    auto* c = x_->xcb();
    for (const XWindow& w : list) {
      if (!w.onScreen) continue;
      const auto& ex = filter.exceptingWindows;
      bool chosen = filter.kind == ContentFilter::Kind::displayIncludingWindows
                        ? std::find(filter.windows.begin(), filter.windows.end(), w.client) != filter.windows.end()
                        : std::find(filter.applications.begin(), filter.applications.end(), w.pid) !=
                                  filter.applications.end() &&
                              std::find(ex.begin(), ex.end(), w.client) == ex.end();
      if (!chosen) continue;
      const Rect part = intersection(w.bounds, at);
      if (part.width < 1 || part.height < 1) continue;
      const xcb_pixmap_t pixmap = xcb_generate_id(c);
      xcb_composite_name_window_pixmap(c, w.frame, pixmap);
      PixelBuffer piece;
      const bool read = grabber_.grab(pixmap, int(part.x - w.bounds.x), int(part.y - w.bounds.y), int(part.width),
                                      int(part.height), piece);
      xcb_free_pixmap(c, pixmap);
      if (!read) continue;
      const int dx = int(part.x - at.x), dy = int(part.y - at.y);
      for (int y = 0; y < piece.height && dy + y < ah; ++y)
        std::memcpy(source.row(dy + y) + size_t(dx) * 4, piece.row(y),
                    size_t(std::min(piece.width, aw - dx)) * 4);
    }
    return true;
  }

  void makeDamage(xcb_window_t frame) {
    dropDamage();
    auto* c = x_->xcb();
    damage_ = xcb_generate_id(c);
    xcb_damage_create(c, damage_, frame, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
    region_ = xcb_generate_id(c);
    xcb_xfixes_create_region(c, region_, 0, nullptr);
    damaged_ = frame;
    drawnUnknown_ = true;
  }
  void dropDamage() {
    if (x_->alive()) {
      if (damage_) xcb_damage_destroy(x_->xcb(), damage_);
      if (region_) xcb_xfixes_destroy_region(x_->xcb(), region_);
      x_->flush();
    }
    damage_ = 0;
    region_ = 0;
    damaged_ = 0;
  }

  std::shared_ptr<X11Windows> windows_;
  std::shared_ptr<X11Displays> displays_;
  std::shared_ptr<X11Connection> x_;
  X11Grabber grabber_;
  xcb_window_t client_ = 0, frame_ = 0, damaged_ = 0;
  uint32_t damage_ = 0, region_ = 0;
  int lastWidth_ = 0, lastHeight_ = 0;
  bool full_ = true;
  bool drawnUnknown_ = true;  // drawing since the last read may be missing from Damage
  std::optional<PixelBuffer> previous_;
  PixelBuffer spare_;
};

// The picture goes into `buffer`; what the buffer held before comes back in `picture.image`.
FrameSample sampleOf(Producer::Picture&& picture, PixelBufferRef buffer) {
  std::swap(*buffer, picture.image);
  FrameSample sample;
  sample.image = std::move(buffer);
  sample.presentationTime = HostClock::now();
  std::vector<std::optional<Rect>> dirty(picture.dirty.begin(), picture.dirty.end());
  sample.attachments = std::map<std::string, Attachment>{{kFrameInfoStatus, int64_t(FrameStatus::complete)},
                                                         {kFrameInfoDirtyRects, dirty},
                                                         {kFrameInfoContentRect, picture.content},
                                                         {kFrameInfoContentScale, 1.0},
                                                         {kFrameInfoScaleFactor, 1.0}};
  return sample;
}

// Frames more often than this are not read: the display refreshes no faster.
constexpr HostClock::duration shortestInterval = std::chrono::milliseconds(16);

// How many frames of a stream at most are the segments they were read into: as many as may be out at once.
size_t lentFrames(const StreamConfiguration& config) { return size_t(std::max(2, config.queueDepth)); }

class X11Stream : public CaptureStream, public std::enable_shared_from_this<X11Stream> {
 public:
  struct State {
    std::mutex mutex;
    ContentFilter filter;
    StreamConfiguration config;
    StreamHandlers handlers;
    bool screen = false, running = false;
    corvane::Scheduled next;
    std::unique_ptr<Producer> producer;
    std::vector<PixelBufferRef> pool;
  };

  X11Stream(boost::asio::any_io_executor ex, std::unique_ptr<Producer> producer, const ContentFilter& filter,
            const StreamConfiguration& config, StreamHandlers handlers)
      : ex_(std::move(ex)), id_(nextStreamIdentity++) {
    s_->filter = filter;
    s_->config = config;
    s_->handlers = std::move(handlers);
    s_->producer = std::move(producer);
  }
  ~X11Stream() override {
    {
      std::lock_guard l(s_->mutex);
      s_->running = false;
      s_->next.cancel();
    }
    sound_.reset();  // its thread ends here; what it posted finds the stream stopped
  }

  uint64_t identity() const override { return id_; }
  std::optional<PlatformError> addOutput(StreamOutputType type) override {
    if (type == StreamOutputType::audio) return addSound();
    std::lock_guard l(s_->mutex);
    s_->screen = true;
    return std::nullopt;
  }
  void startCapture(DoneCompletion done) override {
    {
      std::lock_guard l(s_->mutex);
      s_->running = true;
      s_->producer->restart();
    }
    if (sound_) sound_->setActive(true);
    tick(s_, ex_);
    boost::asio::post(ex_, [done] { done(std::nullopt); });
  }
  void stopCapture(DoneCompletion done) override {
    {
      std::lock_guard l(s_->mutex);
      s_->running = false;
      s_->next.cancel();
      sweep(*s_);
      s_->producer->idle();
    }
    if (sound_) sound_->setActive(false);
    boost::asio::post(ex_, [done] { done(std::nullopt); });
  }
  void updateConfiguration(const StreamConfiguration& config, DoneCompletion done) override {
    {
      std::lock_guard l(s_->mutex);
      s_->config = config;
      s_->producer->restart();
    }
    boost::asio::post(ex_, [done] { done(std::nullopt); });
  }
  void updateContentFilter(const ContentFilter& filter, DoneCompletion done) override {
    {
      std::lock_guard l(s_->mutex);
      s_->filter = filter;
      s_->producer->restart();
    }
    boost::asio::post(ex_, [done] { done(std::nullopt); });
  }

 private:
  // The system sound: what plays to the default output, through PipeWire where its daemon
  // answers, handed to the stream's audio handler on the stream's executor while it runs.
  std::optional<PlatformError> addSound() {
    if (sound_) return std::nullopt;
    std::weak_ptr<State> weak = s_;
    auto ex = ex_;
    std::string why;
    sound_ = PipeWireSystemSound::make(
        [weak, ex](std::vector<float> samples) {
          boost::asio::post(ex, [weak, samples = std::move(samples)]() mutable {
            auto s = weak.lock();
            if (!s) return;
            std::function<void(const AudioSample&)> fn;
            {
              std::lock_guard l(s->mutex);
              if (!s->running) return;
              fn = s->handlers.onAudio;
            }
            if (!fn) return;
            AudioSample sample;
            sample.format = AudioFormat{double(PipeWireSystemSound::rate), PipeWireSystemSound::channels, true, false};
            sample.buffers.emplace_back(std::move(samples));
            fn(sample);
          });
        },
        &why);
    if (!sound_) return captureError(-3805, why);
    return std::nullopt;
  }

  // The segments of frames the consumer let go of go back to the pool.
  static void sweep(State& s) {
    for (auto& b : s.pool)
      if (b.use_count() == 1 && b->bytes.isLent()) {
        std::atomic_thread_fence(std::memory_order_acquire);  // after the consumer's last read of it
        b->bytes.clear();
      }
  }

  static PixelBufferRef freeBuffer(State& s) {
    // A buffer the consumer let go of is used again; at most a few are out at once.
    for (auto& b : s.pool)
      if (b.use_count() == 1) {
        std::atomic_thread_fence(std::memory_order_acquire);
        return b;
      }
    if (s.pool.size() < size_t(std::max(2, s.config.queueDepth))) return s.pool.emplace_back(std::make_shared<PixelBuffer>());
    return nullptr;
  }

  static void tick(const std::shared_ptr<State>& s, const boost::asio::any_io_executor& ex) {
    std::function<void()> tell;
    {
      std::lock_guard l(s->mutex);
      if (!s->running) return;
      if (s->screen) {
        sweep(*s);
        Producer::Picture picture;
        switch (s->producer->produce(s->filter, s->config, picture)) {
          case Producer::Outcome::frame:
            if (auto buffer = freeBuffer(*s)) {
              tell = [fn = s->handlers.onFrame, sample = sampleOf(std::move(picture), buffer)] {
                if (fn) fn(sample);
              };
              s->producer->giveBack(std::move(picture.image));
            } else
              s->producer->restart();  // the consumer holds every buffer: the next frame is whole
            break;
          case Producer::Outcome::gone:
            // A window captured on its own that went away ends its stream, as the system does.
            s->running = false;
            tell = [fn = s->handlers.onStop] {
              if (fn) fn(captureError(-3815, "The window is no longer available."));
            };
            break;
          case Producer::Outcome::unchanged:
          case Producer::Outcome::failed:
            break;
        }
      }
      if (s->running) {
        const auto interval = std::max(s->config.minimumFrameInterval, shortestInterval);
        std::weak_ptr<State> weak = s;
        s->next = corvane::schedule(ex, interval, [weak, ex] {
          if (auto st = weak.lock()) tick(st, ex);
        });
      }
    }
    if (tell) boost::asio::post(ex, std::move(tell));
  }

  boost::asio::any_io_executor ex_;
  const uint64_t id_;
  std::shared_ptr<State> s_ = std::make_shared<State>();
  std::unique_ptr<PipeWireSystemSound> sound_;
};

}  // namespace

X11Capture::X11Capture(std::shared_ptr<X11Windows> windows, std::shared_ptr<X11Displays> displays, Pid hostPid)
    : windows_(std::move(windows)), displays_(std::move(displays)), hostPid_(hostPid) {}

ShareableContent X11Capture::contentNow(bool excludingDesktopWindows, bool onScreenWindowsOnly) {
  ShareableContent out;
  for (auto& m : displays_->monitors())
    out.displays.push_back({m.id, int64_t(m.bounds.width), int64_t(m.bounds.height), m.bounds});
  for (const XWindow& w : windows_->list()) {
    // The host's own windows are never offered for sharing.
    if (w.pid == hostPid_) continue;
    if (excludingDesktopWindows && w.desktop) continue;
    if (onScreenWindowsOnly && !w.onScreen) continue;
    ShareableApplication app{w.pid, appIdentifier(w), ownerName(w.pid, w.wmClass)};
    out.windows.push_back({w.client, w.bounds, w.title, w.layer, w.onScreen,
                           w.pid > 0 ? std::optional<ShareableApplication>(app) : std::nullopt});
    if (w.pid > 0 && std::none_of(out.applications.begin(), out.applications.end(),
                                  [&](auto& a) { return a.processID == w.pid; }))
      out.applications.push_back(app);
  }
  return out;
}

void X11Capture::shareableContent(bool excludingDesktopWindows, bool onScreenWindowsOnly,
                                  Completion<ShareableContent> done) {
  auto& x = windows_->connection();
  if (!x.alive()) {
    boost::asio::post(x.executor(), [done] {
      done(PlatformError{"SCStreamErrorDomain", -3801, "The display server is not available."});
    });
    return;
  }
  auto content = contentNow(excludingDesktopWindows, onScreenWindowsOnly);
  boost::asio::post(x.executor(), [done, content = std::move(content)] { done(content); });
}

std::shared_ptr<CaptureStream> X11Capture::makeStream(const ContentFilter& filter, const StreamConfiguration& config,
                                                      StreamHandlers handlers) {
  return std::make_shared<X11Stream>(windows_->connection().executor(),
                                     std::make_unique<Producer>(windows_, displays_, lentFrames(config)),
                                     filter, config, std::move(handlers));
}

void X11Capture::captureSample(const ContentFilter& filter, const StreamConfiguration& config,
                               Completion<FrameSample> done) {
  Producer producer(windows_, displays_);
  Producer::Picture picture;
  const auto outcome = producer.produce(filter, config, picture);
  const auto& ex = windows_->connection().executor();
  if (outcome != Producer::Outcome::frame) {
    auto error = outcome == Producer::Outcome::gone ? captureError(-3815, "The window is no longer available.")
                                                    : captureError(-3801, "The picture could not be read.");
    boost::asio::post(ex, [done, error] { done(error); });
    return;
  }
  auto sample = sampleOf(std::move(picture), std::make_shared<PixelBuffer>());
  boost::asio::post(ex, [done, sample = std::move(sample)] { done(sample); });
}

}  // namespace platform::x11
