// Apps: launch, reopen, open documents, activation, quitting, notices, pid reuse.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "SimFixture.h"

namespace platform::sim::testing {

namespace {
const char* kScene = R"({
  "displays": [{"id": 1, "modes": [{"points": [1440, 900]}]}],
  "apps": [
    {"bundleId": "com.test.Writer", "name": "Writer", "path": "/Applications/Writer.app", "documents": ["wtxt"],
     "launchDelay": 0.5},
    {"bundleId": "com.test.Quiet", "name": "Quiet", "path": "/Applications/Quiet.app", "opensWindowOnLaunch": false,
     "launchDelay": 0.2},
    {"bundleId": "com.test.Stubborn", "name": "Stubborn", "path": "/Applications/Stubborn.app", "refusesQuit": true,
     "running": {"pid": 700, "frontmost": true},
     "windows": [{"number": 70, "title": "Keep", "bounds": [10, 30, 400, 300]}]},
    {"name": "NoId", "path": "/Applications/NoId.app"},
    {"bundleId": "com.test.Helper", "name": "Helper", "path": "/Applications/Helper.app", "policy": "accessory",
     "running": {"pid": 701}}
  ]
})";
}  // namespace

class SimWorkspaceTest : public SimFixture {
 protected:
  std::vector<std::string> launched, terminated, activated;
  void SetUp() override {
    load(kScene);
    p.workspace->observeLaunch([this](auto& a) { launched.push_back(a.bundleIdentifier.value_or("")); });
    p.workspace->observeTerminate([this](auto& a) { terminated.push_back(a.bundleIdentifier.value_or("")); });
    p.workspace->observeActivate([this](auto& a) { activated.push_back(a.bundleIdentifier.value_or("")); });
  }
  std::optional<Result<RunningApplication>> launch(const std::string& path, bool activates) {
    std::optional<Result<RunningApplication>> out;
    p.workspace->openApplication(path, {activates}, [&](Result<RunningApplication> r) { out = r; });
    driver.runUntilIdle();
    return out;
  }
  std::vector<int64_t> windowsOf(Pid pid) {
    std::vector<int64_t> out;
    for (auto& r : onScreen())
      if (r.ownerPid() == pid) out.push_back(*r.number());
    return out;
  }
};

TEST_F(SimWorkspaceTest, InstalledAppsAndLookups) {
  EXPECT_EQ(p.workspace->installedApplications().size(), 5u);
  EXPECT_EQ(p.workspace->bundleIdentifier("/Applications/Writer.app"), "com.test.Writer");
  EXPECT_FALSE(p.workspace->bundleIdentifier("/Applications/NoId.app"));
  EXPECT_EQ(p.workspace->urlForApplication("COM.TEST.WRITER"), "/Applications/Writer.app");
  EXPECT_EQ(p.workspace->urlForApplicationToOpen("/tmp/a.WTXT"), "/Applications/Writer.app");
  EXPECT_FALSE(p.workspace->urlForApplicationToOpen("/tmp/a.unknown"));
  auto helper = p.workspace->runningApplication(701);
  ASSERT_TRUE(helper);
  EXPECT_EQ(helper->activationPolicy, ActivationPolicy::accessory);
  EXPECT_EQ(helper->executablePath, "/Applications/Helper.app/Contents/MacOS/Helper");
}

// An installed app exists only in the stand-in's model: its bundle's icon is the
// application's tile (the one its running copy shows), not a document's.
TEST_F(SimWorkspaceTest, AnInstalledAppsBundleDrawsAsItsApplication) {
  const auto bundle = p.workspace->fileIcon("/Applications/Writer.app", 32);
  const auto tile = p.workspace->typeIcon({TypeIconRequest::Kind::application, "com.test.Writer", ""}, 32);
  const auto document = p.workspace->typeIcon({TypeIconRequest::Kind::document, "", "app"}, 32);
  ASSERT_TRUE(bundle && tile && document);
  EXPECT_EQ(bundle->bytes, tile->bytes);
  EXPECT_NE(bundle->bytes, document->bytes);
  // Its middle is opaque, so a small tile reads as a tile.
  EXPECT_EQ(bundle->row(16)[16 * 4 + 3], 0xFF);
}

