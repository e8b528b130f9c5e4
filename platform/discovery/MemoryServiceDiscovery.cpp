#include <algorithm>

#include "platform/ServiceDiscovery.h"

namespace platform {

struct MemoryServiceDiscovery::Shared {
  struct Live {
    ServiceDiscovery::Results onResults;
    ServiceDiscovery::Problem onProblem;
  };
  mutable std::mutex mutex;
  std::vector<Announced> services;
  std::map<int, Live> running;
  int made = 0;
  int nextId = 0;
  int resolved = 0;

  std::vector<DiscoveredService> current(const std::string& type) const {
    std::vector<DiscoveredService> out;
    for (const auto& a : services)
      if (a.service.type == type) out.push_back(a.service);
    return out;
  }
};

namespace memory_discovery {

class MemoryBrowse final : public ServiceBrowse {
 public:
  MemoryBrowse(std::shared_ptr<MemoryServiceDiscovery::Shared> shared, std::string type,
               ServiceDiscovery::Results onResults, ServiceDiscovery::Problem onProblem)
      : shared_(std::move(shared)), type_(std::move(type)), onResults_(std::move(onResults)),
        onProblem_(std::move(onProblem)) {}
  ~MemoryBrowse() override { cancel(); }

  void start() override {
    std::vector<DiscoveredService> now;
    {
      std::lock_guard lock(shared_->mutex);
      if (id_ || cancelled_) return;
      id_ = shared_->nextId++;
      auto type = type_;
      auto results = onResults_;
      shared_->running[*id_] = {[type, results](const std::vector<DiscoveredService>& all) {
                                  std::vector<DiscoveredService> mine;
                                  for (const auto& s : all)
                                    if (s.type == type) mine.push_back(s);
                                  if (results) results(mine);
                                },
                                onProblem_};
      now = shared_->current(type_);
    }
    if (onResults_) onResults_(now);
  }
  void cancel() override {
    std::lock_guard lock(shared_->mutex);
    cancelled_ = true;
    if (id_) shared_->running.erase(*id_);
  }

 private:
  std::shared_ptr<MemoryServiceDiscovery::Shared> shared_;
  std::string type_;
  ServiceDiscovery::Results onResults_;
  ServiceDiscovery::Problem onProblem_;
  std::optional<int> id_;
  bool cancelled_ = false;
};

}  // namespace memory_discovery

MemoryServiceDiscovery::MemoryServiceDiscovery() : shared_(std::make_shared<Shared>()) {}

void MemoryServiceDiscovery::announce(std::vector<Announced> services) {
  std::vector<Shared::Live> live;
  std::vector<DiscoveredService> all;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->services = std::move(services);
    for (const auto& [id, l] : shared_->running) live.push_back(l);
    for (const auto& a : shared_->services) all.push_back(a.service);
  }
  for (auto& l : live)
    if (l.onResults) l.onResults(all);
}

void MemoryServiceDiscovery::report(const std::string& state, const std::string& error) {
  std::vector<Shared::Live> live;
  {
    std::lock_guard lock(shared_->mutex);
    for (const auto& [id, l] : shared_->running) live.push_back(l);
  }
  for (auto& l : live)
    if (l.onProblem) l.onProblem(state, error);
}

int MemoryServiceDiscovery::browsesMade() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->made;
}

int MemoryServiceDiscovery::browsesRunning() const {
  std::lock_guard lock(shared_->mutex);
  return static_cast<int>(shared_->running.size());
}

int MemoryServiceDiscovery::resolutions() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->resolved;
}

std::unique_ptr<ServiceBrowse> MemoryServiceDiscovery::browse(const std::string& type, Results onResults,
                                                              Problem onProblem) {
  {
    std::lock_guard lock(shared_->mutex);
    ++shared_->made;
  }
  return std::make_unique<memory_discovery::MemoryBrowse>(shared_, type, std::move(onResults), std::move(onProblem));
}

void MemoryServiceDiscovery::resolve(const DiscoveredService& service, Completion<ServiceAddress> done) {
  std::optional<ServiceAddress> address;
  {
    std::lock_guard lock(shared_->mutex);
    ++shared_->resolved;
    auto it = std::find_if(shared_->services.begin(), shared_->services.end(),
                           [&](const Announced& a) { return a.service == service; });
    if (it != shared_->services.end()) address = it->address;
  }
  if (address) done(*address);
  else done(PlatformError{"MemoryServiceDiscovery", -1, "no address for " + service.name});
}

}  // namespace platform
