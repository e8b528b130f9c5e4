#include "TethraKitUI/ResultCardViews.h"
#include "CorvaneQtBase/ContinuousCorners.h"

#include <boost/asio/post.hpp>

#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "CorvaneQtBase/SymbolGlyphs.h"
#include "TethraKit/Assistant/LocaleText.h"
#include "TethraKit/Client/MirrorClient.h"
#include "TethraKitUI/CardText.h"
#include "TethraKitUI/Glass.h"
#include "TethraKitUI/OrbFace.h"
#include "TethraKitUI/ScreenReader.h"

namespace tethra::ui {

namespace {

QHBoxLayout* hbox(int spacing) {
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(spacing);
  return row;
}
QVBoxLayout* vbox(int spacing, QWidget* owner = nullptr) {
  auto* column = owner ? new QVBoxLayout(owner) : new QVBoxLayout;
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(spacing);
  return column;
}

CardLabel* label(QWidget* parent, std::string_view text, TextStyle style, QFont::Weight weight, QColor color,
                 int maxLines = 0) {
  QFont f = font(style);
  f.setWeight(weight);
  auto* l = new CardLabel(parent, f, color, maxLines);
  l->setCardText(qs(text));
  return l;
}
QColor white(double opacity) { return withOpacity(Qt::white, opacity); }

// A column of texts centred down a row taller than the texts (a row as tall as its icon tile).
QVBoxLayout* centredDown(QVBoxLayout* column) {
  column->insertStretch(0, 1);
  column->addStretch(1);
  return column;
}

// Content on the glass of the view card's panels: white at 6 %, radius 22 (18 for a tile).
class GlassPanel : public QWidget {
 public:
  GlassPanel(double radius, QWidget* parent) : QWidget(parent), radius_(radius) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = corvane::ContinuousCorners::roundedRect(QRectF(rect()), radius_);
    GlassSurface glass;
    glass.tint = white(0.06);
    glass.paintBehind(p, shape);
    glass.paintOver(p, shape);
  }

 private:
  double radius_;
};

// A filled rectangle: dividers, separators, connectors.
class Fill : public QWidget {
 public:
  Fill(QColor color, QWidget* parent) : QWidget(parent), color_(color) {}

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), color_); }

 private:
  QColor color_;
};

// A line half a point thick: one device pixel at twice the density. A widget sits on whole points,
// so the line's widget is a point across and `LineStack` says where in it, on the half point, the
// line is painted.
class Hairline : public QWidget {
 public:
  Hairline(QColor color, Qt::Orientation along, QWidget* parent) : QWidget(parent), color_(color), along_(along) {
    if (along_ == Qt::Vertical) setFixedWidth(1);
    else setFixedHeight(1);
  }
  static constexpr double thickness = 0.5;
  Qt::Orientation along() const { return along_; }
  // How far into the widget the line begins: 0 or half a point.
  void setOffset(double offset) {
    if (offset_ == offset) return;
    offset_ = offset;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(along_ == Qt::Vertical ? QRectF(offset_, 0, thickness, height()) : QRectF(0, offset_, width(), thickness),
               color_);
  }

 private:
  QColor color_;
  Qt::Orientation along_;
  double offset_ = 0;
};

// A row or a column of items with half-point lines between them, where each line takes half a point
// of room: positions run on half points, each item is placed on the whole point at or before its
// start and keeps its whole-point size, and the stack rounds its length up to a point only at its end.
// Across a row, the items share the room equally and a line is centred at its own height; down a
// column, items take the height they ask for at the column's width and a line runs from its inset
// to the end.
class LineStack : public QLayout {
 public:
  explicit LineStack(Qt::Orientation direction) : direction_(direction) { setContentsMargins(0, 0, 0, 0); }
  ~LineStack() override {
    for (auto& e : entries_) delete e.item;
  }
  void addLine(Hairline* line, int inset = 0) {
    addChildWidget(line);
    entries_.push_back({new QWidgetItem(line), line, inset});
    invalidate();
  }
  void addItem(QLayoutItem* item) override { entries_.push_back({item, nullptr, 0}); }
  int count() const override { return static_cast<int>(entries_.size()); }
  QLayoutItem* itemAt(int i) const override { return i >= 0 && i < count() ? entries_[i].item : nullptr; }
  QLayoutItem* takeAt(int i) override {
    if (i < 0 || i >= count()) return nullptr;
    QLayoutItem* item = entries_[i].item;
    entries_.erase(entries_.begin() + i);
    return item;
  }
  Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
  bool hasHeightForWidth() const override {
    if (direction_ == Qt::Horizontal) return false;
    for (const auto& e : entries_)
      if (!e.line && e.item->hasHeightForWidth()) return true;
    return false;
  }
  int heightForWidth(int width) const override { return column(width, nullptr); }
  QSize sizeHint() const override { return measure(&QLayoutItem::sizeHint); }
  QSize minimumSize() const override { return measure(&QLayoutItem::minimumSize); }

  void setGeometry(const QRect& rect) override {
    QLayout::setGeometry(rect);
    const QRect inner = rect.marginsRemoved(contentsMargins());
    if (direction_ == Qt::Vertical) {
      column(inner.width() + horizontalMargins(), &inner);
      return;
    }
    const int items = count() - lines();
    const double share = items ? std::max(0.0, inner.width() - lineRoom()) / items : 0;
    double x = inner.x();
    int placed = 0;
    for (const auto& e : entries_) {
      if (e.line) {
        const int h = std::min(inner.height(), e.line->maximumHeight());
        place(e, x, QRect(whole(x), inner.y() + (inner.height() - h) / 2, 1, h));
        x += Hairline::thickness;
        continue;
      }
      // Whole-point shares; the last item takes what is left.
      const int w = ++placed == items ? inner.right() + 1 - whole(x) : static_cast<int>(std::lround(share));
      e.item->setGeometry(QRect(whole(x), inner.y(), std::max(0, w), inner.height()));
      x += w;
    }
  }