TEST_F(SimWorkspaceTest, LaunchingTakesTheAppsLaunchDelayAndOpensAWindow) {
  std::optional<Result<RunningApplication>> done;
  p.workspace->openApplication("/Applications/Writer.app", {false}, [&](auto r) { done = r; });
  driver.poll();
  ASSERT_FALSE(done);
  auto pid = mac->pidOf("com.test.Writer");
  ASSERT_TRUE(pid);
  EXPECT_FALSE(p.workspace->runningApplication(*pid)->isFinishedLaunching);
  EXPECT_EQ(launched, (std::vector<std::string>{"com.test.Writer"}));
  driver.runFor(500ms);
  ASSERT_TRUE(done && done->ok());
  EXPECT_EQ(done->value().processIdentifier, *pid);
  EXPECT_TRUE(p.workspace->runningApplication(*pid)->isFinishedLaunching);
  EXPECT_EQ(windowsOf(*pid).size(), 1u);
  // Not activated: the stubborn app stays in front.
  EXPECT_EQ(p.workspace->frontmostApplication()->processIdentifier, 700);
}

TEST_F(SimWorkspaceTest, AnAppThatOpensNoWindowGetsOneWhenReopened) {
  auto first = launch("/Applications/Quiet.app", false);
  ASSERT_TRUE(first && first->ok());
  Pid pid = first->value().processIdentifier;
  EXPECT_TRUE(windowsOf(pid).empty());
  auto again = launch("/Applications/Quiet.app", true);
  ASSERT_TRUE(again && again->ok());
  EXPECT_EQ(again->value().processIdentifier, pid);
  EXPECT_EQ(windowsOf(pid).size(), 1u);
  EXPECT_EQ(p.workspace->frontmostApplication()->processIdentifier, pid);
  EXPECT_EQ(activated.back(), "com.test.Quiet");
}

