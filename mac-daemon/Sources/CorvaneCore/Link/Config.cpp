#include "CorvaneCore/Link/Config.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "CorvaneCore/JsonRead.h"

namespace corvane {

std::string_view DaemonConfig::name(ConfigError e) {
  switch (e) {
    case ConfigError::missingToken:
      return "missingToken";
    case ConfigError::tokenTooShort:
      return "tokenTooShort";
    case ConfigError::portOutOfRange:
      return "portOutOfRange";
  }
  return "unknown";
}

DaemonConfig::DaemonConfig(std::string token, std::string host, int64_t port, int64_t fps, int64_t width,
                           double jpegQuality, int64_t bitrate, std::optional<std::string> agentCommand,
                           int64_t agentPointerApproachMs, int64_t agentHoldMinutes)
    : token(std::move(token)),
      host(std::move(host)),
      port(port),
      fps(fps),
      width(width),
      jpegQuality(jpegQuality),
      bitrate(bitrate),
      agentCommand(std::move(agentCommand)),
      agentPointerApproachMs(std::clamp<int64_t>(agentPointerApproachMs, 0, maxAgentPointerApproachMs)),
      agentHoldMinutes(std::clamp<int64_t>(agentHoldMinutes, 0, maxAgentHoldMinutes)) {}

int64_t DaemonConfig::clampFps(int64_t v) { return std::clamp(v, minFps, maxFps); }
int64_t DaemonConfig::clampWidth(int64_t v) { return std::clamp(v, minWidth, maxWidth); }
double DaemonConfig::clampJpegQuality(double v) { return std::clamp(v, minJpegQuality, maxJpegQuality); }
int64_t DaemonConfig::clampBitrate(int64_t v) { return std::clamp(v, minBitrate, maxBitrate); }

std::optional<int64_t> DaemonConfig::parseInteger(std::string_view text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  // Parse with the sign attached so that INT64_MIN is reachable.
  std::string signedText = (negative ? "-" : "") + std::string(digits);
  int64_t v = 0;
  auto [end, ec] = std::from_chars(signedText.data(), signedText.data() + signedText.size(), v);
  if (ec != std::errc{} || end != signedText.data() + signedText.size()) return std::nullopt;
  return v;
}

std::optional<double> DaemonConfig::parseReal(std::string_view text) {
  std::string_view body = text;
  if (!body.empty() && body[0] == '+') {
    body.remove_prefix(1);
    if (!body.empty() && body[0] == '-') return std::nullopt;
  }
  // Decimal notation only: digits, one point, an exponent; no blanks, no second
  // sign, no "inf", "nan" or hexadecimal forms.
  if (body.empty()) return std::nullopt;
  for (char c : body) {
    if (!((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '-' || c == '+')) return std::nullopt;
  }
  double v = 0;
  auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), v, std::chars_format::general);
  if (ec != std::errc{} || end != body.data() + body.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

namespace {
const std::string* lookup(const DaemonConfig::Environment& env, std::string_view key) {
  auto it = env.find(key);
  return it == env.end() ? nullptr : &it->second;
}
int64_t integerOr(const DaemonConfig::Environment& env, std::string_view key, int64_t fallback) {
  const auto* s = lookup(env, key);
  if (!s) return fallback;
  return DaemonConfig::parseInteger(*s).value_or(fallback);
}
}  // namespace

DaemonConfig::Result DaemonConfig::from(const Environment& env) {
  const auto* token = lookup(env, "CORVANE_TOKEN");
  if (!token || token->empty()) return ConfigError::missingToken;
  if (jr::graphemeCount(*token) < minTokenLength) return ConfigError::tokenTooShort;

  const auto* host = lookup(env, "CORVANE_HOST");
  const int64_t port = integerOr(env, "CORVANE_PORT", defaultPort);
  if (!portUsable(port)) return ConfigError::portOutOfRange;

  double quality = defaultJpegQuality;
  if (const auto* q = lookup(env, "CORVANE_QUALITY")) {
    if (auto v = parseReal(*q)) quality = clampJpegQuality(*v);
  }
  std::optional<std::string> command;
  if (const auto* c = lookup(env, "CORVANE_AGENT_COMMAND"); c && !c->empty()) command = *c;

  return DaemonConfig(*token, host ? *host : std::string(defaultHost), port,
                      clampFps(integerOr(env, "CORVANE_FPS", defaultFps)),
                      clampWidth(integerOr(env, "CORVANE_WIDTH", defaultWidth)), quality,
                      clampBitrate(integerOr(env, "CORVANE_BITRATE", defaultBitrate)), std::move(command),
                      integerOr(env, "CORVANE_AGENT_POINTER_APPROACH_MS", defaultAgentPointerApproachMs),
                      integerOr(env, "CORVANE_AGENT_HOLD_MINUTES", defaultAgentHoldMinutes));
}

DaemonConfig DaemonConfig::runnable() const {
  DaemonConfig c = *this;
  // Only what no engine can run with takes its clamp: no frames, no width, no
  // bits, or a quality that is no number. The rest passes as stored.
  if (c.fps < 1) c.fps = clampFps(fps);
  if (c.width < 1) c.width = clampWidth(width);
  if (!std::isfinite(c.jpegQuality) || c.jpegQuality <= 0) c.jpegQuality = defaultJpegQuality;
  if (c.bitrate < 1) c.bitrate = clampBitrate(bitrate);
  return c;
}

DaemonConfig::Result DaemonConfig::resolving(const Environment& env) const {
  DaemonConfig c = runnable();
  if (env.contains("CORVANE_TOKEN")) {
    auto fromEnv = from(env);
    if (auto* e = std::get_if<ConfigError>(&fromEnv)) return *e;
    const auto& v = std::get<DaemonConfig>(fromEnv);
    c.token = v.token;
    c.host = v.host;
    c.port = v.port;
    c.fps = v.fps;
    c.width = v.width;
    c.jpegQuality = v.jpegQuality;
    c.bitrate = v.bitrate;
  }
  if (auto e = check(c)) return *e;
  return c;
}

std::optional<DaemonConfig::ConfigError> DaemonConfig::check(const DaemonConfig& config) {
  if (config.token.empty()) return ConfigError::missingToken;
  if (jr::graphemeCount(config.token) < minTokenLength) return ConfigError::tokenTooShort;
  if (!portUsable(config.port)) return ConfigError::portOutOfRange;
  return std::nullopt;
}

}  // namespace corvane
