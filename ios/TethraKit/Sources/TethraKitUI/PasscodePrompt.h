#pragma once
// The owner's check on a machine without biometry, asked in a window: the
// reason, a password field, Cancel and OK, and the typed password checked
// against this account's. A wrong one is said so in the same window, which
// stays open for the next try; the field keeps the keyboard while a try is
// checked, so the next one can be typed at once. Every confirmation (biometric or not) is this
// question here, as tethra asks it on its terminal. The password is never
// logged or kept: it is wiped once checked.
#include <QDialog>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "TethraKit/Owner/OwnerAuth.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace tethra::ui {

class PasscodePrompt : public QDialog {
 public:
  static constexpr const char* title = "Enter your passcode";
  static constexpr const char* wrongText = OwnerAuth::wrongPasscodeText;
  explicit PasscodePrompt(const std::string& reason, QWidget* parent = nullptr);
  ~PasscodePrompt() override;

  // OK hands each typed passcode here and the window stays open, its field and OK held until
  // `wrong()` or `finish()` answers; Cancel, Escape and the window's close end it with none, once.
  std::function<void(std::optional<std::string>)> onAnswer;

  void done(int result) override;
  // The passcode tried was wrong: said in the window, whose field holds the next try (what was typed
  // since, if anything).
  void wrong();
  // The passcode tried was taken (or could not be checked): the window closes.
  void finish();

 private:
  // Cancel, Escape, the window's close or its end: none, once.
  void endUnconfirmed();
  QLineEdit* field_ = nullptr;
  QPushButton* ok_ = nullptr;
  QLabel* wrong_ = nullptr;
  bool answered_ = false;
  bool checking_ = false;
  bool sendAfterCheck_ = false;  // Return pressed on a next try while the last one was checked
};

// The confirmations of the owner through a `PasscodePrompt` opened on the thread of `context` (the
// application's); without an account check every confirmation is refused.
std::shared_ptr<OwnerAuth> makePasscodeOwnerAuth(std::shared_ptr<platform::AccountPassword> account, QObject* context);

}  // namespace tethra::ui
