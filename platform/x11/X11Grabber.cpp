#include "platform/x11/X11Grabber.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/composite.h>
#include <xcb/shm.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

extern "C" {
#include <libswscale/swscale.h>
}

namespace platform::x11 {

// A shared-memory segment the server reads pictures into. Marked for removal
// as soon as both sides attached, so it goes when both detach, even if this
// process dies; a picture lent it keeps it (and its attachment) alive after
// the grabber is gone.
struct X11Grabber::Segment {
  std::weak_ptr<X11Connection> x;
  uint32_t seg = 0;
  uint8_t* at = nullptr;
  size_t size = 0;
  std::atomic<bool> lent{false};
  // The named pixmap whose picture the segment holds (0: none), and the bands
  // of rows drawn in it since, [top, bottom), read again before it is lent next.
  uint64_t picture = 0;
  std::vector<std::pair<int, int>> stale;

  void drawnIn(int top, int bottom) {
    // Kept in order and apart; past a few bands, the two closest become one.
    constexpr size_t mostBands = 8;
    auto at = std::lower_bound(stale.begin(), stale.end(), std::pair{top, bottom});
    at = stale.insert(at, {top, bottom});
    std::vector<std::pair<int, int>> merged;
    for (auto& b : stale)
      if (!merged.empty() && b.first <= merged.back().second) merged.back().second = std::max(merged.back().second, b.second);
      else merged.push_back(b);
    while (merged.size() > mostBands) {
      size_t closest = 0;
      for (size_t i = 1; i + 1 < merged.size(); ++i)
        if (merged[i + 1].first - merged[i].second < merged[closest + 1].first - merged[closest].second) closest = i;
      merged[closest].second = merged[closest + 1].second;
      merged.erase(merged.begin() + long(closest) + 1);
    }
    stale = std::move(merged);
  }

  ~Segment() {
    if (seg)
      if (auto c = x.lock(); c && c->alive()) {
        xcb_shm_detach(c->xcb(), seg);
        c->flush();
      }
    if (at) ::shmdt(at);
  }
};

X11Grabber::X11Grabber(std::shared_ptr<X11Connection> x) : x_(std::move(x)) {
  shmUsable_ = x_->has(&xcb_shm_id);
}

X11Grabber::~X11Grabber() { releaseWindow(); }

void X11Grabber::lendFrames(size_t segments) {
  poolBound_ = segments;
  if (pool_.size() > poolBound_) dropIdleSegments();
}

void X11Grabber::dropIdleSegments() {
  std::erase_if(pool_, [](const std::shared_ptr<Segment>& s) { return !s->lent.load(std::memory_order_acquire); });
  scratch_.reset();
}

std::shared_ptr<X11Grabber::Segment> X11Grabber::attach(size_t bytes) {
  if (!shmUsable_ || !x_->alive()) return nullptr;
  const int id = ::shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (id < 0) return nullptr;
  void* at = ::shmat(id, nullptr, 0);
  if (at == reinterpret_cast<void*>(-1)) {
    ::shmctl(id, IPC_RMID, nullptr);
    return nullptr;
  }
  auto s = std::make_shared<Segment>();
  s->x = x_;
  s->at = static_cast<uint8_t*>(at);
  s->size = bytes;
  const uint32_t seg = xcb_generate_id(x_->xcb());
  auto cookie = xcb_shm_attach_checked(x_->xcb(), seg, uint32_t(id), 0);
  xcb_generic_error_t* error = xcb_request_check(x_->xcb(), cookie);
  ::shmctl(id, IPC_RMID, nullptr);
  if (error) {
    std::free(error);
    shmUsable_ = false;  // a display on another machine: the plain request from now on
    return nullptr;
  }
  s->seg = seg;
  return s;
}

bool X11Grabber::ensureScratch(size_t bytes) {
  if (scratch_ && scratch_->size >= bytes) return true;
  scratch_.reset();
  scratch_ = attach(bytes);
  return scratch_ != nullptr;
}

std::shared_ptr<X11Grabber::Segment> X11Grabber::lendable(size_t bytes) {
  if (poolBound_ == 0 || !shmUsable_) return nullptr;
  std::shared_ptr<Segment> fit;
  for (auto it = pool_.begin(); it != pool_.end();) {
    const Segment& s = **it;
    if (s.lent.load(std::memory_order_acquire)) {
      ++it;
    } else if (s.size < bytes || s.size / 2 > bytes) {
      it = pool_.erase(it);  // made for another size of picture
    } else {
      if (!fit) fit = *it;
      ++it;
    }
  }
  if (fit || pool_.size() >= poolBound_) return fit;
  auto fresh = attach(bytes);
  if (fresh) pool_.push_back(fresh);
  return fresh;
}

std::optional<X11Grabber::Pending> X11Grabber::ask(xcb_drawable_t drawable, int x, int y, int width, int height,
                                                   bool lend, uint64_t picture) {
  if (!x_->alive() || width <= 0 || height <= 0 || width > 32767 || height > 32767) return std::nullopt;
  auto* c = x_->xcb();
  const size_t bytes = size_t(width) * size_t(height) * 4;
  Pending p;
  p.width = width;
  p.height = height;
  p.bands = {{0, height}};
  if (lend) p.segment = lendable(bytes);
  p.lend = p.segment != nullptr;
  if (p.lend) {
    p.picture = picture;
    // Only the rows drawn since the segment's picture was read (none: its
    // picture is the window's); whole rows lie one after the other in the
    // segment as in the picture.
    if (picture && p.segment->picture == picture && x == 0 && y == 0) p.bands = p.segment->stale;
  }
  if (!p.segment && ensureScratch(bytes)) p.segment = scratch_;
  for (const auto& [top, bottom] : p.bands)
    if (p.segment)
      p.sequences.push_back(xcb_shm_get_image(c, drawable, int16_t(x), int16_t(y + top), uint16_t(width),
                                              uint16_t(bottom - top), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, p.segment->seg,
                                              uint32_t(size_t(top) * size_t(width) * 4))
                                .sequence);
    else
      p.sequences.push_back(xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, int16_t(x), int16_t(y),
                                          uint16_t(width), uint16_t(height), ~0u)
                                .sequence);
  return p;
}

