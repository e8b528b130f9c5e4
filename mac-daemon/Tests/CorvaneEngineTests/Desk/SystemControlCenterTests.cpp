// The control center over the stand-in Mac: the snapshot's sections and the
// absent-against-empty lists, the network and device lists, every action with
// its exact texts, the appearance script and the screenshot on the Desktop.
#include <gtest/gtest.h>

#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "CorvaneCore/Async.h"
#include "CorvaneEngine/Bridge/SyntheticMarker.h"
#include "CorvaneEngine/Desk/ControlCenterRadios.h"
#include "CorvaneEngine/Desk/ControlCenterSound.h"
#include "CorvaneEngine/Desk/SystemControlCenter.h"
#include "platform/sim/SimControlCenter.h"
#include "platform/sim/SimMac.h"

using namespace corvane;
namespace fs = std::filesystem;
using platform::sim::SimControlCenter;
using Net = ControlCenterInfo::Network;

namespace system_control_center_tests {

TEST(ControlCenterRadios, BarsFollowTheRssiTable) {
  const std::vector<std::pair<int32_t, int64_t>> table = {{-55, 3}, {-40, 3}, {-56, 2}, {-70, 2},
                                                          {-71, 1}, {-95, 1}, {0, 0}};
  for (const auto& [rssi, bars] : table) EXPECT_EQ(wifiBars(rssi), bars) << rssi;
}

TEST(ControlCenterRadios, NetworkListCases) {
  using Seen = ScanCache::Seen;
  struct Case {
    std::string name;
    std::vector<std::string> known;
    std::vector<Seen> seen;
    std::optional<std::string> connected;
    std::vector<Net> listed;
  };
  const std::vector<Case> cases = {
      {"first call: no scan yet",
       {"Casa", "Escritório"},
       {},
       "Casa",
       {{"Casa", true, true, true, std::nullopt}, {"Escritório", true, true, false, std::nullopt}}},
      {"eight known: the first six, no unknown one",
       {"k1", "k2", "k3", "k4", "k5", "k6", "k7", "k8"},
       {{"other", -40, true}},
       std::nullopt,
       {{"k1", true, true, false, std::nullopt},
        {"k2", true, true, false, std::nullopt},
        {"k3", true, true, false, std::nullopt},
        {"k4", true, true, false, std::nullopt},
        {"k5", true, true, false, std::nullopt},
        {"k6", true, true, false, std::nullopt}}},
      {"joined neither known nor seen: inserted first",
       {"Casa"},
       {{"Rua", -60, false}},
       "Hotel",
       {{"Hotel", true, true, true, std::nullopt},
        {"Casa", true, true, false, std::nullopt},
        {"Rua", false, false, false, 2}}},
      {"known and seen: once, in its known place",
       {"Casa", "Escritório"},
       {{"Escritório", -50, true}, {"Casa", -65, false}},
       "Escritório",
       {{"Casa", true, false, false, 2}, {"Escritório", true, true, true, 3}}},
      {"two access points of one network: once, the stronger's bars",
       {},
       {{"Vizinho", -50, true}, {"Vizinho", -80, true}},
       std::nullopt,
       {{"Vizinho", false, true, false, 3}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Radios::listed(c.known, c.seen, c.connected), c.listed);
  }
}

TEST(ControlCenterRadios, ScanKeepsNamedNetworksStrongestFirstAndOnlyFiveKindsAreSecure) {
  using S = platform::WifiSecurity;
  struct Air final : platform::WifiInterface {
    std::optional<std::string> interfaceName() override { return "en0"; }
    bool powerOn() override { return true; }
    std::optional<std::string> setPower(bool) override { return std::nullopt; }
    std::optional<std::string> networkName() override { return std::nullopt; }
    int32_t rssi() override { return 0; }
    std::optional<std::vector<platform::WifiScanEntry>> scan() override {
      return std::vector<platform::WifiScanEntry>{{"Velha", -60, {S::wep}},
                                                  {std::nullopt, -30, {S::wpa2Personal}},
                                                  {"", -31, {}},
                                                  {"Forte", -45, {S::wep, S::wpa3Enterprise}},
                                                  {"Igual", -60, {S::wpaPersonal}}};
    }
  } air;
  EXPECT_EQ(ScanCache::scan(&air), (std::vector<ScanCache::Seen>{
                                       {"Forte", -45, true}, {"Velha", -60, false}, {"Igual", -60, true}}));
}

// A cache without a runner of its own scans on threads it owns: a scan still
// in the air when the cache goes is waited for, and what it found is dropped.
TEST(ControlCenterRadios, AScanUnderWayEndsBeforeItsCacheIsGone) {
  struct SlowAir final : platform::WifiInterface {
    std::atomic<bool> began{false}, ended{false};
    std::optional<std::string> interfaceName() override { return "en0"; }
    bool powerOn() override { return true; }
    std::optional<std::string> setPower(bool) override { return std::nullopt; }
    std::optional<std::string> networkName() override { return std::nullopt; }
    int32_t rssi() override { return 0; }
    std::optional<std::vector<platform::WifiScanEntry>> scan() override {
      began = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      ended = true;
      return std::vector<platform::WifiScanEntry>{{"Casa", -50, {}}};
    }
  };
  auto air = std::make_shared<SlowAir>();
  auto cache = std::make_shared<ScanCache>(air, nullptr);
  EXPECT_TRUE(cache->visible().empty());
  for (int i = 0; i < 2000 && !air->began; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(air->began);
  cache.reset();
  EXPECT_TRUE(air->ended);
}

TEST(ControlCenterRadios, NetworksetupListingAndBluetoothEntries) {
  EXPECT_EQ(Radios::parseKnown("Preferred networks on en0:\n\tCasa\n\n  \t \n\t Escritório 2 \n"),
            (std::vector<std::string>{"Casa", "Escritório 2"}));
  EXPECT_TRUE(Radios::parseKnown("Preferred networks on en0:\n").empty());

  std::vector<platform::BluetoothPaired> paired;
  for (int i = 0; i < 10; ++i)
    paired.push_back({"d" + std::to_string(i), "00-00-00-00-00-0" + std::to_string(i), i == 4 || i == 7, 7, 0});
  const auto listed = Radios::entries(paired);
  ASSERT_EQ(listed.size(), 8u);
  std::vector<std::string> names;
  for (const auto& d : listed) names.push_back(d.name);
  EXPECT_EQ(names, (std::vector<std::string>{"d4", "d7", "d0", "d1", "d2", "d3", "d5", "d6"}));

  const auto bare = Radios::entries({{std::nullopt, std::nullopt, false, 1, 0}, {std::nullopt, "aa-bb", false, 2, 0}});
  EXPECT_EQ(bare[0].name, "Device");
  EXPECT_EQ(bare[0].address, "");
  EXPECT_EQ(bare[1].name, "aa-bb");

  const std::vector<std::tuple<uint32_t, uint32_t, std::string>> kinds = {
      {1, 0x3F, "computer"}, {2, 0, "phone"},       {4, 0x06, "audio"},     {5, 0x20, "mouse"},
      {5, 0x10, "keyboard"}, {5, 0x30, "keyboard"}, {5, 0x00, "peripheral"}, {5, 0x0C, "peripheral"},
      {3, 0, "device"},      {0, 0, "device"}};
  for (const auto& [major, minor, kind] : kinds) EXPECT_EQ(Radios::kind(major, minor), kind) << major << "/" << minor;
}

TEST(ControlCenterSound, VolumeClampsToZeroAndOne) {
  EXPECT_EQ(Sound::clamped(1.7), 1.0f);
  EXPECT_EQ(Sound::clamped(-0.2), 0.0f);
  EXPECT_EQ(Sound::clamped(0.0), 0.0f);
  EXPECT_EQ(Sound::clamped(0.25), 0.25f);
  EXPECT_EQ(Sound::clamped(std::nan("")), 0.0f);
}

TEST(SystemControlCenterNames, ScreenshotNameIsLocalTimeInFixedWords) {
  setenv("TZ", "UTC", 1);
  tzset();
  const auto when = std::chrono::system_clock::from_time_t(1738332309);  // 2025-01-31 14:05:09 UTC
  EXPECT_EQ(SystemControlCenter::screenshotName(when), "Screenshot 2025-01-31 at 14.05.09.png");
}

class QuickSettingsTest : public ::testing::Test {
 protected:
  boost::asio::io_context ctx;
  std::shared_ptr<platform::sim::SimMac> mac = platform::sim::SimMac::make(ctx);
  std::shared_ptr<SimControlCenter> sim = mac->controlCenter();
  fs::path home;
  std::unique_ptr<SystemControlCenter> center;
  std::vector<std::function<void()>> mainJobs;

  void SetUp() override {
    home = fs::temp_directory_path() / ("vorn-cc-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(home);
    fs::create_directories(home / "Desktop");
  }
  void TearDown() override { fs::remove_all(home); }
  // Built after the test shaped the hardware.
  void make() {
    auto p = mac->platform();
    SystemControlCenter::Services s;
    s.settings = p.quickSettings;
    s.workspace = p.workspace;
    s.processes = p.processes;
    s.eventTap = p.eventTap;
    s.blocking = [](std::function<void()> job) { job(); };
    s.onMain = [this](std::function<void()> job) { mainJobs.push_back(std::move(job)); };
    s.home = home;
    center = std::make_unique<SystemControlCenter>(std::move(s));
  }
  template <class T>
  T finish(boost::asio::awaitable<T> task) {
    auto future = boost::asio::co_spawn(ctx, std::move(task), boost::asio::use_future);
    ctx.restart();
    ctx.run();
    return future.get();
  }
  ControlCenterInfo snapshot(std::optional<std::string> detail = std::nullopt) {
    return finish(center->snapshot(std::move(detail)));
  }
  std::optional<std::string> perform(decltype(ControlAction::value) action) {
    return finish(center->perform({action}));
  }
};

TEST_F(QuickSettingsTest, ListsAreFilledOnlyForTheirDetailAndEmptyWhileTheRadioIsOff) {
  make();
  for (const std::optional<std::string>& detail : {std::optional<std::string>(), std::optional<std::string>("sound")}) {
    const auto info = snapshot(detail);
    EXPECT_TRUE(info.wifi.available && info.wifi.on);
    EXPECT_EQ(info.wifi.name, "Casa");
    EXPECT_EQ(info.wifi.bars, 2);
    EXPECT_FALSE(info.wifi.networks);
    EXPECT_TRUE(info.bluetooth.available && info.bluetooth.on);
    EXPECT_FALSE(info.bluetooth.devices);
    EXPECT_TRUE(info.sound.available);
    EXPECT_EQ(info.sound.output, "MacBook Pro Speakers");
    EXPECT_DOUBLE_EQ(info.sound.volume, 0.5);
  }
  // The first list holds the known networks only: the scan's answer comes later.
  const auto first = snapshot("wifi");
  ASSERT_TRUE(first.wifi.networks);
  EXPECT_EQ(*first.wifi.networks, (std::vector<Net>{{"Casa", true, true, true, std::nullopt},
                                                    {"Escritório", true, true, false, std::nullopt}}));
  const auto second = snapshot("wifi");
  ASSERT_TRUE(second.wifi.networks);
  EXPECT_EQ(*second.wifi.networks,
            (std::vector<Net>{{"Casa", true, true, true, 2},
                              {"Escritório", true, true, false, std::nullopt},
                              {"Vizinho 5G", false, true, false, 2},
                              {"Café Livre", false, false, false, 1}}));
  EXPECT_EQ(sim->scans(), 1);  // no second scan within 30 s

  const auto devices = snapshot("bluetooth");
  ASSERT_TRUE(devices.bluetooth.devices);
  EXPECT_EQ(*devices.bluetooth.devices,
            (std::vector<ControlCenterInfo::Device>{{"Fones", "a4-83-e7-10-20-30", true, "audio"},
                                                    {"Teclado", "f0-b4-79-40-50-60", false, "keyboard"}}));

  EXPECT_EQ(perform(ControlAction::Wifi{false}), std::nullopt);
  EXPECT_EQ(perform(ControlAction::Bluetooth{false}), std::nullopt);
  const auto off = snapshot("wifi");
  EXPECT_FALSE(off.wifi.on);
  EXPECT_FALSE(off.wifi.name);
  EXPECT_FALSE(off.wifi.bars);
  ASSERT_TRUE(off.wifi.networks);
  EXPECT_TRUE(off.wifi.networks->empty());
  const auto btOff = snapshot("bluetooth");
  ASSERT_TRUE(btOff.bluetooth.devices);
  EXPECT_TRUE(btOff.bluetooth.devices->empty());
}

TEST_F(QuickSettingsTest, MissingHardwareReadsAsUnavailableAndActionsSayWhatIsMissing) {
  sim->setWifiPresent(false);
  sim->setBluetoothPresent(false);
  sim->setOutput(std::nullopt);
  make();
  for (const std::string detail : {"wifi", "bluetooth"}) {
    const auto info = snapshot(detail);
    EXPECT_FALSE(info.wifi.available);
    EXPECT_FALSE(info.wifi.networks);
    EXPECT_FALSE(info.bluetooth.available);
    EXPECT_FALSE(info.bluetooth.devices);
    EXPECT_FALSE(info.sound.available);
    EXPECT_FALSE(info.sound.output);
  }
  EXPECT_EQ(perform(ControlAction::Wifi{true}), "no Wi-Fi interface");
  EXPECT_EQ(perform(ControlAction::WifiJoin{"Casa"}), "no Wi-Fi interface");
  EXPECT_EQ(perform(ControlAction::Bluetooth{true}), "no Bluetooth controller");
  EXPECT_EQ(perform(ControlAction::BluetoothConnect{"a4-83-e7-10-20-30", true}), "unknown device");
  EXPECT_EQ(perform(ControlAction::Volume{0.5}), "no output device");
  EXPECT_EQ(perform(ControlAction::Mute{true}), "no output device");
}

TEST_F(QuickSettingsTest, ActionsCarryOutAndReportThePlatformsRefusals) {
  make();
  EXPECT_EQ(perform(ControlAction::Volume{1.7}), std::nullopt);
  EXPECT_EQ(sim->output()->volume, 1.0f);
  EXPECT_EQ(perform(ControlAction::Volume{-0.2}), std::nullopt);
  EXPECT_EQ(sim->output()->volume, 0.0f);
  EXPECT_EQ(perform(ControlAction::Mute{true}), std::nullopt);
  EXPECT_TRUE(snapshot().sound.muted);

  auto output = *sim->output();
  output.volumeRefusal = -50;
  output.muteRefusal = 1852797029;
  sim->setOutput(output);
  EXPECT_EQ(perform(ControlAction::Volume{0.3}), "volume refused (-50)");
  EXPECT_EQ(perform(ControlAction::Mute{false}), "mute refused (1852797029)");

  sim->refuseWifiPower("The operation couldn’t be completed. (com.apple.wifi.apple80211API.error error -3903.)");
  EXPECT_EQ(perform(ControlAction::Wifi{false}),
            "The operation couldn’t be completed. (com.apple.wifi.apple80211API.error error -3903.)");

  EXPECT_EQ(perform(ControlAction::BluetoothConnect{"f0-b4-79-40-50-60", true}), std::nullopt);
  EXPECT_TRUE(snapshot("bluetooth").bluetooth.devices->at(1).connected);
  EXPECT_EQ(perform(ControlAction::BluetoothConnect{"00-11", true}), "unknown device");
  sim->refuseConnection("a4-83-e7-10-20-30", 31);
  EXPECT_EQ(perform(ControlAction::BluetoothConnect{"a4-83-e7-10-20-30", false}), "the device did not disconnect (31)");
  EXPECT_EQ(perform(ControlAction::BluetoothConnect{"a4-83-e7-10-20-30", true}), "the device did not connect (31)");

  EXPECT_EQ(perform(ControlAction::WifiJoin{"Vizinho 5G"}), std::nullopt);
  EXPECT_EQ(sim->joined(), "Vizinho 5G");
  sim->faultTool("networksetup", SimControlCenter::ToolFault{false, 1, ""});
  EXPECT_EQ(perform(ControlAction::WifiJoin{"Casa"}), "networksetup exited with 1");
  // A hung networksetup empties only the known networks of the list; the
  // scan has not answered yet either, so the joined network stands alone.
  sim->faultTool("networksetup", SimControlCenter::ToolFault{true, 0, ""});
  EXPECT_EQ(perform(ControlAction::WifiJoin{"Casa"}), "networksetup did not answer in time");
  const auto list = snapshot("wifi");
  ASSERT_TRUE(list.wifi.networks);
  EXPECT_EQ(*list.wifi.networks, (std::vector<Net>{{"Vizinho 5G", true, true, true, std::nullopt}}));
  EXPECT_EQ(perform(ControlAction::Player{ControlAction::PlayerCommand::next}), std::nullopt);
}

TEST_F(QuickSettingsTest, AppearanceGoesThroughSystemEventsAndScreenshotsLandOnTheDesktop) {
  make();
  EXPECT_FALSE(snapshot().dark);
  EXPECT_EQ(perform(ControlAction::Appearance{true}), std::nullopt);
  EXPECT_TRUE(snapshot().dark);
  ASSERT_EQ(mac->journal("appearance").size(), 1u);

  EXPECT_EQ(perform(ControlAction::Screenshot{}), std::nullopt);
  const auto shots = mac->journal("screencapture");
  ASSERT_EQ(shots.size(), 1u);
  const fs::path shot(std::string(shots[0].detail.at("path").as_string()));
  EXPECT_EQ(shot.parent_path(), home / "Desktop");
  EXPECT_EQ(shot.filename().string().rfind("Screenshot ", 0), 0u);
  std::ifstream in(shot, std::ios::binary);
  std::string magic(8, '\0');
  in.read(magic.data(), 8);
  EXPECT_EQ(magic, std::string("\x89PNG\r\n\x1a\n", 8));

  sim->faultTool("osascript", SimControlCenter::ToolFault{true, 0, ""});
  EXPECT_EQ(perform(ControlAction::Appearance{false}), "osascript did not answer in time");
  sim->faultTool("screencapture", SimControlCenter::ToolFault{false, 1, "  could not create image from display\n"});
  EXPECT_EQ(perform(ControlAction::Screenshot{}), "could not create image from display");
}

TEST_F(QuickSettingsTest, AMissingNetworkNameAsksForLocationOnceOnTheMainThread) {
  sim->setLocation(platform::LocationPermission::Status::notDetermined);
  sim->join(std::nullopt, 0);
  make();
  const auto info = snapshot();
  EXPECT_FALSE(info.wifi.name);
  EXPECT_EQ(info.wifi.bars, 0);
  EXPECT_EQ(sim->locationQuestions(), 0);  // not before the main thread runs it
  ASSERT_EQ(mainJobs.size(), 1u);
  mainJobs[0]();
  EXPECT_EQ(sim->locationQuestions(), 1);
  sim->setLocation(platform::LocationPermission::Status::denied);
  snapshot();
  for (auto& job : mainJobs) job();
  EXPECT_EQ(sim->locationQuestions(), 1);
}

TEST_F(QuickSettingsTest, PlayerCommandsPostMediaKeysAtTheHidTapWithTheHostsMarker) {
  make();
  sim->setTrack("Spotify", SimControlCenter::Track{"Faixa", "Banda", "", "paused"});
  const std::vector<std::pair<ControlAction::PlayerCommand, int64_t>> keys = {
      {ControlAction::PlayerCommand::next, 19},
      {ControlAction::PlayerCommand::previous, 20},
      {ControlAction::PlayerCommand::playPause, 16}};
  for (const auto& [command, code] : keys) {
    EXPECT_EQ(perform(ControlAction::Player{command}), std::nullopt);
    const auto events = mac->journal("event");
    ASSERT_GE(events.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
      const auto& e = events[events.size() - 2 + i].detail;
      const int64_t state = i == 0 ? 0xA00 : 0xB00;
      EXPECT_EQ(e.at("type").as_string(), "systemDefined");
      EXPECT_EQ(e.at("tap").as_string(), "hid");
      EXPECT_EQ(e.at("flags").to_number<int64_t>(), state);
      EXPECT_EQ(e.at("subtype").to_number<int64_t>(), 8);
      EXPECT_EQ(e.at("data1").to_number<int64_t>(), (code << 16) | state) << code;
      EXPECT_EQ(e.at("data2").to_number<int64_t>(), -1);
      EXPECT_EQ(e.at("fields").at("42").to_number<int64_t>(), syntheticMarker);
    }
  }
  ctx.restart();
  ctx.run();  // the stand-in players hear the presses
  const auto track = sim->track("Spotify");
  ASSERT_TRUE(track);
  EXPECT_EQ(track->state, "playing");
  EXPECT_EQ(track->title, "Faixa (next) (previous)");
}

}  // namespace system_control_center_tests
