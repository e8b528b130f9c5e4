#pragma once
// The one observable model behind the host window: what its pages, the
// onboarding and the pairing window show, and the actions they call. It does
// no networking and starts no work of its own: whatever needs the engine, the
// launchers, the updater or the cloud service ends in a callback its owner
// (the application delegate) sets and carries out.
//
// Main queue only. Every stored property is an Observed value: a set that
// does not change the value notifies nobody; callbacks always notify.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneApp/Dashboard/UpdateCheck.h"
#include "CorvaneApp/HostSwitches.h"
#include "CorvaneApp/Rodazi/RodaziModel.h"
#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Link/ICloudDevices.h"
#include "CorvaneCore/Link/ICloudDirectory.h"
#include "CorvaneCore/Observed.h"
#include "CorvaneCore/Pairing/PairedDevice.h"
#include "CorvaneCore/Pairing/TrustedDevices.h"
#include "CorvaneCore/Pairing/VornPairing.h"
#include "CorvaneCore/Records/TabInfo.h"
#include "CorvaneCore/Services/LidAwake.h"
#include "CorvaneCore/Services/Onboarding.h"
#include "CorvaneCore/Services/PermissionPane.h"
#include "CorvaneEngine/Core/EngineStatus.h"
#include "platform/HostUnlockSecret.h"
#include "platform/Platform.h"
#include "platform/UserDefaults.h"

namespace corvane {

// Devices can reach this Mac from away, as the account watch reports it.
struct HostReach {
  bool away = false;
  friend bool operator==(const HostReach&, const HostReach&) = default;
};

// An unlock right that waits for the owner's confirmation: the device and the
// one key its open connections proved.
struct PendingUnlock {
  std::string deviceId;
  std::string key;
  friend bool operator==(const PendingUnlock&, const PendingUnlock&) = default;
};

class DashboardModel {
 public:
  // What the model reads of the Mac and the host; every member may be missing.
  struct Environment {
    std::shared_ptr<platform::UserDefaults> defaults;
    // The assistant's suite ("com.qorm.vorn.host.rodazi"); none: its choices read "auto".
    std::shared_ptr<platform::UserDefaults> rodaziSuite;
    // The Mac: its privacy grants, audio devices and workspace.
    platform::Platform platform;
    // The launch-agent service reports the host's login item enabled; unset: off.
    std::function<bool()> loginEnabled;
    // Full Disk Access; unset: the host's own probe.
    std::function<bool()> fullDiskAccess;
    // The Mac password for unlocking; none: none is ever stored.
    std::shared_ptr<platform::HostUnlockSecret> unlockSecret;
    // Runs a blocking job (the language-list fetch) off the main queue;
    // unset: runs it in place.
    std::function<void(std::function<void()>)> runBlocking;
    // Puts a job back on the main queue; unset: runs it in place.
    std::function<void(std::function<void()>)> onMain;
  };

  // Keys of the standard user defaults.
  static constexpr std::string_view welcomeSeenKey = "vorn.welcomeSeen";
  static constexpr std::string_view introSeenKey = "vorn.onboarding.introSeen";
  static constexpr std::string_view recommendedSkippedKey = "vorn.onboarding.recommendedSkipped";
  static constexpr std::string_view unlockGrantsResetKey = "vorn.unlockGrantsReset";
  static constexpr std::string_view terminalKey = "vorn.terminal.enabled";

  static constexpr std::string_view notSeenNotice =
      "Keep Wendrel open on that device, updated and connected to this Mac, then turn Can unlock on.";
  static constexpr std::string_view conflictingNotice =
      "Two connections are using that device right now with different keys. Close Wendrel on your other devices "
      "or remove the one you don't know, then try again.";
  static constexpr std::string_view loginRefreshProblem =
      "Open Wendrel Host from Finder once to refresh the login item.";

  // What a password save answers: nothing when saved, else why not.
  struct SaveFailure {
    enum class Kind { secret, noStore };
    Kind kind = Kind::secret;
    std::optional<platform::HostUnlockSecret::Failure> secret;  // secret
  };

  DashboardModel(Environment environment, std::optional<std::string> link, std::vector<std::string> addresses,
                 int64_t port);
  DashboardModel(const DashboardModel&) = delete;
  DashboardModel& operator=(const DashboardModel&) = delete;

  std::shared_ptr<ObservationRegistrar> registrar = ObservationRegistrar::make();

  template <class T>
  using Field = Observed<T>;
  using Action = std::function<void()>;
  using Switched = std::function<void(bool)>;

