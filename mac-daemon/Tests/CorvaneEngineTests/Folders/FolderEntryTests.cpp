// Folder entries over a scratch tree: which items are listed, their kinds,
// types and icon keys, the custom-icon fingerprint and the disk space.
#include <gtest/gtest.h>

#include "../../RealSystem.h"
#include "CorvaneEngine/Folders/FolderEntry.h"
#include "CorvaneEngine/Folders/FolderReader.h"
#include "CorvaneEngine/Folders/VolumeSpace.h"
#include "FolderScratch.h"
#include "platform/FileFacts.h"

using namespace corvane;
namespace fs = std::filesystem;

namespace folder_entry_test {

class FolderEntryTest : public ::testing::Test {
 public:
  fs::path base;
  void SetUp() override { base = test::scratchFolder("vorn-entry"); }
  void TearDown() override {
    platform::FileFacts::unmarkMounted(base / "Disk");
    fs::remove_all(base);
  }
};

TEST_F(FolderEntryTest, HiddenNamesGiveNoEntryAndPlaceholdersStandForTheirFile) {
  for (const auto* name : {".hidden-notes", ".DS_Store", ".localized"}) {
    test::writeFile(base / name);
    EXPECT_FALSE(FolderEntry::of(base / name)) << name;
  }
  test::writeFile(base / ".Photo.jpg.icloud", "placeholder");
  const auto e = FolderEntry::of(base / ".Photo.jpg.icloud");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->name, "Photo.jpg");
  EXPECT_EQ(e->kind, FolderItemInfo::Kind::file);
  EXPECT_TRUE(e->cloud);
  EXPECT_EQ(e->type, "public.jpeg");
  EXPECT_EQ(e->kindName, "JPEG image");
  EXPECT_FALSE(e->size);
  EXPECT_FALSE(e->hasThumbnail());
  EXPECT_EQ(e->info().path, (base / ".Photo.jpg.icloud").native());
}

TEST_F(FolderEntryTest, KindsTypesAndIconKeys) {
  test::writeFile(base / "Tool.app" / "Contents" / "Info.plist",
                  "<plist><dict><key>CFBundleIdentifier</key>\n  <string>com.example.tool</string></dict></plist>");
  fs::create_directories(base / "Bare.app");
  fs::create_directories(base / "Notes.rtfd");
  fs::create_directories(base / "Projects");
  test::writeFile(base / "blob.zzq", "12345");
  test::writeFile(base / "photo.jpg", "abc");

  struct Case {
    const char* name;
    FolderItemInfo::Kind kind;
    const char* type;
    const char* iconKey;
    bool thumbnail;
    bool sized;
  };
  const Case cases[] = {
      {"Tool.app", FolderItemInfo::Kind::file, "com.apple.application-bundle", "app:com.example.tool", false, false},
      {"Bare.app", FolderItemInfo::Kind::file, "com.apple.application-bundle", "app:Bare.app", false, false},
      {"Notes.rtfd", FolderItemInfo::Kind::file, "com.apple.rtfd", "package:com.apple.rtfd", true, false},
      {"Projects", FolderItemInfo::Kind::folder, "public.folder", "folder", false, false},
      {"blob.zzq", FolderItemInfo::Kind::file, "public.data", "public.data", true, true},
      {"photo.jpg", FolderItemInfo::Kind::file, "public.jpeg", "public.jpeg", true, true},
  };
  for (const auto& c : cases) {
    const auto e = FolderEntry::of(base / c.name);
    ASSERT_TRUE(e) << c.name;
    const auto info = e->info();
    EXPECT_EQ(info.kind, c.kind) << c.name;
    EXPECT_EQ(info.type, c.type) << c.name;
    EXPECT_EQ(info.iconKey, c.iconKey) << c.name;
    EXPECT_EQ(info.hasThumbnail, c.thumbnail) << c.name;
    EXPECT_EQ(info.size.has_value(), c.sized) << c.name;
    EXPECT_FALSE(info.kindName.empty()) << c.name;
  }
  EXPECT_EQ(FolderEntry::of(base / "blob.zzq")->size, 5);
  EXPECT_EQ(FolderEntry::of(base / "blob.zzq")->kindName, "data");
}

TEST_F(FolderEntryTest, AMountedDiskIsAVolumeWithItsSpace) {
  fs::create_directories(base / "Disk" / "Photos");
  platform::FileFacts::markMounted(base / "Disk");
  const auto disk = FolderEntry::of(base / "Disk");
  ASSERT_TRUE(disk);
  EXPECT_EQ(disk->kind, FolderItemInfo::Kind::volume);
  EXPECT_EQ(disk->iconKey, "volume:Disk");
  EXPECT_FALSE(disk->size);
  EXPECT_EQ(disk->standing("Backup").iconKey, "volume:Backup");
  const auto space = VolumeSpace::of(base / "Disk");
  ASSERT_TRUE(space);
  EXPECT_EQ(space->name, "Disk");
  ASSERT_TRUE(space->capacity && space->available);
  EXPECT_GT(*space->capacity, 0);
  EXPECT_LE(*space->available, *space->capacity);
  EXPECT_FALSE(VolumeSpace::of(base / "Disk" / "Photos"));
}

