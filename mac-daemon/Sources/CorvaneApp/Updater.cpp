#include "CorvaneApp/Updater.h"

#include "CorvaneCore/Services/LaunchdHandover.h"
#include "platform/UserDefaults.h"

namespace corvane {

namespace {
constexpr std::string_view frameworkName = "atualizador";
}

std::shared_ptr<Updater> Updater::make(Setup setup) { return std::shared_ptr<Updater>(new Updater(std::move(setup))); }

Updater::Updater(Setup setup) : setup_(std::move(setup)) {}

Updater::~Updater() {
  recheck_.cancel();
  watchdog_.cancel();
}

void Updater::say(const std::string& line) const {
  if (onDeferralLog) onDeferralLog(line);
}

void Updater::start() {
  std::weak_ptr<Updater> weak = weak_from_this();
  device_.onState = [weak](const HostUpdateState& state) {
    if (auto self = weak.lock()) self->deviceStateChanged(state);
  };
  device_.onReady = [weak](std::function<void()> reply) {
    if (auto self = weak.lock()) self->readyForDevice(std::move(reply));
  };
  auto framework = setup_.framework;
  framework.main = setup_.main;
  auto defaults = setup_.defaults;
  framework.readAutomatic = [defaults] {
    return defaults && defaults->flag(SoftwareUpdater::automaticKey).value_or(false);
  };
  framework.writeAutomatic = [defaults](bool on) {
    if (defaults) defaults->set(SoftwareUpdater::automaticKey, on);
  };
  updater_ = SoftwareUpdater::make(std::move(framework), device_, *this);
  if (auto failed = updater_->start()) {
    say(std::string(frameworkName) + " não iniciou · " + failed->message);
    return;
  }
  started_ = true;
}

void Updater::checkForUpdates() {
  if (device_.isRequested() || !updater_) return;
  showingInteractiveUpdate_ = true;
  updater_->checkForUpdates();
  if (!updater_->sessionInProgress()) showingInteractiveUpdate_ = false;
}

bool Updater::automaticUpdates() const { return updater_ && updater_->automaticallyDownloadsUpdates(); }

void Updater::setAutomaticUpdates(bool on) {
  if (updater_) updater_->setAutomaticallyDownloadsUpdates(on);
}

std::optional<UpdateGate::Deferral> Updater::currentDeferral() const {
  const auto now = HostClock::now();
  const auto used = usage ? usage() : std::nullopt;
  if (device_.isRequested()) {
    if (!used) return std::nullopt;
    return UpdateGate::requestedDeferral(*used, requestedReadySince_.value_or(now), now);
  }
  if (!used) {
    if (UpdateGate::shouldDeferRelaunch(viewers_, showingInteractiveUpdate_)) return UpdateGate::Deferral::recentUse(0);
    return std::nullopt;
  }
  return UpdateGate::deferral(*used, showingInteractiveUpdate_, now);
}

void Updater::hold(std::function<void()> reply, const UpdateGate::Deferral& deferral) {
  pendingRelaunch_ = std::move(reply);
  if (onDeferralChange) onDeferralChange(true);
  say("atualização pronta · adiada · " + deferral.reason());
  device_.announce(HostUpdatePhase::waiting);
  restartRecheck();
}

void Updater::restartRecheck() {
  recheck_.cancel();
  std::weak_ptr<Updater> weak = weak_from_this();
  const HostClock::duration every = device_.isRequested() ? HostClock::duration(requestedRecheck)
                                                          : HostClock::duration(recheckInterval);
  recheck_ = schedule(setup_.main, every, [weak] {
    if (auto self = weak.lock()) self->recheckPending();
  });
}

void Updater::recheckPending() {
  if (!pendingRelaunch_) {
    recheck_.cancel();
    return;
  }
  if (!currentDeferral()) return relaunchPending("ninguém usando o Mac · aplicando a atualização");
  restartRecheck();
}

void Updater::relaunchPending(const std::string& note) {
  if (!pendingRelaunch_) return;
  say(note);
  auto reply = std::move(pendingRelaunch_);
  pendingRelaunch_ = nullptr;
  recheck_.cancel();
  if (onDeferralChange) onDeferralChange(false);
  device_.announce(HostUpdatePhase::installing);
  reply();
}

void Updater::setViewers(int64_t viewers) {
  viewers_ = viewers;
  if (viewers == 0 && pendingRelaunch_) relaunchPending("aparelho desconectou · aplicando a atualização");
}

void Updater::updateForDevice() {
  if (device_.isRequested()) return;
  const bool answered = device_.begin();
  armWatchdog();
  if (started_ && updater_) {
    if (pendingRelaunch_) {
      requestedReadySince_ = HostClock::now();
      device_.announce(HostUpdatePhase::waiting);
      restartRecheck();
      recheckPending();
      return;
    }
    if (answered) return;
    if (updater_->sessionInProgress()) {
      standard_.closeInstallationWindow();
      device_.announce(HostUpdatePhase::checking);
      return;
    }
    if (updater_->canCheckForUpdates()) {
      updater_->checkForUpdates();
      return;
    }
  }
  device_.announce(HostUpdatePhase::failed, std::nullopt, std::string(HostUpdateState::errorReason));
}

void Updater::readyForDevice(std::function<void()> reply) {
  requestedReadySince_ = HostClock::now();
  if (auto deferral = currentDeferral()) return hold(std::move(reply), *deferral);
  device_.announce(HostUpdatePhase::installing);
  reply();
}

void Updater::deviceStateChanged(const HostUpdateState& state) {
  if (state.isFinished()) {
    requestedReadySince_.reset();
    watchdog_.cancel();
  } else {
    armWatchdog();
  }
  if (onDeviceUpdateState) onDeviceUpdateState(state);
}

void Updater::armWatchdog() {
  watchdog_.cancel();
  std::weak_ptr<Updater> weak = weak_from_this();
  const HostClock::duration limit = watchdogInterval;
  watchdog_ = schedule(setup_.main, limit, [weak] {
    if (auto self = weak.lock()) self->watchdogFired();
  });
}

void Updater::watchdogFired() {
  if (!device_.isRequested() || pendingRelaunch_) return;
  say("atualização pedida pelo aparelho · sem avanço em 5 min · desisto");
  device_.announce(HostUpdatePhase::failed, std::nullopt, std::string(HostUpdateState::errorReason));
}

bool Updater::willInstallUpdateOnQuit(const UpdateItem&, std::function<void()> installNow) {
  if (auto deferral = currentDeferral()) hold(std::move(installNow), *deferral);
  else installNow();
  return true;
}

bool Updater::shouldPostponeRelaunch(const UpdateItem&, std::function<void()> relaunch) {
  // Asked again even for a device's update: the Mac may have come into use since it became ready.
  auto deferral = currentDeferral();
  if (!deferral) return false;
  hold(std::move(relaunch), *deferral);
  return true;
}

void Updater::willRelaunchApplication() {
  if (setup_.defaults) setup_.defaults->set(LaunchdHandover::sparkleRelaunchKey, StoredValue(HostClock::wallNow()));
  say("o " + std::string(frameworkName) + " vai relançar o host · a cópia nova volta ao agente de login");
}

void Updater::didFinishUpdateCycle(const std::optional<UpdateError>& error) {
  showingInteractiveUpdate_ = false;
  device_.cycleFinished(error);
  if (onCycleFinished) onCycleFinished(error);
}

}  // namespace corvane