  Field<EngineStatus> status{registrar, "status"};
  Field<bool> screenRecording{registrar, "screenRecording", false};
  Field<bool> accessibility{registrar, "accessibility", false};
  Field<bool> loginEnabled{registrar, "loginEnabled", false};
  Field<std::optional<std::string>> link{registrar, "link"};
  Field<std::optional<VornPairingSecret>> pairingSecret{registrar, "pairingSecret"};
  Field<bool> pairingWindowOpen{registrar, "pairingWindowOpen", false};
  // When a device paired while the pairing window was open; cleared as the window opens and closes.
  Field<std::optional<HostClock::WallTime>> pairedAt{registrar, "pairedAt"};
  Field<std::optional<HostClock::WallTime>> pairRequestedAt{registrar, "pairRequestedAt"};
  Field<Action> onPairNewDevice{registrar, "onPairNewDevice"};
  Field<std::vector<std::string>> addresses{registrar, "addresses"};
  Field<int64_t> port{registrar, "port", 0};
  Field<std::optional<std::string>> loginProblem{registrar, "loginProblem"};
  Field<platform::PrivacyState> microphone{registrar, "microphone", platform::PrivacyState::notDetermined};
  Field<bool> fullDiskAccess{registrar, "fullDiskAccess", false};
  Field<bool> askedFullDiskAccess{registrar, "askedFullDiskAccess", false};
  Field<bool> recommendedSkipped{registrar, "recommendedSkipped", false};
  Field<Action> onQuitAndReopen{registrar, "onQuitAndReopen"};
  Field<std::string> versionLabel{registrar, "versionLabel"};
  Field<bool> installsUpdatesAutomatically{registrar, "installsUpdatesAutomatically", false};
  Field<bool> updatePending{registrar, "updatePending", false};
  // The outcome of the last update check; owner, from the updater.
  Field<UpdateCheck> updateCheck{registrar, "updateCheck", UpdateCheck::never};
  Field<HostReach> reach{registrar, "reach"};
  Field<Action> onCheckForUpdates{registrar, "onCheckForUpdates"};
  Field<Switched> onAutoUpdateChanged{registrar, "onAutoUpdateChanged"};
  Field<bool> askedAccessibility{registrar, "askedAccessibility", false};
  Field<bool> askedScreenRecording{registrar, "askedScreenRecording", false};
  Field<bool> screenRecordingAtLaunch{registrar, "screenRecordingAtLaunch", false};
  Field<bool> accessibilityAtLaunch{registrar, "accessibilityAtLaunch", false};
  Field<std::vector<TabInfo>> tabs{registrar, "tabs"};
  Field<int64_t> activeTab{registrar, "activeTab", -1};
  Field<std::shared_ptr<RodaziModel>> rodazi{registrar, "rodazi"};
  Field<std::vector<ICloudPeer>> iCloudPeers{registrar, "iCloudPeers"};
  Field<std::vector<ICloudDevice>> iCloudDevices{registrar, "iCloudDevices"};
  Field<PairedDeviceList::List> pairedDevices{registrar, "pairedDevices"};
  // The ids of the paired devices connected now; owner, from the engine on every window refresh.
  Field<std::set<std::string>> connectedDevices{registrar, "connectedDevices"};
  Field<bool> unlockPasswordStored{registrar, "unlockPasswordStored", false};
  Field<std::function<void(const std::map<std::string, std::string>&)>> onUnlockersChanged{registrar,
                                                                                           "onUnlockersChanged"};
  Field<std::function<std::set<std::string>(const std::string&)>> provenKeys{registrar, "provenKeys"};
  Field<std::optional<std::string>> unlockNotice{registrar, "unlockNotice"};
  Field<std::optional<std::string>> unlockNoticeDevice{registrar, "unlockNoticeDevice"};
  Field<std::function<void(const std::string&)>> onUnlockChoice{registrar, "onUnlockChoice"};
  Field<std::optional<PendingUnlock>> pendingUnlock{registrar, "pendingUnlock"};
  Field<int64_t> toggleRefresh{registrar, "toggleRefresh", 0};
  Field<bool> unlockWasReset{registrar, "unlockWasReset", false};
  // Why the host's preferences could not be read at this start (they were set aside); none: they were read.
  Field<std::optional<std::string>> preferencesSetAside{registrar, "preferencesSetAside"};
  Field<bool> terminalEnabled{registrar, "terminalEnabled", false};
  Field<Switched> onTerminalChanged{registrar, "onTerminalChanged"};
  Field<bool> stayAwake{registrar, "stayAwake", true};
  Field<Switched> onStayAwakeChanged{registrar, "onStayAwakeChanged"};
  Field<bool> lidAwake{registrar, "lidAwake", false};
  Field<bool> lidSupported{registrar, "lidSupported", false};
  Field<LidHelperStatus> lidHelper{registrar, "lidHelper", LidHelperStatus::notRegistered};
  Field<std::optional<std::string>> lidReason{registrar, "lidReason"};
  Field<Switched> onLidAwakeChanged{registrar, "onLidAwakeChanged"};
  Field<Action> onLidApproval{registrar, "onLidApproval"};
  Field<TrustedDevices> trustedDevices{registrar, "trustedDevices"};
  Field<std::function<TrustedDevices(const std::string&)>> onForgetTrusted{registrar, "onForgetTrusted"};
  Field<std::function<std::optional<std::string>()>> onChangeToken{registrar, "onChangeToken"};
  Field<std::optional<std::string>> tokenNotice{registrar, "tokenNotice"};
  Field<bool> rodaziOnMac{registrar, "rodaziOnMac", true};
  Field<bool> rodaziOnMacRunning{registrar, "rodaziOnMacRunning", false};
  Field<bool> rodaziOnMacStopped{registrar, "rodaziOnMacStopped", false};
  Field<std::string> rodaziLanguage{registrar, "rodaziLanguage", std::string(RodaziSuite::automatic)};
  Field<std::vector<std::string>> rodaziLanguages{registrar, "rodaziLanguages"};
  Field<std::string> rodaziMicrophone{registrar, "rodaziMicrophone", std::string(RodaziSuite::automatic)};
  Field<std::vector<RodaziMicrophone::Device>> rodaziMicrophones{registrar, "rodaziMicrophones"};
  Field<Switched> onRodaziOnMacChanged{registrar, "onRodaziOnMacChanged"};
  Field<std::optional<std::string>> tailscaleIP{registrar, "tailscaleIP"};
  Field<bool> onboardingFinished{registrar, "onboardingFinished", false};
  Field<bool> introSeen{registrar, "introSeen", false};
  Field<bool> rodaziRelaunchPending{registrar, "rodaziRelaunchPending", false};
  Field<Action> onFinishOnboarding{registrar, "onFinishOnboarding"};

