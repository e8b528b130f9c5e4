// The rescue agent's setup file: written owner-only with a fresh key the first
// time, left untouched while nothing changes, rewritten with the same key when
// the relay setting changes, and its route derived from the key it holds.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <chrono>
#include <filesystem>
#include <fstream>

#include <boost/json.hpp>

#include "CorvaneCore/Files.h"
#include "CorvaneCore/Hex.h"
#include "CorvaneEngine/Iroh/RescueSetupFile.h"
#include "VornTunnel/Tunnel/TunnelTransport.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using Kind = RescueSetupFile::Failure::Kind;

struct Folder {
  fs::path root = fs::temp_directory_path() / ("rescue-setup-" + std::to_string(::getpid()) + "-" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
  fs::path dir = root / "Vorn";
  fs::path file = dir / "rescue.json";
  Folder() { fs::remove_all(root); }
  ~Folder() { fs::remove_all(root); }

  RescueSetup onDisk() const {
    auto bytes = Files::read(file);
    EXPECT_TRUE(bytes);
    auto setup = bytes ? RescueSetup::fromBytes(*bytes) : std::nullopt;
    EXPECT_TRUE(setup);
    return setup.value_or(RescueSetup{});
  }
  void put(std::string_view text) const {
    fs::create_directories(dir);
    std::ofstream(file) << text;
  }
};

RescueRoute routeOf(const RescueSetupFile::Result& r) {
  if (const auto* f = std::get_if<RescueSetupFile::Failure>(&r)) ADD_FAILURE() << f->description();
  return std::holds_alternative<RescueRoute>(r) ? std::get<RescueRoute>(r) : RescueRoute{};
}

std::string expectedNode(const std::string& hexKey) {
  auto bytes = Hex::decode(hexKey);
  auto id = bytes ? EndpointId::ofSecret(*bytes) : std::nullopt;
  return id ? id->text() : "";
}

const IrohRelaySetting plain{{"n0"}, std::map<std::string, std::string>{}};

TEST(RescueSetupFile, FirstStartWritesAnOwnerOnlyFileWithAFreshKeyAndItsRoute) {
  Folder f;
  const auto route = routeOf(RescueSetupFile::prepare(f.dir, plain));
  const auto setup = f.onDisk();
  EXPECT_EQ(setup.key.size(), 64u);
  EXPECT_EQ(setup.key.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(route.node, expectedNode(setup.key));
  EXPECT_EQ(route.port, 7844);
  EXPECT_EQ(setup.relays, std::vector<std::string>{"n0"});
  EXPECT_EQ(fs::status(f.file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_FALSE(fs::exists(f.file.string() + ".new"));

  // No tokens: none of the token members is written.
  auto object = boost::json::parse(*Files::read(f.file)).as_object();
  EXPECT_EQ(object.size(), 2u);
}

TEST(RescueSetupFile, AnUnchangedSettingRewritesNothingAndANewTokenKeepsTheKey) {
  Folder f;
  const auto first = routeOf(RescueSetupFile::prepare(f.dir, plain));
  const auto written = f.onDisk();
  // An old time stamp shows whether the file was written again.
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24);
  fs::last_write_time(f.file, old);

  EXPECT_EQ(routeOf(RescueSetupFile::prepare(f.dir, plain)), first);
  EXPECT_EQ(fs::last_write_time(f.file), old);

  const IrohRelaySetting tokened{{"https://relay.example", "n0"},
                                 std::map<std::string, std::string>{{"https://relay.example", "tok-1"},
                                                                    {"https://elsewhere.example", "tok-2"}}};
  EXPECT_EQ(routeOf(RescueSetupFile::prepare(f.dir, tokened)), first);
  EXPECT_NE(fs::last_write_time(f.file), old);
  const auto rewritten = f.onDisk();
  EXPECT_EQ(rewritten.key, written.key);
  EXPECT_EQ(rewritten.token, "tok-1");
  EXPECT_EQ(rewritten.tokenRelay, "https://relay.example");
  ASSERT_TRUE(rewritten.tokens);
  EXPECT_EQ(rewritten.tokens->size(), 2u);
  EXPECT_EQ(rewritten.relayTokens().at("https://elsewhere.example"), "tok-2");
}

TEST(RescueSetupFile, ABadOrMissingKeyIsReplacedByAFreshOne) {
  const std::string good(64, 'a');
  const std::vector<std::pair<std::string, std::string>> rows{
      {"62 characters", R"({"key":")" + std::string(62, 'a') + R"(","relays":["n0"]})"},
      {"not hexadecimal", R"({"key":")" + std::string(64, 'z') + R"(","relays":["n0"]})"},
      {"no key", R"({"relays":["n0"]})"},
      {"not JSON", "{{{"},
  };
  for (const auto& [what, content] : rows) {
    Folder f;
    f.put(content);
    const auto route = routeOf(RescueSetupFile::prepare(f.dir, plain));
    const auto setup = f.onDisk();
    EXPECT_EQ(setup.key.size(), 64u) << what;
    EXPECT_NE(setup.key, good) << what;
    EXPECT_EQ(route.node, expectedNode(setup.key)) << what;
  }
  // A good key written in upper case is kept and written back in lower case.
  Folder f;
  const std::string upper(64, 'B');
  f.put(R"({"key":")" + upper + R"(","relays":["n0"]})");
  const auto route = routeOf(RescueSetupFile::prepare(f.dir, plain));
  EXPECT_EQ(f.onDisk().key, std::string(64, 'b'));
  EXPECT_EQ(route.node, expectedNode(upper));
}

TEST(RescueSetupFile, FailuresGiveNoRoute) {
  {
    Folder f;
    fs::create_directories(f.root);
    std::ofstream(f.dir) << "a plain file where the folder should be";
    auto result = RescueSetupFile::prepare(f.dir, plain);
    ASSERT_TRUE(std::holds_alternative<RescueSetupFile::Failure>(result));
    const auto& failure = std::get<RescueSetupFile::Failure>(result);
    EXPECT_EQ(failure.kind, Kind::write);
    EXPECT_FALSE(failure.text.empty());
  }
  {
    Folder f;
    auto result = RescueSetupFile::prepare(f.dir, plain, [](std::span<uint8_t>) { return int32_t{-42}; });
    ASSERT_TRUE(std::holds_alternative<RescueSetupFile::Failure>(result));
    EXPECT_EQ(std::get<RescueSetupFile::Failure>(result), (RescueSetupFile::Failure{Kind::random, -42, {}}));
    EXPECT_EQ(std::get<RescueSetupFile::Failure>(result).description(), "random(-42)");
    EXPECT_FALSE(fs::exists(f.file));
  }
  {
    // The temporary file opens but takes no byte: the same "create" failure.
    Folder f;
    fs::create_directories(f.dir);
    rlimit was{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &was), 0);
    const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit none = was;
    none.rlim_cur = 0;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &none), 0);
    auto result = RescueSetupFile::prepare(f.dir, plain);
    ::setrlimit(RLIMIT_FSIZE, &was);
    std::signal(SIGXFSZ, oldSignal);
    ASSERT_TRUE(std::holds_alternative<RescueSetupFile::Failure>(result));
    EXPECT_EQ(std::get<RescueSetupFile::Failure>(result).description(), "write(create)");
    EXPECT_FALSE(fs::exists(f.file));
  }
  {
    // A leftover temporary file readable by others is not reused as it is.
    Folder f;
    fs::create_directories(f.dir);
    std::ofstream(f.file.string() + ".new") << "old";
    fs::permissions(f.file.string() + ".new", fs::perms::all);
    routeOf(RescueSetupFile::prepare(f.dir, plain));
    EXPECT_EQ(fs::status(f.file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  }
}

}  // namespace
}  // namespace corvane
