#include "VornRescue/RescueFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "CorvaneCore/Files.h"
#include "CorvaneCore/JsonRead.h"
#include "platform/UserDefaults.h"

namespace vorn {

using namespace corvane;

namespace {

constexpr std::size_t kLargestHostFile = 4u << 20;

// Reads the open file whole; nothing on a read error.
std::optional<std::string> readAll(int fd) {
  std::string out;
  char buf[16384];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return out;
    out.append(buf, static_cast<std::size_t>(n));
    if (out.size() > kLargestHostFile) return std::nullopt;
  }
}

std::string modeText(mode_t mode) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04o", static_cast<unsigned>(mode & 07777));
  return buf;
}

}  // namespace

RescueFiles RescueFiles::standard() {
  return RescueFiles{Paths::applicationSupport(), platform::defaultsFolder(), ::getuid()};
}

SetupReading RescueFiles::setup() const {
  SetupReading out;
  const auto path = directory / std::string(Rescue::setupFileName);
  // Opened without waiting: a FIFO in the setup file's place is no setup, never a reader held.
  int fd = Files::openRegular(path);
  if (fd < 0) return out;
  // The checks look at the file actually opened, not at whatever the name points to later.
  struct stat st {};
  std::optional<std::string> bytes;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return out;
  }
  if (st.st_uid != owner) {
    out.refusal = "de outro usuário (uid " + std::to_string(st.st_uid) + ")";
  } else if ((st.st_mode & (S_IRGRP | S_IROTH)) != 0) {
    out.refusal = "legível por outros (modo " + modeText(st.st_mode) + ")";
  } else {
    bytes = readAll(fd);
  }
  ::close(fd);
  if (bytes) out.setup = RescueSetup::fromBytes(*bytes);
  return out;
}

std::string RescueFiles::token() const {
  auto bytes = Files::read(directory / "config.json", kLargestHostFile);
  if (!bytes) return {};
  auto o = jr::parseObject(*bytes);
  if (!o) return {};
  const auto* t = o->if_contains("token");
  if (!t || !t->is_string()) return {};
  return std::string(t->get_string());
}

TrustedDevices RescueFiles::trusted() const {
  auto bytes = Files::read(directory / std::string(TrustedDevices::fileName), kLargestHostFile);
  if (!bytes) return {};
  return TrustedDevices::fromBytes(*bytes).value_or(TrustedDevices{});
}

std::set<std::string> RescueFiles::unlockable() const {
  // A store opened now reads the host's file as it is now.
  auto defaults = platform::openFileDefaults(preferences, platform::hostDomain);
  if (!defaults) return {};
  auto data = defaults->data(Rescue::pairedDevicesKey);
  if (!data) return Rescue::unlockable(std::nullopt);
  return Rescue::unlockable(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
}

RescueContext RescueFiles::context() const { return RescueContext{token(), trusted(), unlockable()}; }

}  // namespace vorn
