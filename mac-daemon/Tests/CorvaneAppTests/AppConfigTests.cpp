#include <gtest/gtest.h>

#include <sys/stat.h>

#include <boost/json.hpp>

#include <algorithm>
#include <regex>
#include <set>

#include "CorvaneApp/AppConfig.h"
#include "CorvaneApp/NetworkInterfaces.h"
#include "CorvaneApp/TokenGenerator.h"
#include "CorvaneEngine/Rodazi/ToolsetCatalog.h"
#include "TempHome.h"

using namespace corvane;
namespace fs = std::filesystem;
namespace bj = boost::json;

namespace {

struct AppConfigFiles : TempHome {
  std::vector<std::string> lines;
  AppConfig::Log log() {
    return [this](const std::string& line) { lines.push_back(line); };
  }
  AppConfig load(const AppConfig::Environment& env = {}) {
    auto loaded = AppConfig::load(env, log());
    EXPECT_TRUE(loaded.ok()) << (loaded.ok() ? "" : loaded.error().description);
    return loaded.ok() ? loaded.value() : AppConfig{};
  }
  static bj::object fileObject(const fs::path& path) { return bj::parse(contents(path)).as_object(); }
  static unsigned mode(const fs::path& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 0777;
  }
  static std::string file(const std::string& extra = "", int fps = 120) {
    return R"({"token":"corvane-ABCDEFGHJKLMNPQRSTUVWXYZ","host":"auto","port":4820,"fps":)" + std::to_string(fps) +
           R"(,"width":1000,"quality":0.6)" + extra + "}";
  }
};

bool isUpperUuid(const std::string& s) {
  return std::regex_match(s, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}"));
}

}  // namespace

TEST_F(AppConfigFiles, FirstLaunchWritesFreshDefaultsOwnerOnly) {
  AppConfig c = load();
  const fs::path path = home / "Library/Application Support/Vorn/config.json";
  EXPECT_EQ(AppConfig::fileURL(), path);
  ASSERT_TRUE(fs::exists(path));
  EXPECT_EQ(mode(path), 0600u);

  auto o = fileObject(path);
  std::set<std::string> keys;
  for (const auto& kv : o) keys.insert(std::string(kv.key()));
  EXPECT_EQ(keys, (std::set<std::string>{"token", "host", "port", "fps", "width", "quality", "bitrate", "macId"}));
  std::string token(o["token"].as_string());
  EXPECT_EQ(token.size(), 32u);
  EXPECT_EQ(token.rfind("corvane-", 0), 0u);
  for (char ch : token.substr(8)) EXPECT_NE(TokenGenerator::alphabet.find(ch), std::string_view::npos);
  EXPECT_EQ(o["host"].as_string(), "auto");
  EXPECT_EQ(o["port"].as_int64(), 4820);
  EXPECT_EQ(o["fps"].as_int64(), 120);
  EXPECT_EQ(o["width"].as_int64(), 1000);
  EXPECT_DOUBLE_EQ(o["quality"].to_number<double>(), 0.6);
  EXPECT_EQ(o["bitrate"].as_int64(), 8000000);
  EXPECT_TRUE(isUpperUuid(std::string(o["macId"].as_string()))) << o["macId"];
  // Readable by people: the default quality is written as 0.6, compactly.
  EXPECT_NE(contents(path).find("\"quality\":0.6"), std::string::npos) << contents(path);
  EXPECT_EQ(contents(path).find(' '), std::string::npos);

  EXPECT_EQ(c.token, token);
  EXPECT_TRUE(lines.empty());
  // The next launch reads the same file and writes nothing.
  auto before = contents(path);
  EXPECT_EQ(load(), c);
  EXPECT_EQ(contents(path), before);
}

TEST_F(AppConfigFiles, OnlyAStoredFrameRateOfSixtyIsRaised) {
  struct Case {
    int stored;
    int loaded;
  } cases[] = {{60, 120}, {30, 30}, {90, 90}, {120, 120}};
  for (const auto& c : cases) {
    lines.clear();
    const std::string text = file(R"(,"macId":"0E8A3B52-1C1D-4F55-9E37-2B2A6C4D1E0F")", c.stored);
    write(AppConfig::fileURL(), text);
    EXPECT_EQ(load().fps, c.loaded) << c.stored;
    EXPECT_EQ(fileObject(AppConfig::fileURL())["fps"].as_int64(), c.loaded) << c.stored;
    if (c.stored == 60) {
      EXPECT_EQ(lines, std::vector<std::string>{"fps 60 gravado pelo default antigo · agora 120, o aparelho decide o teto"});
    } else {
      EXPECT_TRUE(lines.empty()) << c.stored;
      EXPECT_EQ(contents(AppConfig::fileURL()), text) << "untouched";
    }
  }
}

