#pragma once
// The first-run flow in the host window: one page at a time in a 560 x 720
// frame, following the model's stored stage through the Qt-free flow, fading
// from page to page over 0.3 s. Return presses the page's default button.
#include <QWidget>

#include <memory>
#include <string>

#include "CorvaneApp/Dashboard/OnboardingFlow.h"

namespace corvane {

class DashboardModel;
class ModelRedraw;
class OnboardingPage;

class HostOnboardingView : public QWidget {
 public:
  HostOnboardingView(std::shared_ptr<DashboardModel> model, std::string appAddress, QWidget* parent = nullptr);
  ~HostOnboardingView() override;

  const OnboardingFlow& flow() const { return flow_; }
  // The page on show (the incoming one while a fade runs).
  OnboardingPage* page() const { return page_; }
  OnboardingFlow::PageView pageView() const { return shownView_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void sync();
  OnboardingPage* makePage(const OnboardingFlow::PageView& view);
  void perform(OnboardingFlow::ModelCall call);

  std::shared_ptr<DashboardModel> model_;
  std::string appAddress_;
  OnboardingFlow flow_;
  OnboardingFlow::PageView shownView_;
  OnboardingPage* page_ = nullptr;
  QWidget* frame_ = nullptr;
  std::unique_ptr<ModelRedraw> redraw_;
};

}  // namespace corvane
