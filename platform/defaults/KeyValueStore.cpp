#include "platform/KeyValueStore.h"

#include <boost/json.hpp>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>

#include "CorvaneCore/Files.h"

namespace platform {

std::optional<StoredValue::Bytes> KeyValueStore::data(std::string_view key) const {
  auto v = object(key);
  if (!v || !v->data()) return std::nullopt;
  return *v->data();
}

std::optional<std::string> KeyValueStore::text(std::string_view key) const {
  auto v = object(key);
  if (!v || !v->text()) return std::nullopt;
  return std::string(*v->text());
}

namespace {

std::optional<std::string> checkKey(std::string_view key) {
  if (key.empty()) return std::string("empty key");
  if (key.size() > KeyValueStore::maxKeyBytes) return std::string("key longer than 64 bytes");
  return std::nullopt;
}

std::size_t sizeOf(const StoredValue& v) { return boost::json::serialize(v.json()).size(); }

// The keys whose values differ between two snapshots.
std::vector<std::string> changedKeys(const StoredDictionary& before, const StoredDictionary& after) {
  std::vector<std::string> keys;
  for (const auto& [k, v] : after) {
    auto it = before.find(k);
    if (it == before.end() || !(it->second == v)) keys.push_back(k);
  }
  for (const auto& [k, v] : before) {
    if (!after.contains(k)) keys.push_back(k);
  }
  std::sort(keys.begin(), keys.end());
  return keys;
}

// Observers and the last snapshot this store has seen; shared by both stores.
class ObservedStore : public KeyValueStore {
 public:
  uint64_t observe(ChangeHandler handler) override {
    std::lock_guard lock(observersMutex_);
    observers_[++nextId_] = std::move(handler);
    return nextId_;
  }
  void stopObserving(uint64_t id) override {
    std::lock_guard lock(observersMutex_);
    observers_.erase(id);
  }

 protected:
  // Compares `current` with what this store saw last and tells the observers.
  void publish(StoredDictionary current, KeyValueChange::Reason reason) {
    std::vector<std::string> keys;
    {
      std::lock_guard lock(knownMutex_);
      keys = changedKeys(known_, current);
      known_ = std::move(current);
    }
    if (keys.empty()) return;
    std::vector<ChangeHandler> handlers;
    {
      std::lock_guard lock(observersMutex_);
      for (const auto& [id, h] : observers_) handlers.push_back(h);
    }
    KeyValueChange change{reason, keys};
    for (const auto& h : handlers) h(change);
  }
  // This store's own write: it is known already and never notified.
  void noteOwn(std::string_view key, const std::optional<StoredValue>& value) {
    std::lock_guard lock(knownMutex_);
    if (value) {
      known_.insert_or_assign(std::string(key), *value);
    } else if (auto it = known_.find(key); it != known_.end()) {
      known_.erase(it);
    }
  }
  void setKnown(StoredDictionary d) {
    std::lock_guard lock(knownMutex_);
    known_ = std::move(d);
  }

 private:
  std::mutex knownMutex_;
  StoredDictionary known_;
  std::mutex observersMutex_;
  std::map<uint64_t, ChangeHandler> observers_;
  uint64_t nextId_ = 0;
};

struct SharedMemory {
  std::mutex mutex;
  StoredDictionary values;
};

class MemoryKeyValueStore final : public ObservedStore {
 public:
  explicit MemoryKeyValueStore(std::shared_ptr<SharedMemory> shared) : shared_(std::move(shared)) {
    setKnown(dictionary());
  }

  std::shared_ptr<SharedMemory> shared() const { return shared_; }

  std::optional<StoredValue> object(std::string_view key) const override {
    std::lock_guard lock(shared_->mutex);
    auto it = shared_->values.find(key);
    if (it == shared_->values.end()) return std::nullopt;
    return it->second;
  }
  std::optional<std::string> set(std::string_view key, StoredValue value) override {
    if (auto e = checkKey(key)) return e;
    {
      std::lock_guard lock(shared_->mutex);
      std::size_t total = sizeOf(value);
      for (const auto& [k, v] : shared_->values) {
        if (k != key) total += sizeOf(v);
      }
      if (total > maxTotalBytes) return std::string("the key-value store is full");
      shared_->values.insert_or_assign(std::string(key), value);
    }
    noteOwn(key, value);
    return std::nullopt;
  }
  std::optional<std::string> remove(std::string_view key) override {
    {
      std::lock_guard lock(shared_->mutex);
      if (auto it = shared_->values.find(key); it != shared_->values.end()) shared_->values.erase(it);
    }
    noteOwn(key, std::nullopt);
    return std::nullopt;
  }
  StoredDictionary dictionary() const override {
    std::lock_guard lock(shared_->mutex);
    return shared_->values;
  }
  bool synchronize() override {
    publish(dictionary(), KeyValueChange::Reason::serverChange);
    return true;
  }