TEST_F(AppConfigFiles, AFileWithoutMacIdGainsOneAndKeepsTheRest) {
  write(AppConfig::fileURL(), file(R"(,"bitrate":100,"tls":false,"agentCommand":"/opt/r/rodazi.sh")"));
  AppConfig c = load();
  ASSERT_TRUE(c.macId);
  EXPECT_TRUE(isUpperUuid(*c.macId));
  auto o = fileObject(AppConfig::fileURL());
  EXPECT_EQ(o["macId"].as_string(), *c.macId);
  EXPECT_EQ(o["bitrate"].as_int64(), 100);
  EXPECT_EQ(o["tls"].as_bool(), false);
  EXPECT_EQ(o["agentCommand"].as_string(), "/opt/r/rodazi.sh");
  EXPECT_EQ(mode(AppConfig::fileURL()), 0600u);
  EXPECT_TRUE(lines.empty());
}

TEST_F(AppConfigFiles, LegacyFileIsMigratedAndLeftInPlace) {
  const fs::path legacy = home / "Library/Application Support/MacCorvane/config.json";
  EXPECT_EQ(AppConfig::legacyFileURL(), legacy);
  const std::string text = file(R"(,"scriptPolicies":{"com.apple.mail":"allow"},"agentToolsets":["coding"])", 60);
  write(legacy, text);
  AppConfig c = load();
  EXPECT_EQ(c.token, "corvane-ABCDEFGHJKLMNPQRSTUVWXYZ");
  EXPECT_EQ(c.fps, 120);
  ASSERT_TRUE(c.macId);
  EXPECT_EQ(c.scriptPolicies, (std::map<std::string, std::string>{{"com.apple.mail", "allow"}}));
  EXPECT_EQ(c.agentToolsets, std::vector<std::string>{"coding"});
  EXPECT_EQ(contents(legacy), text);
  auto decoded = AppConfig::decode(contents(AppConfig::fileURL()), AppConfig::fileURL());
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(decoded.value(), c);
  EXPECT_EQ(mode(AppConfig::fileURL()), 0600u);
  // From now on the current file wins over the legacy one.
  write(legacy, file("", 30));
  EXPECT_EQ(load(), c);
}

TEST_F(AppConfigFiles, SaveFailuresAreLoggedAndDoNotStopTheLaunch) {
  // "Vorn" is a plain file, so nothing can be written below it.
  write(home / "Library/Application Support/Vorn", "not a folder");
  write(AppConfig::legacyFileURL(), file("", 60));
  AppConfig c = load();
  EXPECT_EQ(c.token, "corvane-ABCDEFGHJKLMNPQRSTUVWXYZ");
  EXPECT_FALSE(c.macId) << "without a stored macId nothing goes to iCloud";
  EXPECT_EQ(c.fps, 60);
  ASSERT_EQ(lines.size(), 3u);
  const std::string path = AppConfig::fileURL().string();
  EXPECT_EQ(lines[0].rfind("macId não gravou em " + path + ": ", 0), 0u) << lines[0];
  EXPECT_TRUE(lines[0].ends_with(" · nada vai ao iCloud até persistir")) << lines[0];
  EXPECT_EQ(lines[1].rfind("fps 60 \u2192 120 não gravou em " + path + ": ", 0), 0u) << lines[1];
  EXPECT_EQ(lines[2].rfind("config migrada não gravou em " + path + ": ", 0), 0u) << lines[2];

  // Without any file to fall back on, a fresh configuration that cannot be saved fails the load.
  fs::remove(AppConfig::legacyFileURL());
  auto loaded = AppConfig::load({}, log());
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error().domain, AppConfig::fileDomain);
}

