#include "TethraKit/Pairing/VornPairingClient.h"

#include <boost/asio/this_coro.hpp>

#include "CorvaneCore/Pairing/TextTools.h"
#include "TethraKit/Log/ViewerLog.h"

namespace tethra {

namespace asio = boost::asio;
using platform::DiscoveredService;

std::shared_ptr<VornMacBrowser> VornMacBrowser::make(std::shared_ptr<platform::ServiceDiscovery> discovery, Log log) {
  return std::shared_ptr<VornMacBrowser>(new VornMacBrowser(std::move(discovery), std::move(log)));
}

VornMacBrowser::VornMacBrowser(std::shared_ptr<platform::ServiceDiscovery> discovery, Log log)
    : discovery_(std::move(discovery)), log_(std::move(log)) {}

void VornMacBrowser::start() {
  std::shared_ptr<platform::ServiceBrowse> made;
  {
    std::lock_guard lock(lock_);
    if (browse_ || !discovery_) return;
    std::weak_ptr<VornMacBrowser> weak = weak_from_this();
    auto log = log_;
    browse_ = discovery_->browse(
        std::string(VornPairingBrowse::serviceType),
        [weak](const std::vector<DiscoveredService>& results) {
          if (auto self = weak.lock()) self->update(results);
        },
        [log](const std::string& state, const std::string& error) {
          if (!log) return;
          if (state == "failed") log(std::string(pairingLogPrefix) + "busca Bonjour falhou · " + error);
          else if (state == "waiting") log(std::string(pairingLogPrefix) + "busca Bonjour esperando · " + error);
        });
    made = browse_;
  }
  // Started outside the lock: the first results may arrive before start returns.
  made->start();
}

void VornMacBrowser::stop() {
  std::shared_ptr<platform::ServiceBrowse> browse;
  std::map<uint64_t, Waiter> waiters;
  {
    std::lock_guard lock(lock_);
    browse = std::move(browse_);
    browse_.reset();
    found_.clear();
    waiters = std::move(waiters_);
    waiters_.clear();
  }
  if (browse) browse->cancel();
  for (auto& [key, w] : waiters) w.resume->resume(std::nullopt);
}

void VornMacBrowser::update(const std::vector<DiscoveredService>& results) {
  std::map<std::string, DiscoveredService> now;
  for (const auto& r : results) {
    if (!r.txt) continue;
    auto pid = r.txt->find(std::string(VornPairingBrowse::pairIdKey));
    if (pid == r.txt->end()) continue;
    // The first service met with an id keeps it.
    now.emplace(corvane::TextTools::lowered(pid->second), r);
  }
  std::vector<std::pair<std::shared_ptr<PairingResume<DiscoveredService>>, DiscoveredService>> matched;
  {
    std::lock_guard lock(lock_);
    if (!browse_) return;  // a late report of a stopped browse
    found_ = std::move(now);
    for (auto it = waiters_.begin(); it != waiters_.end();) {
      auto hit = found_.find(it->second.pairId);
      if (hit == found_.end()) {
        ++it;
        continue;
      }
      matched.emplace_back(it->second.resume, hit->second);
      it = waiters_.erase(it);
    }
  }
  for (auto& [resume, service] : matched) resume->resume(service);
}

asio::awaitable<VornPairingResult<DiscoveredService>> VornMacBrowser::endpoint(std::string pairId) {
  const std::string id = corvane::TextTools::lowered(pairId);
  auto cs = co_await asio::this_coro::cancellation_state;
  if (cs.cancelled() != asio::cancellation_type::none) co_return VornPairingCancelled{};
  std::weak_ptr<VornMacBrowser> weak = weak_from_this();
  std::function<void(std::shared_ptr<PairingResume<DiscoveredService>>)> begin =
      [weak, id](std::shared_ptr<PairingResume<DiscoveredService>> resume) {
        auto self = weak.lock();
        if (!self) {
          resume->resume(std::nullopt);
          return;
        }
        std::optional<DiscoveredService> known;
        {
          std::lock_guard lock(self->lock_);
          if (auto it = self->found_.find(id); it != self->found_.end()) {
            known = it->second;
          } else {
            const uint64_t key = self->nextKey_++;
            self->waiters_[key] = Waiter{id, resume};
            // A cancelled lookup leaves the table before it is resumed.
            resume->onCancel = [weak, key] {
              if (auto s = weak.lock()) {
                std::lock_guard l(s->lock_);
                s->waiters_.erase(key);
              }
            };
          }
        }
        if (known) resume->resume(known);
      };
  auto waiting = suspendPairing<DiscoveredService>(std::move(begin));
  auto service = co_await std::move(waiting);
  if (!service) co_return VornPairingCancelled{};
  co_return *service;
}

bool VornMacBrowser::browsing() const {
  std::lock_guard lock(lock_);
  return browse_ != nullptr;
}

std::size_t VornMacBrowser::waiting() const {
  std::lock_guard lock(lock_);
  return waiters_.size();
}

std::map<std::string, DiscoveredService> VornMacBrowser::found() const {
  std::lock_guard lock(lock_);
  return found_;
}

VornPairingClient::VornPairingClient(std::shared_ptr<platform::ServiceDiscovery> discovery, Log log)
    : discovery_(std::move(discovery)),
      log_(log ? std::move(log) : Log([](const std::string& line) { ViewerLog::log(line); })),
      browser_(VornMacBrowser::make(discovery_, log_)) {}

asio::awaitable<VornPairingResult<VornPairingGrant>> VornPairingClient::exchange(DiscoveredService service,
                                                                                corvane::VornPairingSecret secret) {
  auto resolving = VornPairingAddress::resolve(VornPairingEndpoint::ofService(std::move(service)), *discovery_);
  auto resolved = co_await std::move(resolving);
  if (auto* e = std::get_if<VornPairingError>(&resolved)) co_return *e;
  if (!std::holds_alternative<VornPairingEndpoint>(resolved)) co_return VornPairingCancelled{};
  auto ex = co_await asio::this_coro::executor;
  VornPairingSocket socket(ex, std::get<VornPairingEndpoint>(resolved), log_);
  auto opening = socket.start();
  if (auto failed = co_await std::move(opening)) co_return *failed;
  auto running = VornPairingExchange::run(secret, socket);
  auto outcome = co_await std::move(running);
  // Whatever the outcome, the connection ends with the exchange.
  socket.cancel();
  if (auto* e = std::get_if<VornPairingError>(&outcome)) co_return *e;
  co_return std::get<VornPairingGrant>(std::move(outcome));
}

asio::awaitable<VornPairingResult<VornPairingGrant>> VornPairingClient::pair(corvane::VornPairingSecret secret) {
  auto say = [this](const std::string& line) {
    if (log_) log_(std::string(pairingLogPrefix) + line);
  };
  browser_->start();
  auto lookup = browser_->endpoint(secret.pairId());
  auto found = co_await VornDeadline::within<DiscoveredService>(
      findTimeout, VornPairingError::of(VornPairingError::Kind::macNotFound), std::move(lookup));
  if (std::holds_alternative<VornPairingCancelled>(found)) co_return VornPairingCancelled{};
  if (auto* e = std::get_if<VornPairingError>(&found)) {
    say(e->logLabel());
    co_return *e;
  }
  say("Mac achado na rede · trocando provas");
  auto exchanging = exchange(std::get<DiscoveredService>(std::move(found)), secret);
  auto outcome = co_await VornDeadline::within<VornPairingGrant>(
      exchangeTimeout, VornPairingError::of(VornPairingError::Kind::timedOut), std::move(exchanging));
  if (std::holds_alternative<VornPairingCancelled>(outcome)) co_return VornPairingCancelled{};
  if (auto* e = std::get_if<VornPairingError>(&outcome)) {
    say(e->logLabel());
    co_return *e;
  }
  const auto& grant = std::get<VornPairingGrant>(outcome);
  say("aceito por '" + grant.name.value_or(grant.host) + "'");
  co_return grant;
}

}  // namespace tethra