bool X11Grabber::take(Pending& p, PixelBuffer& out) {
  auto* c = x_->xcb();
  const size_t bytes = size_t(p.width) * size_t(p.height) * 4;
  uint8_t depth = 32;
  Reply<xcb_get_image_reply_t> plain;
  bool read = true;
  for (unsigned int sequence : p.sequences) {
    if (p.segment) {
      Reply<xcb_shm_get_image_reply_t> r(xcb_shm_get_image_reply(c, {sequence}, nullptr));
      read = read && r;
      if (r) depth = r->depth;
    } else {
      plain = Reply<xcb_get_image_reply_t>(xcb_get_image_reply(c, {sequence}, nullptr));
      read = plain && size_t(xcb_get_image_data_length(plain.p)) >= bytes;
      if (read) depth = plain->depth;
    }
  }
  if (!read) return false;
  out.width = p.width;
  out.height = p.height;
  out.bytesPerRow = p.width * 4;
  out.pixelFormat = kPixelFormat32BGRA;
  // The server's 32-bit pixels are BGRA as they lie; without an alpha channel
  // (depth 24) the fourth byte is padding, left as the server wrote it.
  out.opaque = depth != 32;
  if (p.lend) {
    // The picture is the segment, and the pool's again when its last holder lets go.
    p.segment->picture = p.picture;
    p.segment->stale.clear();
    p.segment->lent.store(true, std::memory_order_relaxed);
    std::shared_ptr<void> keeper(p.segment->at, [segment = p.segment](void*) mutable {
      segment->lent.store(false, std::memory_order_release);
      segment.reset();
    });
    out.bytes = PixelBytes::lent(p.segment->at, bytes, std::move(keeper));
    return true;
  }
  out.bytes.resize(bytes);
  std::memcpy(out.bytes.data(), p.segment ? p.segment->at : xcb_get_image_data(plain.p), bytes);
  return true;
}

void X11Grabber::discard(Pending& p) {
  if (x_->alive())
    for (unsigned int sequence : p.sequences) xcb_discard_reply(x_->xcb(), sequence);
}

bool X11Grabber::grab(xcb_drawable_t drawable, int x, int y, int width, int height, PixelBuffer& out, bool lend) {
  auto pending = ask(drawable, x, y, width, height, lend);
  return pending && take(*pending, out);
}

