#pragma once
// The host application's root: once the process has decided to be the host,
// the delegate loads the configuration, builds the engine runner with the
// application's handlers of engine events, starts it, and on quit hands the
// Mac's windows back through the engine's teardown.
//
// Confined to the application's queue (`main`). Engine events arrive on the
// engine's threads and reach the delegate through a job posted there; each
// such job holds the delegate weakly and does nothing once it is gone.
#include <boost/asio/any_io_executor.hpp>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "CorvaneApp/AppConfig.h"
#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Observed.h"
#include "CorvaneApp/AppLocation.h"
#include "CorvaneApp/Cloud/ICloudPublisher.h"
#include "CorvaneApp/Dashboard/UpdateCheck.h"
#include "CorvaneApp/LaunchOptions.h"
#include "CorvaneApp/LoginItemError.h"
#include "CorvaneApp/Shell/StatusMenu.h"
#include "CorvaneApp/Shell/TerminalMenuModel.h"
#include "CorvaneCore/Link/ICloudDevices.h"
#include "CorvaneCore/Link/ICloudDirectory.h"
#include "CorvaneCore/Pairing/TrustedDevices.h"
#include "CorvaneCore/Pairing/TunnelRelay.h"
#include "CorvaneCore/Pairing/Unlock.h"
#include "platform/Platform.h"
#include "platform/SystemVersion.h"
#include "platform/UserDefaults.h"

namespace platform {
class KeyValueStore;
class LaunchAgents;
class Panels;
class Screens;
class SecretStore;
}

namespace boost::asio {
class io_context;
}

namespace corvane {

class ActivityRelay;
class DashboardModel;
class RodaziModel;
struct VornCloudAccount;
class FolderEventStream;
class AwakeHelperLink;
class PushRelay;
class RodaziAccessWatch;
struct CloudAccess;
class EngineRunner;
class HttpsSession;
class Scheduled;
class Updater;
struct LoginContext;
struct RelaunchContext;
class HangWatchdog;
class LidAwakeController;
class ServiceAdvertiser;
class PrecisionLabWindow;
class ShellView;
class FloatingWidgetController;
class RodaziPointerOverlay;
struct HostWindowActions;
class SleepAssertions;
class MacRodaziLauncher;
struct MacRodaziLink;
class RetentionScheduler;
class RodaziInstaller;
class VevudaroInstaller;
class SkillsService;
struct RodaziInstance;

class AppDelegate : public std::enable_shared_from_this<AppDelegate> {
 public:
  static constexpr std::string_view terminalKey = "vorn.terminal.enabled";
  static constexpr int configFailure = 1;
  static constexpr std::string_view welcomeSeenKey = "vorn.welcomeSeen";
  static constexpr std::string_view reopenWindowKey = "vorn.onboarding.reopenWindow";
  static constexpr std::string_view statusItemLine = "ícone instalado na barra de menus";
  static constexpr std::string_view headlessAsked =
      "sem ícone na bandeja: CORVANE_HEADLESS=1 · o host segue sem janelas";

  // How the application shows itself: prohibited (headless: no Dock icon, no
  // tray item, never active), accessory (the tray item is its face), regular
  // (while the host window is open).
  enum class ActivationPolicy { regular, accessory, prohibited };

