#include "CorvaneShell/FloatingWidgetView.h"

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "CorvaneApp/Widget/AppIcon.h"
#include "CorvaneApp/Widget/FloatingWidgetController.h"
#include "CorvaneApp/Widget/NotchShape.h"
#include "CorvaneApp/Widget/WidgetGlass.h"
#include "CorvaneCore/HostClock.h"
#include "CorvaneQtBase/Backdrop.h"
#include "CorvaneQtBase/ContinuousCorners.h"
#include "CorvaneQtBase/SymbolGlyphs.h"
#include "CorvaneQtBase/SystemColors.h"
#include "platform/Panels.h"

namespace corvane {

namespace {

// Sizes are screen points, which the painter's scale turns into pixels: a pixel size, not a
// typographic point size that the screen's dots per inch would enlarge.
QFont widgetFont(int points, QFont::Weight weight) {
  QFont f;
  f.setPixelSize(points);
  f.setWeight(weight);
  return f;
}

QFont widgetHeaderFont() {
  QFont header = widgetFont(9, QFont::DemiBold);
  header.setLetterSpacing(QFont::AbsoluteSpacing, 1.4);
  return header;
}
QFont widgetTitleFont() { return widgetFont(12, QFont::Medium); }

QColor widgetWhite(double opacity) { return QColor(255, 255, 255, int(std::lround(255 * opacity))); }

// An app's icon as the workspace drew it (BGRA rows), or nothing.
QImage widgetIconImage(AppIcon* icons, const std::string& app) {
  auto icon = icons ? icons->image(app) : nullptr;
  if (!icon || icon->bytes.empty()) return {};
  return QImage(icon->bytes.data(), icon->width, icon->height, icon->bytesPerRow, QImage::Format_ARGB32).copy();
}

// The title's lines in the column's width, at most two, the second cut short with an ellipsis.
QStringList widgetTitleLines(const QString& text, const QFontMetricsF& m, double width) {
  QStringList lines;
  QString line;
  for (const auto& word : text.split(' ')) {
    const QString tried = line.isEmpty() ? word : line + ' ' + word;
    if (m.horizontalAdvance(tried) <= width || line.isEmpty()) {
      line = tried;
      continue;
    }
    lines << line;
    line = word;
  }
  if (!line.isEmpty()) lines << line;
  if (lines.size() > 2) {
    QString rest = lines.mid(1).join(' ');
    lines = {lines[0], m.elidedText(rest, Qt::ElideRight, width)};
  }
  return lines;
}

// The card's content column: the 164-point frame less its 20-point margins, centred in the
// panel, so its texts, tiles and buttons share one 124-point column.
struct WidgetColumn {
  double left = 0, width = 0;
};
WidgetColumn widgetColumn(double panelWidth) {
  return {(panelWidth - WidgetLook::columnWidth) / 2 + WidgetLook::columnMargin,
          WidgetLook::columnWidth - 2 * WidgetLook::columnMargin};
}

// Where the card's header, title and grid (or waiting text) end, from the column's top.
double widgetContentHeight(const WidgetLook& look, double width) {
  const QFontMetricsF hm(widgetHeaderFont()), tm(widgetTitleFont());
  const auto lines = widgetTitleLines(QString::fromStdString(look.title), tm, width);
  const double title = hm.height() + 6 + double(std::max<qsizetype>(lines.size(), 1)) * tm.height();
  if (look.block == WidgetLook::Block::waiting) return title + 8 + 40;
  return title + 14 + look.gridHeight;
}

// The prominent button's capsule: the accent colour at 0.85.
QColor prominentFill() {
  QColor accent = SystemColors::accent();
  accent.setAlphaF(0.85f);
  return accent;
}

double widgetNow() { return HostClock::seconds(HostClock::now().time_since_epoch()); }

// One line of text on the numeric-text transition, at `now`: steady runs drawn as they are,
// changed digits rolling through the line and other changes cross-fading, laid out as the text
// widens or narrows. `align` is left, right or centre; the line is centred in `box` vertically.
void widgetDrawRolling(QPainter& p, const QRectF& box, Qt::Alignment align, const NumericRoll& roll,
                       const std::string& from, const std::string& to, double now) {
  if (from == to || roll.done(now)) {
    p.drawText(box, align | Qt::AlignVCenter, QString::fromStdString(to));
    return;
  }
  const double k = roll.progress(now), kc = std::clamp(k, 0.0, 1.0);
  const QFontMetricsF m(p.font());
  const auto width = [&](const std::string& s) { return m.horizontalAdvance(QString::fromStdString(s)); };
  const auto runs = NumericRoll::runs(from, to);
  std::vector<double> widths;
  double total = 0;
  for (const auto& run : runs) {
    widths.push_back(width(run.before) + (width(run.after) - width(run.before)) * kc);
    total += widths.back();
  }
  double x = align.testFlag(Qt::AlignRight)     ? box.right() - total
             : align.testFlag(Qt::AlignHCenter) ? box.center().x() - total / 2
                                                : box.left();
  const double baseline = box.center().y() + (m.ascent() - m.descent()) / 2;
  const double travel = 0.8 * m.height() * (NumericRoll::countsUp(from, to) ? 1 : -1);
  const double opacity = p.opacity();
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const auto& run = runs[i];
    const QString before = QString::fromStdString(run.before), after = QString::fromStdString(run.after);
    if (run.steady()) {
      p.drawText(QPointF(x, baseline), after);
    } else {
      // Digits leave upward and come from below while counting up; other text stays in place.
      const double leave = run.digits ? -travel * kc : 0, come = run.digits ? travel * (1 - k) : 0;
      p.setOpacity(opacity * (1 - kc));
      p.drawText(QPointF(x, baseline + leave), before);
      p.setOpacity(opacity * kc);
      p.drawText(QPointF(x, baseline + come), after);
      p.setOpacity(opacity);
    }
    x += widths[i];
  }
}

}  // namespace

