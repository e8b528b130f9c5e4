// The apps the skills service looks at, read from a stand-in Mac: the bundles
// of the three folders in their order with their name rule, then the running
// ordinary apps.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/json/parse.hpp>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "CorvaneEngine/Rodazi/InstalledApps.h"
#include "CorvaneEngine/Rodazi/SkillsService.h"
#include "platform/sim/SimMac.h"

namespace corvane {
namespace {

constexpr const char* appsScene = R"({
  "apps": [
    {"bundleId": "com.qorm.sim.Notes", "name": "Notes", "path": "/Applications/Notes.app",
     "bundleName": "Notebook", "displayName": "Notes Display", "running": {"pid": 501}},
    {"bundleId": "com.qorm.sim.Tool", "name": "Tool", "path": "/Applications/Tool.app",
     "bundleName": null, "displayName": "Tool Display"},
    {"name": "Nameless", "path": "/Applications/Nameless.app"},
    {"bundleId": "com.qorm.sim.Readme", "name": "Readme", "path": "/Applications/Readme.txt"},
    {"bundleId": "com.qorm.sim.Deep", "name": "Deep", "path": "/Applications/Utilities/Deep.app"},
    {"bundleId": "com.qorm.sim.Deeper", "name": "Deeper", "path": "/Applications/Utilities/Deeper.app",
     "running": {"pid": 502}},
    {"bundleId": "com.qorm.sim.Calc", "name": "Calc", "path": "/System/Applications/Calc.app"},
    {"bundleId": "com.qorm.sim.Plain", "name": "Plain", "path": "~/Applications/Plain.app", "bundleName": null},
    {"bundleId": "com.qorm.sim.Palette", "name": "Palette", "path": "/Applications/Palette.app",
     "policy": "accessory", "running": {"pid": 503}}
  ]
})";

class InstalledAppsTest : public ::testing::Test {
 protected:
  boost::asio::io_context io;
  std::shared_ptr<platform::sim::SimMac> mac = platform::sim::SimMac::make(io);
  std::optional<std::string> oldHome;

  void SetUp() override {
    if (const char* h = std::getenv("HOME")) oldHome = h;
    ::setenv("HOME", "/home/owner", 1);
  }
  void TearDown() override {
    if (oldHome)
      ::setenv("HOME", oldHome->c_str(), 1);
    else
      ::unsetenv("HOME");
  }
};

TEST_F(InstalledAppsTest, FoldersInOrderThenRunningApps) {
  EXPECT_EQ(InstalledApps::folders(),
            (std::vector<std::string>{"/Applications", "/System/Applications", "/home/owner/Applications"}));
  ASSERT_EQ(mac->loadScene(boost::json::parse(appsScene)), std::nullopt);
  const std::vector<SkillApp> expected{
      {"com.qorm.sim.Notes", "Notebook"},      // the bundle name wins over the display name
      {"com.qorm.sim.Tool", "Tool Display"},   // no bundle name: the display name
      {"com.qorm.sim.Palette", "Palette"},     // an accessory still counts when installed
      {"com.qorm.sim.Calc", "Calc"},
      {"com.qorm.sim.Plain", "Plain"},         // neither name: the file name
      {"com.qorm.sim.Notes", "Notes"},         // running, under its running name
      {"com.qorm.sim.Deeper", "Deeper"},       // only running: sub-folders are not read
  };
  EXPECT_EQ(InstalledApps::all(*mac), expected);
  // Repeats are for the caller to drop: the first one stays.
  auto once = SkillsService::unique(expected);
  ASSERT_EQ(once.size(), 6u);
  EXPECT_EQ(once[0], (SkillApp{"com.qorm.sim.Notes", "Notebook"}));
}

TEST_F(InstalledAppsTest, WithoutHomeTheUsersFolderComesFromThePasswordDatabase) {
  ::unsetenv("HOME");
  const passwd* pw = ::getpwuid(::getuid());
  ASSERT_TRUE(pw && pw->pw_dir);
  EXPECT_EQ(InstalledApps::folders(), (std::vector<std::string>{"/Applications", "/System/Applications",
                                                                std::string(pw->pw_dir) + "/Applications"}));
}

TEST_F(InstalledAppsTest, AMissingHomeFolderGivesNothingFromIt) {
  ASSERT_EQ(mac->loadScene(boost::json::parse(R"({"apps": [
    {"bundleId": "com.qorm.sim.Calc", "name": "Calc", "path": "/System/Applications/Calc.app"}]})")),
            std::nullopt);
  EXPECT_EQ(InstalledApps::all(*mac), (std::vector<SkillApp>{{"com.qorm.sim.Calc", "Calc"}}));
}

}  // namespace
}  // namespace corvane
