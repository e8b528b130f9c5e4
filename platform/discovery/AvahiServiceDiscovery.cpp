// DNS-SD through the Avahi daemon. Everything Avahi calls runs on its own
// poll thread under its lock; results go to the owner from there, so the
// owner's handlers must not call back into this object.
#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/address.h>
#include <avahi-common/error.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>

#include "platform/ServiceDiscovery.h"

namespace platform {

namespace avahi_discovery {

std::string errorText(int code) {
  const char* t = avahi_strerror(code);
  return t ? t : "erro " + std::to_string(code);
}

// The poll thread and the client, shared by every browse and resolution.
struct Daemon {
  AvahiThreadedPoll* poll = nullptr;
  AvahiClient* client = nullptr;
  ~Daemon() {
    if (poll) avahi_threaded_poll_stop(poll);
    if (client) avahi_client_free(client);
    if (poll) avahi_threaded_poll_free(poll);
  }
  void lock() { avahi_threaded_poll_lock(poll); }
  void unlock() { avahi_threaded_poll_unlock(poll); }
};

class AvahiBrowse final : public ServiceBrowse {
 public:
  AvahiBrowse(std::shared_ptr<Daemon> daemon, std::string type, ServiceDiscovery::Results onResults,
              ServiceDiscovery::Problem onProblem)
      : daemon_(std::move(daemon)), type_(std::move(type)), onResults_(std::move(onResults)),
        onProblem_(std::move(onProblem)) {}
  ~AvahiBrowse() override { cancel(); }

  void start() override {
    daemon_->lock();
    if (!browser_ && !cancelled_) {
      // IPv4 only: the device reaches the Mac by an IPv4 address.
      browser_ = avahi_service_browser_new(daemon_->client, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET, type_.c_str(), nullptr,
                                           AvahiLookupFlags(0), &AvahiBrowse::onBrowse, this);
      if (!browser_ && onProblem_) onProblem_("failed", errorText(avahi_client_errno(daemon_->client)));
    }
    daemon_->unlock();
  }

  void cancel() override {
    daemon_->lock();
    cancelled_ = true;
    for (auto& [key, entry] : entries_)
      if (entry->resolver) avahi_service_resolver_free(entry->resolver);
    entries_.clear();
    if (browser_) avahi_service_browser_free(browser_);
    browser_ = nullptr;
    daemon_->unlock();
  }

 private:
  struct Entry {
    AvahiBrowse* self = nullptr;
    DiscoveredService service;
    AvahiServiceResolver* resolver = nullptr;
  };

  void report() {
    if (cancelled_ || !onResults_) return;
    std::vector<DiscoveredService> all;
    for (const auto& [key, e] : entries_) all.push_back(e->service);
    onResults_(all);
  }

  static void onBrowse(AvahiServiceBrowser*, AvahiIfIndex interface, AvahiProtocol protocol, AvahiBrowserEvent event,
                       const char* name, const char* type, const char* domain, AvahiLookupResultFlags,
                       void* userdata) {
    auto* self = static_cast<AvahiBrowse*>(userdata);
    if (self->cancelled_) return;
    std::string key = std::string(name ? name : "") + "/" + std::to_string(interface) + "/" +
                      std::to_string(protocol);
    switch (event) {
      case AVAHI_BROWSER_NEW: {
        if (self->entries_.count(key)) break;
        auto entry = std::make_unique<Entry>();
        entry->self = self;
        entry->service = DiscoveredService{name ? name : "", type ? type : "", domain ? domain : "",
                                           static_cast<int>(interface), std::nullopt};
        // The resolver stays: it reports again when the TXT record changes.
        entry->resolver = avahi_service_resolver_new(self->daemon_->client, interface, protocol, name, type, domain,
                                                     AVAHI_PROTO_INET, AvahiLookupFlags(0), &AvahiBrowse::onResolve,
                                                     entry.get());
        self->entries_[key] = std::move(entry);
        self->report();
        break;
      }
      case AVAHI_BROWSER_REMOVE:
        if (auto it = self->entries_.find(key); it != self->entries_.end()) {
          if (it->second->resolver) avahi_service_resolver_free(it->second->resolver);
          self->entries_.erase(it);
          self->report();
        }
        break;
      case AVAHI_BROWSER_FAILURE:
        if (self->onProblem_)
          self->onProblem_("failed", errorText(avahi_client_errno(self->daemon_->client)));
        break;
      case AVAHI_BROWSER_ALL_FOR_NOW:
      case AVAHI_BROWSER_CACHE_EXHAUSTED:
        break;
    }
  }

