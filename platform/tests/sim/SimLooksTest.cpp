// The stand-in Mac's appearance, Spaces, wallpaper windows and installed
// bundles, and the Linux workspace's reading of a bundle's Info.plist.
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "SimFixture.h"

namespace platform::sim::testing {

class SimLooksTest : public SimFixture {};

TEST_F(SimLooksTest, TheAppearanceLivesInTheGlobalDefaultsAndEachSwitchIsPosted) {
  int heard = 0;
  p.notifications->observe(kInterfaceThemeChangedNotification, [&heard] { ++heard; });
  EXPECT_FALSE(p.workspace->isDarkAppearance());
  mac->setDarkAppearance(true);
  EXPECT_EQ(mac->globalDefaults()->text(kInterfaceStyleKey), std::optional<std::string>("Dark"));
  EXPECT_TRUE(p.workspace->isDarkAppearance());
  EXPECT_EQ(heard, 0);  // notices arrive on the executor
  driver.poll();
  EXPECT_EQ(heard, 1);
  mac->setDarkAppearance(false);
  driver.poll();
  EXPECT_EQ(heard, 2);
  EXPECT_FALSE(mac->globalDefaults()->object(kInterfaceStyleKey));
  EXPECT_FALSE(p.workspace->isDarkAppearance());
}

TEST_F(SimLooksTest, WillLaunchComesBeforeLaunchAndSpacesArePosted) {
  std::vector<std::string> heard;
  p.workspace->observeWillLaunch([&](const RunningApplication& a) { heard.push_back("will " + *a.localizedName); });
  p.workspace->observeLaunch([&](const RunningApplication& a) { heard.push_back("did " + *a.localizedName); });
  p.workspace->observeActiveSpaceChange([&] { heard.push_back("space"); });
  p.workspace->openApplication("/System/Applications/Utilities/Terminal.app", {}, [](Result<RunningApplication>) {});
  driver.runFor(std::chrono::seconds(1));
  mac->switchSpace();
  driver.poll();
  EXPECT_EQ(heard, (std::vector<std::string>{"will Terminal", "did Terminal", "space"}));
}

TEST_F(SimLooksTest, AWallpaperWindowPerDisplayShowsThePictureItIsGiven) {
  // The default scene's wallpaper window is changed in place.
  EXPECT_EQ(mac->setWallpaper(1, 0x112233), std::optional<WindowNumber>(21));
  const DisplayID second = mac->attachMonitor({.name = "Side", .origin = {1512, 0}});
  const auto made = mac->setWallpaper(second, 0x445566);
  ASSERT_TRUE(made);
  EXPECT_NE(*made, 21u);
  EXPECT_EQ(mac->setWallpaper(second, 0x778899), made);
  EXPECT_FALSE(mac->setWallpaper(999, 0));
  // Below the desktop icons, so a capture that leaves those out still shows it.
  auto list = p.windowServer->copyWindowInfo(kCGWindowListOptionAll, 0).value();
  const auto it = std::find_if(list.begin(), list.end(), [&](const WindowRecord& r) { return r.number() == *made; });
  ASSERT_NE(it, list.end());
  EXPECT_LT(*it->layer(), WindowLayer::desktopIcon);
  EXPECT_EQ(it->name(), std::optional<std::string>("Wallpaper-" + std::to_string(second)));
}

TEST_F(SimLooksTest, InstalledBundlesAreListedByFolderWithTheirNames) {
  load(R"({"apps": [
    {"bundleId": "com.a.One", "name": "One", "path": "/Applications/One.app", "displayName": "Uno"},
    {"bundleId": "com.a.Two", "name": "Two", "path": "/Applications/Two.app", "localizedDisplayName": "Dos"},
    {"name": "Three", "path": "/Applications/Sub/Three.app", "bundleName": null}
  ]})");
  EXPECT_EQ(p.workspace->folderEntries("/Applications/"), (std::vector<std::string>{"One.app", "Two.app"}));
  EXPECT_EQ(p.workspace->folderEntries("/System/Applications"), std::vector<std::string>{});
  EXPECT_FALSE(p.workspace->folderEntries("/Nowhere"));
  const auto one = p.workspace->bundleInfo("/Applications/One.app");
  ASSERT_TRUE(one);
  EXPECT_EQ(one->identifier, std::optional<std::string>("com.a.One"));
  EXPECT_EQ(textValue(one->info.at("CFBundleDisplayName")), std::optional<std::string>("Uno"));
  EXPECT_FALSE(one->info.contains("CFBundleName"));
  EXPECT_FALSE(one->localizedInfo);
  const auto two = p.workspace->bundleInfo("/Applications/Two.app");
  ASSERT_TRUE(two && two->localizedInfo);
  EXPECT_EQ(textValue(two->localizedInfo->at("CFBundleDisplayName")), std::optional<std::string>("Dos"));
  EXPECT_EQ(textValue(two->info.at("CFBundleName")), std::optional<std::string>("Two"));
  const auto three = p.workspace->bundleInfo("/Applications/Sub/Three.app");
  ASSERT_TRUE(three);
  EXPECT_FALSE(three->identifier);
  EXPECT_TRUE(three->info.empty());
  EXPECT_FALSE(p.workspace->bundleInfo("/Applications/Four.app"));
}

