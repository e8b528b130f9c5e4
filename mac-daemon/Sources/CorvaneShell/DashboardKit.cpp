#include "CorvaneShell/DashboardKit.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QResizeEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Motion/SymbolBounce.h"
#include "CorvaneQtBase/ContinuousCorners.h"
#include "CorvaneQtBase/SymbolGlyphs.h"
#include "CorvaneQtBase/SystemColors.h"
#include "CorvaneShell/VornTheme.h"

namespace corvane {

namespace {
QString kitText(const std::string& s) { return QString::fromStdString(s); }
int kitPoints(double points) { return int(std::lround(points)); }
}  // namespace

SymbolView::SymbolView(std::string symbol, QColor color, double points, QWidget* parent)
    : SymbolView(std::move(symbol), color, points, kitPoints(points), parent) {}

SymbolView::SymbolView(std::string symbol, QColor color, double points, int boxWidth, QWidget* parent)
    : QWidget(parent), symbol_(std::move(symbol)), color_(color), points_(points) {
  setFixedSize(std::max(boxWidth, kitPoints(points)), kitPoints(points));
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SymbolView::bounce(std::optional<double> startedAt) {
  bouncedAt_ = startedAt ? *startedAt : HostClock::seconds(HostClock::now().time_since_epoch());
  if (!redraw_) {
    redraw_ = new QTimer(this);
    redraw_->setInterval(16);
    QObject::connect(redraw_, &QTimer::timeout, this, [this] {
      if (!isBouncing()) redraw_->stop();
      update();
    });
  }
  redraw_->start();
  update();
}

bool SymbolView::isBouncing() const {
  return bouncedAt_ && HostClock::seconds(HostClock::now().time_since_epoch()) - *bouncedAt_ < SymbolBounce::duration();
}

double SymbolView::scale() const {
  if (!bouncedAt_) return 1;
  return SymbolBounce::scale(HostClock::seconds(HostClock::now().time_since_epoch()) - *bouncedAt_);
}

void SymbolView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const double side = points_ * scale();
  const QRectF box((width() - side) / 2, (height() - side) / 2, side, side);
  SymbolGlyphs::paint(p, symbol_, box, color_, weight_);
}

QPainterPath IconTile::outline(double size) {
  return ContinuousCorners::roundedRect(QRectF(0, 0, size, size), cornerRadius(size));
}

IconTile::IconTile(std::string symbol, QColor color, double size, QWidget* parent)
    : QWidget(parent), symbol_(std::move(symbol)), color_(color), size_(size) {
  setFixedSize(kitPoints(size), kitPoints(size));
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void IconTile::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF tile(0, 0, size_, size_);
  QLinearGradient fill(tile.topLeft(), tile.bottomLeft());
  QColor top = color_;
  top.setAlphaF(float(color_.alphaF() * 0.92));
  fill.setColorAt(0, top);
  fill.setColorAt(1, color_);
  p.fillPath(outline(size_), fill);
  const double glyph = symbolSize(size_);
  SymbolGlyphs::paint(p, symbol_, QRectF((size_ - glyph) / 2, (size_ - glyph) / 2, glyph, glyph), Qt::white,
                      symbolWeight);
}

void showCopied(QAbstractButton* button) {
  if (!button) return;
  constexpr const char* ownTitle = "corvane-own-title";
  // A second copy while the sign shows keeps the title to come back to; a title set meanwhile is the new one.
  const QString copied = QString::fromUtf8(copiedTitle);
  constexpr const char* ownMinimum = "corvane-own-minimum-width";
  if (!button->property(ownTitle).isValid()) {
    button->setProperty(ownMinimum, button->minimumWidth());
    button->setMinimumWidth(std::max(button->minimumWidth(), button->width()));
  }
  if (!button->property(ownTitle).isValid() || button->text() != copied) button->setProperty(ownTitle, button->text());
  button->setText(copied);
  auto* timer = button->findChild<QTimer*>("corvane-copied", Qt::FindDirectChildrenOnly);
  if (!timer) {
    timer = new QTimer(button);
    timer->setObjectName("corvane-copied");
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, button, [button] {
      // A title given while the sign showed stays.
      if (button->text() == QString::fromUtf8(copiedTitle)) button->setText(button->property(ownTitle).toString());
      button->setProperty(ownTitle, QVariant());
      button->setMinimumWidth(button->property("corvane-own-minimum-width").toInt());
    });
  }
  timer->start(copiedMs);
}

void overlayScrollBars(QAbstractScrollArea* area) {
  if (!area) return;
  area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->verticalScrollBar()->setStyleSheet(
      "QScrollBar:vertical { background: transparent; width: 10px; margin: 2px 2px 2px 0; border: none; }"
      "QScrollBar::handle:vertical { background: rgba(0, 0, 0, 80); border-radius: 4px; min-height: 28px; }"
      "QScrollBar::handle:vertical:hover { background: rgba(0, 0, 0, 130); }"
      "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; border: none; background: none; }"
      "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }");
}

