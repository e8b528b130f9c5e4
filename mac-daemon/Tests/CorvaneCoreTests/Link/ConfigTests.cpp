#include <gtest/gtest.h>

#include <cmath>

#include "CorvaneCore/Link/Config.h"

using namespace corvane;

namespace {
const std::string kToken = "0123456789abcdef";  // 16 characters

DaemonConfig::Environment env(std::initializer_list<std::pair<const std::string, std::string>> extra) {
  DaemonConfig::Environment e{{"CORVANE_TOKEN", kToken}};
  for (const auto& [k, v] : extra) e[k] = v;
  return e;
}

DaemonConfig ok(const DaemonConfig::Result& r) {
  EXPECT_TRUE(std::holds_alternative<DaemonConfig>(r));
  return std::get<DaemonConfig>(r);
}
std::optional<DaemonConfig::ConfigError> error(const DaemonConfig::Result& r) {
  if (auto* e = std::get_if<DaemonConfig::ConfigError>(&r)) return *e;
  return std::nullopt;
}
}  // namespace

TEST(DaemonConfig, Token) {
  using E = DaemonConfig::ConfigError;
  EXPECT_EQ(error(DaemonConfig::from({})), E::missingToken);
  EXPECT_EQ(error(DaemonConfig::from({{"CORVANE_TOKEN", ""}})), E::missingToken);
  EXPECT_EQ(error(DaemonConfig::from({{"CORVANE_TOKEN", "0123456789abcde"}})), E::tokenTooShort);
  EXPECT_EQ(ok(DaemonConfig::from({{"CORVANE_TOKEN", kToken}})).token, kToken);
  // Counted in user-perceived characters, not bytes: 15 accented letters are too short.
  std::string accented;
  for (int i = 0; i < 15; ++i) accented += "é";
  EXPECT_EQ(error(DaemonConfig::from({{"CORVANE_TOKEN", accented}})), E::tokenTooShort);
  EXPECT_EQ(DaemonConfig::name(E::tokenTooShort), "tokenTooShort");
}

TEST(DaemonConfig, DefaultsFromAMinimalEnvironment) {
  auto c = ok(DaemonConfig::from(env({})));
  EXPECT_EQ(c.host, "127.0.0.1");
  EXPECT_EQ(c.port, 4820);
  EXPECT_EQ(c.fps, 120);
  EXPECT_EQ(c.width, 1000);
  EXPECT_DOUBLE_EQ(c.jpegQuality, 0.6);
  EXPECT_EQ(c.bitrate, 8'000'000);
  EXPECT_FALSE(c.agentCommand);
  EXPECT_EQ(c.agentPointerApproachMs, 180);
  EXPECT_EQ(c.agentHoldMinutes, 10);
  EXPECT_EQ(ok(DaemonConfig::from(env({{"CORVANE_HOST", ""}}))).host, "");
  EXPECT_FALSE(ok(DaemonConfig::from(env({{"CORVANE_AGENT_COMMAND", ""}}))).agentCommand);
  EXPECT_EQ(ok(DaemonConfig::from(env({{"CORVANE_AGENT_COMMAND", "run x"}}))).agentCommand, "run x");
}

