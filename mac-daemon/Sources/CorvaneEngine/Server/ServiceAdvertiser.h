#pragma once
// Announcing the Mac on the local network ("_vorn._tcp" with a TXT record).
// The server publishes one service at a time, replaces it at will, and removes
// it by publishing nothing. Implementations report when the network has taken
// the service in (`added`) and when it is gone (`removed`).
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

struct AdvertisedService {
  std::string type;                         // "_vorn._tcp"
  std::map<std::string, std::string> txt;  // keys and values as announced
  uint16_t port = 0;                        // where viewers connect (the listener's port)
  bool operator==(const AdvertisedService&) const = default;
};

class ServiceAdvertiser {
 public:
  virtual ~ServiceAdvertiser() = default;
  // Called with true when a service was added, false when it was removed.
  std::function<void(bool added)> onRegistration;
  virtual void publish(std::optional<AdvertisedService> service) = 0;
  // Whether the network holds the service now: the last report was an add.
  // The pairing addresses offer the Mac's local name only while it does,
  // since nothing else makes that name resolve for a device.
  bool registered() const { return registered_.load(); }

 protected:
  // Every implementation reports through here, so `registered()` follows the reports.
  void reportRegistration(bool added) {
    registered_.store(added);
    if (auto callback = onRegistration) callback(added);
  }

 private:
  std::atomic<bool> registered_{false};
};

// Keeps what was published, for tests and for machines without a
// multicast-DNS daemon; reports each change as registered at once.
class RecordingAdvertiser final : public ServiceAdvertiser {
 public:
  void publish(std::optional<AdvertisedService> service) override {
    bool had;
    {
      std::lock_guard lock(mutex_);
      had = current_.has_value();
      history_.push_back(service);
      current_ = std::move(service);
    }
    if (current().has_value()) reportRegistration(true);
    else if (had) reportRegistration(false);
  }
  std::optional<AdvertisedService> current() const {
    std::lock_guard lock(mutex_);
    return current_;
  }
  std::vector<std::optional<AdvertisedService>> history() const {
    std::lock_guard lock(mutex_);
    return history_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<AdvertisedService> current_;
  std::vector<std::optional<AdvertisedService>> history_;
};

// For a machine where nothing can announce the Mac (no multicast-DNS daemon):
// keeps what the server asked for, so status and tests can read it, but never
// reports a registration, since nothing reached the network.
class OfflineAdvertiser final : public ServiceAdvertiser {
 public:
  void publish(std::optional<AdvertisedService> service) override {
    std::lock_guard lock(mutex_);
    current_ = std::move(service);
  }
  std::optional<AdvertisedService> current() const {
    std::lock_guard lock(mutex_);
    return current_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<AdvertisedService> current_;
};

}  // namespace corvane
