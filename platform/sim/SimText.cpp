// Text of the stand-in Mac: HarfBuzz shapes each line over the installed
// fonts (advances in font units, scaled linearly, so a layout does not depend
// on the size it is drawn at), FreeType draws each glyph once per pixel size.
#include "platform/sim/SimText.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>

namespace platform::sim {

namespace {

// Liberation Sans draws what it has, DejaVu Sans the rest (check marks, the
// keyboard symbols of shortcuts).
const char* const kTextFontPaths[][2] = {
    {"/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
     "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf"},
    {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "/usr/share/fonts/TTF/DejaVuSans.ttf"},
};
constexpr int kTextFontCount = 2;

struct GlyphBitmap {
  int left = 0, top = 0, width = 0, rows = 0;
  std::vector<uint8_t> coverage;
};

struct TextFonts {
  bool ok = false;
  FT_Library library = nullptr;
  FT_Face faces[kTextFontCount] = {};
  hb_font_t* shapers[kTextFontCount] = {};
  double unitsPerEm[kTextFontCount] = {};
  double ascender = 0.905, descender = 0.212, lineGap = 0.033;  // of the first face, in ems
  std::mutex drawing;  // FreeType faces and the glyph cache
  std::unordered_map<uint64_t, GlyphBitmap> bitmaps;
  size_t bitmapBytes = 0;  // sizes come and go with zoom and capture size: the cache starts over past a budget
  static constexpr size_t kBitmapBudget = size_t(48) << 20;

  TextFonts() {
    if (FT_Init_FreeType(&library) != 0) return;
    for (int f = 0; f < kTextFontCount; ++f) {
      const char* found = nullptr;
      for (const char* path : kTextFontPaths[f])
        if (FT_New_Face(library, path, 0, &faces[f]) == 0) {
          found = path;
          break;
        }
      if (!found) return;
      // HarfBuzz reads the same file on its own, in font units (its default
      // scale): advances then scale linearly to any size.
      hb_blob_t* blob = hb_blob_create_from_file(found);
      hb_face_t* face = hb_face_create(blob, 0);
      hb_blob_destroy(blob);
      shapers[f] = hb_font_create(face);
      hb_face_destroy(face);
      // Shaping runs on every capturing thread at once, over fonts that no longer change.
      hb_font_make_immutable(shapers[f]);
      unitsPerEm[f] = double(hb_face_get_upem(hb_font_get_face(shapers[f])));
      if (unitsPerEm[f] <= 0) return;
    }
    hb_font_extents_t ext{};
    if (hb_font_get_h_extents(shapers[0], &ext)) {
      ascender = ext.ascender / unitsPerEm[0];
      descender = -ext.descender / unitsPerEm[0];
      lineGap = ext.line_gap / unitsPerEm[0];
    }
    ok = true;
  }
  ~TextFonts() {
    for (int f = 0; f < kTextFontCount; ++f)
      if (shapers[f]) hb_font_destroy(shapers[f]);
    if (library) FT_Done_FreeType(library);
  }

  int fontFor(hb_codepoint_t cp) {
    hb_codepoint_t g = 0;
    if (hb_font_get_nominal_glyph(shapers[0], cp, &g)) return 0;
    if (hb_font_get_nominal_glyph(shapers[1], cp, &g)) return 1;
    return 0;
  }

