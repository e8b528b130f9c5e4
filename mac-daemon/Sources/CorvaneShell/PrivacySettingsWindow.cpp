#include "CorvaneShell/PrivacySettingsWindow.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "CorvaneQtBase/SystemColors.h"
#include "CorvaneShell/KitSwitch.h"
#include "CorvaneShell/VornTheme.h"

namespace corvane {

namespace {
QString qs(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

PrivacySettingsWindow::PrivacySettingsWindow(PrivacySettingsPage page, QWidget* parent)
    : QWidget(parent, Qt::Window), page_(std::move(page)) {
  setWindowTitle(settingsTitle);
  setFixedSize(width, height);
  setAutoFillBackground(true);
  QPalette look = palette();
  look.setColor(QPalette::Window, QColor(236, 236, 236));
  look.setColor(QPalette::WindowText, SystemColors::label());
  setPalette(look);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 20, 24, 20);
  column->setSpacing(10);
  auto* title = new QLabel(qs(page_.title), this);
  title->setFont(VornTheme::systemFont(17, QFont::Bold));
  column->addWidget(title);
  auto* about = new QLabel(explanation, this);
  about->setFont(VornTheme::systemFont(12));
  column->addWidget(about);

  // The list, one row: the host and its switch.
  auto* list = new QFrame(this);
  list->setAutoFillBackground(true);
  QPalette white = list->palette();
  white.setColor(QPalette::Window, SystemColors::controlBackground());
  list->setPalette(white);
  list->setFrameShape(QFrame::StyledPanel);
  row_ = new QWidget(list);
  auto* line = new QHBoxLayout(list);
  line->setContentsMargins(14, 10, 14, 10);
  auto* name = new QLabel(qs(page_.appName), list);
  name->setFont(VornTheme::systemFont(13));
  line->addWidget(name, 1);
  line->addWidget(row_, 0, Qt::AlignVCenter);
  new QHBoxLayout(row_);
  row_->layout()->setContentsMargins(0, 0, 0, 0);
  column->addWidget(list);

  note_ = new QLabel(takesEffect, this);
  note_->setFont(VornTheme::systemFont(12));
  note_->setWordWrap(true);
  column->addWidget(note_);
  column->addStretch(1);
  placeSwitch();
}

void PrivacySettingsWindow::flip(bool on) {
  page_.on = on;
  if (page_.setOn) page_.setOn(on);
  placeSwitch();
}

// The switch shows the state it was flipped to; a new one is made for each, as the host's pages do.
void PrivacySettingsWindow::placeSwitch() {
  if (switch_) switch_->deleteLater();
  switch_ = new KitSwitch(page_.on, [this](bool on) { flip(on); }, KitSwitch::Size::regular, row_);
  row_->layout()->addWidget(switch_);
  note_->setVisible(page_.on != page_.inEffect);
}

}  // namespace corvane
