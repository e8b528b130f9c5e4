#include "TethraKitUI/ActivityRowView.h"

#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <numbers>

#include "CorvaneQtBase/ContinuousCorners.h"
#include "CorvaneQtBase/SymbolGlyphs.h"
#include "TethraKitUI/Glass.h"
#include "TethraKitUI/GlyphFadeRenderer.h"
#include "TethraKitUI/KitStyle.h"
#include "TethraKitUI/LineViews.h"
#include "TethraKitUI/OrbFace.h"
#include "TethraKitUI/ScreenReader.h"

namespace tethra::ui {

namespace activity_row_view_detail {

QFont phraseFont() {
  QFont f = ui::font(TextStyle::subheadline);
  f.setWeight(QFont::DemiBold);
  return f;
}
QFont numberFont() { return roundedFont(13, QFont::Bold); }
QFont headerFont() { return ui::font(TextStyle::footnote); }
QFont headerBoldFont() {
  QFont f = headerFont();
  f.setWeight(QFont::DemiBold);
  return f;
}
double lineHeight(const QFont& f) { return QFontMetricsF(f).height(); }
QColor white(double opacity) { return withOpacity(Qt::white, opacity); }

QPainterPath rounded(const QRectF& r, double radius) { return corvane::ContinuousCorners::roundedRect(r, radius); }

void glass(QPainter& p, const QRectF& box, double tintOpacity) {
  GlassSurface g;
  g.tint = white(tintOpacity);
  const auto shape = rounded(box, ActivityRowView::liveRadius);
  g.paintBehind(p, shape);
  g.paintOver(p, shape);
}

constexpr double cellGap = 6;
constexpr double detailGap = 10;

double cellHeight() { return std::max(lineHeight(ui::font(TextStyle::caption)), lineHeight(numberFont())) + 14; }

QFont headingFont() {
  QFont f = ui::font(TextStyle::caption2);
  f.setWeight(QFont::DemiBold);
  return f;
}

// The tally's grid: two cells a row.
double cellsHeight(std::size_t cells) {
  const auto rows = (cells + 1) / 2;
  return rows == 0 ? 0 : double(rows) * cellHeight() + double(rows - 1) * cellGap;
}

// One tally cell in `cell`: its label at the leading edge, cut to what room the count leaves, and the
// count in ice at the trailing edge, on a faint rounded ground.
void paintCell(QPainter& p, const QRectF& cell, const ActivityTally& tally) {
  p.setPen(Qt::NoPen);
  p.setBrush(white(0.06));
  p.drawPath(rounded(cell, 10));
  const QRectF inside = cell.adjusted(10, 7, -10, -7);
  const QFont label = ui::font(TextStyle::caption), count = numberFont();
  const QString n = QString::number(tally.count);
  const double nWidth = QFontMetricsF(count).horizontalAdvance(n);
  p.setFont(count);
  p.setPen(OrbPalette::ice());
  p.drawText(inside, Qt::AlignRight | Qt::AlignVCenter, n);
  p.setFont(label);
  p.setPen(white(0.75));
  const double labelWidth = std::max(0.0, inside.width() - nWidth - 4);
  p.drawText(QRectF(inside.left(), inside.top(), labelWidth, inside.height()), Qt::AlignLeft | Qt::AlignVCenter,
             QFontMetricsF(label).elidedText(QString::fromStdString(tally.label), Qt::ElideRight, labelWidth));
}

// A tally cell as a view of its own, so that a reader reaches it: one element read as its label and its
// count ("Clicked, 2"). It paints the cell where the grid lays it, which may start between pixels: the
// widget holds the whole cell and `cell_` is the cell's exact place inside it.
class TallyCell : public QWidget {
 public:
  explicit TallyCell(QWidget* parent) : QWidget(parent) { readAsOne(this); }
  void set(const ActivityTally& tally) {
    if (tally.label == tally_.label && tally.count == tally_.count && !accessibleName().isEmpty()) return;
    tally_ = tally;
    setAccessibleName(QString::fromStdString(tally_.label) + ", " + QString::number(tally_.count));
    update();
  }
  // `rect` in the parent's coordinates.
  void place(const QRectF& rect) {
    const QRect at = rect.toAlignedRect();
    const QRectF cell(rect.topLeft() - QPointF(at.topLeft()), rect.size());
    if (cell != cell_) update();
    cell_ = cell;
    setGeometry(at);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    paintCell(p, cell_, tally_);
  }

