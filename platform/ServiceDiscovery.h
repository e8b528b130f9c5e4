#pragma once
// Finding services on the local network by DNS-SD type, with their TXT
// records, and resolving one to an IPv4 address and port. Three kinds: the
// Avahi daemon where one runs, a folder registry (owner-only JSON records in
// the folder that VORN_SERVICE_REGISTRY names, which the host writes too, so
// machines without multicast DNS find each other on loopback), and an
// in-memory one that tests script.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Result.h"

namespace platform {

struct DiscoveredService {
  std::string name;
  std::string type;
  std::string domain;
  int interfaceIndex = -1;  // the platform's own number; -1 when it has none
  // The record's keys and values; nothing when the service has no TXT record.
  std::optional<std::map<std::string, std::string>> txt;
  friend bool operator==(const DiscoveredService&, const DiscoveredService&) = default;
};

struct ServiceAddress {
  std::string ipv4;  // dotted text
  uint16_t port = 0;
  friend bool operator==(const ServiceAddress&, const ServiceAddress&) = default;
};

// One running browse. Made stopped; `start` delivers the first result set
// (possibly before it returns); `cancel` ends it, after which nothing is
// delivered. Destroying it cancels it.
class ServiceBrowse {
 public:
  virtual ~ServiceBrowse() = default;
  virtual void start() = 0;
  virtual void cancel() = 0;
};

class ServiceDiscovery {
 public:
  // The complete current set, each time it changes, on a thread of the discovery.
  using Results = std::function<void(const std::vector<DiscoveredService>&)>;
  // The browse cannot go on ("failed") or waits for the network ("waiting"), with why.
  using Problem = std::function<void(const std::string& state, const std::string& error)>;

  virtual ~ServiceDiscovery() = default;
  virtual std::unique_ptr<ServiceBrowse> browse(const std::string& type, Results onResults, Problem onProblem) = 0;
  // The service's IPv4 address and port, once, on a thread of the discovery.
  virtual void resolve(const DiscoveredService& service, Completion<ServiceAddress> done) = 0;
};

// The registry folder named by VORN_SERVICE_REGISTRY, when set and not empty.
std::optional<std::filesystem::path> serviceRegistryFolder();

// The discovery a device uses: the folder registry when VORN_SERVICE_REGISTRY
// is set, else Avahi when its daemon answers, else nothing.
std::shared_ptr<ServiceDiscovery> makeSystemServiceDiscovery(std::string& error);

// Avahi over the system bus; nothing (with why) when no daemon answers.
std::shared_ptr<ServiceDiscovery> makeAvahiServiceDiscovery(std::string& error);

// One announced service as the folder registry keeps it: a file "<name>.json"
// holding {"name", "type", "port", "host" (IPv4 text), "txt"}.
struct RegisteredService {
  std::string name;
  std::string type;
  uint16_t port = 0;
  std::string host = "127.0.0.1";
  std::map<std::string, std::string> txt;
  friend bool operator==(const RegisteredService&, const RegisteredService&) = default;
};

class FolderServiceRegistry final : public ServiceDiscovery {
 public:
  // How often a browse looks at the folder again.
  static constexpr std::chrono::milliseconds rescanEvery{200};

  explicit FolderServiceRegistry(std::filesystem::path folder);
  const std::filesystem::path& folder() const { return folder_; }

  // Writes (or replaces) the record, owner-only; an error text on failure.
  std::optional<std::string> publish(const RegisteredService& service) const;
  void withdraw(const std::string& name) const;
  // Every readable record in the folder, by file name; unreadable ones are skipped.
  std::vector<RegisteredService> records() const;

  std::unique_ptr<ServiceBrowse> browse(const std::string& type, Results onResults, Problem onProblem) override;
  void resolve(const DiscoveredService& service, Completion<ServiceAddress> done) override;

 private:
  std::filesystem::path folder_;
};

// Scripted by tests: the announced services and their addresses. Results are
// delivered on the caller's thread, at `start` and at each `announce`.
class MemoryServiceDiscovery final : public ServiceDiscovery {
 public:
  struct Announced {
    DiscoveredService service;
    std::optional<ServiceAddress> address;  // nothing: resolving fails
  };
  MemoryServiceDiscovery();
  void announce(std::vector<Announced> services);
  // Tells every running browse about a problem.
  void report(const std::string& state, const std::string& error);
  int browsesMade() const;
  int browsesRunning() const;
  int resolutions() const;

  std::unique_ptr<ServiceBrowse> browse(const std::string& type, Results onResults, Problem onProblem) override;
  void resolve(const DiscoveredService& service, Completion<ServiceAddress> done) override;

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace platform
