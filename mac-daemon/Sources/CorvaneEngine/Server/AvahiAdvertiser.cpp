#include "CorvaneEngine/Server/AvahiAdvertiser.h"

#include "CorvaneEngine/Server/FolderAdvertiser.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/simple-watch.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>
#include <avahi-common/timeval.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace corvane {

namespace {

std::string avahiError(int code) {
  const char* text = avahi_strerror(code);
  return text ? text : "erro " + std::to_string(code);
}

// Builds the daemon's list in the record's order (the list's add prepends).
AvahiStringList* stringList(const std::vector<std::string>& entries) {
  AvahiStringList* list = nullptr;
  for (auto it = entries.rbegin(); it != entries.rend(); ++it)
    list = avahi_string_list_add_arbitrary(list, reinterpret_cast<const uint8_t*>(it->data()), it->size());
  return list;
}

}  // namespace

// Everything below `outbox` is touched only on Avahi's thread or under its
// lock (`avahi_threaded_poll_lock`); before the poll runs, only by `make`.
struct AvahiAdvertiser::Impl {
  struct Event {
    std::optional<std::string> line;  // a log line, or else a registration report
    bool added = false;
  };
  struct Outbox {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Event> events;
    bool stop = false;
  };

  Log log;
  std::shared_ptr<Outbox> outbox = std::make_shared<Outbox>();
  std::thread delivery;

  AvahiThreadedPoll* poll = nullptr;
  bool running = false;   // the poll's thread was started
  bool creating = false;  // inside avahi_client_new: its caller handles a failure
  bool closing = false;
  AvahiClient* client = nullptr;
  AvahiEntryGroup* group = nullptr;
  AvahiTimeout* retry = nullptr;
  bool retryLogged = false;
  bool waitLogged = false;
  std::chrono::seconds retryAfter = reconnectAfter;

  std::optional<AdvertisedService> wanted;  // what the owner asked for last
  std::optional<AdvertisedService> placed;  // what the entry group holds
  std::string name;
  bool established = false;

  ~Impl() {
    if (running) avahi_threaded_poll_stop(poll);
    closing = true;
    if (client) avahi_client_free(client);  // frees its entry groups too
    client = nullptr;
    group = nullptr;
    if (retry) avahi_threaded_poll_get(poll)->timeout_free(retry);
    if (poll) avahi_threaded_poll_free(poll);
    {
      std::lock_guard lock(outbox->mutex);
      outbox->stop = true;
    }
    outbox->wake.notify_all();
    if (delivery.joinable()) {
      // The owner's last reference may be dropped by a report on the delivery
      // thread itself; that thread then ends on its own.
      if (delivery.get_id() == std::this_thread::get_id()) delivery.detach();
      else delivery.join();
    }
  }

  void post(Event e) {
    {
      std::lock_guard lock(outbox->mutex);
      outbox->events.push_back(std::move(e));
    }
    outbox->wake.notify_one();
  }
  void say(std::string line) { post({std::move(line), false}); }
  void report(bool added) { post({std::nullopt, added}); }

  // The service left the network without the owner asking.
  void dropPlaced() {
    placed.reset();
    if (established) {
      established = false;
      report(false);
    }
  }

  void rename() {
    char* next = avahi_alternative_service_name(name.c_str());
    std::string taken = name;
    name = next ? next : name + " #2";
    avahi_free(next);
    say("Bonjour: nome \"" + taken + "\" já em uso · anunciando como \"" + name + "\"");
  }

  void apply() {
    if (closing || !client || avahi_client_get_state(client) != AVAHI_CLIENT_S_RUNNING) return;
    if (!wanted) {
      if (group) avahi_entry_group_reset(group);
      dropPlaced();
      return;
    }
    if (placed && *placed == *wanted) return;
    if (placed && established && placed->type == wanted->type && placed->port == wanted->port) {
      // Only the record changed: update it in place, no new probe, the
      // service stays on the network.
      AvahiStringList* list = stringList(txtRecord(wanted->txt).entries);
      int r = avahi_entry_group_update_service_txt_strlst(group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                                          AvahiPublishFlags(0), name.c_str(),
                                                          wanted->type.c_str(), nullptr, list);
      avahi_string_list_free(list);
      if (r >= 0) {
        placed = wanted;
        return;
      }
      say("Bonjour: registro TXT não atualizou (" + avahiError(r) + ") · anunciando de novo");
    }
    place();
  }