 private:
  ActivityTally tally_;
  QRectF cell_;
};

// `views` made or dropped from the end until there are `count`, each new one made by `make` and shown.
template <class View, class Make>
void keepCount(std::vector<View*>& views, std::size_t count, const Make& make) {
  while (views.size() > count) {
    delete views.back();
    views.pop_back();
  }
  while (views.size() < count) {
    views.push_back(make());
    views.back()->show();
  }
}

// The step numbers `from` and `to`: what both keep stands, the digits after it roll.
ActivityRowView::StepRoll splitStep(const QString& from, const QString& to, double progress) {
  qsizetype common = 0;
  while (common < std::min(from.size(), to.size()) && from[common] == to[common]) ++common;
  // A number that gains or loses a digit changes in every place: only the words before it stand.
  if (from.size() != to.size())
    while (common > 0 && to[common - 1].isDigit()) --common;
  return {to.left(common), from.mid(common), to.mid(common), progress};
}

}  // namespace activity_row_view_detail

namespace arv = activity_row_view_detail;

ActivityRowView::ActivityRowView(ActivityRow row, std::shared_ptr<corvane::QtDisplayLink> link, MarkdownCache& markdown,
                                 QWidget* parent)
    : QWidget(parent), row_(std::move(row)), markdown_(markdown), link_(std::move(link)), liveness_(row_.live() ? 1.0 : 0.0) {
  setAttribute(Qt::WA_TranslucentBackground);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  // Drawn whole, so one element for a reader: the live status as text; the finished row as its header
  // button, whose press folds and unfolds the details as a tap does.
  readAsOne(this, [this] { toggle(); }, [this] { return !row_.live(); });
  // The tally cells and the thoughts fade in and out with the details; unfolded, a reader reaches them
  // inside the row, the cells first. A press on a cell is the row's, as when the row drew them.
  const auto part = [this](QGraphicsOpacityEffect*& fade) {
    auto* w = new QWidget(this);
    keepReadable(w);
    fade = new QGraphicsOpacityEffect(w);
    fade->setEnabled(false);
    w->setGraphicsEffect(fade);
    w->hide();
    return w;
  };
  cells_ = part(cellsFade_);
  cells_->setAttribute(Qt::WA_TransparentForMouseEvents);
  thoughts_ = part(thoughtsFade_);
  syncDetails();
  relabel();
}

// The live status reads "Rodazi: " and what she does now; the finished row, its header's fold.
void ActivityRowView::relabel() {
  setAccessibleName(QString::fromStdString(row_.live() ? row_.liveStatus(corvane::HostClock::wallNow()).accessibilityLabel
                                                       : row_.finished(markdown_).accessibilityLabel));
}

ActivityRowView::~ActivityRowView() = default;

void ActivityRowView::setRow(ActivityRow row, time_point now) {
  if (row == row_) return;
  const bool wasLive = row_.live();
  // The unfolding belongs to the view, as long as the view stays.
  const bool expanded = row_.expanded();
  const auto phrase = row_.group().currentPhrase();
  const auto wall = corvane::HostClock::wallNow();
  const auto step = wasLive ? row_.liveStatus(wall).stepText : std::nullopt;
  row_ = std::move(row);
  if (row_.live() && wasLive && row_.group().currentPhrase() != phrase) {
    oldPhrase_ = phrase;
    phraseFade_.set(0.0);
    phraseFade_.animate(1.0, ActivityRow::phraseMotion(), now);
  }
  // A new step number counts up from the one shown; the first one simply appears.
  if (const auto next = row_.live() && wasLive ? row_.liveStatus(wall).stepText : std::nullopt;
      step && next && *step != *next) {
    oldStep_ = *step;
    stepRoll_.set(0.0);
    stepRoll_.animate(1.0, ActivityRow::phraseMotion(), now);
  } else if (!row_.live()) {
    stepRoll_.set(1.0);
  }
  if (expanded && !row_.expanded()) row_.toggle(now - std::chrono::seconds(1));
  if (row_.live() != wasLive) liveness_.animate(row_.live() ? 1.0 : 0.0, ActivityRow::switchMotion(), now);
  syncDetails();
  relabel();
  updateGeometry();
  placeDetails(now);
  follow(now);
  update();
}

void ActivityRowView::syncDetails() {
  ActivityRow open = row_;
  if (!open.expanded()) open.toggle(corvane::HostClock::time_point{});
  const auto details = open.finished(markdown_);
  arv::keepCount(cellViews_, details.cells.size(), [this]() -> QWidget* { return new arv::TallyCell(cells_); });
  for (std::size_t i = 0; i < details.cells.size(); ++i)
    static_cast<arv::TallyCell*>(cellViews_[i])->set(details.cells[i]);
  const auto& thoughts = details.thoughts;
  arv::keepCount(thoughtLabels_, thoughts.size(),
                 [this] { return richLabel(thoughts_, ui::font(TextStyle::footnote), arv::white(0.62)); });
  for (std::size_t i = 0; i < thoughts.size(); ++i)
    if (thoughts[i].text) setRichText(thoughtLabels_[i], *thoughts[i].text);
}

double ActivityRowView::thoughtsHeight(double width) const {
  double h = 0;
  for (const QLabel* l : thoughtLabels_) h += arv::detailGap + l->heightForWidth(int(std::floor(width)));
  return h;
}

void ActivityRowView::placeDetails(time_point now) {
  const double unfolded = row_.unfolding(now);
  const double fade = std::clamp(unfolded * (1 - liveness_.value(now)), 0.0, 1.0);
  const bool open = !row_.live() && (row_.expanded() || unfolded > 0) && fade > 0;
  cells_->setVisible(open && !cellViews_.empty());
  const bool shows = open && !thoughtLabels_.empty();
  thoughts_->setVisible(shows);
  if (!open) return;
  const double inner = std::max(0.0, double(width()) - 2 * padding);
  const double headerHeight = std::max(20.0, arv::lineHeight(arv::headerFont()));
  const double gridTop = finishedPaddingY + headerHeight + arv::detailGap;
  // The grid under the header: two columns, the cells in the tally's order.
  if (!cellViews_.empty()) {
    const QRect grid = QRectF(padding, gridTop, inner, arv::cellsHeight(cellViews_.size())).toAlignedRect();
    cells_->setGeometry(grid);
    const double colWidth = (inner - arv::cellGap) / 2;
    for (std::size_t i = 0; i < cellViews_.size(); ++i) {
      const QRectF cell(padding + double(i % 2) * (colWidth + arv::cellGap),
                        gridTop + double(i / 2) * (arv::cellHeight() + arv::cellGap), colWidth, arv::cellHeight());
      static_cast<arv::TallyCell*>(cellViews_[i])->place(cell.translated(-QPointF(grid.topLeft())));
    }
    cellsFade_->setOpacity(fade);
    cellsFade_->setEnabled(fade < 1);
  }
  if (!shows) return;
  // The thoughts under the grid and the heading.
  const double top = gridTop + arv::cellsHeight(cellViews_.size()) + arv::detailGap + arv::lineHeight(arv::headingFont());
  thoughts_->setGeometry(int(padding), int(std::round(top)), int(std::floor(inner)), int(std::ceil(thoughtsHeight(inner))));
  double y = 0;
  for (QLabel* l : thoughtLabels_) {
    y += arv::detailGap;
    const int h = l->heightForWidth(int(std::floor(inner)));
    l->setGeometry(0, int(std::round(y)), int(std::floor(inner)), h);
    y += h;
  }
  thoughtsFade_->setOpacity(fade);
  thoughtsFade_->setEnabled(fade < 1);
}

ActivityRowView::StepRoll ActivityRowView::stepRoll(time_point now) const {
  const auto step = row_.live() ? row_.liveStatus(corvane::HostClock::wallNow()).stepText : std::nullopt;
  const QString shown = QString::fromStdString(step.value_or(""));
  if (!step || !stepRoll_.isAnimating(now)) return {shown, {}, {}, 1};
  return arv::splitStep(QString::fromStdString(oldStep_), shown, std::clamp(stepRoll_.value(now), 0.0, 1.0));
}

void ActivityRowView::toggle(time_point now) {
  if (row_.live()) return;
  row_.toggle(now);
  relabel();
  updateGeometry();
  placeDetails(now);
  follow(now);
  update();
}

double ActivityRowView::liveHeight() const {
  const double left = arv::lineHeight(arv::phraseFont()) + 3 + arv::lineHeight(ui::font(TextStyle::caption));
  const double right = arv::lineHeight(arv::numberFont()) + 3 + arv::lineHeight(ui::font(TextStyle::caption2));
  return std::max({ActivityRow::faceSide, left, right}) + 2 * padding;
}

double ActivityRowView::finishedHeight(double width, double unfolded) const {
  double h = std::max(20.0, arv::lineHeight(arv::headerFont())) + 2 * finishedPaddingY;
  if (row_.expanded() || unfolded > 0) {
    ActivityRow open = row_;
    if (!open.expanded()) open.toggle(corvane::HostClock::time_point{});
    const auto details = open.finished(markdown_);
    h += arv::detailGap + arv::cellsHeight(details.cells.size());
    if (!details.thoughts.empty())
      h += arv::detailGap + arv::lineHeight(arv::headingFont()) + thoughtsHeight(std::max(0.0, width - 2 * padding));
  }
  return h;
}

int ActivityRowView::heightForWidth(int width) const {
  const auto now = corvane::HostClock::now();
  const double h = row_.live() ? liveHeight() : finishedHeight(width, row_.unfolding(now));
  return int(std::ceil(h));
}

QSize ActivityRowView::sizeHint() const {
  const int w = width() > 0 ? width() : 360;
  return {w, heightForWidth(w)};
}

QRectF ActivityRowView::headerRect() const {
  return {0, 0, double(width()), std::max(20.0, arv::lineHeight(arv::headerFont())) + 2 * finishedPaddingY};
}

void ActivityRowView::paintLive(QPainter& p, QRectF box, time_point now, WallTime wall) const {
  const auto live = row_.liveStatus(wall);
  arv::glass(p, QRectF(box.x(), box.y(), box.width(), liveHeight()), 0.08);
  const QRectF inner = QRectF(box.x(), box.y(), box.width(), liveHeight()).adjusted(padding, padding, -padding, -padding);
  const double midY = inner.center().y();

  OrbFace face;
  face.side = ActivityRow::faceSide;
  face.time = 0;
  face.eyes = ActivityRow::faceEyes;
  face.openness = 1;
  face.expression = ActivityRow::faceExpression;
  face.paint(p, QPointF(inner.left() + ActivityRow::faceSide / 2, midY), p.device() ? p.device()->devicePixelRatioF() : 1);

  // The trailing column: step number and clock.
  const QFont number = arv::numberFont(), clock = ui::font(TextStyle::caption2);
  double rightWidth = QFontMetricsF(clock).horizontalAdvance(QString::fromStdString(live.clock));
  if (live.stepText) rightWidth = std::max(rightWidth, QFontMetricsF(number).horizontalAdvance(QString::fromStdString(*live.stepText)));
  const double rightHeight = (live.stepText ? arv::lineHeight(number) + 3 : 0) + arv::lineHeight(clock);
  double y = midY - rightHeight / 2;
  const double right = inner.right();
  if (live.stepText) {
    p.setFont(number);
    p.setPen(OrbPalette::ice());
    const double lh = arv::lineHeight(number);
    const StepRoll roll = stepRoll(now);
    if (roll.progress >= 1) {
      p.drawText(QRectF(right - rightWidth, y, rightWidth, lh), Qt::AlignRight | Qt::AlignVCenter, roll.steady);
    } else {
      // The digits that change travel half a line: the old ones up and out, the new ones up from below.
      const QFontMetricsF m(number);
      const double start = right - m.horizontalAdvance(roll.steady + roll.entering);
      const double digits = start + m.horizontalAdvance(roll.steady);
      const double t = roll.progress, travel = lh / 2, base = p.opacity();
      const auto at = [&](double x, double dy) { return QRectF(x, y + dy, right - x, lh); };
      p.drawText(at(start, 0), Qt::AlignLeft | Qt::AlignVCenter, roll.steady);
      p.setOpacity(base * (1 - t));
      p.drawText(at(digits, -t * travel), Qt::AlignLeft | Qt::AlignVCenter, roll.leaving);
      p.setOpacity(base * t);
      p.drawText(at(digits, (1 - t) * travel), Qt::AlignLeft | Qt::AlignVCenter, roll.entering);
      p.setOpacity(base);
    }
    y += lh + 3;
  }
  p.setFont(clock);
  p.setPen(arv::white(0.45));
  p.drawText(QRectF(right - rightWidth, y, rightWidth, arv::lineHeight(clock)), Qt::AlignRight | Qt::AlignVCenter,
             QString::fromStdString(live.clock));

  // The phrase and the thought's first line, between the face and the trailing column.
  const double left = inner.left() + ActivityRow::faceSide + 12;
  const double textWidth = std::max(0.0, right - rightWidth - 8 - left);
  const QFont phrase = arv::phraseFont(), detail = ui::font(TextStyle::caption);
  const double leftHeight = arv::lineHeight(phrase) + (live.detail ? 3 + arv::lineHeight(detail) : 0);
  y = midY - leftHeight / 2;
  p.setFont(phrase);
  const double shown = phraseFade_.value(now);
  const QRectF phraseBox(left, y, textWidth, arv::lineHeight(phrase));
  if (shown < 1) {
    p.setPen(arv::white(1 - shown));
    p.drawText(phraseBox, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(phrase).elidedText(QString::fromStdString(oldPhrase_), Qt::ElideRight, textWidth));
  }
  p.setPen(arv::white(shown));
  p.drawText(phraseBox, Qt::AlignLeft | Qt::AlignVCenter,
             QFontMetricsF(phrase).elidedText(QString::fromStdString(live.phrase), Qt::ElideRight, textWidth));
  if (live.detail) {
    y += arv::lineHeight(phrase) + 3;
    p.setFont(detail);
    p.setPen(arv::white(0.62));
    p.drawText(QRectF(left, y, textWidth, arv::lineHeight(detail)), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(detail).elidedText(QString::fromStdString(*live.detail), Qt::ElideRight, textWidth));
  }
}

void ActivityRowView::paintFinished(QPainter& p, QRectF box, time_point now) const {
  const double unfolded = row_.unfolding(now);
  const auto f = row_.finished(markdown_);
  const double height = finishedHeight(box.width(), unfolded);
  arv::glass(p, QRectF(box.x(), box.y(), box.width(), height), 0.04);
  const double headerHeight = std::max(20.0, arv::lineHeight(arv::headerFont()));
  const QRectF header(box.x() + padding, box.y() + finishedPaddingY, box.width() - 2 * padding, headerHeight);

  // The check on an azure disc.
  const QRectF disc(header.left(), header.center().y() - 10, 20, 20);
  p.setPen(Qt::NoPen);
  p.setBrush(OrbPalette::azure());
  p.drawEllipse(disc);
  corvane::SymbolGlyphs::paint(p, "checkmark", disc.adjusted(5, 5, -5, -5), Qt::white, heavySymbolWeight);

  // "Done in 3 steps · 12 s".
  const QFont bold = arv::headerBoldFont(), plain = arv::headerFont();
  const QString title = QString::fromStdString(f.title), time = QString::fromStdString(" · " + f.time);
  double x = disc.right() + 10;
  p.setFont(bold);
  p.setPen(Qt::white);
  p.drawText(QRectF(x, header.top(), header.right() - x, headerHeight), Qt::AlignLeft | Qt::AlignVCenter, title);
  x += QFontMetricsF(bold).horizontalAdvance(title);
  p.setFont(plain);
  p.setPen(arv::white(0.55));
  p.drawText(QRectF(x, header.top(), header.right() - x, headerHeight), Qt::AlignLeft | Qt::AlignVCenter, time);

  // The chevron, half a turn when unfolded.
  const double c = 12;
  p.save();
  p.translate(header.right() - c / 2, header.center().y());
  p.rotate(180 * unfolded);
  corvane::SymbolGlyphs::paint(p, "chevron.down", QRectF(-c / 2, -c / 2, c, c), arv::white(0.6), 1.4);
  p.restore();

  if (!(row_.expanded() || unfolded > 0)) return;
  p.save();
  p.setOpacity(p.opacity() * unfolded);
  ActivityRow open = row_;
  if (!open.expanded()) open.toggle(corvane::HostClock::time_point{});
  const auto details = open.finished(markdown_);
  // The tally cells under the header are views of their own; the heading under them is drawn here, and
  // the thoughts under it are the labels', which the owner can select.
  double y = header.bottom() + arv::detailGap + arv::cellsHeight(details.cells.size());
  if (!details.thoughts.empty()) {
    y += arv::detailGap;
    const QFont heading = arv::headingFont();
    p.setFont(heading);
    p.setPen(arv::white(0.4));
    p.drawText(QRectF(header.left(), y, header.width(), arv::lineHeight(heading)), Qt::AlignLeft | Qt::AlignVCenter,
               QString::fromStdString(std::string(ActivityRow::onTheWay)));
  }
  p.restore();
}

void ActivityRowView::render(QPainter& p, time_point now, WallTime wall) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  const QRectF box(0, 0, width(), height());
  const double liveness = liveness_.value(now);
  if (liveness > 0) {
    p.setOpacity(liveness);
    if (row_.live() || liveness_.isAnimating(now)) paintLive(p, box, now, wall);
  }
  if (liveness < 1) {
    p.setOpacity(1 - liveness);
    paintFinished(p, box, now);
  }
  p.restore();
  shownClock_ = row_.clock(wall);
}

