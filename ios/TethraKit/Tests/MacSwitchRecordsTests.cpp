// The device's quick switches over the Mac as plain values: the lid-closed
// state and its footer, the microphone install report, the control-centre
// volume on the wire, the feed's holder count and the switched values held
// until the Mac agrees.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <limits>

#include "TethraKit/Client/MacDesktopRecords.h"
#include "TethraKit/Client/MirrorClientState.h"
#include "TethraKit/Client/PendingToggles.h"

using namespace tethra;
namespace json = boost::json;

namespace {

json::object switchMessage(std::string_view body) { return json::parse(body).as_object(); }

}  // namespace

TEST(LidAwakeRecord, ReadsTheHostsStateAndPicksTheFirstFooterThatApplies) {
  const std::string_view approve = "Approve Wendrel Host on the Mac, in System Settings under Login Items.";
  const std::string_view helperDown = "Not holding: the Mac's helper didn't answer. Open Wendrel Host on the Mac.";
  struct Case {
    std::string_view message;
    std::optional<LidAwakeInfo> info;
    std::string_view footer;
  };
  const Case cases[] = {
      {R"({"type":"lid_awake_state","on":true})", LidAwakeInfo{true, "notRegistered", false, std::nullopt},
       LidAwakeWire::explainer},
      {R"({"on":false,"helper":"requiresApproval"})", LidAwakeInfo{false, "requiresApproval", false, std::nullopt},
       LidAwakeWire::explainer},
      {R"({"on":false,"reason":"hot"})", LidAwakeInfo{false, "notRegistered", false, "hot"},
       "Let go: the Mac is getting hot."},
      {R"({"on":true,"helper":"requiresApproval","reason":"hot"})",
       LidAwakeInfo{true, "requiresApproval", false, "hot"}, approve},
      {R"({"on":true,"helper":"enabled","active":true,"reason":"battery_low"})",
       LidAwakeInfo{true, "enabled", true, "battery_low"}, "Let go: the battery is at 10 % or less."},
      {R"({"on":true,"reason":"battery_low_start"})", LidAwakeInfo{true, "notRegistered", false, "battery_low_start"},
       "Not holding: the battery is under 15 %."},
      {R"({"on":true,"reason":"unknown_charge"})", LidAwakeInfo{true, "notRegistered", false, "unknown_charge"},
       "Not holding: the battery charge can't be read."},
      {R"({"on":true,"reason":"refused"})", LidAwakeInfo{true, "notRegistered", false, "refused"}, helperDown},
      {R"({"on":false,"reason":"helper_unavailable"})",
       LidAwakeInfo{false, "notRegistered", false, "helper_unavailable"}, helperDown},
      {R"({"on":true,"helper":7,"active":"yes","reason":"melted"})", LidAwakeInfo{true, "notRegistered", false, "melted"},
       LidAwakeWire::explainer},
      {R"({"type":"lid_awake_state","on":"yes"})", std::nullopt, {}},
      {R"({"type":"lid_awake_state"})", std::nullopt, {}},
  };
  for (const auto& c : cases) {
    const auto info = LidAwakeInfo::fromJson(switchMessage(c.message));
    EXPECT_EQ(info, c.info) << c.message;
    if (info) EXPECT_EQ(LidAwakeWire::footer(*info), c.footer) << c.message;
  }
  EXPECT_EQ(StayAwakeWire::state(switchMessage(R"({"type":"stay_awake_state"})")), std::nullopt);
  EXPECT_EQ(StayAwakeWire::state(switchMessage(R"({"type":"stay_awake_state","on":false})")), false);
}

TEST(AwakeSwitchRequests, CarryTheSwitchUnderItsOwnType) {
  struct Case {
    json::object request;
    std::string_view wire;
  };
  const Case cases[] = {
      {StayAwakeWire::request(true), R"({"type":"stay_awake","on":true})"},
      {StayAwakeWire::request(false), R"({"type":"stay_awake","on":false})"},
      {LidAwakeWire::request(true), R"({"type":"lid_awake","on":true})"},
      {LidAwakeWire::request(false), R"({"type":"lid_awake","on":false})"},
  };
  for (const auto& c : cases) EXPECT_EQ(json::serialize(c.request), c.wire);
}

