// The stand-in Mac's appearance, Spaces, wallpaper windows and installed
// bundles, and the Linux workspace's reading of a bundle's Info.plist.
#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "SimFixture.h"
#include "platform/FileFacts.h"
#include "Support/FailingReaddir.h"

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
  // A folder whose listing fails part-way cannot be read either: a part never passes for all of it.
  for (int reads : {0, 3, 4}) {  // ".", "..", the two and the end
    std::optional<std::vector<std::string>> listed;
    corvane::test::failReaddirAfter(reads);
    EXPECT_NO_THROW(listed = workspace.folderEntries(base.string())) << reads;
    corvane::test::failReaddirAfter(-1);
    EXPECT_FALSE(listed) << reads << ": " << (listed ? listed->size() : 0) << " names";
  }
  fs::remove_all(base);
}

// A binary property list ("bplist00") of one dictionary of plain values, written as the
// system's writer does: the dictionary first, then its keys, then its values; texts with a
// character past ASCII in UTF-16, big-endian.
std::string binaryPlist(const std::vector<std::pair<std::string, PropertyValue>>& entries, unsigned refSize = 1) {
  auto bigEndian = [](uint64_t v, unsigned n) {
    std::string out(n, '\0');
    for (unsigned i = 0; i < n; ++i) out[n - 1 - i] = char((v >> (8 * i)) & 0xFF);
    return out;
  };
  auto counted = [&](unsigned kind, uint64_t n) {
    if (n < 15) return std::string(1, char((kind << 4) | n));
    return std::string(1, char((kind << 4) | 0xF)) + char(0x11) + bigEndian(n, 2);
  };
  auto text = [&](const std::string& utf8) {
    if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return (c & 0x80) == 0; })) return counted(5, utf8.size()) + utf8;
    std::u16string units;
    for (std::size_t i = 0; i < utf8.size();) {
      const auto c = static_cast<unsigned char>(utf8[i]);
      const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      uint32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
      for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
      i += n;
      if (cp >= 0x10000) {
        units += char16_t(0xD800 + ((cp - 0x10000) >> 10));
        units += char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
      } else {
        units += char16_t(cp);
      }
    }
    std::string out = counted(6, units.size());
    for (char16_t u : units) out += bigEndian(u, 2);
    return out;
  };
  auto object = [&](const PropertyValue& v) -> std::string {
    if (auto b = std::get_if<bool>(&v)) return std::string(1, *b ? '\x09' : '\x08');
    if (auto i = std::get_if<int64_t>(&v)) return std::string(1, '\x13') + bigEndian(uint64_t(*i), 8);
    if (auto r = std::get_if<double>(&v)) {
      uint64_t bits = 0;
      std::memcpy(&bits, r, 8);
      return std::string(1, '\x23') + bigEndian(bits, 8);
    }
    return text(std::get<std::string>(v));
  };
  const uint64_t n = entries.size();
  std::string dict = counted(0xD, n);
  for (uint64_t i = 0; i < 2 * n; ++i) dict += bigEndian(1 + i, refSize);
  std::vector<std::string> objects{dict};
  for (const auto& [key, value] : entries) objects.push_back(text(key));
  for (const auto& [key, value] : entries) objects.push_back(object(value));
  std::string out = "bplist00";
  std::vector<uint64_t> offsets;
  for (const auto& o : objects) {
    offsets.push_back(out.size());
    out += o;
  }
  const uint64_t table = out.size();
  for (auto o : offsets) out += bigEndian(o, 2);
  out += std::string(6, '\0') + char(2) + char(refSize) + bigEndian(objects.size(), 8) + bigEndian(0, 8) +
         bigEndian(table, 8);
  return out;
}

