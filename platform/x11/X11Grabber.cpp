#include "platform/x11/X11Grabber.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/composite.h>
#include <xcb/shm.h>

#include <algorithm>
#include <cstring>

extern "C" {
#include <libswscale/swscale.h>
}

namespace platform::x11 {

namespace {

// The server's 32-bit pixels as BGRA; without an alpha channel (depth 24) the
// fourth byte is padding, made opaque in the same pass.
void copyPixels(uint8_t* to, const uint8_t* from, size_t bytes, uint8_t depth) {
  if (depth == 32) {
    std::memcpy(to, from, bytes);
    return;
  }
  const size_t n = bytes / 4;
  auto* d = reinterpret_cast<uint32_t*>(to);
  const auto* s = reinterpret_cast<const uint32_t*>(from);
  for (size_t i = 0; i < n; ++i) d[i] = s[i] | 0xff000000u;
}

}  // namespace

X11Grabber::X11Grabber(std::shared_ptr<X11Connection> x) : x_(std::move(x)) {
  shmUsable_ = x_->has(&xcb_shm_id);
}

X11Grabber::~X11Grabber() {
  releaseWindow();
  dropSegment();
}

bool X11Grabber::ensureSegment(size_t bytes) {
  if (shmSeg_ && shmSize_ >= bytes) return true;
  dropSegment();
  shmId_ = ::shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (shmId_ < 0) return false;
  void* at = ::shmat(shmId_, nullptr, 0);
  if (at == reinterpret_cast<void*>(-1)) {
    ::shmctl(shmId_, IPC_RMID, nullptr);
    shmId_ = -1;
    return false;
  }
  shmAt_ = static_cast<uint8_t*>(at);
  shmSize_ = bytes;
  shmSeg_ = xcb_generate_id(x_->xcb());
  auto cookie = xcb_shm_attach_checked(x_->xcb(), shmSeg_, uint32_t(shmId_), 0);
  xcb_generic_error_t* error = xcb_request_check(x_->xcb(), cookie);
  // Marked for removal at once: the segment goes when both sides detach,
  // even if this process dies.
  ::shmctl(shmId_, IPC_RMID, nullptr);
  if (error) {
    std::free(error);
    shmSeg_ = 0;
    dropSegment();
    shmUsable_ = false;  // a display on another machine: the plain request from now on
    return false;
  }
  return true;
}

void X11Grabber::dropSegment() {
  if (shmSeg_ && x_->alive()) xcb_shm_detach(x_->xcb(), shmSeg_);
  shmSeg_ = 0;
  if (shmAt_) ::shmdt(shmAt_);
  shmAt_ = nullptr;
  shmSize_ = 0;
  shmId_ = -1;
}

bool X11Grabber::grab(xcb_drawable_t drawable, int x, int y, int width, int height, PixelBuffer& out) {
  if (!x_->alive() || width <= 0 || height <= 0 || width > 32767 || height > 32767) return false;
  auto* c = x_->xcb();
  const size_t bytes = size_t(width) * size_t(height) * 4;
  out.width = width;
  out.height = height;
  out.bytesPerRow = width * 4;
  out.pixelFormat = kPixelFormat32BGRA;
  out.bytes.resize(bytes);
  uint8_t depth = 0;
  if (shmUsable_ && ensureSegment(bytes)) {
    Reply<xcb_shm_get_image_reply_t> r(xcb_shm_get_image_reply(
        c, xcb_shm_get_image(c, drawable, int16_t(x), int16_t(y), uint16_t(width), uint16_t(height), ~0u,
                             XCB_IMAGE_FORMAT_Z_PIXMAP, shmSeg_, 0),
        nullptr));
    if (!r) return false;
    depth = r->depth;
    copyPixels(out.bytes.data(), shmAt_, bytes, depth);
    return true;
  } else {
    Reply<xcb_get_image_reply_t> r(xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, int16_t(x), int16_t(y), uint16_t(width),
                         uint16_t(height), ~0u),
        nullptr));
    if (!r || size_t(xcb_get_image_data_length(r.p)) < bytes) return false;
    depth = r->depth;
    copyPixels(out.bytes.data(), xcb_get_image_data(r.p), bytes, depth);
  }
  return true;
}

bool X11Grabber::grabWindow(xcb_window_t window, PixelBuffer& out) {
  auto* c = x_->xcb();
  if (!x_->alive()) return false;
  // Both asked at once: one round trip.
  auto attributes = xcb_get_window_attributes(c, window);
  auto geometry = xcb_get_geometry(c, window);
  Reply<xcb_get_window_attributes_reply_t> a(xcb_get_window_attributes_reply(c, attributes, nullptr));
  Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c, geometry, nullptr));
  if (!a || a->map_state != XCB_MAP_STATE_VIEWABLE || !g) return false;
  const int w = g->width + 2 * g->border_width, h = g->height + 2 * g->border_width;
  if (named_ != window || w != namedWidth_ || h != namedHeight_ || !pixmap_) {
    releaseWindow();
    pixmap_ = xcb_generate_id(c);
    xcb_composite_name_window_pixmap(c, window, pixmap_);
    named_ = window;
    namedWidth_ = w;
    namedHeight_ = h;
  }
  if (grab(pixmap_, 0, 0, w, h, out)) return true;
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
