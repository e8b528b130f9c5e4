#pragma once
// The user-defaults store: typed values per key in one domain (the host's
// feature switches and remembered choices). Values keep their type; readers
// that ask for one type get nothing for a value of another type, which the
// callers treat as missing. On Linux one owner-only JSON file per domain.
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "CorvaneCore/Link/StoredValue.h"

namespace platform {

using StoredValue = corvane::StoredValue;
using StoredDictionary = corvane::StoredDictionary;

class UserDefaults {
 public:
  virtual ~UserDefaults() = default;

  // The value under the key, of whatever type it was stored with.
  virtual std::optional<StoredValue> object(std::string_view key) const = 0;
  // Stores the value (replacing any other); returns an error text when it could not be kept.
  virtual std::optional<std::string> set(std::string_view key, StoredValue value) = 0;
  virtual std::optional<std::string> remove(std::string_view key) = 0;
  // Every key and value of the domain.
  virtual StoredDictionary dictionary() const = 0;
  // Why the stored values could not be read back in this run (the domain then
  // started empty, and its file is set aside at the first change), or nothing.
  virtual std::optional<std::string> unreadable() const { return std::nullopt; }

  // Typed readers: wrong type = absent.
  std::optional<bool> flag(std::string_view key) const;
  std::optional<int64_t> integer(std::string_view key) const;
  std::optional<double> real(std::string_view key) const;
  std::optional<std::string> text(std::string_view key) const;
  std::optional<StoredValue::Bytes> data(std::string_view key) const;
  std::optional<StoredValue::Date> date(std::string_view key) const;
  // The boolean reading of the key's value (false when missing), as the
  // system's `bool(forKey:)` reads numbers and texts.
  bool boolReading(std::string_view key) const;
};

// In memory, for tests.
std::shared_ptr<UserDefaults> makeMemoryDefaults(StoredDictionary initial = {});

// One JSON file per domain in `folder` ("<domain>.json", owner-only, written
// atomically on every change). The domain must be a plain name such as
// "com.qorm.vorn" (letters, digits, '.', '-', '_', not starting with '.'); nothing otherwise.
// A file that cannot be read as a domain's values starts the domain empty and is
// left alone until the first change, which moves it to "<domain>.json.unreadable"
// before writing; `unreadable()` says why. A change whose file would be larger
// than `maxDefaultsBytes`, the most the domain reads back, is refused and
// leaves the file as it was.
inline constexpr std::size_t maxDefaultsBytes = 16u << 20;
std::shared_ptr<UserDefaults> openFileDefaults(const std::filesystem::path& folder, std::string_view domain);
// $HOME/Library/Preferences, where the host's domains live.
std::filesystem::path defaultsFolder();
// The host's own domain: its bundle identity, as the system names standard defaults.
inline constexpr std::string_view hostDomain = "com.qorm.vorn.host";
// The host's standard defaults: `hostDomain` in `defaultsFolder()`.
std::shared_ptr<UserDefaults> openStandardDefaults();

// `defaults` with its failed writes told through `log`: the first of a run of them (a full disk
// fails every write until room is made, and most callers have nobody to tell) and the first write
// that is kept again. Every call goes on to `defaults`.
std::shared_ptr<UserDefaults> reportingFailures(std::shared_ptr<UserDefaults> defaults,
                                                std::function<void(const std::string&)> log);

}  // namespace platform
