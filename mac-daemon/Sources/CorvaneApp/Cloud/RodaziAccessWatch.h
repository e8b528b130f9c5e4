#pragma once
// Keeps the host's account with the cloud service in step with the Mac: once
// a minute, and on demand, it fetches the account, forwards it and its tunnel relays,
// publishes the Mac's tunnel route, registers the trusted devices' keys as
// relay keys, reports the paired devices with their tunnel sessions, forwards
// the account's disabled devices and native-app switches, and reports whether
// the Mac is reachable from away. A token the service refuses removes the
// account. Confined to the application's queue; providers and callbacks are
// set once by the owner before `start`.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "CorvaneApp/Cloud/CloudAccess.h"
#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Link/DeviceSessionLedger.h"
#include "CorvaneCore/Pairing/TunnelRelay.h"
#include "CorvaneCore/Services/NativeAppAccess.h"

namespace corvane {

class RodaziAccessWatch : public std::enable_shared_from_this<RodaziAccessWatch> {
 public:
  using Log = std::function<void(const std::string&)>;
  static constexpr std::chrono::seconds period{60};
  static constexpr std::chrono::seconds republishAfter{600};
  static constexpr std::chrono::seconds keysLast{21600};
  static constexpr std::string_view removedLine =
      "Vorn Cloud: a conta não aceita mais este token · conta removida deste Mac";
  static constexpr std::string_view noRelayKeysLine =
      "Vorn Cloud: esta nuvem ainda não registra chaves de aparelho · tento de novo na próxima partida";

  struct Route {
    std::string pairing;  // the pairing proof of the host's token
    IrohAdvert advert;
  };

  static std::shared_ptr<RodaziAccessWatch> make(boost::asio::any_io_executor main, CloudAccess cloud, Log log);

  std::function<void(const std::vector<TunnelRelay>&)> onRelay;
  // The owner's account of each answer.
  std::function<void(const VornCloudAccount&)> onAccount;
  std::function<void(const std::set<std::string>&)> onHiddenDevices;
  std::function<void(bool away)> onReach;
  std::function<void(const NativeAppAccess&)> onNativeApps;
  std::function<void()> onAccountRemoved;
  // (id, name) of each paired device.
  std::function<std::vector<std::pair<std::string, std::string>>()> pairedDevices;
  std::function<std::vector<std::string>()> connectedDevices;
  std::function<std::map<std::string, TunnelTraffic>()> tunnelTraffic;
  DeviceSessionLedger deviceSessions;
  std::function<std::optional<Route>()> tunnelRoute;
  std::function<std::vector<std::string>()> trustedKeys;
  std::function<bool()> isOnRelay;

  // What this run has done; kept in memory only, so a new start publishes,
  // registers and reports anew.
  std::map<std::string, HostClock::time_point> keysRegisteredAt;
  bool cloudLacksRelayKeys = false;
  std::optional<IrohAdvert> publishedRoute;
  std::optional<HostClock::time_point> publishedAt;  // none: never (the distant past)
  std::optional<bool> reportedReach;

  // Replaces a running loop; the first check runs at once, then one every
  // 60 s after the previous one ended.
  void start();
  // True when the account was fetched.
  boost::asio::awaitable<bool> check();
  // One check now, in its own task; `then` gets its result (false when the watch is gone).
  void checkNow(std::function<void(bool)> then = nullptr);
  void noteConnections();
  // Logs and tells the owner only when the flag differs from the last one reported.
  void report(bool away);
  // The route counts as never published (the account token went away).
  void forgetRoute();

  static std::string publishedLine(const IrohAdvert& advert);

 private:
  RodaziAccessWatch(boost::asio::any_io_executor main, CloudAccess cloud, Log log)
      : main_(std::move(main)), cloud_(std::move(cloud)), log_(std::move(log)) {}
  boost::asio::awaitable<void> publish(const VornCloudClient& client);
  boost::asio::awaitable<void> registerTrustedKeys(const VornCloudClient& client);
  boost::asio::awaitable<void> reportDevices(const VornCloudClient& client, const VornCloudAccount& account);
  static boost::asio::awaitable<void> loop(std::weak_ptr<RodaziAccessWatch> weak, uint64_t generation);
  void log(const std::string& line) const {
    if (log_) log_(line);
  }

  boost::asio::any_io_executor main_;
  CloudAccess cloud_;
  Log log_;
  uint64_t loop_ = 0;
};

}  // namespace corvane