  void place() {
    if (!group) {
      group = avahi_entry_group_new(client, &Impl::onGroup, this);
      if (!group) {
        say("Bonjour: não consegui anunciar (" + avahiError(avahi_client_errno(client)) + ")");
        return;
      }
    } else {
      avahi_entry_group_reset(group);
    }
    // A replacement: the new service reports itself once it is established.
    placed.reset();
    established = false;
    if (name.empty()) {
      const char* host = avahi_client_get_host_name(client);
      name = host && *host ? host : "Mac";
    }
    AvahiStringList* list = stringList(txtRecord(wanted->txt).entries);
    int r = 0;
    for (int attempt = 0; attempt < maxNameAttempts; ++attempt) {
      r = avahi_entry_group_add_service_strlst(group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0),
                                               name.c_str(), wanted->type.c_str(), nullptr, nullptr, wanted->port,
                                               list);
      if (r != AVAHI_ERR_COLLISION) break;
      rename();
    }
    avahi_string_list_free(list);
    if (r >= 0) r = avahi_entry_group_commit(group);
    if (r < 0) {
      say("Bonjour: não consegui anunciar " + wanted->type + " (" + avahiError(r) + ")");
      avahi_entry_group_reset(group);
      return;
    }
    placed = wanted;
  }

  void reconnectIn(std::chrono::milliseconds delay) {
    const AvahiPoll* api = avahi_threaded_poll_get(poll);
    struct timeval when;
    avahi_elapse_time(&when, static_cast<unsigned>(delay.count()), 0);
    if (retry) api->timeout_update(retry, &when);
    else retry = api->timeout_new(api, &when, &Impl::onRetry, this);
  }

  void reconnect() {
    if (closing) return;
    if (client) avahi_client_free(client);
    client = nullptr;
    group = nullptr;
    int error = 0;
    creating = true;
    // Without failing when the daemon is away: the client waits for it.
    AvahiClient* c = avahi_client_new(avahi_threaded_poll_get(poll), AVAHI_CLIENT_NO_FAIL, &Impl::onClient, this,
                                      &error);
    creating = false;
    client = c;
    if (!c) {
      group = nullptr;
      if (!retryLogged) {
        say("Bonjour: sem conexão com o avahi-daemon (" + avahiError(error) + ") · nova tentativa a cada " +
            std::to_string(retryAfter.count()) + " s");
        retryLogged = true;
      }
      reconnectIn(retryAfter);
      return;
    }
    apply();
  }

  static void onRetry(AvahiTimeout*, void* userdata) { static_cast<Impl*>(userdata)->reconnect(); }

  static void onClient(AvahiClient* c, AvahiClientState state, void* userdata) {
    auto* self = static_cast<Impl*>(userdata);
    if (self->closing) return;
    self->client = c;  // the first call comes before avahi_client_new returns
    switch (state) {
      case AVAHI_CLIENT_S_RUNNING:
        self->retryLogged = false;
        self->waitLogged = false;
        self->apply();
        break;
      case AVAHI_CLIENT_S_COLLISION:
      case AVAHI_CLIENT_S_REGISTERING:
        // The daemon is (re)naming the host and withdrew our records; they go
        // back once it runs again.
        if (self->group) avahi_entry_group_reset(self->group);
        self->dropPlaced();
        break;
      case AVAHI_CLIENT_CONNECTING:
        if (!self->waitLogged) {
          self->say("Bonjour: esperando o avahi-daemon");
          self->waitLogged = true;
        }
        break;
      case AVAHI_CLIENT_FAILURE: {
        if (self->creating) break;
        self->dropPlaced();
        int error = avahi_client_errno(c);
        if (error == AVAHI_ERR_DISCONNECTED) {
          self->say("Bonjour: avahi-daemon saiu · o anúncio volta quando ele voltar");
          // Out of this callback: the client is freed and made anew.
          self->reconnectIn(std::chrono::milliseconds(0));
        } else {
          self->say("Bonjour: avahi falhou (" + avahiError(error) + ") · nova tentativa em " +
                    std::to_string(self->retryAfter.count()) + " s");
          self->reconnectIn(self->retryAfter);
        }
        break;
      }
    }
  }

  static void onGroup(AvahiEntryGroup* g, AvahiEntryGroupState state, void* userdata) {
    auto* self = static_cast<Impl*>(userdata);
    if (self->closing) return;
    if (!self->group) self->group = g;
    switch (state) {
      case AVAHI_ENTRY_GROUP_ESTABLISHED:
        if (!self->placed || self->established) break;
        self->established = true;
        self->report(true);
        break;
      case AVAHI_ENTRY_GROUP_COLLISION:
        // Another host on the network holds the name.
        self->rename();
        self->dropPlaced();
        if (self->wanted) self->place();
        break;
      case AVAHI_ENTRY_GROUP_FAILURE:
        self->say("Bonjour: anúncio falhou (" +
                  avahiError(avahi_client_errno(avahi_entry_group_get_client(g))) + ")");
        self->dropPlaced();
        break;
      case AVAHI_ENTRY_GROUP_UNCOMMITED:
      case AVAHI_ENTRY_GROUP_REGISTERING:
        break;
    }
  }
};

