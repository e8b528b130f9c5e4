#include "CorvaneShell/MenuBarHint.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "CorvaneShell/StatusIconPainter.h"
#include "CorvaneShell/VornTheme.h"
#include "CorvaneQtBase/SystemColors.h"

namespace corvane {

MenuBarHint::MenuBarHint(std::function<void()> onDismiss) : onDismiss_(std::move(onDismiss)) {
  setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  setAttribute(Qt::WA_DeleteOnClose, false);
  setFixedWidth(hintWidth);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(padding, padding, padding, padding);
  column->setSpacing(spacing);

  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  auto* logo = new QLabel;
  logo->setObjectName("logo");
  logo->setPixmap(QPixmap::fromImage(StatusIconPainter::logo(StatusSymbol::plain(), SystemColors::accent(), 1)));
  auto* title = new QLabel("Wendrel Host is up here");
  title->setObjectName("title");
  title->setFont(VornTheme::font(VornTheme::TextStyle::body, QFont::DemiBold));
  row->addWidget(logo, 0, Qt::AlignVCenter);
  row->addWidget(title, 0, Qt::AlignVCenter);
  row->addStretch();
  column->addLayout(row);

  auto* text = new QLabel("Click this icon any time to open Wendrel Host, copy the pairing link, or quit.");
  text->setObjectName("text");
  text->setFont(VornTheme::font(VornTheme::TextStyle::callout));
  text->setWordWrap(true);
  QPalette secondary = text->palette();
  secondary.setColor(QPalette::WindowText, SystemColors::secondaryLabel());
  text->setPalette(secondary);
  column->addWidget(text);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* ok = new QPushButton("OK");
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  buttons->addWidget(ok);
  column->addLayout(buttons);
}

void MenuBarHint::placeAt(const QRect& icon) {
  adjustSize();
  QScreen* screen = QGuiApplication::primaryScreen();
  const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1512, 982);
  QPoint at;
  if (icon.isEmpty()) {
    at = QPoint(available.right() - frameGeometry().width() - 8, available.top() + 8);
  } else {
    at = QPoint(icon.center().x() - frameGeometry().width() / 2, icon.bottom() + 4);
    // A tray at the bottom of the screen: the hint stands over the icon instead.
    if (at.y() + frameGeometry().height() > available.bottom() + 1) at.setY(icon.top() - 4 - frameGeometry().height());
    at.setX(std::clamp(at.x(), available.left(), std::max(available.left(), available.right() - hintWidth)));
  }
  move(at);
}

bool MenuBarHint::event(QEvent* event) {
  // Another window taken to the front (a click elsewhere) closes it.
  if (event->type() == QEvent::WindowDeactivate && isVisible()) reject();
  return QDialog::event(event);
}

void MenuBarHint::done(int result) {
  QDialog::done(result);
  if (auto dismiss = std::exchange(onDismiss_, nullptr)) dismiss();
}

}  // namespace corvane
