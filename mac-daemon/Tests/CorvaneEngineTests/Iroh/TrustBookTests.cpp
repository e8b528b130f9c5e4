#include "CorvaneEngine/Iroh/TrustBook.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "CorvaneCore/Files.h"
#include "VornTunnel/Tunnel/IrohRelaySetting.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

struct TrustBookTest : ::testing::Test {
  fs::path dir = fs::temp_directory_path() / ("trust-book-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
  fs::path file = dir / "Vorn" / "iroh-trusted.json";
  std::vector<std::string> lines;

  void SetUp() override { fs::remove_all(dir); }
  void TearDown() override { fs::remove_all(dir); }
  TrustBook open() {
    return TrustBook(file, [this](const std::string& l) { lines.push_back(l); });
  }
  void writeRaw(std::string_view text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
  }
  std::string readRaw() { return Files::read(file).value_or(""); }
};

TEST_F(TrustBookTest, RecordingTheSameDeviceTwiceWritesAndLogsOnce) {
  auto book = open();
  book.record("client-1", "device-1", std::string("Phone"));
  auto first = readRaw();
  fs::remove(file);
  book.record("client-1", "device-1", std::string("Phone"));
  EXPECT_FALSE(fs::exists(file));  // nothing changed, nothing written
  EXPECT_EQ(lines, std::vector<std::string>{"iroh: Phone passa a ser confiável"});
  EXPECT_NE(first.find("\"deviceId\":\"device-1\""), std::string::npos);
  book.record("client-2", "device-2", std::nullopt);
  EXPECT_EQ(lines.back(), "iroh: aparelho passa a ser confiável");
  // An entry without a name is written without "name", and reads back so.
  auto reread = open().current();
  ASSERT_TRUE(reread.byClient.count("client-2"));
  EXPECT_FALSE(reread.byClient.at("client-2").name);
  EXPECT_EQ(reread.byClient.at("client-1").name, std::optional<std::string>("Phone"));
}

TEST_F(TrustBookTest, AHugeHelloNameOrDeviceIdCannotGrowTheFile) {
  auto book = open();
  book.record("client-1", std::string(50'000, 'd'), std::string("Phone"));
  EXPECT_FALSE(fs::exists(file));  // no such device id is recorded
  EXPECT_TRUE(lines.empty());
  book.record("client-1", "device-1", std::string(50'000, 'n'));
  EXPECT_LT(readRaw().size(), 512u);
  EXPECT_EQ(lines, std::vector<std::string>{"iroh: " + std::string(64, 'n') + " passa a ser confiável"});
  EXPECT_EQ(open().current().byClient.at("client-1").name, std::string(64, 'n'));
}

TEST_F(TrustBookTest, WrittenFileIsOwnerOnlyEvenUnderAWideUmask) {
  auto old = ::umask(0);
  {
    auto book = open();
    book.record("c", "d", std::nullopt);
  }
  ::umask(old);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(TrustBookTest, FileWithOnlyByClientCountsEveryClientAsTunnelClient) {
  writeRaw(R"({"byClient":{"a":{"deviceId":"d1","since":10.5},"b":{"deviceId":"d2","name":"Pad","since":1}}})");
  ::chmod(file.c_str(), 0644);
  auto book = open();
  auto cur = book.current();
  EXPECT_EQ(cur.tunnelClients, (std::set<std::string>{"a", "b"}));
  EXPECT_TRUE(cur.blockedClients.empty());
  EXPECT_TRUE(book.knows("a"));
  EXPECT_FALSE(book.isBlocked("a"));
  EXPECT_FALSE(book.enteringTunnel("a"));  // already a tunnel client: false, nothing written
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // tightened at start
  EXPECT_TRUE(lines.empty());
}

TEST_F(TrustBookTest, UndecodableFileIsSetAsideReplacingAnOlderOne) {
  writeRaw("not json at all");
  fs::path aside = file;
  aside += ".unreadable";
  { std::ofstream(aside) << "older"; }
  auto book = open();
  EXPECT_TRUE(book.current().byClient.empty());
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(Files::read(aside).value_or(""), "not json at all");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("iroh: aparelhos confiáveis ilegíveis · guardei em iroh-trusted.json.unreadable e comecei "
                           "uma lista nova · ",
                           0),
            0u);
  // The next change writes a fresh file.
  book.record("c", "d", std::nullopt);
  EXPECT_TRUE(fs::exists(file));
}

TEST_F(TrustBookTest, TheSetAsideLineEndsWithWhatTheDecoderFoundWrong) {
  const std::string head =
      "iroh: aparelhos confiáveis ilegíveis · guardei em iroh-trusted.json.unreadable e comecei uma lista nova · ";
  const std::pair<const char*, const char*> cases[] = {
      {"{\"byClient\": ", "not JSON: "},
      {"[]", "the top level is not an object"},
      {R"({"byClient": []})", "\"byClient\" is not an object"},
      {R"({"byClient": {"c": {"since": 1}}})", "\"byClient\" entry: \"deviceId\" is missing"},
      {R"({"byClient": {"c": {"deviceId": 4, "since": 1}}})", "\"byClient\" entry: \"deviceId\" is not text"},
      {R"({"byClient": {"c": {"deviceId": "d", "since": "soon"}}})",
       "\"byClient\" entry: \"since\" is not a finite number"},
      {R"({"byClient": {"c": {"deviceId": "d", "since": 1, "name": 2}}})", "\"byClient\" entry: \"name\" is not text"},
      {R"({"blockedDevices": "d"})", "\"blockedDevices\" is not a list of texts"},
      {R"({"tunnelClients": [1]})", "\"tunnelClients\" is not a list of texts"},
  };
  for (auto [content, why] : cases) {
    lines.clear();
    writeRaw(content);
    auto book = open();
    ASSERT_EQ(lines.size(), 1u) << content;
    EXPECT_EQ(lines[0].rfind(head + why, 0), 0u) << lines[0];
    if (std::string_view(why) == "not JSON: ") EXPECT_GT(lines[0].size(), head.size() + 10) << "the parser's own words";
    else EXPECT_EQ(lines[0], head + why);
  }
}

TEST_F(TrustBookTest, ReadErrorOtherThanMissingKeepsTheBlockListsAndTheFile) {
  // A folder where the file should be: it opens but cannot be read.
  fs::create_directories(file);
  auto book = open();
  EXPECT_TRUE(book.isUnread());
  EXPECT_TRUE(book.isBlocked("anyone"));  // refused while the block lists are unknown
  EXPECT_FALSE(book.knows("anyone"));
  book.record("c", "d", std::nullopt);
  EXPECT_TRUE(fs::is_directory(file));  // nothing overwrote what is there
  ASSERT_GE(lines.size(), 2u);
  EXPECT_NE(lines[0].find("iroh: não li os aparelhos confiáveis"), std::string::npos);

  // Once the file reads again the book follows it.
  fs::remove_all(file);
  TrustedDevices saved;
  saved.blockedClients = {"bad"};
  writeRaw(saved.serialized());
  EXPECT_TRUE(book.isBlocked("bad"));
  EXPECT_FALSE(book.isBlocked("anyone"));
  EXPECT_FALSE(book.isUnread());
}

TEST_F(TrustBookTest, ForgetBlocksAndPersists) {
  {
    auto book = open();
    book.record("c", "dev", std::nullopt);
    book.forget("dev");
  }
  auto book = open();
  EXPECT_TRUE(book.isBlocked("c"));
  EXPECT_FALSE(book.knows("c"));
  EXPECT_FALSE(book.allows("c", std::string_view("c"), std::string_view("dev")));
}

TEST(TrustBookMemory, WithoutAFileNothingIsWritten) {
  TrustBook book(std::nullopt, nullptr);
  book.record("c", "d", std::nullopt);
  EXPECT_TRUE(book.knows("c"));
  EXPECT_TRUE(book.allows("c", std::string_view("c"), std::string_view("d")));
  EXPECT_TRUE(book.enteringTunnel("c"));
  EXPECT_FALSE(book.enteringTunnel("c"));
}

// ---------------------------------------------------------------- relay setting

TEST(IrohRelaySettingTest, ModesFromRelayLists) {
  std::string A = "https://a.example", B = "https://b.example";
  using K = IrohRelayMode::Kind;
  struct Case {
    std::vector<std::string> relays;
    K kind;
    std::vector<std::string> urls;
  };
  std::vector<Case> cases{
      {{}, K::defaults, {}},
      {{"none"}, K::disabled, {}},
      {{"none", "none"}, K::defaults, {}},
      {{"none", "n0"}, K::defaults, {}},
      {{"n0"}, K::defaults, {}},
      {{"none", A}, K::custom, {A}},
      {{"n0", A}, K::custom, {A}},
      {{A, "not a url", B}, K::custom, {A, B}},
  };
  for (auto& c : cases) {
    IrohRelaySetting s(c.relays, std::map<std::string, std::string>{{A, "ta"}});
    auto mode = s.mode();
    EXPECT_EQ(mode.kind, c.kind);
    std::vector<std::string> urls;
    for (auto& e : mode.relays) {
      urls.push_back(e.url);
      EXPECT_EQ(e.quicPort, 7842);
      EXPECT_EQ(e.token, e.url == A ? std::optional<std::string>("ta") : std::nullopt);
    }
    EXPECT_EQ(urls, c.urls);
  }
  EXPECT_EQ(IrohRelaySetting({}, std::map<std::string, std::string>{}).relays, std::vector<std::string>{"n0"});
}

TEST(IrohRelaySettingTest, TokensAndTheAdvertisedOne) {
  std::string A = "https://a.example", B = "https://b.example", C = "https://c.example", D = "http://d.example";
  IrohRelaySetting s({B, A}, std::map<std::string, std::string>{{A, "ta"}, {B, "tb"}, {C, ""}, {D, "td"}});
  EXPECT_EQ(s.tokens, (std::map<std::string, std::string>{{A, "ta"}, {B, "tb"}}));
  EXPECT_EQ(s.tokenRelay(), std::optional<std::string>(B));
  EXPECT_EQ(s.advertisedToken(), std::optional<std::string>("tb"));
  EXPECT_EQ(s.token(), s.advertisedToken());

  IrohRelaySetting other({A}, std::map<std::string, std::string>{{C, "tc"}});
  EXPECT_EQ(other.tokens.size(), 1u);  // kept for the rescue file
  EXPECT_TRUE(other.advertisedTokens().empty());
  EXPECT_FALSE(other.tokenRelay());

  EXPECT_TRUE(IrohRelaySetting({A}, std::string("t"), std::nullopt).tokens.empty());
  EXPECT_TRUE(IrohRelaySetting({A}, std::nullopt, A).tokens.empty());
  EXPECT_EQ(IrohRelaySetting({A}, std::string("t"), A).advertisedToken(), std::optional<std::string>("t"));
}

}  // namespace
}  // namespace corvane
