#pragma once
// The glyph fade drawn: a text laid out once with QTextLayout, its glyph
// runs kept per line, and a renderer that draws, for one instant, every line
// and run already revealed with one call, the glyphs inside the fade window
// one by one (faint and a little low), and nothing past the head. Also the
// reply's markdown runs as the layout's formats.
#include <QFont>
#include <QGlyphRun>
#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QTextLayout>

#include <cstdint>
#include <memory>
#include <vector>

#include "TethraKit/Conversation/AppearingText.h"
#include "TethraKit/Conversation/MarkdownCache.h"

class QPainter;

namespace tethra::ui {

// The runs' text, and their styles as formats over `base`: emphasis in
// italics, strong in bold, code in the monospaced face, links underlined.
QString markdownString(const MarkdownText& text);
QList<QTextLayout::FormatRange> markdownFormats(const MarkdownText& text, const QFont& base);
// The runs as rich text for a label drawn whole: strong in bold, emphasis in
// italics, code in the monospaced face of `base`, a followable link as an
// anchor in `ink`, underlined (any other address is only underlined); line
// feeds kept.
QString markdownHtml(const MarkdownText& text, const QFont& base, const QColor& ink);

class FadeLayout {
 public:
  // `text` wrapped at `width` points; line feeds break lines.
  FadeLayout(const QString& text, const QFont& font, double width, const QList<QTextLayout::FormatRange>& formats = {});
  FadeLayout(const FadeLayout&) = delete;
  FadeLayout& operator=(const FadeLayout&) = delete;

  const QTextLayout& layout() const { return *layout_; }
  QTextLayout& layout() { return *layout_; }
  int64_t glyphs() const { return glyphs_; }
  QSizeF size() const { return size_; }

  struct Line {
    QTextLine line;
    std::vector<QGlyphRun> runs;
    std::vector<int64_t> counts;
    int64_t first = 0;  // index of its first glyph in the whole text
    int64_t count = 0;
  };
  const std::vector<Line>& lines() const { return lines_; }

 private:
  std::unique_ptr<QTextLayout> layout_;
  std::vector<Line> lines_;
  int64_t glyphs_ = 0;
  QSizeF size_;
};

struct GlyphFadeRenderer {
  double revealed = 0;
  int64_t total = 0;

  struct Drawn {
    bool plain = false;  // drawn whole, as the layout draws itself
    int lines = 0;       // lines drawn with one call
    int runs = 0;        // runs drawn with one call
    int glyphs = 0;      // glyphs drawn one by one
  };
  // Draws with the painter's pen; the layout's top-left at `origin`.
  Drawn draw(QPainter& painter, const FadeLayout& layout, QPointF origin) const;
};

}  // namespace tethra::ui
