// Opening documents for the assistant: the refusal rules, then opening and
// revealing through the stand-in Mac's workspace.
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>

#include <string>
#include <vector>

#include "../Folders/FolderScratch.h"
#include "CorvaneCore/Async.h"
#include "CorvaneEngine/Files/FileOpener.h"
#include "platform/sim/SimMac.h"

using namespace corvane;
namespace fs = std::filesystem;

namespace file_opener_test {

TEST(FileOpenerRules, Refusals) {
  const fs::path home = "/Users/o";
  const std::string program = "Rodazi opens documents, not programs, scripts or installers: ";
  struct Case {
    std::string path;
    std::optional<std::string> app;
    bool executable;
    std::optional<std::string> refusal;
  } cases[] = {
      {"/Users/o/notes.txt", {}, false, {}},
      {"/Users/o/run.SH", {}, false, program + "run.SH"},
      {"/Users/o/Tool.app", {}, false, program + "Tool.app"},
      {"/Users/o/build", {}, true, program + "build"},
      {"/Users/o/build", {}, false, {}},
      {"/Users/o/data.bin", {}, true, {}},  // executable with an extension is a document
      {"/Users/o/Library/Preferences/p.plist", {}, false,
       "the owner's Library folder is not opened: /Users/o/Library/Preferences/p.plist"},
      {"/Users/o/library/x.txt", {}, false, "the owner's Library folder is not opened: /Users/o/library/x.txt"},
      {"/Users/o/Library/Mobile Documents/a.txt", {}, false, {}},
      {"/Users/o/Library/Mail/m.eml", {}, false, {}},
      {"/Users/o/Library/Containers/com.apple.mail/x.txt", {}, false, {}},
      {"/Users/o/Library/CloudStorage/x.txt", {}, false, {}},
      {"/Users/o/notes.txt", "COM.APPLE.TERMINAL", false,
       "COM.APPLE.TERMINAL runs what it opens; open the file with a viewer or editor instead"},
      {"/Users/o/notes.txt", "com.qorm.sim.TextPad", false, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FileOpener::refusal(c.path, c.app, c.executable, home), c.refusal) << c.path;
}

class FileOpenerTest : public ::testing::Test {
 public:
  boost::asio::io_context ctx;
  VirtualTimeDriver driver{ctx};
  std::shared_ptr<platform::sim::SimMac> mac = platform::sim::SimMac::withDefaultScene(ctx);
  fs::path base, home;
  std::unique_ptr<FileOpener> opener;

  void SetUp() override {
    base = test::scratchFolder("vorn-opener");
    home = base / "home";
    fs::create_directories(home / "Documents");
    fs::create_directories(home / "Library" / "Preferences");
    test::writeFile(home / "Documents" / "notes.txt");
    test::writeFile(home / "Library" / "Preferences" / "p.plist");
    test::writeFile(base / "outside.txt");
    fs::create_symlink(base / "outside.txt", home / "Documents" / "link.txt");
    fs::create_directories(home / ".ssh");
    test::writeFile(home / ".ssh" / "id_rsa");
    test::writeFile(home / ".bash_history");
    fs::create_symlink(home / ".ssh" / "id_rsa", home / "Documents" / "key.txt");
    fs::create_symlink(home / ".ssh", home / "Documents" / "keys");
    opener = std::make_unique<FileOpener>(mac->platform().workspace, policy(false));
  }
  FolderPolicy policy(bool hiddenOpen) const {
    return FolderPolicy(home, base / "Volumes", home / ".Trash", 501, false).withHiddenOpen(hiddenOpen);
  }
  void TearDown() override { fs::remove_all(base); }

  // The completion's text, "ok" for success, "none" when it was not called.
  std::string open(const std::string& path, bool reveal = false, std::optional<std::string> app = {}) {
    std::string got = "none";
    int calls = 0;
    opener->open(path, reveal, app, [&](std::optional<std::string> error) {
      ++calls;
      got = error.value_or("ok");
    });
    driver.runUntilIdle();
    EXPECT_LE(calls, 1);
    return got;
  }
};

TEST_F(FileOpenerTest, OpensDocumentsAndRefusesTheRest) {
  EXPECT_EQ(open("~/Documents/notes.txt"), "ok");
  auto opened = mac->journal("workspace.open");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].detail.at("path").as_string(), "/Applications/TextPad.app");
  EXPECT_TRUE(opened[0].detail.at("activates").as_bool());

