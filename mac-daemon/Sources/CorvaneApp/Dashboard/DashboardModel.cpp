#include "CorvaneApp/Dashboard/DashboardModel.h"

#include "CorvaneApp/DeviceRegistry.h"
#include "CorvaneCore/Crypto.h"
#include "CorvaneCore/Pairing/Unlock.h"
#include "CorvaneEngine/Rodazi/FullDiskAccess.h"
#include "platform/AudioEngine.h"
#include "platform/Workspace.h"

namespace corvane {

DashboardModel::DashboardModel(Environment environment, std::optional<std::string> link_,
                               std::vector<std::string> addresses_, int64_t port_)
    : env_(std::move(environment)) {
  // 1. What the defaults, the switches, the keychain and the audio system say now.
  const auto* defaults = env_.defaults.get();
  const auto* suite = env_.rodaziSuite.get();
  recommendedSkipped = flag(recommendedSkippedKey, false);
  unlockPasswordStored = env_.unlockSecret && env_.unlockSecret->isStored();
  unlockWasReset = flag(unlockGrantsResetKey, false);
  terminalEnabled = flag(terminalKey, false);
  stayAwake = defaults ? StayAwakeSwitch::isOn(*defaults) : true;
  lidAwake = defaults ? LidAwakeSwitch::isOn(*defaults) : false;
  rodaziOnMac = defaults ? RodaziOnMacSwitch::isOn(*defaults) : true;
  rodaziLanguage = RodaziVoiceLanguage::chosen(suite);
  rodaziMicrophone = RodaziMicrophone::chosen(suite);
  rodaziMicrophones = RodaziMicrophone::inputs(env_.audio.get());
  onboardingFinished = flag(welcomeSeenKey, false);
  introSeen = flag(introSeenKey, false) || flag(welcomeSeenKey, false);
  rodazi = RodaziModel::placeholder();
  provenKeys = [](const std::string&) { return std::set<std::string>{}; };
  // 2. The owner's arguments.
  link = std::move(link_);
  addresses = std::move(addresses_);
  port = port_;
  // 3. The permissions as the Mac has them before anyone reads them.
  refresh();
}

bool DashboardModel::flag(std::string_view key, bool fallback) const {
  return env_.defaults ? env_.defaults->flag(key).value_or(fallback) : fallback;
}

void DashboardModel::write(std::string_view key, bool on) {
  if (env_.defaults) env_.defaults->set(key, on);
}

// ---- State and onboarding

void DashboardModel::refresh() {
  auto* privacy = env_.privacy.get();
  screenRecording = privacy ? privacy->screenCapturePreflight() : true;
  accessibility = privacy ? privacy->accessibilityTrusted(false) : true;
  loginEnabled = env_.loginEnabled ? env_.loginEnabled() : false;
  askedAccessibility = flag(PermissionAsked::key(PermissionPane::accessibility), false);
  askedScreenRecording = flag(PermissionAsked::key(PermissionPane::screenRecording), false);
  microphone = privacy ? privacy->microphoneStatus() : platform::PrivacyState::granted;
  fullDiskAccess = env_.fullDiskAccess ? env_.fullDiskAccess() : FullDiskAccess::isGranted();
  askedFullDiskAccess = flag(PermissionAsked::key(PermissionPane::fullDiskAccess), false);
}

bool DashboardModel::needsRestart() const {
  return (screenRecording.get() && !screenRecordingAtLaunch.get()) ||
         (accessibility.get() && !accessibilityAtLaunch.get());
}

bool DashboardModel::showsOnboarding() const {
  if (!onboardingFinished.get()) return true;
  if (!(screenRecording.get() && accessibility.get())) return true;
  return needsRestart();
}

OnboardingStage DashboardModel::onboardingStage() const {
  return OnboardingStages::current(accessibility.get(), screenRecording.get(), needsRestart(),
                                   !pairedDevices.get().empty(), !tabs.get().empty(), introSeen.get(),
                                   fullDiskAccess.get(), recommendedSkipped.get());
}

OnboardingStage DashboardModel::stageAfterWelcome() const {
  return OnboardingStages::current(accessibility.get(), screenRecording.get(), needsRestart(),
                                   !pairedDevices.get().empty(), !tabs.get().empty(), true, fullDiskAccess.get(),
                                   recommendedSkipped.get());
}

std::string DashboardModel::addressSummary() const {
  std::string out;
  const auto portText = std::to_string(port.get());
  for (const auto& address : addresses.get()) {
    if (!out.empty()) out += '\n';
    out += address + ":" + portText;
  }
  return out;
}

bool DashboardModel::asked(PermissionPane pane) const {
  switch (pane) {
    case PermissionPane::accessibility: return askedAccessibility.get();
    case PermissionPane::screenRecording: return askedScreenRecording.get();
    case PermissionPane::fullDiskAccess: return askedFullDiskAccess.get();
    case PermissionPane::microphone: return flag(PermissionAsked::key(pane), false);
  }
  return false;
}

void DashboardModel::continueFromWelcome() {
  write(introSeenKey, true);
  introSeen = true;
}

void DashboardModel::backToWelcome() {
  write(introSeenKey, false);
  introSeen = false;
}

void DashboardModel::skipRecommended() {
  write(recommendedSkippedKey, true);
  recommendedSkipped = true;
}

void DashboardModel::openFullDiskAccessSettings() {
  write(PermissionAsked::key(PermissionPane::fullDiskAccess), true);
  askedFullDiskAccess = true;
  const auto address = PermissionPanes::settingsURL(PermissionPane::fullDiskAccess);
  if (!address.empty() && env_.workspace) env_.workspace->openURL(address);
}

// ---- Pairing, devices and unlock rights

void DashboardModel::reportUnlockers() {
  if (const auto& report = onUnlockersChanged.get()) report(PairedDeviceList::unlockers(pairedDevices.get()));
}

void DashboardModel::changeUnlockKey(const std::string& deviceId, std::optional<std::string> key) {
  if (!env_.defaults) return;
  std::optional<std::string_view> given;
  if (key) given = *key;
  pairedDevices = DeviceRegistry::allowingUnlock(*env_.defaults, deviceId, given);
}

void DashboardModel::storeUnlockPassword(std::string password,
                                         std::function<void(std::optional<SaveFailure>)> done) {
  auto answer = [done](std::optional<SaveFailure> failure) {
    if (done) done(std::move(failure));
  };
  if (saving_) {
    Crypto::wipe(password);
    answer(SaveFailure{SaveFailure::Kind::busy, std::nullopt});
    return;
  }
  auto secret = env_.unlockSecret;
  if (!secret) {
    Crypto::wipe(password);
    answer(SaveFailure{SaveFailure::Kind::noStore, std::nullopt});
    return;
  }
  saving_ = true;
  // The check waits for the account's delay after a wrong password: never on the main queue.
  auto text = std::make_shared<std::string>(std::move(password));
  std::weak_ptr<bool> alive = alive_;
  auto post = env_.onMain;
  auto check = [this, alive, secret, text, answer, post] {
    auto failure = secret->store(*text);
    Crypto::wipe(*text);
    auto apply = [this, alive, failure, answer] {
      if (alive.expired()) return;
      saving_ = false;
      if (failure) {
        answer(SaveFailure{SaveFailure::Kind::secret, failure});
        return;
      }
      unlockPasswordStored = true;
      reportUnlockers();
      answer(std::nullopt);
    };
    // The model may be gone by now: only the copied queue is used here.
    if (post) post(std::move(apply));
    else apply();
  };
  if (env_.runBlocking) env_.runBlocking(std::move(check));
  else check();
}

void DashboardModel::clearUnlockPassword() {
  if (env_.unlockSecret) env_.unlockSecret->clear();
  unlockPasswordStored = env_.unlockSecret && env_.unlockSecret->isStored();
  reportUnlockers();
}

void DashboardModel::unlockSecretStoredFromDevice() {
  unlockPasswordStored = true;
  reportUnlockers();
}

std::string DashboardModel::unlockChoiceLine(std::string_view deviceId, std::size_t provenKeys) {
  return "Can unlock · " + std::string(deviceId.substr(0, 8)) + " · " + std::to_string(provenKeys) +
         " chave(s) provada(s) nas conexões abertas";
}

void DashboardModel::setCanUnlock(const std::string& deviceId, bool allowed) {
  unlockNotice = std::nullopt;
  unlockNoticeDevice = deviceId;
  pendingUnlock = std::nullopt;
  if (!allowed) {
    changeUnlockKey(deviceId, std::nullopt);
    reportUnlockers();
    return;
  }
  toggleRefresh = toggleRefresh.get() + 1;
  std::set<std::string> proven;
  if (const auto& ask = provenKeys.get()) proven = ask(deviceId);
  if (const auto& line = onUnlockChoice.get()) line(unlockChoiceLine(deviceId, proven.size()));
  const auto choice = UnlockKeyChoice::choose(proven);
  switch (choice.kind) {
    case UnlockKeyChoice::Kind::notSeen:
      unlockNotice = std::string(notSeenNotice);
      break;
    case UnlockKeyChoice::Kind::conflicting:
      unlockNotice = std::string(conflictingNotice);
      break;
    case UnlockKeyChoice::Kind::bind:
      pendingUnlock = PendingUnlock{deviceId, choice.key};
      break;
  }
}

void DashboardModel::confirmUnlock() {
  auto pending = pendingUnlock.get();
  if (!pending) return;
  pendingUnlock = std::nullopt;
  if (env_.defaults) env_.defaults->remove(unlockGrantsResetKey);
  changeUnlockKey(pending->deviceId, pending->key);
  reportUnlockers();
}

void DashboardModel::forgetTrusted(const std::string& deviceId) {
  const auto forget = onForgetTrusted.get();
  if (!forget) return;
  trustedDevices = forget(deviceId);
  if (const auto& pending = pendingUnlock.get(); pending && pending->deviceId == deviceId) pendingUnlock = std::nullopt;
  changeUnlockKey(deviceId, std::nullopt);
  reportUnlockers();
}

// ---- Switches and updates

void DashboardModel::setTerminal(bool on) {
  write(terminalKey, on);
  terminalEnabled = on;
  if (const auto& changed = onTerminalChanged.get()) changed(on);
}

void DashboardModel::setStayAwake(bool on) {
  write(StayAwakeSwitch::key, on);
  stayAwake = on;
  if (const auto& changed = onStayAwakeChanged.get()) changed(on);
}

void DashboardModel::setLidAwake(bool on) {
  write(LidAwakeSwitch::key, on);
  lidAwake = on;
  if (const auto& changed = onLidAwakeChanged.get()) changed(on);
}

void DashboardModel::setRodaziOnMac(bool on) {
  write(RodaziOnMacSwitch::key, on);
  rodaziOnMac = on;
  if (const auto& changed = onRodaziOnMacChanged.get()) changed(on);
}

void DashboardModel::setInstallsUpdatesAutomatically(bool on) {
  installsUpdatesAutomatically = on;
  if (const auto& changed = onAutoUpdateChanged.get()) changed(on);
}

void DashboardModel::refreshRodaziOnMac(bool running, bool stopped) {
  rodaziOnMacRunning = running;
  rodaziOnMacStopped = stopped;
}

}  // namespace corvane