 private:
  std::shared_ptr<SharedMemory> shared_;
};

bool keepsAsIs(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.';
}

constexpr std::string_view kSuffix = ".value";

std::string fileNameOf(std::string_view key) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < key.size(); ++i) {
    const auto c = static_cast<unsigned char>(key[i]);
    // A leading dot is escaped too, so no name is hidden, "." or "..".
    if (keepsAsIs(static_cast<char>(c)) && !(i == 0 && c == '.')) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out + std::string(kSuffix);
}

std::optional<std::string> keyOf(std::string_view name) {
  if (name.empty() || name.front() == '.' || !name.ends_with(kSuffix)) return std::nullopt;
  name.remove_suffix(kSuffix.size());
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] != '%') {
      out.push_back(name[i]);
      continue;
    }
    if (i + 2 >= name.size()) return std::nullopt;
    auto digit = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    const int hi = digit(name[i + 1]), lo = digit(name[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  // Only the one canonical name of a key counts, so two files never claim one key.
  if (out.empty() || fileNameOf(out) != std::string(name) + std::string(kSuffix)) return std::nullopt;
  return out;
}

class FolderKeyValueStore final : public ObservedStore {
 public:
  explicit FolderKeyValueStore(std::filesystem::path folder) : folder_(std::move(folder)) {
    setKnown(dictionary());
  }

  std::optional<StoredValue> object(std::string_view key) const override {
    if (checkKey(key)) return std::nullopt;
    return readFile(folder_ / fileNameOf(key));
  }

  std::optional<std::string> set(std::string_view key, StoredValue value) override {
    if (auto e = checkKey(key)) return e;
    const std::string body = boost::json::serialize(value.json());
    std::lock_guard lock(writeMutex_);
    const auto name = fileNameOf(key);
    const auto used = usedBytesExcept(name);
    if (!used) return std::string("the key-value store cannot be read");
    if (*used + body.size() > maxTotalBytes) return std::string("the key-value store is full");
    if (auto e = corvane::Files::writeAtomically(folder_ / name, body, corvane::Files::Access::ownerOnly)) return e;
    noteOwn(key, value);
    return std::nullopt;
  }

  std::optional<std::string> remove(std::string_view key) override {
    if (auto e = checkKey(key)) return e;
    std::lock_guard lock(writeMutex_);
    std::error_code ec;
    std::filesystem::remove(folder_ / fileNameOf(key), ec);
    if (ec) return "cannot remove " + std::string(key) + ": " + ec.message();
    noteOwn(key, std::nullopt);
    return std::nullopt;
  }

  StoredDictionary dictionary() const override { return read().value_or(StoredDictionary{}); }

  bool synchronize() override {
    std::error_code ec;
    if (!std::filesystem::exists(folder_, ec)) {
      if (!corvane::Files::ensureFolder(folder_)) return false;
    }
    // A folder that cannot be listed whole tells of no change: a part of it would tell the
    // observers that the keys it left out were removed.
    auto current = read();
    if (!current) return false;
    publish(std::move(*current), KeyValueChange::Reason::serverChange);
    return true;
  }

 private:
  // Every key and value, or nothing when the folder cannot be listed whole.
  std::optional<StoredDictionary> read() const {
    std::error_code ec;
    const auto items = corvane::Files::folderItems(folder_, ec);
    if (ec) return std::nullopt;
    StoredDictionary out;
    for (const auto& item : items) {
      auto key = keyOf(item.path().filename().string());
      if (!key) continue;
      if (auto v = readFile(item.path())) out.insert_or_assign(std::move(*key), std::move(*v));
    }
    return out;
  }

  static std::optional<StoredValue> readFile(const std::filesystem::path& path) {
    auto body = corvane::Files::read(path, maxTotalBytes);
    if (!body) return std::nullopt;
    boost::system::error_code ec;
    auto v = boost::json::parse(*body, ec);
    if (ec) return std::nullopt;
    return StoredValue::from(v);
  }

  // What the other keys take, or nothing when the folder cannot be listed whole; a folder not made
  // yet holds nothing.
  std::optional<std::size_t> usedBytesExcept(const std::string& name) const {
    std::size_t total = 0;
    std::error_code ec;
    const auto items = corvane::Files::folderItems(folder_, ec);
    if (ec == std::errc::no_such_file_or_directory) return total;
    if (ec) return std::nullopt;
    for (const auto& item : items) {
      const auto fileName = item.path().filename().string();
      if (fileName == name || !keyOf(fileName)) continue;
      std::error_code sizeError;
      const auto size = item.file_size(sizeError);
      if (!sizeError) total += static_cast<std::size_t>(size);
    }
    return total;
  }

  std::filesystem::path folder_;
  std::mutex writeMutex_;
};

}  // namespace

std::shared_ptr<KeyValueStore> makeMemoryKeyValueStore() {
  return std::make_shared<MemoryKeyValueStore>(std::make_shared<SharedMemory>());
}

std::shared_ptr<KeyValueStore> makeMemoryKeyValueStoreSharing(const std::shared_ptr<KeyValueStore>& other) {
  auto* memory = dynamic_cast<MemoryKeyValueStore*>(other.get());
  if (!memory) return nullptr;
  return std::make_shared<MemoryKeyValueStore>(memory->shared());
}

std::shared_ptr<KeyValueStore> openFolderKeyValueStore(const std::filesystem::path& folder) {
  return std::make_shared<FolderKeyValueStore>(folder);
}

std::filesystem::path defaultKeyValueFolder() {
  return corvane::Paths::home() / "Library" / "Mobile Documents" / "com.qorm.vorn.kvs";
}

}  // namespace platform