void segmentedTrack(QWidget* track) {
  track->setObjectName("kitSegments");
  track->setAttribute(Qt::WA_StyledBackground);
  track->setStyleSheet(
      "#kitSegments { background: rgba(118, 118, 128, 30); border-radius: 8px; }"
      "#kitSegments QToolButton { border: none; background: transparent; padding: 4px 14px; border-radius: 6px;"
      " color: rgb(29, 29, 31); }"
      "#kitSegments QToolButton:hover:!checked { background: rgba(255, 255, 255, 110); }"
      "#kitSegments QToolButton:checked { background: white; border: 1px solid rgba(0, 0, 0, 25); }");
}

SectionScaffold::SectionScaffold(QWidget* parent) : QScrollArea(parent) {
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  overlayScrollBars(this);
  auto* page = new QWidget;
  auto* row = new QHBoxLayout(page);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  column_ = new QWidget(page);
  column_->setMaximumWidth(maximumWidth);
  column_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  stack_ = new QVBoxLayout(column_);
  stack_->setContentsMargins(padding, padding, padding, padding);
  stack_->setSpacing(spacing);
  stack_->addStretch(1);
  // The column takes the width up to its maximum; the rest of a wide page stays empty.
  row->addWidget(column_, 1);
  row->addStretch(0);
  setWidget(page);
  // The page shows the window's own ground.
  viewport()->setAutoFillBackground(false);
}

void SectionScaffold::addBlock(QWidget* block) {
  // Before the closing stretch, so the blocks stay at the top.
  stack_->insertWidget(stack_->count() - 1, block);
}

void SectionScaffold::clearBlocks() {
  for (QWidget* block : blocks()) {
    stack_->removeWidget(block);
    block->hide();
    block->deleteLater();
  }
}

std::vector<QWidget*> SectionScaffold::blocks() const {
  std::vector<QWidget*> out;
  for (int i = 0; i < stack_->count(); ++i)
    if (QWidget* w = stack_->itemAt(i)->widget()) out.push_back(w);
  return out;
}

PageHeader::PageHeader(DashSection section, const std::string& subtitle, QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 4);
  row->setSpacing(14);
  tile_ = new IconTile(std::string(DashSections::symbol(section)), VornTheme::color(DashSections::color(section)), 44,
                       this);
  row->addWidget(tile_, 0, Qt::AlignVCenter);
  auto* lines = new QVBoxLayout;
  lines->setSpacing(3);
  lines->setContentsMargins(0, 0, 0, 0);
  title_ = new QLabel(kitText(std::string(DashSections::title(section))), this);
  title_->setFont(VornTheme::systemFont(24, QFont::Bold));
  subtitle_ = new QLabel(kitText(subtitle), this);
  subtitle_->setFont(VornTheme::font(VornTheme::TextStyle::callout));
  subtitle_->setWordWrap(true);
  QPalette dim = subtitle_->palette();
  dim.setColor(QPalette::WindowText, SystemColors::secondaryLabel());
  subtitle_->setPalette(dim);
  lines->addWidget(title_);
  lines->addWidget(subtitle_);
  row->addLayout(lines, 1);
}

SubTabs::SubTabs(const std::vector<std::string>& titles, std::optional<std::size_t> selected,
                 std::function<void(std::size_t)> onChoose, QWidget* parent)
    : QWidget(parent), group_(new QButtonGroup(this)), onChoose_(std::move(onChoose)) {
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(22, 14, 22, 0);
  outer->setSpacing(0);
  // One segmented control: the segments on a rounded grey track, the chosen one raised in white.
  auto* track = new QWidget(this);
  segmentedTrack(track);
  auto* segments = new QHBoxLayout(track);
  segments->setContentsMargins(2, 2, 2, 2);
  segments->setSpacing(2);
  for (std::size_t i = 0; i < titles.size(); ++i) {
    auto* segment = new QToolButton(track);
    segment->setText(VornTheme::controlTitle(titles[i]));
    segment->setCheckable(true);
    segment->setToolButtonStyle(Qt::ToolButtonTextOnly);
    segment->setFont(VornTheme::font(VornTheme::TextStyle::body));
    group_->addButton(segment, int(i));
    segments->addWidget(segment);
  }
  outer->addWidget(track);
  // The segments keep their ideal size and sit at the left.
  outer->addStretch(1);
  setSelection(selected);
  QObject::connect(group_, &QButtonGroup::idClicked, this, [this](int id) {
    const auto index = std::size_t(id);
    if (onChoose_) onChoose_(index);
    setSelection(index);
  });
}

void SubTabs::setSelection(std::optional<std::size_t> selected) {
  // An exclusive group cannot show none checked; it is opened up while it is cleared.
  group_->setExclusive(false);
  for (auto* button : group_->buttons()) button->setChecked(selected && group_->id(button) == int(*selected));
  group_->setExclusive(true);
}

std::optional<std::size_t> SubTabs::selection() const {
  const int id = group_->checkedId();
  return id < 0 ? std::nullopt : std::optional<std::size_t>(std::size_t(id));
}

std::size_t SubTabs::count() const { return std::size_t(group_->buttons().size()); }

QWidget* SubTabs::segment(std::size_t index) const { return group_->button(int(index)); }

}  // namespace corvane