  // The glyph drawn at a size of `ppemX64` by `ppemY64` (64ths of a pixel); called with `drawing` held.
  const GlyphBitmap& bitmap(int font, uint32_t index, int64_t ppemX64, int64_t ppemY64) {
    const uint64_t key = uint64_t(font) << 62 | uint64_t(index & 0xFFFFF) << 42 | uint64_t(ppemX64 & 0x1FFFFF) << 21 |
                         uint64_t(ppemY64 & 0x1FFFFF);
    if (auto it = bitmaps.find(key); it != bitmaps.end()) return it->second;
    if (bitmapBytes > kBitmapBudget) {
      bitmaps.clear();
      bitmapBytes = 0;
    }
    GlyphBitmap& out = bitmaps[key];
    FT_Face face = faces[font];
    if (FT_Set_Char_Size(face, FT_F26Dot6(ppemX64), FT_F26Dot6(ppemY64), 72, 72) != 0) return out;
    if (FT_Load_Glyph(face, index, FT_LOAD_TARGET_LIGHT) != 0) return out;
    if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) return out;
    const FT_Bitmap& b = face->glyph->bitmap;
    if (b.pixel_mode != FT_PIXEL_MODE_GRAY) return out;
    out.left = face->glyph->bitmap_left;
    out.top = face->glyph->bitmap_top;
    out.width = int(b.width);
    out.rows = int(b.rows);
    out.coverage.resize(size_t(out.width) * size_t(out.rows));
    bitmapBytes += out.coverage.size() + sizeof(GlyphBitmap) + 32;
    for (int y = 0; y < out.rows; ++y)
      std::memcpy(out.coverage.data() + size_t(y) * size_t(out.width), b.buffer + std::ptrdiff_t(y) * b.pitch,
                  size_t(out.width));
    return out;
  }
};

TextFonts& textFonts() {
  static TextFonts fonts;
  return fonts;
}

std::atomic<bool> blockGlyphs{false};

// The earlier drawing: fixed cells 7 by 16 points at 13 points.
void layOutBlocks(SimTextLayout& l, const std::u16string& text, double wrapWidth) {
  const double cw = 7 * l.pointSize / 13, ch = 16 * l.pointSize / 13;
  const int columns = wrapWidth > 0 ? std::max(1, int(wrapWidth / cw)) : 1 << 30;
  l.lineHeight = ch;
  int line = 0, col = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != u'\n' && col >= columns) {
      ++line;
      col = 0;
    }
    Rect cell{col * cw, line * ch, cw, ch};
    l.cells.push_back(cell);
    l.width = std::max(l.width, cell.maxX());
    if (text[i] == u'\n') {
      ++line;
      col = 0;
      continue;
    }
    if (text[i] != u' ') l.glyphs.push_back({-1, uint32_t(text[i]), cell.x, cell.y});
    ++col;
  }
  l.end = {col * cw, line * ch, cw, ch};
  l.lines = line + 1;
}

void layOutFonts(SimTextLayout& l, const std::u16string& text, double wrapWidth, TextFonts& fonts) {
  const double em = l.pointSize;
  l.lineHeight = em * (fonts.ascender + fonts.descender + fonts.lineGap);
  const double baseline = em * (fonts.lineGap / 2 + fonts.ascender);
  const size_t n = text.size();
  l.cells.assign(n, Rect{});
  std::vector<double> advance(n, 0), at(n + 1, 0);
  struct Placed {
    int font;
    uint32_t index;
    size_t cluster;
    double dx, dy;  // from the cluster's own position
  };
  std::vector<Placed> placed;
  hb_buffer_t* buffer = hb_buffer_create();
  // One glyph per character: ligatures would merge the cells accessibility reports.
  static const hb_feature_t features[] = {{HB_TAG('l', 'i', 'g', 'a'), 0, 0, ~0u},
                                          {HB_TAG('c', 'l', 'i', 'g'), 0, 0, ~0u}};
  const auto* units = reinterpret_cast<const uint16_t*>(text.data());
  double spaceWidth = em * 0.278;
  {
    hb_position_t adv = 0;
    if (hb_codepoint_t g = 0; hb_font_get_nominal_glyph(fonts.shapers[0], ' ', &g))
      adv = hb_font_get_glyph_h_advance(fonts.shapers[0], g);
    if (adv > 0) spaceWidth = adv * em / fonts.unitsPerEm[0];
  }
  // Runs of one font each, within one paragraph (lines break at "\n").
  size_t i = 0;
  while (i < n) {
    if (text[i] == u'\n') {
      ++i;
      continue;
    }
    auto codepointAt = [&](size_t k, size_t& len) -> hb_codepoint_t {
      char16_t c = text[k];
      len = 1;
      if (c >= 0xD800 && c < 0xDC00 && k + 1 < n && text[k + 1] >= 0xDC00 && text[k + 1] < 0xE000) {
        len = 2;
        return 0x10000 + ((hb_codepoint_t(c) - 0xD800) << 10) + (hb_codepoint_t(text[k + 1]) - 0xDC00);
      }
      return c;
    };
    size_t len = 0;
    const int font = fonts.fontFor(codepointAt(i, len));
    size_t j = i + len;
    while (j < n && text[j] != u'\n') {
      size_t l2 = 0;
      if (fonts.fontFor(codepointAt(j, l2)) != font) break;
      j += l2;
    }
    hb_buffer_clear_contents(buffer);
    hb_buffer_add_utf16(buffer, units, int(n), unsigned(i), int(j - i));
    hb_buffer_set_direction(buffer, HB_DIRECTION_LTR);
    hb_buffer_guess_segment_properties(buffer);
    hb_buffer_set_cluster_level(buffer, HB_BUFFER_CLUSTER_LEVEL_MONOTONE_CHARACTERS);
    hb_shape(fonts.shapers[font], buffer, features, 2);
    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
    const double scale = em / fonts.unitsPerEm[font];
    size_t lastCluster = SIZE_MAX;
    double inCluster = 0;
    for (unsigned g = 0; g < count; ++g) {
      const size_t cluster = std::min<size_t>(info[g].cluster, n - 1);
      if (cluster != lastCluster) inCluster = 0;
      lastCluster = cluster;
      placed.push_back({font, info[g].codepoint, cluster, inCluster + pos[g].x_offset * scale,
                        -pos[g].y_offset * scale});
      advance[cluster] += pos[g].x_advance * scale;
      inCluster += pos[g].x_advance * scale;
    }
    i = j;
  }
  hb_buffer_destroy(buffer);
  for (size_t k = 0; k < n; ++k) at[k + 1] = at[k] + (text[k] == u'\n' ? 0 : advance[k]);

  // Lines: a character that would pass the wrap width starts a new line after
  // the line's last space, or at itself when the line has none.
  std::vector<size_t> lineOf(n, 0);
  std::vector<double> lineStartX;  // `at` of each line's first character
  size_t start = 0;
  int line = 0;
  lineStartX.push_back(0);
  size_t lastBreak = 0;  // index after the line's last space
  for (size_t k = 0; k < n; ++k) {
    if (text[k] == u'\n') {
      lineOf[k] = size_t(line);
      ++line;
      start = k + 1;
      lastBreak = start;
      lineStartX.push_back(at[start]);
      continue;
    }
    if (wrapWidth > 0 && k > start && text[k] != u' ' && at[k + 1] - at[start] > wrapWidth + 1e-9) {
      const size_t from = lastBreak > start ? lastBreak : k;
      ++line;
      start = from;
      lastBreak = start;
      lineStartX.push_back(at[start]);
      for (size_t m = from; m < k; ++m) lineOf[m] = size_t(line);
    }
    lineOf[k] = size_t(line);
    if (text[k] == u' ') lastBreak = k + 1;
  }
  for (size_t k = 0; k < n; ++k) {
    const double x = at[k] - lineStartX[lineOf[k]];
    const double y = double(lineOf[k]) * l.lineHeight;
    l.cells[k] = Rect{x, y, text[k] == u'\n' ? spaceWidth : advance[k], l.lineHeight};
    l.width = std::max(l.width, x + (text[k] == u'\n' ? 0 : advance[k]));
  }
  for (auto& p : placed) {
    const Rect& cell = l.cells[p.cluster];
    l.glyphs.push_back({p.font, p.index, cell.x + p.dx, cell.y + baseline + p.dy});
  }
  l.lines = line + 1;
  if (n == 0) {
    l.end = {0, 0, spaceWidth, l.lineHeight};
  } else if (text[n - 1] == u'\n') {
    l.end = {0, double(line) * l.lineHeight, spaceWidth, l.lineHeight};
  } else {
    const Rect& last = l.cells[n - 1];
    l.end = {last.maxX(), last.y, spaceWidth, l.lineHeight};
  }
}

