#include "TethraKitUI/RodaziViewWidget.h"

#include <QCoreApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

#include <boost/asio/post.hpp>

#include <algorithm>
#include <cmath>
#include <set>

#include "CorvaneQtBase/ContinuousCorners.h"
#include "CorvaneQtBase/DialogFrame.h"
#include "CorvaneQtBase/SymbolGlyphs.h"
#include "TethraKit/Client/MirrorClient.h"
#include "TethraKit/Conversation/AgentImageDecoder.h"
#include "TethraKit/Video/FrameHitches.h"
#include "TethraKitUI/ActivityRowView.h"
#include "TethraKitUI/AgentArchivedCard.h"
#include "TethraKitUI/AgentCardView.h"
#include "TethraKitUI/AgentImageViews.h"
#include "TethraKitUI/AgentQuestionCardView.h"
#include "TethraKitUI/CardText.h"
#include "TethraKitUI/Glass.h"
#include "TethraKitUI/GlyphFadeRenderer.h"
#include "TethraKitUI/HerScreenViews.h"
#include "TethraKitUI/HitchWatch.h"
#include "TethraKitUI/KitStyle.h"
#include "TethraKitUI/LineViews.h"
#include "TethraKitUI/MotionEffect.h"
#include "TethraKitUI/OrbFace.h"
#include "TethraKitUI/RollingText.h"
#include "TethraKitUI/AppearingReplyView.h"
#include "TethraKitUI/StreamingReplyView.h"

namespace tethra::ui {

namespace {


using Look = RodaziLineView::Look;

// A piece of glass behind its children: the empty state, the hand-back bar, the busy capsule.
class GlassPlate : public QWidget {
 public:
  GlassPlate(double radius, std::optional<QColor> tint, QWidget* parent) : QWidget(parent), radius_(radius), tint_(tint) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath shape =
        radius_ < 0 ? corvane::ContinuousCorners::capsule(r) : corvane::ContinuousCorners::roundedRect(r, radius_);
    GlassSurface glass{tint_, false, false, false};
    glass.paintBehind(p, shape);
    glass.paintOver(p, shape);
  }

 private:
  double radius_;  // negative: a capsule
  std::optional<QColor> tint_;
};

CardLabel* label(QWidget* parent, QFont f, QColor color, int maxLines = 0) {
  return new CardLabel(parent, std::move(f), color, maxLines);
}

QFont weighted(TextStyle style, QFont::Weight weight, bool italic = false) {
  QFont f = font(style);
  f.setWeight(weight);
  f.setItalic(italic);
  return f;
}

std::string replyText(const RodaziLineView::Reply& reply) {
  if (reply.kind != RodaziLineView::Reply::Kind::markdown || !reply.markdown) return reply.text;
  return markdownString(*reply.markdown).toStdString();
}

RodaziViewLook::Row rowLook(const RodaziViewModel& model, const TranscriptRows::Row& row) {
  RodaziViewLook::Row r;
  r.id = row.item.id();
  r.order = row.order;
  if (const auto* group = std::get_if<ActivityGroup>(&row.item.content)) {
    r.kind = RodaziViewLook::Row::Kind::activity;
    r.activity = model.activityRow(row);
    if (!group->lines.empty()) r.line = group->lines.front();
    return r;
  }
  const RodaziLineView view = model.lineView(row);
  r.look = view.look();
  r.line = view.line;
  r.settled = view.settled;
  r.questionOpen = view.questionOpen;
  r.liveCard = view.isLiveCard;
  if (r.look == Look::card && r.line.card && r.line.card->kind == AgentCard::Kind::view && model.client())
    r.suggestionsLive = AgentCardRules::suggestionsLive(model.client()->agentTranscript(), r.line.id);
  switch (r.look) {
    case Look::reply: {
      const auto reply = view.reply(MarkdownCache::shared());
      r.streaming = reply.kind == RodaziLineView::Reply::Kind::streaming;
      r.text = replyText(reply);
      if (reply.kind == RodaziLineView::Reply::Kind::markdown) r.markdown = reply.markdown;
      break;
    }
    case Look::thought: {
      const ThoughtRow thought(view.line, view.streamed, false);
      r.text = thought.source();
      if (!thought.bodyVerbatim()) r.markdown = thought.body(MarkdownCache::shared());
      break;
    }
    case Look::step: r.phrase = view.stepPhrase(); break;
    default: break;
  }
  if (r.look == Look::image) {
    r.plain = view.plainText(MarkdownCache::shared(), AgentImageDecoder::shared());
    r.bubble = AgentImageBubble::of(r.line, AgentImageDecoder::shared());
  }
  return r;
}

}  // namespace

RodaziViewLook RodaziViewLook::of(const RodaziViewModel& model, bool withCard, corvane::HostClock::WallTime now) {
  RodaziViewLook l;
  l.leading = model.leadingButton();
  l.status = model.statusLine(now);
  l.voiceLine = model.voiceLine();
  l.freeMode = model.freeModeButton(now);
  const auto& rows = model.rows();
  for (const auto& r : rows.history) l.history.push_back(rowLook(model, r));
  for (const auto& r : rows.turn) l.turn.push_back(rowLook(model, r));
  l.turnId = rows.turnId;
  l.thinking = model.thinkingRow();
  l.empty = model.showsEmptyState();
  l.handBack = model.showsHandBack();
  l.freeModeAlert = model.freeModeAlert();
  l.resetAlert = model.resetAlert();
  if (model.viewing()) l.viewing = AgentImageViewer::of(*model.viewing(), AgentImageDecoder::shared());
  l.entrance = model.entrance();
  l.ledger = model.ledger();
  l.open = model.isOpen();
  const auto& scroller = *model.scroller();
  l.historyVisible = scroller.historyVisible();
  l.blockOpacity = scroller.blockOpacity(rows.turnId);
  l.blockMinimum = scroller.blockMinimum();
  l.bottomPadding = model.bottomPadding();
  l.leadingInset = model.leadingInset();
  if (const auto& client = model.client()) {
    l.busy = client->agentTranscript().isBusy;
    l.lineCount = client->agentTranscript().lines.size();
    const auto window = model.herWindow();
    if (withCard && window) {
      const auto seen = HerScreen::Seen::of(*client);
      l.card = HerScreen::CardLook::of(seen, *window, model.herScreenExpanded(), std::nullopt);
      if (l.open && model.herScreenExpanded()) l.full = HerScreen::FullLook::of(seen, *window, l.bottomPadding);
      if (l.open && model.galleryShown()) l.gallery = GalleryLook::of(*client);
    }
  }
  return l;
}

// ---- the bridge between the model's strand and this thread

