// Installing the microphone driver from a device, through the engine on the
// stand-in Mac in virtual time: the phases the person's devices see, the
// administrator prompt approved, dismissed or left open, the script's
// failures, a current driver, and who may ask.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "../Sessions/SessionFixture.h"
#include "CorvaneCore/Mic/MicDriverScript.h"
#include "CorvaneEngine/Engine/EngineMic.h"
#include "CorvaneEngine/HostServices/MicCoordinator.h"
#include "CorvaneEngine/HostServices/MicDriverLiveSystem.h"
#include "CorvaneEngine/HostServices/MicDriverService.h"
#include "CorvaneEngine/Tabs/WindowTabs.h"
#include "platform/UserDefaults.h"
#include "platform/sim/SimAdmin.h"
#include "platform/sim/SimAudio.h"
#include "platform/sim/SimMac.h"

namespace corvane::test {
namespace mic_install_scenario {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;
using Answer = platform::sim::SimAdmin::Answer;
using Strings = std::vector<std::string>;

constexpr const char* team = "AB12CD34EF";

void writeDriver(const fs::path& bundle, const std::string& version) {
  fs::create_directories(bundle / "Contents/MacOS");
  std::ofstream(bundle / "Contents/Info.plist")
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
         "\t<key>CFBundleIdentifier</key>\n\t<string>com.qorm.vorn.host.audio</string>\n"
         "\t<key>CFPlugInTypes</key>\n\t<dict>\n\t\t<key>CFBundleVersion</key>\n\t\t<string>0.1</string>\n\t</dict>\n"
         "\t<key>CFBundleVersion</key>\n\t<string>"
      << version << "</string>\n</dict>\n</plist>\n";
  std::ofstream(bundle / "Contents/MacOS/WendrelAudio") << "driver " << version;
}

class MicInstallScenario : public SessionTest {
 protected:
  std::shared_ptr<platform::sim::SimMac> mac = platform::sim::SimMac::withDefaultScene(ctx);
  fs::path folder = fs::temp_directory_path() / ("mic-install-" + std::to_string(::getpid()) + "-" +
                                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
  fs::path app = folder / "Wendrel Host.app";
  fs::path packaged = app / std::string(MicDriverScript::bundledPath);
  std::shared_ptr<MicDriverLiveSystem> live;

  void SetUp() override {
    fs::remove_all(folder);
    writeDriver(packaged, "1.9");
    ASSERT_TRUE(platform::sim::SimAdmin::sign(packaged, "com.qorm.vorn.host.audio", team));
    auto admin = mac->admin();
    admin->setOwnTeam(std::string(team));
    admin->setSystemRoot(folder / "root");
    mac->audio()->setFeedRing(std::nullopt);

    Engine::Collaborators c;
    c.server = channel;
    c.sleepAssertions = assertions;
    c.platform = mac->platform();
    c.microphone.mic = MicCoordinator::make(ctx, mac->audio(), platform::makeMemoryDefaults());
    MicDriverLiveSystem::Parts parts;
    parts.appBundle = app;
    parts.systemRoot = folder / "root";
    parts.temporaryFolder = folder / "tmp";
    parts.audio = c.platform.audioDevices;
    parts.processes = c.platform.processes;
    parts.codeSigning = c.platform.codeSigning;
    live = std::make_shared<MicDriverLiveSystem>(parts);
    c.microphone.micDriver = live;
    engine = Engine::make(ctx, testConfig(), std::move(c));
    engine->callbacks().onLog = [this](const std::string& l) { lines.push_back(l); };
    connect(1, "iPhone", std::nullopt, std::string("dev-1"));
    connect(2, "iPad", std::nullopt, std::string("dev-2"));
  }
  void TearDown() override { fs::remove_all(folder); }

  Strings statesTo(ViewerId viewer) const {
    Strings out;
    for (const auto& m : of(viewer, "mic_install_state")) {
      std::string s(m.at("state").as_string());
      if (auto* r = m.if_contains("reason")) s += ":" + std::string(r->as_string());
      out.push_back(s);
    }
    return out;
  }
  Strings lastStates(ViewerId viewer, std::size_t n) const {
    const auto all = statesTo(viewer);
    return all.size() < n ? all : Strings(all.end() - std::ptrdiff_t(n), all.end());
  }
  std::size_t prompts() const {
    std::size_t n = 0;
    for (const auto& l : mac->admin()->journal()) n += l.rfind("admin.prompt Wendrel", 0) == 0;
    return n;
  }
  void install(ViewerId from = 1, HostClock::duration wait = seconds(30)) {
    say(from, ClientMessage{client::MicInstall{}});
    driver->runFor(wait);
  }
};

TEST_F(MicInstallScenario, AFirstInstallReachesEveryPersonsDeviceThenACurrentDriverNeedsNoPrompt) {
  connect(3, "Rodazi pane", std::string(Viewer::paneRole), std::string("dev-3"));
  say(1, ClientMessage{client::MicInstall{}});
  driver->runFor(milliseconds(500));
  // A second request while it runs: the running state, no second run.
  say(2, ClientMessage{client::MicInstall{}});
  EXPECT_EQ(statesTo(2), (Strings{"preparing", "waitingForAdmin", "waitingForAdmin"}));
  driver->runFor(seconds(30));
  const Strings full{"preparing", "waitingForAdmin", "installing", "restartingAudio", "ready"};
  EXPECT_EQ(statesTo(1), full);
  EXPECT_TRUE(statesTo(3).empty()) << "the host-update audience is the person's main viewers";
  EXPECT_EQ(prompts(), 1u);
  EXPECT_EQ(loggedCount("microfone do aparelho · iPhone pediu para instalar o driver"), 1u);
  EXPECT_TRUE(logged("microfone do aparelho · driver · restartingAudio"));
  EXPECT_TRUE(fs::exists(folder / "root/Library/Audio/Plug-Ins/HAL/WendrelAudio.driver/Contents/Info.plist"));
  EXPECT_EQ(live->installedVersion(), "1.9");
  EXPECT_TRUE(mac->audio()->driverPublished());
  EXPECT_FALSE(fs::exists(folder / "tmp") && !fs::is_empty(folder / "tmp")) << "the progress folder is removed";

  // Current and present: preparing then ready, no prompt, no pause.
  install(1);
  EXPECT_EQ(lastStates(1, 2), (Strings{"preparing", "ready"}));
  EXPECT_EQ(prompts(), 1u);

  // The iPhone's microphone feeds the Mac; an update pauses that feed before the prompt.
  engine->component<WindowTabs>()->ownership.with([](TabOwnership<ViewerId>& o) { o.claim(21, 1); });
  say(1, ClientMessage{client::MicEnabled{true}});
  core().activeViewer.set(1);
  say(1, ClientMessage{client::Key{}});
  driver->runFor(milliseconds(50));
  ASSERT_EQ(engine->collaborators().microphone.mic->live(), ViewerId{1});
  writeDriver(packaged, "1.10");
  ASSERT_TRUE(platform::sim::SimAdmin::sign(packaged, "com.qorm.vorn.host.audio", team));
  say(1, ClientMessage{client::MicInstall{}});
  driver->runFor(milliseconds(100));
  EXPECT_EQ(engine->collaborators().microphone.mic->live(), std::nullopt);
  ASSERT_EQ(of(1, "mic").size(), 1u);
  EXPECT_FALSE(of(1, "mic")[0].at("live").as_bool());
  driver->runFor(seconds(30));
  EXPECT_EQ(lastStates(1, 5), full);
  EXPECT_EQ(live->installedVersion(), "1.10");
  mac->audio()->restartServer(false);
  install(1);
  EXPECT_EQ(lastStates(1, 4), (Strings{"preparing", "waitingForAdmin", "restartingAudio", "ready"}));
}

TEST_F(MicInstallScenario, PromptDismissedOrLeftOpen) {
  mac->admin()->setPromptAnswer(Answer::dismiss, seconds(4));
  install(1);
  EXPECT_EQ(statesTo(1), (Strings{"preparing", "waitingForAdmin", "cancelled"}));
  EXPECT_FALSE(engine->component<EngineMic>() == nullptr);

  mac->admin()->setPromptAnswer(Answer::leaveOpen);
  say(1, ClientMessage{client::MicInstall{}});
  driver->runFor(seconds(299));
  EXPECT_EQ(statesTo(1).back(), "waitingForAdmin");
  driver->runFor(seconds(2));
  EXPECT_EQ(statesTo(1).back(), "failed:timeout");
  EXPECT_EQ(mac->admin()->journal().back(), "admin.prompt terminated");

  // Once the script has begun it has 120 s from its first step.
  mac->admin()->setPromptAnswer(Answer::approve, seconds(200));
  mac->admin()->setInstallTime(seconds(125));
  say(1, ClientMessage{client::MicInstall{}});
  driver->runFor(seconds(310));
  EXPECT_EQ(statesTo(1).back(), "installing") << "past the prompt's 300 s, within 120 s of the first step";
  driver->runFor(seconds(20));
  EXPECT_EQ(lastStates(1, 4), (Strings{"preparing", "waitingForAdmin", "installing", "failed:timeout"}));
}

TEST_F(MicInstallScenario, TheScriptsFailuresAndTheSignature) {
  struct Row {
    std::optional<int> exit;
    Strings tail;
  } rows[] = {
      {10, {"waitingForAdmin", "installing", "failed:signature"}},
      {11, {"waitingForAdmin", "installing", "failed:install"}},
      {12, {"waitingForAdmin", "installing", "restartingAudio", "failed:audio"}},
  };
  for (const auto& r : rows) {
    mac->admin()->failScript(r.exit);
    install(1);
    EXPECT_EQ(lastStates(1, r.tail.size()), r.tail) << *r.exit;
    if (*r.exit != 12)
      EXPECT_FALSE(fs::exists(folder / "root/Library/Audio/Plug-Ins/HAL/WendrelAudio.driver"))
          << "a failed copy leaves nothing installed";
  }
  mac->admin()->failScript(std::nullopt);

  // The run finishes but the feed device never appears: 15 s later, failed:audio.
  install(1);
  ASSERT_EQ(statesTo(1).back(), "ready");
  mac->audio()->failAudio("deviceForUID", -1);
  say(1, ClientMessage{client::MicInstall{}});
  driver->runFor(seconds(3) + milliseconds(600));  // the prompt's 3 s, the audio server's restart
  EXPECT_EQ(lastStates(1, 3), (Strings{"preparing", "waitingForAdmin", "restartingAudio"}));
  driver->runFor(seconds(14));
  EXPECT_EQ(statesTo(1).back(), "restartingAudio");
  driver->runFor(seconds(2));
  EXPECT_EQ(statesTo(1).back(), "failed:audio");
  mac->audio()->failAudio("deviceForUID", 0);
  fs::remove_all(mac->admin()->installedDriver());
  mac->audio()->restartServer(false);

  // A host signed without a team, or a packaged bundle of someone else, never shows the prompt.
  mac->admin()->setOwnTeam(std::nullopt);
  install(1);
  EXPECT_EQ(statesTo(1).back(), "failed:signature");
  mac->admin()->setOwnTeam(std::string(team));
  ASSERT_TRUE(platform::sim::SimAdmin::sign(packaged, "com.qorm.vorn.host.audio", "ZZ12CD34EF"));
  install(1);
  EXPECT_EQ(statesTo(1).back(), "failed:signature");
  EXPECT_EQ(prompts(), 5u);
}

TEST_F(MicInstallScenario, WhoMayAskAndAMissingDriver) {
  connectAgent(9);
  connect(3, "Rodazi pane", std::string(Viewer::paneRole), std::string("dev-3"));
  say(9, ClientMessage{client::MicInstall{}});
  EXPECT_TRUE(of(9, "mic_install_state").empty());
  EXPECT_TRUE(logged("microfone do aparelho · pedido de instalar o driver vindo da Rodazi · ignorado"));
  say(3, ClientMessage{client::MicInstall{}});
  EXPECT_EQ(statesTo(3), Strings{"failed:not_allowed"});
  EXPECT_TRUE(logged("microfone do aparelho · Rodazi pane pediu para instalar o driver · recusado"));
  EXPECT_TRUE(statesTo(1).empty());

  EXPECT_TRUE(engine->component<EngineMic>()->driverBundled());
  fs::remove_all(packaged);
  EXPECT_FALSE(engine->component<EngineMic>()->driverBundled());
  say(1, ClientMessage{client::MicInstall{}});
  EXPECT_EQ(statesTo(1), Strings{"failed:unavailable"});
}

TEST_F(MicInstallScenario, TheHelloTellsTheMicrophoneCapabilitiesAndARunningInstall) {
  auto helloFrom = [&](ViewerId id, std::string device) {
    client::Hello h;
    h.token = testConfig().token;
    h.device = device;
    h.deviceId = "dev-" + device;
    h.protocolVersion = 4;
    channel->place(id, {ViewerTransport::websocket, "192.168.1.9", std::nullopt});
    say(id, ClientMessage{h});
    const auto ok = of(id, "auth_ok");
    Strings capabilities;
    if (!ok.empty())
      for (const auto& v : ok[0].at("capabilities").as_array()) capabilities.emplace_back(v.as_string());
    return capabilities;
  };
  auto has = [](const Strings& all, const char* name) { return std::find(all.begin(), all.end(), name) != all.end(); };
  const auto before = helloFrom(5, "Mac mini phone");
  EXPECT_FALSE(has(before, "mic.input")) << "no feed device before the driver runs";
  EXPECT_TRUE(has(before, "mic.install"));

  mac->admin()->setPromptAnswer(Answer::leaveOpen);
  say(1, ClientMessage{client::MicInstall{}});
  driver->runFor(seconds(1));
  helloFrom(6, "Late iPad");
  EXPECT_EQ(statesTo(6), Strings{"waitingForAdmin"}) << "a person's device that arrives mid-install is told";

  mac->audio()->restartServer(true);
  EXPECT_TRUE(has(helloFrom(7, "Third"), "mic.input"));
}

TEST(MicDriverLiveSystem, VersionOfAPropertyList) {
  const auto bundle = fs::temp_directory_path() / ("mic-plist-" + std::to_string(::getpid()));
  writeDriver(bundle, "2.0 &amp; up");
  EXPECT_EQ(MicDriverLiveSystem::version(bundle), "2.0 & up") << "the top dictionary's key, not a nested one";
  std::ofstream(bundle / "Contents/Info.plist") << "<plist><dict><key>CFBundleVersion</key><integer>3</integer></dict></plist>";
  EXPECT_EQ(MicDriverLiveSystem::version(bundle), std::nullopt);
  std::ofstream(bundle / "Contents/Info.plist", std::ios::trunc) << "{ CFBundleName = Wendrel; CFBundleVersion = \"2.2\"; }";
  EXPECT_EQ(MicDriverLiveSystem::version(bundle), "2.2") << "the old OpenStep text";
  fs::remove_all(bundle);
  EXPECT_EQ(MicDriverLiveSystem::version(bundle), std::nullopt);
}

// A binary property list of the given objects (object 0 the top one), with
// one-byte offsets and references.
std::string binaryPlist(const std::vector<std::string>& objects) {
  std::string out = "bplist00";
  std::string table;
  for (const auto& o : objects) {
    table += static_cast<char>(out.size());
    out += o;
  }
  const auto tableAt = out.size();
  out += table;
  std::string trailer(32, '\0');
  trailer[6] = 1;
  trailer[7] = 1;
  trailer[15] = static_cast<char>(objects.size());
  trailer[31] = static_cast<char>(tableAt);
  return out + trailer;
}

TEST(MicDriverLiveSystem, VersionOfABinaryPropertyList) {
  const auto bundle = fs::temp_directory_path() / ("mic-bplist-" + std::to_string(::getpid()));
  fs::create_directories(bundle / "Contents");
  using namespace std::string_literals;
  const auto dict = "\xD2\x01\x02\x03\x04"s;
  const auto name = "\x5C"s + "CFBundleName";
  const auto key = "\x5F\x10\x0F"s + "CFBundleVersion";  // 15 characters: the count follows as an integer
  const auto app = "\x57"s + "Wendrel";
  const auto version = "\x65\x00\x32\x00\x2E\x00\x31\x00\x20\x00\xE9"s;  // "2.1 é" in UTF-16
  struct Case {
    const char* what;
    std::string file;
    std::optional<std::string> expected;
  } cases[] = {
      {"text keys, a UTF-16 value", binaryPlist({dict, name, key, app, version}), "2.1 \u00E9"},
      {"an ASCII value", binaryPlist({dict, name, key, app, "\x53"s + "3.0"}), "3.0"},
      {"the version is a number", binaryPlist({dict, name, key, app, "\x10\x03"s}), std::nullopt},
      {"a key that is not text", binaryPlist({dict, "\x10\x01"s, key, app, version}), std::nullopt},
      {"no dictionary on top", binaryPlist({"\x53"s + "abc"}), std::nullopt},
      {"cut short", binaryPlist({dict, name, key, app, version}).substr(0, 40), std::nullopt},
      {"an offset past the table", [&] {
         auto f = binaryPlist({dict, name, key, app, version});
         f[f.size() - 32 - 1] = '\x7F';
         return f;
       }(), std::nullopt},
  };
  for (const auto& c : cases) {
    std::ofstream(bundle / "Contents/Info.plist", std::ios::binary | std::ios::trunc) << c.file;
    EXPECT_EQ(MicDriverLiveSystem::version(bundle), c.expected) << c.what;
  }
  fs::remove_all(bundle);
}

}  // namespace mic_install_scenario
}  // namespace corvane::test
