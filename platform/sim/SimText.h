#pragma once
// Text of the stand-in Mac: laid out with HarfBuzz over the installed
// Liberation Sans (DejaVu Sans for characters it lacks) and drawn antialiased
// through FreeType, one layout serving both the picture and what
// accessibility reports. Internal to platform/sim; FreeType and HarfBuzz stay
// behind this header.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Geometry.h"
#include "platform/ScreenCapture.h"

namespace platform::sim {

// A laid-out text, in points from the top-left corner of its text box.
struct SimTextLayout {
  struct Glyph {
    int font = 0;         // which face draws it
    uint32_t index = 0;   // the glyph in that face
    double x = 0, y = 0;  // pen position on the baseline
  };
  std::vector<Glyph> glyphs;
  // One cell per UTF-16 unit, in order; a line break's cell sits at the end of its line.
  std::vector<Rect> cells;
  Rect end;  // where the caret goes after the last character
  double pointSize = 13;
  double lineHeight = 16;
  double width = 0;  // the widest line
  int lines = 1;
  bool blocks = false;  // drawn as block patterns in place of fonts (see simTextUsesBlocks)
};

// Lays `text` out at `pointSize`, wrapped at `wrapWidth` points (words first,
// then characters; 0: no wrapping) and broken at "\n". Layouts are kept, so
// the same text at the same size is laid out once.
std::shared_ptr<const SimTextLayout> simLayoutText(const std::u16string& text, double pointSize, double wrapWidth);
// The kept layouts' texts hold at most this many UTF-16 units together.
inline constexpr std::size_t kMaxKeptLayoutUnits = 1 << 18;
std::size_t simKeptLayoutUnits();

// Draws a layout whose box starts at `origin` (global points) into `out`,
// where `source` (global points) maps onto `area` (pixels), clipped to `clip`
// (global points); the ink is blended over what is there by each glyph's coverage.
void simDrawText(PixelBuffer& out, Rect source, Rect area, Rect clip, const SimTextLayout& layout, Point origin,
                 uint32_t inkRGB);

// Fonts by default; with blocks on, every later layout uses the earlier fixed
// cells of hashed block patterns (the comparison the capture bench makes, and
// what draws text where the fonts are not installed).
void simTextUseBlocks(bool on);
bool simTextUsesBlocks();

}  // namespace platform::sim