struct RodaziViewWidget::Bridge : std::enable_shared_from_this<Bridge> {
  std::weak_ptr<RodaziViewModel> model;
  boost::asio::any_io_executor main;
  boost::asio::any_io_executor gui;
  std::shared_ptr<QPointer<RodaziViewWidget>> view;
  bool withCard = false;
  std::vector<ObservationRegistrar::Observation> watches;

  void toView(std::function<void(RodaziViewWidget&)> job) {
    boost::asio::post(gui, [v = view, job = std::move(job)] {
      if (auto* w = v->data()) job(*w);
    });
  }
  // The window the card last asked the Mac to stream.
  std::optional<int64_t> watched;
  // Whether the Mac was last told that the gallery is on screen (it then sends thumbnails).
  bool galleryOn = false;

  // On the model's strand.
  void publish() {
    auto m = model.lock();
    if (!m) return;
    auto look = RodaziViewLook::of(*m, withCard, corvane::HostClock::wallNow());
    // The card's watch: once when it appears and at every change of its window, never again for the same one.
    const std::optional<int64_t> shown = look.card && look.open ? std::optional(look.card->windowId) : std::nullopt;
    if (shown != watched) {
      watched = shown;
      if (shown && m->client()) HerScreen::watch(*shown, *m->client());
    }
    if (look.gallery.has_value() != galleryOn && m->client()) {
      galleryOn = look.gallery.has_value();
      m->client()->setGallery(galleryOn);
    }
    toView([look = std::move(look)](RodaziViewWidget& w) mutable { w.apply(std::move(look)); });
  }
  void publishStreamed(int64_t lineId) {
    auto m = model.lock();
    if (!m || !m->client()) return;
    const auto* text = m->client()->streamed().text(lineId);
    if (!text) return publish();
    toView([lineId, text = *text](RodaziViewWidget& w) { w.streamed(lineId, text); });
  }
  void start() {
    auto m = model.lock();
    if (!m) return;
    std::weak_ptr<Bridge> weak = weak_from_this();
    m->onChange = [weak] {
      if (auto b = weak.lock()) b->publish();
    };
    m->onStreamed = [weak](int64_t id) {
      if (auto b = weak.lock()) b->publishStreamed(id);
    };
    m->scroller()->onCommand = [weak](const TranscriptScroller::Command& c) {
      if (auto b = weak.lock()) b->toView([c](RodaziViewWidget& w) { w.carryOut(c); });
    };
    // The fade of a new turn and the block's room are the scroller's.
    m->scroller()->onChange = [weak] {
      if (auto b = weak.lock()) b->publish();
    };
    // The live card follows the client's tabs, video, apps and her pointers and windows.
    if (withCard && m->client()) {
      const auto& registrar = m->client()->registrar();
      for (const char* property : {"tabs", "activeTabId", "videoSize", "apps", "agentPointers", "agentWindows",
                                   "rodaziWindowIds", "rodaziHoldingWindowIds", "isConnected", "thumbnails"})
        watches.push_back(registrar->observe(property, [weak](std::string_view, ObservationRegistrar::Phase phase) {
          if (phase != ObservationRegistrar::Phase::didSet) return;
          if (auto b = weak.lock()) b->publish();
        }));
    }
    m->appear();
    publish();
  }
};

// ---- one transcript row

struct RodaziViewWidget::RowWidget : QWidget {
  RodaziViewLook::Row row;
  QWidget* content = nullptr;
  StreamingReplyView* reply = nullptr;
  CardLabel* text = nullptr;
  ActivityRowView* activity = nullptr;
  AgentQuestionCardView* question = nullptr;
  // A reply that does not stream: one appearing text over the whole line.
  AppearingReplyView* appearing = nullptr;
  // The ledger a reply row was built with: a row from before the latest opening is built anew.
  std::shared_ptr<RevealLedger> ledger;
  ThoughtRowView* thought = nullptr;
  AgentImageBubbleView* picture = nullptr;

  // How the row moves: its re-entry after an opening, its arrival, its glide
  // from where it stood to its new place, and its fade once it left.
  MotionEffect* motion = nullptr;
  Entrance entrance{0, 0, Entrance::rowFrom};
  bool arriving = false;
  Animated<double> arrival{1.0};
  Animated<double> shift{0.0};
  std::optional<Animated<double>> leave;

  explicit RowWidget(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    motion = new MotionEffect(this);
    motion->setEnabled(false);
    setGraphicsEffect(motion);
  }
  TranscriptMotion::Pose pose(corvane::HostClock::time_point now) const {
    auto p = TranscriptMotion::entering(entrance, now);
    if (arriving) p = TranscriptMotion::combined(p, TranscriptMotion::inserting(arrival.value(now), height()));
    p.offset += shift.value(now);
    if (leave) p = TranscriptMotion::combined(p, TranscriptMotion::removing(leave->value(now)));
    return p;
  }
  bool moving(corvane::HostClock::time_point now) const {
    return entrance.animating(now) || (arriving && arrival.isAnimating(now)) || shift.isAnimating(now) ||
           (leave && leave->isAnimating(now));
  }
  // `part`: the opacity of the history or the turn's block the row lies in.
  void applyPose(corvane::HostClock::time_point now, double part) {
    auto p = pose(now);
    p.opacity *= part;
    motion->setPose(p);
    motion->setEnabled(!p.identity());
    if (arriving && !arrival.isAnimating(now)) arriving = false;
  }
  QVBoxLayout* box() const { return static_cast<QVBoxLayout*>(layout()); }

  // Whether `next` can be drawn by the widgets built for `row`.
  bool sameShape(const RodaziViewLook::Row& next, const std::shared_ptr<RevealLedger>& current) const {
    return next.kind == row.kind && next.look == row.look && next.streaming == row.streaming &&
           next.line.id == row.line.id && next.liveCard == row.liveCard &&
           (next.look != Look::reply || ledger == current);
  }
};