FloatingWidgetView::FloatingWidgetView(std::shared_ptr<FloatingWidgetController> widget,
                                       std::shared_ptr<AppIcon> icons, QWidget* parent)
    : QWidget(parent), widget_(widget), icons_(std::move(icons)) {
  setAttribute(Qt::WA_TranslucentBackground);
  setFocusPolicy(Qt::NoFocus);
  setAccessibleName("Vorn");
}

QPainterPath FloatingWidgetView::outline(QSizeF size) {
  const Path path = NotchShape{outlineRadius, outlineEar}.path({0, 0, size.width(), size.height()});
  QPainterPath out;
  for (const auto& c : path.commands()) {
    switch (c.kind) {
      case PathCommand::Kind::move: out.moveTo(c.to.x, c.to.y); break;
      case PathCommand::Kind::line: out.lineTo(c.to.x, c.to.y); break;
      case PathCommand::Kind::close: out.closeSubpath(); break;
      case PathCommand::Kind::arc: {
        // Drawing angles grow clockwise on screen (y down); Qt's grow counter-clockwise.
        double sweep = c.endAngle - c.startAngle;
        const double turn = 2 * std::numbers::pi;
        if (c.clockwise) {
          while (sweep < 0) sweep += turn;
        } else {
          while (sweep > 0) sweep -= turn;
        }
        const QRectF circle(c.center.x - c.radius, c.center.y - c.radius, 2 * c.radius, 2 * c.radius);
        out.arcTo(circle, -c.startAngle * 180 / std::numbers::pi, -sweep * 180 / std::numbers::pi);
        break;
      }
    }
  }
  out.setFillRule(Qt::WindingFill);
  return out;
}

QSizeF FloatingWidgetView::panelSize() const {
  auto widget = widget_.lock();
  if (!widget) return QSizeF(width(), height());
  const auto f = widget->panel()->frame();
  return QSizeF(f.width, f.height);
}

std::optional<WidgetLook> FloatingWidgetView::look() const {
  auto widget = widget_.lock();
  if (!widget) return std::nullopt;
  return WidgetLook::of(widget->model());
}

double FloatingWidgetView::stripOpacity() const { return strip_.value(widgetNow()); }
double FloatingWidgetView::cardOpacity() const { return card_.value(widgetNow()); }