AvahiAdvertiser::AvahiAdvertiser(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

AvahiAdvertiser::~AvahiAdvertiser() = default;

std::shared_ptr<AvahiAdvertiser> AvahiAdvertiser::make(Log log, std::string& error, std::chrono::seconds retryAfter) {
  auto impl = std::make_unique<Impl>();
  impl->log = log;
  impl->retryAfter = std::max(retryAfter, std::chrono::seconds(1));
  impl->poll = avahi_threaded_poll_new();
  if (!impl->poll) {
    error = "sem laço de eventos do avahi";
    return nullptr;
  }
  int code = 0;
  impl->creating = true;
  AvahiClient* c =
      avahi_client_new(avahi_threaded_poll_get(impl->poll), AvahiClientFlags(0), &Impl::onClient, impl.get(), &code);
  impl->creating = false;
  impl->client = c;
  if (!c) {
    error = avahiError(code);
    return nullptr;
  }
  std::shared_ptr<AvahiAdvertiser> self(new AvahiAdvertiser(std::move(impl)));
  std::weak_ptr<AvahiAdvertiser> weak = self;
  self->impl_->delivery = std::thread([outbox = self->impl_->outbox, weak, log] {
    for (;;) {
      Impl::Event e;
      {
        std::unique_lock lock(outbox->mutex);
        outbox->wake.wait(lock, [&] { return outbox->stop || !outbox->events.empty(); });
        if (outbox->stop) return;
        e = std::move(outbox->events.front());
        outbox->events.pop_front();
      }
      if (e.line) {
        if (log) log(*e.line);
        continue;
      }
      auto owner = weak.lock();
      if (!owner) return;
      owner->reportRegistration(e.added);
    }
  });
  if (avahi_threaded_poll_start(self->impl_->poll) < 0) {
    error = "o laço de eventos do avahi não começou";
    return nullptr;
  }
  self->impl_->running = true;
  return self;
}

void AvahiAdvertiser::publish(std::optional<AdvertisedService> service) {
  if (service) {
    auto refused = txtRecord(service->txt).refused;
    if (!refused.empty()) {
      std::string keys;
      for (const auto& k : refused) keys += (keys.empty() ? "" : ", ") + k;
      impl_->say("Bonjour: registro TXT sem " + keys + " (chave ou tamanho fora do padrão)");
    }
  }
  avahi_threaded_poll_lock(impl_->poll);
  impl_->wanted = std::move(service);
  impl_->apply();
  avahi_threaded_poll_unlock(impl_->poll);
}

std::string AvahiAdvertiser::serviceName() const {
  avahi_threaded_poll_lock(impl_->poll);
  std::string name = impl_->placed ? impl_->name : std::string();
  avahi_threaded_poll_unlock(impl_->poll);
  return name;
}

AvahiAdvertiser::TxtRecord AvahiAdvertiser::txtRecord(const std::map<std::string, std::string>& txt) {
  TxtRecord record;
  for (const auto& [key, value] : txt) {
    bool keyOk = !key.empty();
    for (unsigned char c : key) keyOk = keyOk && c >= 0x20 && c <= 0x7E && c != '=';
    std::string entry = key + "=" + value;
    if (!keyOk || entry.size() > maxTxtEntryBytes) {
      record.refused.push_back(key);
      continue;
    }
    record.entries.push_back(std::move(entry));
  }
  return record;
}

std::shared_ptr<ServiceAdvertiser> makeSystemAdvertiser(std::function<void(const std::string&)> log) {
  // A folder registry, when one is named, stands in for multicast DNS.
  if (auto folder = platform::serviceRegistryFolder()) return std::make_shared<FolderAdvertiser>(*folder, log);
  std::string error;
  if (auto avahi = AvahiAdvertiser::make(log, error)) return avahi;
  if (log) log("Bonjour: avahi-daemon não respondeu (" + error + ") · o Mac não será anunciado na rede local");
  return std::make_shared<OfflineAdvertiser>();
}

bool systemAnnouncementAvailable() {
  if (platform::serviceRegistryFolder()) return true;
  // Connecting is the advertiser's own test of the daemon; nothing is published.
  AvahiSimplePoll* poll = avahi_simple_poll_new();
  if (!poll) return false;
  int code = 0;
  AvahiClient* client = avahi_client_new(
      avahi_simple_poll_get(poll), AvahiClientFlags(0), [](AvahiClient*, AvahiClientState, void*) {}, nullptr, &code);
  const bool answered = client != nullptr;
  if (client) avahi_client_free(client);
  avahi_simple_poll_free(poll);
  return answered;
}

}  // namespace corvane