uint32_t blockBits(char16_t c) {
  uint64_t v = c;
  v = (v + 0x9E3779B97F4A7C15ull) * 0xBF58476D1CE4E5B9ull;
  v ^= v >> 31;
  return (uint32_t(v) & 0xFFFFFF) | 0x1;  // never blank
}

}  // namespace

void simTextUseBlocks(bool on) { blockGlyphs = on; }
bool simTextUsesBlocks() { return blockGlyphs || !textFonts().ok; }

namespace {
std::mutex keptLock;
std::unordered_map<std::string, std::shared_ptr<const SimTextLayout>> kept;
std::size_t keptUnits = 0;  // UTF-16 units of the kept layouts' texts
}  // namespace

std::size_t simKeptLayoutUnits() {
  std::lock_guard l(keptLock);
  return keptUnits;
}

std::shared_ptr<const SimTextLayout> simLayoutText(const std::u16string& text, double pointSize, double wrapWidth) {
  const bool blocks = simTextUsesBlocks();
  std::string key(reinterpret_cast<const char*>(text.data()), text.size() * 2);
  key.append(reinterpret_cast<const char*>(&pointSize), sizeof pointSize);
  key.append(reinterpret_cast<const char*>(&wrapWidth), sizeof wrapWidth);
  key.push_back(blocks ? 'b' : 'f');
  {
    std::lock_guard l(keptLock);
    if (auto it = kept.find(key); it != kept.end()) return it->second;
  }
  auto made = std::make_shared<SimTextLayout>();
  made->pointSize = pointSize;
  made->blocks = blocks;
  if (blocks) {
    layOutBlocks(*made, text, wrapWidth);
  } else {
    layOutFonts(*made, text, wrapWidth, textFonts());
  }
  // A layout costs about 60 bytes a unit: the kept ones are bounded by their
  // texts' length as well as their number, or a field typed into a key at a
  // time would keep a layout of its whole text for every key.
  if (text.size() > kMaxKeptLayoutUnits) return made;
  std::lock_guard l(keptLock);
  if (kept.size() > 4096 || keptUnits + text.size() > kMaxKeptLayoutUnits) {
    kept.clear();
    keptUnits = 0;
  }
  if (kept.emplace(std::move(key), made).second) keptUnits += text.size();
  return made;
}