TEST(DaemonConfig, IntegerClampsTable) {
  struct Case {
    const char* var;
    const char* text;
    int64_t DaemonConfig::*field;
    int64_t expected;
  };
  const Case cases[] = {
      {"CORVANE_FPS", "0", &DaemonConfig::fps, 1},
      {"CORVANE_FPS", "500", &DaemonConfig::fps, 120},
      {"CORVANE_FPS", "30", &DaemonConfig::fps, 30},
      {"CORVANE_FPS", "+30", &DaemonConfig::fps, 30},
      {"CORVANE_FPS", "abc", &DaemonConfig::fps, 120},
      {"CORVANE_FPS", " 30", &DaemonConfig::fps, 120},
      {"CORVANE_FPS", "30.0", &DaemonConfig::fps, 120},
      {"CORVANE_FPS", "99999999999999999999", &DaemonConfig::fps, 120},
      {"CORVANE_WIDTH", "100", &DaemonConfig::width, 200},
      {"CORVANE_WIDTH", "5000", &DaemonConfig::width, 3840},
      {"CORVANE_BITRATE", "1", &DaemonConfig::bitrate, 250'000},
      {"CORVANE_BITRATE", "90000000", &DaemonConfig::bitrate, 50'000'000},
      {"CORVANE_AGENT_HOLD_MINUTES", "-5", &DaemonConfig::agentHoldMinutes, 0},
      {"CORVANE_AGENT_HOLD_MINUTES", "1000", &DaemonConfig::agentHoldMinutes, 240},
      {"CORVANE_AGENT_POINTER_APPROACH_MS", "5000", &DaemonConfig::agentPointerApproachMs, 1000},
      {"CORVANE_AGENT_POINTER_APPROACH_MS", "-9223372036854775808", &DaemonConfig::agentPointerApproachMs, 0},
      {"CORVANE_PORT", "8080", &DaemonConfig::port, 8080},
      {"CORVANE_PORT", "x", &DaemonConfig::port, 4820},
  };
  for (const auto& c : cases) {
    auto r = DaemonConfig::from(env({{c.var, c.text}}));
    EXPECT_EQ(ok(r).*c.field, c.expected) << c.var << "=" << c.text;
  }
}

TEST(DaemonConfig, QualityClampsTable) {
  const std::pair<const char*, double> cases[] = {
      {"0.05", 0.2}, {"2", 1.0},   {" 0.5", 0.6},  {"0.5 ", 0.6}, {"0.75", 0.75}, {"+0.5", 0.5},
      {"nan", 0.6},  {"inf", 0.6}, {"0x1p-1", 0.6}, {"5e-1", 0.5}, {"1,5", 0.6},  {"+-0.5", 0.6},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_DOUBLE_EQ(ok(DaemonConfig::from(env({{"CORVANE_QUALITY", text}}))).jpegQuality, expected) << text;
  }
}

TEST(DaemonConfig, PortOutsideTheListenerRangeIsRefused) {
  using E = DaemonConfig::ConfigError;
  for (const char* p : {"0", "-1", "65536", "70000", "9223372036854775807"}) {
    EXPECT_EQ(error(DaemonConfig::from(env({{"CORVANE_PORT", p}}))), E::portOutOfRange) << p;
  }
  EXPECT_EQ(ok(DaemonConfig::from(env({{"CORVANE_PORT", "65535"}}))).port, 65535);
  EXPECT_EQ(ok(DaemonConfig::from(env({{"CORVANE_PORT", "1"}}))).port, 1);

  // The same rule for settings built from the configuration file.
  DaemonConfig fromFile(kToken, "*", 70000, 60, 1000, 0.6, 8'000'000, std::nullopt, 180, 10);
  EXPECT_EQ(DaemonConfig::check(fromFile), E::portOutOfRange);
  fromFile.port = 4820;
  EXPECT_FALSE(DaemonConfig::check(fromFile));
  fromFile.token = "short";
  EXPECT_EQ(DaemonConfig::check(fromFile), E::tokenTooShort);
}

TEST(DaemonConfig, MemberwiseClampsOnlyTheAssistantTimings) {
  DaemonConfig c(kToken, "h", 4820, 500, 10, 5.0, 1, std::string("cmd"), -3, 1000);
  EXPECT_EQ(c.fps, 500);
  EXPECT_EQ(c.width, 10);
  EXPECT_EQ(c.agentPointerApproachMs, 0);
  EXPECT_EQ(c.agentHoldMinutes, 240);
  EXPECT_EQ(DaemonConfig::upgradingLegacyFps(60), 120);
  EXPECT_EQ(DaemonConfig::upgradingLegacyFps(30), 30);
  EXPECT_EQ(DaemonConfig::upgradingLegacyFps(120), 120);
}

TEST(DaemonConfig, ResolvingTakesTheEnvironmentOnlyWithAToken) {
  const DaemonConfig file(kToken + "-file", "*", 5000, 500, 100, 3.0, 1, std::string("agent"), 200, 20);
  auto plain = ok(file.resolving({{"CORVANE_PORT", "6000"}}));  // no token: the file holds, as stored
  EXPECT_EQ(plain.port, 5000);
  EXPECT_EQ(plain.fps, 500);
  EXPECT_EQ(plain.width, 100);
  EXPECT_DOUBLE_EQ(plain.jpegQuality, 3.0);
  EXPECT_EQ(plain.bitrate, 1);
  // Only what no engine runs with takes its clamp.
  const DaemonConfig unusable(kToken + "-file", "*", 5000, 0, -4, std::nan(""), 0, std::nullopt, 200, 20);
  auto guarded = ok(unusable.resolving({}));
  EXPECT_EQ(guarded.fps, DaemonConfig::minFps);
  EXPECT_EQ(guarded.width, DaemonConfig::minWidth);
  EXPECT_DOUBLE_EQ(guarded.jpegQuality, DaemonConfig::defaultJpegQuality);
  EXPECT_EQ(guarded.bitrate, DaemonConfig::minBitrate);

  auto fromEnv = ok(file.resolving(env({{"CORVANE_PORT", "6000"}, {"CORVANE_FPS", "30"}})));
  EXPECT_EQ(fromEnv.token, kToken);
  EXPECT_EQ(fromEnv.host, "127.0.0.1");
  EXPECT_EQ(fromEnv.port, 6000);
  EXPECT_EQ(fromEnv.fps, 30);
  EXPECT_EQ(fromEnv.agentCommand, "agent");  // the assistant settings stay the file's
  EXPECT_EQ(fromEnv.agentHoldMinutes, 20);

  EXPECT_EQ(error(file.resolving({{"CORVANE_TOKEN", ""}})), DaemonConfig::ConfigError::missingToken);
  DaemonConfig badPort = file;
  badPort.port = 0;
  EXPECT_EQ(error(badPort.resolving({})), DaemonConfig::ConfigError::portOutOfRange);
}