  // While `rodaziLanguages` is empty: asks the speech facility for the languages off the main
  // queue and stores its answer, whatever it holds, back on the main queue, unless `wanted` by
  // then says nobody shows the list any more (or the model is gone). Ends at once when the list
  // already holds codes.
  void fetchRodaziLanguages(std::function<bool()> wanted = {});

  // The Mac the model reads (its workspace and pasteboard serve the pages too).
  const platform::Platform& platform() const { return env_.platform; }
  // The standard user defaults the model reads and writes; none: nothing is kept.
  const std::shared_ptr<platform::UserDefaults>& defaults() const { return env_.defaults; }
  // The assistant's own suite, where its speech language and microphone are written; none: nothing is kept.
  const std::shared_ptr<platform::UserDefaults>& rodaziSuite() const { return env_.rodaziSuite; }

  // ---- State and onboarding.
  // Re-reads the permissions, the login item, the asked flags, the microphone
  // and Full Disk Access; each field is set only when it changed.
  void refresh();
  // The two permissions the platform grants now, as the onboarding reads them (the privacy gate
  // where there is one, else what the platform offers); the launch reads them by the same rule.
  struct Grants {
    bool screenRecording = false;
    bool accessibility = false;
  };
  static Grants grantsOf(const platform::Platform& mac);
  bool needsRestart() const;
  bool showsOnboarding() const;
  OnboardingStage onboardingStage() const;
  // A device was seen: one is in the paired list (it connected once).
  bool devicePaired() const;
  OnboardingStage stageAfterWelcome() const;
  std::string addressSummary() const;
  bool asked(PermissionPane pane) const;
  void continueFromWelcome();
  void backToWelcome();
  void skipRecommended();
  void openFullDiskAccessSettings();

  // ---- Pairing, devices and unlock rights.
  // Checks the password with the account and keeps it; `done` runs before
  // this returns, with nothing when saved, else the store's own failure
  // (or noStore on a Mac without a keychain). The text is wiped once checked
  // and never reaches a log.
  void storeUnlockPassword(std::string password, std::function<void(std::optional<SaveFailure>)> done);
  void clearUnlockPassword();
  void unlockSecretStoredFromDevice();
  void setCanUnlock(const std::string& deviceId, bool allowed);
  void confirmUnlock();
  void forgetTrusted(const std::string& deviceId);
  // The log line of one unlock choice.
  static std::string unlockChoiceLine(std::string_view deviceId, std::size_t provenKeys);

  // ---- Switches and updates.
  void setTerminal(bool on);
  void setStayAwake(bool on);
  void setLidAwake(bool on);
  void setRodaziOnMac(bool on);
  void setInstallsUpdatesAutomatically(bool on);
  void refreshRodaziOnMac(bool running, bool stopped);

 private:
  bool flag(std::string_view key, bool fallback) const;
  void write(std::string_view key, bool on);
  // One switch: its key, then its field, then its callback.
  void flip(std::string_view key, Field<bool>& field, const Field<Switched>& callback, bool on);
  void reportUnlockers();
  // Loads the registry, gives the device this unlock key (none: takes it away), saves, shows the saved list.
  void changeUnlockKey(const std::string& deviceId, std::optional<std::string> key);

  Environment env_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace corvane
