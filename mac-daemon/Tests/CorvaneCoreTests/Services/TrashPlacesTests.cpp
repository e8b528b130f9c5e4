#include <gtest/gtest.h>

#include "CorvaneCore/Services/TrashPlaces.h"

using namespace corvane;
using TrashPath = std::filesystem::path;

TEST(TrashPlaces, HomeAndVolumePlaces) {
  EXPECT_EQ(TrashPlaces::home("/Users/owner"),
            (std::vector<TrashPlace>{{"/Users/owner/.Trash", "/Users/owner"},
                                     {"/Users/owner/Library/Mobile Documents/.Trash", "/Users/owner"}}));
  EXPECT_EQ(TrashPlaces::home("/Users/owner", TrashPath("/private/trash"))[0],
            (TrashPlace{"/private/trash", "/Users/owner"}));
  EXPECT_EQ(TrashPlaces::volume("/Volumes/Backup", 501), (TrashPlace{"/Volumes/Backup/.Trashes/501", "/Volumes/Backup"}));
}

TEST(TrashPlaces, VolumeRoots) {
  const std::vector<TrashPath> candidates = {"/Volumes/Zip",  "/Volumes",           "/Volumes/Backup/Photos",
                                        "/Users/owner",  "/Volumes/./Backup",  "/Volumes/Backup",
                                        "/Volumes/Card/", "/VolumesExtra/Disk", "/Volumes/x/../Card"};
  EXPECT_EQ(TrashPlaces::volumeRoots(candidates, "/Volumes"),
            (std::vector<TrashPath>{"/Volumes/Backup", "/Volumes/Card", "/Volumes/Zip"}));
  EXPECT_EQ(TrashPlaces::volumeRoots(candidates, "/Volumes/"),
            (std::vector<TrashPath>{"/Volumes/Backup", "/Volumes/Card", "/Volumes/Zip"}));
  EXPECT_TRUE(TrashPlaces::volumeRoots({}, "/Volumes").empty());

  auto all = TrashPlaces::all(TrashPlaces::home("/Users/owner"), {"/Volumes/B", "/Volumes/A"}, 7);
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[2], (TrashPlace{"/Volumes/B/.Trashes/7", "/Volumes/B"}));
  EXPECT_EQ(all[3], (TrashPlace{"/Volumes/A/.Trashes/7", "/Volumes/A"}));
}

TEST(TrashPlaces, WatchCandidates) {
  struct Row {
    const char* name;
    TrashPlace place;
    std::vector<TrashPath> want;
  };
  const Row rows[] = {
      {"volume place", TrashPlaces::volume("/Volumes/Backup", 501),
       {"/Volumes/Backup/.Trashes/501", "/Volumes/Backup/.Trashes", "/Volumes/Backup"}},
      {"cloud trash", TrashPlaces::home("/Users/owner")[1],
       {"/Users/owner/Library/Mobile Documents/.Trash", "/Users/owner/Library/Mobile Documents",
        "/Users/owner/Library", "/Users/owner"}},
      {"outside its boundary", {"/private/trash", "/Users/owner"}, {"/private/trash"}},
      {"sibling with a shared prefix", {"/Users/owner2/.Trash", "/Users/owner"}, {"/Users/owner2/.Trash"}},
      {"equal to its boundary", {"/Users/owner/", "/Users/owner"}, {"/Users/owner"}},
      {"unstandardized", {"/Users/./owner//.Trash/", "/Users/x/../owner"}, {"/Users/owner/.Trash", "/Users/owner"}},
      {"root volume", TrashPlaces::volume("/", 7), {"/.Trashes/7", "/.Trashes", "/"}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.place.watchCandidates(), r.want);
  }
}