RodaziViewWidget::RowWidget* RodaziViewWidget::rowFor(const RodaziViewLook::Row& r, QWidget* parent) {
  auto* w = new RowWidget(parent);
  w->row = r;
  auto* box = w->box();
  const auto& link = setup_.link;
  if (r.kind == RodaziViewLook::Row::Kind::activity) {
    w->activity = new ActivityRowView(*r.activity, link, *markdown_, w);
    box->addWidget(w->activity);
    return w;
  }
  auto trailingRoom = [&](QWidget* inner, double room) {
    auto* line = new QHBoxLayout;
    // Padded 4 on both sides, then the trailing room.
    line->setContentsMargins(4, 6, 4, 6);
    line->addWidget(inner, 1);
    line->addSpacing(static_cast<int>(room));
    box->addLayout(line);
  };
  switch (r.look) {
    case Look::user: {
      w->text = label(w, systemFont(RodaziLineView::userFontSize), Qt::white);
      w->text->setTextInteractionFlags(Qt::TextSelectableByMouse);
      setCardText(w->text, r.line.text);
      trailingRoom(w->text, RodaziLineView::trailingRoom);
      break;
    }
    case Look::reply: {
      w->ledger = look_.ledger;
      if (!r.streaming) {
        w->appearing = new AppearingReplyView(r.line.id, r.line.at, look_.ledger, link, w);
        w->appearing->setText(r.markdown ? *r.markdown : MarkdownText::verbatim(r.text), r.line.text);
        trailingRoom(w->appearing, RodaziLineView::trailingRoom);
        break;
      }
      w->reply = new StreamingReplyView(r.line.id, r.line.at, look_.ledger, link, w);
      w->reply->setText(r.text);
      trailingRoom(w->reply, RodaziLineView::trailingRoom);
      break;
    }
    case Look::thought: {
      auto line = r.line;
      line.text = r.text;
      w->thought = new ThoughtRowView(std::move(line), r.markdown, link, w);
      box->addWidget(w->thought);
      break;
    }
    case Look::step: {
      auto* line = new QHBoxLayout;
      line->setContentsMargins(6, 0, 0, 0);
      line->setSpacing(6);
      line->addWidget(new SymbolMark(std::string(RodaziLineView::stepSymbol), RodaziLineView::stepDotSize,
                                     withOpacity(Qt::white, RodaziLineView::stepDotOpacity), w),
                      0, Qt::AlignTop);
      w->text = label(w, ui::font(TextStyle::caption), withOpacity(Qt::white, RodaziLineView::stepTextOpacity), 1);
      line->addWidget(w->text, 1);
      box->addLayout(line);
      break;
    }
    case Look::question: {
      std::weak_ptr<RodaziViewModel> weak = setup_.model;
      auto line = r.line;
      auto main = setup_.main;
      w->question = new AgentQuestionCardView(
          AgentQuestionCard(r.line, r.questionOpen, [main, weak, line](std::string option) {
            boost::asio::post(main, [weak, line, option = std::move(option)] {
              if (auto m = weak.lock()) m->answer(line, option);
            });
          }),
          w);
      box->addWidget(w->question);
      break;
    }
    case Look::error: {
      auto* line = new QHBoxLayout;
      line->setSpacing(6);
      const QColor red = AgentCardError::red();
      line->addWidget(new SymbolMark(std::string(RodaziLineView::errorSymbol), 13, red, w), 0, Qt::AlignTop);
      w->text = label(w, ui::font(TextStyle::footnote), red);
      setCardText(w->text, r.line.text);
      line->addWidget(w->text, 1);
      box->addLayout(line);
      break;
    }
    case Look::notice: {
      w->text = label(w, weighted(TextStyle::footnote, QFont::Normal, true),
                      withOpacity(Qt::white, RodaziLineView::noticeOpacity));
      w->text->setAlignment(Qt::AlignHCenter);
      setCardText(w->text, r.line.text);
      box->addWidget(w->text);
      break;
    }
    case Look::card:
    case Look::archivedCard: {
      CardContext cards = setup_.cards ? *setup_.cards : CardContext{};
      // The cards run on this widget's thread and reach the client on the model's strand.
      if (!cards.main) cards.main = setup_.main;
      if (!cards.gui) cards.gui = setup_.gui;
      const bool live = r.look == Look::card && cards.client;
      w->content = live ? static_cast<QWidget*>(new AgentCardView(r.line, cards, {r.liveCard, r.suggestionsLive}, w))
                        : static_cast<QWidget*>(new AgentArchivedCardView(r.line, cards, w));
      box->addWidget(w->content);
      break;
    }
    case Look::image: {
      w->picture = new AgentImageBubbleView(r.bubble ? *r.bubble : AgentImageBubble{r.line, nullptr}, w);
      w->picture->onTap = [this, line = r.line] { toModel([line](RodaziViewModel& m) { m.tapPicture(line); }); };
      box->addWidget(w->picture);
      break;
    }
  }
  return w;
}

// ---- the view