  struct Setup {
    boost::asio::io_context& ctx;
    boost::asio::any_io_executor main;
    LaunchOptions::Environment env;
    platform::Platform platform;
    std::shared_ptr<platform::UserDefaults> defaults;
    // The host's folder (Application Support "Vorn").
    std::filesystem::path folder;
    // The host log.
    std::function<void(const std::string&)> log;
    // Asks the application to end with this status.
    std::function<void(int status)> terminate;
    // Makes the local-network announcer once the launch needs it; none: announcements are only recorded.
    std::function<std::shared_ptr<ServiceAdvertiser>()> makeAdvertiser;
    // Replaces the system's power assertions (tests).
    std::shared_ptr<SleepAssertions> sleepAssertions;
    // The addresses the host advertises; the configuration's own lookup when empty.
    std::function<std::vector<std::string>(const AppConfig&)> advertisedHosts;
    // Runs the engine's blocking checks (the account password) on threads the
    // host waits for before it ends; unset: the engine's own threads.
    std::function<void(std::function<void()>)> runBlocking;
    // The assistant app's setup report: whether its owner is signed in to the
    // account. None: no app reported, so devices stay accountless.
    std::optional<bool> assistantAccount;
    // Starts the precision lab's children; none: the lab cannot open.
    std::shared_ptr<PrecisionLabWindow> precisionLab;
    // Waits until the host log has written every line logged so far; the hang
    // watchdog's relaunch runs it before it ends the process.
    std::function<void()> flushLog;
    // What the hang watchdog does on a hang it may act on; unset: flush the
    // log, then abort, so that the login agent starts a new host.
    std::function<void()> onHang;
    // The launch agents and the awake helper's registration; none: nothing is registered.
    std::shared_ptr<platform::LaunchAgents> agents;
    // Opens a connection to the awake helper; unset: the helper is never reached.
    std::function<std::shared_ptr<AwakeHelperLink>()> awakeHelper;
    // Where the machine's firmware files are read (its model, family and UUID).
    std::filesystem::path firmwareRoot = "/";
    // The Mac's system version (whether the on-device judge exists); none: not known.
    std::optional<platform::SystemVersion> systemVersion;
    // Whether the machine is Apple silicon (where the local model stage runs); none: the machine's own answer.
    std::optional<bool> appleSilicon;
    // Where the machine lists its power supplies (whether it has a lid).
    std::filesystem::path powerSupplies = "/sys/class/power_supply";
    // Where the tunnel binds (tests: loopback and any port).
    std::string tunnelHost = "0.0.0.0";
    uint16_t tunnelPort = 7843;
    // The windows and the tray item; none: the run is headless, for this reason (logged at launch).
    std::shared_ptr<ShellView> shell;
    std::optional<std::string> headlessReason;
    // Quits the way SIGTERM does (the engine's teardown, then the end of the process).
    std::function<void()> quit;
    // The running package and how programs are opened; none: login item, relaunches and the move
    // into Applications have no package to work with.
    std::optional<HostPackage> package;
    // This process's id and user (the hand-over's helper waits for the one and names the other's agent).
    int32_t pid = 0;
    uint32_t uid = 0;
    // Where the updater fetches its feed and archives; none: the host's shared HTTPS session.
    std::shared_ptr<HttpsSession> updateHttps;
    // "--check-updates": the updater checks once the host has launched.
    bool checkUpdatesAtLaunch = false;
    // How the cloud service is reached; none: the host's shared HTTPS session.
    std::shared_ptr<HttpsSession> cloudHttps;
    // The owner's iCloud key-value store; none: no iCloud account on this Mac.
    std::shared_ptr<platform::KeyValueStore> iCloud;
    // The stand-in store's shared folder: while it is missing the Mac counts as
    // signed out of iCloud; once there it is watched for other writers' changes.
    std::optional<std::filesystem::path> iCloudFolder;
    // Writes the configuration file; unset: `AppConfig::save`.
    std::function<std::optional<AppConfig::Error>(const AppConfig&)> saveConfig;
    // Restarts the host; true when the restart was set off. Unset: `HostRelaunch::perform`.
    std::function<bool()> relaunchHost;
    // The assistant's suite of user defaults; none: the one in the preferences folder.
    std::shared_ptr<platform::UserDefaults> rodaziSuite;
    // The host's own panels and the screens as its windows see them, for the floating widget; either
    // one none: a normal run has no widget either.
    std::shared_ptr<platform::Panels> panels;
    std::shared_ptr<platform::Screens> screens;
    // A first run on the stand-in Mac, with no cloud service to hand over an account, installs the
    // package's stand-in runtime before the engine starts, so that the assistant answers at once.
    bool standInRuntimeAtFirstRun = false;
  };

  // What the owner reads when the host token cannot be replaced.
  static constexpr std::string_view tokenFromEnvironmentText =
      "This host reads its token from CORVANE_TOKEN. Change it there.";
  static constexpr std::string_view settingsNotLoadedText = "The settings are not loaded yet. Try again in a moment.";
  static constexpr std::string_view tokenNotSavedText = "The new token could not be saved, so nothing changed.";
  static constexpr std::string_view tokenNoRestartText =
      "The new token is saved, but Wendrel Host did not restart. Quit it and open it again to finish.";
  static constexpr std::string_view accountRemovedText =
      "This Wendrel account was deleted or its token was revoked. Sign in again from the app.";
  static constexpr std::string_view newDeviceTitle = "New device on Wendrel Relay";
  static constexpr std::chrono::seconds iCloudEvery{20};
  // The account, usage and models shown in the assistant's settings are asked for again this often.
  static constexpr std::chrono::seconds cloudStatusEvery{900};
  // Where the owner approves the awake helper.
  static constexpr std::string_view loginItemsSettingsURL =
      "x-apple.systempreferences:com.apple.LoginItems-Settings.extension";
  static constexpr std::chrono::seconds checkAfterTunnelStart{3};

