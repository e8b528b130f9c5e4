// Finding an app by bundle id or name in the application folders, and the
// copies of an app a device may quit, on the stand-in Mac.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/json.hpp>

#include <cstdlib>
#include <filesystem>

#include "../Folders/FolderScratch.h"
#include "CorvaneEngine/Desk/AppLocator.h"
#include "CorvaneEngine/Desk/AppQuitting.h"
#include "platform/sim/SimMac.h"

using namespace corvane;

namespace app_locator_test {

constexpr const char* kScene = R"({
  "apps": [
    {"bundleId": "com.apple.Music", "name": "Music", "path": "/System/Applications/Music.app", "policy": "regular",
     "running": {"pid": 700}},
    {"bundleId": "com.home.Music", "name": "Music", "path": "~/Applications/Music.app", "policy": "regular",
     "running": {"pid": 701}},
    {"name": "Plain", "path": "/Applications/Plain.app"},
    {"bundleId": "com.apple.Console", "name": "Console", "path": "/System/Applications/Utilities/Console.app"},
    {"bundleId": "com.apple.Music", "name": "Music Helper", "path": "/Applications/Music Helper.app",
     "policy": "accessory", "running": {"pid": 702}},
    {"bundleId": "com.apple.Music", "name": "Music Agent", "path": "/Library/Music Agent.app",
     "policy": "prohibited", "running": {"pid": 703}},
    {"bundleId": "com.apple.Music", "name": "Music Two", "path": "/Applications/Music Two.app", "policy": "regular",
     "running": {"pid": 704}}
  ]
})";

class AppLocatorTest : public ::testing::Test {
 protected:
  std::filesystem::path home;
  std::string oldHome;
  boost::asio::io_context ctx;
  std::shared_ptr<platform::sim::SimMac> mac = platform::sim::SimMac::make(ctx);

  void SetUp() override {
    home = test::scratchFolder("vorn-applocator");
    if (const char* h = std::getenv("HOME")) oldHome = h;
    ::setenv("HOME", home.c_str(), 1);
    ASSERT_FALSE(mac->loadScene(boost::json::parse(kScene)));
  }
  void TearDown() override {
    ::setenv("HOME", oldHome.c_str(), 1);
    std::filesystem::remove_all(home);
  }
};

TEST_F(AppLocatorTest, FindsByBundleIdThenByNameInTheFoldersInOrder) {
  const std::string homeMusic = (home / "Applications/Music.app").string();
  struct Case {
    std::string asked;
    std::optional<AppLocator::Located> want;
  };
  const Case cases[] = {
      {"com.apple.Music", AppLocator::Located{"/System/Applications/Music.app", "com.apple.Music"}},
      // No dot: the user's Applications folder comes before the system's.
      {"Music", AppLocator::Located{homeMusic, "com.home.Music"}},
      {"  Music \r\n", AppLocator::Located{homeMusic, "com.home.Music"}},
      {"\u00a0Music\u2028", AppLocator::Located{homeMusic, "com.home.Music"}},
      {"\u0085Music\u3000", AppLocator::Located{homeMusic, "com.home.Music"}},
      // A dot makes it a bundle id, never a name.
      {"Music.app", std::nullopt},
      {"com.nobody.Music", std::nullopt},
      {"Tools/Music", std::nullopt},
      {" \n", std::nullopt},
      {"", std::nullopt},
      // A bundle without an identifier answers with the text it was given.
      {"Plain", AppLocator::Located{"/Applications/Plain.app", "Plain"}},
      {"Console", AppLocator::Located{"/System/Applications/Utilities/Console.app", "com.apple.Console"}},
      {"Nothing", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(AppLocator::locate(*mac, c.asked), c.want) << "'" << c.asked << "'";
  EXPECT_EQ(AppLocator::folders(*mac).back(), "/System/Applications/Utilities");
}

TEST_F(AppLocatorTest, ListsOrdinaryCopiesAndShownAccessoryOnesAndQuitsByTheOrdinaryRequest) {
  SystemAppQuitter quitter(mac->platform().workspace);
  EXPECT_EQ(quitter.instances("com.apple.Music", {}), (std::vector<int64_t>{700, 704}));
  EXPECT_EQ(quitter.instances("com.apple.Music", {702, 703}), (std::vector<int64_t>{700, 702, 704}));
  EXPECT_TRUE(quitter.instances("com.apple.music", {}).empty());
  EXPECT_TRUE(quitter.quit(704));
  EXPECT_EQ(mac->journal("quit").size(), 1u);
  EXPECT_TRUE(mac->journal("forceQuit").empty());
  EXPECT_FALSE(quitter.quit(704));
  EXPECT_FALSE(quitter.quit(99999));
  EXPECT_EQ(quitter.instances("com.apple.Music", {}), (std::vector<int64_t>{700}));
}

}  // namespace app_locator_test