TEST_F(SimWorkspaceTest, OpeningADocumentShowsItInANewWindowOfItsApp) {
  auto dir = std::filesystem::temp_directory_path() / ("simmac-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto file = dir / "Report.wtxt";
  std::ofstream(file) << "hello";
  std::optional<Result<RunningApplication>> done;
  p.workspace->open({file.string()}, "/Applications/Writer.app", {false}, [&](auto r) { done = r; });
  driver.runUntilIdle();
  ASSERT_TRUE(done && done->ok());
  EXPECT_TRUE(mac->windowNamed("Report.wtxt"));

  // A file that is not there fails with the system's sentence.
  p.workspace->open({(dir / "Gone.wtxt").string()}, "/Applications/Writer.app", {false}, [&](auto r) { done = r; });
  driver.runUntilIdle();
  ASSERT_TRUE(done && !done->ok());
  EXPECT_NE(done->error().description.find("Gone.wtxt"), std::string::npos);
  std::filesystem::remove_all(dir);
}

TEST_F(SimWorkspaceTest, QuittingCanBeRefusedAndTerminationIsNoticed) {
  EXPECT_TRUE(p.workspace->terminate(700));  // delivered, and refused
  driver.runUntilIdle();
  EXPECT_TRUE(p.workspace->runningApplication(700));
  EXPECT_EQ(mac->journal("quit.refused").size(), 1u);
  EXPECT_TRUE(terminated.empty());

  EXPECT_TRUE(p.workspace->forceTerminate(700));
  driver.runUntilIdle();
  EXPECT_FALSE(p.workspace->runningApplication(700));
  EXPECT_TRUE(windowsOf(700).empty());
  EXPECT_EQ(terminated, (std::vector<std::string>{"com.test.Stubborn"}));
  EXPECT_FALSE(p.workspace->terminate(700));
}

TEST_F(SimWorkspaceTest, APidCanBeReusedByTheNextLaunch) {
  ASSERT_TRUE(p.workspace->forceTerminate(700));
  mac->setNextPid(700);
  auto r = launch("/Applications/Writer.app", false);
  ASSERT_TRUE(r && r->ok());
  EXPECT_EQ(r->value().processIdentifier, 700);
  EXPECT_EQ(p.workspace->runningApplication(700)->bundleIdentifier, "com.test.Writer");
}

TEST_F(SimWorkspaceTest, LaunchFailuresAndUnknownApps) {
  mac->inject("workspace.launch", {3, "The application “Writer” could not be launched because it is damaged.", 1, std::nullopt});
  mac->setLatency("workspace.launch", 2s);
  std::optional<Result<RunningApplication>> done;
  p.workspace->openApplication("/Applications/Writer.app", {true}, [&](auto r) { done = r; });
  driver.runFor(1999ms);
  EXPECT_FALSE(done);
  driver.runFor(1ms);
  ASSERT_TRUE(done && !done->ok());
  EXPECT_EQ(done->error().code, 3);
  EXPECT_FALSE(mac->pidOf("com.test.Writer"));

  auto missing = launch("/Applications/Nothing.app", true);
  ASSERT_TRUE(missing && !missing->ok());
}

TEST_F(SimWorkspaceTest, ActivationFailureAndHiding) {
  mac->inject("workspace.activate", {-1, "", 1, 701});
  EXPECT_FALSE(p.workspace->activate(701));
  EXPECT_TRUE(p.workspace->activate(701));
  ASSERT_TRUE(p.workspace->activate(700));
  EXPECT_TRUE(p.workspace->hide(700));
  EXPECT_TRUE(windowsOf(700).empty());
  EXPECT_TRUE(p.workspace->activate(700));
  EXPECT_EQ(windowsOf(700).size(), 1u);
}

TEST_F(SimWorkspaceTest, AnICloudItemDownloadsInTimeAndReplacesItsPlaceholder) {
  auto dir = std::filesystem::temp_directory_path() / ("simmac-cloud-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto real = (dir / "Notes.wtxt").string();
  auto placeholder = (dir / ".Notes.wtxt.icloud").string();
  mac->addCloudItem(real, "from the cloud", 3s, true);
  EXPECT_TRUE(std::filesystem::exists(placeholder));
  auto st = p.workspace->ubiquitousItemStatus(real);
  ASSERT_TRUE(st);
  EXPECT_TRUE(st->isUbiquitous);
  EXPECT_EQ(st->downloadingStatus, UbiquitousDownloadStatus::notDownloaded);
  EXPECT_FALSE(p.workspace->ubiquitousItemStatus((dir / "Other.wtxt").string()));  // nothing there

  mac->inject("workspace.download", {5, "", 1, std::nullopt});
  EXPECT_TRUE(p.workspace->startDownloadingUbiquitousItem(real));
  EXPECT_FALSE(p.workspace->startDownloadingUbiquitousItem(real));
  driver.runFor(2999ms);
  EXPECT_FALSE(std::filesystem::exists(real));
  driver.runFor(1ms);
  EXPECT_TRUE(std::filesystem::exists(real));
  EXPECT_FALSE(std::filesystem::exists(placeholder));
  EXPECT_EQ(p.workspace->ubiquitousItemStatus(real)->downloadingStatus, UbiquitousDownloadStatus::current);
  std::filesystem::remove_all(dir);
}

}  // namespace platform::sim::testing

namespace platform::sim::testing {

// A fresh home gets the folders every Mac's home has; what is in them stays,
// and a home that cannot hold them is said.
TEST(SimHomeFolders, AFreshHomeGetsTheMacsFoldersAndKeepsWhatTheyHold) {
  namespace fs = std::filesystem;
  const auto home = fs::temp_directory_path() / ("sim-home-" + std::to_string(::getpid()));
  fs::remove_all(home);
  fs::create_directories(home / "Documents");
  std::ofstream(home / "Documents" / "kept.txt") << "kept";
  EXPECT_EQ(SimMac::makeHomeFolders(home.string()), std::nullopt);
  for (const char* name : {"Desktop", "Documents", "Downloads", "Movies", "Music", "Pictures", "Public"})
    EXPECT_TRUE(fs::is_directory(home / name)) << name;
  EXPECT_TRUE(fs::exists(home / "Documents" / "kept.txt"));
  // Again: nothing to make, nothing lost.
  EXPECT_EQ(SimMac::makeHomeFolders(home.string()), std::nullopt);
  EXPECT_TRUE(fs::exists(home / "Documents" / "kept.txt"));
  // A file where a folder belongs cannot become one.
  fs::remove_all(home / "Music");
  std::ofstream(home / "Music") << "not a folder";
  const auto failure = SimMac::makeHomeFolders(home.string());
  ASSERT_TRUE(failure.has_value());
  EXPECT_NE(failure->find("Music"), std::string::npos) << *failure;
  fs::remove_all(home);
}

}  // namespace platform::sim::testing
