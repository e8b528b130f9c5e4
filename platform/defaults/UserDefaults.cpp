#include "platform/UserDefaults.h"

#include <boost/json.hpp>

#include <sys/stat.h>

#include <algorithm>

#include "CorvaneCore/Files.h"
#include "CorvaneCore/JsonRead.h"

namespace platform {

std::optional<bool> UserDefaults::flag(std::string_view key) const {
  auto v = object(key);
  return v ? v->flag() : std::nullopt;
}
std::optional<int64_t> UserDefaults::integer(std::string_view key) const {
  auto v = object(key);
  return v ? v->integer() : std::nullopt;
}
std::optional<double> UserDefaults::real(std::string_view key) const {
  auto v = object(key);
  return v ? v->real() : std::nullopt;
}
std::optional<std::string> UserDefaults::text(std::string_view key) const {
  auto v = object(key);
  if (!v || !v->text()) return std::nullopt;
  return std::string(*v->text());
}
std::optional<StoredValue::Bytes> UserDefaults::data(std::string_view key) const {
  auto v = object(key);
  if (!v || !v->data()) return std::nullopt;
  return *v->data();
}
std::optional<StoredValue::Date> UserDefaults::date(std::string_view key) const {
  auto v = object(key);
  return v ? v->date() : std::nullopt;
}
bool UserDefaults::boolReading(std::string_view key) const {
  auto v = object(key);
  return v && v->boolReading();
}

namespace {

class MemoryDefaults final : public UserDefaults {
 public:
  explicit MemoryDefaults(StoredDictionary initial) : values_(std::move(initial)) {}
  std::optional<StoredValue> object(std::string_view key) const override {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
  }
  std::optional<std::string> set(std::string_view key, StoredValue value) override {
    std::lock_guard lock(mutex_);
    values_.insert_or_assign(std::string(key), std::move(value));
    return std::nullopt;
  }
  std::optional<std::string> remove(std::string_view key) override {
    std::lock_guard lock(mutex_);
    if (auto it = values_.find(key); it != values_.end()) values_.erase(it);
    return std::nullopt;
  }
  StoredDictionary dictionary() const override {
    std::lock_guard lock(mutex_);
    return values_;
  }

 private:
  mutable std::mutex mutex_;
  StoredDictionary values_;
};

bool plainName(std::string_view s) {
  if (s.empty() || s.size() > 200 || s.front() == '.') return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == '_';
  });
}

// The domain's file, reread whenever another process has replaced it, and
// rewritten whole on each change.
class FileDefaults final : public UserDefaults {
 public:
  explicit FileDefaults(std::filesystem::path path) : path_(std::move(path)) {
    std::lock_guard lock(mutex_);
    refreshLocked();
  }

  std::optional<StoredValue> object(std::string_view key) const override {
    std::lock_guard lock(mutex_);
    refreshLocked();
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
  }

  std::optional<std::string> set(std::string_view key, StoredValue value) override {
    return change([&](StoredDictionary& d) { d.insert_or_assign(std::string(key), std::move(value)); });
  }

  std::optional<std::string> remove(std::string_view key) override {
    return change([&](StoredDictionary& d) {
      if (auto it = d.find(key); it != d.end()) d.erase(it);
    });
  }

  StoredDictionary dictionary() const override {
    std::lock_guard lock(mutex_);
    refreshLocked();
    return values_;
  }

  std::optional<std::string> unreadable() const override {
    std::lock_guard lock(mutex_);
    refreshLocked();
    return why_;
  }

 private:
  struct Stamp {
    int64_t mtimeNs = -1;
    int64_t size = -1;
    int64_t inode = -1;
    bool operator==(const Stamp&) const = default;
  };

  Stamp stampNow() const {
    struct stat st {};
    if (::stat(path_.c_str(), &st) != 0) return {};
    return {int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec, int64_t(st.st_size), int64_t(st.st_ino)};
  }