TEST_F(AppConfigFiles, EnvironmentTokenBypassesTheFiles) {
  const std::string text = file();
  write(AppConfig::fileURL(), text);
  AppConfig c = load({{"CORVANE_TOKEN", "env-token-0123456789"},
                      {"CORVANE_HOST", "0.0.0.0"},
                      {"CORVANE_PORT", "5000"},
                      {"CORVANE_FPS", "500"},
                      {"CORVANE_QUALITY", "0.8"},
                      {"CORVANE_BITRATE", "1000000"}});
  EXPECT_EQ(c.token, "env-token-0123456789");
  EXPECT_EQ(c.host, "0.0.0.0");
  EXPECT_EQ(c.port, 5000);
  EXPECT_EQ(c.fps, 120);  // the environment's clamp
  EXPECT_EQ(c.width, 1000);
  EXPECT_DOUBLE_EQ(c.quality, 0.8);
  EXPECT_EQ(c.bitrate, 1000000);
  EXPECT_FALSE(c.macId);
  EXPECT_FALSE(c.tls);
  EXPECT_EQ(contents(AppConfig::fileURL()), text);

  // Nothing is created either.
  fs::remove_all(home / "Library");
  load({{"CORVANE_TOKEN", "env-token-0123456789"}});
  EXPECT_FALSE(fs::exists(home / "Library"));

  struct Case {
    const char* token;
    const char* description;
  } bad[] = {{"", "missingToken"}, {"short", "tokenTooShort"}};
  for (const auto& b : bad) {
    auto loaded = AppConfig::load({{"CORVANE_TOKEN", b.token}}, log());
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error().description, b.description);
  }
}

TEST_F(AppConfigFiles, MalformedFilesFailTheLoadAndStayAsTheyAre) {
  struct Case {
    std::string text;
    std::string mentions;
  } cases[] = {
      {"not json", "is not one JSON object"},
      {"[1,2]", "is not one JSON object"},
      {R"({"token":"t","host":"auto","fps":120,"width":1000,"quality":0.6})", "key \"port\" is missing"},
      {R"({"token":null,"host":"auto","port":1,"fps":120,"width":1000,"quality":0.6})", "key \"token\" is missing"},
      {R"({"token":"t","host":"auto","port":1,"fps":"120","width":1000,"quality":0.6})", "key \"fps\" is not an integer"},
      {R"({"token":"t","host":"auto","port":1.5,"fps":120,"width":1000,"quality":0.6})", "key \"port\" is not an integer"},
      {R"({"token":"t","host":"auto","port":1,"fps":120,"width":true,"quality":0.6})", "key \"width\" is not an integer"},
      {R"({"token":"t","host":"auto","port":1,"fps":120,"width":1000,"quality":"high"})", "key \"quality\" is not a number"},
      {file(R"(,"tls":"no")"), "key \"tls\" is not true or false"},
      {file(R"(,"agentToolsets":["a",1])"), "key \"agentToolsets\" is not a list of texts"},
      {file(R"(,"scriptPolicies":{"a":1})"), "key \"scriptPolicies\" is not an object of texts"},
      {file(R"(,"macId":7)"), "key \"macId\" is not text"},
  };
  for (const auto& c : cases) {
    write(AppConfig::fileURL(), c.text);
    auto loaded = AppConfig::load({}, log());
    ASSERT_FALSE(loaded.ok()) << c.text;
    EXPECT_EQ(loaded.error().domain, AppConfig::decodingDomain);
    EXPECT_EQ(loaded.error().description, AppConfig::fileURL().string() + ": " + c.mentions) << c.text;
    EXPECT_EQ(contents(AppConfig::fileURL()), c.text);
  }
}

TEST_F(AppConfigFiles, AnExistingFileThatCannotBeReadIsNeverReplaced) {
  // A folder where the file should be: it exists, yet cannot be read as a file.
  fs::create_directories(AppConfig::fileURL());
  auto loaded = AppConfig::load({}, log());
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error().domain, AppConfig::fileDomain);
  EXPECT_TRUE(fs::is_directory(AppConfig::fileURL()));
}