RodaziViewWidget::RodaziViewWidget(Setup setup, QWidget* parent)
    : QWidget(parent), setup_(std::move(setup)) {
  if (!setup_.hitches) setup_.hitches = &FrameHitches::shared();
  setAttribute(Qt::WA_TranslucentBackground);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  const auto& link = setup_.link;

  // The top bar.
  topBar_ = new QWidget(this);
  auto* bar = new QHBoxLayout(topBar_);
  bar->setContentsMargins(16, 8, 16, 6);
  bar->setSpacing(12);
  leading_ = new GlassCircleButton("xmark", std::nullopt, std::nullopt, "Close", RodaziViewModel::buttonSize,
                                   [this] { toModel([](RodaziViewModel& m) { m.tapLeading(); }); }, link, topBar_);
  bar->addWidget(leading_);
  // The spacers give way first: the names' column takes all the room but their
  // least (8 points each, with the row's 12 on both sides of each), and what is
  // still too long for one line is cut at its tail. Qt adds no spacing next to
  // a spacer, so each holds 8 + 12 itself.
  const auto spacer = [] { return new QSpacerItem(8 + 12, 0, QSizePolicy::MinimumExpanding, QSizePolicy::Minimum); };
  bar->addSpacerItem(spacer());
  auto* names = new QVBoxLayout;
  names->setSpacing(2);
  auto* title = label(topBar_, ui::font(TextStyle::headline), Qt::white, 1);
  setCardText(title, RodaziViewModel::title);
  title->setAlignment(Qt::AlignHCenter);
  status_ = label(topBar_, ui::font(TextStyle::caption2), withOpacity(Qt::white, 0.7), 1);
  status_->setAlignment(Qt::AlignHCenter);
  voice_ = label(topBar_, ui::font(TextStyle::caption2), withOpacity(Qt::white, 0.5), 1);
  voice_->setAlignment(Qt::AlignHCenter);
  names->addWidget(title);
  names->addWidget(status_);
  names->addWidget(voice_);
  bar->addLayout(names);
  bar->addSpacerItem(spacer());
  freeMode_ = new GlassCircleButton("bolt", std::nullopt, std::nullopt, "Free mode for 30 minutes",
                                    RodaziViewModel::buttonSize, [this] {
                                      toModel([](RodaziViewModel& m) { m.tapFreeMode(corvane::HostClock::wallNow()); });
                                    },
                                    link, topBar_);
  bar->addWidget(freeMode_);
  const auto pencil = RodaziViewModel::newConversationButton();
  newConversation_ = new GlassCircleButton(std::string(pencil.symbol), std::nullopt, std::nullopt, qs(pencil.label),
                                           RodaziViewModel::buttonSize,
                                           [this] { toModel([](RodaziViewModel& m) { m.tapNewConversation(); }); },
                                           link, topBar_);
  bar->addWidget(newConversation_);
  outer->addWidget(topBar_);
  topMotion_ = new MotionEffect(topBar_);
  topMotion_->setEnabled(false);
  topBar_->setGraphicsEffect(topMotion_);

  // The list.
  scroll_ = clearScroller(this);
  content_ = new QWidget;
  content_->setAutoFillBackground(false);
  column_ = new QVBoxLayout(content_);
  column_->setSpacing(12);

  empty_ = new GlassPlate(22, std::nullopt, content_);
  {
    auto* box = new QVBoxLayout(empty_);
    box->setContentsMargins(20, 20, 20, 20);
    box->setSpacing(10);
    box->addWidget(new SymbolMark(std::string(RodaziViewModel::emptySymbol), 34, Qt::white, empty_));
    auto* head = label(empty_, weighted(TextStyle::title3, QFont::DemiBold), Qt::white);
    setCardText(head, RodaziViewModel::emptyTitle);
    auto* body = label(empty_, ui::font(TextStyle::subheadline), withOpacity(Qt::white, 0.75));
    setCardText(body, RodaziViewModel::emptyBody);
    box->addWidget(head);
    box->addWidget(body);
  }
  auto* emptyRoom = new QWidget(content_);
  auto* emptyBox = new QVBoxLayout(emptyRoom);
  emptyBox->setContentsMargins(0, 24, 0, 0);
  emptyBox->addWidget(empty_);
  empty_ = emptyRoom;
  column_->addWidget(empty_);

  history_ = new QWidget(content_);
  historyColumn_ = new QVBoxLayout(history_);
  historyColumn_->setContentsMargins(0, 0, 0, 0);
  historyColumn_->setSpacing(12);
  column_->addWidget(history_);

  block_ = new QWidget(content_);
  auto* blockBox = new QVBoxLayout(block_);
  blockBox->setContentsMargins(0, 28, 0, 0);
  blockBox->setSpacing(0);
  turnRows_ = new QWidget(block_);
  turnColumn_ = new QVBoxLayout(turnRows_);
  turnColumn_->setContentsMargins(0, 0, 0, 0);
  turnColumn_->setSpacing(12);
  blockBox->addWidget(turnRows_);
  blockBox->addStretch(1);
  turnRows_->installEventFilter(this);
  block_->installEventFilter(this);
  column_->addWidget(block_);
  column_->addStretch(1);

  // The busy capsule and the hand-back bar live at the end of the turn.
  thinking_ = new GlassPlate(-1, withOpacity(Qt::white, ThinkingRow::tintOpacity), turnRows_);
  {
    auto* row = new QHBoxLayout(thinking_);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(10);
    row->addWidget(new SymbolMark(std::string(ThinkingRow::symbol), 16, Qt::white, thinking_));
    thinkingText_ = new RollingLabel(thinking_, ui::font(TextStyle::footnote), withOpacity(Qt::white, 0.85), 2);
    row->addWidget(thinkingText_, 1);
  }
  thinking_->hide();
  thinkingMotion_ = new MotionEffect(thinking_);
  thinkingMotion_->setEnabled(false);
  thinking_->setGraphicsEffect(thinkingMotion_);
  handBack_ = new GlassPlate(18, std::nullopt, turnRows_);
  {
    auto* row = new QHBoxLayout(handBack_);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(10);
    auto* words = label(handBack_, ui::font(TextStyle::footnote), withOpacity(Qt::white, 0.8), 2);
    setCardText(words, RodaziViewModel::handBackText);
    row->addWidget(words, 1);
    auto* button = new AgentCardButton(std::string(RodaziViewModel::handBackButton), "",
                                       [this] { toModel([](RodaziViewModel& m) { m.tapHandBack(); }); }, handBack_);
    // A smaller capsule than the cards' buttons, in the bar's own footnote type.
    button->setLook({TextStyle::footnote, 12, 7});
    row->addWidget(button);
  }
  handBack_->hide();
  handBackMotion_ = new MotionEffect(handBack_);
  handBackMotion_->setEnabled(false);
  handBack_->setGraphicsEffect(handBackMotion_);

  scroll_->setWidget(content_);
  // Drawn in white on the panel's dark glass: the list, its page and its indicator paint no ground of
  // their own (a scroll area gives its page an opaque one when it takes it).
  content_->setAutoFillBackground(false);
  scroll_->viewport()->setAutoFillBackground(false);
  scroll_->setStyleSheet(QStringLiteral(
      "QScrollArea { background: transparent; border: none; }"
      "QScrollBar:vertical { background: transparent; width: 6px; margin: 4px 1px 4px 0; }"
      "QScrollBar::handle:vertical { background: rgba(255, 255, 255, 90); border-radius: 2px; min-height: 24px; }"
      "QScrollBar[quiet=\"true\"]::handle:vertical { background: transparent; }"
      "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
      "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));
  scroll_->viewport()->installEventFilter(this);
  connect(scroll_->verticalScrollBar(), &QScrollBar::sliderPressed, this, [this] {
    handHeld_ = true;
    handScrollBegan();
  });
  connect(scroll_->verticalScrollBar(), &QScrollBar::sliderReleased, this, [this] { handHeld_ = false; });
  connect(scroll_->verticalScrollBar(), &QScrollBar::actionTriggered, this, [this](int) {
    if (!settingScroll_) handScrollBegan();
  });
  connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { updateIndicator(); });
  connect(scroll_->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { updateIndicator(); });
  outer->addWidget(scroll_, 1);

  // The live card's slot under the list; the Mac app gives no renderer and leaves it empty.
  if (setup_.renderer) {
    card_ = new HerScreenCardView(setup_.renderer, link, this);
    card_->onTap = [this] {
      const bool expanded = look_.card && look_.card->expanded;
      toModel([expanded](RodaziViewModel& m) { m.setHerScreenExpanded(!expanded); });
    };
    card_->onTakeControl = [this] {
      if (!look_.card || !setup_.takeControl) return;
      boost::asio::post(setup_.main, [take = setup_.takeControl, id = look_.card->windowId] { take(id); });
    };
    card_->hide();
    auto* slot = new QHBoxLayout;
    slot->setContentsMargins(16, 0, 16, 8);
    slot->addWidget(card_);
    outer->addLayout(slot);
    full_ = new HerScreenFullView(setup_.renderer, link, this);
    full_->onClose = [this] { toModel([](RodaziViewModel& m) { m.setHerScreenExpanded(false); }); };
    full_->hide();
    card_->onGallery = [this] { toModel([](RodaziViewModel& m) { m.setGalleryShown(true); }); };
    gallery_ = new RodaziGalleryView(link, this);
    gallery_->onPick = [this](const AgentWindow& w) {
      toModel([id = w.windowId](RodaziViewModel& m) { m.pickWindow(id); });
    };
    gallery_->onClose = [this] { toModel([](RodaziViewModel& m) { m.setGalleryShown(false); }); };
    galleryMotion_ = new MotionEffect(gallery_);
    galleryMotion_->setEnabled(false);
    gallery_->setGraphicsEffect(galleryMotion_);
    gallery_->hide();
  }
  auto* room = new QWidget(this);
  room->setObjectName("bottomRoom");
  room->setFixedHeight(0);
  outer->addWidget(room);

  bridge_ = std::make_shared<Bridge>();
  bridge_->model = setup_.model;
  bridge_->main = setup_.main;
  bridge_->gui = setup_.gui;
  bridge_->view = std::make_shared<QPointer<RodaziViewWidget>>(this);
  bridge_->withCard = static_cast<bool>(setup_.renderer);
  boost::asio::post(setup_.main, [b = bridge_] { b->start(); });
}

RodaziViewWidget::~RodaziViewWidget() {
  *bridge_->view = nullptr;
  if (watch_) watch_->release();
  // The model's strand lets go of the bridge's hooks.
  boost::asio::post(setup_.main, [b = bridge_] {
    b->watches.clear();
    if (auto m = b->model.lock()) {
      m->onChange = nullptr;
      m->onStreamed = nullptr;
      m->scroller()->onCommand = nullptr;
      m->scroller()->onChange = nullptr;
    }
  });
}

QWidget* RodaziViewWidget::row(const std::string& id) const {
  auto it = rows_.find(id);
  return it == rows_.end() ? nullptr : it->second;
}

bool RodaziViewWidget::measuring() const { return watch_ && watch_->following(); }

void RodaziViewWidget::toModel(std::function<void(RodaziViewModel&)> job) {
  boost::asio::post(setup_.main, [weak = std::weak_ptr(setup_.model), job = std::move(job)] {
    if (auto m = weak.lock()) job(*m);
  });
}

void RodaziViewWidget::apply(RodaziViewLook look) {
  const auto now = corvane::HostClock::now();
  const bool opened = look.open && (!applied_ || !look_.open);
  const bool closed = !look.open && applied_ && look_.open;
  // Rows move and the list fades only on screen with frames to draw, after the first rows.
  const bool animates = applied_ && setup_.link && isVisible();
  const bool recount = look.lineCount != look_.lineCount || look.busy != look_.busy;
  const bool firstLook = !applied_;
  look_ = std::move(look);
  applied_ = true;
  rowsMove_ = animates && !opened;
  rowsGlide_ = rowsMove_ && recount;
  rowsReenter_ = animates;

  // While the conversation is open the display link's refreshes are measured.
  if (opened && setup_.measuresHitches) {
    if (watch_) watch_->release();
    watch_ = HitchWatch::start(*setup_.hitches, setup_.main, setup_.link, setup_.gui);
  } else if (closed && watch_) {
    watch_->release();
    watch_.reset();
  }

  auto* bar = static_cast<QHBoxLayout*>(topBar_->layout());
  bar->setContentsMargins(static_cast<int>(look_.leadingInset + 16), 8, 16, 6);
  leading_->setSymbol(std::string(look_.leading.symbol));
  leading_->setAccessibleName(qs(look_.leading.label));
  setCardText(status_, look_.status);
  setCardText(voice_, look_.voiceLine);
  freeMode_->setSymbol(std::string(look_.freeMode.symbol));
  freeMode_->setTint(look_.freeMode.accent ? std::optional<QColor>(RodaziPalette::accent()) : std::nullopt);
  freeMode_->setAccessibleName(qs(look_.freeMode.label));

  empty_->setVisible(look_.empty);
  // The top bar drops in from above after each opening, at once.
  if (firstLook || !rowsReenter_) barEntrance_ = std::make_unique<Entrance>(look_.entrance, 0, Entrance::barFrom);
  else barEntrance_->update(look_.entrance, 0, now);
  // The history and the turn's block fade; at an opening they are set at once.
  const auto fadeTo = [&](Animated<double>& value, double target) {
    if (target == value.target()) return;
    if (rowsMove_) value.animate(target, TranscriptMotion::fade(), now);
    else value.set(target);
  };
  fadeTo(historyOpacity_, look_.historyVisible ? 1 : 0);
  fadeTo(blockOpacity_, look_.blockOpacity);
  block_->setMinimumHeight(blockLeast());
  const int room = static_cast<int>(look_.bottomPadding + 8);
  column_->setContentsMargins(16, 12, 16, 12 + room);
  applyRows();
  // A new step's words roll in over the old ones; a capsule that only now appears shows them at once.
  if (look_.thinking)
    thinkingText_->rollTo(QString::fromStdString(look_.thinking->text),
                          thinkingShown_ && !thinkingLeave_ && rowsMove_ ? std::optional(ThinkingRow::textMotion())
                                                                         : std::nullopt,
                          now);
  // The busy capsule arrives and leaves as a row does.
  if (look_.thinking && (!thinkingShown_ || thinkingLeave_)) {
    if (!thinkingShown_ && rowsMove_) {
      thinkingArrival_.set(0.0);
      thinkingArrival_.animate(1.0, TranscriptMotion::arrival(), now);
    }
    thinkingLeave_.reset();
    thinkingShown_ = true;
    thinking_->show();
  } else if (!look_.thinking && thinkingShown_) {
    thinkingShown_ = false;
    if (rowsMove_) {
      thinkingLeave_.emplace(0.0);
      thinkingLeave_->animate(1.0, TranscriptMotion::arrival(), now);
    } else {
      thinking_->hide();
    }
  }
  handBack_->setVisible(look_.handBack);

  if (card_) {
    card_->setVisible(look_.card.has_value());
    if (look_.card) card_->setLook(*look_.card);
    full_->setVisible(look_.full.has_value());
    if (look_.full) {
      full_->setGeometry(rect());
      full_->setLook(*look_.full);
      full_->raise();
    }
    // The gallery comes and goes with a fade of 0.25 s over the whole view.
    const double galleryTarget = look_.gallery ? 1 : 0;
    if (look_.gallery) {
      gallery_->setGeometry(rect());
      gallery_->setLook(*look_.gallery);
      gallery_->show();
      gallery_->raise();
    }
    if (galleryTarget != galleryOpacity_.target()) {
      if (rowsMove_) galleryOpacity_.animate(galleryTarget, Motion::easeOut(0.25), now);
      else galleryOpacity_.set(galleryTarget);
    }
  }
  applyAlert();
  applySheet();
  animate();
  reportViewport();
  // The room under the last row is the scroller's to know: its block minimum and following read it.
  if (look_.bottomPadding != paddingReported_) {
    paddingReported_ = look_.bottomPadding;
    toModel([p = paddingReported_](RodaziViewModel& m) { m.scroller()->bottomPadding(p); });
  }
}

void RodaziViewWidget::applyRows() {
  const auto now = corvane::HostClock::now();
  // Where each row stands before the change, for its glide to its new place.
  std::map<std::string, double> wasAt;
  if (rowsGlide_)
    for (auto& [id, w] : rows_)
      if (w->isVisible()) wasAt[id] = w->mapTo(content_, QPoint(0, 0)).y() + w->shift.value(now);
  std::set<std::string> before;
  for (auto& [id, w] : rows_) before.insert(id);
  std::map<std::string, RowWidget*> kept;
  auto place = [&](const RodaziViewLook::Row& r, QWidget* parent, QVBoxLayout* column) {
    RowWidget* w = nullptr;
    if (auto it = rows_.find(r.id);
        it != rows_.end() && it->second->sameShape(r, look_.ledger) && it->second->parent() == parent) {
      w = it->second;
      rows_.erase(it);
    } else {
      w = rowFor(r, parent);
      w->entrance = Entrance(look_.entrance, r.order, Entrance::rowFrom);
      // A row drawn anew in another shape (a reply that stopped streaming) goes on with the
      // arrival and glide of the one it replaces.
      if (auto old = rows_.find(r.id); old != rows_.end()) {
        w->arriving = old->second->arriving;
        w->arrival = old->second->arrival;
        w->shift = old->second->shift;
      }
      // A row new to the list arrives; one that only changed its shape or part stands in place.
      if (rowsMove_ && !before.count(r.id)) {
        w->arriving = true;
        w->arrival.set(0.0);
        w->arrival.animate(1.0, TranscriptMotion::arrival(), now);
      }
    }
    // After an opening every row re-enters, the last first.
    if (rowsReenter_) w->entrance.update(look_.entrance, r.order, now);
    else w->entrance = Entrance(look_.entrance, r.order, Entrance::rowFrom);
    // Only what changed is handed on: the row widgets keep their own state (an unfolded row, a fade under way).
    if (r.kind == RodaziViewLook::Row::Kind::activity) {
      w->activity->setRow(*r.activity);
    } else if (w->reply) {
      w->reply->setText(r.text);
    } else if (w->appearing) {
      w->appearing->setText(r.markdown ? *r.markdown : MarkdownText::verbatim(r.text), r.line.text);
    } else if (w->thought) {
      auto line = r.line;
      line.text = r.text;
      w->thought->setLine(std::move(line), r.markdown);
    } else if (w->question) {
      if (!(w->row.questionOpen == r.questionOpen && w->row.line.answer == r.line.answer &&
            w->row.line.options == r.line.options && w->row.line.text == r.line.text))
        w->question->setCard(AgentQuestionCard(r.line, r.questionOpen, [main = setup_.main,
                                                                         weak = std::weak_ptr(setup_.model),
                                                                         line = r.line](std::string option) {
          boost::asio::post(main, [weak, line, option = std::move(option)] {
            if (auto m = weak.lock()) m->answer(line, option);
          });
        }));
    } else if (w->text && r.look == Look::step) {
      setCardText(w->text, r.phrase);
    } else if (auto* card = dynamic_cast<AgentCardView*>(w->content)) {
      if (card->suggestionsLive() != r.suggestionsLive) card->setSuggestionsLive(r.suggestionsLive);
    } else if (w->picture) {
      if (r.bubble && (r.bubble->picture != w->picture->bubble().picture || r.line.text != w->row.line.text))
        w->picture->setBubble(*r.bubble);
    } else if (w->text && w->row.line.text != r.line.text) {
      setCardText(w->text, r.line.text);
    }
    w->row = r;
    column->addWidget(w);
    kept.emplace(r.id, w);
  };
  // Laid out again in the rows' order: taken out, then added back.
  while (historyColumn_->count() > 0) delete historyColumn_->takeAt(0);
  while (turnColumn_->count() > 0) delete turnColumn_->takeAt(0);
  for (const auto& r : look_.history) place(r, history_, historyColumn_);
  for (const auto& r : look_.turn) place(r, turnRows_, turnColumn_);
  turnColumn_->addWidget(thinking_);
  turnColumn_->addWidget(handBack_);
  // A row that left the list fades out where it stood; one drawn anew in
  // another shape or part is gone from the screen at once, before Qt deletes it.
  for (auto& [id, w] : rows_) {
    if (rowsMove_ && !kept.count(id) && w->isVisible()) {
      w->leave.emplace(0.0);
      w->leave->animate(1.0, TranscriptMotion::arrival(), now);
      w->raise();
      leaving_.push_back(w);
      continue;
    }
    w->hide();
    w->deleteLater();
  }
  rows_ = std::move(kept);
  history_->setVisible(!look_.history.empty() || std::any_of(leaving_.begin(), leaving_.end(), [this](RowWidget* w) {
                         return w->parent() == history_;
                       }));
  if (wasAt.empty()) return;
  // The rows that stayed glide from where they stood to their new places.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  for (auto& [id, w] : rows_) {
    auto it = wasAt.find(id);
    if (it == wasAt.end()) continue;
    const double from = it->second - w->mapTo(content_, QPoint(0, 0)).y();
    if (std::abs(from) < 0.5) continue;
    w->shift.set(from);
    w->shift.animate(0.0, TranscriptMotion::arrival(), now);
  }
}