  static std::shared_ptr<AppDelegate> make(Setup setup);

  // The launch sequence; runs once. A configuration that cannot be loaded is
  // logged and ends the application with status 1 before any engine exists.
  void didFinishLaunching();
  // Quitting: the engine stops and its teardown returns the windows a run
  // resized or parked; `done` runs once that is over (at once without an engine).
  void willTerminate(std::function<void()> done);
  // The watchdog over the main queue and the engine's job chain, started at
  // launch once the runner exists; nothing before that.
  std::shared_ptr<HangWatchdog> hangWatchdog() const { return hangWatchdog_; }
  // The synchronous give-back at the very end of quitting.
  void restoreAdaptedWindowsNow();

  // "Quit Vorn Host" (set before the launch).
  void setQuit(std::function<void()> quit) { setup_.quit = std::move(quit); }

  std::shared_ptr<EngineRunner> runner() const { return runner_; }
  std::shared_ptr<LidAwakeController> lidAwake() const { return lidAwake_; }
  // The updater of a normal run (none headless).
  std::shared_ptr<Updater> updater() const { return updater_; }
  // "Check for updates…" and a second copy's request. A build without an update feed says so in a window.
  void checkForUpdates();
  // The engine's status as the menu bar and the window show it.
  EngineStatus shownStatus(EngineStatus status) const;
  // "Install updates automatically".
  void toggleAutoUpdates();
  const std::optional<AppConfig>& config() const { return config_; }

  // A device proved the owner's Mac password: it may unlock the Mac from now on
  // when it is a paired device.
  void grantUnlock(const UnlockGrant& grant);
  // A device authenticated with its id.
  void deviceSeen(const std::string& deviceId, const std::optional<std::string>& name, bool proven);
  // The owner removed a device: its record and its place in the list go, with any unlock right.
  void forgetPairedDevice(const std::string& deviceId);

  static std::string launchLine(bool screenRecording, bool accessibility, bool fullDiskAccess);

  // The shell: headless when CORVANE_HEADLESS is exactly "1" or there is no view.
  bool headless() const { return headless_; }
  ActivationPolicy activationPolicy() const { return policy_; }
  const StatusMenu& statusMenu() const { return menu_; }
  // The engine's status: the status line and the in-use sync.
  void show(const EngineStatus& status);
  // The engine's tab list.
  void updateTabs(int64_t active, std::vector<TabInfo> items);
  // Recomputes the menu-bar state; logs and redraws only when it changed.
  void syncInUse();
  void syncStatusIcon();
  // The menu's setup warning, from the host window's model or, without one, the launch's grants.
  void syncSetupSignal();
  // The connected devices' lines for this opening of the menu.
  std::vector<std::string> listDevices();
  // The ids of the devices connected now, as the engine's roster tells them.
  std::set<std::string> connectedDeviceIds() const;
  // The pairing link onto the Mac's pasteboard and the desktop's clipboard; nothing without a link.
  void copyLink();
  // "Open Vorn Host", a reopen and a second copy's open request: the host
  // window, made on first use, refreshed and brought in front.
  void openDashboard();
  // The updater held an update back while devices are connected, or let it go.
  void deferralChanged(bool held);
  // The Terminal submenu of this opening, and its actions on the current engine.
  std::vector<TerminalMenuEntry> terminalEntries();
  void terminalAction(const TerminalMenuEntry& entry);
  // The check mark of "Open at login" follows the login agent's registration.
  void syncLoginState();
  // The alert for a failed "Open at login", "Show in Finder" revealing duplicate copies.
  void presentLoginItemError(const LoginItemError& error);
  // The first-run hint at the tray item; without one, back to the accessory policy.
  void showMenuBarHint();

