#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <filesystem>
#include <fstream>

#include "CorvaneCore/Async.h"
#include "RecordingViewer.h"
#include "RodaziMac/RodaziMacController.h"
#include "TethraKit/KitResources.h"
#include "TethraKit/Voice/VoiceValues.h"
#include "platform/UserDefaults.h"

namespace fs = std::filesystem;

namespace rodazi {
namespace {

using namespace std::chrono_literals;

class RodaziMacControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    package = fs::temp_directory_path() / ("rodazi-controller-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name()) /
              "Rodazi.app";
    fs::remove_all(package.parent_path());
    fs::create_directories(package / "Contents" / "MacOS");
    driver = std::make_unique<corvane::VirtualTimeDriver>(ctx);
  }
  void TearDown() override {
    controller.reset();
    driver.reset();
    corvane::HostClock::useRealTime();
    tethra::KitResources::useBundle(std::nullopt);
    tethra::SpeechLanguage::readFrom(nullptr);
    fs::remove_all(package.parent_path());
  }
  void carryBundle(const fs::path& at) { fs::create_directories(at / "TethraKit_TethraKit.bundle"); }
  void start(int32_t hostPid = 700) {
    HostLink link{"local-token", 4820, std::nullopt, hostPid};
    RodaziMacController::Process p;
    p.exists = [this](int32_t pid) { return alive.count(pid) > 0; };
    p.parentPid = [this] { return parent; };
    p.exit = [this](int status) { exits.push_back(status); };
    p.log = [this](std::string_view line) { lines.emplace_back(line); };
    p.appPackage = package;
    p.voiceMoved = [this](const std::string& device) { moved.push_back(device); };
    p.showPanel = [this] { ++shown; };
    controller = RodaziMacController::make(ctx, link, viewer, std::move(p));
    controller->start();
    driver->poll();
  }

