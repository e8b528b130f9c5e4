// Input messages: taps, pointer moves, drags, scrolls, zooms, typing, precise taps, the caret
// request, the visible area and the pointer switch.
#include <cmath>

#include "CorvaneCore/Wire/ClientDecoders.h"

namespace corvane::wire {

namespace {

struct Point {
  double x, y;
};

std::optional<Point> point(const Object& o) {
  auto x = jr::viewer::real(o, "x");
  auto y = jr::viewer::real(o, "y");
  if (!x || !y) return std::nullopt;
  return Point{*x, *y};
}

// A fraction of the picture: finite, 0 to 1 inclusive.
std::optional<double> fraction(const Object& o, std::string_view key) {
  auto v = jr::viewer::real(o, key);
  if (!v || !std::isfinite(*v) || *v < 0 || *v > 1) return std::nullopt;
  return v;
}

ScrollPhase phaseOrNone(const Object& o, std::string_view key) {
  auto t = jr::text(o, key);
  if (!t) return ScrollPhase::none;
  return scrollPhase(*t).value_or(ScrollPhase::none);
}

Decoded tap(const Object& o) {
  auto p = point(o);
  if (!p) return std::nullopt;
  client::Tap t;
  t.x = p->x;
  t.y = p->y;
  t.clicks = std::max<int64_t>(jr::viewer::integer(o, "clicks").value_or(1), 1);
  t.modifiers = modifiers(o);
  if (jr::flag(o, "menu") == true && t.clicks == 1 && t.modifiers.empty()) {
    t.menuSeq = jr::viewer::integer(o, "seq").value_or(0);
  }
  return make(std::move(t));
}

template <class T>
Decoded at(const Object& o) {
  auto p = point(o);
  if (!p) return std::nullopt;
  return make(T{p->x, p->y});
}

Decoded drag(const Object& o) {
  auto p = point(o);
  if (!p) return std::nullopt;
  auto raw = jr::text(o, "phase");
  auto phase = raw ? dragPhase(*raw) : std::nullopt;
  if (!phase) return std::nullopt;
  return make(client::Drag{*phase, p->x, p->y, modifiers(o)});
}

Decoded scroll(const Object& o) {
  auto p = point(o);
  auto dy = jr::viewer::real(o, "dy");
  if (!p || !dy) return std::nullopt;
  client::Scroll s;
  s.x = p->x;
  s.y = p->y;
  s.dy = *dy;
  s.dx = jr::viewer::real(o, "dx").value_or(0);
  s.phase = phaseOrNone(o, "phase");
  s.momentum = phaseOrNone(o, "momentum");
  s.lift = ScrollLift::decode(o);
  return make(std::move(s));
}

Decoded zoom(const Object& o) {
  auto p = point(o);
  auto delta = jr::viewer::real(o, "delta");
  if (!p || !delta) return std::nullopt;
  return make(client::Zoom{p->x, p->y, *delta, phaseOrNone(o, "phase")});
}

Decoded typeText(const Object& o) {
  auto text = jr::text(o, "text");
  if (!text) return std::nullopt;
  return make(client::TypeText{str(*text)});
}

Decoded key(const Object& o) {
  auto name = jr::text(o, "key");
  if (!name) return std::nullopt;
  return make(client::Key{str(*name), modifiers(o)});
}

}  // namespace

Decoded input(const Object& o) {
  auto kind = jr::text(o, "kind");
  if (!kind) return std::nullopt;
  const auto& k = *kind;
  if (k == "tap") return tap(o);
  if (k == "move") return at<client::Move>(o);
  if (k == "scroll") return scroll(o);
  if (k == "drag") return drag(o);
  if (k == "text") return typeText(o);
  if (k == "key") return key(o);
  if (k == "longpress") return at<client::LongPress>(o);
  if (k == "hold") return at<client::Hold>(o);
  if (k == "zoom") return zoom(o);
  return std::nullopt;
}

Decoded precisionTap(const Object& o) {
  auto seq = jr::viewer::integer(o, "seq");
  if (!seq || *seq < 1) return std::nullopt;
  auto x = fraction(o, "x");
  auto y = fraction(o, "y");
  if (!x || !y) return std::nullopt;
  auto sigma = jr::viewer::real(o, "sigma");
  auto required = jr::viewer::real(o, "required");
  auto displayScale = jr::viewer::real(o, "displayScale");
  if (!sigma || !required || !displayScale) return std::nullopt;
  PrecisionTouchFinger finger{*sigma, *required, *displayScale, {}};
  if (auto skip = jr::textList(o, "skip")) {
    for (const auto& name : *skip) {
      if (auto kind = PrecisionTouchKind::fromRaw(name)) finger.skipped.insert(kind->value);
    }
  }
  if (!finger.isValid()) return std::nullopt;
  return make(client::PrecisionTap{*seq, *x, *y, std::move(finger), jr::flag(o, "menu").value_or(false),
                                   jr::flag(o, "explain").value_or(false)});
}

Decoded precisionLab(const Object& o) {
  auto open = jr::flag(o, "open");
  if (!open) return std::nullopt;
  return make(client::PrecisionLab{*open});
}

Decoded precisionPick(const Object& o) {
  auto id = jr::viewer::integer(o, "id");
  if (!id || *id < 1) return std::nullopt;
  auto x = fraction(o, "x");
  auto y = fraction(o, "y");
  if (!x || !y) return std::nullopt;
  return make(client::PrecisionPick{*id, *x, *y});
}

Decoded precisionCancel(const Object& o) {
  auto id = jr::viewer::integer(o, "id");
  if (!id || *id < 1) return std::nullopt;
  return make(client::PrecisionCancel{*id});
}

Decoded textCaret(const Object& o) {
  auto request = TextCaretRequest::decode(o);
  if (!request) return std::nullopt;
  return make(client::TextCaret{*request});
}

Decoded viewport(const Object& o) {
  auto width = jr::viewer::integer(o, "width");
  auto height = jr::viewer::integer(o, "height");
  if (!width || !height || *width < 1 || *height < 1) return std::nullopt;
  return make(client::Viewport{*width, *height, jr::viewer::integer(o, "seq").value_or(0)});
}

Decoded pointer(const Object& o) {
  auto visible = jr::flag(o, "visible");
  if (!visible) return std::nullopt;
  return make(client::PointerVisible{*visible});
}

}  // namespace corvane::wire
