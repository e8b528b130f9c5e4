#pragma once
// "--pairing-link": prints this Mac's pairing link (with the TLS certificate's
// fingerprint unless TLS is off) on standard output and answers the exit status.
// The link is for the host of this HOME: when that host does not hold the
// configuration's port, standard error says so, and who holds the port.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

#include "CorvaneApp/AppConfig.h"
#include "CorvaneApp/ResourceHolders.h"

namespace corvane::PairingLinkCommand {

inline constexpr std::string_view invalidConfigPrefix = "config inválida: ";

// Reads the fingerprint of the TLS identity stored in a folder; nothing when none is stored.
using FingerprintReader = std::function<std::optional<std::string>(const std::filesystem::path& folder)>;

// Whether this host's local-network announcement can be registered here; the
// link names the Mac's local name only then. Unset: it cannot.
using AnnouncementProbe = std::function<bool()>;

// Who holds a TCP port, as far as this user may see.
struct PortStand {
  bool listened = false;                      // anything listens there
  std::optional<ResourceHolder> holder;       // the listening process, when this user may read it
  std::optional<std::filesystem::path> home;  // the HOME that process was started with, when readable
};
// Reads the stand of a port; unset: the link is printed without looking.
using PortReader = std::function<PortStand(uint16_t port)>;

// The stand of `port` as /proc tells it.
PortStand readPort(uint16_t port, const std::filesystem::path& proc = "/proc");

// The line for standard error when the host of `home` does not listen on
// `port`: none when it does. `madeNow`: this run wrote the configuration.
std::optional<std::string> noHostLine(const PortStand& stand, int64_t port, const std::filesystem::path& home,
                                      const std::filesystem::path& configFile, bool madeNow);

// Where the host keeps its TLS identity: Application Support "Vorn/tls".
std::filesystem::path tlsFolder();

// Loads the configuration (its log lines go to `err`), then prints the link, or
// an empty line when no link can be formed, and answers 0. A configuration that
// cannot be loaded prints "config inválida: " and the error, and answers 1.
int run(const AppConfig::Environment& env, const FingerprintReader& fingerprintIn,
        const AnnouncementProbe& announced, std::ostream& out, std::ostream& err,
        const PortReader& portIn = nullptr);

}  // namespace corvane::PairingLinkCommand
