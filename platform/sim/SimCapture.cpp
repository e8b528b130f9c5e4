// Capture: shareable content, streams that render the model to BGRA frames in
// a small buffer pool with dirty rectangles, system audio, and stills.
#include <algorithm>
#include <cmath>
#include <cstring>

#include <boost/asio/post.hpp>

#include "CorvaneCore/Async.h"
#include "platform/sim/SimModel.h"

namespace platform::sim {

namespace json = boost::json;

// ---------------------------------------------------------------- text layout

double simFontSize(const SimElement& e) {
  if (e.fontSize > 0) return e.fontSize;
  return e.role == AX::menuItemRole ? 14 : 13;
}

std::string simShownText(const SimElement& e) {
  if (!e.isSecure()) return e.text;
  std::string bullets;
  for (size_t i = 0, n = utf16(e.text).size(); i < n; ++i) bullets += "\u2022";
  return bullets;
}

SimTextBox simTextBox(const SimElement& e, double z) {
  SimTextBox box;
  box.layout = simLayoutText(utf16(simShownText(e)), simFontSize(e) * z, std::max(1.0, e.frame.width - 8));
  box.origin = {e.frame.x + 4, e.frame.y + 4};
  // One line of a field sits in the middle of its height, as the system draws it.
  if (e.role == AX::textFieldRole && box.layout->lines == 1)
    box.origin.y = e.frame.y + std::max(0.0, (e.frame.height - box.layout->lineHeight) / 2);
  return box;
}

Rect glyphCell(const SimElement& e, double z, int64_t index) {
  SimTextBox box = simTextBox(e, z);
  const auto& cells = box.layout->cells;
  Rect cell = index >= 0 && size_t(index) < cells.size() ? cells[size_t(index)] : box.layout->end;
  return cell.offsetBy(box.origin.x, box.origin.y);
}

// ---------------------------------------------------------------- painting

namespace {

struct Painter {
  PixelBuffer& b;
  Rect source;    // global points mapped to the pixel area below
  Rect area;      // pixels
  Rect clip;      // global points
  void fill(Rect r, uint32_t rgb) {
    r = r.intersection(clip);
    if (r.isEmpty()) return;
    double sx = area.width / source.width, sy = area.height / source.height;
    int x0 = int(std::floor(area.x + (r.x - source.x) * sx));
    int y0 = int(std::floor(area.y + (r.y - source.y) * sy));
    int x1 = int(std::ceil(area.x + (r.maxX() - source.x) * sx));
    int y1 = int(std::ceil(area.y + (r.maxY() - source.y) * sy));
    x0 = std::max(x0, int(area.x));
    y0 = std::max(y0, int(area.y));
    x1 = std::min(x1, int(area.maxX()));
    y1 = std::min(y1, int(area.maxY()));
    uint32_t px = 0xFF000000u | rgb;  // B G R A in memory, little-endian word
    for (int y = y0; y < y1; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(b.row(y));
      std::fill(row + x0, row + std::max(x0, x1), px);
    }
  }
  // A picture stretched over `r` (global points), nearest pixel first.
  void blit(Rect r, const PixelBuffer& image) {
    Rect shown = r.intersection(clip);
    if (shown.isEmpty() || image.width <= 0 || image.height <= 0) return;
    double sx = area.width / source.width, sy = area.height / source.height;
    int x0 = std::max(int(std::floor(area.x + (shown.x - source.x) * sx)), int(area.x));
    int y0 = std::max(int(std::floor(area.y + (shown.y - source.y) * sy)), int(area.y));
    int x1 = std::min(int(std::ceil(area.x + (shown.maxX() - source.x) * sx)), int(area.maxX()));
    int y1 = std::min(int(std::ceil(area.y + (shown.maxY() - source.y) * sy)), int(area.maxY()));
    for (int y = y0; y < y1; ++y) {
      const double gy = source.y + (y + 0.5 - area.y) / sy;
      const int iy = std::clamp(int((gy - r.y) / r.height * image.height), 0, image.height - 1);
      const auto* from = reinterpret_cast<const uint32_t*>(image.row(iy));
      auto* row = reinterpret_cast<uint32_t*>(b.row(y));
      for (int x = x0; x < x1; ++x) {
        const double gx = source.x + (x + 0.5 - area.x) / sx;
        const int ix = std::clamp(int((gx - r.x) / r.width * image.width), 0, image.width - 1);
        row[x] = from[ix] | 0xFF000000u;
      }
    }
  }
};

uint32_t shade(uint32_t rgb, double f) {
  auto ch = [&](int s) { return uint32_t(std::clamp(double((rgb >> s) & 0xFF) * f, 0.0, 255.0)) << s; };
  return ch(16) | ch(8) | ch(0);
}

uint32_t hashColor(uint64_t v) {
  v = (v + 0x9E3779B97F4A7C15ull) * 0xBF58476D1CE4E5B9ull;
  v ^= v >> 31;
  return uint32_t(v) & 0xFFFFFF;
}

void drawLayout(Painter& p, const SimTextLayout& l, Point at, uint32_t ink) {
  simDrawText(p.b, p.source, p.area, p.clip, l, at, ink);
}

// One line of text at `pointSize`, centred in `box` (global points).
void drawCentred(Painter& p, Rect box, const std::string& text, double pointSize, uint32_t ink) {
  auto l = simLayoutText(utf16(text), pointSize, 0);
  drawLayout(p, *l, {box.x + (box.width - l->width) / 2, box.y + (box.height - l->lineHeight) / 2}, ink);
}

// Cells of seeded random colour over the region: the same seed and frame draw
// the same picture, each new frame a different one.
void drawSimNoise(Painter& p, Rect r, uint64_t seed, uint64_t frame) {
  constexpr double cell = 4;
  uint64_t n = 0;
  for (double y = r.y; y < r.maxY(); y += cell)
    for (double x = r.x; x < r.maxX(); x += cell, ++n)
      p.fill({x, y, std::min(cell, r.maxX() - x), std::min(cell, r.maxY() - y)},
             hashColor(seed * 0x100000001B3ull ^ (frame << 32) ^ n));
}

// The keys of a key equivalent as a menu shows them: Control, Option, Shift, Command, then the key.
std::string shortcutText(const SimElement& e) {
  if (e.cmdChar.empty()) return "";
  std::string out;
  if (e.cmdModifiers & 4) out += "\u2303";
  if (e.cmdModifiers & 2) out += "\u2325";
  if (e.cmdModifiers & 1) out += "\u21E7";
  if (!(e.cmdModifiers & 8)) out += "\u2318";
  return out + e.cmdChar;
}

constexpr uint32_t kMenuHighlight = 0x2F6BE0;

// An open menu in its pop-up menu window: items, separators, grey disabled
// items, check marks, key equivalents, submenu arrows and the highlighted item
// (the one whose submenu is open, else the one under the pointer).
void drawMenu(Painter& p, SimMac::State& s, const SimWindow& w) {
  const SimOpenMenu* open = nullptr;
  size_t level = 0;
  for (size_t i = 0; i < s.openMenus.size(); ++i)
    if (s.openMenus[i].drawnIn == w.number) {
      open = &s.openMenus[i];
      level = i;
    }
  if (!open) return;
  Point origin;
  const SimElement* menu = s.openMenuElement(*open, origin);
  if (!menu) return;
  const Rect b = w.bounds;
  p.fill(b, 0xB8B8B8);
  p.fill(b.insetBy(1, 1), w.color);
  const uint64_t openChild = level + 1 < s.openMenus.size() ? s.openMenus[level + 1].ownerId : 0;
  for (const auto& item : menu->children) {
    const Rect r = item.frame.offsetBy(origin.x, origin.y);
    if (item.role == AX::splitterRole) {
      p.fill({r.x + 10, r.y + r.height / 2, r.width - 20, 1}, 0xD4D4D4);
      continue;
    }
    if (item.role != AX::menuItemRole) continue;
    const bool lit = item.enabled && (openChild ? item.id == openChild : r.contains(s.cursor));
    if (lit) p.fill(r.insetBy(5, 1), kMenuHighlight);
    const uint32_t ink = !item.enabled ? 0xA0A0A0 : lit ? 0xFFFFFF : 0x000000;
    std::string title = item.title;
    if (title.empty())
      for (auto& c : item.children)
        if (c.role == AX::staticTextRole) title = c.text;
    const double size = simFontSize(item);
    const SimElement* field = nullptr;
    for (auto& c : item.children)
      if (c.role == AX::textFieldRole) field = &c;
    if (field) {
      // The Help menu's search field.
      const Rect f = field->frame.offsetBy(origin.x, origin.y).insetBy(8, 1);
      p.fill(f, 0xC0C0C0);
      p.fill(f.insetBy(1, 1), 0xFFFFFF);
      auto l = simLayoutText(utf16(title), size - 1, 0);
      drawLayout(p, *l, {f.x + 8, f.y + (f.height - l->lineHeight) / 2}, 0x8A8A8A);
      continue;
    }
    auto l = simLayoutText(utf16(title), size, 0);
    const double top = r.y + (r.height - l->lineHeight) / 2;
    if (item.checked) drawLayout(p, *simLayoutText(u"\u2713", size, 0), {r.x + 8, top}, ink);
    drawLayout(p, *l, {r.x + 22, top}, ink);
    // At the right: a submenu's arrow in the title's colour, else the key equivalent in grey.
    const bool submenu = !item.menuItems.empty() ||
                         std::any_of(item.children.begin(), item.children.end(),
                                     [](const SimElement& c) { return c.role == AX::menuRole; });
    const std::string right = submenu ? "\u203A" : shortcutText(item);
    if (!right.empty()) {
      auto k = simLayoutText(utf16(right), submenu ? size + 4 : size, 0);
      const uint32_t shade = submenu || lit ? ink : item.enabled ? 0x6E6E6E : 0xB0B0B0;
      drawLayout(p, *k, {r.maxX() - 14 - k->width, r.y + (r.height - k->lineHeight) / 2}, shade);
    }
  }
}

// The menu bar across the top of the main display: the front app's menus,
// the one whose menu is open highlighted.
void drawMenuBar(Painter& p, SimMac::State& s, const SimWindow& w) {
  p.fill(w.bounds, w.color);
  auto* front = s.runningApp(s.frontmost);
  if (!front || !front->menuBar.id) return;
  uint64_t openBar = 0;
  for (auto& m : s.openMenus)
    if (m.hostWindow == 0 && m.pid == s.frontmost) openBar = m.ownerId;
  bool first = true;
  for (auto& bar : front->menuBar.children) {
    const Rect r = bar.frame.offsetBy(w.bounds.x, w.bounds.y);
    if (bar.id == openBar) p.fill(r.insetBy(2, 3), 0xC6C6C6);
    if (first && bar.title == "Apple") {
      // The logo: a dark apple-like mark with its leaf.
      const double cx = r.x + r.width / 2, cy = r.y + r.height / 2 + 1;
      p.fill({cx - 5, cy - 4, 10, 9}, 0x1A1A1A);
      p.fill({cx - 4, cy - 5, 8, 11}, 0x1A1A1A);
      p.fill({cx + 1, cy - 8, 2, 3}, 0x1A1A1A);
    } else {
      drawCentred(p, r, bar.title, 13, 0x000000);
    }
    first = false;
  }
}

bool isMenuBarWindow(const SimWindow& w) { return w.layer == 24 && w.title == "Menubar" && !w.titleBar; }

void drawWindow(Painter& p, SimMac::State& s, const SimWindow& w, bool focusedWindow) {
  const bool menuWindow = std::any_of(s.openMenus.begin(), s.openMenus.end(),
                                      [&](const SimOpenMenu& m) { return m.drawnIn == w.number; });
  if (menuWindow) {
    Rect saved = p.clip;
    p.clip = p.clip.intersection(w.bounds);
    p.fill(w.bounds, w.color);
    drawMenu(p, s, w);
    p.clip = saved;
    return;
  }
  if (isMenuBarWindow(w)) {
    Rect saved = p.clip;
    p.clip = p.clip.intersection(w.bounds);
    drawMenuBar(p, s, w);
    p.clip = saved;
    return;
  }
  Rect saved = p.clip;
  p.clip = p.clip.intersection(w.bounds);
  p.fill(w.bounds, w.color);
  double z = zoomFactor(w);
  double top = 0;
  if (w.titleBar) {
    top = 28;
    p.fill({w.bounds.x, w.bounds.y, w.bounds.width, 28}, shade(w.color, focusedWindow ? 0.7 : 0.85));
    // The title in the system font of a title bar: 13 points.
    drawCentred(p, {w.bounds.x + 70, w.bounds.y, w.bounds.width - 140, 28}, w.title, 13,
                focusedWindow ? 0x000000 : 0x4a4a4a);
  }
  if (w.picture)
    p.blit({w.bounds.x, w.bounds.y + top, w.bounds.width, w.bounds.height - top}, *w.picture);
  for (auto& e : w.elements) {
    bool titleButton = e.subrole == "AXCloseButton" || e.subrole == "AXMinimizeButton" || e.subrole == "AXZoomButton";
    Point origin = w.bounds.origin();
    Rect inner = p.clip;
    if (!titleButton) {
      origin.y -= w.scrollY;
      p.clip = p.clip.intersection({w.bounds.x, w.bounds.y + top, w.bounds.width, w.bounds.height - top});
    }
    Rect r = e.frame.offsetBy(origin.x, origin.y);
    if (w.picture && !titleButton) {
      // The process's own picture shows its content.
    } else if (titleButton) {
      uint32_t c = e.subrole == "AXCloseButton" ? 0xFF5F57 : e.subrole == "AXMinimizeButton" ? 0xFEBC2E : 0x28C840;
      p.fill(r, c);
    } else if (e.noiseSeed) {
      drawSimNoise(p, r, *e.noiseSeed, uint64_t(e.tick));
    } else if (e.ticker) {
      p.fill(r, hashColor(uint64_t(e.id) * 1000003 + uint64_t(e.tick)));
      drawCentred(p, r, std::to_string(e.tick), 13, 0xFFFFFF);
    } else if (e.isText()) {
      p.fill(r, 0x808080);
      p.fill(r.insetBy(1, 1), 0xFFFFFF);
      SimTextBox box = simTextBox(e, z);
      Point at{box.origin.x + origin.x, box.origin.y + origin.y};
      const auto& cells = box.layout->cells;
      const int64_t n = int64_t(cells.size());
      const int64_t from = std::clamp<int64_t>(e.selection.location, 0, n);
      const int64_t to = std::clamp<int64_t>(e.selection.location + e.selection.length, from, n);
      for (int64_t i = from; i < to; ++i) p.fill(cells[size_t(i)].offsetBy(at.x, at.y), 0xB4D5FE);
      drawLayout(p, *box.layout, at, 0x000000);
      if (w.focused == e.id && to == from) {
        Rect caret = (from < n ? cells[size_t(from)] : box.layout->end).offsetBy(at.x, at.y);
        p.fill({caret.x, caret.y, 1, caret.height}, 0x0060FF);
      }
    } else if (e.role == "AXButton") {
      p.fill(r, e.enabled ? 0xE0E0E0 : 0xB0B0B0);
      drawCentred(p, r, e.title, simFontSize(e), e.enabled ? 0x000000 : 0x6a6a6a);
    } else if (e.role == "AXStaticText") {
      SimTextBox box = simTextBox(e, z);
      drawLayout(p, *box.layout, {box.origin.x + origin.x, box.origin.y + origin.y}, 0x000000);
    } else if (e.role == "AXLink") {
      auto l = simLayoutText(utf16(e.title.empty() ? e.text : e.title), simFontSize(e) * z, 0);
      const Point at{r.x + 4, r.y + std::max(0.0, (r.height - l->lineHeight) / 2)};
      drawLayout(p, *l, at, 0x0A5CD5);
      p.fill({at.x, at.y + l->lineHeight - 2 * z, l->width, std::max(1.0, z)}, 0x0A5CD5);
    } else if (e.role == "AXCheckBox") {
      // A switch: its title at the left, the switch at the right, green when on.
      const auto* flag = e.scalarValue ? std::get_if<bool>(&*e.scalarValue) : nullptr;
      const bool on = flag ? *flag : e.scalarValue && std::holds_alternative<int64_t>(*e.scalarValue) &&
                                         std::get<int64_t>(*e.scalarValue) != 0;
      auto l = simLayoutText(utf16(e.title), simFontSize(e), 0);
      drawLayout(p, *l, {r.x + 4, r.y + (r.height - l->lineHeight) / 2}, e.enabled ? 0x000000 : 0x8A8A8A);
      const Rect track{r.maxX() - 42, r.y + (r.height - 22) / 2, 38, 22};
      p.fill(track, on ? 0x34C759 : 0xCFCFCF);
      p.fill({on ? track.maxX() - 20 : track.x + 2, track.y + 2, 18, 18}, 0xFFFFFF);
    } else if (e.role == "AXGroup" || e.role == "AXImage") {
      p.fill(r, shade(w.color, 0.9));
    }
    p.clip = inner;
  }
  p.clip = saved;
}

}  // namespace

// Rows padded, as the system pads them.
static int simRowBytes(const StreamConfiguration& config) { return ((config.width * 4 + 63) / 64) * 64; }
static std::size_t simFrameBytes(const StreamConfiguration& config) {
  return std::size_t(std::max(0, simRowBytes(config))) * std::size_t(std::max(0, config.height));
}

void renderScene(SimMac::State& s, const ContentFilter& filter, const StreamConfiguration& config, PixelBuffer& out,
                 Rect& contentPixels) {
  out.width = config.width;
  out.height = config.height;
  out.bytesPerRow = simRowBytes(config);
  out.pixelFormat = kPixelFormat32BGRA;
  out.bytes.assign(simFrameBytes(config), 0);
  if (config.width <= 0 || config.height <= 0) return;
  for (int y = 0; y < out.height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(out.row(y));
    std::fill(row, row + out.width, 0xFF000000u);
  }
  Rect area{0, 0, double(config.width), double(config.height)};
  contentPixels = area;
  auto keyOf = [&](Pid pid) {
    auto* r = s.runningApp(pid);
    return r ? r->keyWindow : 0;
  };
  auto ordered = s.ordered();
  if (filter.kind == ContentFilter::Kind::desktopIndependentWindow) {
    SimWindow* w = s.window(filter.window);
    if (!w) return;
    double scale = std::min(area.width / w->bounds.width, area.height / w->bounds.height);
    Rect content{0, 0, w->bounds.width * scale * w->fill, w->bounds.height * scale};
    contentPixels = content;
    // One scale for both axes; a window that does not fill its frame shows only its left part.
    // A window scripted black leaves the picture as it was cleared: black.
    if (w->blackFrames != 0) {
      if (w->blackFrames > 0) --w->blackFrames;
      return;
    }
    Painter p{out, Rect{w->bounds.x, w->bounds.y, content.width / scale, content.height / scale}, content, w->bounds};
    drawWindow(p, s, *w, keyOf(w->pid) == w->number);
    return;
  }
  SimDisplay* d = s.display(filter.display);
  if (!d) return;
  Rect db = s.displayBounds(*d);
  Rect source = config.sourceRect ? config.sourceRect->offsetBy(db.x, db.y) : db;
  if (source.isEmpty()) return;
  Painter p{out, source, area, source};
  auto included = [&](const SimWindow& w) {
    auto has = [](const std::vector<WindowNumber>& v, WindowNumber n) {
      return std::find(v.begin(), v.end(), n) != v.end();
    };
    switch (filter.kind) {
      case ContentFilter::Kind::displayExcludingWindows: return !has(filter.windows, w.number);
      case ContentFilter::Kind::displayIncludingWindows: return has(filter.windows, w.number);
      case ContentFilter::Kind::displayIncludingApplications:
        return std::find(filter.applications.begin(), filter.applications.end(), w.pid) != filter.applications.end() &&
               !has(filter.exceptingWindows, w.number);
      default: return false;
    }
  };
  if (filter.kind == ContentFilter::Kind::displayExcludingWindows) p.fill(source, s.desktopColor);
  for (auto it = ordered.rbegin(); it != ordered.rend(); ++it) {
    const SimWindow& w = **it;
    if (!s.onScreen(w) || w.alpha <= 0 || w.sharingNone || !w.bounds.intersects(source) || !included(w)) continue;
    if (w.blackFrames != 0) {
      p.fill(w.bounds, 0x000000);
      if (auto* scripted = s.window(w.number); scripted && scripted->blackFrames > 0) --scripted->blackFrames;
      continue;
    }
    drawWindow(p, s, w, keyOf(w.pid) == w.number);
    // A window captured on its own that does not fill its frame shows only its left part, as the
    // independent window's picture does.
    if (filter.kind == ContentFilter::Kind::displayIncludingWindows && filter.windows.size() == 1 && w.fill < 1) {
      const double filledTo = w.bounds.x + w.bounds.width * w.fill;
      p.fill({filledTo, w.bounds.y, w.bounds.maxX() - filledTo, w.bounds.height}, 0x000000);
      contentPixels.width = std::clamp((filledTo - source.x) / source.width * area.width, 0.0, area.width);
    }
  }
  for (auto& badge : s.badgeWindowsLocked())
    if (auto* owner = s.window(*badge.sheetOf); owner && included(*owner)) p.fill(badge.bounds, badge.color);
  if (config.showsCursor && source.contains(s.cursor)) {
    p.fill({s.cursor.x, s.cursor.y, 10, 16}, 0x000000);
    p.fill({s.cursor.x + 1, s.cursor.y + 1, 6, 12}, 0xFFFFFF);
  }
}

std::vector<Rect> changedRects(const PixelBuffer& a, const PixelBuffer& b) {
  std::vector<Rect> out;
  if (a.width != b.width || a.height != b.height) {
    out.push_back({0, 0, double(b.width), double(b.height)});
    return out;
  }
  constexpr int tile = 32;
  int cols = (b.width + tile - 1) / tile, rows = (b.height + tile - 1) / tile;
  std::vector<Rect> runsPrev;
  for (int ty = 0; ty < rows; ++ty) {
    int y0 = ty * tile, y1 = std::min(b.height, y0 + tile);
    std::vector<Rect> runs;
    int runStart = -1;
    for (int tx = 0; tx <= cols; ++tx) {
      bool diff = false;
      if (tx < cols) {
        int x0 = tx * tile, x1 = std::min(b.width, x0 + tile);
        for (int y = y0; y < y1 && !diff; ++y)
          diff = std::memcmp(a.row(y) + x0 * 4, b.row(y) + x0 * 4, size_t(x1 - x0) * 4) != 0;
      }
      if (diff && runStart < 0) runStart = tx;
      if (!diff && runStart >= 0) {
        double x0 = runStart * tile, x1 = std::min(b.width, tx * tile);
        runs.push_back({x0, double(y0), x1 - x0, double(y1 - y0)});
        runStart = -1;
      }
    }
    // Grow the runs of the row above that have the same extent.
    for (auto& r : runs) {
      bool merged = false;
      for (auto& o : out)
        if (o.x == r.x && o.width == r.width && o.maxY() == r.y) {
          o.height += r.height;
          merged = true;
          break;
        }
      if (!merged) out.push_back(r);
    }
  }
  return out;
}

// ---------------------------------------------------------------- streams

namespace {

PlatformError streamError(int64_t code, const std::string& d) { return {"SCStreamErrorDomain", code, d}; }
PlatformError faultError(const Fault& f, const std::string& fallback) {
  return streamError(f.code, f.description.empty() ? fallback : f.description);
}

// A few buffers per stream, reused once every holder let go.
struct BufferPool : std::enable_shared_from_this<BufferPool> {
  std::mutex m;
  std::vector<std::unique_ptr<PixelBuffer>> free;
  int outstanding = 0;
  int capacity = 3;
  std::function<void()> onFree;  // posts work; never runs it in place
  // A buffer for a frame of `bytes`. Buffers of a far larger size (from before
  // the stream was made smaller, a tab put to rest) are let go rather than
  // kept for as long as the stream lives.
  PixelBufferRef take(std::size_t bytes) {
    std::unique_ptr<PixelBuffer> b;
    {
      std::lock_guard l(m);
      if (outstanding >= capacity) return nullptr;
      std::erase_if(free, [&](const std::unique_ptr<PixelBuffer>& f) { return f->bytes.capacity() > 2 * bytes; });
      ++outstanding;
      if (!free.empty()) {
        b = std::move(free.back());
        free.pop_back();
      }
    }
    if (!b) b = std::make_unique<PixelBuffer>();
    std::weak_ptr<BufferPool> weak = weak_from_this();
    return PixelBufferRef(b.release(), [weak](PixelBuffer* p) {
      if (auto pool = weak.lock()) {
        std::function<void()> notify;
        {
          std::lock_guard l(pool->m);
          --pool->outstanding;
          pool->free.emplace_back(p);
          notify = pool->onFree;
        }
        if (notify) notify();
      } else {
        delete p;
      }
    });
  }
};

}  // namespace

struct StreamState {
  uint64_t id = 0;
  ContentFilter filter;
  StreamConfiguration config;
  StreamHandlers handlers;
  bool screenOutput = false, audioOutput = false, running = false, scheduled = false;
  bool waitingForBuffer = false;
  HostClock::time_point lastFrameAt{};
  std::optional<PixelBuffer> previous;
  std::shared_ptr<BufferPool> pool = std::make_shared<BufferPool>();
};

static void renderFrame(std::weak_ptr<SimMac> weak, SimMac::State* s, std::weak_ptr<StreamState> ws);

static void scheduleFrame(SimMac::State& s, const std::shared_ptr<StreamState>& st, std::weak_ptr<SimMac> mac) {
  if (!st->running || !st->screenOutput || st->scheduled) return;
  st->scheduled = true;
  auto now = HostClock::now();
  auto due = st->lastFrameAt + st->config.minimumFrameInterval;
  auto wait = due > now ? due - now : HostClock::duration::zero();
  std::weak_ptr<StreamState> ws = st;
  corvane::schedule(s.ctx.get_executor(), wait, [mac, sp = &s, ws] { renderFrame(mac, sp, ws); });
}

std::vector<SimWindow> SimMac::State::badgeWindowsLocked() {
  std::vector<SimWindow> out;
  if (!sharingBadges) return out;
  for (auto& ws : streams) {
    auto st = ws.lock();
    if (!st || !st->running) continue;
    const SimWindow* target = nullptr;
    if (st->filter.kind == ContentFilter::Kind::displayIncludingWindows && st->filter.windows.size() == 1) {
      target = window(st->filter.windows.front());
    } else if (st->filter.kind == ContentFilter::Kind::displayIncludingApplications &&
               st->filter.applications.size() == 1) {
      for (auto* w : ordered())
        if (w->pid == st->filter.applications.front() && w->layer == 0 && onScreen(*w)) {
          target = w;
          break;
        }
    }
    if (!target || !onScreen(*target) || target->bounds.width < 100) continue;
    SimWindow b;
    b.number = WindowNumber(0x70000000u + st->id);
    b.pid = target->pid;
    b.layer = 0;
    b.titleBar = false;
    b.color = 0x5a5a5a;
    b.sheetOf = target->number;  // drawn and listed just in front of its window
    b.bounds = {target->bounds.maxX() - 66 - 80, target->bounds.y + 4, 66, 20};
    out.push_back(b);
  }
  return out;
}

void SimMac::State::kickStreamsLocked(std::vector<std::function<void()>>&) {
  streams.erase(std::remove_if(streams.begin(), streams.end(), [](auto& w) { return w.expired(); }), streams.end());
  for (auto& w : streams)
    if (auto st = w.lock()) scheduleFrame(*this, st, self);
}

static void kickAll(SimMac::State& s) {
  std::vector<std::function<void()>> unused;
  s.kickStreamsLocked(unused);
}

static void renderFrame(std::weak_ptr<SimMac> weak, SimMac::State* s, std::weak_ptr<StreamState> ws) {
  auto mac = weak.lock();
  auto st = ws.lock();
  if (!mac || !st) return;
  FrameSample sample;
  std::function<void(const FrameSample&)> deliver;
  {
    std::lock_guard l(s->mutex);
    st->scheduled = false;
    if (!st->running || !st->screenOutput) return;
    s->settle();
    // A window captured on its own that went away ends its stream, as the system does.
    if (st->filter.kind == ContentFilter::Kind::desktopIndependentWindow && !s->window(st->filter.window)) {
      st->running = false;
      s->note("capture.interrupted", {{"stream", st->id}, {"window", st->filter.window}});
      auto onStop = st->handlers.onStop;
      if (onStop)
        boost::asio::post(s->ctx, [onStop] { onStop(streamError(-3815, "The window is no longer available.")); });
      return;
    }
    // Noise regions move on with every frame rendered.
    bool noisy = false;
    for (auto& w : s->windows)
      walkElements(w.elements, [&](SimElement& e) {
        if (e.noiseSeed) {
          ++e.tick;
          noisy = true;
        }
        return false;
      });
    // Drawn straight into a buffer of the pool, so that a frame costs no
    // memory beyond the pool's and the copy kept to find what changed.
    auto buffer = st->pool->take(simFrameBytes(st->config));
    PixelBuffer spare;  // only while every buffer is held: to tell whether a frame is lost
    PixelBuffer& fresh = buffer ? *buffer : spare;
    Rect content;
    renderScene(*s, st->filter, st->config, fresh, content);
    std::vector<Rect> dirty;
    if (!st->previous) {
      dirty.push_back({0, 0, double(fresh.width), double(fresh.height)});
    } else {
      dirty = changedRects(*st->previous, fresh);
      if (dirty.empty()) return;  // nothing new: the stream stays quiet
    }
    if (!buffer) {
      // Every buffer is still held by the consumer: the frame waits until one comes back.
      s->note("capture.dropped", {{"stream", st->id}});
      st->waitingForBuffer = true;
      return;
    }
    // The copy follows the frame's size; after the stream was made smaller the
    // larger memory is let go.
    if (st->previous && st->previous->bytes.capacity() <= 2 * fresh.bytes.size()) {
      *st->previous = fresh;
    } else {
      st->previous.reset();
      st->previous.emplace(fresh);
    }
    st->lastFrameAt = HostClock::now();
    double scaleFactor = 1;
    if (auto* d = s->display(st->filter.display)) scaleFactor = d->hiDPI ? 2 : 1;
    std::vector<std::optional<Rect>> list(dirty.begin(), dirty.end());
    sample.image = buffer;
    sample.presentationTime = st->lastFrameAt;
    sample.attachments = std::map<std::string, Attachment>{
        {kFrameInfoStatus, int64_t(FrameStatus::complete)},
        {kFrameInfoDirtyRects, list},
        {kFrameInfoContentRect, Rect{content.x / scaleFactor, content.y / scaleFactor,
                                     content.width / scaleFactor, content.height / scaleFactor}},
        {kFrameInfoContentScale, 1.0},
        {kFrameInfoScaleFactor, scaleFactor}};
    s->note("capture.frame", {{"stream", st->id}, {"width", buffer->width}, {"height", buffer->height},
                              {"dirty", int64_t(dirty.size())}});
    deliver = st->handlers.onFrame;
    // A scene with noise changes all the time: the next frame is due one interval on.
    if (noisy) scheduleFrame(*s, st, weak);
  }
  if (deliver) deliver(sample);
}

class SimStream final : public CaptureStream {
 public:
  SimStream(std::weak_ptr<SimMac> mac, SimMac::State* s, std::shared_ptr<StreamState> st)
      : mac_(std::move(mac)), s_(s), st_(std::move(st)) {}
  ~SimStream() override {
    if (!mac_.lock()) return;
    std::lock_guard l(s_->mutex);
    st_->running = false;
  }
  uint64_t identity() const override { return st_->id; }

