#pragma once
// Announces the Mac on the local network through the Avahi daemon (multicast
// DNS, reached over the system D-Bus). One service at a time, named after the
// host; a name taken by another service is replaced by Avahi's alternative
// ("name #2"). When the daemon goes away the announcement is reported
// removed, and it is published again once the daemon is back.
//
// Avahi runs its own event thread and calls us under its lock. None of the
// owner's code runs there: log lines and registration reports are queued and
// handed out, in order, on a delivery thread of this object, so `onRegistration`
// and the log may call `publish` again without deadlocking. Both therefore run
// on that thread, not the caller's, until the advertiser is destroyed.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CorvaneEngine/Server/ServiceAdvertiser.h"

namespace corvane {

class AvahiAdvertiser final : public ServiceAdvertiser, public std::enable_shared_from_this<AvahiAdvertiser> {
 public:
  using Log = std::function<void(const std::string&)>;

  // How many alternative names are tried, in one go, when the name is taken.
  static constexpr int maxNameAttempts = 12;
  // Wait before asking for a new connection when the bus itself is unreachable.
  static constexpr std::chrono::seconds reconnectAfter{10};
  // A TXT entry ("key=value") is one length-prefixed string of at most 255 bytes.
  static constexpr std::size_t maxTxtEntryBytes = 255;

  // Connects to the daemon; nothing (with `error` describing why) when no
  // daemon answers on the system bus. `retryAfter` is the wait between tries
  // while the bus is unreachable (shorter only where a test brings its own bus back).
  static std::shared_ptr<AvahiAdvertiser> make(Log log, std::string& error,
                                               std::chrono::seconds retryAfter = reconnectAfter);
  ~AvahiAdvertiser() override;

  void publish(std::optional<AdvertisedService> service) override;
  // The name the service goes by (empty until it was first placed).
  std::string serviceName() const;

  // The TXT record as the daemon takes it: "key=value" entries in key order.
  // Keys that DNS-SD does not allow (empty, "=", characters outside printable
  // ASCII) and entries longer than 255 bytes are left out and named in `refused`.
  struct TxtRecord {
    std::vector<std::string> entries;
    std::vector<std::string> refused;
  };
  static TxtRecord txtRecord(const std::map<std::string, std::string>& txt);

  struct Impl;

 private:
  explicit AvahiAdvertiser(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The advertiser the host uses: the folder registry when VORN_SERVICE_REGISTRY
// names one; else Avahi when a daemon answers; otherwise one that
// announces nothing (after one log line saying so) and never reports a
// registration, so the host runs on without it.
std::shared_ptr<ServiceAdvertiser> makeSystemAdvertiser(std::function<void(const std::string&)> log);

// Whether the host's announcement can be registered on this machine, for a
// process that announces nothing itself ("--pairing-link"): the same choice
// `makeSystemAdvertiser` makes, so true when VORN_SERVICE_REGISTRY names a
// folder, else when an Avahi daemon answers on the system bus.
bool systemAnnouncementAvailable();

}  // namespace corvane
