// The owner's passcode asked in a window, where the machine has no biometry:
// what is typed there is checked against the account's password, hidden as it
// is typed; Cancel and Escape confirm nothing; the window is an alert with no
// minimise or maximise.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <chrono>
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
      {"wrong one", Answer::ok, false, OwnerAuth::failedCode},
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