  std::optional<PlatformError> addOutput(StreamOutputType type) override {
    auto mac = mac_.lock();
    if (!mac) return streamError(-3805, "The stream is gone.");
    std::lock_guard l(s_->mutex);
    bool screen = type == StreamOutputType::screen;
    if (auto f = s_->fault(screen ? "capture.addScreenOutput" : "capture.addAudioOutput"))
      return faultError(*f, "The output could not be added.");
    (screen ? st_->screenOutput : st_->audioOutput) = true;
    return std::nullopt;
  }

  void startCapture(DoneCompletion done) override { act("capture.start", std::move(done), [this]() -> std::optional<PlatformError> {
      if (auto err = targetMissing()) return err;
      st_->running = true;
      st_->previous.reset();
      st_->lastFrameAt = {};
      s_->note("capture.start", {{"stream", st_->id}, {"width", st_->config.width}, {"height", st_->config.height}});
      return std::nullopt;
    }); }

  void stopCapture(DoneCompletion done) override { act("capture.stop", std::move(done), [this]() -> std::optional<PlatformError> {
      st_->running = false;
      s_->note("capture.stop", {{"stream", st_->id}});
      return std::nullopt;
    }, true); }

  void updateConfiguration(const StreamConfiguration& c, DoneCompletion done) override {
    act("capture.update", std::move(done), [this, c]() -> std::optional<PlatformError> {
      if (!st_->running) return streamError(-3808, "The stream is not running.");
      if (c.width != st_->config.width || c.height != st_->config.height) st_->previous.reset();
      st_->config = c;
      st_->pool->capacity = std::max(3, c.queueDepth);
      s_->note("capture.update", {{"stream", st_->id}, {"width", c.width}, {"height", c.height}});
      return std::nullopt;
    });
  }

