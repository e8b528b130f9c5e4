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
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneApp/AppConfig.h"
#include "CorvaneCore/Box.h"
#include "CorvaneCore/Pairing/MacAnnouncement.h"
#include "CorvaneCore/Pairing/VornPairing.h"
#include "CorvaneCore/Services/NativeAppAccess.h"
#include "CorvaneEngine/Engine/Engine.h"

namespace boost::asio {
class io_context;
}

namespace corvane {

class TrustBook;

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
    std::function<void(const std::string& deviceName)> onTunnelNewDevice;
    // Installed on an engine only when set at the time that engine is built.
    std::function<void()> onHostUpdateRequest;
    std::function<void(bool parked)> onAgentPointerParked;
    std::function<void()> onWidgetStepAside;
    std::function<void(std::function<void()> done)> onWidgetLetThrough;
    std::function<void(const PushDevice&)> onPushDevice;
    std::function<void(AgentEventKind, const std::optional<std::string>&)> onUnattendedAgentEvent;
    std::function<void(const std::string& title, const std::string& text)> onUnattendedRidirirNotice;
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
    // The floating widget's place while shown; empty or nothing: hidden.
    std::function<std::optional<WidgetState>()> widgetState;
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
    // process's host name when empty. The version text the announcement carries.
    std::string hostName;
    std::string version;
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
  // The assistant app's account report, given to every engine built later.
  void setAssistantAccount(bool signedIn);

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
  static std::string tlsOnLine(std::string_view fingerprint);
  static std::string tlsFailedLine(std::string_view reason);
  static std::string portFailedLine(int64_t port, std::string_view host, std::string_view error);

 private:
  EngineRunner(boost::asio::io_context& ctx, boost::asio::any_io_executor main, Setup setup);
  void attempt();
  void retryLater();
  void install(Engine& engine);
  void apply(Engine& engine);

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
  struct Pending;
  std::unique_ptr<Pending> pending_;
};

}  // namespace corvane