// The Linux binding, through an interface with no stand-in behind it.
struct PlainWorkspace final : Workspace {
  std::vector<InstalledApplication> installedApplications() override { return {}; }
  std::optional<std::string> bundleIdentifier(const std::string&) override { return std::nullopt; }
  std::optional<std::string> urlForApplication(const std::string&) override { return std::nullopt; }
  std::optional<std::string> urlForApplicationToOpen(const std::string&) override { return std::nullopt; }
  std::vector<RunningApplication> runningApplications() override { return {}; }
  std::optional<RunningApplication> runningApplication(Pid) override { return std::nullopt; }
  std::optional<RunningApplication> frontmostApplication() override { return std::nullopt; }
  void openApplication(const std::string&, OpenConfiguration, Completion<RunningApplication>) override {}
  void open(const std::vector<std::string>&, const std::string&, OpenConfiguration,
            Completion<RunningApplication>) override {}
  bool activate(Pid) override { return false; }
  bool terminate(Pid) override { return false; }
  bool forceTerminate(Pid) override { return false; }
  bool hide(Pid) override { return false; }
  std::optional<UbiquitousItemStatus> ubiquitousItemStatus(const std::string&) override { return std::nullopt; }
  std::optional<PlatformError> startDownloadingUbiquitousItem(const std::string&) override { return std::nullopt; }
  void observeLaunch(std::function<void(const RunningApplication&)>) override {}
  void observeTerminate(std::function<void(const RunningApplication&)>) override {}
  void observeActivate(std::function<void(const RunningApplication&)>) override {}
  void observeFinishedLaunching(std::function<void(const RunningApplication&)>) override {}
};

TEST(LinuxBundles, ReadsTheTopLevelValuesOfAnInfoPlist) {
  namespace fs = std::filesystem;
  const fs::path base = fs::temp_directory_path() / ("vorn-bundles-" + std::to_string(::getpid()));
  fs::remove_all(base);
  fs::create_directories(base / "Tool.app/Contents");
  fs::create_directories(base / "Bare.app");
  std::ofstream(base / "Tool.app/Contents/Info.plist") << R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>CFBundleDocumentTypes</key>
  <array><dict><key>CFBundleName</key><string>Inner</string></dict></array>
  <key>CFBundleName</key>
  <string>Tools &amp; More</string>
  <key>LSUIElement</key>
  <true/>
  <key>Build</key>
  <integer>42</integer>
  <key>CFBundleIdentifier</key>
  <string>com.example.tool</string>
  <key>Empty</key><dict/>
  <key>CFBundleDisplayName</key>
  <string>Tool&#33;</string>
</dict>
</plist>)";
  PlainWorkspace workspace;
  const auto tool = workspace.bundleInfo((base / "Tool.app").string());
  ASSERT_TRUE(tool);
  EXPECT_EQ(tool->identifier, std::optional<std::string>("com.example.tool"));
  EXPECT_EQ(textValue(tool->info.at("CFBundleName")), std::optional<std::string>("Tools & More"));
  EXPECT_EQ(textValue(tool->info.at("CFBundleDisplayName")), std::optional<std::string>("Tool!"));
  EXPECT_EQ(flagValue(tool->info.at("LSUIElement")), std::optional<bool>(true));
  EXPECT_EQ(integerValue(tool->info.at("Build")), std::optional<int64_t>(42));
  EXPECT_FALSE(tool->info.contains("CFBundleDocumentTypes"));
  EXPECT_FALSE(tool->localizedInfo);
  // A folder without Info.plist is a bundle without identifier; no folder: nothing.
  const auto bare = workspace.bundleInfo((base / "Bare.app").string());
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->identifier);
  EXPECT_FALSE(workspace.bundleInfo((base / "Missing.app").string()));
  auto entries = workspace.folderEntries(base.string()).value();
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"Bare.app", "Tool.app"}));
  EXPECT_FALSE(workspace.folderEntries((base / "Missing").string()));
  fs::remove_all(base);
}

}  // namespace platform::sim::testing