 private:
  struct Entry {
    QLayoutItem* item;
    Hairline* line;
    int inset;
  };
  static int whole(double at) { return static_cast<int>(std::floor(at)); }
  int lines() const {
    return static_cast<int>(std::count_if(entries_.begin(), entries_.end(), [](const Entry& e) { return e.line; }));
  }
  double lineRoom() const { return Hairline::thickness * lines(); }
  int horizontalMargins() const { return contentsMargins().left() + contentsMargins().right(); }
  int verticalMargins() const { return contentsMargins().top() + contentsMargins().bottom(); }
  static void place(const Entry& e, double at, const QRect& r) {
    e.item->setGeometry(r);
    e.line->setOffset(at - std::floor(at));
  }
  // Lays the column out at `width` when given its rectangle; its height either way.
  int column(int width, const QRect* inner) const {
    const int w = width - horizontalMargins();
    double y = inner ? inner->y() : 0;
    for (const auto& e : entries_) {
      if (e.line) {
        if (inner) place(e, y, QRect(inner->x() + e.inset, whole(y), std::max(0, w - e.inset), 1));
        y += Hairline::thickness;
        continue;
      }
      const int h = e.item->hasHeightForWidth() ? e.item->heightForWidth(w) : e.item->sizeHint().height();
      if (inner) e.item->setGeometry(QRect(inner->x(), whole(y), w, h));
      y += h;
    }
    return static_cast<int>(std::ceil(y - (inner ? inner->y() : 0))) + verticalMargins();
  }
  QSize measure(QSize (QLayoutItem::*size)() const) const {
    double along = 0;
    int across = 0;
    for (const auto& e : entries_) {
      const QSize s = e.line ? QSize(0, 0) : (e.item->*size)();
      along += e.line ? Hairline::thickness : (direction_ == Qt::Horizontal ? s.width() : s.height());
      across = std::max(across, direction_ == Qt::Horizontal ? s.height() : s.width());
    }
    if (direction_ == Qt::Horizontal)
      return {static_cast<int>(std::ceil(along)) + horizontalMargins(), across + verticalMargins()};
    return {across + horizontalMargins(), static_cast<int>(std::ceil(along)) + verticalMargins()};
  }

  Qt::Orientation direction_;
  std::vector<Entry> entries_;
};

// A short text on a filled capsule: the code's language, a list row's badge.
class CapsuleBadge : public QWidget {
 public:
  CapsuleBadge(std::string_view text, QColor ink, QColor fill, int padX, int padY, QWidget* parent)
      : QWidget(parent), text_(qs(text)), ink_(ink), fill_(fill), padX_(padX), padY_(padY) {
    font_ = ui::font(TextStyle::caption2);
    font_.setWeight(QFont::DemiBold);
    setFixedSize(sizeHint());
    setAccessibleName(text_);
  }
  QSize sizeHint() const override {
    const QFontMetrics fm(font_);
    return {fm.horizontalAdvance(text_) + 2 * padX_ + 1, fm.height() + 2 * padY_};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(corvane::ContinuousCorners::capsule(QRectF(rect())), fill_);
    p.setFont(font_);
    p.setPen(ink_);
    p.drawText(rect(), Qt::AlignCenter, text_);
  }

 private:
  QString text_;
  QColor ink_, fill_;
  int padX_, padY_;
  QFont font_;
};

}  // namespace

// ---- small pieces ----

SymbolView::SymbolView(std::string name, double points, QColor color, QWidget* parent)
    : QWidget(parent), name_(std::move(name)), points_(points), color_(color) {
  setFixedSize(sizeHint());
}
QSize SymbolView::sizeHint() const { return {int(std::ceil(points_)), int(std::ceil(points_))}; }
void SymbolView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  corvane::SymbolGlyphs::paint(p, name_, QRectF(rect()), color_, 1.2);
}

AgentMoreButton::AgentMoreButton(QWidget* parent) : QAbstractButton(parent) {
  setCursor(Qt::PointingHandCursor);
  setExpanded(false);
}
void AgentMoreButton::setExpanded(bool expanded) {
  expanded_ = expanded;
  setText(qs(tethra::AgentMoreButton::title(expanded)));
  setAccessibleName(text());
  updateGeometry();
  update();
}
QSize AgentMoreButton::sizeHint() const {
  QFont f = ui::font(TextStyle::footnote);
  f.setWeight(QFont::DemiBold);
  const QFontMetrics fm(f);
  return {fm.horizontalAdvance(text()) + 2, fm.height() + 4};
}
void AgentMoreButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QFont f = ui::font(TextStyle::footnote);
  f.setWeight(QFont::DemiBold);
  p.setFont(f);
  p.setPen(white(isDown() ? 0.5 : 0.85));
  p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, text());
}

// ---- text and code ----

AgentBodyCardView::AgentBodyCardView(const std::string& body, const CardContext& context, bool wraps, QWidget* parent)
    : AgentCardSurface(parent), link_(context.link) {
  content()->setSpacing(10);
  QFont f = wraps ? ui::font(TextStyle::subheadline) : ui::font(TextStyle::footnote, true);
  body_ = new CardLabel(this, f, Qt::white, AgentCardBody::foldedLines, wraps);
  body_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  body_->setCardText(qs(body));
}

void AgentBodyCardView::addFooter(const std::string& body, const CardContext& context) {
  auto* footer = hbox(12);
  // The confirmation's reset runs on the views' strand; a card drawn without one has no copy button.
  if (context.views()) {
    copy_ = new AgentCopyButton(body, context, this);
    footer->addWidget(copy_, 0, Qt::AlignVCenter);
  }
  if (AgentCardBody::isLong(body)) {
    more_ = new AgentMoreButton(this);
    footer->addWidget(more_, 0, Qt::AlignVCenter);
    connect(more_, &QAbstractButton::clicked, this, [this] { setExpanded(!expanded_); });
  }
  footer->addStretch(1);
  content()->addLayout(footer);
}

void AgentBodyCardView::setExpanded(bool expanded) {
  const bool moves = expanded != expanded_ && link_ && isVisible() && body_->width() > 0;
  expanded_ = expanded;
  if (more_) more_->setExpanded(expanded);
  if (!moves) {
    follow_.set(false, link_, nullptr);
    body_->setMaxLines(expanded ? 0 : AgentCardBody::foldedLines);
    body_->setMinimumHeight(0);
    body_->setMaximumHeight(QWIDGETSIZE_MAX);
    updateGeometry();
    bodyMoved();
    return;
  }
  // The whole text shows while the height moves, cut at the body's bottom
  // edge; a folding body takes its 40 lines again once it got there.
  const int width = body_->width();
  const double from = body_->height();
  body_->setMaxLines(AgentCardBody::foldedLines);
  const int folded = body_->heightForWidth(width);
  body_->setMaxLines(0);
  const int full = body_->heightForWidth(width);
  const auto now = corvane::HostClock::now();
  foldHeight_.set(from);
  foldHeight_.animate(expanded ? full : folded, Motion::easeOut(AgentCardBody::foldSeconds), now);
  follow_.set(false, link_, nullptr);
  follow_.set(true, link_, [this](double) { foldFrame(); });
  foldFrame();
}

