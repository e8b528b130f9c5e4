// A result card of the assistant, end to end: a scripted Mac replays a turn
// that handed back a file, and the command-line device shows the card, brings
// its file over in parts into the shelf, and saves a copy, byte for byte.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "CorvaneCore/Crypto.h"
#include "CorvaneCore/Hex.h"
#include "ProgramRun.h"
#include "ScriptedFileHost.h"

namespace agent_card_e2e {

namespace fs = std::filesystem;
namespace json = boost::json;
using corvane::e2e::ProgramRun;

std::string sha256(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string bytes(std::istreambuf_iterator<char>(in), {});
  return corvane::Hex::encode(corvane::Crypto::sha256(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())));
}

class AgentCardE2E : public ::testing::Test {
 protected:
  fs::path root = fs::temp_directory_path() / ("vt-card-" + std::to_string(::getpid()));
  fs::path home = root / "home";
  void SetUp() override {
    fs::remove_all(root);
    fs::create_directories(home);
    fs::create_directories(root / "mac");
  }
  void TearDown() override { fs::remove_all(root); }
  ProgramRun tethra(std::vector<std::string> args, const std::string& name) {
    return ProgramRun(VORN_TETHRA_PROGRAM, home, std::move(args), name, {}, std::nullopt);
  }
};

TEST_F(AgentCardE2E, TheCardsFileArrivesWholeInTheShelfAndSavesAsACopy) {
  // 9 MB: three parts of 4 MiB.
  const auto served = root / "mac" / "Quarterly report.pdf";
  {
    std::ofstream out(served, std::ios::binary);
    for (int i = 0; i < 9'000'000; ++i) out.put(char((i * 31 + i / 977) & 0xff));
  }
  corvane::e2e::ScriptedFileHost mac(root / "mac");
  mac.history = json::array{
      json::object{{"kind", "say"}, {"text", "Send me the quarterly report"}, {"at", "2026-12-28T10:00:00Z"}},
      json::object{{"kind", "card"},
                   {"at", "2026-12-28T10:00:05Z"},
                   {"card", {{"kind", "file"}, {"id", served.string()}, {"name", served.filename().string()},
                             {"size", 9'000'000}, {"mime", "application/pdf"}, {"caption", "The Q3 numbers"}}}},
      json::object{{"kind", "reply"}, {"text", "Here it is."}, {"at", "2026-12-28T10:00:06Z"}},
      json::object{{"kind", "done"}, {"at", "2026-12-28T10:00:06Z"}}};
  const std::string link = "tethra://pair?host=127.0.0.1&port=" + std::to_string(mac.port()) + "&token=t0ken";
  ASSERT_EQ(tethra({"pair", link, "--yes"}, "pair").exitCode(), 0);

  auto shown = tethra({"agent", "card", "2"}, "card");
  ASSERT_EQ(shown.exitCode(), 0) << shown.errors();
  EXPECT_NE(shown.output().find("[file] Quarterly report.pdf\n"), std::string::npos) << shown.output();
  EXPECT_NE(shown.output().find("caption: The Q3 numbers\n"), std::string::npos) << shown.output();

  auto fetched = tethra({"agent", "card", "2", "--fetch"}, "fetch");
  ASSERT_EQ(fetched.exitCode(), 0) << fetched.errors();
  const auto at = fetched.output().find("fetched: ");
  ASSERT_NE(at, std::string::npos) << fetched.output();
  const fs::path local = fetched.output().substr(at + 9, fetched.output().find('\n', at) - at - 9);
  EXPECT_TRUE(local.string().starts_with((home / "Library/Caches/shelf").string())) << local;
  EXPECT_EQ(sha256(local), sha256(served));
  EXPECT_EQ(fs::status(local).permissions() & (fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec),
            fs::perms::none);

  const auto copy = root / "copy.pdf";
  auto saved = tethra({"agent", "card", "2", "--save", copy.string()}, "save");
  ASSERT_EQ(saved.exitCode(), 0) << saved.errors();
  EXPECT_EQ(sha256(copy), sha256(served));

  auto none = tethra({"agent", "card", "1"}, "none");
  EXPECT_EQ(none.exitCode(), 1);
  EXPECT_NE(none.errors().find("No card on that line."), std::string::npos) << none.errors();
}

}  // namespace agent_card_e2e
