#pragma once
// The keychain: secrets kept as items named by a service and an account (the
// unlock password, the account token, the tunnel identity key, the voiceprint).
// Statuses follow the keychain's result codes so that callers can report them
// as the system would. On Linux the items are owner-only files; tests use the
// in-memory store, which can also be told to fail.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class SecretStore {
 public:
  using Status = int32_t;
  static constexpr Status success = 0;
  static constexpr Status itemNotFound = -25300;  // errSecItemNotFound
  static constexpr Status ioError = -36;          // errSecIO
  static constexpr Status badParameter = -50;     // errSecParam

  virtual ~SecretStore() = default;

  // Copies the item's secret into `secret`: `success`, `itemNotFound`, or a failure.
  virtual Status read(std::string_view service, std::string_view account, std::string& secret) const = 0;
  // Whether the item exists; looks at its name only, never reads the secret.
  virtual bool contains(std::string_view service, std::string_view account) const = 0;
  // Adds the item or replaces its secret.
  virtual Status write(std::string_view service, std::string_view account, std::string_view secret) = 0;
  // Deletes the item: `success`, `itemNotFound` when there was none, or a failure.
  virtual Status remove(std::string_view service, std::string_view account) = 0;
  // The accounts that hold an item of this service, sorted; none when the service cannot be
  // listed whole (a part would pass for all of them).
  virtual std::vector<std::string> accounts(std::string_view service) const = 0;

  // The keychain's own wording of a status, the description its errors carry; a status it has
  // no words for is named by its number.
  static std::string describe(Status status) {
    switch (status) {
      case success: return "No error.";
      case itemNotFound: return "The specified item could not be found in the keychain.";
      case ioError: return "I/O error.";
      case badParameter: return "One or more parameters passed to a function were not valid.";
      default: return "The operation couldn\u2019t be completed. (OSStatus error " + std::to_string(status) + ".)";
    }
  }

  // The secret, or nothing when there is no readable item.
  std::optional<std::string> secret(std::string_view service, std::string_view account) const {
    std::string out;
    if (read(service, account, out) != success) return std::nullopt;
    return out;
  }
};

// In memory, for tests, with failure injection.
class MemorySecretStore : public SecretStore {
 public:
  enum class Op { read, contains, write, remove, accounts };

  Status read(std::string_view service, std::string_view account, std::string& secret) const override;
  bool contains(std::string_view service, std::string_view account) const override;
  Status write(std::string_view service, std::string_view account, std::string_view secret) override;
  Status remove(std::string_view service, std::string_view account) override;
  std::vector<std::string> accounts(std::string_view service) const override;

  // The next `times` calls of `op` fail with `status` (a failing `contains`
  // answers true: the store could not rule the item out).
  void failNext(Op op, Status status, int times = 1);
  // While set, `remove` reports success but the item stays, as when another
  // copy of it sits where this process cannot delete it.
  void keepItemsOnRemove(bool keep);
  // How many times each operation was called.
  int calls(Op op) const;

 private:
  struct Fault {
    Status status;
    int times;
  };
  std::optional<Status> takeFault(Op op) const;

  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, std::string> items_;
  mutable std::map<Op, Fault> faults_;
  mutable std::map<Op, int> calls_;
  bool keepOnRemove_ = false;
};

// Owner-only files in `folder` (created 0700): one folder per service and one
// file per account (0600, written atomically), both named by the SHA-256 of
// the name, so no service or account text can reach outside `folder`.
std::shared_ptr<SecretStore> openFileSecretStore(const std::filesystem::path& folder);
// $HOME/Library/Application Support/Vorn/Keychain
std::filesystem::path secretsFolder();

}  // namespace platform