bool X11Grabber::grabWindow(xcb_window_t window, PixelBuffer& out, const std::vector<Rect>* drawn) {
  auto* c = x_->xcb();
  if (!x_->alive()) return false;
  const bool lend = poolBound_ > 0;
  if (lend) {
    // What was drawn is stale in every segment holding an earlier picture of
    // the window, lent or not; without knowing, none of them is of use.
    const bool known = drawn && named_ == window && pixmap_;
    for (auto& s : pool_) {
      if (!known) s->picture = 0;
      if (!known || s->picture != naming_) continue;
      for (const Rect& r : *drawn) {
        const int top = std::clamp(int(std::floor(r.y)) + namedBorder_, 0, namedHeight_);
        const int bottom = std::clamp(int(std::ceil(r.maxY())) + namedBorder_, 0, namedHeight_);
        if (bottom > top) s->drawnIn(top, bottom);
      }
    }
  }
  // The window's state and size, and its picture at the size it had last
  // time, asked at once: one round trip while the size stays.
  auto attributes = xcb_get_window_attributes(c, window);
  auto geometry = xcb_get_geometry(c, window);
  std::optional<Pending> early;
  if (named_ == window && pixmap_) early = ask(pixmap_, 0, 0, namedWidth_, namedHeight_, lend, naming_);
  Reply<xcb_get_window_attributes_reply_t> a(xcb_get_window_attributes_reply(c, attributes, nullptr));
  Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c, geometry, nullptr));
  if (!a || a->map_state != XCB_MAP_STATE_VIEWABLE || !g) {
    if (early) discard(*early);
    return false;
  }
  const int w = g->width + 2 * g->border_width, h = g->height + 2 * g->border_width;
  if (named_ != window || w != namedWidth_ || h != namedHeight_ || !pixmap_) {
    // A picture of the old size, from a pixmap the window no longer draws into.
    if (early) discard(*early);
    early.reset();
    releaseWindow();
    pixmap_ = xcb_generate_id(c);
    xcb_composite_name_window_pixmap(c, window, pixmap_);
    named_ = window;
    namedWidth_ = w;
    namedHeight_ = h;
    namedBorder_ = g->border_width;
    ++naming_;
  }
  if (!early) early = ask(pixmap_, 0, 0, w, h, lend, naming_);
  if (early && take(*early, out)) return true;
  releaseWindow();
  return false;
}

void X11Grabber::releaseWindow() {
  if (pixmap_ && x_->alive()) xcb_free_pixmap(x_->xcb(), pixmap_);
  pixmap_ = 0;
  named_ = 0;
  namedWidth_ = namedHeight_ = 0;
}

void fitInto(PixelBuffer&& in, int width, int height, PixelBuffer& out, Rect& content) {
  if (in.width == width && in.height == height && in.bytesPerRow == width * 4) {
    // The size asked for: the picture itself, without a copy.
    content = {0, 0, double(width), double(height)};
    out = std::move(in);
    return;
  }
  out.width = width;
  out.height = height;
  out.bytesPerRow = width * 4;
  out.pixelFormat = kPixelFormat32BGRA;
  out.opaque = in.opaque;
  out.bytes.assign(size_t(width) * size_t(height) * 4, 0);
  content = {0, 0, 0, 0};
  if (in.width <= 0 || in.height <= 0 || width <= 0 || height <= 0) return;
  const double scale = std::min(double(width) / in.width, double(height) / in.height);
  const int cw = std::clamp(int(in.width * scale + 0.5), 1, width);
  const int ch = std::clamp(int(in.height * scale + 0.5), 1, height);
  content = {0, 0, double(cw), double(ch)};
  if (cw == in.width && ch == in.height) {
    for (int y = 0; y < ch; ++y) std::memcpy(out.row(y), in.row(y), size_t(cw) * 4);
    return;
  }
  SwsContext* sws = sws_getContext(in.width, in.height, AV_PIX_FMT_BGRA, cw, ch, AV_PIX_FMT_BGRA,
                                   SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!sws) return;
  const uint8_t* src[1] = {in.bytes.data()};
  const int srcStride[1] = {in.bytesPerRow};
  uint8_t* dst[1] = {out.bytes.data()};
  const int dstStride[1] = {out.bytesPerRow};
  sws_scale(sws, src, srcStride, 0, in.height, dst, dstStride);
  sws_freeContext(sws);
}

}  // namespace platform::x11
