// The desk as the whole engine builds it over the stand-in Mac and a scratch
// home: what a device that asks for the Mac's desktop is sent.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "../Engine/EngineFixture.h"
#include "../Folders/FolderScratch.h"
#include "CorvaneEngine/Desk/AppIconRenderer.h"
#include "platform/sim/SimMac.h"

using namespace corvane;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace engine_desk_test {

constexpr ViewerId ipad = 1;

class EngineDeskTest : public test::EngineTest {
 protected:
  fs::path home;
  std::optional<std::string> oldHome;
  std::shared_ptr<platform::sim::SimMac> mac = platform::sim::SimMac::withDefaultScene(ctx);

  void SetUp() override {
    EngineTest::SetUp();
    home = test::scratchFolder("vorn-engine-desk");
    if (const char* h = std::getenv("HOME")) oldHome = h;
    ::setenv("HOME", home.c_str(), 1);
    fs::create_directories(home / "Desktop");
    mac->volumes()->setFolder(home / "Volumes");
    AppIconRenderer::clear();
  }
  void TearDown() override {
    engine.reset();
    driver->runFor(100ms);
    if (oldHome)
      ::setenv("HOME", oldHome->c_str(), 1);
    else
      ::unsetenv("HOME");
    fs::remove_all(home);
    fs::remove_all(home.string() + "-outside");
    AppIconRenderer::clear();
  }

  // The names of the app icons the workspace drew while the engine answered one desk request.
  std::set<std::string> appIconsDrawnForADesk() {
    mac->clearJournal();
    engine->core().handler(ClientKind::desk)(ipad, ClientMessage{client::Desk{}});
    driver->runFor(2s);
    std::set<std::string> names;
    for (const auto& e : mac->journal("workspace.icon"))
      if (e.detail.at("kind").as_int64() == int64_t(platform::TypeIconRequest::Kind::application))
        names.insert(std::string(e.detail.at("name").as_string()));
    return names;
  }
};

// A link on the Desktop to an app outside what devices may see is drawn from
// its own name and kind: the engine's reader never has the workspace read the
// bundle it leads to. A link inside the home is drawn from where it leads.
TEST_F(EngineDeskTest, ALinkOutOfBoundsIsDrawnFromItsOwnNameAndKind) {
  const fs::path outside = home.string() + "-outside";
  test::writeFile(outside / "Real.app" / "Contents" / "Info.plist",
                  "<plist><dict><key>CFBundleIdentifier</key><string>com.outside.tool</string></dict></plist>");
  test::writeFile(home / "Applications" / "Mine.app" / "Contents" / "Info.plist",
                  "<plist><dict><key>CFBundleIdentifier</key><string>com.home.mine</string></dict></plist>");
  fs::create_directory_symlink(outside / "Real.app", home / "Desktop" / "Tool.app");
  build([&](Engine::Collaborators& c) { c.platform = mac->platform(); });
  channel->authenticate(ipad);

  const auto drawn = appIconsDrawnForADesk();
  EXPECT_FALSE(drawn.contains("com.outside.tool")) << "the workspace read the bundle outside the home";
  EXPECT_TRUE(drawn.contains("Tool.app"));
  const auto desks = channel->objectsTo(ipad);
  ASSERT_FALSE(desks.empty());
  EXPECT_EQ(desks.back().at("type").as_string(), "desk");
  EXPECT_EQ(desks.back().at("items").as_array().size(), 1u);

  fs::remove(home / "Desktop" / "Tool.app");
  fs::create_directory_symlink(home / "Applications" / "Mine.app", home / "Desktop" / "Mine.app");
  AppIconRenderer::clear();
  EXPECT_TRUE(appIconsDrawnForADesk().contains("com.home.mine"));
}

}  // namespace engine_desk_test