  // "Open at login": switches the login agent, logs, shows a failure, then hands over.
  void toggleLogin();
  // Right after the login item went on: the running host goes to its agent unless a device mirrors.
  void handOverAfterEnablingLogin();
  // At a launch not made by the agent: a job file changed by an update is registered again.
  void refreshLoginItemIfNeeded();
  // The host started anew from its package; this one ends only when the new start was set off.
  // False when it could not be, and this host keeps running.
  bool restartApp();
  // The devices' links close saying the host starts again, so that they wait for it instead of
  // taking the Mac for asleep or gone.
  void disconnectForRestart();
  void quitAndReopen();
  // While the onboarding waits for a restart to use new permissions: the host
  // restarts itself 1.5 s later, unless by then the window closed, the stage
  // moved or someone started mirroring.
  static constexpr HostClock::duration reopenDelay = std::chrono::milliseconds(1500);
  // A restart that could not be set off is tried again, by the refreshes, no sooner than this.
  static constexpr HostClock::duration reopenRetryDelay = std::chrono::seconds(10);
  void reopenIfNeeded();
  bool reopensNow() const;
  bool isReopening() const { return isReopening_; }
  // After the assistant was installed: a restart, held while someone mirrors a window.
  void relaunchForRodazi();
  bool rodaziRelaunchPending() const { return rodaziRelaunchPending_; }
  // A running host on an install disk or translocated offers to move into Applications.
  void offerMoveToApplicationsIfNeeded();
  // A device is connected and a tab is open.
  bool someoneIsMirroring() const;

  // ---- The floating widget and the assistant's arrow (none headless or without panels).
  static constexpr std::string_view arrowProbeKey = "VornArrowProbe";
  std::shared_ptr<FloatingWidgetController> widget() const { return widget_; }
  std::shared_ptr<RodaziPointerOverlay> pointerOverlay() const { return pointerOverlay_; }
  // A test of the arrow through the runner's pointer callback: a move at the main screen's centre
  // 2 s from now, a click 1.2 s later, the arrow gone 8 s after the move.
  void probeArrow();
  // The widget's bring-back button: every mirrored window and every window off screen back on the Mac.
  void bringBackWindows();

  // ---- The host token and the owner's account.
  // A new host token, saved, published in iCloud, then a restart; nothing on
  // success, else the sentence for the owner.
  std::optional<std::string> changeToken();
  // The stored account token applied to the running host (engine, tunnel, watch).
  void applyCloudToken();
  // A device handed over the owner's account token.
  void accountArrived(const std::string& token, const std::optional<std::string>& label);
  // The owner's account as the cloud service last answered it (none: no account), for the devices.
  void noteOwnerAccount(const VornCloudAccount* account);
  // A forgotten device's tunnel keys leave the account's relay registration, one after another.
  void forgetRelayKeys(const std::vector<std::string>& keys);
  // A device reached the host through the tunnel for the first time: a push to the owner.
  void newDeviceNotice(const std::string& deviceName);
  std::shared_ptr<PushRelay> pushRelay() const { return pushRelay_; }
  std::shared_ptr<ActivityRelay> activityRelay() const { return activityRelay_; }
  // The account watch of a normal run (none headless).
  std::shared_ptr<RodaziAccessWatch> accessWatch() const { return accessWatch_; }
  // Why the account cannot be used, for the owner (the account was removed); nothing when fine.
  const std::optional<std::string>& cloudProblem() const { return cloudProblem_; }
  // Whether an assistant install waits for the cloud's next answer.
  bool installAfterCloudAnswer() const { return installAfterCloudAnswer_; }

  // ---- The assistant on this Mac.
  // Her installers from the package's runtime, the setup state devices see, the restage of an
  // instance another build left; once, at launch.
  void attachInstaller();
  // Installs the stand-in runtime on a first run that asks for it; her new command, once saved.
  std::optional<std::string> installStandInRuntimeAtFirstRun(const AppConfig& config);
  // The local model stage in the background, where the owner wants it and it is out of date.
  void startVevudaroIfWanted();
  bool onAppleSilicon() const;
  // An account arrived on a Mac without her instance: the install starts.
  void installIfMissing();
  // Her install completed: config.json points at its launcher, then the host restarts.
  void rodaziInstalled(const RodaziInstance& instance);
  // What her app is handed at start; none without a configuration or a token.
  std::optional<MacRodaziLink> macRodaziLink() const;
  // Whether her orb runs on this Mac, told to the runner (and so to the devices).
  void publishRodaziMacOrb();
  // A device switched her app on or off.
  void rodaziOnMacFromDevice(bool on);
  std::shared_ptr<MacRodaziLauncher> macRodazi() const { return macRodazi_; }
  std::shared_ptr<RetentionScheduler> retention() const { return retention_; }
  std::shared_ptr<RodaziInstaller> installer() const { return installer_; }
  std::shared_ptr<VevudaroInstaller> vevudaro() const { return vevudaro_; }
  std::shared_ptr<SkillsService> skillsService() const { return skills_; }

