#include "TethraKitUI/ConsentDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "CorvaneQtBase/DialogFrame.h"
#include "TethraKitUI/KitStyle.h"

namespace tethra::ui {

ConsentDialog::ConsentDialog(ConsentPrompt& prompt, QWidget* parent) : QDialog(parent), prompt_(prompt) {
  setModal(true);
  const QString title = QString::fromStdString(prompt_.title());
  setWindowTitle(title);
  auto* layout = new QVBoxLayout(this);
  // The texts name the provider the Mac reports: shown as plain text, never as markup.
  auto* heading = new QLabel(title, this);
  heading->setTextFormat(Qt::PlainText);
  heading->setFont(ui::font(TextStyle::headline));
  heading->setWordWrap(true);
  layout->addWidget(heading);
  if (const auto message = prompt_.message()) {
    auto* body = new QLabel(QString::fromStdString(*message), this);
    body->setTextFormat(Qt::PlainText);
    body->setFont(ui::font(TextStyle::body));
    body->setWordWrap(true);
    layout->addWidget(body);
  }
  auto* row = new QHBoxLayout;
  const auto labels = prompt_.buttons();
  const ConsentPrompt::Button order[] = {ConsentPrompt::Button::cancel, ConsentPrompt::Button::privacyPolicy,
                                         ConsentPrompt::Button::accept};
  for (size_t i = 0; i < 3; ++i) {
    auto* b = new QPushButton(QString::fromStdString(labels[i]), this);
    buttons_[i] = b;
    row->addWidget(b);
    connect(b, &QPushButton::clicked, this, [this, which = order[i]] { pressed(which); });
  }
  // Return or a space on its own grants nothing: the default, focused button is Cancel, and the
  // agreement takes a deliberate press.
  buttons_[0]->setDefault(true);
  buttons_[0]->setFocus(Qt::OtherFocusReason);
  setFocusProxy(buttons_[0]);
  layout->addSpacing(12);
  layout->addLayout(row);
  corvane::DialogFrame::fit(this, preferredWidth);
}

void ConsentDialog::pressed(ConsentPrompt::Button b) {
  if (answered_) return;
  answered_ = true;
  prompt_.press(b);
  if (onAnswer) onAnswer(b);
  done(b == ConsentPrompt::Button::accept ? QDialog::Accepted : QDialog::Rejected);
}

// Escape or the window's close: the system dismissed it.
void ConsentDialog::reject() {
  if (!answered_) {
    answered_ = true;
    prompt_.dismiss();
    if (onAnswer) onAnswer(std::nullopt);
  }
  QDialog::reject();
}

}  // namespace tethra::ui
