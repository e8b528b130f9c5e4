#include "TethraKitUI/GlyphFadeRenderer.h"

#include <QPainter>
#include <QTextCharFormat>

#include <cmath>

#include "TethraKitUI/KitStyle.h"

namespace tethra::ui {

QString markdownString(const MarkdownText& text) {
  QString out;
  for (const auto& r : text.runs) out += QString::fromStdString(r.text);
  return out;
}

QList<QTextLayout::FormatRange> markdownFormats(const MarkdownText& text, const QFont& base) {
  QList<QTextLayout::FormatRange> out;
  int at = 0;
  for (const auto& r : text.runs) {
    const int length = int(QString::fromStdString(r.text).size());
    if (r.emphasis || r.strong || r.code || !r.link.empty()) {
      QTextCharFormat f;
      QFont font = r.code ? systemFont(base.pixelSize(), base.weight(), true) : base;
      if (r.strong) font.setWeight(QFont::Bold);
      if (r.emphasis) font.setItalic(true);
      f.setFont(font);
      if (!r.link.empty()) {
        f.setFontUnderline(true);
        f.setAnchor(true);
        f.setAnchorHref(QString::fromStdString(r.link));
      }
      out.push_back({at, length, f});
    }
    at += length;
  }
  return out;
}

QString markdownHtml(const MarkdownText& text, const QFont& base, const QColor& ink) {
  const QString mono = systemFont(base.pixelSize(), base.weight(), true).family().toHtmlEscaped();
  const QString linkStyle = QStringLiteral("color:rgba(%1,%2,%3,%4);text-decoration:underline")
                                .arg(ink.red())
                                .arg(ink.green())
                                .arg(ink.blue())
                                .arg(ink.alphaF());
  QString out = QStringLiteral("<div style=\"white-space:pre-wrap\">");
  for (const auto& r : text.runs) {
    QString piece = QString::fromStdString(r.text).toHtmlEscaped();
    piece.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    if (r.code) piece = QStringLiteral("<span style=\"font-family:'%1'\">%2</span>").arg(mono, piece);
    if (r.emphasis) piece = QStringLiteral("<i>%1</i>").arg(piece);
    if (r.strong) piece = QStringLiteral("<b>%1</b>").arg(piece);
    if (!r.link.empty()) {
      piece = Markdown::followable(r.link)
                  ? QStringLiteral("<a href=\"%1\" style=\"%2\">%3</a>")
                        .arg(QString::fromStdString(r.link).toHtmlEscaped(), linkStyle, piece)
                  : QStringLiteral("<u>%1</u>").arg(piece);
    }
    out += piece;
  }
  return out + QStringLiteral("</div>");
}

FadeLayout::FadeLayout(const QString& text, const QFont& font, double width,
                       const QList<QTextLayout::FormatRange>& formats) {
  // Line feeds are line separators to the layout.
  QString shown = text;
  shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
  layout_ = std::make_unique<QTextLayout>(shown, font);
  layout_->setFormats(formats);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout_->setTextOption(option);
  layout_->setCacheEnabled(true);
  layout_->beginLayout();
  double y = 0, widest = 0;
  for (;;) {
    QTextLine line = layout_->createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    line.setPosition(QPointF(0, y));
    y += line.height();
    widest = std::max(widest, line.naturalTextWidth());
  }
  layout_->endLayout();
  size_ = QSizeF(widest, y);
  for (int i = 0; i < layout_->lineCount(); ++i) {
    Line l;
    l.line = layout_->lineAt(i);
    l.first = glyphs_;
    for (const auto& run : l.line.glyphRuns()) {
      const auto n = int64_t(run.glyphIndexes().size());
      if (n == 0) continue;
      l.runs.push_back(run);
      l.counts.push_back(n);
      l.count += n;
    }
    glyphs_ += l.count;
    lines_.push_back(std::move(l));
  }
}

GlyphFadeRenderer::Drawn GlyphFadeRenderer::draw(QPainter& painter, const FadeLayout& layout, QPointF origin) const {
  Drawn drawn;
  const auto fade = GlyphFade::of(revealed, total, layout.glyphs());
  if (fade.complete()) {
    layout.layout().draw(&painter, origin);
    drawn.plain = true;
    return drawn;
  }
  using Span = GlyphFade::Span;
  for (const auto& line : layout.lines()) {
    if (line.count == 0) {
      continue;
    }
    const auto s = fade.span(line.first, line.first + line.count - 1);
    if (s == Span::hidden) return drawn;
    if (s == Span::whole) {
      line.line.draw(&painter, origin);
      ++drawn.lines;
      continue;
    }
    int64_t i = line.first;
    for (std::size_t r = 0; r < line.runs.size(); ++r) {
      const auto& run = line.runs[r];
      const int64_t n = line.counts[r];
      const auto rs = fade.span(i, i + n - 1);
      if (rs == Span::hidden) return drawn;
      if (rs == Span::whole) {
        painter.drawGlyphRun(origin, run);
        ++drawn.runs;
        i += n;
        continue;
      }
      const auto indexes = run.glyphIndexes();
      const auto positions = run.positions();
      for (int64_t k = 0; k < n; ++k, ++i) {
        const double f = fade.fade(i);
        if (f <= 0) return drawn;
        QGlyphRun one = run;
        one.setGlyphIndexes({indexes[int(k)]});
        one.setPositions({positions[int(k)]});
        if (f >= 1) {
          painter.drawGlyphRun(origin, one);
        } else {
          painter.save();
          painter.setOpacity(painter.opacity() * f);
          painter.drawGlyphRun(origin + QPointF(0, GlyphFade::rise * (1 - f)), one);
          painter.restore();
        }
        ++drawn.glyphs;
      }
    }
  }
  return drawn;
}

}  // namespace tethra::ui
