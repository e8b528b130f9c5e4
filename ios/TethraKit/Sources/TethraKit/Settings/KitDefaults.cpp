#include "TethraKit/Settings/KitDefaults.h"

#include <map>
#include <mutex>
#include <vector>

namespace tethra {

namespace {

struct DefaultsSlot {
  std::mutex lock;
  std::shared_ptr<platform::UserDefaults> defaults;
  static DefaultsSlot& shared() {
    static DefaultsSlot slot;
    return slot;
  }
};

struct NoticeCentre {
  std::mutex lock;
  uint64_t nextId = 1;
  std::map<uint64_t, std::pair<std::string, std::shared_ptr<std::function<void()>>>> observers;
  static NoticeCentre& shared() {
    static NoticeCentre centre;
    return centre;
  }
};

}  // namespace

std::shared_ptr<platform::UserDefaults> KitDefaults::standard() {
  auto& slot = DefaultsSlot::shared();
  std::lock_guard guard(slot.lock);
  if (!slot.defaults) slot.defaults = platform::openFileDefaults(platform::defaultsFolder(), domain);
  if (!slot.defaults) slot.defaults = platform::makeMemoryDefaults();
  return slot.defaults;
}

void KitDefaults::install(std::shared_ptr<platform::UserDefaults> defaults) {
  auto& slot = DefaultsSlot::shared();
  std::lock_guard guard(slot.lock);
  slot.defaults = std::move(defaults);
}

KitNotifications::Observation& KitNotifications::Observation::operator=(Observation&& other) noexcept {
  if (this != &other) {
    Observation gone(std::exchange(id_, std::exchange(other.id_, 0)));
  }
  return *this;
}

KitNotifications::Observation::~Observation() {
  if (!id_) return;
  auto& centre = NoticeCentre::shared();
  std::lock_guard guard(centre.lock);
  centre.observers.erase(id_);
}

KitNotifications::Observation KitNotifications::observe(std::string name, std::function<void()> handler) {
  auto& centre = NoticeCentre::shared();
  std::lock_guard guard(centre.lock);
  uint64_t id = centre.nextId++;
  centre.observers.emplace(id, std::make_pair(std::move(name), std::make_shared<std::function<void()>>(std::move(handler))));
  return Observation(id);
}

void KitNotifications::post(std::string_view name) {
  std::vector<std::shared_ptr<std::function<void()>>> handlers;
  {
    auto& centre = NoticeCentre::shared();
    std::lock_guard guard(centre.lock);
    for (const auto& [id, entry] : centre.observers)
      if (entry.first == name) handlers.push_back(entry.second);
  }
  for (const auto& h : handlers) (*h)();
}

}  // namespace tethra