  static void onResolve(AvahiServiceResolver*, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent event, const char*,
                        const char*, const char*, const char*, const AvahiAddress*, uint16_t, AvahiStringList* txt,
                        AvahiLookupResultFlags, void* userdata) {
    auto* entry = static_cast<Entry*>(userdata);
    auto* self = entry->self;
    if (self->cancelled_ || event != AVAHI_RESOLVER_FOUND) return;
    std::map<std::string, std::string> record;
    for (auto* item = txt; item; item = avahi_string_list_get_next(item)) {
      std::string text(reinterpret_cast<const char*>(avahi_string_list_get_text(item)),
                       avahi_string_list_get_size(item));
      auto eq = text.find('=');
      if (eq == 0) continue;
      std::string key = text.substr(0, eq);
      // The first entry of a key counts, as DNS-SD says.
      if (!record.count(key)) record[key] = eq == std::string::npos ? std::string() : text.substr(eq + 1);
    }
    if (entry->service.txt == record) return;
    entry->service.txt = std::move(record);
    self->report();
  }

  std::shared_ptr<Daemon> daemon_;
  std::string type_;
  ServiceDiscovery::Results onResults_;
  ServiceDiscovery::Problem onProblem_;
  AvahiServiceBrowser* browser_ = nullptr;
  bool cancelled_ = false;
  std::map<std::string, std::unique_ptr<Entry>> entries_;
};

class AvahiDiscovery final : public ServiceDiscovery {
 public:
  explicit AvahiDiscovery(std::shared_ptr<Daemon> daemon) : daemon_(std::move(daemon)) {}

  std::unique_ptr<ServiceBrowse> browse(const std::string& type, Results onResults, Problem onProblem) override {
    return std::make_unique<AvahiBrowse>(daemon_, type, std::move(onResults), std::move(onProblem));
  }

  void resolve(const DiscoveredService& service, Completion<ServiceAddress> done) override {
    struct Pending {
      std::shared_ptr<Daemon> daemon;
      Completion<ServiceAddress> done;
    };
    auto* pending = new Pending{daemon_, std::move(done)};
    daemon_->lock();
    auto* resolver = avahi_service_resolver_new(
        daemon_->client, static_cast<AvahiIfIndex>(service.interfaceIndex), AVAHI_PROTO_INET, service.name.c_str(),
        service.type.c_str(), service.domain.empty() ? nullptr : service.domain.c_str(), AVAHI_PROTO_INET,
        AvahiLookupFlags(0),
        [](AvahiServiceResolver* r, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent event, const char*, const char*,
           const char*, const char*, const AvahiAddress* address, uint16_t port, AvahiStringList*,
           AvahiLookupResultFlags, void* userdata) {
          std::unique_ptr<Pending> p(static_cast<Pending*>(userdata));
          std::optional<ServiceAddress> found;
          if (event == AVAHI_RESOLVER_FOUND && address && address->proto == AVAHI_PROTO_INET) {
            char text[AVAHI_ADDRESS_STR_MAX];
            avahi_address_snprint(text, sizeof text, address);
            found = ServiceAddress{text, port};
          }
          std::string why = errorText(avahi_client_errno(avahi_service_resolver_get_client(r)));
          avahi_service_resolver_free(r);
          if (found) p->done(*found);
          else p->done(PlatformError{"Avahi", -1, why});
        },
        pending);
    int error = resolver ? 0 : avahi_client_errno(daemon_->client);
    daemon_->unlock();
    if (!resolver) {
      std::unique_ptr<Pending> p(pending);
      p->done(PlatformError{"Avahi", error, errorText(error)});
    }
  }

 private:
  std::shared_ptr<Daemon> daemon_;
};

}  // namespace avahi_discovery

std::shared_ptr<ServiceDiscovery> makeAvahiServiceDiscovery(std::string& error) {
  auto daemon = std::make_shared<avahi_discovery::Daemon>();
  daemon->poll = avahi_threaded_poll_new();
  if (!daemon->poll) {
    error = "sem laço de eventos do avahi";
    return nullptr;
  }
  int code = 0;
  daemon->client = avahi_client_new(avahi_threaded_poll_get(daemon->poll), AvahiClientFlags(0),
                                    [](AvahiClient*, AvahiClientState, void*) {}, nullptr, &code);
  if (!daemon->client) {
    error = avahi_discovery::errorText(code);
    return nullptr;
  }
  if (avahi_threaded_poll_start(daemon->poll) < 0) {
    error = "o laço de eventos do avahi não começou";
    return nullptr;
  }
  return std::make_shared<avahi_discovery::AvahiDiscovery>(std::move(daemon));
}

std::shared_ptr<ServiceDiscovery> makeSystemServiceDiscovery(std::string& error) {
  if (auto folder = serviceRegistryFolder()) return std::make_shared<FolderServiceRegistry>(*folder);
  return makeAvahiServiceDiscovery(error);
}

}  // namespace platform