  void updateContentFilter(const ContentFilter& f, DoneCompletion done) override {
    act("capture.filter", std::move(done), [this, f]() -> std::optional<PlatformError> {
      if (!st_->running) return streamError(-3808, "The stream is not running.");
      st_->filter = f;
      s_->note("capture.filter", {{"stream", st_->id}});
      return std::nullopt;
    });
  }

 private:
  std::optional<PlatformError> targetMissing() {
    if (st_->filter.kind == ContentFilter::Kind::desktopIndependentWindow) {
      if (!s_->window(st_->filter.window)) return streamError(-3815, "The window is not available.");
      return std::nullopt;
    }
    auto* d = s_->display(st_->filter.display);
    if (!d || d->asleep || !s_->registered(*d)) return streamError(-3815, "The display is not available.");
    return std::nullopt;
  }

  // Runs `op` after the operation's latency; a fault fails it instead.
  template <class F>
  void act(const std::string& name, DoneCompletion done, F op, bool appliesOnFault = false) {
    auto mac = mac_.lock();
    if (!mac) {
      done(streamError(-3805, "The stream is gone."));
      return;
    }
    HostClock::duration wait;
    {
      std::lock_guard l(s_->mutex);
      wait = s_->delay(name);
    }
    auto weak = mac_;
    auto* s = s_;
    auto st = st_;
    corvane::schedule(s_->ctx.get_executor(), wait, [weak, s, st, name, done, op, appliesOnFault] {
      auto self = weak.lock();
      if (!self) {
        done(streamError(-3805, "The stream is gone."));
        return;
      }
      std::optional<PlatformError> err;
      {
        std::lock_guard l(s->mutex);
        if (auto f = s->fault(name)) {
          err = faultError(*f, "The operation failed.");
          if (appliesOnFault) op();
        } else {
          err = op();
        }
        if (!err) kickAll(*s);
      }
      done(err);
    });
  }