// ---- the list's animations

bool RodaziViewWidget::animating() const {
  const auto now = corvane::HostClock::now();
  if (!leaving_.empty() || historyOpacity_.isAnimating(now) || blockOpacity_.isAnimating(now)) return true;
  if (gallery_ && galleryOpacity_.isAnimating(now)) return true;
  if (barEntrance_ && barEntrance_->animating(now)) return true;
  if (thinkingLeave_ || (thinkingShown_ && thinkingArrival_.isAnimating(now))) return true;
  if (thinkingShown_ && thinkingText_->rolling(now)) return true;
  return std::any_of(rows_.begin(), rows_.end(), [now](const auto& e) { return e.second->moving(now); });
}

void RodaziViewWidget::animate() {
  motionFrame();
  if (animating() && isVisible())
    motion_.set(true, setup_.link, [this](double) { motionFrame(); });
}

void RodaziViewWidget::motionFrame() {
  const auto now = corvane::HostClock::now();
  // The history and the block fade through their rows' own poses: one effect
  // per row, none around them (Qt draws effects inside effects badly).
  const double history = historyOpacity_.value(now);
  const double block = blockOpacity_.value(now);
  const auto part = [&](const RowWidget* w) { return w->parent() == history_ ? history : block; };
  for (auto& [id, w] : rows_) w->applyPose(now, part(w));
  for (auto it = leaving_.begin(); it != leaving_.end();) {
    RowWidget* w = *it;
    w->applyPose(now, part(w));
    if (w->moving(now)) {
      ++it;
      continue;
    }
    w->hide();
    w->deleteLater();
    it = leaving_.erase(it);
  }
  if (barEntrance_) {
    const auto p = TranscriptMotion::entering(*barEntrance_, now);
    topMotion_->setPose(p);
    topMotion_->setEnabled(!p.identity());
  }
  auto thinking = thinkingPose();
  thinking.opacity *= block;
  thinkingMotion_->setPose(thinking);
  thinkingMotion_->setEnabled(!thinking.identity());
  if (thinkingShown_) thinkingText_->update();
  handBackMotion_->setPose({block, 0, 1});
  handBackMotion_->setEnabled(block < 1);
  if (thinkingLeave_ && !thinkingLeave_->isAnimating(now)) {
    thinkingLeave_.reset();
    thinking_->hide();
  }
  if (gallery_) {
    const double o = galleryOpacity_.value(now);
    galleryMotion_->setPose({o, 0, 1});
    galleryMotion_->setEnabled(o < 1);
    if (o <= 0 && !galleryOpacity_.isAnimating(now)) gallery_->hide();
  }
  if (!animating()) motion_.set(false, setup_.link, nullptr);
}

