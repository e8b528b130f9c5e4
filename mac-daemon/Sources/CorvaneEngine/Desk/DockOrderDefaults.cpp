#include "CorvaneEngine/Desk/DockOrderDefaults.h"

#include <memory>

#include "platform/UserDefaults.h"

namespace corvane {

namespace {
std::shared_ptr<platform::UserDefaults> dockOrderStore(const std::optional<std::string>& suite) {
  if (suite) {
    if (auto named = platform::openFileDefaults(platform::defaultsFolder(), *suite)) return named;
  }
  return platform::openStandardDefaults();
}
}  // namespace

std::vector<std::string> DockOrderDefaults::load() const {
  auto store = dockOrderStore(suite);
  if (!store) return {};
  auto stored = store->object(key);
  if (!stored) return {};
  const auto* list = stored->as<StoredList>();
  if (!list) return {};
  std::vector<std::string> order;
  order.reserve(list->size());
  for (const auto& entry : *list) {
    auto t = entry.text();
    if (!t) return {};
    order.emplace_back(*t);
  }
  return order;
}

void DockOrderDefaults::save(const std::vector<std::string>& order) {
  auto store = dockOrderStore(suite);
  if (!store) return;
  StoredList list(order.begin(), order.end());
  store->set(key, StoredValue(std::move(list)));
}

}  // namespace corvane
