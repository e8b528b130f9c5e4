#pragma once
// The small drawing pieces the assistant's pages share: texts in the kit's
// styles and colours, a row of views, and a badge from its content.
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <initializer_list>
#include <string>
#include <string_view>

#include "CorvaneApp/Rodazi/RodaziSectionContent.h"
#include "CorvaneShell/DashboardCards.h"
#include "CorvaneShell/DashboardPages.h"
#include "CorvaneShell/VornTheme.h"

namespace corvane::rodazikit {

inline QString qs(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

struct TextLook {
  VornTheme::TextStyle style = VornTheme::TextStyle::callout;
  KitColor color = KitColor::secondary;
  QFont::Weight weight = QFont::Normal;
  bool monospaced = false;
  bool selectable = false;
  bool wraps = true;
  bool primary = false;  // the label colour instead of `color`
};

inline void paint(QLabel* label, const TextLook& look) {
  label->setFont(VornTheme::font(look.style, look.weight, look.monospaced));
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, look.primary ? QColor(0, 0, 0) : VornTheme::color(look.color));
  label->setPalette(palette);
  if (look.selectable) label->setTextInteractionFlags(Qt::TextSelectableByMouse);
}

inline QLabel* text(std::string_view s, const TextLook& look = {}) {
  auto* label = new QLabel(qs(s));
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(look.wraps);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  if (look.wraps) label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
  paint(label, look);
  return label;
}

inline TextLook primary(VornTheme::TextStyle style, QFont::Weight weight = QFont::Normal) {
  TextLook look;
  look.style = style;
  look.weight = weight;
  look.primary = true;
  return look;
}

inline TextLook tinted(VornTheme::TextStyle style, KitColor color) {
  TextLook look;
  look.style = style;
  look.color = color;
  return look;
}

inline Badge* badge(const RodaziBadge& b) { return new Badge(b.text, VornTheme::color(b.tint)); }

// A line of views `spacing` apart, free space at the end unless `stretch` is false.
inline QWidget* line(std::initializer_list<QWidget*> views, int spacing = 6, bool stretch = true,
                     Qt::Alignment align = Qt::AlignVCenter) {
  auto* box = new QWidget;
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(spacing);
  for (auto* v : views)
    if (v) row->addWidget(v, 0, align);
  if (stretch) row->addStretch(1);
  return box;
}

inline QVBoxLayout* column(QWidget* box, int spacing) {
  auto* stack = new QVBoxLayout(box);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(spacing);
  return stack;
}

// The rows' common shape: a line on `row` (12 points apart) whose first part is a
// column (3 points apart) that takes the free width; the caller adds the column's
// lines to what this returns and the trailing controls to `across`.
inline QVBoxLayout* infoColumn(QWidget* row, QHBoxLayout*& across) {
  across = new QHBoxLayout(row);
  across->setContentsMargins(0, 0, 0, 0);
  across->setSpacing(12);
  auto* info = new QWidget;
  auto* stack = column(info, 3);
  across->addWidget(info, 1, Qt::AlignTop);
  return stack;
}

// Cancels a sheet whose window closes or hides: nobody is left to answer it, and its wait
// for a choice would never end.
class CancelOnHide : public QObject {
 public:
  CancelOnHide(QWidget* window, QPushButton* cancel) : cancel_(cancel) {
    if (window) window->installEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if ((event->type() == QEvent::Hide || event->type() == QEvent::Close) && cancel_) cancel_->click();
    return QObject::eventFilter(watched, event);
  }

 private:
  QPointer<QPushButton> cancel_;
};

// A confirmation with a destructive button and "Cancel", on the kit's own sheet; true when the
// destructive one was chosen. Closing its window counts as "Cancel".
inline bool confirmed(QWidget* parent, std::string_view title, std::string_view message, std::string_view button) {
  KitSheet sheet(parent, std::string(title), std::string(message));
  CancelOnHide dismissed(parent ? parent->window() : nullptr,
                         sheet.addButton("Cancel", PageButtonLook::plain, true));
  sheet.addButton(std::string(button), PageButtonLook::destructive);
  return sheet.exec() == std::optional<std::size_t>(1);
}

// A plain divider across the card.
inline QWidget* divider() { return new RowDivider(nullptr, 0); }

}  // namespace corvane::rodazikit
