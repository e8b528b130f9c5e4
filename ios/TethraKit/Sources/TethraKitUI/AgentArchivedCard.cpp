#include "TethraKitUI/AgentArchivedCard.h"

#include <QLabel>
#include <QVBoxLayout>

#include "TethraKitUI/AgentCardView.h"
#include "TethraKitUI/ResultCardViews.h"

namespace tethra::ui {

namespace {
QLabel* footnoteLabel(const std::string& text, double opacity, TextStyle style, QWidget* parent) {
  auto* label = new QLabel(QString::fromStdString(text), parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setFont(ui::font(style));
  QPalette pal = label->palette();
  pal.setColor(QPalette::WindowText, withOpacity(Qt::white, opacity));
  label->setPalette(pal);
  return label;
}
}  // namespace

AgentArchivedCardView::AgentArchivedCardView(AgentLine line, CardContext context, QWidget* parent)
    : QWidget(parent), line_(std::move(line)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  if (!line_.card) {
    content_ = new AgentMissingCard(line_, this);
    column->addWidget(content_);
    return;
  }
  const AgentCard& card = *line_.card;
  if (AgentCard::isFileKind(card.kind)) {
    auto* note = new AgentCardSurface(this);
    note->content()->setSpacing(8);
    note->content()->addWidget(new AgentCardHeader(card, std::nullopt, note));
    note->content()->addWidget(footnoteLabel(std::string(AgentCardRules::archivedNote), 0.55, TextStyle::caption, note));
    content_ = note;
  } else if (card.kind == AgentCard::Kind::view) {
    // The same blocks as in the live transcript; the suggestions stay dimmed and lead nowhere.
    content_ = new AgentViewCardView(AgentCardRules::pageOf(card), false, [](const std::string&) {}, this);
  } else {
    // Nothing here reaches the Mac: no client, so music and toggles show the record at the line's time.
    context.client.reset();
    content_ = recordCardView(card, context.completed(), false, line_.at, this);
  }
  column->addWidget(content_);
  if (auto caption = AgentCardRules::captionRow(card)) {
    auto* text = footnoteLabel(*caption, 0.75, TextStyle::footnote, this);
    text->setObjectName("caption");
    column->addWidget(text);
  }
}

}  // namespace tethra::ui