double RodaziViewWidget::galleryOpacity() const { return galleryOpacity_.value(corvane::HostClock::now()); }

TranscriptMotion::Pose RodaziViewWidget::poseOf(const std::string& id) const {
  auto it = rows_.find(id);
  if (it == rows_.end()) {
    for (auto* w : leaving_)
      if (w->row.id == id) return w->pose(corvane::HostClock::now());
    return {};
  }
  return it->second->pose(corvane::HostClock::now());
}

TranscriptMotion::Pose RodaziViewWidget::topBarPose() const {
  return barEntrance_ ? TranscriptMotion::entering(*barEntrance_, corvane::HostClock::now()) : TranscriptMotion::Pose{};
}

TranscriptMotion::Pose RodaziViewWidget::thinkingPose() const {
  const auto now = corvane::HostClock::now();
  auto p = TranscriptMotion::inserting(thinkingArrival_.value(now), thinking_->height());
  if (thinkingLeave_) p = TranscriptMotion::combined(p, TranscriptMotion::removing(thinkingLeave_->value(now)));
  return p;
}

double RodaziViewWidget::historyOpacity() const { return historyOpacity_.value(corvane::HostClock::now()); }
double RodaziViewWidget::blockOpacity() const { return blockOpacity_.value(corvane::HostClock::now()); }

