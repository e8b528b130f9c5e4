#pragma once
// The consent alert for an outside AI provider: a standard dialog over the
// kit's `ConsentPrompt`, its title, message and three buttons in order
// (Cancel, Privacy Policy, the agreement). Any close clears the pending
// request; only the agreement runs the prompt's accept.
#include <QDialog>

#include <functional>
#include <optional>

#include "TethraKit/Panel/AIConsent.h"

class QPushButton;

namespace tethra::ui {

class ConsentDialog : public QDialog {
 public:
  explicit ConsentDialog(ConsentPrompt& prompt, QWidget* parent = nullptr);

  QPushButton* button(ConsentPrompt::Button b) const { return buttons_[static_cast<size_t>(b)]; }
  // Escape or the window's close: the system dismissed it.
  void reject() override;

  // Runs once with the button the owner chose, or none when the system
  // dismissed the alert; a view over a prompt that lives on another thread
  // hands the answer on from here.
  std::function<void(std::optional<ConsentPrompt::Button>)> onAnswer;

 private:
  // Wide enough for its three buttons in a row, its message wrapped above them.
  static constexpr int preferredWidth = 440;
  void pressed(ConsentPrompt::Button b);
  ConsentPrompt& prompt_;
  std::array<QPushButton*, 3> buttons_{};
  bool answered_ = false;
};

}  // namespace tethra::ui
