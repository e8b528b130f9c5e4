#pragma once
// The host's configuration file, "Vorn/config.json" in Application Support:
// the token viewers present, where the viewer server listens, the default
// stream settings, this Mac's iCloud identity and the assistant's choices.
// The rescue agent reads the same file for the token, so its twelve keys are
// a fixed format. Loading falls back from the CORVANE_TOKEN environment to the
// current file, then the legacy "MacCorvane/config.json", then fresh defaults.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/Link/Config.h"
#include "platform/Result.h"

namespace corvane {

struct AppConfig {
  static constexpr std::string_view autoHost = "auto";
  static constexpr std::string_view tokenPrefix = "corvane-";
  static constexpr int64_t defaultPort = 4820;
  static constexpr int64_t defaultFps = 120;
  static constexpr int64_t legacyFps = 60;
  static constexpr int64_t defaultWidth = 1000;
  static constexpr double defaultQuality = 0.6;
  static constexpr int64_t defaultBitrate = 8'000'000;
  static constexpr int64_t agentPointerApproachMs = 180;
  static constexpr int64_t agentHoldMinutes = 10;
  static constexpr std::string_view fileName = "config.json";
  static constexpr std::string_view legacyFolderName = "MacCorvane";
  static constexpr std::string_view cloudTokenBootstrapName = "cloud-token";
  static constexpr std::string_view agentModeName = "agent-mode.json";
  static constexpr std::string_view agentHistoryName = "agent-history.json";

  // Error domains of the failures `load` and `save` report.
  static constexpr std::string_view environmentDomain = "DaemonConfig.ConfigError";
  static constexpr std::string_view decodingDomain = "AppConfig.DecodingError";
  static constexpr std::string_view fileDomain = "AppConfig.FileError";

  using Environment = DaemonConfig::Environment;
  using Log = std::function<void(const std::string&)>;
  using Error = platform::PlatformError;
  using Loaded = platform::Result<AppConfig>;

  std::string token;  // a secret: never logged
  std::string host;
  int64_t port = defaultPort;
  int64_t fps = defaultFps;
  int64_t width = defaultWidth;
  double quality = defaultQuality;
  std::optional<int64_t> bitrate;
  std::optional<std::string> macId;
  std::optional<std::string> agentCommand;
  std::optional<bool> tls;
  std::optional<std::vector<std::string>> agentToolsets;
  std::optional<std::map<std::string, std::string>> scriptPolicies;

  friend bool operator==(const AppConfig&, const AppConfig&) = default;

  // The configuration of a first launch: a new token and a new macId.
  static AppConfig fresh();
  // A new UUID in upper-case 8-4-4-4-12 form.
  static std::string newMacId();

  // Reads the file's bytes. A missing required key, a value of the wrong type
  // or text that is not one JSON object fails, naming `source` and the key.
  // Keys other than the twelve are ignored.
  static Loaded decode(std::string_view bytes, const std::filesystem::path& source);
  // One compact JSON object: required keys always, optional ones only with a value.
  // Fails only for a quality that is not a finite number.
  std::optional<std::string> encoded() const;

  static Loaded load(const Environment& env, const Log& log);
  // Writes the whole file atomically, owner read and write only (0600).
  std::optional<Error> save() const;
  AppConfig ensuringMacId(const Log& log) const;
  AppConfig upgradingFps(const Log& log) const;

  // A configuration file that others may read is made owner-only again; the
  // line to log when it was (or could not be) repaired.
  static std::optional<std::string> repairAccess(const std::filesystem::path& file);

  // The engine's settings, as stored (no clamping here).
  DaemonConfig daemonConfig() const;
  bool listensEverywhere() const { return host.empty() || host == autoHost; }
  bool tlsOn() const { return tls.value_or(true); }

  // What the pairing link, the pairing window and the iCloud entry offer. The
  // Mac's local (".local") name is among them only while `bonjourAnnounced`:
  // without the announcement no device can resolve it. Where no other address
  // is left, 127.0.0.1 comes last, for a device on this machine.
  std::vector<std::string> advertisedHosts(bool bonjourAnnounced) const;
  std::vector<std::string> advertisedHosts(std::optional<std::string> tailscale, const std::vector<std::string>& lan,
                                           std::optional<std::string> bonjourHost) const;

  // Extra launch arguments of the assistant's worker, from the chosen toolsets
  // and the active MCP servers of the instance's config.yaml, read at each call.
  std::vector<std::string> agentLaunchArguments() const;

  // Paths, all under the user's Application Support folder.
  static std::filesystem::path fileURL();             // Vorn/config.json
  static std::filesystem::path legacyFileURL();       // MacCorvane/config.json
  static std::filesystem::path cloudTokenBootstrapFile();  // Vorn/cloud-token
  static std::filesystem::path agentModeFile();       // Vorn/agent-mode.json
};

}  // namespace corvane
