#pragma once
// The iCloud key-value store: a small dictionary of typed values that every Mac
// and device of the owner shares. Changes made by others arrive as change
// notices when the store synchronizes. On Linux a shared folder with one
// owner-only file per key, each written atomically.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/Link/StoredValue.h"

namespace platform {

using StoredValue = corvane::StoredValue;
using StoredDictionary = corvane::StoredDictionary;

struct KeyValueChange {
  enum class Reason { serverChange, initialSync, quotaViolation, accountChange };
  Reason reason = Reason::serverChange;
  std::vector<std::string> keys;  // the keys whose values changed, sorted
};

class KeyValueStore {
 public:
  // Limits of the store: keys up to 64 bytes, 1 MiB in all.
  static constexpr std::size_t maxKeyBytes = 64;
  static constexpr std::size_t maxTotalBytes = 1u << 20;

  using ChangeHandler = std::function<void(const KeyValueChange&)>;

  virtual ~KeyValueStore() = default;

  virtual std::optional<StoredValue> object(std::string_view key) const = 0;
  // Returns an error text when the key is unusable, or the store is over quota or cannot be read.
  virtual std::optional<std::string> set(std::string_view key, StoredValue value) = 0;
  virtual std::optional<std::string> remove(std::string_view key) = 0;
  // A snapshot of every key and value.
  virtual StoredDictionary dictionary() const = 0;
  // Takes in the changes others made since the last look and notifies the
  // observers of the keys that changed (not of this store's own writes).
  // Returns false when the store could not be read.
  virtual bool synchronize() = 0;

  // Observers are called after synchronize, outside any lock of the store.
  // The returned id removes the observer.
  virtual uint64_t observe(ChangeHandler handler) = 0;
  virtual void stopObserving(uint64_t id) = 0;

  // Typed readers: wrong type = absent.
  std::optional<StoredValue::Bytes> data(std::string_view key) const;
  std::optional<std::string> text(std::string_view key) const;
};

// In memory. Stores made by `makeMemoryKeyValueStoreSharing` see each other's
// writes at their next synchronize, as two Macs on one account would.
std::shared_ptr<KeyValueStore> makeMemoryKeyValueStore();
std::shared_ptr<KeyValueStore> makeMemoryKeyValueStoreSharing(const std::shared_ptr<KeyValueStore>& other);

// The shared folder: every key one file, named after the key (characters other
// than letters, digits, '-' and '_' written as %XX, so no key can leave the folder).
std::shared_ptr<KeyValueStore> openFolderKeyValueStore(const std::filesystem::path& folder);
// $HOME/Library/Mobile Documents/com.qorm.vorn.kvs
std::filesystem::path defaultKeyValueFolder();

}  // namespace platform
