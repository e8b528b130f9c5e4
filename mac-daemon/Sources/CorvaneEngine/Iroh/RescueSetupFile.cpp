#include "CorvaneEngine/Iroh/RescueSetupFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>

#include "CorvaneCore/Crypto.h"
#include "CorvaneCore/Files.h"
#include "CorvaneCore/Hex.h"
#include "VornTunnel/Tunnel/TunnelTransport.h"

namespace corvane {

namespace fs = std::filesystem;

namespace {

std::optional<RescueSetupFile::Failure> writeFailure(std::string text) {
  return RescueSetupFile::Failure{RescueSetupFile::Failure::Kind::write, 0, std::move(text)};
}

bool writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The temporary file is made anew, owner-only from its first byte: a leftover
// of an earlier attempt (whatever its mode) is removed first.
std::optional<RescueSetupFile::Failure> write(const RescueSetup& setup, const fs::path& file) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) return writeFailure(ec.message());
  std::string data = setup.serialized();
  const fs::path temporary = fs::path(file.string() + ".new");
  ::unlink(temporary.c_str());
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    Crypto::wipe(data);
    return writeFailure("create");
  }
  // Creating the file means creating it with its data: a write that fails
  // here is the same failure as an open that fails.
  const bool written = ::fchmod(fd, 0600) == 0 && writeAll(fd, data) && ::fsync(fd) == 0;
  ::close(fd);
  Crypto::wipe(data);
  if (!written) return writeFailure("create");
  fs::rename(temporary, file, ec);
  if (ec) return writeFailure(ec.message());
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
  if (ec) return writeFailure(ec.message());
  return std::nullopt;
}

}  // namespace

std::string RescueSetupFile::Failure::description() const {
  switch (kind) {
    case Kind::random: return "random(" + std::to_string(status) + ")";
    case Kind::write: return "write(" + text + ")";
    case Kind::key: return "key";
  }
  return "key";
}

RescueSetupFile::Result RescueSetupFile::prepare(const fs::path& directory, const IrohRelaySetting& relay,
                                                 const platform::SecureRandom& random) {
  const fs::path file = directory / Rescue::setupFileName;
  std::optional<RescueSetup> existing;
  if (auto bytes = Files::read(file, 1u << 20)) {
    existing = RescueSetup::fromBytes(*bytes);
    Crypto::wipe(*bytes);
  }

  std::array<uint8_t, Rescue::keyBytes> key{};
  std::optional<std::vector<uint8_t>> kept = existing ? existing->keyBytes() : std::nullopt;
  if (kept) {
    std::copy(kept->begin(), kept->end(), key.begin());
    std::fill(kept->begin(), kept->end(), uint8_t{0});
  } else {
    const int32_t status = random ? random(key) : platform::systemRandom(key);
    if (status != 0) return Failure{Failure::Kind::random, status, {}};
  }

  RescueSetup next;
  next.key = Hex::encode(key);
  next.relays = relay.relays;
  next.token = relay.token();
  next.tokenRelay = relay.tokenRelay();
  if (!relay.tokens.empty()) next.tokens = relay.tokens;

  std::optional<Failure> failed;
  if (!existing || !(*existing == next)) failed = write(next, file);
  Crypto::wipe(next.key);
  if (existing) Crypto::wipe(existing->key);
  const auto id = EndpointId::ofSecret(key);
  std::fill(key.begin(), key.end(), uint8_t{0});
  if (failed) return *failed;
  if (!id) return Failure{Failure::Kind::key, 0, {}};
  return RescueRoute{id->text(), Rescue::port};
}

}  // namespace corvane