TEST_F(AppConfigFiles, UnknownKeysAreReadAndDroppedAtTheNextSave) {
  write(AppConfig::fileURL(), R"({"token":"corvane-ABCDEFGHJKLMNPQRSTUVWXYZ","host":"auto","port":4820.0,"fps":120,)"
                              R"("width":1000,"quality":1,"bitrate":null,"future":{"x":1}})");
  AppConfig c = load();  // gains a macId, so the file is saved
  EXPECT_EQ(c.port, 4820);
  EXPECT_DOUBLE_EQ(c.quality, 1.0);
  EXPECT_FALSE(c.bitrate);
  auto o = fileObject(AppConfig::fileURL());
  EXPECT_FALSE(o.contains("future"));
  EXPECT_FALSE(o.contains("bitrate")) << "optional keys are never written as null";
}

TEST(AppConfig, EncodingRoundTripsEveryField) {
  AppConfig c;
  c.token = "corvane-\"quoted\"\\and\u00e9";
  c.host = "192.168.1.20";
  c.port = 4900;
  c.fps = 30;
  c.width = 1280;
  c.quality = 0.35;
  c.bitrate = 2'500'000;
  c.macId = AppConfig::newMacId();
  c.agentCommand = "/Users/o/rodazi/rodazi.sh";
  c.tls = false;
  c.agentToolsets = std::vector<std::string>{"coding", "spotify"};
  c.scriptPolicies = std::map<std::string, std::string>{{"com.apple.mail", "ask"}, {"com.apple.music", "off"}};
  auto bytes = c.encoded();
  ASSERT_TRUE(bytes);
  auto back = AppConfig::decode(*bytes, "x");
  ASSERT_TRUE(back.ok()) << *bytes;
  EXPECT_EQ(back.value(), c);

  AppConfig broken = c;
  broken.quality = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(broken.encoded());
}

TEST(AppConfig, EngineSettingsAreTakenAsStored) {
  AppConfig c;
  c.token = "corvane-ABCDEFGHJKLMNPQRSTUVWXYZ";
  c.port = 4821;
  c.fps = 500;  // no clamping on this road
  c.width = 90;
  c.quality = 0.1;
  struct Case {
    std::string host;
    std::string listens;
  } hosts[] = {{"auto", "*"}, {"", "*"}, {"10.0.0.5", "10.0.0.5"}, {"Auto", "Auto"}};
  for (const auto& h : hosts) {
    c.host = h.host;
    EXPECT_EQ(c.daemonConfig().host, h.listens) << h.host;
  }
  auto d = c.daemonConfig();
  EXPECT_EQ(d.token, c.token);
  EXPECT_EQ(d.port, 4821);
  EXPECT_EQ(d.fps, 500);
  EXPECT_EQ(d.width, 90);
  EXPECT_DOUBLE_EQ(d.jpegQuality, 0.1);
  EXPECT_EQ(d.bitrate, 8'000'000) << "absent bitrate";
  EXPECT_EQ(d.agentPointerApproachMs, 180);
  EXPECT_EQ(d.agentHoldMinutes, 10);
  EXPECT_FALSE(d.agentCommand);
  c.bitrate = 100;
  c.agentCommand = "/x/rodazi.sh";
  EXPECT_EQ(c.daemonConfig().bitrate, 100);
  EXPECT_EQ(c.daemonConfig().agentCommand, "/x/rodazi.sh");

  EXPECT_TRUE(c.tlsOn());
  c.tls = true;
  EXPECT_TRUE(c.tlsOn());
  c.tls = false;
  EXPECT_FALSE(c.tlsOn());
}