void AgentBodyCardView::foldFrame() {
  const auto now = corvane::HostClock::now();
  if (foldHeight_.isAnimating(now)) {
    body_->setFixedHeight(static_cast<int>(std::lround(foldHeight_.value(now))));
    updateGeometry();
    bodyMoved();
    return;
  }
  follow_.set(false, link_, nullptr);
  body_->setMaxLines(expanded_ ? 0 : AgentCardBody::foldedLines);
  body_->setMinimumHeight(0);
  body_->setMaximumHeight(QWIDGETSIZE_MAX);
  updateGeometry();
  bodyMoved();
}

AgentTextCardView::AgentTextCardView(const AgentCard& card, const CardContext& context, QWidget* parent)
    : AgentBodyCardView(card.text.value_or(""), context, true, parent), model_{card} {
  if (auto header = model_.header()) {
    auto* row = hbox(6);
    row->addWidget(new SymbolView(card.systemImage(), 15, Qt::white, this), 0, Qt::AlignVCenter);
    row->addWidget(label(this, *header, TextStyle::subheadline, QFont::DemiBold, Qt::white), 1);
    content()->addLayout(row);
  }
  content()->addWidget(body_);
  addFooter(model_.body(), context);
}

AgentCodeCardView::AgentCodeCardView(const AgentCard& card, const CardContext& context, QWidget* parent)
    : AgentBodyCardView(card.text.value_or(""), context, false, parent), model_{card} {
  auto* header = hbox(8);
  header->addWidget(new SymbolView(card.systemImage(), 17, Qt::white, this), 0, Qt::AlignVCenter);
  auto* title = label(this, model_.title(), TextStyle::subheadline, QFont::DemiBold, Qt::white, 1);
  header->addWidget(title, 0, Qt::AlignVCenter);
  header->addStretch(1);
  if (auto badge = model_.badge())
    header->addWidget(new CapsuleBadge(*badge, Qt::white, white(0.15), 8, 3, this), 0, Qt::AlignVCenter);
  content()->addLayout(header);
  // The code keeps its natural width and scrolls sideways; header and footer stay.
  scroller_ = new QScrollArea(this);
  scroller_->setFrameShape(QFrame::NoFrame);
  scroller_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroller_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroller_->setWidgetResizable(false);
  scroller_->viewport()->setAutoFillBackground(false);
  scroller_->setStyleSheet("background: transparent;");
  body_->adjustSize();
  scroller_->setWidget(body_);
  scroller_->setFixedHeight(body_->sizeHint().height());
  content()->addWidget(scroller_);
  addFooter(model_.body(), context);
}

void AgentCodeCardView::bodyMoved() {
  // The code sits in its sideways scroller, outside any layout: the scroller takes the body's height on
  // every step of a fold, and the body its natural size once the fold is over.
  if (folding()) body_->resize(body_->sizeHint().width(), body_->height());
  else body_->adjustSize();
  scroller_->setFixedHeight(body_->height());
}

// ---- mail ----

AgentMailCardView::AgentMailCardView(const AgentCard& card, QWidget* parent) : AgentCardSurface(parent), model_{card} {
  readAsOne(this);  // sender, date, subject, snippet and place read as one item
  auto* row = hbox(12);
  auto* symbolColumn = new QWidget(this);
  symbolColumn->setFixedWidth(28);
  auto* symbolLayout = vbox(0, symbolColumn);
  symbolLayout->addWidget(new SymbolView(card.systemImage(), 20, Qt::white, symbolColumn), 0, Qt::AlignHCenter);
  symbolLayout->addStretch(1);
  row->addWidget(symbolColumn, 0, Qt::AlignTop);
  auto* column = vbox(4);
  auto* top = hbox(8);
  auto* sender = label(this, model_.sender(), TextStyle::footnote, QFont::Medium, Qt::white, 1);
  top->addWidget(sender, 1, Qt::AlignTop);
  if (auto date = model_.date()) {
    // The row stands on the first line's baseline: the smaller date drops by the difference of the ascents.
    auto* dateLabel = label(this, *date, TextStyle::caption2, QFont::Normal, white(0.7), 1);
    const int drop = sender->fontMetrics().ascent() - dateLabel->fontMetrics().ascent();
    dateLabel->setContentsMargins(0, std::max(0, drop), 0, 0);
    top->addWidget(dateLabel, 0, Qt::AlignTop);
  }
  column->addLayout(top);
  column->addWidget(label(this, model_.subject(), TextStyle::subheadline, QFont::Bold, Qt::white,
                          AgentMailCard::subjectLines));
  if (auto snippet = model_.snippet()) {
    snippet_ = label(this, *snippet, TextStyle::footnote, QFont::Normal, white(0.75), AgentMailCard::snippetLines);
    column->addWidget(snippet_);
  }
  if (auto place = model_.place()) column->addWidget(label(this, *place, TextStyle::caption2, QFont::Normal, white(0.55)));
  row->addLayout(column, 1);
  content()->addLayout(row);
  setAccessibleName(qs(model_.accessibilityText()));
}

// ---- toggles and music ----

namespace {

// A live card's model on the client's strand. It is made, used and ended
// there; after each change there its look is copied and handed to the view
// on the cards' thread, and the view's taps and visibility come back as posts.
template <class Model, class Look>
class ClientSideCard : public std::enable_shared_from_this<ClientSideCard<Model, Look>> {
 public:
  using Show = std::function<void(Look)>;
  ClientSideCard(const CardContext& context, std::function<Look(const Model&)> look)
      : context_(context), look_(std::move(look)) {}