TEST(FolderCustomIconHash, PublishedFnv1aVectors) {
  EXPECT_EQ(FolderCustomIcon::fnv1a(""), "cbf29ce484222325");
  EXPECT_EQ(FolderCustomIcon::fnv1a("a"), "af63dc4c8601ec8c");
  EXPECT_EQ(FolderCustomIcon::fnv1a("foobar"), "85944171f73967e8");
}

TEST_F(FolderEntryTest, CustomFolderIconsChangeTheKey) {
  fs::create_directories(base / "Plain");
  fs::create_directories(base / "Classic");
  fs::create_directories(base / "Finder");
  EXPECT_EQ(FolderEntry::of(base / "Plain")->resolvingCustomIcon().iconKey, "folder");

  test::writeFile(base / "Classic" / "Icon\r", "icns");
  test::setModified(base / "Classic" / "Icon\r", 1700000000);
  EXPECT_EQ(FolderEntry::of(base / "Classic")->resolvingCustomIcon().iconKey,
            "folder:" + (base / "Classic").native() + "#1700000000");

  std::string finderInfo(32, '\0');
  finderInfo[8] = 0x04;
  if (!platform::FileFacts::setAttribute(base / "Finder", "com.apple.FinderInfo", finderInfo))
    SKIP_UNLESS_CI("this disk keeps no user extended attributes");
  EXPECT_EQ(FolderEntry::of(base / "Finder")->resolvingCustomIcon().iconKey,
            "folder:" + (base / "Finder").native() + "#" + FolderCustomIcon::fnv1a(finderInfo));
  // Icon attributes come first, joined in name order.
  ASSERT_TRUE(platform::FileFacts::setAttribute(base / "Finder", "com.apple.icon.folder#S", "two"));
  ASSERT_TRUE(platform::FileFacts::setAttribute(base / "Finder", "com.apple.icon.folder#A", "one"));
  const auto first = FolderEntry::of(base / "Finder")->resolvingCustomIcon().iconKey;
  EXPECT_EQ(first, "folder:" + (base / "Finder").native() + "#" + FolderCustomIcon::fnv1a("onetwo"));
  ASSERT_TRUE(platform::FileFacts::setAttribute(base / "Finder", "com.apple.icon.folder#A", "new"));
  EXPECT_NE(FolderEntry::of(base / "Finder")->resolvingCustomIcon().iconKey, first);
}

// An iCloud item is described in folder listings as on the desk: not on the Mac
// unless the workspace says its current version is here.
TEST_F(FolderEntryTest, ICloudItemsAreCloudUnlessTheirCurrentVersionIsHere) {
  const test::HomeScope scope(base);
  const fs::path drive = base / "Library/Mobile Documents/com~apple~CloudDocs";
  test::writeFile(drive / "Report.pdf", "pdf");
  using Status = platform::UbiquitousDownloadStatus;
  struct Case {
    const char* what;
    std::optional<platform::UbiquitousItemStatus> answer;
    bool cloud;
  };
  const Case cases[] = {
      {"current version here", platform::UbiquitousItemStatus{true, Status::current}, false},
      {"older version here", platform::UbiquitousItemStatus{true, Status::downloaded}, true},
      {"not downloaded", platform::UbiquitousItemStatus{true, Status::notDownloaded}, true},
      {"no status", platform::UbiquitousItemStatus{true, std::nullopt}, true},
      {"workspace has no answer", std::nullopt, true},
  };
  for (const auto& c : cases) {
    std::vector<fs::path> asked;
    const FolderEntry::CloudLookup lookup = [&](const fs::path& p) {
      asked.push_back(p);
      return c.answer;
    };
    const auto e = FolderEntry::of(drive / "Report.pdf", lookup);
    ASSERT_TRUE(e) << c.what;
    EXPECT_EQ(e->cloud, c.cloud) << c.what;
    EXPECT_EQ(e->info().cloud, c.cloud) << c.what;
    EXPECT_EQ(asked, std::vector<fs::path>{drive / "Report.pdf"}) << c.what;
    // The reader's own folder listing asks the same way.
    auto listed = FolderReader::entries(drive, std::nullopt, lookup);
    ASSERT_TRUE(listed) << c.what;
    ASSERT_EQ(listed.value().size(), 1u) << c.what;
    EXPECT_EQ(listed.value().front().cloud, c.cloud) << c.what;
  }
  // An item outside iCloud Drive is never asked about.
  test::writeFile(base / "Local.pdf", "pdf");
  bool askedLocal = false;
  const auto local = FolderEntry::of(base / "Local.pdf", [&](const fs::path&) {
    askedLocal = true;
    return std::optional<platform::UbiquitousItemStatus>(platform::UbiquitousItemStatus{true, std::nullopt});
  });
  ASSERT_TRUE(local);
  EXPECT_FALSE(local->cloud);
  EXPECT_FALSE(askedLocal);
}

}  // namespace folder_entry_test
