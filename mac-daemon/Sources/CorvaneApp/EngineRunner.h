#pragma once
// The application's hold on its engine. The runner builds the engine with the
// host's TLS identity and the settings of this run, forwards every engine
// event to a callback the application set once (read at the moment of the
// event, so a handler replaced later is used from then on), passes the
// settings it keeps to each engine it builds, and starts it. When the viewer
// server's port cannot be opened it logs why and tries the whole build again
// 5 s later on the application's queue, as often as needed.
//
// Confined to the application's queue (`main`): `start`, the retry and every
// setting run there. The callbacks it installs on the engine hold it weakly
// and may run on any engine thread.
#include <boost/asio/any_io_executor.hpp>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneApp/AppConfig.h"
#include "CorvaneCore/Agent/IslandPlanner.h"
#include "CorvaneCore/Box.h"
#include "CorvaneCore/Pairing/MacAnnouncement.h"
#include "CorvaneCore/Pairing/VornPairing.h"
#include "CorvaneCore/Services/LidAwake.h"
#include "CorvaneCore/Services/NativeAppAccess.h"
#include "CorvaneEngine/Engine/Engine.h"
#include "CorvaneEngine/Engine/EngineSeams.h"
#include "CorvaneCore/Link/InputTally.h"
#include "CorvaneCore/Pairing/TunnelRelay.h"
#include "VornTunnel/Tunnel/IrohRelaySetting.h"
#include "platform/EventTap.h"

namespace boost::asio {
class io_context;
}

namespace platform {
class LaunchAgents;
class SecretStore;
class UserDefaults;
}  // namespace platform

namespace corvane {

class IrohListener;
class SkillsService;
class TrustBook;
struct OwnerPresence;

class EngineRunner : public std::enable_shared_from_this<EngineRunner> {
 public:
  static constexpr std::chrono::seconds retryAfter{5};
  // What a device asking for a widget credential hears when nobody provides one.
  static constexpr std::string_view noAccountText = "No Wendrel account on this Mac";

  using Log = std::function<void(const std::string&)>;

  // Where the floating widget sits while it is shown (screen points).
  struct WidgetState {
    double x = 0, y = 0, width = 0, height = 0;
    bool expanded = false;
  };

  // The application's handlers. Each may be left empty: the event is dropped.
  struct Callbacks {
    std::function<void(const EngineStatus&)> onStatus;
    std::function<void(int64_t activeTab, const std::vector<TabInfo>&)> onTabs;
    std::function<void(const std::string& deviceId, const std::optional<std::string>& name)> onDeviceSeen;
    std::function<void(const std::string& deviceId, const std::optional<std::string>& name)> onDeviceProven;
    // Whether the list of devices holds, or has room for, this id (asked on an engine thread); unset: yes.
    std::function<bool(const std::string& deviceId)> deviceRoom;
    // Takes a lasting place for a device that proved its key (asked on an engine thread); unset: yes.
    std::function<bool(const std::string& deviceId)> claimDevicePlace;
    std::function<void(const std::string& deviceName)> onTunnelNewDevice;
    // Installed on an engine only when set at the time that engine is built.
    std::function<void()> onHostUpdateRequest;
    std::function<void(bool parked)> onAgentPointerParked;
    std::function<void()> onWidgetStepAside;
    std::function<void(std::function<void()> done)> onWidgetLetThrough;
    std::function<void(const PushDevice&)> onPushDevice;
    std::function<void(AgentEventKind, const std::optional<std::string>&)> onUnattendedAgentEvent;
    std::function<void(const std::string& title, const std::string& text)> onUnattendedRidirirNotice;
    // The assistant's events for the live activity on the owner's devices.
    std::function<void(const IslandEvent&)> onAgentIslandEvent;
    // The assistant's mode changed on a device's request or at a free mode's end.
    std::function<void(const AgentMode&)> onAgentMode;
    // Every activity record of the assistant's standard worker process.
    std::function<void(const AgentActivity&)> onAgentActivity;
    // Every report of the skills service, from the service's own context.
    std::function<void(const SkillsReport&)> onSkillsReport;
    std::function<boost::asio::awaitable<VoiceSessionResult>(std::optional<std::string> language)>
        voiceSessionProvider;
    std::function<boost::asio::awaitable<WidgetCredentialResult>(std::string label)> widgetCredentialProvider;
    std::function<void(const std::optional<OwnerVoiceprint>&)> onVoiceprint;
    std::function<void()> onPairingUsed;
    std::function<void(const std::optional<std::string>&)> onPairRequested;
    std::function<void(bool)> onStayAwakeChanged;
    std::function<void(bool)> onTerminalChanged;
    std::function<void(const std::optional<UnlockGrant>&)> onUnlockSecretStored;
    std::function<void(bool)> onLidAwakeChanged;
    std::function<void(bool)> onLidAwakeWanted;
    std::function<void(const std::string& token, const std::optional<std::string>& label)> onAccountToken;
    std::function<void(bool)> onRodaziMacOrb;
    std::function<void(const std::optional<AgentPointerSighting>&)> onAgentPointer;
    // Who has the Mac changed (the floating widget waits while the owner has it).
    std::function<void(const OwnerPresence&)> onOwnerPresence;
    // The floating widget's place while shown; empty or nothing: hidden.
    std::function<std::optional<WidgetState>()> widgetState;
    // Each time a tunnel listener has been made.
    std::function<void()> onTunnelStarted;
  };

