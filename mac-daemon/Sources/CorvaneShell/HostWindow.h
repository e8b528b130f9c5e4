#pragma once
// The host's one window, titled "Wendrel Host", holding the root view. It is
// built once and kept when it closes: closing tells the delegate, then only
// hides it, so opening it again shows the same window with the same content.
#include <QWidget>

#include <memory>

#include "CorvaneApp/Shell/ShellView.h"
#include "CorvaneShell/VornWindowView.h"

namespace corvane {

class HostWindow : public QWidget {
 public:
  static constexpr const char* title = "Wendrel Host";

  HostWindow(std::shared_ptr<DashboardModel> model, HostWindowActions actions,
             VornWindowView::OnboardingMaker onboarding = {});
  VornWindowView* root() const { return root_; }
  // The onboarding's dark look and black ground, or the system's.
  void dress(bool onboarding);
  bool dressedDark() const { return dark_; }
  // Centred on the screen it is on (the primary screen before it is shown).
  void centre();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  std::function<void()> willClose_;
  VornWindowView* root_ = nullptr;
  bool dark_ = false;
};

}  // namespace corvane
