#include "CorvaneShell/HostOnboardingView.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QParallelAnimationGroup>

#include "CorvaneApp/Dashboard/DashboardModel.h"
#include "CorvaneShell/Fade.h"
#include "CorvaneShell/ModelRedraw.h"
#include "CorvaneShell/OnboardingPages.h"

namespace corvane {

HostOnboardingView::HostOnboardingView(std::shared_ptr<DashboardModel> model, std::string appAddress, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), appAddress_(std::move(appAddress)) {
  setAutoFillBackground(true);
  QPalette dark = palette();
  dark.setColor(QPalette::Window, Qt::black);
  setPalette(dark);
  setFocusPolicy(Qt::StrongFocus);
  auto* outer = new QGridLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  frame_ = new QWidget(this);
  frame_->setFixedSize(OnboardingFlow::width, OnboardingFlow::height);
  auto* stack = new QGridLayout(frame_);
  stack->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(frame_, 0, 0, Qt::AlignCenter);
  redraw_ = std::make_unique<ModelRedraw>(this, std::vector{model_->registrar}, [this] { sync(); });
  redraw_->drawNow();
}

HostOnboardingView::~HostOnboardingView() = default;

void HostOnboardingView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Return reaches the flow unless another control holds the keyboard.
  setFocus(Qt::OtherFocusReason);
}

void HostOnboardingView::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && page_) {
    if (auto* button = page_->defaultButton(); button && button->isEnabled()) {
      button->click();
      return;
    }
  }
  QWidget::keyPressEvent(event);
}

void HostOnboardingView::perform(OnboardingFlow::ModelCall call) {
  switch (call) {
    case OnboardingFlow::ModelCall::none: break;
    case OnboardingFlow::ModelCall::continueFromWelcome: model_->continueFromWelcome(); break;
    case OnboardingFlow::ModelCall::backToWelcome: model_->backToWelcome(); break;
  }
  // The flow's own state changed even when the model's did not.
  redraw_->drawNow();
}

OnboardingPage* HostOnboardingView::makePage(const OnboardingFlow::PageView& view) {
  auto back = [this] { perform(flow_.back(model_->onboardingStage())); };
  auto proceed = [this] { perform(flow_.proceed(model_->onboardingStage())); };
  std::function<void()> onContinue = view.hasContinue ? std::function<void()>(proceed) : nullptr;
  switch (view.view) {
    case OnboardingFlow::View::welcome: return new OnboardingWelcomeView(model_, appAddress_, proceed, frame_);
    case OnboardingFlow::View::permissions:
      return new OnboardingPermissionsView(model_, view.isReopening, back, onContinue, frame_);
    case OnboardingFlow::View::pair: return new OnboardingPairView(model_, view.pairedAt, back, onContinue, frame_);
    case OnboardingFlow::View::account: return new OnboardingAccountView(model_, view.isLive, back, frame_);
  }
  return nullptr;
}

void HostOnboardingView::sync() {
  flow_.observe(model_->onboardingStage(), model_->pairRequestedAt.get(), HostClock::wallNow());
  const auto view = flow_.view(model_->onboardingStage());
  if (page_ && view == shownView_) return;
  const bool samePage = page_ && view.view == shownView_.view && view.isReopening == shownView_.isReopening &&
                        view.isLive == shownView_.isLive;
  if (samePage && view.view == OnboardingFlow::View::pair) {
    // Paired or not, with or without Continue: the page changes in place.
    shownView_ = view;
    std::function<void()> onContinue;
    if (view.hasContinue) onContinue = [this] { perform(flow_.proceed(model_->onboardingStage())); };
    static_cast<OnboardingPairView*>(page_)->moveOn(view.pairedAt, onContinue);
    return;
  }
  shownView_ = view;
  // A fade still running ends first: its page goes now, the one it brought in stays.
  finishFades(this);
  OnboardingPage* outgoing = page_;
  page_ = makePage(view);
  static_cast<QGridLayout*>(frame_->layout())->addWidget(page_, 0, 0);
  page_->show();
  if (!outgoing) return;
  // The page that leaves takes no more clicks or keys while it fades.
  outgoing->setEnabled(false);
  auto* group = new QParallelAnimationGroup(this);
  fadeWidget(outgoing, 1, 0, OnboardingFlow::fadeMs, group);
  fadeWidget(page_, 0, 1, OnboardingFlow::fadeMs, group);
  OnboardingPage* incoming = page_;
  QObject::connect(group, &QParallelAnimationGroup::finished, this, [this, group, outgoing, incoming] {
    frame_->layout()->removeWidget(outgoing);
    outgoing->deleteLater();
    if (page_ == incoming) incoming->setGraphicsEffect(nullptr);
    group->deleteLater();
  });
  group->start();
  if (hasFocus() || !focusWidget()) setFocus(Qt::OtherFocusReason);
}

}  // namespace corvane
