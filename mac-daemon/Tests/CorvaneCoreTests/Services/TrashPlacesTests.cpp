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
