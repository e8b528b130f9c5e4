#include "CorvaneEngine/Cloud/VornCloudCredential.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "CorvaneCore/JsonRead.h"
#include "CorvaneCore/Pairing/KeychainPurge.h"
#include "CorvaneCore/Terminal/TerminalText.h"
#include "CorvaneCore/Wire/AccountToken.h"

namespace corvane::VornCloudCredential {

std::string Failure::text() const {
  if (kind == Kind::keychain) return "keychain(" + std::to_string(status) + ")";
  return "malformed";
}

std::optional<std::string> read(const platform::SecretStore& store) {
  auto secret = store.secret(service, account);
  if (!secret) return std::nullopt;
  return TerminalText::repaired(*secret);
}

bool isStored(const platform::SecretStore& store) { return read(store).has_value(); }

bool looksLikeToken(std::string_view text) { return AccountToken::matches(text); }

namespace {
// The item is looked up by its presence, never by reading it: one that can no
// longer be read is still there, and still purged.
std::optional<int32_t> purge(platform::SecretStore& store) {
  return KeychainPurge::run([&] { return store.contains(service, account); },
                            [&] { return store.remove(service, account); });
}
}  // namespace

std::optional<Failure> store(platform::SecretStore& store, std::string_view token) {
  std::string trimmed(jr::trimmed(token));
  if (!looksLikeToken(trimmed)) return Failure::malformed();
  purge(store);
  // Adding never replaces: an item the purge could not remove makes the add fail.
  if (store.contains(service, account)) return Failure::keychain(duplicateItem);
  auto status = store.write(service, account, trimmed);
  if (status != platform::SecretStore::success) return Failure::keychain(status);
  return std::nullopt;
}

std::optional<int32_t> clear(platform::SecretStore& store) { return purge(store); }

namespace {

// Reads at most `largestBootstrapFile` + 1 bytes; nothing when reading fails.
std::optional<std::string> readAll(int fd) {
  std::string bytes;
  char buffer[1024];
  while (bytes.size() <= static_cast<std::size_t>(largestBootstrapFile)) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

BootstrapResult importBootstrap(const std::filesystem::path& file, const TokenStore& store) {
  // Never follow a link, never wait on a pipe, never leak the descriptor.
  Descriptor d{::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
  auto refuse = [&](std::string_view reason) {
    ::unlink(file.c_str());
    return BootstrapResult::rejected(std::string(reason));
  };
  if (d.fd < 0) return errno == ELOOP ? refuse(notOwnerOnly) : BootstrapResult::none();
  struct stat st {};
  if (::fstat(d.fd, &st) != 0) return BootstrapResult::none();
  if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) return refuse(notOwnerOnly);
  if (st.st_size > largestBootstrapFile) return refuse(tooLarge);
  auto bytes = readAll(d.fd);
  if (!bytes) return BootstrapResult::none();
  // From here the file goes, whatever comes of it: a bad file is reported once.
  ::unlink(file.c_str());
  if (bytes->size() > static_cast<std::size_t>(largestBootstrapFile)) return BootstrapResult::rejected(std::string(tooLarge));
  std::string token(jr::trimmed(TerminalText::repaired(*bytes)));
  if (auto failure = store(token)) return BootstrapResult::rejected(*failure);
  return BootstrapResult::imported();
}

BootstrapResult importBootstrap(const std::filesystem::path& file, platform::SecretStore& secrets) {
  TokenStore keep = [&](const std::string& token) -> std::optional<std::string> {
    if (auto failure = store(secrets, token)) return failure->text();
    return std::nullopt;
  };
  return importBootstrap(file, keep);
}

}  // namespace corvane::VornCloudCredential