  // ---- The host window's model.
  // The model, made and wired on first need; none while no configuration is loaded.
  std::shared_ptr<DashboardModel> ensureDashboardModel();
  std::shared_ptr<DashboardModel> dashboardModel() const { return dashboardModel_; }
  // The host's state copied into the model, then the model's own refresh and the follow-ups.
  void refreshDashboard();
  // Marks onboarding finished once.
  void finishOnboarding();
  // The host window is closing: the refresh stops, pairing follows next turn,
  // and the host goes back to the menu bar unless this finishes the onboarding.
  void windowWillClose();
  // The host window's look and size limits for the mode the model shows; resized and centred only when its size differs.
  void syncWindowSize();
  // The model refreshed every 2 s while the host window is open.
  static constexpr std::chrono::seconds dashboardRefreshEvery{2};
  bool dashboardRefreshing() const { return permissionsTimer_ != nullptr; }
  // The assistant settings model (its account status), made on first need.
  std::shared_ptr<RodaziModel> ensureRodaziModel();
  // The assistant section's choices, kept in config.json.
  void saveAgentToolsets(const std::vector<std::string>& names);
  void saveScriptPolicies(const std::map<std::string, std::string>& policies);
  // A copy of the configuration changed and saved; false (and logged) when it could not be saved.
  bool saveRodaziChoice(const std::function<void(AppConfig&)>& change, const std::string& what);
  // A trusted device forgotten: its tunnel keys leave the account, the trust
  // book forgets it, its connections close; the book as it now stands.
  TrustedDevices forgetTrusted(const std::string& deviceId);

  // ---- Pairing by the code on the Mac's screen.
  static constexpr std::chrono::seconds pairingRenewal{120};
  static constexpr std::string_view pairingUnavailableLine =
      "pareamento pelo código indisponível · precisa do motor no ar com TLS ligado";
  // Whether a pairing secret must be open in the engine now.
  bool wantsPairing() const;
  // Starts pairing (a fresh secret, renewed every 120 s) or stops it, to match `wantsPairing`.
  void syncPairing();
  // Draws a secret and opens it in the engine; false without an engine or without TLS.
  bool openPairingWindow();
  // Ends the renewal and closes the engine's pairing.
  void stopPairing();
  // Opens the pairing window, or brings the open one forward.
  void openPairingPanel();
  void pairingPanelClosed();
  // A device completed pairing by the code.
  void pairingUsed();
  // A new device on the local network asked to pair.
  void pairingRequested();
  bool pairingRenewing() const { return pairingTimer_ != nullptr; }
  bool pairingPanelOpen() const { return pairingPanel_; }

  // ---- The iCloud pairing entry.
  void publishICloud();
  void removeICloudGhosts(std::optional<std::string_view> trigger);
  void refreshICloudPeers();
  const ICloudPublication& iCloudPublication() const { return iCloud_; }
  // The owner's other Macs and devices as last read from the store.
  const std::vector<ICloudPeer>& iCloudPeers() const { return iCloudPeers_; }
  const std::vector<ICloudDevice>& iCloudDevices() const { return iCloudDevices_; }

 private:
  explicit AppDelegate(Setup setup) : setup_(std::move(setup)) {}
  void log(const std::string& line) const;
  void importCloudToken() const;
  void startHangWatchdog();
  void wireLidAwake(EngineRunner& runner);
  void wireShellEvents(EngineRunner& runner);
  void wireWidgetEvents(EngineRunner& runner);
  void installStatusItem();
  void makeWidget();
  void makePointerOverlay();
  // The widget follows the tab list and who drives; the free-mode flag follows the engine's mode.
  void updateWidget();
  void openWindowAtLaunch();
  bool reopenWindowAfterRestart();
  LoginContext loginContext() const;
  RelaunchContext relaunchContext() const;
  // Ends the application the way "Quit" does, 0.2 s from now.
  void terminateSoon();
  void refreshView();
  // The addresses devices are offered now (the configuration must be loaded).
  std::vector<std::string> offeredHosts() const;
  // The pairing link over them; none without a configuration or an address.
  std::optional<std::string> pairingLink() const;
  // Posts `fn` to the application's queue, holding the delegate weakly.
  template <class F>
  auto onMain(F fn);