  struct Setup {
    AppConfig config;
    // The engine's settings for this run, already checked.
    DaemonConfig settings;
    // Never empty; the first one names the address in the port-failure line.
    std::vector<std::string> advertisedHosts;
    // The host's folder: Application Support "Vorn" (TLS identity, trusted devices).
    std::filesystem::path folder;
    Log log;
    // What every engine of this run is built with besides its viewer server.
    Engine::Collaborators collaborators;
    std::shared_ptr<ServiceAdvertiser> advertiser;
    // Options kept across rebuilds, read by the application from user defaults.
    bool stayAwake = true;
    // The owner's terminal switch ("vorn.terminal.enabled") and the native features switched off.
    bool terminalEnabled = false;
    NativeAppAccess nativeApps = NativeAppAccess::signup();
    // The Mac's name in the pairing grant and the Bonjour announcement; the
    // process's host name when empty. The version text the hello answer
    // carries (short version and build), and the short version alone, which
    // the announcement carries.
    std::string hostName;
    std::string version;
    std::string shortVersion;
    // The package's build ("?" when it does not say), for the rescue agent.
    std::string build = "?";
    // The owner's lid-closed awake option ("vorn.lidAwake").
    bool lidAwake = false;
    // The host's user defaults (relays, rescue version); none: no tunnel.
    std::shared_ptr<platform::UserDefaults> defaults;
    // The keychain: the account token and the tunnel's identity key; none: no tunnel.
    std::shared_ptr<platform::SecretStore> keychain;
    // Launch agents (the host's own and the rescue agent); none: no rescue route.
    std::shared_ptr<platform::LaunchAgents> agents;
    // Where the tunnel binds.
    std::string tunnelHost = "0.0.0.0";
    uint16_t tunnelPort = 7843;
    // Called with each new listener before it starts (tests: relay stand-ins).
    std::function<void(IrohListener&)> prepareListener;
    // Whether this process may listen to the Mac's input; unset: it may when there is an event tap.
    std::function<bool()> mayListenToInput;
    // The host's skills service, attached to every engine once it exists; none: no skills are kept.
    std::shared_ptr<SkillsService> skills;
  };

  // `main` is the application's queue; engines run on `ctx`.
  static std::shared_ptr<EngineRunner> make(boost::asio::io_context& ctx, boost::asio::any_io_executor main,
                                            Setup setup);
  ~EngineRunner();
  EngineRunner(const EngineRunner&) = delete;
  EngineRunner& operator=(const EngineRunner&) = delete;

  // The first attempt; called once, after the callbacks are set.
  void start();

  // The running engine; nothing until an attempt succeeded.
  std::shared_ptr<Engine> engine() const { return engine_.get(); }
  // The fingerprint of the TLS identity the last attempt loaded.
  std::optional<std::string> tlsFingerprint() const { return tlsFingerprint_.get(); }
  const std::shared_ptr<TrustBook>& trustBook() const { return trustBook_; }
  const AppConfig& config() const { return setup_.config; }

  // Kept here and passed to every engine built later; an engine that runs
  // receives the value at once.
  void setStayAwake(bool on);
  bool stayAwake() const { return stayAwake_.get(); }
  // Device id to device key of the devices allowed to unlock the Mac.
  void setUnlockDevices(std::map<std::string, std::string> devices);
  std::map<std::string, std::string> unlockDevices() const { return unlockDevices_.get(); }
  // Whether the Mac holds the owner's account (devices see it in the setup state),
  // given to the engine that runs and to every engine built later.
  void setAssistantAccount(bool signedIn);
  void setTerminalEnabled(bool on);
  bool terminalEnabled() const { return terminalEnabled_.get(); }
  void setLidAwake(bool on);
  bool lidAwake() const { return lid_.get().option; }
  void setLidSupported(bool supported);
  bool lidSupported() const { return lid_.get().supported; }
  // The awake helper's last report, kept with the current option.
  void setLidAwakeStatus(LidHelperStatus helper, bool active, std::optional<std::string> reason);
  LidAwakeState lidStatus() const { return lid_.get().status; }
  void setNativeApps(NativeAppAccess access);
  NativeAppAccess nativeApps() const { return nativeApps_.get(); }
  // The Mac is reachable from away (part of the setup state devices see).
  void setRodaziAway(bool away);
  // Whether the assistant's orb runs on this Mac; nothing when it cannot be told.
  void setRodaziMacOrb(std::optional<bool> on);
  // The owner's account as the cloud service last named it; none without an account.
  void setOwnerAccount(OwnerAccount owner);
  OwnerAccount ownerAccount() const { return ownerAccount_.get(); }
  // Devices for which the assistant is hidden; kept for every later engine.
  void setRodaziHidden(std::set<std::string> devices);
  std::set<std::string> rodaziHidden() const { return rodaziHidden_.get(); }

