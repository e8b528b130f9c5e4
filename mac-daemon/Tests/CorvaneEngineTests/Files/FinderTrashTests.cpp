// Moving items to the Trash: the Finder first, the file manager's second try,
// with fake collaborators; then the real osascript run against the stand-in
// Finder (refused items, a hang cut at 20 s, a failing status).
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <cstdlib>

#include "../Folders/FolderScratch.h"
#include "CorvaneCore/Transfers/FinderTrashScript.h"
#include "CorvaneEngine/Files/FinderTrash.h"
#include "platform/linux/ProcessRunner.h"
#include "platform/sim/SimMac.h"

using namespace corvane;
namespace fs = std::filesystem;

namespace finder_trash_test {

using FinderTrash::Collaborators;
using FinderTrash::FinderAnswer;
using FinderTrash::Unavailable;

struct World {
  std::set<fs::path> present;
  std::set<fs::path> cloud;
  std::set<fs::path> fileManagerFails;
  std::set<fs::path> finderMovesButFails;  // the Finder reports a failure, yet the item went
  std::vector<std::vector<std::string>> finderCalls;
  std::vector<fs::path> fileManagerCalls;
  std::optional<FinderAnswer> answer;  // none: the Finder moves everything it is given

  Collaborators collaborators() {
    Collaborators c;
    c.finder = [this](const std::vector<std::string>& paths) -> FinderAnswer {
      finderCalls.push_back(paths);
      for (const auto& p : finderMovesButFails) present.erase(p);
      if (answer) return *answer;
      for (const auto& p : paths) present.erase(p);
      return std::map<std::string, std::string>{};
    };
    c.fileManager = [this](const fs::path& item) -> std::optional<std::string> {
      fileManagerCalls.push_back(item);
      if (fileManagerFails.contains(item)) return "not permitted";
      present.erase(item);
      return std::nullopt;
    };
    c.cloudOnly = [this](const fs::path& item) { return cloud.contains(item); };
    c.exists = [this](const fs::path& item) { return present.contains(item); };
    return c;
  }
};

TEST(FinderTrashMove, FinderFirstThenTheFileManager) {
  {
    World w;
    EXPECT_TRUE(FinderTrash::move({}, w.collaborators()).empty());
    EXPECT_TRUE(w.finderCalls.empty()) << "no process for an empty list";
  }
  {
    World w;
    w.cloud = {"/c1", "/c2"};
    w.fileManagerFails = {"/c2"};
    auto stayed = FinderTrash::move({"/c1", "/c2"}, w.collaborators());
    EXPECT_TRUE(w.finderCalls.empty()) << "cloud-only items skip the Finder";
    EXPECT_EQ(stayed, (std::map<fs::path, std::string>{{"/c2", "not permitted"}}));
  }
  {
    // The Finder does not answer: each item gets the file manager's try.
    World w;
    w.present = {"/a", "/b"};
    w.fileManagerFails = {"/b"};
    w.answer = Unavailable{"the Finder did not answer in 20 s"};
    auto stayed = FinderTrash::move({"/a", "/b"}, w.collaborators());
    EXPECT_EQ(w.finderCalls, (std::vector<std::vector<std::string>>{{"/a", "/b"}}));
    EXPECT_EQ(stayed,
              (std::map<fs::path, std::string>{{"/b", "Finder: the Finder did not answer in 20 s \u00b7 not permitted"}}));
  }
  {
    // Reported failed but gone afterwards: moved, and not handed on. A line for a
    // path not asked about is ignored; an item missing before gets both texts.
    World w;
    w.present = {"/went", "/kept"};
    w.finderMovesButFails = {"/went"};
    w.fileManagerFails = {"/kept", "/missing"};
    w.answer = std::map<std::string, std::string>{
        {"/went", "busy"}, {"/kept", "locked"}, {"/missing", "not found"}, {"/other", "x"}};
    auto stayed = FinderTrash::move({"/went", "/kept", "/missing"}, w.collaborators());
    EXPECT_EQ(w.fileManagerCalls, (std::vector<fs::path>{"/kept", "/missing"}));
    EXPECT_EQ(stayed, (std::map<fs::path, std::string>{{"/kept", "Finder: locked \u00b7 not permitted"},
                                                       {"/missing", "Finder: not found \u00b7 not permitted"}}));
  }
}

class StandInFinder : public ::testing::Test {
 public:
  boost::asio::io_context ctx;
  std::shared_ptr<platform::sim::SimMac> mac = platform::sim::SimMac::make(ctx);
  std::shared_ptr<platform::ProcessRunner> runner = mac->processes();
  fs::path base, home;
  std::optional<std::string> oldHome;

