#pragma once
// The application's standard user defaults as the kit reads and writes them,
// and the kit's small notification centre. Tests install their own defaults.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/UserDefaults.h"

namespace tethra {

namespace KitDefaults {
// The application's own domain.
inline constexpr std::string_view domain = "com.qorm.vorn";
// The installed defaults; on first use the domain's file under the user's preferences.
std::shared_ptr<platform::UserDefaults> standard();
void install(std::shared_ptr<platform::UserDefaults> defaults);
}  // namespace KitDefaults

// Named notices with no payload, delivered on the poster's thread outside any lock.
namespace KitNotifications {
class Observation {
 public:
  Observation() = default;
  explicit Observation(uint64_t id) : id_(id) {}
  Observation(Observation&& other) noexcept : id_(std::exchange(other.id_, 0)) {}
  Observation& operator=(Observation&& other) noexcept;
  Observation(const Observation&) = delete;
  Observation& operator=(const Observation&) = delete;
  ~Observation();  // stops observing
  bool active() const { return id_ != 0; }

 private:
  uint64_t id_ = 0;
};
[[nodiscard]] Observation observe(std::string name, std::function<void()> handler);
void post(std::string_view name);
}  // namespace KitNotifications

}  // namespace tethra
