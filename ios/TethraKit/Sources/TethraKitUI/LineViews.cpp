#include "TethraKitUI/LineViews.h"

#include <QDesktopServices>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>

#include "CorvaneQtBase/SymbolGlyphs.h"
#include "TethraKitUI/CardText.h"
#include "TethraKitUI/GlyphFadeRenderer.h"
#include "TethraKitUI/KitStyle.h"
#include "TethraKitUI/ScreenReader.h"

namespace tethra::ui {

QLabel* richLabel(QWidget* parent, const QFont& font, QColor color) {
  auto* l = new QLabel(parent);
  l->setFont(font);
  l->setWordWrap(true);
  l->setTextFormat(Qt::RichText);
  QPalette palette = l->palette();
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::Link, QPalette::LinkVisited})
    palette.setColor(role, color);
  l->setPalette(palette);
  l->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::LinksAccessibleByMouse |
                             Qt::LinksAccessibleByKeyboard);
  l->setOpenExternalLinks(false);
  QObject::connect(l, &QLabel::linkActivated, l, [](const QString& href) {
    if (Markdown::followable(href.toStdString())) QDesktopServices::openUrl(QUrl(href));
  });
  return l;
}

void setRichText(QLabel* label, const MarkdownText& text) {
  const QString html = markdownHtml(text, label->font(), label->palette().color(QPalette::WindowText));
  if (label->text() != html) label->setText(html);
}

// "chevron.right" in the caption-2 size, turned a quarter as the thought unfolds.
class ThoughtRowView::Chevron : public QWidget {
 public:
  explicit Chevron(QWidget* parent) : QWidget(parent) {
    const int side = int(std::ceil(ui::font(TextStyle::caption2).pixelSize()));
    setFixedSize(side, side);
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  double turn() const { return turn_; }
  void setTurn(double turn) {
    if (turn == turn_) return;
    turn_ = turn;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(width() / 2.0, height() / 2.0);
    p.rotate(90 * turn_);
    const double side = std::min(width(), height());
    corvane::SymbolGlyphs::paint(p, "chevron.right", QRectF(-side / 2, -side / 2, side, side),
                                 withOpacity(Qt::white, 0.6), 1.6);
  }

 private:
  double turn_ = 0;
};

ThoughtRowView::ThoughtRowView(AgentLine line, MarkdownCache::Parsed body, std::shared_ptr<corvane::QtDisplayLink> link,
                               QWidget* parent)
    : QWidget(parent), thought_(std::move(line), nullptr, false), markdown_(std::move(body)), link_(std::move(link)) {
  const QColor ink = withOpacity(Qt::white, 0.6);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(4, 2, static_cast<int>(ThoughtRow::trailingRoom), 2);
  column->setSpacing(6);
  header_ = new QWidget(this);
  header_->setObjectName("thoughtHeader");
  header_->setCursor(Qt::PointingHandCursor);
  header_->setFocusPolicy(Qt::TabFocus);
  // A button for a reader: named by what a press does, and its press folds or unfolds the thought.
  readAsOne(header_, [this] { toggle(); });
  auto* row = new QHBoxLayout(header_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  chevron_ = new Chevron(header_);
  QFont titleFont = ui::font(TextStyle::footnote);
  titleFont.setWeight(QFont::Medium);
  auto* title = new CardLabel(header_, titleFont, ink, 1);
  title->setCardText(QString::fromUtf8(ThoughtRow::title.data(), qsizetype(ThoughtRow::title.size())));
  preview_ = new CardLabel(header_, ui::font(TextStyle::footnote), ink, 1);
  for (QWidget* part : {static_cast<QWidget*>(title), static_cast<QWidget*>(preview_)})
    part->setAttribute(Qt::WA_TransparentForMouseEvents);
  row->addWidget(chevron_, 0, Qt::AlignVCenter);
  row->addWidget(title, 0);
  row->addWidget(preview_, 1);
  row->addStretch(0);
  body_ = richLabel(this, ui::font(TextStyle::subheadline), ink);
  body_->hide();
  column->addWidget(header_);
  column->addWidget(body_);
  header_->installEventFilter(this);
  present(corvane::HostClock::now());
}

QWidget* ThoughtRowView::preview() const { return preview_; }
double ThoughtRowView::chevronTurn() const { return chevron_->turn(); }

void ThoughtRowView::setLine(AgentLine line, MarkdownCache::Parsed body) {
  const auto now = corvane::HostClock::now();
  markdown_ = std::move(body);
  thought_.update(std::move(line), nullptr, false, now);
  present(now);
}

void ThoughtRowView::present(corvane::HostClock::time_point now) {
  const bool open = thought_.effectiveOpen();
  chevron_->setTurn(thought_.unfolding(now));
  preview_->setVisible(!open);
  if (!open) preview_->setCardText(QString::fromStdString(thought_.headerPreview()));
  header_->setAccessibleName(QString::fromStdString(thought_.accessibilityLabel()));
  body_->setVisible(open);
  if (!open) return;
  if (markdown_) setRichText(body_, *markdown_);
  else setRichText(body_, MarkdownText::verbatim(thought_.source()));
}

void ThoughtRowView::toggle() {
  const auto now = corvane::HostClock::now();
  thought_.tap(now);
  present(now);
  // The chevron follows the fold's ease frame by frame; without frames it stands where the fold ends.
  if (!link_) return chevron_->setTurn(thought_.effectiveOpen() ? 1 : 0);
  fold_.set(true, link_, [this](double) {
    const auto t = corvane::HostClock::now();
    chevron_->setTurn(thought_.unfolding(t));
    if (!thought_.animating(t)) fold_.set(false, link_, nullptr);
  });
}

bool ThoughtRowView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == header_) {
    const bool key = event->type() == QEvent::KeyPress && (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space ||
                                                           static_cast<QKeyEvent*>(event)->key() == Qt::Key_Return);
    if (event->type() == QEvent::MouseButtonRelease || key) {
      toggle();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace tethra::ui