  void SetUp() override {
    base = test::scratchFolder("vorn-finder");
    home = base / "home";
    fs::create_directories(home / "Documents");
    if (const char* h = std::getenv("HOME")) oldHome = h;
    ::setenv("HOME", home.c_str(), 1);
  }
  void TearDown() override {
    if (oldHome)
      ::setenv("HOME", oldHome->c_str(), 1);
    else
      ::unsetenv("HOME");
    fs::remove_all(base);
  }
};

TEST_F(StandInFinder, TheScriptMovesItemsAndNamesTheRefusedOnes) {
  const auto a = home / "Documents" / "a.txt";
  const auto b = home / "Documents" / "b.txt";
  test::writeFile(a);
  test::writeFile(b);
  mac->refuseFinderTrash(b.string(), "The item is locked.");
  auto answer = FinderTrash::askFinder(*runner, {a.string(), b.string()});
  ASSERT_EQ(answer.index(), 0u);
  EXPECT_EQ(std::get<0>(answer), (std::map<std::string, std::string>{{b.string(), "The item is locked."}}));
  EXPECT_TRUE(fs::exists(home / ".Trash" / "a.txt"));
  EXPECT_TRUE(fs::exists(b));

  auto journal = mac->journal("finder.trash");
  ASSERT_EQ(journal.size(), 1u);
  EXPECT_EQ(journal[0].detail.at("limit").as_double(), 20.0);
  EXPECT_EQ(journal[0].detail.at("paths").as_array().size(), 2u);

  // Through the whole move, the refused item gets the file manager's try.
  FolderPolicy policy(home, base / "Volumes", std::nullopt, 501, false);
  auto with = FinderTrash::defaults(policy, runner, mac->platform().workspace);
  auto stayed = FinderTrash::move({b}, with);
  EXPECT_TRUE(stayed.empty());
  EXPECT_TRUE(fs::exists(home / ".Trash" / "b.txt"));
}

// Paths are arguments of their own: quotes, backslashes and blanks reach the script as they are.
TEST_F(StandInFinder, PathsReachTheScriptUnchanged) {
  const auto odd = home / "Documents" / "say \"hi\" \\ it's.txt";
  test::writeFile(odd);
  auto answer = FinderTrash::askFinder(*runner, {odd.string()});
  ASSERT_EQ(answer.index(), 0u);
  EXPECT_TRUE(std::get<0>(answer).empty());
  EXPECT_TRUE(fs::exists(home / ".Trash" / odd.filename()));
  EXPECT_FALSE(fs::exists(odd));
  auto journal = mac->journal("finder.trash");
  ASSERT_EQ(journal.size(), 1u);
  EXPECT_EQ(journal[0].detail.at("paths").as_array().at(0).as_string(), odd.string());
}

TEST_F(StandInFinder, HangsAndFailures) {
  const auto a = home / "Documents" / "a.txt";
  test::writeFile(a);
  mac->inject("finder.hang", platform::sim::Fault{-1, "", 1, std::nullopt});
  auto hung = FinderTrash::askFinder(*runner, {a.string()});
  EXPECT_EQ(hung, FinderAnswer(Unavailable{"the Finder did not answer in 20 s"}));
  EXPECT_TRUE(fs::exists(a));

  mac->inject("finder.trash", platform::sim::Fault{1, "", 1, std::nullopt});
  EXPECT_EQ(FinderTrash::askFinder(*runner, {a.string()}), FinderAnswer(Unavailable{"osascript exited with 1"}));
  mac->inject("finder.trash", platform::sim::Fault{2, "  execution error: Finder got an error.\n", 1, std::nullopt});
  EXPECT_EQ(FinderTrash::askFinder(*runner, {a.string()}),
            FinderAnswer(Unavailable{"execution error: Finder got an error."}));

  // osascript missing altogether (plain Linux): the launch error, then the file manager.
  platform::ProcessRunner plain;
  auto missing = FinderTrash::askFinder(plain, {a.string()});
  if (!fs::exists("/usr/bin/osascript")) {
    ASSERT_TRUE(std::holds_alternative<Unavailable>(missing));
  }
  mac->inject("finder.hang", platform::sim::Fault{-1, "", 1, std::nullopt});
  FolderPolicy policy(home, base / "Volumes", std::nullopt, 501, false);
  auto with = FinderTrash::defaults(policy, runner, nullptr);
  EXPECT_TRUE(FinderTrash::move({a}, with).empty());
  EXPECT_TRUE(fs::exists(home / ".Trash" / "a.txt"));
}

}  // namespace finder_trash_test