void FloatingWidgetView::followChanges(const WidgetLook& look, double now) {
  auto widget = widget_.lock();
  const std::optional<WidgetAnimation> animation = widget ? widget->model().animation : std::nullopt;
  strip_.follow(look.stripOpacity, animation, now);
  card_.follow(look.cardOpacity, animation, now);
  const auto roll = [&](NumericRoll& r, const std::string& text) {
    if (text == r.to) return;
    // A change while one rolls starts from what it was rolling to.
    r.from = animation ? r.to : text;
    r.to = text;
    r.startedAt = animation ? std::min(now, animation->at) : now;
    r.spring = animation ? animation->spring : Spring{};
    r.delay = animation ? animation->delay : 0;
  };
  roll(word_, look.compactWord);
  roll(title_, look.title);
  std::string overflow;
  for (const auto& tile : look.gridTiles)
    if (!tile.app) overflow = tile.label();
  // The overflow tile keeps its last count while it leaves.
  if (!overflow.empty()) roll(overflow_, overflow);
}

bool FloatingWidgetView::followTiles(const WidgetLook& look, double now) {
  for (const auto& tile : look.gridTiles) {
    auto it = std::find_if(tiles_.begin(), tiles_.end(),
                           [&](const ShownTile& s) { return s.tile.identity() == tile.identity(); });
    if (it == tiles_.end()) {
      tiles_.push_back({tile, now, std::nullopt});
    } else {
      if (it->removedAt) *it = {tile, now, std::nullopt};  // back again: it pops in anew
      it->tile = tile;
    }
  }
  bool moving = false;
  for (auto& shown : tiles_) {
    const bool inLook = std::any_of(look.gridTiles.begin(), look.gridTiles.end(),
                                    [&](const WidgetLook::Tile& t) { return t.identity() == shown.tile.identity(); });
    if (!inLook && !shown.removedAt) shown.removedAt = now;
    const auto frame = shown.removedAt ? TileMotion::leaving(now - *shown.removedAt)
                                       : TileMotion::entering(now - shown.insertedAt, shown.tile.popDelaySeconds());
    moving |= !frame.done;
  }
  std::erase_if(tiles_, [now](const ShownTile& s) { return s.removedAt && TileMotion::leaving(now - *s.removedAt).done; });
  return moving;
}

void FloatingWidgetView::refresh() {
  auto now = look();
  if (!now) return;
  const double t = widgetNow();
  // The first texts are taken as they stand: nothing rolls in from before the widget existed.
  if (!painted_) {
    word_.from = word_.to = now->compactWord;
    title_.from = title_.to = now->title;
  }
  followChanges(*now, t);
  bool moving = followTiles(*now, t);
  moving |= strip_.moving(t) || card_.moving(t) || !word_.done(t) || !title_.done(t) || !overflow_.done(t);
  std::pair<WidgetLook, QSizeF> current{*now, panelSize()};
  if (!moving && painted_ && *painted_ == current) return;
  painted_ = std::move(current);
  placeAccessibleButtons();
  update();
}

void FloatingWidgetView::placeAccessibleButtons() {
  const auto areas = buttonAreas();
  while (buttons_.size() < areas.size()) {
    auto* button = new QWidget(this);
    // The painted card takes the taps: these only name and describe what lies there.
    button->setAttribute(Qt::WA_TransparentForMouseEvents);
    buttons_.push_back(button);
  }
  const QSizeF size = panelSize();
  const double sx = size.width() > 0 ? width() / size.width() : 1, sy = size.height() > 0 ? height() / size.height() : 1;
  for (std::size_t i = 0; i < buttons_.size(); ++i) {
    auto* button = buttons_[i];
    if (i >= areas.size()) {
      button->hide();
      continue;
    }
    const auto& [look, area] = areas[i];
    button->setAccessibleName(QString::fromStdString(look.title));
    button->setAccessibleDescription(look.hint ? QString::fromStdString(*look.hint) : QString());
    button->setGeometry(QRectF(area.x() * sx, area.y() * sy, area.width() * sx, area.height() * sy).toRect());
    button->show();
  }
}