  // On the cards' thread: makes the model on the client's strand; `show` gets every look on the cards' thread.
  void start(AgentCard card, Show show) {
    auto gui = context_.views();
    context_.withClient([self = this->shared_from_this(), card = std::move(card), show = std::move(show),
                         gui](MirrorClient& client) mutable {
      self->model_ = std::make_unique<Model>(std::move(card), client.shared_from_this());
      // The view's callback is only called on the cards' thread; here it is only passed along.
      self->show_ = [gui, shown = std::make_shared<const Show>(std::move(show))](Look look) {
        boost::asio::post(gui, [shown, look = std::move(look)]() mutable { (*shown)(std::move(look)); });
      };
      std::weak_ptr<ClientSideCard> weak = self;
      self->model_->setOnChange([weak] {
        if (auto s = weak.lock()) s->publish();
      });
      self->publish();
    });
  }
  // On the cards' thread: `job` runs with the model on the client's strand, then the look is sent again.
  void with(std::function<void(Model&)> job) {
    context_.withClient([self = this->shared_from_this(), job = std::move(job)](MirrorClient&) {
      if (!self->model_) return;
      job(*self->model_);
      self->publish();
    });
  }
  // On the cards' thread, once the view is gone: the model ends on the client's strand, telling no one.
  void end() {
    auto self = this->shared_from_this();
    boost::asio::post(context_.main, [self] {
      self->show_ = nullptr;
      if (self->model_) self->model_->setOnChange(nullptr);
      self->model_.reset();
    });
  }

 private:
  void publish() {
    if (model_ && show_) show_(look_(*model_));
  }
  CardContext context_;
  std::function<Look(const Model&)> look_;
  // On the client's strand only.
  std::unique_ptr<Model> model_;
  Show show_;
};

struct MusicLook {
  AgentMusicRow row;
  std::array<AgentMusicButton, 3> buttons;
};

}  // namespace

struct AgentTogglesCardView::Live : ClientSideCard<AgentLiveToggles, AgentTogglePills> {
  using ClientSideCard::ClientSideCard;
};

struct AgentMusicCardView::Live : ClientSideCard<AgentLiveMusic, MusicLook> {
  using ClientSideCard::ClientSideCard;
};

AgentTogglesCardView::AgentTogglesCardView(const AgentCard& card, const CardContext& context, bool isLive,
                                           corvane::HostClock::WallTime at, QWidget* parent)
    : AgentCardSurface(parent) {
  widget_ = new AgentTogglesCardWidget(this, context.link);
  content()->addWidget(widget_);
  const AgentTogglesSnapshot frozen{card, at};
  if (isLive && context.client && context.main) {
    // Until the Mac's state is here the live card shows the card's own values, none tappable.
    widget_->setPills(frozen.pills());
    live_ = std::make_shared<Live>(context, [](const AgentLiveToggles& m) { return m.pills(); });
    QPointer<AgentTogglesCardView> self(this);
    live_->start(card, [self](AgentTogglePills pills) {
      if (self) self->widget_->setPills(pills);
    });
    widget_->onToggle = [live = live_](PendingToggles::Key key) {
      live->with([key](AgentLiveToggles& m) { m.toggle(key); });
    };
  } else {
    widget_->setPills(frozen.pills(), agentAsOf(at));
  }
}

AgentTogglesCardView::~AgentTogglesCardView() {
  if (live_) live_->end();
}

void AgentTogglesCardView::showEvent(QShowEvent*) {
  if (live_) live_->with([](AgentLiveToggles& m) { m.appear(); });
}

void AgentTogglesCardView::hideEvent(QHideEvent*) {
  if (live_) live_->with([](AgentLiveToggles& m) { m.disappear(); });
}

AgentMusicCardView::AgentMusicCardView(const AgentCard& card, const CardContext& context, bool isLive,
                                       corvane::HostClock::WallTime at, QWidget* parent)
    : AgentCardSurface(parent) {
  widget_ = new AgentMusicCardWidget(this, context.link);
  content()->addWidget(widget_);
  if (isLive && context.client && context.main) {
    // Until the Mac's state is here the live card shows the card's own values.
    widget_->setLook(AgentLiveMusic::rowOf(card, std::nullopt),
                     AgentLiveMusic::buttonsFor(AgentLiveMusic::playingOf(card, std::nullopt)));
    live_ = std::make_shared<Live>(context, [](const AgentLiveMusic& m) { return MusicLook{m.row(), m.buttons()}; });
    QPointer<AgentMusicCardView> self(this);
    live_->start(card, [self](MusicLook look) {
      if (self) self->widget_->setLook(look.row, look.buttons);
    });
    widget_->onPress = [live = live_](AgentMusicButton::Which which) {
      live->with([which](AgentLiveMusic& m) { m.press(which); });
    };
  } else {
    const AgentMusicSnapshot frozen{card, at};
    widget_->setLook(frozen.row(), std::nullopt);
  }
}

AgentMusicCardView::~AgentMusicCardView() {
  if (live_) live_->end();
}

void AgentMusicCardView::showEvent(QShowEvent*) {
  if (live_) live_->with([](AgentLiveMusic& m) { m.appear(); });
}

void AgentMusicCardView::hideEvent(QHideEvent*) {
  if (live_) live_->with([](AgentLiveMusic& m) { m.disappear(); });
}

// ---- tones and tiles ----

QColor ViewToneColors::color(ViewTone tone) {
  switch (tone) {
    case ViewTone::positive: return displayP3(0.49, 0.88, 0.69);
    case ViewTone::caution: return displayP3(1.0, 0.77, 0.42);
    case ViewTone::neutral: return Qt::white;
    case ViewTone::accent: break;
  }
  return OrbPalette::sky();
}

std::pair<QColor, QColor> ViewToneColors::gradient(ViewTone tone) {
  switch (tone) {
    case ViewTone::positive: return {displayP3(0.24, 0.86, 0.59), displayP3(0.10, 0.62, 0.39)};
    case ViewTone::caution: return {displayP3(1.0, 0.62, 0.35), displayP3(0.88, 0.40, 0.16)};
    case ViewTone::neutral:
    case ViewTone::accent: break;
  }
  return {OrbPalette::sky(), OrbPalette::deep()};
}

