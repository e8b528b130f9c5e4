#pragma once
// The device Dock row's two small rules: each Mac's pinned apps, kept in the
// device's user defaults as JSON bytes in the owner's order, and which row item
// to bring into view.
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "TethraKit/Tabs/TabIdentity.h"

namespace platform {
class UserDefaults;
}

namespace tethra {

struct DockPin {
  std::string bundleId;
  std::string name;
  friend bool operator==(const DockPin&, const DockPin&) = default;
};

class DockPins {
 public:
  static constexpr std::string_view keyPrefix = "dock.pins.";
  static constexpr std::string_view nativeKeyPrefix = "dock.pins.native.";

  // `mac` is the saved Mac's identifier (MacEntry::id).
  DockPins(std::string_view mac, std::shared_ptr<platform::UserDefaults> defaults);

  const std::string& key() const { return key_; }
  const std::string& nativeKey() const { return nativeKey_; }

  // Read anew each time; nothing stored or unreadable data reads as no pins.
  std::vector<DockPin> pins() const;
  bool isPinned(std::string_view bundleId) const;
  // Appends; a bundle id already pinned keeps its pin and nothing is written.
  void pin(const DockPin& pin);
  // Writes the list without that bundle id, even when nothing matched.
  void unpin(std::string_view bundleId);
  // The named pins in the given order (unknown ids skipped), then the rest in stored order.
  void reorder(const std::vector<std::string>& order);

 private:
  void store(const std::vector<DockPin>& pins);
  std::shared_ptr<platform::UserDefaults> defaults_;
  std::string key_;
  std::string nativeKey_;
};

// Row keys go in sets: windows order by owner, then window id.
inline bool operator<(const TabKey& a, const TabKey& b) {
  if (a.owner != b.owner) return a.owner < b.owner;
  return a.windowId < b.windowId;
}

struct DockReveal {
  // An app ("app:" + bundle id) or a built-in app by its own text, or a Mac window.
  using Key = std::variant<std::string, TabKey>;

  std::optional<Key> target;
  bool present = false;
  bool scrolls = false;

  DockReveal(std::optional<Key> target, const std::set<Key>& shown, bool scrolls);
  bool shouldScroll() const { return scrolls && present; }
  // The app being opened, else the focused built-in app, else the frontmost app, else the front window.
  static std::optional<Key> targetFor(const std::optional<std::string>& opening,
                                      const std::optional<std::string>& focusedNative,
                                      const std::optional<std::string>& frontApp,
                                      const std::optional<TabKey>& frontWindow);
  static std::string appKey(std::string_view bundleId) { return "app:" + std::string(bundleId); }
  friend bool operator==(const DockReveal&, const DockReveal&) = default;
};

}  // namespace tethra
