// The owner's passcode asked in a window, where the machine has no biometry:
// what is typed there is checked against the account's password, hidden as it
// is typed; a wrong one is said so in the same window, which takes the next
// try; Cancel and Escape confirm nothing; the window is an alert with no
// minimise or maximise.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <future>
#include <thread>

#include "CorvaneQtBase/OffscreenFixture.h"
#include "TethraKit/Owner/Biometry.h"
#include "TethraKitUI/PasscodePrompt.h"
#include "platform/AccountPassword.h"

namespace tethra::ui {
namespace {

using namespace std::chrono_literals;

PasscodePrompt* openPrompt() {
  for (int i = 0; i < 300; ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    for (auto* w : QApplication::topLevelWidgets())
      if (auto* p = dynamic_cast<PasscodePrompt*>(w); p && p->isVisible()) return p;
    std::this_thread::sleep_for(5ms);
  }
  return nullptr;
}

OwnerAuth::Outcome await(std::future<OwnerAuth::Outcome>& outcome) {
  while (outcome.wait_for(5ms) != std::future_status::ready) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return outcome.get();
}

TEST(PasscodePrompt, TheTypedPasscodeIsCheckedAgainstTheAccounts) {
  corvane::qttest::application();
  enum class Answer { ok, cancel, escape };
  const struct {
    std::string typed;
    Answer answer;
    bool approved;
    int64_t code;
  } rows[] = {
      {"right one", Answer::ok, true, 0},
      {"right one", Answer::cancel, false, OwnerAuth::cancelledCode},
      {"right one", Answer::escape, false, OwnerAuth::cancelledCode},
      // Nothing typed: OK is off, and Return answers nothing until Escape does.
      {"", Answer::ok, false, OwnerAuth::cancelledCode},
  };
  auto account = std::make_shared<platform::MemoryAccountPassword>(std::string("right one"));
  auto auth = makePasscodeOwnerAuth(account, qApp);
  EXPECT_FALSE(auth->biometry());
  for (const auto& r : rows) {
    SCOPED_TRACE(r.typed + " " + std::to_string(int(r.answer)));
    const int checksBefore = account->checks();
    // A biometric confirmation too is the passcode here: the machine has none.
    auto outcome = std::async(std::launch::async, [&] {
      return auth->evaluate(OwnerAuth::Policy::biometricsOnly, "Let Rodazi act for 30 minutes");
    });
    auto* prompt = openPrompt();
    ASSERT_TRUE(prompt) << "no prompt opened";
    EXPECT_EQ(prompt->windowTitle().toStdString(), PasscodePrompt::title);
    const auto flags = prompt->windowFlags();
    // An alert: no title bar of the window manager's, so no minimise or maximise.
    EXPECT_TRUE(flags & Qt::FramelessWindowHint);
    EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    // Its own outline marks its edge, darker than its ground inside.
    const QImage shot = prompt->grab().toImage();
    EXPECT_LT(qGray(shot.pixel(shot.width() / 2, 0)), qGray(shot.pixel(shot.width() / 2, 4)) - 20);
    EXPECT_LT(qGray(shot.pixel(0, shot.height() / 2)), qGray(shot.pixel(4, shot.height() / 2)) - 20);
    bool reasonShown = false;
    for (auto* label : prompt->findChildren<QLabel*>()) reasonShown |= label->text() == "Let Rodazi act for 30 minutes";
    EXPECT_TRUE(reasonShown);
    auto* field = prompt->findChild<QLineEdit*>();
    ASSERT_TRUE(field);
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    QTest::keyClicks(field, QString::fromStdString(r.typed));
    switch (r.answer) {
      case Answer::ok:
        QTest::keyClick(field, Qt::Key_Return);
        if (r.typed.empty()) {
          QCoreApplication::processEvents();
          EXPECT_TRUE(prompt->isVisible()) << "an empty passcode answered";
          QTest::keyClick(field, Qt::Key_Escape);
        }
        break;
      case Answer::cancel:
        for (auto* b : prompt->findChildren<QPushButton*>())
          if (b->text() == "Cancel") b->click();
        break;
      case Answer::escape: QTest::keyClick(field, Qt::Key_Escape); break;
    }
    const auto got = await(outcome);
    EXPECT_EQ(got.approved, r.approved);
    EXPECT_EQ(got.code, r.code);
    // Checked only when one was typed and given.
    EXPECT_EQ(account->checks() - checksBefore, r.answer == Answer::ok && !r.typed.empty() ? 1 : 0);
    corvane::qttest::settle();
  }
}

// The line that says a passcode was wrong, when it shows.
QLabel* wrongLine(PasscodePrompt* prompt) {
  for (auto* label : prompt->findChildren<QLabel*>())
    if (label->text() == PasscodePrompt::wrongText && label->isVisible()) return label;
  return nullptr;
}

// A wrong passcode keeps the question open: the prompt says so, its field emptied and ready, and the
// next try in the same window is checked; Cancel after wrong tries confirms nothing.
TEST(PasscodePrompt, AWrongPasscodeIsSaidSoAndTheSamePromptTakesTheNextTry) {
  corvane::qttest::application();
  const struct {
    const char* name;
    bool thenRight;  // the next try is the right passcode, else Cancel
    bool approved;
    int64_t code;
    int checks;
  } rows[] = {
      {"wrong, then right", true, true, 0, 2},
      {"wrong, then Cancel", false, false, OwnerAuth::cancelledCode, 1},
  };
  auto account = std::make_shared<platform::MemoryAccountPassword>(std::string("right one"));
  auto auth = makePasscodeOwnerAuth(account, qApp);
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const int checksBefore = account->checks();
    auto outcome = std::async(std::launch::async, [&] {
      return auth->evaluate(OwnerAuth::Policy::biometricsOnly, "Let Rodazi act for 30 minutes");
    });
    QPointer<PasscodePrompt> prompt = openPrompt();
    ASSERT_TRUE(prompt) << "no prompt opened";
    auto* field = prompt->findChild<QLineEdit*>();
    ASSERT_TRUE(field);
    EXPECT_FALSE(wrongLine(prompt)) << "the prompt says a passcode was wrong before one was tried";
    QTest::keyClicks(field, QStringLiteral("wrong one"));
    QTest::keyClick(field, Qt::Key_Return);
    for (auto end = std::chrono::steady_clock::now() + 5s;
         prompt && !wrongLine(prompt) && std::chrono::steady_clock::now() < end;)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_TRUE(prompt && prompt->isVisible()) << "a wrong passcode closed the prompt";
    EXPECT_TRUE(wrongLine(prompt)) << "the prompt does not say the passcode was wrong";
    EXPECT_TRUE(field->isEnabled());
    EXPECT_TRUE(field->text().isEmpty()) << "the wrong passcode stays in the field";
    EXPECT_EQ(outcome.wait_for(0s), std::future_status::timeout) << "the question ended on a wrong passcode";
    EXPECT_EQ(account->checks() - checksBefore, 1);
    if (r.thenRight) {
      QTest::keyClicks(field, QStringLiteral("right one"));
      QTest::keyClick(field, Qt::Key_Return);
    } else {
      for (auto* b : prompt->findChildren<QPushButton*>())
        if (b->text() == "Cancel") b->click();
    }
    const auto got = await(outcome);
    EXPECT_EQ(got.approved, r.approved);
    EXPECT_EQ(got.code, r.code);
    EXPECT_EQ(account->checks() - checksBefore, r.checks);
    corvane::qttest::settle();
    EXPECT_TRUE(!prompt || !prompt->isVisible()) << "the prompt stays after the question ended";
  }
}

// An account check that holds each answer until the test lets it go, as the system's waits after a
// wrong password do.
class HeldAccount final : public platform::AccountPassword {
 public:
  explicit HeldAccount(std::string password) : account_(std::move(password)) {}
  platform::AccountPasswordCheck check(std::string_view password) override {
    std::unique_lock lock(m_);
    ++started_;
    cv_.wait(lock, [&] { return released_ > 0; });
    --released_;
    return account_.check(password);
  }
  // How many checks began.
  int started() {
    std::lock_guard lock(m_);
    return started_;
  }
  void release(int times = 1) {
    std::lock_guard lock(m_);
    released_ += times;
    cv_.notify_all();
  }
  int checks() const { return account_.checks(); }