  EXPECT_EQ(open("Documents/notes.txt"), "the path must be absolute: Documents/notes.txt");
  // "~name/…" is another account's home, expanded as the system does: outside the owner's folders here.
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_name && home.string() != pw->pw_dir) {
    const std::string other = "~" + std::string(pw->pw_name) + "/Documents/notes.txt";
    EXPECT_EQ(open(other), "only files in the owner's folders can be opened: " + other);
  }
  EXPECT_EQ(open((home / "Documents" / "link.txt").string()),
            "only files in the owner's folders can be opened: " + (home / "Documents" / "link.txt").string());
  EXPECT_EQ(open((home / "Library" / "Preferences" / "p.plist").string()),
            "the owner's Library folder is not opened: " + (home / "Library" / "Preferences" / "p.plist").string());
  EXPECT_EQ(open("~/Documents/notes.txt", false, "com.nobody.app"), "no app installed with id com.nobody.app");
  EXPECT_EQ(open("~/Documents/notes.txt", false, "com.apple.Terminal"),
            "com.apple.Terminal runs what it opens; open the file with a viewer or editor instead");
  // No app claims the kind: the device is told so and nothing opens.
  test::writeFile(home / "Documents" / "shape.nobodyopens");
  EXPECT_EQ(open("~/Documents/shape.nobodyopens"), "no app on this Mac opens shape.nobodyopens");
  EXPECT_EQ(mac->journal("workspace.open").size(), 1u) << "refusals change nothing";

  // A plain folder opens in the Finder.
  EXPECT_EQ(open("~/Documents"), "ok");
  EXPECT_EQ(mac->journal("workspace.open").back().detail.at("path").as_string(),
            "/System/Library/CoreServices/Finder.app");
}

TEST_F(FileOpenerTest, RevealChecksThePlaceNotTheKind) {
  test::writeFile(home / "Documents" / "run.sh");
  EXPECT_EQ(open("~/Documents/run.sh", true), "ok");
  EXPECT_EQ(open("~/Documents/not-there.txt", true), "ok");
  EXPECT_EQ(open("/etc/hosts", true), "only files in the owner's folders can be opened: /etc/hosts");
  // Only the absolute-path and home rules hold for a reveal: a Library item is shown.
  EXPECT_EQ(open((home / "Library" / "Preferences" / "p.plist").string(), true), "ok");
  auto revealed = mac->journal("workspace.reveal");
  ASSERT_EQ(revealed.size(), 3u);
  EXPECT_EQ(revealed[2].detail.at("paths").as_array()[0].as_string(),
            (home / "Library" / "Preferences" / "p.plist").string());
  EXPECT_EQ(revealed[0].detail.at("paths").as_array()[0].as_string(), (home / "Documents" / "run.sh").string());
  EXPECT_TRUE(mac->journal("workspace.open").empty());
}

// What she opens or reveals shows on the Mac's screen, which devices watch:
// the home's hidden items are closed to both, by every spelling and link,
// until the owner opens them to devices.
TEST_F(FileOpenerTest, HiddenItemsOfTheHomeAreNeitherOpenedNorRevealed) {
  const std::string closed(FolderPolicy::hiddenClosed);
  const std::vector<std::string> paths = {
      "~/.ssh/id_rsa",        "~/Documents/../.ssh/id_rsa", (home / ".ssh" / "id_rsa").string(),
      "~/.bash_history",      "~/.ssh",                     "~/Documents/key.txt",
      "~/Documents/keys/id_rsa"};
  for (bool reveal : {false, true})
    for (const auto& path : paths) EXPECT_EQ(open(path, reveal), closed) << path << (reveal ? " revealed" : " opened");
  EXPECT_TRUE(mac->journal("workspace.reveal").empty());
  EXPECT_TRUE(mac->journal("workspace.open").empty());

  opener = std::make_unique<FileOpener>(mac->platform().workspace, policy(true));
  EXPECT_EQ(open("~/Documents/../.ssh/id_rsa", true), "ok");
  EXPECT_EQ(open("~/.ssh"), "ok");
  EXPECT_EQ(mac->journal("workspace.reveal").size(), 1u);
}

}  // namespace file_opener_test
