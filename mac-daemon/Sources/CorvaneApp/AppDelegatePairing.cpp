// When the Mac shows a pairing code, and which one: while the pairing window
// waits, or the onboarding stands on its pair page, the engine holds an open
// pairing for the newest secret, replaced every 120 s; otherwise none. A
// secret that could not be opened is not left in the model to be shown.
#include "CorvaneApp/AppDelegate.h"
#include "CorvaneApp/Dashboard/DashboardModel.h"
#include "CorvaneApp/EngineRunner.h"
#include "CorvaneApp/Shell/ShellView.h"
#include "CorvaneCore/Async.h"
#include "CorvaneCore/Pairing/MacAnnouncement.h"
#include "CorvaneCore/Services/Onboarding.h"

namespace corvane {

namespace {
std::string_view pairingStageName(OnboardingStage stage) {
  switch (stage) {
    case OnboardingStage::welcome: return "welcome";
    case OnboardingStage::permissions: return "permissions";
    case OnboardingStage::recommended: return "recommended";
    case OnboardingStage::reopening: return "reopening";
    case OnboardingStage::pair: return "pair";
    case OnboardingStage::account: return "account";
    case OnboardingStage::live: return "live";
  }
  return "live";
}
}  // namespace

bool AppDelegate::wantsPairing() const {
  const auto& m = dashboardModel_;
  if (!m) return false;
  if (m->pairingWindowOpen.get()) return !m->pairedAt.get();
  const bool hostWindow = setup_.shell && !headless_ && setup_.shell->hostWindowVisible();
  return hostWindow && m->showsOnboarding() && m->onboardingStage() == OnboardingStage::pair;
}

void AppDelegate::syncPairing() {
  if (!wantsPairing()) {
    stopPairing();
    return;
  }
  if (pairingTimer_) return;
  if (!openPairingWindow()) return;
  armPairingTimer();
}

void AppDelegate::armPairingTimer() {
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  pairingTimer_ = std::make_shared<Scheduled>(schedule(setup_.main, pairingRenewal, [weak] {
    auto self = weak.lock();
    if (!self || !self->pairingTimer_) return;
    // A failed renewal keeps the timer: the next firing tries again.
    self->openPairingWindow();
    self->armPairingTimer();
  }));
}

bool AppDelegate::openPairingWindow() {
  const auto secret = VornPairingSecret::random();
  if (runner_ && runner_->openPairing(secret)) {
    if (dashboardModel_) dashboardModel_->pairingSecret = secret;
    return true;
  }
  // The engine holds no pairing now, so the last secret shown would not pair.
  if (dashboardModel_) dashboardModel_->pairingSecret = std::nullopt;
  if (!pairingUnavailableNoted_) log(std::string(pairingUnavailableLine));
  pairingUnavailableNoted_ = true;
  return false;
}

void AppDelegate::stopPairing() {
  if (pairingTimer_) pairingTimer_->cancel();
  pairingTimer_.reset();
  if (auto engine = runner_ ? runner_->engine() : nullptr) engine->closePairing();
  // The model keeps the secret: the ring fades it out after a pairing, and no
  // view offers it again before the next sync opens a fresh one or, failing
  // that, clears it.
}

void AppDelegate::openPairingPanel() {
  auto model = dashboardModel_;
  if (!model) return;
  if (pairingPanel_) {
    if (setup_.shell) setup_.shell->raisePairingWindow();
    log("pareamento pelo código: janela de pareamento trazida para a frente");
    return;
  }
  if (!setup_.shell || headless_) return;
  model->pairedAt = std::nullopt;
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  const bool shown = setup_.shell->openPairingWindow(model, [weak] {
    if (auto self = weak.lock()) self->pairingPanelClosed();
  });
  if (!shown) return;
  pairingPanel_ = true;
  model->pairingWindowOpen = true;
  log("pareamento pelo código: janela de pareamento aberta");
  syncPairing();
}

void AppDelegate::pairingPanelClosed() {
  pairingPanel_ = false;
  if (dashboardModel_) {
    dashboardModel_->pairingWindowOpen = false;
    dashboardModel_->pairedAt = std::nullopt;
  }
  syncPairing();
}

void AppDelegate::pairingUsed() {
  if (pairingTimer_) pairingTimer_->cancel();
  pairingTimer_.reset();
  if (pairingPanel_ && dashboardModel_) {
    dashboardModel_->pairedAt = HostClock::wallNow();
    syncPairing();
    if (setup_.shell) setup_.shell->raisePairingWindow();
    return;
  }
  // The onboarding's pair page moves on once the device is listed, when it
  // connects; until then it still wants pairing and gets a fresh code.
  syncPairing();
}

void AppDelegate::pairingRequested() {
  auto model = ensureDashboardModel();
  if (!model) return;
  refreshDashboard();
  const bool onboardingVisible =
      model->showsOnboarding() && setup_.shell && !headless_ && setup_.shell->hostWindowVisible();
  const auto route =
      PairRequestRoute::route(onboardingVisible, model->onboardingStage(), model->stageAfterWelcome());
  if (route.kind == PairRequestRoute::Kind::panel) {
    openPairingPanel();
    return;
  }
  if (route.skipWelcome) model->continueFromWelcome();
  model->pairRequestedAt = HostClock::wallNow();
  // The owner is looking at the device: the page that takes its pairing comes to the front.
  policy_ = ActivationPolicy::regular;
  setup_.shell->showHostWindow();
  refreshDashboard();
  log("pareamento pelo código: pedido do aparelho levado ao onboarding (" +
      std::string(pairingStageName(model->onboardingStage())) + ")");
}

}  // namespace corvane