 private:
  platform::MemoryAccountPassword account_;
  std::mutex m_;
  std::condition_variable cv_;
  int started_ = 0, released_ = 0;
};

// While a try is checked the field keeps the keyboard, never a button (where a Return would press
// Cancel): what the owner types at once is the next try, in the field when the wrong one is said, and a
// Return pressed meanwhile sends it once the last try is answered.
TEST(PasscodePrompt, TheNextTryCanBeTypedAtOnceWhileTheLastIsChecked) {
  corvane::qttest::application();
  const struct {
    const char* name;
    bool returnWhileChecked;  // Return on the next try before the wrong one is said
  } rows[] = {{"typed while checked, sent after", false}, {"typed and sent while checked", true}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto account = std::make_shared<HeldAccount>("right one");
    auto auth = makePasscodeOwnerAuth(account, qApp);
    auto outcome = std::async(std::launch::async, [&] {
      return auth->evaluate(OwnerAuth::Policy::biometricsOnly, "Let Rodazi act for 30 minutes");
    });
    // However the case ends, no check waits for ever (the question's thread is joined on the way out).
    QPointer<PasscodePrompt> prompt;
    struct LetGo {
      HeldAccount& account;
      QPointer<PasscodePrompt>& prompt;
      ~LetGo() {
        account.release(100);
        if (prompt) prompt->reject();
      }
    } letGo{*account, prompt};
    prompt = openPrompt();
    ASSERT_TRUE(prompt) << "no prompt opened";
    prompt->activateWindow();
    corvane::qttest::settle();
    auto* field = prompt->findChild<QLineEdit*>();
    ASSERT_TRUE(field);
    QTest::keyClicks(field, QStringLiteral("wrong one"));
    QTest::keyClick(field, Qt::Key_Return);
    for (auto end = std::chrono::steady_clock::now() + 10s; account->started() < 1 && std::chrono::steady_clock::now() < end;)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_EQ(account->started(), 1) << "the try was not checked";
    // Typed at once, at the keyboard: the keys go where the focus is.
    EXPECT_EQ(QApplication::focusWidget(), field) << "the field lost the keyboard while the try is checked";
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("right one"));
    if (r.returnWhileChecked) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(outcome.wait_for(0s), std::future_status::timeout) << "the question ended while a try is checked";
    account->release();
    if (!r.returnWhileChecked) {
      for (auto end = std::chrono::steady_clock::now() + 10s;
           prompt && !wrongLine(prompt) && std::chrono::steady_clock::now() < end;)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      ASSERT_TRUE(prompt && wrongLine(prompt)) << "the prompt does not say the passcode was wrong";
      EXPECT_EQ(field->text(), QStringLiteral("right one")) << "what was typed meanwhile is lost";
      EXPECT_EQ(QApplication::focusWidget(), field);
      QTest::keyClick(field, Qt::Key_Return);
    }
    for (auto end = std::chrono::steady_clock::now() + 10s; account->started() < 2 && std::chrono::steady_clock::now() < end;)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_EQ(account->started(), 2) << "the next try was not sent";
    account->release();
    const auto got = await(outcome);
    EXPECT_TRUE(got.approved) << got.description;
    EXPECT_EQ(account->checks(), 2);
    corvane::qttest::settle();
    EXPECT_TRUE(!prompt || !prompt->isVisible()) << "the prompt stays after the question ended";
  }
}

TEST(PasscodePrompt, WithoutAnAccountCheckNothingIsAsked) {
  corvane::qttest::application();
  auto auth = makePasscodeOwnerAuth(nullptr, qApp);
  const auto got = auth->evaluate(OwnerAuth::Policy::anyMeans, "reason");
  EXPECT_FALSE(got.approved);
  EXPECT_EQ(got.code, OwnerAuth::noPasscodeCode);
  corvane::qttest::settle();
  for (auto* w : QApplication::topLevelWidgets()) EXPECT_FALSE(dynamic_cast<PasscodePrompt*>(w) && w->isVisible());
}

}  // namespace
}  // namespace tethra::ui