  boost::asio::io_context ctx;
  std::unique_ptr<corvane::VirtualTimeDriver> driver;
  std::shared_ptr<RecordingViewer> viewer = std::make_shared<RecordingViewer>();
  std::shared_ptr<RodaziMacController> controller;
  fs::path package;
  std::set<int32_t> alive{700};
  int32_t parent = 700;
  std::vector<int> exits;
  std::vector<std::string> lines;
  std::vector<std::string> moved;
  int shown = 0;
};

TEST_F(RodaziMacControllerTest, WithoutTheKitsBundleEndsWith65AndDoesNothingElse) {
  start();
  EXPECT_EQ(exits, std::vector<int>{65});
  EXPECT_EQ(lines, std::vector<std::string>{"rodazi no mac · recursos do kit não encontrados · saindo"});
  EXPECT_TRUE(viewer->connects.empty());
  EXPECT_EQ(shown, 0);
  driver->runFor(10s);
  EXPECT_TRUE(viewer->connects.empty());
}

// The host's assistant settings write the owner's speech language into this app's domain; the app
// reads it there, a change made while it runs included.
TEST_F(RodaziMacControllerTest, TheSpeechLanguageIsReadWhereTheHostWritesIt) {
  const auto home = package.parent_path() / "home";
  fs::create_directories(home);
  const char* oldHome = ::getenv("HOME");
  const std::string saved = oldHome ? oldHome : "";
  ::setenv("HOME", home.c_str(), 1);
  auto host = [] { return platform::openFileDefaults(platform::defaultsFolder(), "com.qorm.vorn.host.rodazi"); };
  host()->set("rodazi.speechLocale", corvane::StoredValue(std::string("fr-CA")));
  carryBundle(package / "Contents" / "Resources");
  start();
  EXPECT_EQ(tethra::SpeechLanguage::chosen(), "fr-CA");
  EXPECT_EQ(tethra::SpeechLanguage::mark(), "FR");
  host()->set("rodazi.speechLocale", corvane::StoredValue(std::string("auto")));
  EXPECT_EQ(tethra::SpeechLanguage::chosen(), std::nullopt);
  ::setenv("HOME", saved.c_str(), 1);
}

TEST_F(RodaziMacControllerTest, FindsTheBundleInResourcesElseBesideContents) {
  // A file of that name is no bundle.
  fs::create_directories(package / "Contents" / "Resources");
  std::ofstream(package / "Contents" / "Resources" / "TethraKit_TethraKit.bundle") << "x";
  EXPECT_FALSE(tethra::KitResources::inApplication(package));
  carryBundle(package);
  EXPECT_EQ(tethra::KitResources::inApplication(package), package / "TethraKit_TethraKit.bundle");
  fs::remove(package / "Contents" / "Resources" / "TethraKit_TethraKit.bundle");
  carryBundle(package / "Contents" / "Resources");
  EXPECT_EQ(tethra::KitResources::inApplication(package),
            package / "Contents" / "Resources" / "TethraKit_TethraKit.bundle");
  start();
  EXPECT_TRUE(exits.empty());
  // The kit's readers now look in the app's bundle.
  EXPECT_EQ(tethra::KitResources::bundle(), package / "Contents" / "Resources" / "TethraKit_TethraKit.bundle");
}

TEST_F(RodaziMacControllerTest, StartsShowsAndConnectsToTheLoopbackAtOnce) {
  carryBundle(package / "Contents" / "Resources");
  start(700);
  EXPECT_EQ(lines, std::vector<std::string>{"rodazi no mac · partida (host 700)"});
  EXPECT_EQ(shown, 1);
  ASSERT_EQ(viewer->connects.size(), 1u);
  EXPECT_EQ(viewer->connects[0].hosts, std::vector<std::string>{"127.0.0.1"});
  EXPECT_EQ(viewer->connects[0].port, 4820);
  EXPECT_EQ(viewer->connects[0].token, "local-token");
  EXPECT_FALSE(viewer->connects[0].fingerprint);
}

// A refused token is asked again every 2 s without end; an attempt under way,
// or a link that is up, is left alone.
TEST_F(RodaziMacControllerTest, KeepsConnectingEveryTwoSecondsWhileNeitherUpNorTrying) {
  carryBundle(package);
  start();
  driver->runFor(1999ms);
  EXPECT_EQ(viewer->connects.size(), 1u);
  driver->runFor(1ms);
  EXPECT_EQ(viewer->connects.size(), 2u);
  viewer->connecting = true;
  driver->runFor(4s);
  EXPECT_EQ(viewer->connects.size(), 2u);
  viewer->connecting = false;
  viewer->connected = true;
  driver->runFor(4s);
  EXPECT_EQ(viewer->connects.size(), 2u);
  viewer->connected = false;
  driver->runFor(6s);
  EXPECT_EQ(viewer->connects.size(), 5u);
  EXPECT_TRUE(exits.empty());
}

struct HostGoneCase {
  const char* name;
  bool hostAlive;
  int32_t parent;
};

TEST_F(RodaziMacControllerTest, EndsWithZeroAtTheFirstTickOnceTheHostIsGoneOrNotTheParent) {
  const HostGoneCase cases[] = {
      {"host killed", false, 700},
      {"started by hand: the host's id is not the parent", true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    exits.clear();
    lines.clear();
    viewer = std::make_shared<RecordingViewer>();
    carryBundle(package);
    alive = c.hostAlive ? std::set<int32_t>{700} : std::set<int32_t>{};
    parent = c.parent;
    start(700);
    driver->runFor(1999ms);
    EXPECT_TRUE(exits.empty());
    driver->runFor(1ms);
    EXPECT_EQ(exits, std::vector<int>{0});
    EXPECT_EQ(lines.back(), "rodazi no mac · o host saiu · saindo");
    // Nothing more is asked of a process that is ending.
    auto connects = viewer->connects.size();
    driver->runFor(10s);
    EXPECT_EQ(exits.size(), 1u);
    EXPECT_EQ(viewer->connects.size(), connects);
  }
}

// Both 2 s ticks count the machine's sleep: a Mac that slept through a tick asks again and looks
// for its host at once on waking, not 2 s of waking time later.
TEST_F(RodaziMacControllerTest, BothTicksCountTheMachinesSleep) {
  struct Case {
    const char* name;
    std::chrono::milliseconds awake, asleep;
    bool ticked;
  };
  const Case cases[] = {
      {"asleep through the whole tick", 0ms, 2s, true},
      {"awake for part of it, asleep for the rest", 500ms, 1500ms, true},
      {"asleep for less than the tick", 500ms, 1s, false},
  };
  for (const auto& c : cases) {
    for (const bool hostGoes : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (hostGoes ? ", the host gone meanwhile" : ", the host still there"));
      TearDown();
      SetUp();
      exits.clear();
      lines.clear();
      viewer = std::make_shared<RecordingViewer>();
      carryBundle(package);
      alive = {700};
      start(700);
      driver->runFor(c.awake);
      if (hostGoes) alive.clear();
      driver->sleepMachine(c.asleep);
      driver->poll();
      if (hostGoes)
        EXPECT_EQ(exits, c.ticked ? std::vector<int>{0} : std::vector<int>{});
      else
        EXPECT_EQ(viewer->connects.size(), c.ticked ? 2u : 1u);
    }
  }
}

TEST_F(RodaziMacControllerTest, TheHostStayingKeepsTheAppRunning) {
  carryBundle(package);
  start();
  driver->runFor(60s);
  EXPECT_TRUE(exits.empty());
}

// Every notice reaches the voice, a repeated move to the same device too.
TEST_F(RodaziMacControllerTest, EveryVoiceMoveReachesTheVoice) {
  carryBundle(package);
  start();
  viewer->moveVoice("iPhone");
  viewer->moveVoice("iPhone");
  viewer->moveVoice("iPad");
  EXPECT_EQ(moved, (std::vector<std::string>{"iPhone", "iPhone", "iPad"}));
}

}  // namespace
}  // namespace rodazi
