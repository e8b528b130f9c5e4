#include "platform/x11/X11Cursors.h"

#include <xcb/xfixes.h>

#include <algorithm>
#include <cstring>

namespace platform::x11 {

namespace {

// The core cursor font's I-beam's mask (XC_xterm, 152, is its glyph).
constexpr uint16_t xtermMask = 153;

// An image no pointer has: it matches only itself, which is what a themed
// text cursor is answered with.
CursorImage unmatched(double marker) { return {{-marker, -marker}, {-marker, -marker}, std::nullopt}; }

}  // namespace

CursorName cursorNameKind(const std::string& name) {
  // The names cursor themes give their text cursors (the freedesktop names and the X core names they alias).
  if (name == "xterm" || name == "text" || name == "ibeam") return CursorName::text;
  if (name == "vertical-text") return CursorName::verticalText;
  return CursorName::other;
}

CursorImage X11Cursors::iBeam() {
  std::call_once(glyphOnce_, [this] {
    glyph_ = unmatched(1);
    if (!x_->alive()) return;
    auto* c = x_->xcb();
    const xcb_font_t font = xcb_generate_id(c);
    auto opened = xcb_open_font_checked(c, font, 6, "cursor");
    if (xcb_generic_error_t* e = xcb_request_check(c, opened)) {
      std::free(e);
      return;
    }
    Reply<xcb_query_font_reply_t> f(xcb_query_font_reply(c, xcb_query_font(c, font), nullptr));
    xcb_close_font(c, font);
    x_->flush();
    if (!f || xtermMask < f->min_char_or_byte2 || xtermMask > f->max_char_or_byte2) return;
    const auto* infos = xcb_query_font_char_infos(f.p);
    const int count = xcb_query_font_char_infos_length(f.p);
    const int at = xtermMask - f->min_char_or_byte2;
    if (at < 0 || at >= count) return;
    // The server draws a glyph cursor in its mask glyph's ink box, the hot
    // spot at the glyph's origin (the left bearing and the ascent).
    const xcb_charinfo_t& g = infos[at];
    const int left = std::min<int>(g.left_side_bearing, 0);
    glyph_.hotSpot = {double(-left), double(g.ascent)};
    glyph_.imageSize = {double(g.right_side_bearing - left), double(g.ascent + g.descent)};
    glyph_.tiff = std::nullopt;
  });
  return glyph_;
}

CursorImage X11Cursors::iBeamForVerticalLayout() {
  // The core font has no vertical I-beam: only a theme's named cursor is one.
  return unmatched(2);
}

std::optional<CursorImage> X11Cursors::currentSystemCursor() {
  if (!x_->alive() || !x_->has(&xcb_xfixes_id)) return std::nullopt;
  auto* c = x_->xcb();
  Reply<xcb_xfixes_get_cursor_image_and_name_reply_t> r(
      xcb_xfixes_get_cursor_image_and_name_reply(c, xcb_xfixes_get_cursor_image_and_name(c), nullptr));
  if (!r) return std::nullopt;
  const std::string name(xcb_xfixes_get_cursor_image_and_name_name(r.p),
                         size_t(xcb_xfixes_get_cursor_image_and_name_name_length(r.p)));
  switch (cursorNameKind(name)) {
    case CursorName::text: return iBeam();
    case CursorName::verticalText: return iBeamForVerticalLayout();
    case CursorName::other: break;
  }
  CursorImage out;
  out.hotSpot = {double(r->xhot), double(r->yhot)};
  out.imageSize = {double(r->width), double(r->height)};
  // The pixels stand for the image's bytes: two cursors of one size and hot
  // spot are the same cursor when these agree.
  const auto* pixels = xcb_xfixes_get_cursor_image_and_name_cursor_image(r.p);
  const int n = xcb_xfixes_get_cursor_image_and_name_cursor_image_length(r.p);
  out.tiff = std::string(reinterpret_cast<const char*>(pixels), size_t(std::max(n, 0)) * 4);
  return out;
}

}  // namespace platform::x11
