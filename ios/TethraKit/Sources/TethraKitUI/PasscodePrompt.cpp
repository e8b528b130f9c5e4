#include "TethraKitUI/PasscodePrompt.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <string.h>

#include <future>
#include <mutex>
#include <utility>

#include "CorvaneQtBase/DialogFrame.h"
#include "TethraKit/Owner/Biometry.h"
#include "TethraKitUI/KitStyle.h"

namespace tethra::ui {

namespace {

void wipe(std::string& s) {
  explicit_bzero(s.data(), s.size());
  s.clear();
}

// The owner's answer, given once; none when the question went without one (the application ended
// before it could open the prompt, or the prompt went unanswered).
struct Typed {
  std::promise<std::optional<std::string>> promise;
  std::once_flag once;
  void give(std::optional<std::string> t) {
    std::call_once(once, [&] { promise.set_value(std::move(t)); });
  }
  ~Typed() { give(std::nullopt); }
};

class PasscodeOwnerAuth final : public OwnerAuth {
 public:
  PasscodeOwnerAuth(std::shared_ptr<platform::AccountPassword> account, QObject* context)
      : account_(std::move(account)), context_(context) {}

  std::optional<Biometry> biometry() override { return std::nullopt; }

  // Either policy: this machine has no biometry, and the owner's passcode is what the confirmation
  // asks for then.
  Outcome evaluate(Policy, const std::string& reason) override {
    if (!account_) return {false, noPasscodeCode, "no account check on this machine"};
    std::lock_guard lock(mutex_);  // one question at a time
    auto typed = std::make_shared<Typed>();
    auto answer = typed->promise.get_future();
    const bool asked = context_ && QMetaObject::invokeMethod(
                                       context_.data(),
                                       [reason, typed] {
                                         auto* prompt = new PasscodePrompt(reason);
                                         prompt->setAttribute(Qt::WA_DeleteOnClose);
                                         prompt->onAnswer = [typed](std::optional<std::string> t) {
                                           typed->give(std::move(t));
                                         };
                                         prompt->show();
                                         prompt->raise();
                                         prompt->activateWindow();
                                       },
                                       Qt::QueuedConnection);
    if (!asked) return {false, notInteractiveCode, "no window to ask in"};
    auto password = answer.get();
    if (!password || password->empty()) {
      if (password) wipe(*password);
      return {false, cancelledCode, "no passcode was typed"};
    }
    auto check = account_->check(*password);
    wipe(*password);
    switch (check.kind) {
      case platform::AccountPasswordCheck::Kind::accepted: return {true, 0, {}};
      case platform::AccountPasswordCheck::Kind::wrongPassword: return {false, failedCode, "wrong passcode"};
      case platform::AccountPasswordCheck::Kind::unavailable: return {false, failedCode, check.message};
    }
    return {false, failedCode, {}};
  }

 private:
  std::shared_ptr<platform::AccountPassword> account_;
  QPointer<QObject> context_;
  std::mutex mutex_;
};

}  // namespace

PasscodePrompt::PasscodePrompt(const std::string& reason, QWidget* parent) : QDialog(parent) {
  setWindowTitle(QString::fromUtf8(title));
  // Beside her panel, which stays above the windows of other apps.
  setWindowFlag(Qt::WindowStaysOnTopHint);
  auto* layout = new QVBoxLayout(this);
  auto* heading = new QLabel(QString::fromUtf8(title), this);
  heading->setFont(ui::font(TextStyle::headline));
  layout->addWidget(heading);
  auto* body = new QLabel(QString::fromStdString(reason), this);
  body->setTextFormat(Qt::PlainText);
  body->setFont(ui::font(TextStyle::body));
  body->setWordWrap(true);
  layout->addWidget(body);
  field_ = new QLineEdit(this);
  field_->setEchoMode(QLineEdit::Password);
  field_->setPlaceholderText(QStringLiteral("Passcode"));
  layout->addWidget(field_);
  layout->addSpacing(8);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  ok_ = new QPushButton(QStringLiteral("OK"), this);
  row->addWidget(cancel);
  row->addWidget(ok_);
  layout->addLayout(row);
  // Return in the field answers OK; nothing typed, OK is off.
  ok_->setDefault(true);
  ok_->setEnabled(false);
  connect(field_, &QLineEdit::textChanged, this, [this](const QString& t) { ok_->setEnabled(!t.isEmpty()); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
  field_->setFocus(Qt::OtherFocusReason);
  corvane::DialogFrame::fit(this, 400);
}

PasscodePrompt::~PasscodePrompt() { answer(std::nullopt); }

void PasscodePrompt::done(int result) {
  if (result == QDialog::Accepted && !field_->text().isEmpty()) {
    QByteArray bytes = field_->text().toUtf8();
    std::string typed(bytes.constData(), size_t(bytes.size()));
    explicit_bzero(bytes.data(), size_t(bytes.size()));
    answer(std::move(typed));
  } else {
    answer(std::nullopt);
  }
  field_->clear();
  QDialog::done(result);
}

void PasscodePrompt::answer(std::optional<std::string> typed) {
  if (answered_) {
    if (typed) wipe(*typed);
    return;
  }
  answered_ = true;
  if (onAnswer) onAnswer(std::move(typed));
  else if (typed) wipe(*typed);
}

std::shared_ptr<OwnerAuth> makePasscodeOwnerAuth(std::shared_ptr<platform::AccountPassword> account,
                                                 QObject* context) {
  return std::make_shared<PasscodeOwnerAuth>(std::move(account), context);
}

}  // namespace tethra::ui
