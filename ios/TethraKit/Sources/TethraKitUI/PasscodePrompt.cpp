#include "TethraKitUI/PasscodePrompt.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <string.h>

#include <condition_variable>
#include <deque>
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

// The owner's tries, one passcode after another from the same window, and at the end none (Cancel,
// Escape, the window closed, or the question never opened: the application ended first).
struct Tries {
  std::mutex m;
  std::condition_variable cv;
  std::deque<std::optional<std::string>> given;
  bool ended = false;
  QPointer<PasscodePrompt> prompt;  // read and written on the window's thread only

  void give(std::optional<std::string> t) {
    {
      std::lock_guard lock(m);
      if (!ended) {
        ended = !t;
        given.push_back(std::move(t));
        t.reset();
      }
    }
    if (t) wipe(*t);
    cv.notify_one();
  }
  std::optional<std::string> next() {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return !given.empty(); });
    auto t = std::move(given.front());
    given.pop_front();
    return t;
  }
  ~Tries() {
    for (auto& t : given)
      if (t) wipe(*t);
  }
};

// Ends the tries with none when the job that opens the window is dropped without running.
struct Opening {
  std::shared_ptr<Tries> tries;
  bool opened = false;
  ~Opening() {
    if (!opened) tries->give(std::nullopt);
  }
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
    auto tries = std::make_shared<Tries>();
    auto opening = std::make_shared<Opening>();
    opening->tries = tries;
    const bool asked = context_ && QMetaObject::invokeMethod(
                                       context_.data(),
                                       [reason, opening] {
                                         opening->opened = true;
                                         auto tries = opening->tries;
                                         auto* prompt = new PasscodePrompt(reason);
                                         prompt->setAttribute(Qt::WA_DeleteOnClose);
                                         tries->prompt = prompt;
                                         prompt->onAnswer = [tries](std::optional<std::string> t) {
                                           tries->give(std::move(t));
                                         };
                                         prompt->show();
                                         prompt->raise();
                                         prompt->activateWindow();
                                       },
                                       Qt::QueuedConnection);
    opening.reset();
    if (!asked) return {false, notInteractiveCode, "no window to ask in"};
    for (;;) {
      auto password = tries->next();
      if (!password || password->empty()) {
        if (password) wipe(*password);
        return {false, cancelledCode, "no passcode was typed"};
      }
      auto check = account_->check(*password);
      wipe(*password);
      if (check.kind == platform::AccountPasswordCheck::Kind::wrongPassword) {
        // Said in the same window, which waits for the next try; a window gone meanwhile ends it.
        if (!onWindow(tries, [](PasscodePrompt& p) { p.wrong(); })) return {false, failedCode, "wrong passcode"};
        continue;
      }
      onWindow(tries, [](PasscodePrompt& p) { p.finish(); });
      if (check.kind == platform::AccountPasswordCheck::Kind::accepted) return {true, 0, {}};
      return {false, failedCode, check.message};
    }
  }

 private:
  bool onWindow(const std::shared_ptr<Tries>& tries, void (*job)(PasscodePrompt&)) {
    return context_ && QMetaObject::invokeMethod(
                           context_.data(),
                           [tries, job] {
                             if (tries->prompt) job(*tries->prompt);
                             else tries->give(std::nullopt);
                           },
                           Qt::QueuedConnection);
  }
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
  wrong_ = new QLabel(QString::fromUtf8(wrongText), this);
  wrong_->setFont(ui::font(TextStyle::subheadline));
  {
    QPalette red = wrong_->palette();
    red.setColor(QPalette::WindowText, QColor(215, 0, 21));
    wrong_->setPalette(red);
  }
  // Its room kept while hidden: the window keeps its size when the line shows.
  QSizePolicy kept = wrong_->sizePolicy();
  kept.setRetainSizeWhenHidden(true);
  wrong_->setSizePolicy(kept);
  wrong_->hide();
  layout->addWidget(wrong_);
  layout->addSpacing(8);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  ok_ = new QPushButton(QStringLiteral("OK"), this);
  row->addWidget(cancel);
  row->addWidget(ok_);
  layout->addLayout(row);
  // Return in the field answers OK; nothing typed (or a try still being checked), OK is off. The
  // buttons never take the keyboard from the field: a Return meant for the field would press Cancel.
  ok_->setDefault(true);
  ok_->setEnabled(false);
  cancel->setAutoDefault(false);
  ok_->setAutoDefault(false);
  cancel->setFocusPolicy(Qt::ClickFocus);
  ok_->setFocusPolicy(Qt::ClickFocus);
  connect(field_, &QLineEdit::textChanged, this,
          [this](const QString& t) { ok_->setEnabled(!checking_ && !t.isEmpty()); });
  // OK is off while a try is checked, so a Return then reaches no button: the field hears it.
  connect(field_, &QLineEdit::returnPressed, this, [this] {
    if (checking_) done(QDialog::Accepted);
  });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
  field_->setFocus(Qt::OtherFocusReason);
  corvane::DialogFrame::fit(this, 400);
}

PasscodePrompt::~PasscodePrompt() { endUnconfirmed(); }

void PasscodePrompt::done(int result) {
  if (result == QDialog::Accepted && checking_) {
    // A next try typed and sent while the last one is checked: it goes once that one is answered.
    sendAfterCheck_ = !field_->text().isEmpty();
    return;
  }
  if (result == QDialog::Accepted && field_->text().isEmpty()) return;
  if (result == QDialog::Accepted) {
    QByteArray bytes = field_->text().toUtf8();
    std::string typed(bytes.constData(), size_t(bytes.size()));
    explicit_bzero(bytes.data(), size_t(bytes.size()));
    field_->clear();
    if (answered_ || !onAnswer) {
      wipe(typed);
      answered_ = true;
      QDialog::done(result);
      return;
    }
    // Held while it is checked: the window's answer comes from wrong() or finish(). The field keeps
    // the keyboard meanwhile, and what is typed there is the next try.
    checking_ = true;
    sendAfterCheck_ = false;
    wrong_->hide();
    ok_->setEnabled(false);
    field_->setFocus(Qt::OtherFocusReason);
    onAnswer(std::move(typed));
    return;
  }
  endUnconfirmed();
  field_->clear();
  QDialog::done(result);
}

void PasscodePrompt::wrong() {
  if (!checking_) return;
  checking_ = false;
  wrong_->show();
  ok_->setEnabled(!field_->text().isEmpty());
  if (!isActiveWindow()) activateWindow();
  field_->setFocus(Qt::OtherFocusReason);
  // What was typed meanwhile stays in the field as the next try; sent meanwhile, it goes now.
  if (sendAfterCheck_) {
    sendAfterCheck_ = false;
    done(QDialog::Accepted);
  }
}

void PasscodePrompt::finish() {
  checking_ = false;
  answered_ = true;
  field_->clear();
  QDialog::done(QDialog::Accepted);
}

void PasscodePrompt::endUnconfirmed() {
  if (answered_) return;
  answered_ = true;
  if (onAnswer) onAnswer(std::nullopt);
}

std::shared_ptr<OwnerAuth> makePasscodeOwnerAuth(std::shared_ptr<platform::AccountPassword> account,
                                                 QObject* context) {
  return std::make_shared<PasscodeOwnerAuth>(std::move(account), context);
}

}  // namespace tethra::ui