std::vector<QWidget*> FloatingWidgetView::accessibleButtons() const {
  std::vector<QWidget*> shown;
  for (auto* b : buttons_)
    if (!b->isHidden()) shown.push_back(b);
  return shown;
}

std::vector<std::pair<WidgetLook::Button, QRectF>> FloatingWidgetView::buttonAreas() const {
  auto l = look();
  // Only a card that shows (or is coming in) takes taps, not one fading away.
  if (!l || l->cardOpacity < 1) return {};
  return buttonLayout(*l);
}

std::vector<std::pair<WidgetLook::Button, QRectF>> FloatingWidgetView::buttonLayout(const WidgetLook& look) const {
  std::vector<std::pair<WidgetLook::Button, QRectF>> areas;
  const auto column = widgetColumn(panelSize().width());
  const double left = column.left, inner = column.width;
  constexpr double buttonHeight = 30, stacked = 8, leastGap = 10;
  double bottom = look.expandedHeight - WidgetLook::columnBottom;
  // The buttons hang from the bottom margin, but never closer than the least gap below the content
  // above them: a taller title or font moves them down into the bottom margin instead.
  const double stackHeight =
      double(look.buttons.size()) * buttonHeight + double(std::max<std::size_t>(look.buttons.size(), 1) - 1) * stacked;
  auto widget = widget_.lock();
  const double top = (widget ? widget->model().topInset.get() : 0) + WidgetLook::columnTop;
  const double contentBottom = top + widgetContentHeight(look, inner);
  if (!look.buttons.empty())
    bottom = std::min(std::max(bottom, contentBottom + leastGap + stackHeight), look.expandedHeight - 4);
  for (auto it = look.buttons.rbegin(); it != look.buttons.rend(); ++it) {
    areas.insert(areas.begin(), {*it, QRectF(left, bottom - buttonHeight, inner, buttonHeight)});
    bottom -= buttonHeight + stacked;
  }
  return areas;
}

void FloatingWidgetView::tapAt(QPointF point) {
  auto widget = widget_.lock();
  if (!widget || !outline(panelSize()).contains(point)) return;
  for (const auto& [button, area] : buttonAreas()) {
    if (!area.contains(point)) continue;
    auto& model = widget->model();
    const auto& action = button.action == WidgetLook::Action::bringBack     ? model.onBringBack.get()
                         : button.action == WidgetLook::Action::continueNow ? model.onContinue.get()
                                                                            : model.onTakeOver.get();
    if (action) action();
    return;
  }
  widget->toggle();
}

void FloatingWidgetView::mouseReleaseEvent(QMouseEvent* event) {
  const QSizeF size = panelSize();
  if (width() <= 0 || height() <= 0) return;
  const QPointF p = event->position();
  tapAt(QPointF(p.x() * size.width() / width(), p.y() * size.height() / height()));
}

void FloatingWidgetView::paintIcon(QPainter& p, const QImage& image, const QRectF& box, IconPlace place) {
  const bool strip = place == IconPlace::strip;
  if (image.isNull()) {
    p.fillPath(ContinuousCorners::roundedRect(box, strip ? 4 : 11.5), widgetWhite(strip ? 0.2 : 0.12));
    return;
  }
  // The strip's icon is the picture stretched to its square; the grid's is enlarged 1.2 times about
  // its centre and cut to the tile's corners.
  if (strip) {
    p.drawImage(box, image);
    return;
  }
  p.save();
  p.setClipPath(ContinuousCorners::roundedRect(box, 11.25), Qt::IntersectClip);
  const QPointF c = box.center();
  const QSizeF s(box.width() * 1.2, box.height() * 1.2);
  p.drawImage(QRectF(c.x() - s.width() / 2, c.y() - s.height() / 2, s.width(), s.height()), image);
  p.restore();
}

