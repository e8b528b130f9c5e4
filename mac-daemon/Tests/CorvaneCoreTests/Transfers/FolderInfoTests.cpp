#include <gtest/gtest.h>

#include <chrono>

#include "CorvaneCore/Transfers/FolderInfo.h"
#include "../JsonTestObjects.h"

using namespace corvane;

namespace {

HostClock::WallTime folderInfoWall(int64_t unixSeconds, int millis = 0) {
  return HostClock::WallTime{} + std::chrono::seconds(unixSeconds) + std::chrono::milliseconds(millis);
}

FolderItemInfo folderInfoDisk() {
  FolderItemInfo disk;
  disk.name = "Backup";
  disk.path = "/Volumes/Backup";
  disk.kind = FolderItemInfo::Kind::volume;
  disk.type = "public.volume";
  disk.kindName = "Volume";
  disk.size = 0;
  disk.modified = folderInfoWall(1714566896, 999);  // 2024-05-01T12:34:56.999Z
  disk.created = folderInfoWall(0);
  disk.iconKey = "volume:Backup";
  disk.capacity = 500'000'000'000;
  disk.available = 12;
  return disk;
}

FolderItemInfo folderInfoFile() {
  FolderItemInfo file;
  file.name = "notes";
  file.path = "/Users/owner/notes";
  file.kind = FolderItemInfo::Kind::file;
  file.type = "public.data";
  file.kindName = "Document";
  file.cloud = true;
  file.iconKey = "public.data";
  file.hasThumbnail = true;
  return file;
}

}  // namespace

TEST(FolderItemInfo, WritesKnownFieldsAndNullSize) {
  EXPECT_EQ(folderInfoDisk().json(), test::obj(R"({"name":"Backup","path":"/Volumes/Backup","kind":"volume",
    "type":"public.volume","kindName":"Volume","size":0,"cloud":false,"iconKey":"volume:Backup",
    "hasThumbnail":false,"modified":"2024-05-01T12:34:56Z","created":"1970-01-01T00:00:00Z",
    "capacity":500000000000,"available":12})"));
  // No size: null; no dates, capacity or space: no keys at all.
  EXPECT_EQ(folderInfoFile().json(), test::obj(R"({"name":"notes","path":"/Users/owner/notes","kind":"file",
    "type":"public.data","kindName":"Document","size":null,"cloud":true,"iconKey":"public.data",
    "hasThumbnail":true})"));
  FolderItemInfo folder = folderInfoFile();
  folder.kind = FolderItemInfo::Kind::folder;
  EXPECT_EQ(folder.json().at("kind"), "folder");
}

TEST(FolderPage, WritesTheWholeMessage) {
  FolderPage page{"/Users/owner", "owner", std::nullopt, true, 2, 0, 1,
                  {folderInfoFile()}, {{"public.data", "UE5H"}}, std::nullopt};
  EXPECT_EQ(page.json("r1"), test::obj(R"({"type":"folder","id":"r1","ok":true,"path":"/Users/owner",
    "name":"owner","parent":null,"writable":true,"total":2,"page":0,"pages":1,
    "items":[{"name":"notes","path":"/Users/owner/notes","kind":"file","type":"public.data",
      "kindName":"Document","size":null,"cloud":true,"iconKey":"public.data","hasThumbnail":true}],
    "icons":{"public.data":"UE5H"}})"));

  FolderPage trash{std::string(FolderPage::trashPath), "Trash", "/Users", false, 0, 3, 4, {}, {}, "folder"};
  EXPECT_EQ(trash.json("r2"), test::obj(R"({"type":"folder","id":"r2","ok":true,"path":"trash:","name":"Trash",
    "parent":"/Users","writable":false,"total":0,"page":3,"pages":4,"items":[],"icons":{},"iconKey":"folder"})"));

  auto withIcons = trash.with({{"folder", "AAAA"}});
  EXPECT_EQ(withIcons.icons.at("folder"), "AAAA");
  EXPECT_TRUE(trash.icons.empty());
  withIcons.icons = trash.icons;
  EXPECT_EQ(withIcons, trash);
}

TEST(FolderPage, PagesAndMoments) {
  const std::pair<int64_t, int64_t> cases[] = {{-5, 1}, {0, 1}, {1, 1}, {200, 1}, {201, 2}, {400, 2}, {401, 3}};
  for (auto [count, pages] : cases) EXPECT_EQ(FolderPage::pagesFor(count), pages) << count;
  EXPECT_EQ(FolderPage::moment(folderInfoWall(1714566896, 999)), "2024-05-01T12:34:56Z");
  EXPECT_EQ(FolderPage::moment(folderInfoWall(951782400)), "2000-02-29T00:00:00Z");
}