void paintIconTile(QPainter& p, const QPointF& topLeft, const ViewIconTile& tile) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF square(topLeft, QSizeF(tile.side, tile.side));
  const auto [first, second] = ViewToneColors::gradient(tile.tone);
  QLinearGradient fill(square.topLeft(), square.bottomRight());
  fill.setColorAt(0, first);
  fill.setColorAt(1, second);
  p.fillPath(corvane::ContinuousCorners::roundedRect(square, tile.cornerRadius()), fill);
  const double s = tile.symbolSize();
  // A symbol the set does not know leaves the tile without one.
  if (corvane::SymbolGlyphs::knows(tile.symbol()))
    corvane::SymbolGlyphs::paint(p, tile.symbol(), QRectF(square.center() - QPointF(s / 2, s / 2), QSizeF(s, s)),
                               Qt::white, 1.3);
  p.restore();
}

ViewIconTileView::ViewIconTileView(ViewIconTile tile, QWidget* parent) : QWidget(parent), tile_(std::move(tile)) {
  setFixedSize(int(tile_.side), int(tile_.side));
  hideFromScreenReaders(this);  // the tile only decorates the words beside it
}

void ViewIconTileView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintIconTile(p, {0, 0}, tile_);
}

// ---- the comparison table ----

namespace {

// Five segments, the first `score` filled: azure for the row's best, white at 45 % otherwise.
class ScoreBar : public QWidget {
 public:
  ScoreBar(int64_t score, bool best, QWidget* parent) : QWidget(parent), score_(score), best_(best) {
    setFixedHeight(6);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double gap = 3, w = (width() - gap * (ViewCompare::segments - 1)) / ViewCompare::segments;
    for (int i = 0; i < ViewCompare::segments; ++i) {
      const QColor fill = i < score_ ? (best_ ? OrbPalette::azure() : white(0.45)) : white(0.12);
      p.fillPath(corvane::ContinuousCorners::capsule(QRectF(i * (w + gap), 0, w, 6)), fill);
    }
  }

 private:
  int64_t score_;
  bool best_;
};

// A positive or caution cell's mark: its symbol in the tone's ink on a circle of that ink at 18 %.
class ToneBadge : public QWidget {
 public:
  ToneBadge(ViewTone tone, QWidget* parent) : QWidget(parent), tone_(tone) { setFixedSize(18, 18); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink = ViewToneColors::color(tone_);
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(ink, 0.18));
    p.drawEllipse(QRectF(rect()));
    corvane::SymbolGlyphs::paint(p, tone_ == ViewTone::positive ? "checkmark" : "exclamationmark",
                                 QRectF(4.5, 4.5, 9, 9), ink, heavySymbolWeight);
  }

 private:
  ViewTone tone_;
};

}  // namespace

ViewCompareView::ViewCompareView(std::vector<ViewColumn> columns, std::vector<ViewCompareRow> rows, QWidget* parent)
    : QWidget(parent) {
  auto* column = vbox(0, this);
  column->setContentsMargins(14, 14, 14, 14);
  auto* header = hbox(12);
  for (const auto& c : columns) {
    auto* one = vbox(1);
    one->addWidget(label(this, c.title, TextStyle::subheadline, QFont::DemiBold, Qt::white, 2));
    if (c.subtitle) one->addWidget(label(this, *c.subtitle, TextStyle::caption2, QFont::Normal, white(0.55), 1));
    one->addStretch(1);
    header->addLayout(one, 1);
  }
  header->setContentsMargins(0, 0, 0, 10);
  column->addLayout(header);
  for (const auto& row : rows) {
    auto* rowView = new QWidget(this);
    readAsOne(rowView);  // one sentence for the row; the header's texts are read one by one
    rows_.push_back(rowView);
    auto* rowLayout = vbox(8, rowView);
    rowLayout->setContentsMargins(0, 10, 0, 10);
    auto* caption = label(rowView, ViewCompare::upperLabel(row.label), TextStyle::caption2, QFont::DemiBold, white(0.5));
    QFont kerned = caption->font();
    kerned.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    caption->setFont(kerned);
    caption->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    rowLayout->addWidget(caption);
    auto* cells = hbox(12);
    for (const auto& cell : row.cells) {
      const bool best = ViewCompare::isBest(cell, row);
      auto* one = vbox(6);
      if (cell.score) one->addWidget(new ScoreBar(*cell.score, best, rowView));
      auto* textRow = hbox(6);
      if (cell.tone == ViewTone::positive || cell.tone == ViewTone::caution)
        textRow->addWidget(new ToneBadge(cell.tone, rowView), 0, Qt::AlignVCenter);
      textRow->addWidget(label(rowView, cell.text, TextStyle::footnote, QFont::Normal,
                               white(cell.score && !best ? 0.55 : 0.9)),
                         1);
      one->addLayout(textRow);
      one->addStretch(1);
      cells->addLayout(one, 1);
    }
    rowLayout->addLayout(cells);
    rowView->setAccessibleName(qs(ViewCompare::spoken(row, columns)));
    column->addWidget(rowView);
  }
}

void ViewCompareView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QPainterPath shape = corvane::ContinuousCorners::roundedRect(QRectF(rect()), 22);
  GlassSurface glass;
  glass.tint = white(0.06);
  glass.paintBehind(p, shape);
  // Half a point of white at 10 % over every row's top edge, the first one's too: it takes no room.
  for (const auto* row : rows_)
    p.fillRect(QRectF(row->x(), row->y(), row->width(), hairline), white(0.10));
  glass.paintOver(p, shape);
}

// ---- suggestion chips ----

ViewSuggestionChip::ViewSuggestionChip(std::string suggestion, bool live, QWidget* parent)
    : QAbstractButton(parent), text_(std::move(suggestion)), live_(live) {
  setEnabled(live);
  setCursor(Qt::PointingHandCursor);
  setText(qs(text_));
  setAccessibleName(text());
  setAccessibleDescription(qs(AgentViewCardLook::chipHint(live)));
}

void ViewSuggestionChip::setLive(bool live) {
  if (live == live_) return;
  live_ = live;
  setEnabled(live);
  setAccessibleDescription(qs(AgentViewCardLook::chipHint(live)));
  update();
}

QSize ViewSuggestionChip::sizeHint() const {
  const QFontMetrics fm(ui::font(TextStyle::footnote));
  return {14 + 11 + 6 + fm.horizontalAdvance(text()) + 14, 9 + fm.height() + 9};
}