// Bundles ship their Info.plist in any of its forms; all read alike, through the workspace and
// through the file facts' bundle identifier.
TEST(LinuxBundles, ReadsAnInfoPlistInAnyOfItsForms) {
  namespace fs = std::filesystem;
  const fs::path base = fs::temp_directory_path() / ("vorn-bundle-forms-" + std::to_string(::getpid()));
  fs::remove_all(base);
  const std::vector<std::pair<std::string, PropertyValue>> entries{
      {"CFBundleIdentifier", std::string("com.example.café")},
      {"CFBundleName", std::string("Café ☕ \U0001F680")},
      {"LSUIElement", true},
      {"NSAppTransportSecurity", false},
      {"Build", int64_t{-42}},
      {"Scale", 1.5},
      {"AVeryLongKeyOfMoreThanFifteenCharacters", std::string("long")},
  };
  struct Case {
    const char* what;
    std::string file;
  } cases[] = {
      {"xml", R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>CFBundleIdentifier</key><string>com.example.caf&#xE9;</string>
<key>CFBundleName</key><string>Café &#9749; &#x1F680;</string>
<key>LSUIElement</key><true/><key>NSAppTransportSecurity</key><false/>
<key>Build</key><integer>-42</integer><key>Scale</key><real>1.5</real>
<key>AVeryLongKeyOfMoreThanFifteenCharacters</key><string>long</string>
</dict></plist>)"},
      {"binary", binaryPlist(entries)},
      {"binary, two-byte references", binaryPlist(entries, 2)},
  };
  auto entry = [](const PropertyDictionary& info, const std::string& key) {
    const auto it = info.find(key);
    return it == info.end() ? PropertyValue{} : it->second;
  };
  PlainWorkspace workspace;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::create_directories(base / "App.app/Contents");
    std::ofstream(base / "App.app/Contents/Info.plist", std::ios::binary | std::ios::trunc) << c.file;
    const auto app = workspace.bundleInfo((base / "App.app").string());
    ASSERT_TRUE(app);
    EXPECT_EQ(app->identifier, std::optional<std::string>("com.example.café"));
    EXPECT_EQ(FileFacts::bundleIdentifier(base / "App.app"), std::optional<std::string>("com.example.café"));
    EXPECT_EQ(textValue(entry(app->info, "CFBundleName")), std::optional<std::string>("Café ☕ \U0001F680"));
    EXPECT_EQ(flagValue(entry(app->info, "LSUIElement")), std::optional<bool>(true));
    EXPECT_EQ(flagValue(entry(app->info, "NSAppTransportSecurity")), std::optional<bool>(false));
    EXPECT_EQ(integerValue(entry(app->info, "Build")), std::optional<int64_t>(-42));
    EXPECT_EQ(realValue(entry(app->info, "Scale")), std::optional<double>(1.5));
    EXPECT_EQ(textValue(entry(app->info, "AVeryLongKeyOfMoreThanFifteenCharacters")), std::optional<std::string>("long"));
  }
  // The old OpenStep text holds texts only; nested values are passed over, quoted braces and all.
  std::ofstream(base / "App.app/Contents/Info.plist", std::ios::trunc) << R"(// an old bundle
{
  CFBundleIdentifier = "com.example.caf\U00e9";
  CFBundleName = "Caf\U00e9 \u2615 \UD83D\UDE80";
  CFBundleVersion = 2.1;
  CFBundleDocumentTypes = ( { CFBundleTypeName = "a;b}"; } );
  /* a picture */ Icon = <0fbd77>;
  "Quoted Key" = "a \"quote\"\n";
})";
  const auto old = workspace.bundleInfo((base / "App.app").string());
  ASSERT_TRUE(old);
  EXPECT_EQ(old->identifier, std::optional<std::string>("com.example.café"));
  EXPECT_EQ(FileFacts::bundleIdentifier(base / "App.app"), std::optional<std::string>("com.example.café"));
  EXPECT_EQ(textValue(entry(old->info, "CFBundleName")), std::optional<std::string>("Café ☕ \U0001F680"));
  EXPECT_EQ(textValue(entry(old->info, "CFBundleVersion")), std::optional<std::string>("2.1"));
  EXPECT_EQ(textValue(entry(old->info, "Quoted Key")), std::optional<std::string>("a \"quote\"\n"));
  EXPECT_FALSE(old->info.contains("CFBundleDocumentTypes"));
  EXPECT_FALSE(old->info.contains("Icon"));
  // A binary list cut short, or one whose top object is no dictionary, is no information:
  // the folder is still a bundle, without identifier.
  const auto whole = binaryPlist(entries);
  auto textOnTop = whole;
  textOnTop[textOnTop.size() - 9] = 1;  // the top object is the first key
  for (const auto& broken : {whole.substr(0, whole.size() - 8), textOnTop, std::string("{ CFBundleIdentifier = x")}) {
    std::ofstream(base / "App.app/Contents/Info.plist", std::ios::binary | std::ios::trunc) << broken;
    const auto app = workspace.bundleInfo((base / "App.app").string());
    ASSERT_TRUE(app);
    EXPECT_FALSE(app->identifier);
    EXPECT_TRUE(app->info.empty());
    EXPECT_FALSE(FileFacts::bundleIdentifier(base / "App.app"));
  }
  fs::remove_all(base);
}

}  // namespace platform::sim::testing
