#include <boost/json.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <thread>

#include "CorvaneCore/Files.h"
#include "platform/ServiceDiscovery.h"

namespace platform {

namespace json = boost::json;

namespace folder_registry {

// A file name of the service's name: letters, digits, "-" and "_" kept, every
// other byte written as "%XX", so no name reaches outside the folder.
std::string fileNameOf(const std::string& name) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : name) {
    if (std::isalnum(c) || c == '-' || c == '_') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0xF];
    }
  }
  return (out.empty() ? std::string("%") : out) + ".json";
}

std::optional<RegisteredService> recordFrom(const std::string& text) {
  boost::system::error_code ec;
  auto v = json::parse(text, ec);
  if (ec || !v.is_object()) return std::nullopt;
  const auto& o = v.get_object();
  RegisteredService s;
  auto textOf = [&](std::string_view key) -> const json::string* {
    auto it = o.find(key);
    return it != o.end() && it->value().is_string() ? &it->value().get_string() : nullptr;
  };
  auto* name = textOf("name");
  auto* type = textOf("type");
  auto* host = textOf("host");
  auto port = o.find("port");
  if (!name || !type || !host || port == o.end() || !port->value().is_int64()) return std::nullopt;
  const auto p = port->value().get_int64();
  if (p < 1 || p > 65535) return std::nullopt;
  s.name = std::string(*name);
  s.type = std::string(*type);
  s.host = std::string(*host);
  s.port = static_cast<uint16_t>(p);
  if (auto txt = o.find("txt"); txt != o.end() && txt->value().is_object())
    for (const auto& [k, val] : txt->value().get_object())
      if (val.is_string()) s.txt[std::string(k)] = std::string(val.get_string());
  return s;
}

std::vector<DiscoveredService> servicesOfType(const std::vector<RegisteredService>& records, const std::string& type) {
  std::vector<DiscoveredService> out;
  for (const auto& r : records)
    if (r.type == type) out.push_back(DiscoveredService{r.name, r.type, "local", -1, r.txt});
  return out;
}

// Looks at the folder at start and then every `rescanEvery`, on a thread of
// its own, and reports the set whenever it changed.
class FolderBrowse final : public ServiceBrowse {
 public:
  FolderBrowse(const FolderServiceRegistry& registry, std::string type, ServiceDiscovery::Results onResults)
      : registry_(registry.folder()), type_(std::move(type)), onResults_(std::move(onResults)) {}
  ~FolderBrowse() override { cancel(); }

  void start() override {
    {
      std::lock_guard lock(mutex_);
      if (started_ || cancelled_) return;
      started_ = true;
    }
    scan();
    thread_ = std::thread([this] {
      std::unique_lock lock(mutex_);
      while (!cancelled_) {
        wake_.wait_for(lock, FolderServiceRegistry::rescanEvery, [&] { return cancelled_; });
        if (cancelled_) break;
        lock.unlock();
        scan();
        lock.lock();
      }
    });
  }

  void cancel() override {
    {
      std::lock_guard lock(mutex_);
      cancelled_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
    // A report under way finishes before cancel returns; none starts after.
    std::lock_guard deliver(deliver_);
  }

 private:
  void scan() {
    auto now = servicesOfType(registry_.records(), type_);
    std::lock_guard deliver(deliver_);
    {
      std::lock_guard lock(mutex_);
      if (cancelled_) return;
    }
    if (reported_ && *reported_ == now) return;
    reported_ = now;
    if (onResults_) onResults_(now);
  }

  FolderServiceRegistry registry_;
  std::string type_;
  ServiceDiscovery::Results onResults_;
  std::mutex mutex_;
  std::mutex deliver_;
  std::condition_variable wake_;
  bool started_ = false;
  bool cancelled_ = false;
  std::optional<std::vector<DiscoveredService>> reported_;
  std::thread thread_;
};

}  // namespace folder_registry

std::optional<std::filesystem::path> serviceRegistryFolder() {
  const char* folder = std::getenv("VORN_SERVICE_REGISTRY");
  if (!folder || !*folder) return std::nullopt;
  return std::filesystem::path(folder);
}

FolderServiceRegistry::FolderServiceRegistry(std::filesystem::path folder) : folder_(std::move(folder)) {}

std::optional<std::string> FolderServiceRegistry::publish(const RegisteredService& service) const {
  json::object txt;
  for (const auto& [k, v] : service.txt) txt[k] = v;
  json::object o{{"name", service.name}, {"type", service.type}, {"port", service.port},
                 {"host", service.host},  {"txt", std::move(txt)}};
  if (!corvane::Files::ensureFolder(folder_)) return "no registry folder " + folder_.string();
  return corvane::Files::writeAtomically(folder_ / folder_registry::fileNameOf(service.name), json::serialize(o),
                                         corvane::Files::Access::ownerOnly);
}

void FolderServiceRegistry::withdraw(const std::string& name) const {
  std::error_code ec;
  std::filesystem::remove(folder_ / folder_registry::fileNameOf(name), ec);
}

std::vector<RegisteredService> FolderServiceRegistry::records() const {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().extension() == ".json" && it->is_regular_file(ec)) files.push_back(it->path());
  std::sort(files.begin(), files.end());
  std::vector<RegisteredService> out;
  for (const auto& f : files) {
    auto text = corvane::Files::read(f, 64 * 1024);
    if (!text) continue;
    if (auto record = folder_registry::recordFrom(*text)) out.push_back(std::move(*record));
  }
  return out;
}

std::unique_ptr<ServiceBrowse> FolderServiceRegistry::browse(const std::string& type, Results onResults, Problem) {
  return std::make_unique<folder_registry::FolderBrowse>(*this, type, std::move(onResults));
}

void FolderServiceRegistry::resolve(const DiscoveredService& service, Completion<ServiceAddress> done) {
  for (const auto& r : records()) {
    if (r.name == service.name && r.type == service.type) {
      done(ServiceAddress{r.host, r.port});
      return;
    }
  }
  done(PlatformError{"VornServiceRegistry", -1, "service " + service.name + " is gone"});
}

}  // namespace platform
