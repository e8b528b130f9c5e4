#pragma once
// The default distributed notification center: notices that other processes
// (the system among them) post by name, such as the appearance switch.
#include <functional>
#include <string>

namespace platform {

// Posted when the owner switches between the light and the dark appearance.
inline constexpr const char* kInterfaceThemeChangedNotification = "AppleInterfaceThemeChangedNotification";
// The global defaults' key that reads "Dark" while the dark appearance is on.
inline constexpr const char* kInterfaceStyleKey = "AppleInterfaceStyle";

class DistributedNotifications {
 public:
  virtual ~DistributedNotifications() = default;
  // Observes the notice by name; `fn` runs on the platform's executor.
  virtual void observe(const std::string& notificationName, std::function<void()> fn) = 0;
};

}  // namespace platform
