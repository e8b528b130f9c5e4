#include "CorvaneApp/Dashboard/OnboardingPermissionsContent.h"

#include "CorvaneApp/Dashboard/DashboardModel.h"
#include "CorvaneCore/Services/Onboarding.h"

namespace corvane {

bool OnboardingPermissionsContent::granted(const DashboardModel& model, PermissionPane pane) {
  return pane == PermissionPane::accessibility ? model.accessibility.get() : model.screenRecording.get();
}

OnboardingPermissionsContent OnboardingPermissionsContent::of(const DashboardModel& model, bool isReopening,
                                                              bool revisiting) {
  OnboardingPermissionsContent c;
  const bool sr = granted(model, PermissionPane::screenRecording);
  const bool ax = granted(model, PermissionPane::accessibility);
  // Each card's mark is its row's state: a row done is allowed, the others still ask.
  auto mark = [&](SetupStep step) {
    return SetupSteps::state(step, ax, sr, model.needsRestart()) == SetupSteps::State::done ? Required::allowed
                                                                                            : Required::allow;
  };
  c.screenRecording = mark(SetupStep::screenRecording);
  c.accessibility = mark(SetupStep::accessibility);
  const bool fda = model.fullDiskAccess.get();
  const bool askedFda = model.askedFullDiskAccess.get();
  c.fullDisk = FullDiskAccessSteps::state(fda, askedFda);
  if (isReopening) {
    c.footer = Footer::reopening;
    c.footerText = reopening;
  } else if (sr && ax && !fda) {
    c.footer = Footer::recommended;
    c.footerText = askedFda ? recommendedAsked : recommendedNotAsked;
  } else {
    c.footer = Footer::reopensByItself;
    c.footerText = reopensByItself;
  }
  if (revisiting && sr && ax) c.primary = Primary::continueOn;
  else if (FullDiskAccessSteps::offersSkip(model.onboardingStage(), revisiting)) c.primary = Primary::notNow;
  return c;
}

}  // namespace corvane
