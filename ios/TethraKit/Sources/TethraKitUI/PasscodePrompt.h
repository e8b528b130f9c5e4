#pragma once
// The owner's check on a machine without biometry, asked in a window: the
// reason, a password field, Cancel and OK, and the typed password checked
// against this account's. Every confirmation (biometric or not) is this
// question here, as tethra asks it on its terminal. The password is never
// logged or kept: it is wiped once checked.
#include <QDialog>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "TethraKit/Owner/OwnerAuth.h"

class QLineEdit;
class QPushButton;

namespace tethra::ui {

class PasscodePrompt : public QDialog {
 public:
  static constexpr const char* title = "Enter your passcode";
  explicit PasscodePrompt(const std::string& reason, QWidget* parent = nullptr);
  ~PasscodePrompt() override;

  // Runs once: with what was typed after OK, or none after Cancel, Escape or the window's close.
  std::function<void(std::optional<std::string>)> onAnswer;

  void done(int result) override;

 private:
  void answer(std::optional<std::string> typed);
  QLineEdit* field_ = nullptr;
  QPushButton* ok_ = nullptr;
  bool answered_ = false;
};

// The confirmations of the owner through a `PasscodePrompt` opened on the thread of `context` (the
// application's); without an account check every confirmation is refused.
std::shared_ptr<OwnerAuth> makePasscodeOwnerAuth(std::shared_ptr<platform::AccountPassword> account, QObject* context);

}  // namespace tethra::ui
