#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "CorvaneCore/Base64.h"
#include "CorvaneCore/Crypto.h"
#include "CorvaneCore/Files.h"
#include "CorvaneCore/Hex.h"
#include "CorvaneCore/JsonRead.h"
#include "platform/SecretStore.h"

namespace fs = std::filesystem;

namespace platform {

namespace {

// A fixed-width digest of the name: the only text that ever becomes part of a path.
std::string nameOnDisk(std::string_view name) {
  return corvane::Hex::encode(corvane::Crypto::sha256(corvane::Crypto::view(name)));
}

// Item file: {"service": ..., "account": ..., "secret": Base64}. The names are
// kept inside so that listing can answer them and a read can confirm them.
struct Item {
  std::string service, account, secret;
};

std::optional<Item> readItem(const fs::path& path) {
  auto text = corvane::Files::read(path, 1 << 20);
  if (!text) return std::nullopt;
  auto o = corvane::jr::parseObject(*text);
  if (!o) return std::nullopt;
  auto service = corvane::jr::text(*o, "service");
  auto account = corvane::jr::text(*o, "account");
  auto secret = corvane::jr::text(*o, "secret");
  if (!service || !account || !secret) return std::nullopt;
  auto bytes = corvane::Base64::decode(*secret);
  if (!bytes) return std::nullopt;
  return Item{std::string(*service), std::string(*account), std::string(bytes->begin(), bytes->end())};
}

class FileSecretStore : public SecretStore {
 public:
  explicit FileSecretStore(fs::path folder) : folder_(std::move(folder)) {}

  Status read(std::string_view service, std::string_view account, std::string& secret) const override {
    std::lock_guard lock(mutex_);
    std::error_code ec;
    auto path = itemPath(service, account);
    if (!fs::exists(path, ec)) return ec ? ioError : itemNotFound;
    auto item = readItem(path);
    if (!item) return ioError;
    if (item->service != service || item->account != account) return itemNotFound;
    secret = std::move(item->secret);
    return success;
  }

  bool contains(std::string_view service, std::string_view account) const override {
    std::lock_guard lock(mutex_);
    std::error_code ec;
    return fs::exists(itemPath(service, account), ec) || ec;
  }

  Status write(std::string_view service, std::string_view account, std::string_view secret) override {
    std::lock_guard lock(mutex_);
    auto serviceFolder = folder_ / nameOnDisk(service);
    if (!ownerOnlyFolder(folder_) || !ownerOnlyFolder(serviceFolder)) return ioError;
    boost::json::object o{{"service", service}, {"account", account}, {"secret", corvane::Base64::encode(secret)}};
    auto error = corvane::Files::writeAtomically(serviceFolder / nameOnDisk(account), boost::json::serialize(o),
                                                 corvane::Files::Access::ownerOnly);
    return error ? ioError : success;
  }

  Status remove(std::string_view service, std::string_view account) override {
    std::lock_guard lock(mutex_);
    auto path = itemPath(service, account);
    if (::unlink(path.c_str()) == 0) return success;
    return errno == ENOENT ? itemNotFound : ioError;
  }

  std::vector<std::string> accounts(std::string_view service) const override {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& entry : corvane::Files::folderItems(folder_ / nameOnDisk(service), ec)) {
      auto name = entry.path().filename().string();
      if (name.empty() || name[0] == '.') continue;  // temporary files of a write in progress
      auto item = readItem(entry.path());
      if (item && item->service == service && nameOnDisk(item->account) == name) out.push_back(item->account);
    }
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  fs::path itemPath(std::string_view service, std::string_view account) const {
    return folder_ / nameOnDisk(service) / nameOnDisk(account);
  }

  static bool ownerOnlyFolder(const fs::path& folder) {
    if (!corvane::Files::ensureFolder(folder)) return false;
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    if ((st.st_mode & 0777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) return false;
    return true;
  }

  fs::path folder_;
  mutable std::mutex mutex_;
};

}  // namespace

std::shared_ptr<SecretStore> openFileSecretStore(const fs::path& folder) {
  return std::make_shared<FileSecretStore>(folder);
}

fs::path secretsFolder() { return corvane::Paths::applicationSupport() / "Keychain"; }

}  // namespace platform
