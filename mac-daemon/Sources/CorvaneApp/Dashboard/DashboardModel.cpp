#include "CorvaneApp/Dashboard/DashboardModel.h"

#include <thread>

#include "CorvaneApp/DeviceRegistry.h"
#include "CorvaneCore/Crypto.h"
#include "CorvaneCore/Pairing/Unlock.h"
#include "CorvaneCore/ThreadPriority.h"
#include "CorvaneEngine/Rodazi/FullDiskAccess.h"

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
  rodaziMicrophones = RodaziMicrophone::inputs(env_.platform.audioSystem.get());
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

DashboardModel::Grants DashboardModel::grantsOf(const platform::Platform& mac) {
  auto* privacy = mac.privacy.get();
  // Without a privacy gate the grants are what the platform offers.
  return {privacy ? privacy->screenCapturePreflight() : mac.screenCapture != nullptr,
          privacy ? privacy->accessibilityTrusted(false) : mac.accessibility && mac.accessibility->isProcessTrusted()};
}

void DashboardModel::refresh() {
  const auto& mac = env_.platform;
  auto* privacy = mac.privacy.get();
  const auto grants = grantsOf(mac);
  screenRecording = grants.screenRecording;
  accessibility = grants.accessibility;
  loginEnabled = env_.loginEnabled ? env_.loginEnabled() : false;
  askedAccessibility = flag(PermissionAsked::key(PermissionPane::accessibility), false);
  askedScreenRecording = flag(PermissionAsked::key(PermissionPane::screenRecording), false);
  if (privacy) microphone = privacy->microphoneStatus();
  fullDiskAccess = env_.fullDiskAccess ? env_.fullDiskAccess() : FullDiskAccess::isGranted();
  askedFullDiskAccess = flag(PermissionAsked::key(PermissionPane::fullDiskAccess), false);
}

bool DashboardModel::needsRestart() const {
  return (screenRecording.get() && !screenRecordingAtLaunch.get()) ||
         (accessibility.get() && !accessibilityAtLaunch.get());
}

bool DashboardModel::showsOnboarding() const {
  const bool setupComplete = screenRecording.get() && accessibility.get() && !needsRestart();
  return OnboardingStages::isShown(setupComplete, onboardingFinished.get());
}

bool DashboardModel::devicePaired() const { return !pairedDevices.get().empty(); }

OnboardingStage DashboardModel::onboardingStage() const {
  return OnboardingStages::current(accessibility.get(), screenRecording.get(), needsRestart(), devicePaired(),
                                   !tabs.get().empty(), introSeen.get(),
                                   fullDiskAccess.get(), recommendedSkipped.get());
}

OnboardingStage DashboardModel::stageAfterWelcome() const {
  return OnboardingStages::current(accessibility.get(), screenRecording.get(), needsRestart(), devicePaired(),
                                   !tabs.get().empty(), true, fullDiskAccess.get(),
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
  if (!address.empty() && env_.platform.workspace) env_.platform.workspace->openURL(address);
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
  auto answer = [&done](std::optional<SaveFailure> failure) {
    if (done) done(std::move(failure));
  };
  if (!env_.unlockSecret) {
    Crypto::wipe(password);
    answer(SaveFailure{SaveFailure::Kind::noStore, std::nullopt});
    return;
  }
  // Checked here, on the main queue, like the rest of the model's actions.
  auto failure = env_.unlockSecret->store(password);
  Crypto::wipe(password);
  if (failure) {
    answer(SaveFailure{SaveFailure::Kind::secret, failure});
    return;
  }
  unlockPasswordStored = true;
  reportUnlockers();
  answer(std::nullopt);
}

void DashboardModel::fetchRodaziLanguages(std::function<bool()> wanted) {
  if (!rodaziLanguages.get().empty()) return;
  std::weak_ptr<bool> alive = alive_;
  auto post = env_.onMain;
  auto speech = env_.platform.speech;
  auto fetch = [this, alive, post, speech, wanted = std::move(wanted)] {
    // Someone opened the picker and waits for its list: it is read on a thread of its own at the
    // user-initiated level, so the runner's thread keeps its level (one given up may not be taken
    // back without the right to).
    std::vector<std::string> found;
    std::thread([&] {
      ThreadPriority::applyToThisThread(QueuePriority::userInitiated, "vorn.languages");
      found = RodaziVoiceLanguage::available(speech.get());
    }).join();
    auto apply = [this, alive, wanted, found = std::move(found)]() mutable {
      if (alive.expired() || (wanted && !wanted())) return;
      rodaziLanguages = std::move(found);
    };
    // The model may be gone by now: only the copied queue is used here.
    if (post) post(std::move(apply));
    else apply();
  };
  if (env_.runBlocking) env_.runBlocking(std::move(fetch));
  else fetch();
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

void DashboardModel::flip(std::string_view key, Field<bool>& field, const Field<Switched>& callback, bool on) {
  // The key first: the owner's callback may read the switch back from the defaults.
  write(key, on);
  field = on;
  if (const auto& changed = callback.get()) changed(on);
}

void DashboardModel::setTerminal(bool on) { flip(terminalKey, terminalEnabled, onTerminalChanged, on); }
void DashboardModel::setStayAwake(bool on) { flip(StayAwakeSwitch::key, stayAwake, onStayAwakeChanged, on); }
void DashboardModel::setLidAwake(bool on) { flip(LidAwakeSwitch::key, lidAwake, onLidAwakeChanged, on); }
void DashboardModel::setRodaziOnMac(bool on) { flip(RodaziOnMacSwitch::key, rodaziOnMac, onRodaziOnMacChanged, on); }

void DashboardModel::setInstallsUpdatesAutomatically(bool on) {
  installsUpdatesAutomatically = on;
  if (const auto& changed = onAutoUpdateChanged.get()) changed(on);
}

void DashboardModel::refreshRodaziOnMac(bool running, bool stopped) {
  rodaziOnMacRunning = running;
  rodaziOnMacStopped = stopped;
}

}  // namespace corvane
