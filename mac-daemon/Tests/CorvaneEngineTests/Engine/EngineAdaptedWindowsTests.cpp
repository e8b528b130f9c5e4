#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "CorvaneEngine/Engine/AdaptedWindowsFile.h"
#include "EngineFixture.h"

using namespace corvane;
using namespace corvane::test;
namespace fs = std::filesystem;

namespace {

// The engine over the record's real file, in a fresh HOME.
class EngineAdaptedFile : public EngineTest {
 protected:
  fs::path home;
  std::optional<std::string> previousHome;
  std::shared_ptr<AdaptedWindowsFile> file;

  void SetUp() override {
    EngineTest::SetUp();
    if (const char* h = std::getenv("HOME")) previousHome = h;
    home = fs::temp_directory_path() / ("vorn-engine-home-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(home);
    fs::create_directories(home);
    ::setenv("HOME", home.c_str(), 1);
    file = AdaptedWindowsFile::standard();
  }
  void TearDown() override {
    if (previousHome) ::setenv("HOME", previousHome->c_str(), 1);
    else ::unsetenv("HOME");
    fs::remove_all(home);
  }

  void buildOverFile() {
    build([&](Engine::Collaborators& c) { c.adaptedWindowsFile = file; });
  }
  static void put(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::vector<std::string> placerAndWindowLines() const {
    std::vector<std::string> out;
    for (const auto& e : journal.all())
      if (e.rfind("placer ", 0) == 0 || e.rfind("log janela ", 0) == 0 || e.rfind("log registro das janelas", 0) == 0)
        out.push_back(e);
    return out;
  }
};

const std::string twoAdaptedWindowsText =
    R"({"entries":{"9":{"windowId":9,"pid":40,"x":12.5,"y":30,"width":800,"height":600},)"
    R"("5":{"windowId":5,"pid":41,"x":0,"y":0,"width":300.25,"height":200}}})";

}  // namespace

TEST_F(EngineAdaptedFile, WindowsOfAnEarlierRunAreHandedBackAndTheRecordIsSavedEmpty) {
  EXPECT_EQ(file->file(), home / "Library" / "Application Support" / "Vorn" / "adapted-windows.json");
  put(file->file(), twoAdaptedWindowsText);
  missingWindows = {9};
  buildOverFile();
  EXPECT_EQ(engine->adaptedWindows().all().size(), 2u);
  engine->start();
  EXPECT_EQ(placerAndWindowLines(), (std::vector<std::string>{
                                        "placer 5",
                                        "log janela 5 ficou fora da tela de uma execução anterior · devolvida",
                                        "placer 9",
                                        "log janela 9 ficou fora da tela de uma execução anterior · não encontrada",
                                    }));
  EXPECT_TRUE(engine->adaptedWindows().isEmpty());
  EXPECT_EQ(contents(file->file()), R"({"entries":{}})");
}

TEST_F(EngineAdaptedFile, DamagedRecordIsKeptAsideLoggedOnceAndNotOverwritten) {
  const std::string damaged = R"({"entries":{"9":{"windowId":9,"pid":40,"x":12.5)";
  put(file->file(), damaged);
  buildOverFile();
  EXPECT_TRUE(engine->adaptedWindows().isEmpty());
  engine->start();
  const auto lines = placerAndWindowLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("log registro das janelas adaptadas ilegível (", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("adapted-windows.json.bad"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[0].substr(lines[0].size() - std::string(") · começando vazio").size()), ") · começando vazio");
  EXPECT_EQ(contents(file->damagedFile()), damaged);

  // The run goes on: its own record is written, the damaged one stays beside it.
  engine->saveAdaptedWindows(AdaptedWindows({{3, 40, 1, 2, 3, 4}}));
  EXPECT_EQ(AdaptedWindows::load(file->file()).value().all(), (std::vector<AdaptedWindow>{{3, 40, 1, 2, 3, 4}}));
  EXPECT_EQ(contents(file->damagedFile()), damaged);

  // A later engine reads the good record and says nothing about the old damage.
  journal.clear();
  buildOverFile();
  engine->start();
  EXPECT_EQ(placerAndWindowLines(), (std::vector<std::string>{
                                        "placer 3",
                                        "log janela 3 ficou fora da tela de uma execução anterior · devolvida",
                                    }));
}

TEST_F(EngineAdaptedFile, AFailedSaveIsLogged) {
  put(file->file(), twoAdaptedWindowsText);
  buildOverFile();
  // The folder of the record turns into a regular file before the start saves.
  const auto folder = file->file().parent_path();
  fs::remove_all(folder);
  put(folder, "not a folder");
  engine->start();
  const auto lines = placerAndWindowLines();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[4].rfind("log registro das janelas adaptadas não gravado: ", 0), 0u) << lines[4];
  EXPECT_TRUE(engine->adaptedWindows().isEmpty());  // the record in memory still moves on
}

TEST_F(EngineAdaptedFile, MissingRecordIsEmptyAndSilent) {
  buildOverFile();
  engine->start();
  EXPECT_TRUE(placerAndWindowLines().empty());
  EXPECT_FALSE(fs::exists(file->file()));
  EXPECT_FALSE(fs::exists(file->damagedFile()));
}