void simDrawText(PixelBuffer& out, Rect source, Rect area, Rect clip, const SimTextLayout& layout, Point origin,
                 uint32_t ink) {
  const double sx = area.width / source.width, sy = area.height / source.height;
  Rect shown = clip.intersection(source);
  if (shown.isEmpty() || layout.glyphs.empty()) return;
  const int cx0 = std::max(int(std::floor(area.x + (shown.x - source.x) * sx)), int(area.x));
  const int cy0 = std::max(int(std::floor(area.y + (shown.y - source.y) * sy)), int(area.y));
  const int cx1 = std::min(int(std::ceil(area.x + (shown.maxX() - source.x) * sx)), int(std::min(area.maxX(), double(out.width))));
  const int cy1 = std::min(int(std::ceil(area.y + (shown.maxY() - source.y) * sy)), int(std::min(area.maxY(), double(out.height))));
  if (cx0 >= cx1 || cy0 >= cy1) return;
  const uint32_t ir = (ink >> 16) & 0xFF, ig = (ink >> 8) & 0xFF, ib = ink & 0xFF;
  if (layout.blocks) {
    const double cw = 7 * layout.pointSize / 13, ch = 16 * layout.pointSize / 13;
    const uint32_t px = 0xFF000000u | ink;
    for (auto& g : layout.glyphs) {
      const uint32_t bits = blockBits(char16_t(g.index));
      const double bw = cw / 4, bh = ch / 5;
      for (int gy = 0; gy < 4; ++gy)
        for (int gx = 0; gx < 3; ++gx) {
          if (!(bits & (1u << (gy * 3 + gx)))) continue;
          const double x = origin.x + g.x + bw * (gx + 0.5), y = origin.y + g.y + bh * (gy + 0.5);
          const int x0 = std::max(cx0, int(std::floor(area.x + (x - source.x) * sx)));
          const int y0 = std::max(cy0, int(std::floor(area.y + (y - source.y) * sy)));
          const int x1 = std::min(cx1, int(std::ceil(area.x + (x + bw - source.x) * sx)));
          const int y1 = std::min(cy1, int(std::ceil(area.y + (y + bh - source.y) * sy)));
          for (int yy = y0; yy < y1; ++yy) {
            auto* row = reinterpret_cast<uint32_t*>(out.row(yy));
            for (int xx = x0; xx < x1; ++xx) row[xx] = px;
          }
        }
    }
    return;
  }
  TextFonts& fonts = textFonts();
  // Glyphs past 1024 pixels are drawn at that size: a bound on what one glyph may cost.
  constexpr int64_t kMostPpem64 = 1024 * 64;
  const int64_t ppemX = std::clamp<int64_t>(std::llround(layout.pointSize * sx * 64), 1, kMostPpem64);
  const int64_t ppemY = std::clamp<int64_t>(std::llround(layout.pointSize * sy * 64), 1, kMostPpem64);
  std::lock_guard hold(fonts.drawing);
  for (auto& g : layout.glyphs) {
    const GlyphBitmap& b = fonts.bitmap(g.font, g.index, ppemX, ppemY);
    if (b.coverage.empty()) continue;
    const int penX = int(std::lround(area.x + (origin.x + g.x - source.x) * sx));
    const int penY = int(std::lround(area.y + (origin.y + g.y - source.y) * sy));
    const int left = penX + b.left, top = penY - b.top;
    const int y0 = std::max(cy0, top), y1 = std::min(cy1, top + b.rows);
    const int x0 = std::max(cx0, left), x1 = std::min(cx1, left + b.width);
    for (int y = y0; y < y1; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(out.row(y));
      const uint8_t* cov = b.coverage.data() + size_t(y - top) * size_t(b.width);
      for (int x = x0; x < x1; ++x) {
        const uint32_t a = cov[x - left];
        if (a == 0) continue;
        const uint32_t d = row[x];
        auto mix = [&](uint32_t fg, int shift) {
          const uint32_t bg = (d >> shift) & 0xFF;
          return ((fg * a + bg * (255 - a) + 127) / 255) << shift;
        };
        row[x] = 0xFF000000u | mix(ir, 16) | mix(ig, 8) | mix(ib, 0);
      }
    }
  }
}

}  // namespace platform::sim