TEST(AppConfig, AdvertisedHosts) {
  AppConfig c;
  c.host = "auto";
  EXPECT_EQ(c.advertisedHosts(std::nullopt, {}, std::nullopt), std::vector<std::string>{"127.0.0.1"});
  EXPECT_EQ(c.advertisedHosts(std::nullopt, {"169.254.3.4", "127.0.0.1"}, std::nullopt),
            std::vector<std::string>{"127.0.0.1"});
  EXPECT_EQ(c.advertisedHosts("100.101.102.103", {" 192.168.1.20 ", "169.254.3.4", "100.101.102.103", "192.168.1.20"},
                              "Studio.local"),
            (std::vector<std::string>{"100.101.102.103", "192.168.1.20", "Studio.local"}));
  // The name alone reaches no device that cannot resolve it: loopback follows it.
  EXPECT_EQ(c.advertisedHosts(std::nullopt, {"169.254.3.4"}, "Studio.local"),
            (std::vector<std::string>{"Studio.local", "127.0.0.1"}));
  c.host = "";
  EXPECT_EQ(c.advertisedHosts(std::nullopt, {"10.0.0.2"}, std::nullopt), std::vector<std::string>{"10.0.0.2"});
  c.host = "192.168.1.20";
  EXPECT_EQ(c.advertisedHosts("100.101.102.103", {"10.0.0.2"}, "Studio.local"),
            std::vector<std::string>{"192.168.1.20"});
  EXPECT_EQ(c.advertisedHosts(true), std::vector<std::string>{"192.168.1.20"});
  EXPECT_EQ(c.advertisedHosts(false), std::vector<std::string>{"192.168.1.20"});
  // On this machine: never empty, and the local name only while it is announced.
  c.host = "auto";
  const auto unannounced = c.advertisedHosts(false);
  EXPECT_FALSE(unannounced.empty());
  const auto localName = NetworkInterfaces::bonjourHostName();
  if (localName) {
    EXPECT_EQ(std::count(unannounced.begin(), unannounced.end(), *localName), 0);
    // The same addresses in the same order, with the name after the reachable ones.
    auto expected = unannounced;
    const bool onlyLoopback = unannounced == std::vector<std::string>{"127.0.0.1"};
    expected.insert(onlyLoopback ? expected.begin() : expected.end(), *localName);
    EXPECT_EQ(c.advertisedHosts(true), expected);
  }
}

TEST(AppConfig, WorkerLaunchArguments) {
  using Args = std::vector<std::string>;
  struct Case {
    std::optional<Args> chosen;
    Args servers;
    Args expected;
  } cases[] = {
      {std::nullopt, {}, {}},
      {Args{}, {}, {"--toolsets", "vorn,delegation"}},
      {Args{"spotify", "coding", "vorn"}, {"linear", "figma"},
       {"--toolsets", "vorn,delegation,coding,spotify,mcp-figma,mcp-linear"}},
      {Args{"delegation", "coding", "coding"}, {}, {"--toolsets", "vorn,delegation,coding"}},
      {std::nullopt, {"b", "a"}, {"--toolsets", "vorn,delegation,mcp-a,mcp-b"}},
  };
  for (const auto& c : cases) EXPECT_EQ(ToolsetCatalog::launchArguments(c.chosen, c.servers), c.expected);

  AppConfig config;
  EXPECT_TRUE(config.agentLaunchArguments().empty());
  config.agentToolsets = Args{"coding"};
  EXPECT_EQ(config.agentLaunchArguments(), (Args{"--toolsets", "vorn,delegation,coding"}));
}

TEST_F(AppConfigFiles, WorkerLaunchArgumentsNameTheInstancesActiveServers) {
  using Args = std::vector<std::string>;
  const fs::path instance = home / "Agent";
  fs::create_directories(instance / "home");
  AppConfig config;
  config.agentCommand = (instance / "rodazi.sh").string();
  // No config.yaml yet: no server.
  EXPECT_TRUE(config.agentLaunchArguments().empty());
  std::ofstream(instance / "home/config.yaml") << "mcp_servers:\n  zeta: {enabled: true}\n  off:\n"
                                                  "    command: x\n    enabled: no\n  alpha:\n    url: https://a\n";
  EXPECT_EQ(config.agentLaunchArguments(), (Args{"--toolsets", "vorn,delegation,mcp-alpha,mcp-zeta"}));
  config.agentToolsets = Args{"coding"};
  EXPECT_EQ(config.agentLaunchArguments(), (Args{"--toolsets", "vorn,delegation,coding,mcp-alpha,mcp-zeta"}));
  // A configuration that is not UTF-8 text counts as none.
  std::ofstream(instance / "home/config.yaml", std::ios::trunc) << "mcp_servers:\n  a\xff: {}\n  b: {x: 1}\n";
  EXPECT_EQ(config.agentLaunchArguments(), (Args{"--toolsets", "vorn,delegation,coding"}));
}

TEST_F(AppConfigFiles, RelatedPaths) {
  const fs::path vorn = home / "Library/Application Support/Vorn";
  EXPECT_EQ(AppConfig::cloudTokenBootstrapFile(), vorn / "cloud-token");
  EXPECT_EQ(AppConfig::agentModeFile(), vorn / "agent-mode.json");
}
