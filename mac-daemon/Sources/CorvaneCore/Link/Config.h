#pragma once
// The engine's validated settings. The host builds them from its configuration
// file, or, when CORVANE_TOKEN is set, from the CORVANE_* environment. Numeric
// settings are clamped to fixed ranges; a port the listener cannot use is refused.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace corvane {

struct DaemonConfig {
  static constexpr std::size_t minTokenLength = 16;
  static constexpr int64_t defaultPort = 4820;
  static constexpr int64_t minPort = 1;
  static constexpr int64_t maxPort = 65535;
  static constexpr int64_t defaultFps = 120;
  static constexpr int64_t legacyDefaultFps = 60;
  static constexpr int64_t minFps = 1;
  static constexpr int64_t maxFps = 120;
  static constexpr int64_t defaultWidth = 1000;
  static constexpr int64_t minWidth = 200;
  static constexpr int64_t maxWidth = 3840;
  static constexpr double defaultJpegQuality = 0.6;
  static constexpr double minJpegQuality = 0.2;
  static constexpr double maxJpegQuality = 1.0;
  static constexpr int64_t defaultBitrate = 8'000'000;
  static constexpr int64_t minBitrate = 250'000;
  static constexpr int64_t maxBitrate = 50'000'000;
  static constexpr int64_t defaultAgentPointerApproachMs = 180;
  static constexpr int64_t maxAgentPointerApproachMs = 1000;
  static constexpr int64_t defaultAgentHoldMinutes = 10;
  static constexpr int64_t maxAgentHoldMinutes = 240;
  static constexpr const char* defaultHost = "127.0.0.1";

  enum class ConfigError { missingToken, tokenTooShort, portOutOfRange };
  // The error's case name, as start-up prints it after "config inválida: ".
  static std::string_view name(ConfigError e);

  std::string token;  // a secret: never logged
  std::string host;
  int64_t port = defaultPort;
  int64_t fps = defaultFps;
  int64_t width = defaultWidth;
  double jpegQuality = defaultJpegQuality;
  int64_t bitrate = defaultBitrate;
  std::optional<std::string> agentCommand;
  int64_t agentPointerApproachMs = defaultAgentPointerApproachMs;
  int64_t agentHoldMinutes = defaultAgentHoldMinutes;

  // Stores every field as given except the two assistant timings, which are
  // clamped; callers that build settings this way clamp the others themselves.
  DaemonConfig(std::string token, std::string host, int64_t port, int64_t fps, int64_t width, double jpegQuality,
               int64_t bitrate, std::optional<std::string> agentCommand, int64_t agentPointerApproachMs,
               int64_t agentHoldMinutes);

  using Environment = std::map<std::string, std::string, std::less<>>;
  using Result = std::variant<DaemonConfig, ConfigError>;
  // Reads CORVANE_* variables; absent or unparseable values take their defaults.
  static Result from(const Environment& env);

  // The checks both sources share: token present and long enough, port usable.
  // A configuration built from the file passes through this before the engine starts.
  static std::optional<ConfigError> check(const DaemonConfig& config);
  static bool portUsable(int64_t port) { return port >= minPort && port <= maxPort; }

  // A copy where only values no engine can run with (a frame rate, width or
  // bitrate below 1, a quality that is not a positive number) take their clamp.
  DaemonConfig runnable() const;
  // The settings the engine starts with: these (from the configuration file,
  // frame rate, width, quality and bitrate as stored), or, when the
  // environment carries CORVANE_TOKEN, its token, host, port, frame rate,
  // width, quality and bitrate in their place (clamped, as the environment's
  // always are). Either way the result is checked.
  Result resolving(const Environment& env) const;

  static int64_t upgradingLegacyFps(int64_t fps) { return fps == legacyDefaultFps ? defaultFps : fps; }

  // Clamps used by both sources.
  static int64_t clampFps(int64_t v);
  static int64_t clampWidth(int64_t v);
  static double clampJpegQuality(double v);
  static int64_t clampBitrate(int64_t v);

  // Parsers of environment texts: an optional sign and decimal digits that fit
  // 64 bits; a finite decimal number in the C locale, the whole text, no blanks.
  static std::optional<int64_t> parseInteger(std::string_view text);
  static std::optional<double> parseReal(std::string_view text);

};

}  // namespace corvane
