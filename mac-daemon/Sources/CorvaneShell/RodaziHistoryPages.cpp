#include <QFrame>
#include <QGridLayout>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include "CorvaneApp/Dashboard/DashDates.h"
#include "CorvaneApp/Rodazi/RodaziModel.h"
#include "CorvaneShell/DashboardKit.h"
#include "CorvaneShell/DashboardPages.h"
#include "CorvaneShell/RodaziPageKit.h"
#include "CorvaneShell/RodaziPages.h"
#include "CorvaneQtBase/ContinuousCorners.h"
#include "CorvaneQtBase/SystemColors.h"

#include <algorithm>

namespace corvane {

using namespace rodazikit;

namespace {

constexpr int historyBatch = 40;

// A rounded box filled with a tint at a faint opacity.
class HistoryTintBox : public QWidget {
 public:
  HistoryTintBox(QColor tint, double opacity) : tint_(tint) { tint_.setAlphaF(float(opacity)); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(ContinuousCorners::roundedRect(QRectF(rect()), 8), tint_);
  }

 private:
  QColor tint_;
};

// Calls `more` whenever the view shows the last 200 points of what it holds: as the owner scrolls
// there, and while what is built does not fill the view (no bar to scroll by). The check it
// returns is run again after rows were built, once they are laid out.
std::function<void()> nearTheEnd(QScrollArea* area, QObject* owner, std::function<void()> more) {
  auto* bar = area->verticalScrollBar();
  std::function<void()> check = [area, bar, more = std::move(more)] {
    if (area->isVisible() && bar->value() >= bar->maximum() - 200) more();
  };
  QObject::connect(bar, &QScrollBar::valueChanged, owner, check);
  QObject::connect(bar, &QScrollBar::rangeChanged, owner, check);
  return [owner, check] { QTimer::singleShot(0, owner, check); };
}

QWidget* transcriptRow(const SessionMessage& m) {
  const QColor tint = VornTheme::color(RodaziSessionsContent::tint(m.role));
  auto* box = new HistoryTintBox(tint, 0.06);
  box->setObjectName("transcriptRow");
  auto* stack = new QVBoxLayout(box);
  stack->setContentsMargins(10, 10, 10, 10);
  stack->setSpacing(4);
  auto* role = text(QString::fromStdString(m.role).toUpper().toStdString(),
                    tinted(VornTheme::TextStyle::caption2, RodaziSessionsContent::tint(m.role)));
  role->setFont(VornTheme::font(VornTheme::TextStyle::caption2, QFont::Bold));
  role->setWordWrap(false);
  auto* header = line({role, m.toolName ? text(*m.toolName, tinted(VornTheme::TextStyle::caption2, KitColor::secondary))
                                        : nullptr});
  static_cast<QHBoxLayout*>(header->layout())
      ->addWidget(text(RodaziSessionsContent::timeOfDay(m.timestamp), tinted(VornTheme::TextStyle::caption2, KitColor::tertiary)));
  stack->addWidget(header);
  if (!m.content.empty()) {
    TextLook body = primary(VornTheme::TextStyle::callout);
    body.selectable = true;
    stack->addWidget(text(m.content, body));
  }
  if (auto calls = RodaziSessionsContent::toolCalls(m)) {
    TextLook look = tinted(VornTheme::TextStyle::caption2, KitColor::secondary);
    look.monospaced = true;
    look.selectable = true;
    stack->addWidget(text(*calls, look));
  }
  return box;
}

QWidget* activityRow(const AgentActivity& item) {
  auto* row = new QWidget;
  auto* across = new QHBoxLayout(row);
  across->setContentsMargins(0, 2, 0, 2);
  across->setSpacing(8);
  const auto glyph = RodaziActivityContent::glyph(item.kind);
  across->addWidget(new SymbolView(std::string(glyph.symbol), VornTheme::color(glyph.color), 13, 16), 0, Qt::AlignTop);
  auto* info = new QWidget;
  auto* stack = column(info, 2);
  auto* header = new QWidget;
  auto* headerLine = new QHBoxLayout(header);
  headerLine->setContentsMargins(0, 0, 0, 0);
  headerLine->setSpacing(6);
  auto* words = new ClippedLabel(item.text, RodaziActivityContent::lines(item.kind));
  TextLook look = primary(VornTheme::TextStyle::callout,
                          RodaziActivityContent::medium(item.kind) ? QFont::Medium : QFont::Normal);
  paint(words, look);
  // The text at its own width (cut to the room there is), the duration beside it, then free
  // space up to the time at the right end; all centred on the line.
  words->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  headerLine->addWidget(words, 0, Qt::AlignVCenter);
  if (auto ms = RodaziActivityContent::duration(item))
    headerLine->addWidget(text(*ms, tinted(VornTheme::TextStyle::caption2, KitColor::secondary)), 0, Qt::AlignVCenter);
  headerLine->addStretch(1);
  headerLine->addWidget(text(DashDates::timeOfDay(item.at), tinted(VornTheme::TextStyle::caption2, KitColor::tertiary)),
                        0, Qt::AlignVCenter);
  stack->addWidget(header);
  if (auto detail = RodaziActivityContent::detail(item)) {
    auto* d = new ClippedLabel(*detail, RodaziActivityContent::detailLines);
    TextLook mono = tinted(VornTheme::TextStyle::caption2, KitColor::secondary);
    mono.monospaced = true;
    mono.selectable = true;
    paint(d, mono);
    stack->addWidget(d);
  }
  across->addWidget(info, 1);
  return row;
}

QWidget* sessionRow(const SessionSummary& s) {
  auto* row = new QWidget;
  auto* stack = column(row, 2);
  row->layout()->setContentsMargins(8, 4, 8, 4);
  auto* title = new ClippedLabel(RodaziSessionsContent::title(s), 1);
  paint(title, primary(VornTheme::TextStyle::callout, QFont::Medium));
  auto* detail = new ClippedLabel(RodaziSessionsContent::line(s), 1);
  paint(detail, tinted(VornTheme::TextStyle::caption2, KitColor::secondary));
  stack->addWidget(title);
  stack->addWidget(detail);
  return row;
}

}  // namespace

// MARK: sessions

RodaziSessionsView::RodaziSessionsView(std::shared_ptr<RodaziModel> model, QWidget* parent)
    : RodaziPageView(std::move(model), nullptr, parent) {
  auto* across = new QHBoxLayout(this);
  // List, divider and transcript run edge to edge, with nothing between them.
  across->setContentsMargins(0, 0, 0, 0);
  across->setSpacing(0);

  // The list with its footer over its last rows.
  auto* listBox = new QWidget;
  listBox->setFixedWidth(RodaziSessionsContent::listWidth);
  auto* grid = new QGridLayout(listBox);
  grid->setContentsMargins(0, 0, 0, 0);
  list_ = new QListWidget;
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setFrameShape(QFrame::NoFrame);
  overlayScrollBars(list_);
  grid->addWidget(list_, 0, 0);
  auto* footer = new QWidget;
  footer->setAutoFillBackground(true);
  QPalette bar = footer->palette();
  bar.setColor(QPalette::Window, QColor(246, 246, 246, 235));
  footer->setPalette(bar);
  auto* footerStack = column(footer, 4);
  footer->layout()->setContentsMargins(8, 8, 8, 8);
  note_ = text("", tinted(VornTheme::TextStyle::caption2, KitColor::orange));
  footerStack->addWidget(note_);
  footerStack->addWidget(text(RodaziSessionsContent::retention, tinted(VornTheme::TextStyle::caption2, KitColor::secondary)));
  auto* reload = pageButton("Reload");
  QObject::connect(reload, &QPushButton::clicked, this, [this] { model_->reloadSessions(); });
  footerStack->addWidget(line({reload}));
  grid->addWidget(footer, 0, 0, Qt::AlignBottom);
  across->addWidget(listBox);

  auto* rule = new QFrame;
  rule->setFrameShape(QFrame::VLine);
  rule->setFrameShadow(QFrame::Plain);
  // The kit's hairline between the list and the transcript, not a black rule.
  rule->setStyleSheet("color: rgba(60, 60, 67, 46);");
  across->addWidget(rule);

  detail_ = new QWidget;
  auto* detailGrid = new QGridLayout(detail_);
  detailGrid->setContentsMargins(0, 0, 0, 0);
  placeholder_ = text("", tinted(VornTheme::TextStyle::callout, KitColor::secondary));
  placeholder_->setAlignment(Qt::AlignCenter);
  detailGrid->addWidget(placeholder_, 0, 0);
  transcript_ = new QScrollArea;
  transcript_->setWidgetResizable(true);
  transcript_->setFrameShape(QFrame::NoFrame);
  overlayScrollBars(transcript_);
  auto* inner = new QWidget;
  rows_ = new QVBoxLayout(inner);
  rows_->setContentsMargins(16, 16, 16, 16);
  rows_->setSpacing(10);
  rows_->addStretch(1);
  transcript_->setWidget(inner);
  detailGrid->addWidget(transcript_, 0, 0);
  across->addWidget(detail_, 1);

  checkEnd_ = nearTheEnd(transcript_, this, [this] { buildMore(); });
  // The selection, not the current item: the list makes its first row current when it takes the
  // focus, which chooses nothing.
  QObject::connect(list_, &QListWidget::itemSelectionChanged, this, [this] {
    if (filling_) return;
    const auto chosen = list_->selectedItems();
    model_->select(chosen.isEmpty() ? std::nullopt
                                    : std::optional(chosen.front()->data(Qt::UserRole).toString().toStdString()));
  });
  begin([this] { draw(); });
}

void RodaziSessionsView::draw() {
  const auto& sessions = model_->sessions.get();
  const auto& selected = model_->selectedSessionId.get();
  filling_ = true;
  list_->clear();
  for (const auto& s : sessions) {
    auto* item = new QListWidgetItem;
    item->setData(Qt::UserRole, QString::fromStdString(s.id));
    auto* row = sessionRow(s);
    item->setSizeHint(row->sizeHint());
    list_->addItem(item);
    list_->setItemWidget(item, row);
    if (selected && *selected == s.id) list_->setCurrentItem(item);
  }
  if (!selected) list_->clearSelection();
  filling_ = false;

  const auto& note = model_->sessionsNote.get();
  note_->setVisible(note.has_value());
  note_->setText(qs(note.value_or("")));

  const auto placeholder = RodaziSessionsContent::placeholder(*model_);
  placeholder_->setVisible(placeholder.has_value());
  placeholder_->setText(qs(placeholder.value_or("")));
  transcript_->setVisible(!placeholder);
  const auto& transcript = model_->transcript.get();
  if (transcript != shown_) {
    while (rows_->count() > 1) {
      auto* item = rows_->takeAt(0);
      if (auto* w = item->widget()) w->deleteLater();
      delete item;
    }
    shown_ = transcript;
    built_ = 0;
    buildMore();
    transcript_->verticalScrollBar()->setValue(0);
  }
}

void RodaziSessionsView::buildMore() {
  const int end = std::min(int(shown_.size()), built_ + historyBatch);
  if (built_ >= end) return;
  for (; built_ < end; ++built_) rows_->insertWidget(rows_->count() - 1, transcriptRow(shown_[std::size_t(built_)]));
  checkEnd_();
}

// MARK: activity

RodaziActivityView::RodaziActivityView(std::shared_ptr<RodaziModel> model, QWidget* parent)
    : RodaziPageView(std::move(model), nullptr, parent) {
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  empty_ = text(RodaziActivityContent::empty, tinted(VornTheme::TextStyle::callout, KitColor::secondary));
  empty_->setAlignment(Qt::AlignCenter);
  grid->addWidget(empty_, 0, 0);
  scroll_ = new QScrollArea;
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  overlayScrollBars(scroll_);
  auto* inner = new QWidget;
  rows_ = new QVBoxLayout(inner);
  rows_->setContentsMargins(16, 16, 16, 16);
  rows_->setSpacing(6);
  rows_->addStretch(1);
  scroll_->setWidget(inner);
  grid->addWidget(scroll_, 0, 0);
  checkEnd_ = nearTheEnd(scroll_, this, [this] { build(shown_.size() + historyBatch); });
  begin([this] { draw(); });
}

void RodaziActivityView::build(std::size_t count) {
  const auto& record = model_->activity.get();
  if (shown_.size() >= std::min(count, record.size())) return;
  for (std::size_t i = shown_.size(); i < std::min(count, record.size()); ++i) {
    auto* row = activityRow(record[i]);
    rows_->insertWidget(rows_->count() - 1, row);
    shown_.emplace_back(record[i].id, row);
  }
  checkEnd_();
}

std::vector<std::string> RodaziActivityView::rowIds() const {
  std::vector<std::string> ids;
  for (const auto& [id, w] : shown_) ids.push_back(id);
  return ids;
}

void RodaziActivityView::draw() {
  const auto& record = model_->activity.get();
  const bool wasEmpty = shown_.empty();
  // Every entry of the last record had its row: the rows go on to the newest.
  const bool allBuilt = !wasEmpty && shown_.size() == listed_;
  // Rows leave from the front as the record drops its oldest; those built after a changed
  // entry go, and are built again as below.
  std::size_t keep = 0;
  if (!shown_.empty() && !record.empty()) {
    auto first = std::find_if(shown_.begin(), shown_.end(), [&](const auto& s) { return s.first == record.front().id; });
    std::size_t dropped = std::size_t(first - shown_.begin());
    for (std::size_t i = 0; i < dropped && i < shown_.size(); ++i) {
      rows_->removeWidget(shown_[i].second);
      shown_[i].second->deleteLater();
    }
    shown_.erase(shown_.begin(), shown_.begin() + std::ptrdiff_t(std::min(dropped, shown_.size())));
    while (keep < shown_.size() && keep < record.size() && shown_[keep].first == record[keep].id) ++keep;
  }
  for (std::size_t i = keep; i < shown_.size(); ++i) {
    rows_->removeWidget(shown_[i].second);
    shown_[i].second->deleteLater();
  }
  shown_.resize(keep);
  listed_ = record.size();
  empty_->setVisible(record.empty());
  scroll_->setVisible(!record.empty());
  // A list shown anew starts at its oldest entry.
  if (record.empty() || wasEmpty) follow_.restart();
  const bool follow = follow_.next(record.size());
  // Rows are built as they come into view: a first batch from the oldest, every one up to the
  // newest when the list follows it or had them all.
  build(follow || allBuilt ? record.size() : std::max(shown_.size(), std::size_t(historyBatch)));
  if (follow) {
    ++followed_;
    QTimer::singleShot(0, this, [this] {
      if (shown_.empty()) return;
      scroll_->widget()->adjustSize();
      scroll_->ensureWidgetVisible(shown_.back().second, 0, 0);
    });
  }
}

}  // namespace corvane