QRectF FloatingWidgetView::stripWordBox(const WidgetLook& look) const {
  const double x0 = (panelSize().width() - look.foldedWidth) / 2;
  // The left group: the assistant's 12-point mark, then the icons, 4 points apart.
  const std::size_t items = look.stripApps.size() + (look.rodaziOnTop ? 1 : 0);
  const double group = (look.rodaziOnTop ? 12 : 0) + double(look.stripApps.size()) * WidgetLook::stripIcon +
                       double(items > 0 ? items - 1 : 0) * 4;
  const double leftEnd = x0 + WidgetLook::sideMargin + group;
  // The word begins no nearer than the least gap after the icons (over the notch), and ends at the
  // strip's trailing margin.
  const double right = x0 + look.foldedWidth - WidgetLook::sideMargin;
  const double left = std::min(leftEnd + look.stripGap, right);
  return QRectF(left, 0, right - left, look.foldedHeight);
}

void FloatingWidgetView::paintEvent(QPaintEvent*) {
  auto l = look();
  if (!l) return;
  const QSizeF size = panelSize();
  if (size.isEmpty()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.scale(width() / size.width(), height() / size.height());
  const double W = size.width();
  const QPainterPath shape = outline(size);
  p.setClipPath(shape);
  // The window is cut to the outline: nothing of it lies outside, where a transparent corner would
  // show black without a compositor.
  const QRegion outlined(p.transform().map(shape).toFillPolygon().toPolygon());
  if (window()->mask() != outlined) window()->setMask(outlined);

  // The backing inside the outline over what lies behind it (through the widget's glass, sharp
  // unless its switch is off, where the desktop composes; the backing's colour made opaque where it
  // does not), then the gradient from black at the top to clear. Over a blurred backdrop the
  // backing may stay light; over a sharp one it is dense enough that no window title behind runs
  // through the card's words and buttons.
  Backdrop* backdrop = Backdrop::of(this);
  if (auto widget = widget_.lock(); widget && widget->glass()) backdrop->setBlurRadius(widget->glass()->backdropBlur());
  const QColor backing(30, 30, 32, backdrop->blur() >= 1 ? 150 : 242);
  backdrop->paint(p, this, shape, backing);
  p.fillPath(shape, backing);
  QLinearGradient tint(0, 0, 0, l->gradientHeight);
  const auto tintColour = [](WidgetTint::Colour c) { return QColor::fromRgbF(c.white, c.white, c.white, c.opacity); };
  tint.setColorAt(0, tintColour(WidgetTint::leading));
  tint.setColorAt(1, tintColour(WidgetTint::trailing));
  p.fillRect(QRectF(0, 0, W, l->gradientHeight), tint);

  const auto drawIcon = [&](const std::string& app, const QRectF& box, IconPlace place) {
    paintIcon(p, widgetIconImage(icons_.get(), app), box, place);
  };

  const double now = widgetNow();
  const double stripOpacity = strip_.value(now), cardOpacity = card_.value(now);

  // The compact strip.
  if (stripOpacity > 0) {
    p.save();
    p.setOpacity(stripOpacity);
    const double x0 = (W - l->foldedWidth) / 2, mid = l->foldedHeight / 2;
    double x = x0 + WidgetLook::sideMargin;
    if (l->rodaziOnTop) {
      SymbolGlyphs::paint(p, "sparkles", QRectF(x, mid - 6, 12, 12), SystemColors::purple());
      x += 12 + 4;
    }
    for (const auto& app : l->stripApps) {
      drawIcon(app, QRectF(x, mid - WidgetLook::stripIcon / 2, WidgetLook::stripIcon, WidgetLook::stripIcon),
               IconPlace::strip);
      x += WidgetLook::stripIcon + 4;
    }
    p.setFont(widgetFont(12, QFont::DemiBold));
    p.setPen(l->rodaziOnTop ? SystemColors::purple() : widgetWhite(0.9));
    const QRectF word = stripWordBox(*l);
    const QString fits = QFontMetricsF(p.font()).elidedText(QString::fromStdString(l->compactWord), Qt::ElideRight,
                                                             word.width());
    if (fits.toStdString() == l->compactWord) {
      widgetDrawRolling(p, word, Qt::AlignRight, word_, word_.from, l->compactWord, now);
    } else {
      // No room for the whole word after the gap: it is cut at its end, on one line.
      p.drawText(word, Qt::AlignLeft | Qt::AlignVCenter, fits);
    }
    p.restore();
  }

  // The card.
  if (cardOpacity > 0) {
    p.save();
    p.setOpacity(cardOpacity);
    const auto column = widgetColumn(W);
    const double inner = column.width, left = column.left;
    auto widget = widget_.lock();
    double y = (widget ? widget->model().topInset.get() : 0) + WidgetLook::columnTop;
    const QFont header = widgetHeaderFont();
    p.setFont(header);
    p.setPen(widgetWhite(0.5));
    const QFontMetricsF hm(header);
    p.drawText(QPointF(left, y + hm.ascent()), QString::fromLatin1(WidgetLook::header.data(), WidgetLook::header.size()));
    y += hm.height() + 6;
    const QFont titleFont = widgetTitleFont();
    const QFontMetricsF tm(titleFont);
    p.setFont(titleFont);
    p.setPen(widgetWhite(1));
    // Line by line on the numeric-text transition while the title changes; a change that moves
    // its wrapping cross-fades the whole title.
    const QStringList lines = widgetTitleLines(QString::fromStdString(l->title), tm, inner);
    const QStringList before = widgetTitleLines(QString::fromStdString(title_.from), tm, inner);
    const bool rolling = !title_.done(now) && title_.from != l->title;
    const double k = std::clamp(title_.progress(now), 0.0, 1.0);
    const double titleTop = y;
    if (rolling && before.size() != lines.size()) {
      p.setOpacity(cardOpacity * (1 - k));
      double yb = titleTop;
      for (const auto& line : before) {
        p.drawText(QPointF(left, yb + tm.ascent()), line);
        yb += tm.height();
      }
      p.setOpacity(cardOpacity * k);
    }
    for (qsizetype i = 0; i < lines.size(); ++i) {
      const QRectF band(left, y, inner, tm.height());
      if (rolling && before.size() == lines.size())
        widgetDrawRolling(p, band, Qt::AlignLeft, title_, before[i].toStdString(), lines[i].toStdString(), now);
      else
        p.drawText(QPointF(left, y + tm.ascent()), lines[i]);
      y += tm.height();
    }
    p.setOpacity(cardOpacity);
    if (l->block == WidgetLook::Block::waiting) {
      const QFont small = widgetFont(11, QFont::Normal);
      p.setFont(small);
      p.setPen(widgetWhite(0.7));
      p.drawText(QRectF(left, y + 8, inner, 40), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
                 QString::fromLatin1(WidgetLook::waitingText.data(), WidgetLook::waitingText.size()));
    } else {
      const double gridTop = y + 14;
      for (const auto& shown : tiles_) {
        const auto& tile = shown.tile;
        const auto frame = shown.removedAt ? TileMotion::leaving(now - *shown.removedAt)
                                           : TileMotion::entering(now - shown.insertedAt, tile.popDelaySeconds());
        if (frame.opacity <= 0) continue;
        const QRectF slot(left + tile.x, gridTop + tile.y, WidgetLook::tileSide, WidgetLook::tileSide);
        p.save();
        p.setOpacity(p.opacity() * frame.opacity);
        p.translate(slot.center());
        p.scale(frame.scale, frame.scale);
        const QRectF box = slot.translated(-slot.center());
        if (tile.app) {
          drawIcon(*tile.app, box, IconPlace::grid);
        } else {
          p.fillPath(ContinuousCorners::roundedRect(box, 11.5), widgetWhite(0.12));
          p.setFont(widgetFont(15, QFont::DemiBold));
          p.setPen(widgetWhite(0.85));
          widgetDrawRolling(p, box, Qt::AlignHCenter, overflow_, overflow_.from, tile.label(), now);
        }
        p.restore();
      }
    }
    p.restore();
    p.save();
    p.setOpacity(cardOpacity);
    for (const auto& [button, area] : buttonLayout(*l)) {
      p.fillPath(ContinuousCorners::capsule(area), button.prominent ? prominentFill() : widgetWhite(0.15));
      p.setFont(widgetFont(12, button.semibold ? QFont::DemiBold : QFont::Medium));
      p.setPen(widgetWhite(1));
      p.drawText(area, Qt::AlignCenter, QString::fromStdString(button.title));
    }
    p.restore();
  }
}

}  // namespace corvane