  Setup setup_;
  std::optional<AppConfig> config_;
  // The device ids the list of devices holds or has promised room to; the
  // engine asks it on its own threads, before the list itself is written.
  struct DeviceRoom;
  std::shared_ptr<DeviceRoom> deviceRoom_;
  std::shared_ptr<EngineRunner> runner_;
  // The announcer the engines publish through: its state decides whether the local name is offered.
  std::shared_ptr<ServiceAdvertiser> advertiser_;
  std::shared_ptr<HangWatchdog> hangWatchdog_;
  std::shared_ptr<LidAwakeController> lidAwake_;
  std::shared_ptr<Updater> updater_;
  void startUpdater();
  CloudAccess cloudAccess() const;
  std::shared_ptr<platform::SecretStore> keychain() const;
  std::string macName() const;
  void makeRelays(EngineRunner& runner);
  void startAccessWatch(EngineRunner& runner);
  void startICloud();
  std::optional<std::string> iCloudMachine();
  std::optional<AppConfig::Error> saveConfig(const AppConfig& config) const;

  std::shared_ptr<PushRelay> pushRelay_;
  std::shared_ptr<ActivityRelay> activityRelay_;
  std::shared_ptr<RodaziAccessWatch> accessWatch_;
  bool installAfterCloudAnswer_ = false;
  std::optional<std::string> cloudProblem_;
  ICloudPublication iCloud_;
  std::optional<std::optional<std::string>> iCloudMachine_;
  std::shared_ptr<Scheduled> iCloudTimer_;
  std::shared_ptr<Scheduled> cloudTimer_;
  std::optional<uint64_t> iCloudObserver_;
  std::shared_ptr<FolderEventStream> iCloudWatch_;
  void armICloudTimer();
  void armCloudTimer();
  void observeICloud();
  void watchICloudFolder();
  bool iCloudSignedIn() const;
  // The account's relays were offered to the tunnel.
  void relaysGranted(const std::vector<TunnelRelay>& relays);
  std::vector<ICloudPeer> iCloudPeers_;
  std::vector<ICloudDevice> iCloudDevices_;
  bool launched_ = false;
  bool headless_ = true;
  bool isLoginLaunch_ = false;
  bool srAtLaunch_ = false;
  bool axAtLaunch_ = false;
  ActivationPolicy policy_ = ActivationPolicy::prohibited;
  StatusMenu menu_;
  UpdateCheck updateCheck_ = UpdateCheck::never;
  bool terminating_ = false;
  bool rodaziRelaunchPending_ = false;
  bool isReopening_ = false;
  std::optional<HostClock::time_point> reopenRetryAt_;
  std::shared_ptr<Scheduled> rodaziRelaunchTimer_;
  std::shared_ptr<DashboardModel> dashboardModel_;
  std::shared_ptr<RodaziModel> rodaziModel_;
  // The model's account answers, passed on as the account id devices are told.
  ObservationRegistrar::Observation accountAnswers_;
  std::optional<bool> lastShowsOnboarding_;
  // While set, the host window's model is refreshed at each firing.
  std::shared_ptr<Scheduled> permissionsTimer_;
  void startPermissionsTimer();
  HostWindowActions hostWindowActions();
  // While set, pairing runs and the secret is replaced at each firing.
  std::shared_ptr<Scheduled> pairingTimer_;
  void armPairingTimer();
  bool pairingPanel_ = false;
  bool pairingUnavailableNoted_ = false;
  std::shared_ptr<FloatingWidgetController> widget_;
  std::shared_ptr<RodaziPointerOverlay> pointerOverlay_;

  void wireRodaziEvents(EngineRunner& runner);
  template <class T>
  std::function<void(const T&)> toModel(void (*apply)(RodaziModel&, T));
  std::shared_ptr<SkillsService> makeSkillsService(const RodaziInstance& instance);
  void loadVoiceprint();
  bool hasStoredAccount() const;
  void startRetention();
  void makeMacRodazi();
  std::shared_ptr<MacRodaziLauncher> macRodazi_;
  std::shared_ptr<RetentionScheduler> retention_;
  std::shared_ptr<RodaziInstaller> installer_;
  std::shared_ptr<VevudaroInstaller> vevudaro_;
  std::shared_ptr<SkillsService> skills_;
};

}  // namespace corvane