void RodaziViewWidget::streamed(int64_t lineId, std::string text) {
  auto it = rows_.find("line-" + std::to_string(lineId));
  if (it == rows_.end() || !it->second->reply) return;
  it->second->row.text = text;
  it->second->reply->setText(text);
}

void RodaziViewWidget::applyAlert() {
  const auto wanted = look_.freeModeAlert ? look_.freeModeAlert : look_.resetAlert;
  if (wanted == shownAlert_) return;
  if (alert_) {
    alert_->disconnect(this);
    alert_->close();
    alert_->deleteLater();
    alert_ = nullptr;
  }
  shownAlert_ = wanted;
  if (!wanted) return;
  const bool reset = !look_.freeModeAlert;
  alert_ = new QMessageBox(this);
  alert_->setTextFormat(Qt::PlainText);
  alert_->setWindowTitle(qs(wanted->title));
  alert_->setText(qs(wanted->title));
  alert_->setInformativeText(qs(wanted->message));
  QPushButton* first = nullptr;
  for (std::size_t i = 0; i < wanted->buttons.size(); ++i) {
    const bool last = i + 1 == wanted->buttons.size();
    const auto role = last ? QMessageBox::RejectRole
                           : (wanted->destructive && i == 0 ? QMessageBox::DestructiveRole : QMessageBox::AcceptRole);
    auto* b = alert_->addButton(qs(wanted->buttons[i]), role);
    if (i == 0) first = b;
  }
  connect(alert_, &QMessageBox::finished, this, [this, reset, first] {
    const bool confirmed = reset && first && alert_ && alert_->clickedButton() == first &&
                           shownAlert_ && shownAlert_->buttons.size() > 1;
    toModel([reset, confirmed](RodaziViewModel& m) {
      if (!reset) m.closeFreeModeAlert();
      else if (confirmed) m.confirmReset();
      else m.cancelReset();
    });
  });
  corvane::DialogFrame::fit(alert_);
  alert_->open();
}

// ---- the picture sheet

void RodaziViewWidget::applySheet() {
  const int64_t wanted = look_.viewing ? look_.viewing->line.id : -1;
  if (wanted == sheetLine_) return;
  if (sheet_) {
    sheet_->disconnect(this);
    sheet_->close();
    sheet_->deleteLater();
    sheet_ = nullptr;
  }
  sheetLine_ = wanted;
  if (!look_.viewing) return;
  sheet_ = new AgentImageViewerSheet(*look_.viewing, this);
  // Closed by "Done" or by the window: the model lets go of the line.
  connect(sheet_, &QDialog::finished, this, [this] { toModel([](RodaziViewModel& m) { m.closePicture(); }); });
  sheet_->open();
}

// ---- scrolling

void RodaziViewWidget::carryOut(const TranscriptScroller::Command& c) {
  using Kind = TranscriptScroller::Command::Kind;
  if (c.kind == Kind::clearTarget) return;
  // The block is as tall as the room the list shows before the pin, or the pin would stop short of it.
  block_->setMinimumHeight(blockLeast());
  content_->layout()->activate();
  auto* bar = scroll_->verticalScrollBar();
  // The scroll bar's range follows the content at once, so a pin reaches a block laid out just now.
  bar->setRange(0, std::max(0, content_->height() - scroll_->viewport()->height()));
  if (c.kind == Kind::toBottom) {
    pinnedBlock_ = false;
    return scrollTo(bar->maximum(), c.easeOut);
  }
  // Rows named by the turn's id are its block; others by their chat item id.
  QWidget* target = c.row == look_.turnId ? block_ : row(c.row);
  pinnedBlock_ = target && target == block_ && !look_.empty;
  if (!target) return;
  // Without lines the block is empty room: pinned at the top it would push the welcome card above
  // the list, so the list shows its top instead.
  if (target == block_ && look_.empty) return scrollTo(0, c.easeOut);
  scrollTo(target->mapTo(content_, QPoint(0, 0)).y(), c.easeOut);
}

