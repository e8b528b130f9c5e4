#include "CorvaneApp/Cloud/RodaziAccessWatch.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "CorvaneCore/Async.h"

namespace corvane {

std::shared_ptr<RodaziAccessWatch> RodaziAccessWatch::make(boost::asio::any_io_executor main, CloudAccess cloud,
                                                           Log log) {
  return std::shared_ptr<RodaziAccessWatch>(new RodaziAccessWatch(std::move(main), std::move(cloud), std::move(log)));
}

std::string RodaziAccessWatch::publishedLine(const IrohAdvert& advert) {
  return "Vorn Cloud: rota do Vorn Tunnel publicada · " + advert.relay.value_or("sem relay") + " · porta " +
         std::to_string(advert.port);
}

void RodaziAccessWatch::start() {
  const auto generation = ++loop_;
  boost::asio::co_spawn(main_, loop(weak_from_this(), generation), boost::asio::detached);
}

boost::asio::awaitable<void> RodaziAccessWatch::loop(std::weak_ptr<RodaziAccessWatch> weak, uint64_t generation) {
  for (;;) {
    {
      auto self = weak.lock();
      if (!self || self->loop_ != generation) co_return;
      co_await self->check();
    }
    // A loop replaced by a later start ends when its wait is over.
    if (!co_await after(period)) co_return;
  }
}

void RodaziAccessWatch::checkNow(std::function<void(bool)> then) {
  std::weak_ptr<RodaziAccessWatch> weak = weak_from_this();
  auto task = [weak, then]() -> boost::asio::awaitable<void> {
    bool fetched = false;
    if (auto self = weak.lock()) fetched = co_await self->check();
    if (then) then(fetched);
  };
  boost::asio::co_spawn(main_, std::move(task), boost::asio::detached);
}

void RodaziAccessWatch::noteConnections() {
  std::set<std::string> connected;
  if (connectedDevices)
    for (auto& id : connectedDevices()) connected.insert(std::move(id));
  const auto traffic = tunnelTraffic ? tunnelTraffic() : std::map<std::string, TunnelTraffic>{};
  deviceSessions.observe(connected, traffic, HostClock::wallNow());
}

void RodaziAccessWatch::report(bool away) {
  if (reportedReach && *reportedReach == away) return;
  reportedReach = away;
  log(std::string("Vorn Cloud: fora de casa ") + (away ? "pronto" : "ainda não"));
  if (onReach) onReach(away);
}

void RodaziAccessWatch::forgetRoute() {
  publishedRoute.reset();
  publishedAt.reset();
}

boost::asio::awaitable<bool> RodaziAccessWatch::check() {
  auto client = cloud_.client();
  if (!client) co_return false;
  auto self = shared_from_this();
  auto fetched = co_await client->me();
  if (const auto* failure = std::get_if<VornCloudClient::Failure>(&fetched)) {
    if (VornCloudAccountRevocation::shouldForget(*failure)) {
      log(std::string(removedLine));
      report(false);
      if (onAccountRemoved) onAccountRemoved();
    }
    co_return false;
  }
  const auto account = std::get<VornCloudAccount>(std::move(fetched));
  if (onAccount) onAccount(account);
  if (auto relays = account.tunnelRelays(); !relays.empty() && onRelay) onRelay(relays);
  co_await publish(*client);
  co_await registerTrustedKeys(*client);
  co_await reportDevices(*client, account);
  report(publishedRoute.has_value() && isOnRelay && isOnRelay());
  if (onNativeApps) {
    if (account.account.nativeApps) {
      const std::map<std::string, bool, std::less<>> flags(account.account.nativeApps->begin(),
                                                           account.account.nativeApps->end());
      onNativeApps(NativeAppAccess::fromCloud(flags));
    } else {
      onNativeApps(NativeAppAccess::everything());
    }
  }
  co_return true;
}

boost::asio::awaitable<void> RodaziAccessWatch::publish(const VornCloudClient& client) {
  auto route = tunnelRoute ? tunnelRoute() : std::nullopt;
  if (!route) co_return;
  const bool changed = !publishedRoute || *publishedRoute != route->advert;
  const bool stale = !publishedAt || HostClock::now() - *publishedAt > republishAfter;
  if (!changed && !stale) co_return;
  auto pairing = route->pairing;
  auto advert = route->advert;
  auto result = co_await client.publishRoute(std::move(pairing), std::move(advert));
  if (const auto* failure = std::get_if<VornCloudClient::Failure>(&result)) {
    // Nothing recorded, so the next check tries again.
    log("Vorn Cloud: rota do Vorn Tunnel não publicada · " + failure->text());
    co_return;
  }
  publishedRoute = route->advert;
  publishedAt = HostClock::now();
  if (changed) log(publishedLine(route->advert));
}

boost::asio::awaitable<void> RodaziAccessWatch::registerTrustedKeys(const VornCloudClient& client) {
  if (cloudLacksRelayKeys) co_return;
  const auto now = HostClock::now();
  const auto keys = trustedKeys ? trustedKeys() : std::vector<std::string>{};
  for (const auto& key : keys) {
    if (auto it = keysRegisteredAt.find(key); it != keysRegisteredAt.end() && now - it->second <= keysLast) continue;
    auto sent = key;
    auto result = co_await client.registerRelayKey(std::move(sent));
    if (const auto* failure = std::get_if<VornCloudClient::Failure>(&result)) {
      if (failure->kind == VornCloudClient::Failure::Kind::http && failure->status == 404) {
        cloudLacksRelayKeys = true;
        log(std::string(noRelayKeysLine));
      } else {
        log("Vorn Cloud: chave de aparelho não registrada · " + failure->text());
      }
      co_return;
    }
    keysRegisteredAt[key] = now;
  }
}

boost::asio::awaitable<void> RodaziAccessWatch::reportDevices(const VornCloudClient& client,
                                                              const VornCloudAccount& account) {
  auto paired = pairedDevices ? pairedDevices() : std::vector<std::pair<std::string, std::string>>{};
  noteConnections();
  std::set<std::string> ids;
  for (const auto& [id, name] : paired) ids.insert(id);
  auto sessions = deviceSessions.report(ids);
  const auto& disabled = account.disabledDevices;
  std::set<std::string> hidden = disabled ? std::set<std::string>(disabled->begin(), disabled->end())
                                          : std::set<std::string>{};
  if (!paired.empty()) {
    auto reported = sessions;
    auto result = co_await client.reportDevices(std::move(paired), std::move(reported));
    if (const auto* reply = std::get_if<VornCloudDevicesReply>(&result)) {
      if (reply->sessionsRecorded.value_or(false)) deviceSessions.delivered(sessions);
      hidden = std::set<std::string>(reply->disabledDevices.begin(), reply->disabledDevices.end());
    }
  }
  if (onHiddenDevices) onHiddenDevices(hidden);
}

}  // namespace corvane
