#include "CorvaneShell/PrecisionLabView.h"

#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QPaintEvent>
#include <QPainterPath>
#include <QResizeEvent>
#include <QTimer>

#include <cmath>
#include <set>

#include "CorvaneQtBase/SymbolGlyphs.h"
#include "CorvaneQtBase/SystemColors.h"

namespace corvane {

namespace {

using Ink = PrecisionLabPalette::Name;
using Weight = TextMeasurer::Weight;

QString labQ(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QFont labFont(double size, Weight weight = Weight::regular) {
  QFont f = QApplication::font();
  f.setPixelSize(std::max(1, static_cast<int>(std::lround(size))));
  switch (weight) {
    case Weight::regular: f.setWeight(QFont::Normal); break;
    case Weight::medium: f.setWeight(QFont::Medium); break;
    case Weight::semibold: f.setWeight(QFont::DemiBold); break;
    case Weight::bold: f.setWeight(QFont::Bold); break;
  }
  return f;
}

QFont labMono(double size) {
  QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  f.setPixelSize(static_cast<int>(size));
  return f;
}

// A rectangle of the bounds inset by half a point, so a 1-point outline lands on whole pixels.
QRectF labInset(const QWidget& w) { return QRectF(w.rect()).adjusted(0.5, 0.5, -0.5, -0.5); }

void labRounded(QPainter& p, const QRectF& r, double radius, std::optional<QColor> fill, std::optional<QColor> line) {
  QPainterPath path;
  path.addRoundedRect(r, radius, radius);
  if (fill) p.fillPath(path, *fill);
  if (line) {
    p.setPen(QPen(*line, 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
  }
}

// One line in `font`, truncated at the tail, in a box of x and width whose height
// is the font's ascent plus descent, centred on `area` vertically.
void labRun(QPainter& p, const QString& text, const QFont& font, const QColor& color, Qt::Alignment align, double x,
            double width, const QRectF& area, bool underline = false) {
  if (!(width > 0) || text.isEmpty()) return;
  QFont f = font;
  f.setUnderline(underline);
  const QFontMetricsF m(f);
  const double h = std::ceil(m.ascent() + m.descent());
  const QRectF box(x, area.center().y() - h / 2, width, h);
  p.setFont(f);
  p.setPen(color);
  p.drawText(box, static_cast<int>(align | Qt::AlignVCenter | Qt::TextSingleLine), m.elidedText(text, Qt::ElideRight, width));
}

}  // namespace

// ---------------------------------------------------------------- palette

namespace PrecisionLabPalette {

QColor color(Name name, bool dark) {
  struct Pair {
    QRgb dark, light;
  };
  static constexpr Pair pairs[] = {
      {0x262624, 0xFAF9F5},  // background
      {0x1F1E1D, 0xF0EEE6},  // sidebar
      {0x30302E, 0xFFFFFF},  // card
      {0x3A3936, 0xE8E6DC},  // selected
      {0x45443F, 0xDEDCD1},  // border
      {0xF0EEE6, 0x1F1E1D},  // text
      {0xA6A39A, 0x73726C},  // secondary
      {0xD97757, 0xD97757},  // accent
      {0xE89A7E, 0xB85A3C},  // pressed
  };
  const auto& pair = pairs[static_cast<int>(name)];
  return QColor::fromRgb(dark ? pair.dark : pair.light);
}

bool isDark(const QWidget& widget) {
  const QWidget* top = widget.window() ? widget.window() : &widget;
  return top->palette().color(QPalette::Window).lightness() < 128;
}

QColor of(const QWidget& widget, Name name) { return color(name, isDark(widget)); }

}  // namespace PrecisionLabPalette

// ---------------------------------------------------------------- measuring

double QtTextMeasurer::width(std::string_view text, double size, Weight weight) const {
  return QFontMetricsF(labFont(size, weight)).horizontalAdvance(labQ(text));
}

double QtTextMeasurer::height(std::string_view text, double width) const {
  const QFontMetricsF m(labFont(13));
  return m.boundingRect(QRectF(0, 0, width, 1e6), Qt::TextWordWrap, labQ(text)).height();
}

// ---------------------------------------------------------------- panel

PrecisionLabPanel::PrecisionLabPanel(PrecisionLabPanelStyle style, QWidget* parent) : QWidget(parent), style_(style) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PrecisionLabPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const auto c = [&](Ink n) { return PrecisionLabPalette::of(*this, n); };
  const QRectF r = rect();
  switch (style_) {
    case PrecisionLabPanelStyle::sidebar:
      p.fillRect(r, c(Ink::sidebar));
      p.fillRect(QRectF(r.width() - 1, 0, 1, r.height()), c(Ink::border));
      break;
    case PrecisionLabPanelStyle::bubble:
      labRounded(p, r, 14, c(Ink::selected), std::nullopt);
      break;
    case PrecisionLabPanelStyle::code:
      labRounded(p, labInset(*this), 10, c(Ink::sidebar), c(Ink::border));
      p.fillRect(QRectF(0, 30, r.width(), 1), c(Ink::border));
      break;
    case PrecisionLabPanelStyle::composer:
      labRounded(p, labInset(*this), 16, c(Ink::card), c(Ink::border));
      break;
    case PrecisionLabPanelStyle::divider:
      p.fillRect(r, c(Ink::border));
      break;
  }
}

// ---------------------------------------------------------------- button

PrecisionLabButton::PrecisionLabButton(PrecisionLabElement element, QWidget* parent)
    : QPushButton(parent), element_(std::move(element)) {
  // The title serves the accessibility tree only; the button draws its own face.
  setText(labQ(element_.name));
  setAccessibleName(labQ(element_.name));
  setFlat(true);
  setFocusPolicy(Qt::NoFocus);
  setAutoDefault(false);
  setGeometry(QRectF(element_.frame.x, element_.frame.y, element_.frame.width, element_.frame.height).toRect());
}

void PrecisionLabButton::flash() {
  ++flashing_;
  update();
  QTimer::singleShot(flashMilliseconds, this, [this] {
    flashing_ = 0;
    update();
  });
}

void PrecisionLabButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  drawChrome(p, showsPressed());
  drawContent(p);
}

void PrecisionLabButton::drawChrome(QPainter& p, bool pressed) {
  using S = PrecisionLabButtonStyle;
  const auto c = [&](Ink n) { return PrecisionLabPalette::of(*this, n); };
  std::optional<QColor> fill, line;
  double radius = 7;
  switch (*element_.button()) {
    case S::icon:
    case S::text:
    case S::row:
    case S::newChat:
    case S::segment:
    case S::tab:
    case S::menu:
    case S::profile:
      if (pressed) fill = c(Ink::selected);
      break;
    case S::close:
      if (pressed) fill = c(Ink::border);
      radius = 4;
      break;
    case S::selectedRow:
      fill = c(pressed ? Ink::border : Ink::selected);
      radius = 8;
      break;
    case S::selectedSegment:
    case S::selectedTab:
      fill = c(pressed ? Ink::selected : Ink::card);
      line = c(Ink::border);
      break;
    case S::pill:
      fill = c(pressed ? Ink::selected : Ink::card);
      line = c(Ink::border);
      radius = height() / 2.0;
      break;
    case S::send:
      fill = c(pressed ? Ink::pressed : Ink::accent);
      radius = 8;
      break;
    case S::card:
      fill = c(pressed ? Ink::selected : Ink::card);
      line = c(Ink::border);
      radius = 12;
      break;
    case S::chip:
      fill = c(pressed ? Ink::border : Ink::selected);
      radius = 4;
      break;
    case S::link:
      return;
  }
  if (fill || line) labRounded(p, labInset(*this), radius, fill, line);
}

void PrecisionLabButton::drawContent(QPainter& p) {
  using S = PrecisionLabButtonStyle;
  const auto c = [&](Ink n) { return PrecisionLabPalette::of(*this, n); };
  const QRectF b = rect();
  const double w = b.width(), midY = b.center().y();
  const QString text = labQ(element_.text);
  const QString detail = labQ(element_.detail.value_or(""));
  const std::string symbol = element_.symbol.value_or("");
  auto glyph = [&](const std::string& name, QPointF at, double size, double weight, const QColor& ink) {
    // A name the set lacks draws nothing there, as a missing system symbol would.
    if (SymbolGlyphs::knows(name)) SymbolGlyphs::paint(p, name, QRectF(at.x() - size / 2, at.y() - size / 2, size, size), ink, weight);
  };
  const QColor white(255, 255, 255);
  switch (*element_.button()) {
    case S::icon:
    case S::close:
      glyph(symbol, b.center(), *element_.button() == S::close ? 8 : 12, 1, c(Ink::secondary));
      break;
    case S::text:
      glyph(symbol, {12, midY}, 10, 1, c(Ink::secondary));
      labRun(p, text, labFont(11, Weight::medium), c(Ink::secondary), Qt::AlignLeft, 21, w - 23, b);
      break;
    case S::row:
    case S::selectedRow:
      if (!symbol.empty()) {
        glyph(symbol, {18, midY}, 13, 1, c(Ink::text));
        labRun(p, text, labFont(13), c(Ink::text), Qt::AlignLeft, 34, w - 42, b);
      } else {
        labRun(p, text, labFont(13), c(Ink::text), Qt::AlignLeft, 10, w - 40, b);
      }
      break;
    case S::newChat: {
      p.setPen(Qt::NoPen);
      p.setBrush(c(Ink::accent));
      p.drawEllipse(QRectF(8, midY - 11, 22, 22));
      glyph(symbol, {19, midY}, 11, 1.6, white);
      labRun(p, text, labFont(13, Weight::medium), c(Ink::text), Qt::AlignLeft, 40, w - 48, b);
      break;
    }
    case S::segment:
    case S::selectedSegment: {
      const bool selected = *element_.button() == S::selectedSegment;
      labRun(p, text, labFont(12, Weight::medium), c(selected ? Ink::text : Ink::secondary), Qt::AlignHCenter, 0, w, b);
      break;
    }
    case S::tab:
    case S::selectedTab: {
      const bool selected = *element_.button() == S::selectedTab;
      double x = 10;
      if (!symbol.empty()) {
        glyph(symbol, {18, midY}, 11, 1, c(Ink::secondary));
        x = 30;
      }
      labRun(p, text, labFont(12, selected ? Weight::medium : Weight::regular), c(selected ? Ink::text : Ink::secondary),
             Qt::AlignLeft, x, w - x - 28, b);
      break;
    }
    case S::pill:
      labRun(p, text, labFont(13), c(Ink::text), Qt::AlignHCenter, 0, w, b);
      break;
    case S::send:
      glyph(symbol, b.center(), 14, 1.4, white);
      break;
    case S::card: {
      labRounded(p, QRectF(12, midY - 18, 36, 36), 8, c(Ink::selected), std::nullopt);
      glyph(symbol, {30, midY}, 15, 1, c(Ink::secondary));
      labRun(p, text, labFont(13, Weight::semibold), c(Ink::text), Qt::AlignLeft, 60, w - 134,
             QRectF(0, midY - 18, w, 18));
      labRun(p, detail, labFont(11), c(Ink::secondary), Qt::AlignLeft, 60, w - 134, QRectF(0, midY + 1, w, 16));
      break;
    }
    case S::chip:
      labRun(p, text, labFont(10, Weight::medium), c(Ink::secondary), Qt::AlignHCenter, 0, w, b);
      break;
    case S::link:
      labRun(p, text, labFont(12), c(Ink::accent), Qt::AlignLeft, 2, w - 4, b, true);
      break;
    case S::menu:
      labRun(p, text, labFont(13, Weight::medium), c(Ink::text), Qt::AlignLeft, 8, w - 30, b);
      glyph("chevron.down", {b.right() - 13, midY}, 9, 1.4, c(Ink::secondary));
      break;
    case S::profile: {
      p.setPen(Qt::NoPen);
      p.setBrush(c(Ink::accent));
      const QRectF circle(6, midY - 14, 28, 28);
      p.drawEllipse(circle);
      labRun(p, "QL", labFont(11, Weight::semibold), white, Qt::AlignHCenter, circle.x(), circle.width(), circle);
      labRun(p, text, labFont(13, Weight::medium), c(Ink::text), Qt::AlignLeft, 42, w - 50,
             QRectF(0, midY - 17, w, 18));
      labRun(p, detail, labFont(11), c(Ink::secondary), Qt::AlignLeft, 42, w - 50, QRectF(0, midY + 1, w, 16));
      break;
    }
  }
}

// ---------------------------------------------------------------- labels

PrecisionLabLabel::PrecisionLabLabel(const std::string& text, PrecisionLabTextStyle style, QWidget* parent)
    : QLabel(parent), style_(style), full_(labQ(text)) {
  setTextFormat(Qt::PlainText);
  setTextInteractionFlags(Qt::NoTextInteraction);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  switch (style_) {
    case PrecisionLabTextStyle::body:
    case PrecisionLabTextStyle::bubble:
      setFont(labFont(13));
      setWordWrap(true);
      break;
    case PrecisionLabTextStyle::code:
      setFont(labMono(12));
      break;
    case PrecisionLabTextStyle::section:
      setFont(labFont(11, Weight::semibold));
      break;
    case PrecisionLabTextStyle::caption:
      setFont(labFont(11));
      break;
    case PrecisionLabTextStyle::status:
      setFont(labFont(11));
      setAlignment(Qt::AlignHCenter | Qt::AlignTop);
      break;
  }
  restyle();
  elide();
}

void PrecisionLabLabel::setFullText(const QString& text) {
  full_ = text;
  elide();
}

void PrecisionLabLabel::setInk(std::optional<QColor> ink) {
  ink_ = ink;
  restyle();
}

void PrecisionLabLabel::restyle() {
  const bool primary = style_ == PrecisionLabTextStyle::body || style_ == PrecisionLabTextStyle::bubble ||
                       style_ == PrecisionLabTextStyle::code;
  const QColor ink = ink_ ? *ink_ : PrecisionLabPalette::of(*this, primary ? Ink::text : Ink::secondary);
  QPalette pal = palette();
  pal.setColor(QPalette::WindowText, ink);
  setPalette(pal);
}

void PrecisionLabLabel::resizeEvent(QResizeEvent* e) {
  QLabel::resizeEvent(e);
  elide();
}

void PrecisionLabLabel::elide() {
  if (style_ == PrecisionLabTextStyle::body || style_ == PrecisionLabTextStyle::bubble) {
    setText(full_);
    return;
  }
  // One line (each line for code), cut at the tail to the label's width.
  const QFontMetricsF m(font());
  QStringList lines = style_ == PrecisionLabTextStyle::code ? full_.split('\n') : QStringList{QString(full_).replace('\n', ' ')};
  for (auto& line : lines) line = m.elidedText(line, Qt::ElideRight, std::max(0, width()));
  setText(lines.join('\n'));
}

// ---------------------------------------------------------------- view

PrecisionLabView::PrecisionLabView(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  for (const auto& element : PrecisionLabLayout::elements({buildSide, buildSide}, measure_)) {
    QWidget* control = make(element);
    views_[element.id] = control;
    control->hide();
  }
  place();
}

PrecisionLabLabel* PrecisionLabView::label(const std::string& text, PrecisionLabTextStyle style) {
  return new PrecisionLabLabel(text, style);
}

QPlainTextEdit* PrecisionLabView::field(const PrecisionLabElement& element) {
  auto* f = new QPlainTextEdit;
  f->setPlaceholderText(labQ(element.text));
  f->setFrameShape(QFrame::NoFrame);
  f->setFont(labFont(14));
  f->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  f->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  f->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  f->setAccessibleName(labQ(element.name));
  f->viewport()->setAutoFillBackground(false);
  f->setAutoFillBackground(false);
  f->setStyleSheet("QPlainTextEdit { background: transparent; }");
  f->setGeometry(QRectF(element.frame.x, element.frame.y, element.frame.width, element.frame.height).toRect());
  return f;
}

QWidget* PrecisionLabView::make(const PrecisionLabElement& element) {
  QWidget* control = nullptr;
  if (element.button()) {
    auto* button = new PrecisionLabButton(element, this);
    connect(button, &QPushButton::clicked, this, [this, button] { pressed(button); });
    control = button;
  } else if (const auto* style = element.label()) {
    auto* text = label(element.text, *style);
    text->setParent(this);
    if (element.id == "status") status_ = text;
    control = text;
  } else if (const auto* style = element.panel()) {
    control = new PrecisionLabPanel(*style, this);
  } else {
    auto* edit = field(element);
    edit->setParent(this);
    QPalette pal = edit->palette();
    pal.setColor(QPalette::Text, PrecisionLabPalette::of(*this, Ink::text));
    edit->setPalette(pal);
    control = edit;
  }
  // Later elements lie above earlier ones.
  control->raise();
  return control;
}

void PrecisionLabView::place() {
  shown_ = PrecisionLabLayout::elements({double(width()), double(height())}, measure_);
  std::set<std::string> current;
  for (const auto& element : shown_) {
    auto it = views_.find(element.id);
    if (it == views_.end()) it = views_.emplace(element.id, make(element)).first;
    const auto& f = element.frame;
    it->second->setGeometry(QRectF(f.x, f.y, f.width, f.height).toRect());
    it->second->show();
    current.insert(element.id);
  }
  for (auto& [id, control] : views_)
    if (!current.count(id)) control->hide();
  if (onChange) onChange();
}

void PrecisionLabView::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  place();
}

void PrecisionLabView::paintEvent(QPaintEvent* e) {
  QPainter p(this);
  p.fillRect(e->rect(), PrecisionLabPalette::of(*this, Ink::background));
}

void PrecisionLabView::changeEvent(QEvent* e) {
  QWidget::changeEvent(e);
  if (e->type() != QEvent::PaletteChange) return;
  // Drawn controls ask the palette as they draw; labels and the field keep a colour.
  for (auto& [id, control] : views_) {
    if (auto* text = dynamic_cast<PrecisionLabLabel*>(control)) text->restyle();
    if (auto* edit = dynamic_cast<QPlainTextEdit*>(control)) {
      QPalette pal = edit->palette();
      pal.setColor(QPalette::Text, PrecisionLabPalette::of(*this, Ink::text));
      edit->setPalette(pal);
    }
    control->update();
  }
  update();
}

void PrecisionLabView::pressed(PrecisionLabButton* button) {
  if (status_) {
    status_->setFullText("Last tap: " + labQ(button->element().name));
    status_->setInk(SystemColors::green());
  }
  button->flash();
  if (onChange) onChange();
}

}  // namespace corvane
