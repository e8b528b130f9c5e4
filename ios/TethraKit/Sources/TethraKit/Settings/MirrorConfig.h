#pragma once
// Everything needed to open a connection to one Mac, and the single saved
// configuration kept in the application's user defaults.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/UserDefaults.h"

namespace tethra {

struct MirrorConfig {
  static constexpr int64_t defaultPort = 4820;

  std::string host;  // tried first, as given
  int64_t port = defaultPort;
  std::string token;
  std::vector<std::string> hosts;  // host first; trimmed, non-empty, no duplicates
  std::optional<std::string> fingerprint;  // never empty when present

  MirrorConfig() = default;
  // `hosts` becomes mergedHosts(host, hosts); an empty fingerprint becomes none.
  MirrorConfig(std::string host, int64_t port, std::string token, std::vector<std::string> hosts = {},
               std::optional<std::string> fingerprint = std::nullopt);

  // Primary then extras, trimmed of blanks and line breaks, empties and repeats dropped.
  static std::vector<std::string> mergedHosts(const std::string& primary, const std::vector<std::string>& extra);
  // Host and token not blank (blanks only trimmed), port above 0.
  bool isComplete() const;

  friend bool operator==(const MirrorConfig&, const MirrorConfig&) = default;
};

namespace MirrorConfigStore {
inline constexpr std::string_view hostKey = "corvane.host";
inline constexpr std::string_view portKey = "corvane.port";
inline constexpr std::string_view tokenKey = "corvane.token";
inline constexpr std::string_view fingerprintKey = "corvane.fingerprint";

// Only a complete configuration loads; its `hosts` holds just its host.
std::optional<MirrorConfig> load(const platform::UserDefaults& defaults);
void save(platform::UserDefaults& defaults, const MirrorConfig& config);
void clear(platform::UserDefaults& defaults);
// The same on the application's standard defaults.
std::optional<MirrorConfig> load();
void save(const MirrorConfig& config);
void clear();
}  // namespace MirrorConfigStore

}  // namespace tethra
