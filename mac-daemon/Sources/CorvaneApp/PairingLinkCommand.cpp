#include "CorvaneApp/PairingLinkCommand.h"

#include <ostream>

#include "CorvaneCore/Files.h"
#include "CorvaneCore/Pairing/PairingLink.h"

namespace corvane::PairingLinkCommand {

std::filesystem::path tlsFolder() { return Paths::applicationSupport() / "tls"; }

int run(const AppConfig::Environment& env, const FingerprintReader& fingerprintIn,
        const AnnouncementProbe& announced, std::ostream& out, std::ostream& err) {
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
  return 0;
}

}  // namespace corvane::PairingLinkCommand