void ViewSuggestionChip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(AgentViewCardLook::chipOpacity(live_));
  const QPainterPath capsule = corvane::ContinuousCorners::capsule(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
  GlassSurface glass;
  glass.interactive = live_;
  glass.paintBehind(p, capsule);
  if (isDown()) p.fillPath(capsule, white(0.12));
  glass.paintOver(p, capsule);
  corvane::SymbolGlyphs::paint(p, "arrow.right", QRectF(14, height() / 2.0 - 5.5, 11, 11), OrbPalette::sky(), 1.4);
  p.setFont(ui::font(TextStyle::footnote));
  p.setPen(Qt::white);
  p.drawText(QRectF(14 + 11 + 6, 0, width() - 45, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

// ---- the structured card ----

namespace {

// A stat's figure and unit as one run in the tone's ink, shrinking to 60 % before it is cut.
class StatValue : public QWidget {
 public:
  StatValue(const ViewStat& stat, QWidget* parent)
      : QWidget(parent), value_(qs(stat.value)), unit_(stat.unit ? " " + qs(*stat.unit) : QString()),
        ink_(ViewToneColors::color(stat.tone)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(QFontMetrics(fonts(1).first).height());
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    double scale = 1;
    auto widthAt = [&](double s) {
      const auto [v, u] = fonts(s);
      return QFontMetricsF(v).horizontalAdvance(value_) + QFontMetricsF(u).horizontalAdvance(unit_);
    };
    while (scale > 0.6 && widthAt(scale) > width()) scale -= 0.05;
    const auto [v, u] = fonts(scale);
    const double total = widthAt(scale);
    double x = std::max(0.0, (width() - total) / 2);
    const double baseline = QFontMetricsF(fonts(1).first).ascent();
    p.setPen(ink_);
    p.setFont(v);
    const QString shown = QFontMetricsF(v).elidedText(value_, Qt::ElideRight, width());
    p.drawText(QPointF(x, baseline), shown);
    x += QFontMetricsF(v).horizontalAdvance(shown);
    p.setFont(u);
    p.drawText(QPointF(x, baseline), unit_);
  }

 private:
  std::pair<QFont, QFont> fonts(double scale) const {
    return {ui::roundedFont(26 * scale, QFont::Bold), ui::roundedFont(14 * scale, QFont::DemiBold)};
  }
  QString value_, unit_;
  QColor ink_;
};

QWidget* statsView(const ViewBlock::Stats& stats, QWidget* parent) {
  auto* panel = new GlassPanel(22, parent);
  auto* row = new LineStack(Qt::Horizontal);
  panel->setLayout(row);
  row->setContentsMargins(6, 14, 6, 14);
  for (std::size_t i = 0; i < stats.items.size(); ++i) {
    const auto& stat = stats.items[i];
    // One element for screen readers: the value with its unit, then the label.
    auto* itemView = new QWidget(panel);
    // Marked before anything names it: a name set while a reader listens makes Qt's own accessible
    // object, which the widget then keeps for good.
    readAsOne(itemView);
    itemView->setObjectName("viewStat");
    auto* item = vbox(2, itemView);
    auto* value = new StatValue(stat, itemView);
    item->addWidget(value);
    if (stat.label) {
      auto* l = label(itemView, *stat.label, TextStyle::caption2, QFont::Normal, white(0.55), 1);
      l->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
      item->addWidget(l);
    }
    QString name = qs(stat.value) + (stat.unit ? " " + qs(*stat.unit) : QString());
    if (stat.label) name += ", " + qs(*stat.label);
    itemView->setAccessibleName(name);
    row->addWidget(itemView);
    if (i + 1 < stats.items.size()) {
      auto* divider = new Hairline(white(0.12), Qt::Vertical, panel);
      divider->setObjectName("viewDivider");
      divider->setFixedHeight(34);
      row->addLine(divider);
    }
  }
  return panel;
}

QWidget* listView(const ViewBlock::List& list, QWidget* parent) {
  auto* panel = new GlassPanel(22, parent);
  auto* column = new LineStack(Qt::Vertical);
  panel->setLayout(column);
  for (std::size_t i = 0; i < list.items.size(); ++i) {
    const auto& r = list.items[i];
    auto* rowView = new QWidget(panel);
    readAsOne(rowView);
    rowView->setObjectName("viewRow");
    auto* row = hbox(12);
    rowView->setLayout(row);
    row->setContentsMargins(14, 11, 14, 11);
    row->addWidget(new ViewIconTileView({r.icon, r.tone, ViewIconTile::rowSide}, rowView), 0, Qt::AlignVCenter);
    auto* texts = vbox(2);
    texts->addWidget(label(rowView, r.title, TextStyle::subheadline, QFont::DemiBold, Qt::white, 1));
    if (r.subtitle)
      texts->addWidget(label(rowView, *r.subtitle, TextStyle::caption, QFont::Normal,
                             AgentViewCardLook::subtitleTakesInk(r.tone) ? ViewToneColors::color(r.tone) : white(0.55),
                             2));
    row->addLayout(centredDown(texts), 1);
    row->addSpacing(6);
    auto* trailing = vbox(4);
    if (r.value) {
      auto* v = new CardLabel(rowView, ui::roundedFont(TextStyle::subheadline, QFont::DemiBold), Qt::white, 1);
      v->setCardText(qs(*r.value));
      v->setAlignment(Qt::AlignRight | Qt::AlignTop);
      trailing->addWidget(v, 0, Qt::AlignRight);
    }
    if (r.badge) {
      const QColor ink = ViewToneColors::color(r.tone);
      trailing->addWidget(new CapsuleBadge(*r.badge, ink, withOpacity(ink, 0.16), 7, 3, rowView), 0, Qt::AlignRight);
    }
    row->addLayout(centredDown(trailing));
    QString name = qs(r.title);
    if (r.subtitle) name += ", " + qs(*r.subtitle);
    if (r.value) name += ", " + qs(*r.value);
    if (r.badge) name += ", " + qs(*r.badge);
    rowView->setAccessibleName(name);
    if (auto value = AgentViewCardLook::accessibilityValue(r.tone)) setSpokenValue(rowView, qs(*value));
    column->addWidget(rowView);
    if (i + 1 < list.items.size()) {
      // The line starts where the row's texts start: past the side padding, the icon tile and the spacing.
      auto* line = new Hairline(white(0.10), Qt::Horizontal, panel);
      line->setObjectName("viewSeparator");
      column->addLine(line, 14 + int(ViewIconTile::rowSide) + 12);
    }
  }
  return panel;
}

// A step's marker: a check on an azure disc when done, an open ring otherwise.
class StepMarker : public QWidget {
 public:
  StepMarker(bool done, QWidget* parent) : QWidget(parent), done_(done) { setFixedSize(20, 20); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (done_) {
      p.setPen(Qt::NoPen);
      p.setBrush(OrbPalette::azure());
      p.drawEllipse(QRectF(rect()));
      corvane::SymbolGlyphs::paint(p, "checkmark", QRectF(5, 5, 10, 10), Qt::white, heavySymbolWeight);
    } else {
      corvane::SymbolGlyphs::paint(p, "circle", QRectF(1, 1, 18, 18), white(0.35));
    }
  }

 private:
  bool done_;
};

QWidget* stepsView(const ViewBlock::Steps& steps, QWidget* parent) {
  auto* panel = new GlassPanel(22, parent);
  auto* column = vbox(0, panel);
  column->setContentsMargins(14, 14, 14, 14);
  for (std::size_t i = 0; i < steps.items.size(); ++i) {
    const auto& s = steps.items[i];
    auto* stepView = new QWidget(panel);
    readAsOne(stepView);
    stepView->setObjectName("viewStep");
    auto* row = hbox(12);
    stepView->setLayout(row);
    auto* marker = vbox(0);
    marker->addWidget(new StepMarker(s.done, stepView), 0, Qt::AlignHCenter);
    if (i + 1 < steps.items.size()) {
      auto* connector = new Fill(white(0.14), stepView);
      connector->setObjectName("viewConnector");
      connector->setFixedWidth(2);
      connector->setMinimumHeight(14);
      marker->addWidget(connector, 1, Qt::AlignHCenter);
    }
    row->addLayout(marker);
    auto* texts = vbox(2);
    texts->setContentsMargins(0, 0, 0, 10);
    texts->addWidget(label(stepView, s.title, TextStyle::subheadline, s.done ? QFont::Normal : QFont::DemiBold,
                           s.done ? white(0.65) : QColor(Qt::white)));
    if (s.detail) texts->addWidget(label(stepView, *s.detail, TextStyle::caption, QFont::Normal, white(0.55)));
    texts->addStretch(1);
    row->addLayout(texts, 1);
    stepView->setAccessibleName(qs(s.title) + (s.detail ? ", " + qs(*s.detail) : QString()));
    setSpokenValue(stepView, qs(AgentViewCardLook::stepAccessibilityValue(s.done)));
    column->addWidget(stepView);
  }
  return panel;
}

// The tiles' grid: as many flexible columns as tiles, at most 3, filled row by row, 8 points apart.
// A row's tiles are made only once some of the row is drawn, so a long grid, or a card far up an
// old conversation, makes its tiles one row at a time as they scroll into view. A tile is as tall as
// its texts make it, so the grid knows its height before it makes any.
class TileGrid : public QWidget {
 public:
  TileGrid(ViewBlock::Tiles tiles, QWidget* parent) : QWidget(parent), tiles_(std::move(tiles)) {
    made_.assign(rows(), false);
    cells_.assign(tiles_.items.size(), nullptr);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  }
  QSize sizeHint() const override { return {columns() * 10 + (columns() - 1) * gap, height(rows())}; }
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override {
    // Making widgets while painting would upset the paint under way: the rows come right after it.
    bool wanted = false;
    for (int r = 0; r < rows(); ++r)
      if (!made_[r] && event->region().intersects(QRect(0, top(r), width(), rowHeight(r)))) wanted = pending_ = true;
    if (wanted && !queued_) {
      queued_ = true;
      QMetaObject::invokeMethod(this, [this] { makeWanted(); }, Qt::QueuedConnection);
    }
  }
  void resizeEvent(QResizeEvent* event) override {
    place();
    QWidget::resizeEvent(event);
  }

 private:
  static constexpr int gap = 8;
  int columns() const { return static_cast<int>(AgentViewCardLook::tileColumns(tiles_.items.size())); }
  int rows() const { return columns() ? (static_cast<int>(tiles_.items.size()) + columns() - 1) / columns() : 0; }
  // A tile: 12 above, the icon tile, 6, the title's line, 6 and the subtitle's line when it has one, 12 below.
  int tileHeight(const ViewTile& t) const {
    const int title = QFontMetrics(ui::roundedFont(TextStyle::subheadline, QFont::Bold)).lineSpacing();
    const int subtitle = QFontMetrics(ui::font(TextStyle::caption2)).lineSpacing();
    return 12 + int(ViewIconTile::tileSide) + 6 + title + (t.subtitle ? 6 + subtitle : 0) + 12;
  }
  int rowHeight(int r) const {
    int h = 0;
    for (int c = 0; c < columns(); ++c)
      if (std::size_t i = std::size_t(r * columns() + c); i < tiles_.items.size()) h = std::max(h, tileHeight(tiles_.items[i]));
    return h;
  }
  int top(int r) const { return height(r) + (r ? gap : 0); }
  // The height of the first `n` rows.
  int height(int n) const {
    int h = 0;
    for (int r = 0; r < n; ++r) h += rowHeight(r) + (r ? gap : 0);
    return h;
  }
  QRect cell(std::size_t i) const {
    const int c = int(i) % columns(), r = int(i) / columns();
    const double w = std::max(0.0, double(width() - (columns() - 1) * gap) / columns());
    const int x = int(std::lround(c * (w + gap))), right = int(std::lround(c * (w + gap) + w));
    // Stretched to the cell's width, a tile keeps its own height, centred in its row.
    const int h = tileHeight(tiles_.items[i]);
    return {x, top(r) + (rowHeight(r) - h) / 2, right - x, h};
  }
  void place() {
    for (std::size_t i = 0; i < cells_.size(); ++i)
      if (cells_[i]) cells_[i]->setGeometry(cell(i));
  }
  void makeWanted() {
    queued_ = false;
    if (!pending_) return;
    pending_ = false;
    const QRegion shown = visibleRegion();
    for (int r = 0; r < rows(); ++r)
      if (!made_[r] && shown.intersects(QRect(0, top(r), width(), rowHeight(r)))) makeRow(r);
  }
  void makeRow(int r) {
    made_[r] = true;
    for (int c = 0; c < columns(); ++c) {
      const std::size_t i = std::size_t(r * columns() + c);
      if (i >= tiles_.items.size()) break;
      const auto& t = tiles_.items[i];
      auto* tile = new GlassPanel(18, this);
      tile->setObjectName("viewTile");
      readAsOne(tile);
      auto* column = vbox(6, tile);
      column->setContentsMargins(0, 12, 0, 12);
      column->addWidget(new ViewIconTileView({t.icon, ViewTone::accent, ViewIconTile::tileSide}, tile), 0,
                        Qt::AlignHCenter);
      auto* title = new CardLabel(tile, ui::roundedFont(TextStyle::subheadline, QFont::Bold), Qt::white, 1);
      title->setCardText(qs(t.title));
      title->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
      column->addWidget(title);
      if (t.subtitle) {
        auto* sub = label(tile, *t.subtitle, TextStyle::caption2, QFont::Normal, white(0.55), 1);
        sub->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        column->addWidget(sub);
      }
      tile->setAccessibleName(qs(t.title) + (t.subtitle ? ", " + qs(*t.subtitle) : QString()));
      cells_[i] = tile;
      tile->setGeometry(cell(i));
      tile->show();
    }
  }

  ViewBlock::Tiles tiles_;
  std::vector<bool> made_;
  std::vector<QWidget*> cells_;
  bool pending_ = false, queued_ = false;
};

QWidget* tilesView(const ViewBlock::Tiles& tiles, QWidget* parent) { return new TileGrid(tiles, parent); }

// The note: a tone's tile, the title in ice and the text, on an azure-to-deep wash with a sky rim.
class NoteView : public QWidget {
 public:
  NoteView(const ViewBlock::Note& note, QWidget* parent) : QWidget(parent) {
    readAsOne(this);
    auto* row = hbox(12);
    setLayout(row);
    row->setContentsMargins(14, 14, 14, 14);
    const ViewTone tileTone = note.tone == ViewTone::caution ? ViewTone::caution : ViewTone::accent;
    row->addWidget(new ViewIconTileView({std::string(AgentViewCardLook::noteSymbol(note.tone)), tileTone,
                                         ViewIconTile::rowSide},
                                        this),
                   0, Qt::AlignVCenter);
    auto* texts = vbox(2);
    if (note.title) texts->addWidget(label(this, *note.title, TextStyle::caption, QFont::Normal, OrbPalette::ice()));
    texts->addWidget(label(this, note.text, TextStyle::subheadline, QFont::DemiBold, Qt::white));
    row->addLayout(centredDown(texts), 1);
    setObjectName("viewNote");
    setAccessibleName((note.title ? qs(*note.title) + ", " : QString()) + qs(note.text));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = corvane::ContinuousCorners::roundedRect(QRectF(rect()), 22);
    QLinearGradient wash(QPointF(0, 0), QPointF(width(), height()));
    wash.setColorAt(0, withOpacity(OrbPalette::azure(), 0.32));
    wash.setColorAt(1, withOpacity(OrbPalette::deep(), 0.12));
    p.fillPath(shape, wash);
    p.setPen(QPen(withOpacity(OrbPalette::sky(), 0.45), 0.5));
    p.setBrush(Qt::NoBrush);
    p.drawPath(corvane::ContinuousCorners::roundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 21.75));
  }
};

}  // namespace

AgentViewCardView::AgentViewCardView(std::vector<ViewBlock> blocks, bool suggestionsLive,
                                     std::function<void(const std::string&)> onSuggestion, QWidget* parent)
    : QWidget(parent), live_(suggestionsLive), onSuggestion_(std::move(onSuggestion)) {
  auto* column = vbox(12, this);
  for (const auto& block : blocks) column->addWidget(blockView(block));
  if (blocks.empty()) setFixedHeight(0);
}

void AgentViewCardView::setSuggestionsLive(bool live) {
  live_ = live;
  for (auto* chip : chips_) chip->setLive(live);
}

QWidget* AgentViewCardView::blockView(const ViewBlock& block) {
  if (const auto* lead = block.as<ViewBlock::Lead>()) {
    auto* l = label(this, lead->text, TextStyle::body, QFont::Normal, white(0.88));
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
  }
  if (const auto* section = block.as<ViewBlock::Section>()) {
    auto* view = new QWidget(this);
    markHeading(view);  // before anything asks for its accessibility interface
    auto* row = hbox(10);
    view->setLayout(row);
    row->addWidget(new ViewIconTileView({section->icon, ViewTone::accent, ViewIconTile::sectionSide}, view));
    row->addWidget(label(view, section->title, TextStyle::subheadline, QFont::DemiBold, Qt::white), 1,
                   Qt::AlignVCenter);
    view->setObjectName("viewSection");
    view->setAccessibleName(qs(section->title));
    return view;
  }
  if (const auto* stats = block.as<ViewBlock::Stats>()) return statsView(*stats, this);
  if (const auto* list = block.as<ViewBlock::List>()) return listView(*list, this);
  if (const auto* compare = block.as<ViewBlock::Compare>()) return new ViewCompareView(compare->columns, compare->rows, this);
  if (const auto* steps = block.as<ViewBlock::Steps>()) return stepsView(*steps, this);
  if (const auto* tiles = block.as<ViewBlock::Tiles>()) return tilesView(*tiles, this);
  if (const auto* note = block.as<ViewBlock::Note>()) return new NoteView(*note, this);
  const auto& suggestions = *block.as<ViewBlock::Suggestions>();
  auto* scroller = new QScrollArea(this);
  scroller->setFrameShape(QFrame::NoFrame);
  scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroller->setStyleSheet("background: transparent;");
  auto* strip = new QWidget;
  auto* row = hbox(8);
  strip->setLayout(row);
  for (const auto& text : suggestions.items) {
    auto* chip = new ViewSuggestionChip(text, live_, strip);
    chips_.push_back(chip);
    // Chips with the same text are separate chips; each passes its own text, unchanged.
    connect(chip, &QAbstractButton::clicked, this, [this, chip] {
      if (live_ && onSuggestion_) onSuggestion_(chip->suggestion());
    });
    row->addWidget(chip);
  }
  row->addStretch(1);
  strip->adjustSize();
  scroller->setWidget(strip);
  scroller->setFixedHeight(strip->sizeHint().height());
  return scroller;
}

}  // namespace tethra::ui