  // Rereads the file when its stamp changed (or always, when `force`). File
  // times are coarse, so a change always rereads before it writes: another
  // opener's write is never undone, even one the stamp cannot tell apart.
  void refreshLocked(bool force = false) const {
    const Stamp now = stampNow();
    if (loaded_ && now == stamp_ && !force) return;
    loaded_ = true;
    stamp_ = now;
    unreadable_ = false;
    values_.clear();
    if (now.size < 0) return;  // no file yet
    if (std::size_t(now.size) > maxDefaultsBytes) {
      unreadable_ = true;
      why_ = "the file holds " + std::to_string(now.size) + " bytes, more than the " +
             std::to_string(maxDefaultsBytes) + " read back";
      return;
    }
    auto text = corvane::Files::read(path_, maxDefaultsBytes);
    auto parsed = text ? corvane::jr::parseObject(*text) : std::nullopt;
    if (!parsed) {
      unreadable_ = true;
      why_ = text ? "the file is not a JSON object" : "the file could not be read";
      return;
    }
    for (const auto& [k, v] : *parsed) {
      if (auto value = StoredValue::from(v)) values_.emplace(std::string(k), std::move(*value));
    }
  }

  template <class F>
  std::optional<std::string> change(F&& fn) {
    std::lock_guard lock(mutex_);
    refreshLocked(true);
    if (unreadable_) {
      // Keep the unreadable file beside the new one rather than overwrite it.
      std::error_code ec;
      std::filesystem::rename(path_, std::filesystem::path(path_.string() + ".unreadable"), ec);
      if (ec) return "cannot set aside the unreadable defaults file: " + ec.message();
      unreadable_ = false;
    }
    StoredDictionary next = values_;
    fn(next);
    boost::json::object o;
    for (const auto& [k, v] : next) o[k] = v.json();
    const auto bytes = boost::json::serialize(o);
    // Never more than the next start reads back: that file would start the domain empty.
    if (bytes.size() > maxDefaultsBytes)
      return "the defaults would hold " + std::to_string(bytes.size()) + " bytes, more than the " +
             std::to_string(maxDefaultsBytes) + " read back";
    if (auto error = corvane::Files::writeAtomically(path_, bytes, corvane::Files::Access::ownerOnly)) {
      return error;
    }
    values_ = std::move(next);
    stamp_ = stampNow();
    return std::nullopt;
  }

  std::filesystem::path path_;
  mutable std::mutex mutex_;
  mutable bool loaded_ = false;
  mutable bool unreadable_ = false;
  // Kept once seen: the file may be set aside since, but the run started without its values.
  mutable std::optional<std::string> why_;
  mutable Stamp stamp_;
  mutable StoredDictionary values_;
};

}  // namespace

namespace {

class ReportingDefaults final : public UserDefaults {
 public:
  ReportingDefaults(std::shared_ptr<UserDefaults> inner, std::function<void(const std::string&)> log)
      : inner_(std::move(inner)), log_(std::move(log)) {}
  std::optional<StoredValue> object(std::string_view key) const override { return inner_->object(key); }
  std::optional<std::string> set(std::string_view key, StoredValue value) override {
    return told(key, inner_->set(key, std::move(value)));
  }
  std::optional<std::string> remove(std::string_view key) override { return told(key, inner_->remove(key)); }
  StoredDictionary dictionary() const override { return inner_->dictionary(); }
  std::optional<std::string> unreadable() const override { return inner_->unreadable(); }

 private:
  std::optional<std::string> told(std::string_view key, std::optional<std::string> error) {
    bool tell = false;
    {
      std::lock_guard lock(mutex_);
      tell = failing_ != error.has_value();
      failing_ = error.has_value();
    }
    if (tell && log_)
      log_(error ? "preferências · não gravei " + std::string(key) + ": " + *error
                 : std::string("preferências · gravadas de novo"));
    return error;
  }

  std::shared_ptr<UserDefaults> inner_;
  std::function<void(const std::string&)> log_;
  std::mutex mutex_;
  bool failing_ = false;
};

}  // namespace

std::shared_ptr<UserDefaults> reportingFailures(std::shared_ptr<UserDefaults> defaults,
                                                std::function<void(const std::string&)> log) {
  if (!defaults) return nullptr;
  return std::make_shared<ReportingDefaults>(std::move(defaults), std::move(log));
}

std::shared_ptr<UserDefaults> makeMemoryDefaults(StoredDictionary initial) {
  return std::make_shared<MemoryDefaults>(std::move(initial));
}

std::shared_ptr<UserDefaults> openFileDefaults(const std::filesystem::path& folder, std::string_view domain) {
  if (!plainName(domain)) return nullptr;
  return std::make_shared<FileDefaults>(folder / (std::string(domain) + ".json"));
}

std::filesystem::path defaultsFolder() { return corvane::Paths::home() / "Library" / "Preferences"; }

std::shared_ptr<UserDefaults> openStandardDefaults() { return openFileDefaults(defaultsFolder(), hostDomain); }

}  // namespace platform