int RodaziViewWidget::blockLeast() const {
  // The model's room, or the list's own where the model has not heard its height yet.
  const double own = scroll_->viewport()->height() - 12 - (look_.bottomPadding + 8);
  return static_cast<int>(std::ceil(std::max({0.0, look_.blockMinimum, own})));
}

void RodaziViewWidget::updateIndicator() {
  // The turn's block is held as tall as the list, so that a new turn pins to its top: that room alone,
  // with nothing of the conversation above or below what shows, is nothing to scroll to.
  auto* bar = scroll_->verticalScrollBar();
  const int top = bar->value(), bottom = top + scroll_->viewport()->height();
  bool outside = false;
  for (QWidget* rows : {empty_, history_, turnRows_}) {
    if (!rows->isVisibleTo(content_) || rows->height() <= 0) continue;
    const int y = rows->mapTo(content_, QPoint(0, 0)).y();
    outside = outside || y < top || y + rows->height() > bottom;
  }
  const bool quiet = !outside;
  if (bar->property("quiet").toBool() == quiet && bar->property("quiet").isValid()) return;
  bar->setProperty("quiet", quiet);
  bar->style()->unpolish(bar);
  bar->style()->polish(bar);
  bar->update();
}

void RodaziViewWidget::scrollTo(double value, std::optional<double> easeOut) {
  auto* bar = scroll_->verticalScrollBar();
  value = std::clamp(value, double(bar->minimum()), double(bar->maximum()));
  const bool wasScrolling = byHand_ || ease_;
  byHand_ = false;
  if (!easeOut || *easeOut <= 0 || !isVisible()) {
    ease_.reset();
    settingScroll_ = true;
    bar->setValue(static_cast<int>(std::lround(value)));
    settingScroll_ = false;
    follow_.set(false, setup_.link, nullptr);
    // A jump ends the scroll that was under way where it lands.
    if (wasScrolling) scrollRested();
    return;
  }
  ease_ = Ease{double(bar->value()), value, -1, *easeOut};
  // The list's own eased move is a scroll like one by hand: the meter counts its frames as scrolling.
  if (!wasScrolling)
    toModel([meter = setup_.hitches](RodaziViewModel& m) {
      m.scroller()->scrollBegan(false);
      meter->setScrolling(true);
    });
  follow_.set(true, setup_.link, [this](double now) { scrollFrame(now); });
}

void RodaziViewWidget::scrollRested() {
  const double offset = scroll_->verticalScrollBar()->value();
  const double container = scroll_->viewport()->height();
  const double contentHeight = content_->height();
  toModel([offset, container, contentHeight, meter = setup_.hitches](RodaziViewModel& m) {
    m.scroller()->scrollRested(offset, container, 0, contentHeight);
    meter->setScrolling(false);
  });
}

void RodaziViewWidget::handScrollBegan() {
  pinnedBlock_ = false;
  lastHandAt_ = setup_.link ? setup_.link->timestamp() : 0;
  if (byHand_) return;
  byHand_ = true;
  ease_.reset();
  toModel([meter = setup_.hitches](RodaziViewModel& m) {
    m.scroller()->scrollBegan(true);
    meter->setScrolling(true);
  });
  follow_.set(false, setup_.link, nullptr);
  follow_.set(true, setup_.link, [this](double now) { scrollFrame(now); });
}

void RodaziViewWidget::scrollFrame(double now) {
  auto* bar = scroll_->verticalScrollBar();
  if (ease_) {
    if (ease_->start < 0) ease_->start = now;
    const double t = std::clamp((now - ease_->start) / ease_->seconds, 0.0, 1.0);
    const double eased = 1 - (1 - t) * (1 - t) * (1 - t);
    settingScroll_ = true;
    bar->setValue(static_cast<int>(std::lround(ease_->from + (ease_->to - ease_->from) * eased)));
    settingScroll_ = false;
    if (t >= 1) {
      ease_.reset();
      follow_.set(false, setup_.link, nullptr);
      scrollRested();
    }
    return;
  }
  if (!byHand_) return follow_.set(false, setup_.link, nullptr);
  // A scroll by hand rests once the slider is let go and no wheel turned for 0.15 s.
  if (handHeld_ || now - lastHandAt_ < 0.15) return;
  byHand_ = false;
  scrollRested();
  follow_.set(false, setup_.link, nullptr);
}

void RodaziViewWidget::reportViewport() {
  const double h = scroll_->viewport()->height();
  if (h == viewportReported_ || !applied_) return;
  viewportReported_ = h;
  toModel([h](RodaziViewModel& m) { m.scroller()->viewportMeasured(h); });
}

void RodaziViewWidget::reportTurn() {
  const double h = turnRows_->height();
  if (h == turnReported_) return;
  turnReported_ = h;
  toModel([h](RodaziViewModel& m) { m.scroller()->turnMeasured(h); });
}

// The conversation is open while the view is on screen.
void RodaziViewWidget::showEvent(QShowEvent*) {
  toModel([](RodaziViewModel& m) { m.setOpen(true); });
  animate();
}

void RodaziViewWidget::hideEvent(QHideEvent*) {
  toModel([](RodaziViewModel& m) { m.setOpen(false); });
  motion_.set(false, setup_.link, nullptr);
}

void RodaziViewWidget::resizeEvent(QResizeEvent*) {
  if (full_ && full_->isVisible()) full_->setGeometry(rect());
  if (gallery_ && gallery_->isVisible()) gallery_->setGeometry(rect());
}

bool RodaziViewWidget::eventFilter(QObject* watched, QEvent* event) {
  if (watched == scroll_->viewport()) {
    if (event->type() == QEvent::Resize) {
      reportViewport();
      updateIndicator();
    }
    if (event->type() == QEvent::Wheel) handScrollBegan();
  } else if (watched == turnRows_ && event->type() == QEvent::Resize) {
    reportTurn();
    updateIndicator();
  } else if (watched == block_ && event->type() == QEvent::Move) {
    // The rows above the pinned block were laid out again (wrapped at the list's final width): the
    // block keeps its place at the top, unless the owner moved the list since.
    if (pinnedBlock_ && !byHand_) {
      auto* bar = scroll_->verticalScrollBar();
      bar->setRange(0, std::max(0, content_->height() - scroll_->viewport()->height()));
      if (ease_) {
        ease_->to = block_->y();
      } else {
        settingScroll_ = true;
        bar->setValue(block_->y());
        settingScroll_ = false;
      }
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace tethra::ui