  // The tunnel. `applyIroh` starts a listener when every condition holds;
  // `restartIroh` stops the running one and starts anew (ignored during a restart).
  static constexpr std::chrono::seconds tunnelRetry{30};
  void applyIroh();
  void restartIroh();
  bool tunnelBusy() const;
  std::optional<IrohAdvert> tunnelAdvert() const;
  bool tunnelOnRelay() const;
  std::shared_ptr<IrohListener> iroh() const { return iroh_.get(); }
  // Writes the rescue agent's setup file and gives its route while the agent is registered.
  std::optional<RescueRoute> prepareRescue(const IrohRelaySetting& relay);

  // The owner's input, watched once per run from the first engine on: each
  // event the Mac receives is counted (the host's own apart, the owner's with
  // its origin) and the tally is logged and started over every 5 s.
  static constexpr std::chrono::seconds tallyEvery{5};
  static std::string_view kindName(platform::EventType type);
  // "sistema" for pid 0 or less; the app's name where the Mac knows the
  // process; else the kernel's name; else "processo".
  std::string processName(int64_t pid) const;
  // "<name> (pid N, estado S)".
  std::string origin(const platform::Event& event) const;
  InputTally tally() const { return tally_.get(); }

  // Opens pairing by the code the Mac shows, granting the configured token, the
  // advertised addresses and port and the certificate's fingerprint. False,
  // with nothing done, without an engine or without TLS.
  bool openPairing(const VornPairingSecret& secret);
  // What the Mac announces on the local network (only while TLS is on).
  MacAnnouncement announcement() const;
  std::string hostName() const;

  // Stops the engine (its teardown hands the Mac's windows back) and calls
  // `done` once that teardown has run; at once when no engine runs. A pending
  // retry is cancelled, so no engine is built afterwards.
  void stop(std::function<void()> done);

  Box<Callbacks> callbacks;

  // The TLS lines of the host log.
  static constexpr std::string_view tlsOffLine = "TLS desligado (tls=false no config.json) · WebSocket em claro";
  static constexpr std::string_view noAccountTokenLine =
      "Vorn Cloud: sem token de conta neste Mac · a Rodazi fica sem modelo até ele ser colado no painel";
  static std::string tlsOnLine(std::string_view fingerprint);
  static std::string tlsFailedLine(std::string_view reason);
  static std::string portFailedLine(int64_t port, std::string_view host, std::string_view error);

 private:
  EngineRunner(boost::asio::io_context& ctx, boost::asio::any_io_executor main, Setup setup);
  void attempt();
  void retryLater();
  void install(Engine& engine);
  void apply(Engine& engine);
  void log(const std::string& line) const;
  bool hasAccount() const;
  void watchOwnerInput();
  void count(const platform::Event& event);

  boost::asio::io_context& ctx_;
  boost::asio::any_io_executor main_;
  Setup setup_;
  std::shared_ptr<TrustBook> trustBook_;
  Box<std::shared_ptr<Engine>> engine_;
  Box<std::optional<std::string>> tlsFingerprint_;
  Box<bool> stayAwake_;
  Box<bool> terminalEnabled_;
  Box<NativeAppAccess> nativeApps_;
  Box<std::map<std::string, std::string>> unlockDevices_;
  Box<std::optional<bool>> assistantAccount_;
  struct Lid {
    bool option = false;
    bool supported = false;
    LidAwakeState status;
  };
  Box<Lid> lid_;
  Box<bool> rodaziAway_{false};
  Box<std::optional<bool>> rodaziMacOrb_;
  Box<OwnerAccount> ownerAccount_;
  Box<std::set<std::string>> rodaziHidden_;
  Box<std::shared_ptr<IrohListener>> iroh_;
  Box<bool> restartingIroh_{false};
  Box<InputTally> tally_;
  struct Pending;
  std::unique_ptr<Pending> pending_;
};

}  // namespace corvane