  std::weak_ptr<SimMac> mac_;
  SimMac::State* s_;
  std::shared_ptr<StreamState> st_;
};

std::shared_ptr<CaptureStream> SimMac::makeStream(const ContentFilter& filter, const StreamConfiguration& config,
                                                  StreamHandlers handlers) {
  auto st = std::make_shared<StreamState>();
  st->filter = filter;
  st->config = config;
  st->handlers = std::move(handlers);
  st->pool->capacity = std::max(3, config.queueDepth);
  {
    std::weak_ptr<SimMac> weak = weak_from_this();
    std::weak_ptr<StreamState> ws = st;
    auto* s = s_.get();
    st->pool->onFree = [weak, ws, s] {
      boost::asio::post(s->ctx, [weak, ws, s] {
        auto self = weak.lock();
        auto stream = ws.lock();
        if (!self || !stream) return;
        std::lock_guard l(s->mutex);
        if (!stream->waitingForBuffer) return;
        stream->waitingForBuffer = false;
        scheduleFrame(*s, stream, weak);
      });
    };
  }
  std::lock_guard l(s_->mutex);
  st->id = s_->nextStream++;
  s_->streams.push_back(st);
  s_->note("capture.stream", {{"stream", st->id}});
  return std::make_shared<SimStream>(weak_from_this(), s_.get(), st);
}

void SimMac::shareableContent(bool excludingDesktopWindows, bool onScreenOnly, Completion<ShareableContent> done) {
  std::optional<PlatformError> err;
  ShareableContent c;
  HostClock::duration wait;
  {
    std::lock_guard l(s_->mutex);
    s_->settle();
    wait = s_->delay("capture.content");
    if (auto f = s_->fault("capture.content")) {
      err = faultError(*f, "The user declined capture.");
    } else {
      for (auto& d : s_->displays) {
        if (!s_->registered(d) || d.asleep || d.mirrorOf) continue;
        Rect b = s_->displayBounds(d);
        c.displays.push_back({d.id, int64_t(b.width), int64_t(b.height), b});
      }
      for (auto& r : s_->running)
        c.applications.push_back({r.info.processIdentifier, r.info.bundleIdentifier.value_or(""),
                                  r.info.localizedName.value_or("")});
      for (auto* w : s_->ordered()) {
        bool on = s_->onScreen(*w);
        if (onScreenOnly && !on) continue;
        if (excludingDesktopWindows && w->desktopElement) continue;
        if (w->sharingNone) continue;
        ShareableWindow sw{w->number, w->bounds, w->title, w->layer, on, std::nullopt};
        if (auto* r = s_->runningApp(w->pid))
          sw.owningApplication = ShareableApplication{w->pid, r->info.bundleIdentifier.value_or(""),
                                                      r->info.localizedName.value_or("")};
        else if (w->pid == s_->ownPid)  // the calling process's own windows (a panel that sharing shows)
          sw.owningApplication = ShareableApplication{w->pid, "", ""};
        c.windows.push_back(std::move(sw));
      }
    }
  }
  corvane::schedule(s_->ctx.get_executor(), wait, [done, err, c] {
    if (err)
      done(*err);
    else
      done(c);
  });
}

void SimMac::captureSample(const ContentFilter& filter, const StreamConfiguration& config,
                           Completion<FrameSample> done) {
  HostClock::duration wait;
  {
    std::lock_guard l(s_->mutex);
    wait = s_->delay("capture.still");
  }
  auto weak = weak_from_this();
  auto* s = s_.get();
  corvane::schedule(s_->ctx.get_executor(), wait, [weak, s, filter, config, done] {
    auto self = weak.lock();
    if (!self) return;
    std::optional<PlatformError> err;
    FrameSample sample;
    {
      std::lock_guard l(s->mutex);
      s->settle();
      if (auto f = s->fault("capture.still")) {
        err = faultError(*f, "The still could not be taken.");
      } else if (config.width <= 0 || config.height <= 0) {
        err = streamError(-3802, "The configuration is not valid.");
      } else {
        bool missing = filter.kind == ContentFilter::Kind::desktopIndependentWindow
                           ? !s->window(filter.window)
                           : !s->display(filter.display);
        if (missing) {
          err = streamError(-3815, "The content is not available.");
        } else {
          auto buffer = std::make_shared<PixelBuffer>();
          Rect content;
          renderScene(*s, filter, config, *buffer, content);
          sample.image = buffer;
          sample.attachments = std::map<std::string, Attachment>{{kFrameInfoStatus, int64_t(FrameStatus::complete)}};
          sample.presentationTime = HostClock::now();
          s->note("capture.still", {{"width", config.width}, {"height", config.height}});
        }
      }
    }
    if (err)
      done(*err);
    else
      done(sample);
  });
}

void SimMac::setSharingBadges(bool on) {
  std::vector<std::function<void()>> after;
  {
    std::lock_guard l(s_->mutex);
    s_->sharingBadges = on;
    s_->changed();
    s_->kickStreamsLocked(after);
  }
  postAll(s_->ctx, std::move(after));
}

void SimMac::playSystemAudio(const AudioSample& sample) {
  std::vector<std::function<void()>> after;
  {
    std::lock_guard l(s_->mutex);
    for (auto& w : s_->streams)
      if (auto st = w.lock(); st && st->running && st->audioOutput && st->config.capturesAudio && st->handlers.onAudio)
        after.push_back([fn = st->handlers.onAudio, sample] { fn(sample); });
    s_->note("audio", {{"streams", int64_t(after.size())}});
  }
  postAll(s_->ctx, std::move(after));
}

void SimMac::interruptStreams(const PlatformError& error) {
  std::vector<std::function<void()>> after;
  {
    std::lock_guard l(s_->mutex);
    for (auto& w : s_->streams)
      if (auto st = w.lock(); st && st->running) {
        st->running = false;
        if (st->handlers.onStop) after.push_back([fn = st->handlers.onStop, error] { fn(error); });
        s_->note("capture.interrupted", {{"stream", st->id}});
      }
  }
  postAll(s_->ctx, std::move(after));
}

}  // namespace platform::sim
