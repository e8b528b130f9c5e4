#pragma once
// Pairing by code from the device: find the Mac that announces the code's
// pair id on the local network, open a TLS WebSocket to it, run the proof
// exchange, and hand back the Mac's grant. Finding and exchanging each run
// under their own 10 s limit.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Pairing/VornPairing.h"
#include "TethraKit/Pairing/PairingSuspend.h"
#include "TethraKit/Pairing/VornPairingSocket.h"
#include "platform/ServiceDiscovery.h"

namespace tethra {

namespace VornDeadline {
struct Passed {};
// Counts the device's sleep: a search begun before a sleep ends on time after it.
inline boost::asio::awaitable<Passed> sleeper(corvane::HostClock::duration limit) {
  co_await corvane::afterCountingSleep(limit);
  co_return Passed{};
}
// Races the operation against that timer: the first to finish
// decides, the loser is cancelled, and both have ended before this returns.
// The timer winning gives `failing`.
template <class T>
boost::asio::awaitable<VornPairingResult<T>> within(corvane::HostClock::duration limit, VornPairingError failing,
                                                   boost::asio::awaitable<VornPairingResult<T>> operation) {
  using namespace boost::asio::experimental::awaitable_operators;
  auto timer = sleeper(limit);
  auto race = std::move(operation) || std::move(timer);
  // The race's variant holds the operation's own alternatives (or its whole
  // result) beside the timer's.
  auto first = co_await std::move(race);
  co_return std::visit(
      [&failing](auto&& v) -> VornPairingResult<T> {
        if constexpr (std::is_same_v<std::decay_t<decltype(v)>, Passed>) return failing;
        else return VornPairingResult<T>(std::forward<decltype(v)>(v));
      },
      std::move(first));
}
}  // namespace VornDeadline

// Watches the network for Macs announcing a pair id, and answers lookups.
class VornMacBrowser : public std::enable_shared_from_this<VornMacBrowser> {
 public:
  using Log = std::function<void(const std::string&)>;
  static std::shared_ptr<VornMacBrowser> make(std::shared_ptr<platform::ServiceDiscovery> discovery, Log log);

  // Starts browsing; nothing when already browsing.
  void start();
  // Stops browsing, forgets what was found and fails every waiting lookup with a cancellation.
  void stop();
  // The service announcing the pair id (matched without regard to case):
  // at once when already seen, else when a result set first carries it.
  boost::asio::awaitable<VornPairingResult<platform::DiscoveredService>> endpoint(std::string pairId);

  bool browsing() const;
  std::size_t waiting() const;
  std::map<std::string, platform::DiscoveredService> found() const;

 private:
  VornMacBrowser(std::shared_ptr<platform::ServiceDiscovery> discovery, Log log);
  void update(const std::vector<platform::DiscoveredService>& results);

  struct Waiter {
    std::string pairId;  // lower-cased
    std::shared_ptr<PairingResume<platform::DiscoveredService>> resume;
  };
  std::shared_ptr<platform::ServiceDiscovery> discovery_;
  Log log_;
  mutable std::mutex lock_;  // guards the three below
  std::shared_ptr<platform::ServiceBrowse> browse_;
  std::map<std::string, platform::DiscoveredService> found_;
  std::map<uint64_t, Waiter> waiters_;
  uint64_t nextKey_ = 0;
};

class VornPairingClient {
 public:
  using Log = std::function<void(const std::string&)>;
  static constexpr corvane::HostClock::duration findTimeout = std::chrono::seconds(10);
  static constexpr corvane::HostClock::duration exchangeTimeout = std::chrono::seconds(10);

  // `log` defaults to the kit's log.
  explicit VornPairingClient(std::shared_ptr<platform::ServiceDiscovery> discovery, Log log = nullptr);

  VornMacBrowser& browser() { return *browser_; }
  void start() { browser_->start(); }
  void stop() { browser_->stop(); }

  // The whole flow, on the calling coroutine's executor. Pairing errors are
  // logged; a cancellation is not. The browser keeps running afterwards.
  boost::asio::awaitable<VornPairingResult<VornPairingGrant>> pair(corvane::VornPairingSecret secret);

 private:
  boost::asio::awaitable<VornPairingResult<VornPairingGrant>> exchange(platform::DiscoveredService service,
                                                                       corvane::VornPairingSecret secret);
  std::shared_ptr<platform::ServiceDiscovery> discovery_;
  Log log_;
  std::shared_ptr<VornMacBrowser> browser_;
};

}  // namespace tethra
