#pragma once
// "--pairing-link": prints this Mac's pairing link (with the TLS certificate's
// fingerprint unless TLS is off) on standard output and answers the exit status.
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

#include "CorvaneApp/AppConfig.h"

namespace corvane::PairingLinkCommand {

inline constexpr std::string_view invalidConfigPrefix = "config inválida: ";

// Reads the fingerprint of the TLS identity stored in a folder; nothing when none is stored.
using FingerprintReader = std::function<std::optional<std::string>(const std::filesystem::path& folder)>;

// Whether this host's local-network announcement can be registered here; the
// link names the Mac's local name only then. Unset: it cannot.
using AnnouncementProbe = std::function<bool()>;

// Where the host keeps its TLS identity: Application Support "Vorn/tls".
std::filesystem::path tlsFolder();

// Loads the configuration (its log lines go to `err`), then prints the link, or
// an empty line when no link can be formed, and answers 0. A configuration that
// cannot be loaded prints "config inválida: " and the error, and answers 1.
int run(const AppConfig::Environment& env, const FingerprintReader& fingerprintIn,
        const AnnouncementProbe& announced, std::ostream& out, std::ostream& err);

}  // namespace corvane::PairingLinkCommand
