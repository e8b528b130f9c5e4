#include "CorvaneApp/PairingLinkCommand.h"

#include <ostream>
#include <system_error>

#include "CorvaneCore/Files.h"
#include "CorvaneCore/Pairing/PairingLink.h"

namespace corvane::PairingLinkCommand {

namespace fs = std::filesystem;

// The host's process name, as /proc gives it.
constexpr std::string_view hostProcessName = "CorvaneApp";

std::filesystem::path tlsFolder() { return Paths::applicationSupport() / "tls"; }

PortStand readPort(uint16_t port, const fs::path& proc) {
  PortStand stand;
  stand.listened = ResourceHolders::listens(port, proc);
  if (!stand.listened) return stand;
  stand.holder = ResourceHolders::listening(port, proc);
  if (stand.holder) stand.home = ResourceHolders::homeOf(stand.holder->pid, proc);
  return stand;
}

namespace {

// One folder however it is written: through links, with or without a closing "/".
fs::path folderAsIs(const fs::path& p) {
  std::error_code ec;
  auto out = fs::weakly_canonical(p, ec);
  out = (ec ? p : out).lexically_normal();
  return !out.has_filename() && out.has_parent_path() ? out.parent_path() : out;
}

}  // namespace

std::optional<std::string> noHostLine(const PortStand& stand, int64_t port, const fs::path& home,
                                      const fs::path& configFile, bool madeNow) {
  const bool aHost = stand.holder && stand.holder->name == hostProcessName;
  if (aHost && stand.home && folderAsIs(*stand.home) == folderAsIs(home)) return std::nullopt;
  const std::string portText = "port " + std::to_string(port);
  std::string line = "no host runs for HOME " + home.string();
  if (madeNow) line += " (its settings, token and certificate were made just now in " + configFile.parent_path().string() + ")";
  if (!stand.listened)
    return line + ": nothing listens on " + portText +
           " · start the host under this HOME (scripts/run-host.sh) before a device pairs with this link";
  if (!stand.holder)
    return line + ": " + portText + " is held by a process this user cannot see · this link's host cannot serve "
                  "there; change \"port\" in " + configFile.string() + ", or print the link where that process runs";
  line += ": " + portText + " is held by " + stand.holder->text();
  if (aHost && stand.home)
    return line + ", the host of HOME " + stand.home->string() + " · this link is not its link: print that one with HOME=" +
           stand.home->string() + " scripts/run-host.sh --pairing-link";
  return line + " · this link's host cannot serve there: end that process or change \"port\" in " + configFile.string();
}

int run(const AppConfig::Environment& env, const FingerprintReader& fingerprintIn,
        const AnnouncementProbe& announced, std::ostream& out, std::ostream& err, const PortReader& portIn) {
  std::error_code ec;
  const bool hadConfig = fs::exists(AppConfig::fileURL(), ec);
  auto loaded = AppConfig::load(env, [&err](const std::string& line) { err << line << '\n' << std::flush; });
  if (!loaded) {
    out << invalidConfigPrefix << loaded.error().description << '\n' << std::flush;
    return 1;
  }
  const AppConfig& config = loaded.value();
  std::optional<std::string> fingerprint;
  if (config.tlsOn() && fingerprintIn) fingerprint = fingerprintIn(tlsFolder());
  auto link = PairingLink::url(config.advertisedHosts(announced && announced()), config.port, config.token,
                               fingerprint ? std::optional<std::string_view>(*fingerprint) : std::nullopt);
  out << link.value_or("") << '\n' << std::flush;
  // The link is printed all the same (a first link may come before the host's
  // first run), but one for a host that does not run here is not left unsaid.
  if (portIn && config.port > 0 && config.port <= 65535) {
    const bool madeNow = !hadConfig && fs::exists(AppConfig::fileURL(), ec);
    if (auto line = noHostLine(portIn(static_cast<uint16_t>(config.port)), config.port, Paths::home(),
                               AppConfig::fileURL(), madeNow))
      err << *line << '\n' << std::flush;
  }
  return 0;
}

}  // namespace corvane::PairingLinkCommand