void ActivityRowView::follow(time_point now) {
  const bool wants = isVisible() && (row_.live() || row_.animating(now) || liveness_.isAnimating(now) ||
                                     phraseFade_.isAnimating(now) || stepRoll_.isAnimating(now));
  follow_.set(wants, link_, [this](double) {
    const auto t = corvane::HostClock::now();
    // The clock changes once a second; only then, or while something moves, is the row drawn again.
    if (row_.animating(t) || liveness_.isAnimating(t) || phraseFade_.isAnimating(t) || stepRoll_.isAnimating(t) ||
        row_.clock(corvane::HostClock::wallNow()) != shownClock_) {
      updateGeometry();
      placeDetails(t);
      update();
    }
    follow(t);
  });
}

void ActivityRowView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const auto now = corvane::HostClock::now();
  render(p, now, corvane::HostClock::wallNow());
  follow(now);
}

void ActivityRowView::mousePressEvent(QMouseEvent* e) {
  if (!row_.live() && e->button() == Qt::LeftButton && headerRect().contains(e->position())) toggle();
}

void ActivityRowView::showEvent(QShowEvent*) {
  placeDetails(corvane::HostClock::now());
  follow(corvane::HostClock::now());
}
void ActivityRowView::resizeEvent(QResizeEvent*) { placeDetails(corvane::HostClock::now()); }
void ActivityRowView::hideEvent(QHideEvent*) { follow_.set(false, link_, {}); }

}  // namespace tethra::ui