TEST(MicInstallRecord, ReadsTheStateTheHostWritesAndKeepsAReasonOnlyForAFailure) {
  struct Case {
    std::string_view message;
    std::optional<MicInstallState> state;
  };
  const Case cases[] = {
      {R"({"type":"mic_install_state","state":"ready","reason":"audio"})",
       MicInstallState{MicInstallPhase::ready, std::nullopt}},
      {R"({"type":"mic_install_state","state":"failed"})", MicInstallState{MicInstallPhase::failed, std::nullopt}},
      {R"({"type":"mic_install_state","state":"failed","reason":"timeout"})",
       MicInstallState{MicInstallPhase::failed, "timeout"}},
      {R"({"type":"mic_install_state","state":"failed","reason":4})",
       MicInstallState{MicInstallPhase::failed, std::nullopt}},
      {R"({"type":"mic_install_state","state":"cancelled","reason":"x"})",
       MicInstallState{MicInstallPhase::cancelled, std::nullopt}},
      {R"({"type":"mic_install_state","state":"waitingForAdmin"})",
       MicInstallState{MicInstallPhase::waitingForAdmin, std::nullopt}},
      {R"({"type":"mic_install_state","state":"restartingAudio"})",
       MicInstallState{MicInstallPhase::restartingAudio, std::nullopt}},
      {R"({"type":"mic_install_state","state":"paused"})", std::nullopt},
      {R"({"type":"mic_install_state","state":"Ready"})", std::nullopt},
      {R"({"type":"mic_install_state","phase":"ready"})", std::nullopt},
      {R"({"type":"mic_install","state":"ready"})", std::nullopt},
      {R"({"state":"ready"})", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(MicInstallState::fromJson(switchMessage(c.message)), c.state) << c.message;
}

TEST(ControlCommandVolume, IsClampedToTheMacsRangeOnTheWire) {
  const struct {
    double level;
    double sent;
  } cases[] = {{-0.5, 0}, {0, 0}, {0.25, 0.25}, {1, 1}, {1.7, 1}, {std::numeric_limits<double>::infinity(), 1},
               {-std::numeric_limits<double>::infinity(), 0}, {std::numeric_limits<double>::quiet_NaN(), 0}};
  for (const auto& c : cases) {
    const auto message = ControlCommand::volume(c.level).json();
    EXPECT_EQ(message.at("action").as_string(), "volume");
    EXPECT_EQ(message.at("level").as_double(), c.sent) << c.level;
  }
}

TEST(ControlFeedCount, AMadeFeedNeverHoldsANegativeCount) {
  const ControlFeed made{-4, false};
  EXPECT_EQ(made.holders, 0);
  EXPECT_FALSE(made.isWanted());
  EXPECT_EQ(made.releasing().holders, 0);
  EXPECT_EQ((ControlFeed{3, true}).holders, 3);
  const ControlFeed open{0, true};
  EXPECT_TRUE(open.isWanted());
  EXPECT_FALSE(open.closing().isWanted());
}

namespace {
using Key = PendingToggles::Key;
const PendingToggles::Time switchT0{};
PendingToggles::Time switchAt(std::chrono::milliseconds offset) { return switchT0 + offset; }
}  // namespace

TEST(PendingSwitches, HoldASwitchedValueUntilTheMacAgreesOrTheWindowEnds) {
  using std::chrono::milliseconds;
  const auto dark = PendingToggles{}.setting(Key::dark, true, switchT0);
  EXPECT_TRUE(dark.value(Key::dark, false));  // shows on while the Mac still reports off
  EXPECT_FALSE(dark.value(Key::wifi, false));
  // Still off at 1 s: kept; off at 3 s exactly: kept; 3.001 s: gone, the Mac's own value shows.
  EXPECT_TRUE(dark.pruned({{Key::dark, false}}, switchAt(milliseconds(1000))).value(Key::dark, false));
  EXPECT_EQ(dark.pruned({{Key::dark, false}}, switchAt(milliseconds(3000))), dark);
  const auto late = dark.pruned({{Key::dark, false}}, switchAt(milliseconds(3001)));
  EXPECT_EQ(late, PendingToggles{});
  EXPECT_FALSE(late.value(Key::dark, false));
  EXPECT_EQ(dark.pruned({}, switchAt(PendingToggles::recheck)), PendingToggles{});
  // A confirming report drops it at once.
  EXPECT_EQ(dark.pruned({{Key::dark, true}}, switchAt(milliseconds(1000))), PendingToggles{});
  // A key the Mac does not report stays for the window only.
  EXPECT_EQ(dark.pruned({{Key::wifi, true}}, switchAt(milliseconds(2000))), dark);

  const auto both = PendingToggles{}.setting(Key::wifi, true, switchT0).setting(Key::bluetooth, false, switchT0);
  const auto kept = both.pruned({{Key::wifi, true}, {Key::bluetooth, true}}, switchAt(milliseconds(1000)));
  EXPECT_EQ(kept, PendingToggles{}.setting(Key::bluetooth, false, switchT0));
}

TEST(PendingSwitches, ASecondTapReplacesTheValueAndRestartsItsWindow) {
  using std::chrono::milliseconds;
  const auto twice = PendingToggles{}.setting(Key::wifi, true, switchT0).setting(Key::wifi, false, switchAt(milliseconds(2000)));
  EXPECT_EQ(twice.values, (std::map<Key, bool>{{Key::wifi, false}}));
  EXPECT_EQ(twice.since.at(Key::wifi), switchAt(milliseconds(2000)));
  EXPECT_FALSE(twice.pruned({{Key::wifi, true}}, switchAt(milliseconds(4500))).value(Key::wifi, true));
  // A value without its instant counts as set long ago.
  PendingToggles stray;
  stray.values[Key::dark] = true;
  EXPECT_EQ(stray.pruned({}, switchT0), PendingToggles{});
}

TEST(PendingSwitches, KeysNameTheirCommandsAndReadTheMacsState) {
  EXPECT_EQ(PendingToggles::wireText(Key::wifi), "wifi");
  EXPECT_EQ(PendingToggles::keyFrom("dark"), Key::dark);
  EXPECT_EQ(PendingToggles::keyFrom("mute"), std::nullopt);
  EXPECT_EQ(PendingToggles::command(Key::wifi, true), ControlCommand::wifi(true));
  EXPECT_EQ(PendingToggles::command(Key::bluetooth, false), ControlCommand::bluetooth(false));
  EXPECT_EQ(PendingToggles::command(Key::dark, true), ControlCommand::appearance(true));
  const auto state = ControlCenterState::fromJson(switchMessage(
      R"({"type":"control_center","wifi":{"on":true},"bluetooth":{"on":false},"sound":{},"appearance":{"dark":true}})"));
  ASSERT_TRUE(state);
  EXPECT_EQ(PendingToggles::actual(*state),
            (PendingToggles::Actual{{Key::wifi, true}, {Key::bluetooth, false}, {Key::dark, true}}));
  // Unreported switches read as off.
  const auto partial = ControlCenterState::fromJson(switchMessage(R"({"wifi":{},"bluetooth":{"on":true},"sound":{}})"));
  ASSERT_TRUE(partial);
  EXPECT_EQ(PendingToggles::actual(*partial),
            (PendingToggles::Actual{{Key::wifi, false}, {Key::bluetooth, true}, {Key::dark, false}}));
}

TEST(ControlCenterRecord, ReadsEachPartWithItsDefaultsAndNeedsWifiBluetoothAndSound) {
  const auto bare = ControlCenterState::fromJson(switchMessage(R"({"wifi":{},"bluetooth":{},"sound":{}})"));
  ASSERT_TRUE(bare);
  EXPECT_EQ(*bare, ControlCenterState{});
  EXPECT_TRUE(bare->player.isEmpty());
  EXPECT_FALSE(bare->wifi.networks.has_value());
  for (std::string_view missing : {R"({"wifi":{},"bluetooth":{}})", R"({"wifi":{},"sound":{},"bluetooth":[]})",
                                   R"({"bluetooth":{},"sound":{},"wifi":"on"})"})
    EXPECT_EQ(ControlCenterState::fromJson(switchMessage(missing)), std::nullopt) << missing;

  const auto full = ControlCenterState::fromJson(switchMessage(R"({"type":"control_center",
      "wifi":{"available":true,"on":true,"name":"","bars":3,"networks":[
        {"name":"Home","known":true,"connected":true,"bars":4},{"name":""},{"name":"Cafe","secure":false},
        {"name":"Open","secure":"no","bars":2.5}]},
      "bluetooth":{"available":true,"on":true,"devices":[
        {"name":"","address":"aa:bb"},{"name":"Buds","address":"cc:dd","connected":true,"kind":"audio"},
        {"name":"Gone","address":""},{"address":"ee:ff"},{"name":"Odd","address":"11:22","kind":7}]},
      "appearance":{"dark":true},
      "player":{"app":"Music","title":"Song","artist":"Band","artwork":"not base64!","playing":true},
      "sound":{"available":true,"volume":1,"muted":"yes","output":"Speakers"}})"));
  ASSERT_TRUE(full);
  EXPECT_EQ(full->wifi.name, "");
  EXPECT_EQ(full->wifi.bars, 3);
  using Network = ControlCenterState::Network;
  EXPECT_EQ(full->wifi.networks, (std::vector<Network>{{"Home", true, true, true, 4},
                                                       {"Cafe", false, false, false, std::nullopt},
                                                       {"Open", false, true, false, std::nullopt}}));
  using Device = ControlCenterState::Device;
  ASSERT_TRUE(full->bluetooth.devices);
  EXPECT_EQ(*full->bluetooth.devices, (std::vector<Device>{{"", "aa:bb", false, "device"},
                                                           {"Buds", "cc:dd", true, "audio"},
                                                           {"Odd", "11:22", false, "device"}}));
  EXPECT_EQ((*full->bluetooth.devices)[1].symbol(), "headphones");
  EXPECT_EQ((*full->bluetooth.devices)[2].symbol(), "dot.radiowaves.left.and.right");
  EXPECT_TRUE(full->dark);
  // A cover that is no Base64 leaves the rest of the player.
  EXPECT_EQ(full->player.artwork, nullptr);
  EXPECT_EQ(full->player.title, "Song");
  EXPECT_EQ(full->player.artist, "Band");
  EXPECT_TRUE(full->player.playing);
  EXPECT_FALSE(full->player.isEmpty());
  EXPECT_EQ(full->sound.volume, 1.0);
  EXPECT_FALSE(full->sound.muted);
  EXPECT_EQ(full->sound.output, "Speakers");
}

TEST(ControlCenterRecord, ListsAreAbsentUnlessEveryEntryIsAnObject) {
  struct Case {
    std::string_view networks;
    std::optional<std::size_t> count;
  } cases[] = {{"[]", 0}, {R"("x")", std::nullopt}, {R"([{"name":"Home"},3])", std::nullopt},
               {R"([{"name":"Home"},{"name":"Cafe"},{"name":"Home"}])", 3}, {"null", std::nullopt}};
  for (const auto& c : cases) {
    const auto state = ControlCenterState::fromJson(switchMessage(
        std::string(R"({"wifi":{"networks":)") + std::string(c.networks) + R"(},"bluetooth":{},"sound":{}})"));
    ASSERT_TRUE(state) << c.networks;
    ASSERT_EQ(state->wifi.networks.has_value(), c.count.has_value()) << c.networks;
    if (c.count) EXPECT_EQ(state->wifi.networks->size(), *c.count) << c.networks;
  }
}

TEST(ControlCenterRecord, DeviceSymbolsFollowTheExactKind) {
  const std::pair<std::string_view, std::string_view> table[] = {
      {"audio", "headphones"},    {"keyboard", "keyboard"},           {"mouse", "computermouse"},
      {"phone", "iphone"},        {"computer", "laptopcomputer"},     {"Audio", "dot.radiowaves.left.and.right"},
      {"device", "dot.radiowaves.left.and.right"}};
  for (const auto& [kind, symbol] : table)
    EXPECT_EQ((ControlCenterState::Device{"x", "aa", false, std::string(kind)}.symbol()), symbol) << kind;
}

TEST(ControlCenterRecord, ACoverInBase64BecomesThePicture) {
  // A 1 x 1 PNG.
  const auto state = ControlCenterState::fromJson(switchMessage(
      R"({"wifi":{},"bluetooth":{},"sound":{},"player":{"artwork":)"
      R"("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg=="}})"));
  ASSERT_TRUE(state);
  ASSERT_NE(state->player.artwork, nullptr);
  EXPECT_EQ(state->player.artwork->width, 1);
  EXPECT_EQ(state->player.artwork->height, 1);
  // Without a title nothing plays, cover or not.
  EXPECT_TRUE(state->player.isEmpty());
}
