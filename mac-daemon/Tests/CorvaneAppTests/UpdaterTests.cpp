// The updater over its framework and a scripted feed, in virtual time: a
// device's update from the check to the swapped package and the relaunch,
// held while someone else uses the Mac; each way it fails; and the device
// driver's progress steps and its take-over of the owner's question.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <fstream>

#include "CorvaneApp/Updater.h"
#include "CorvaneCore/Services/LaunchdHandover.h"
#include "CorvaneCore/Base64.h"
#include "CorvaneCore/Crypto.h"
#include "CorvaneCore/Net/HttpsClient.h"
#include "Support/HttpsStandIn.h"
#include "TempHome.h"
#include "platform/UserDefaults.h"
#include "platform/linux/ProcessRunner.h"

using namespace corvane;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace updater_tests {

struct UpdaterTest : VirtualTimeHome {
  std::shared_ptr<test::ScriptedHttpsSession> https = std::make_shared<test::ScriptedHttpsSession>();
  std::shared_ptr<platform::UserDefaults> defaults = platform::makeMemoryDefaults();
  Crypto::Ed25519KeyPair keys = Crypto::ed25519Generate();
  fs::path bundle;
  std::vector<platform::ProcessRequest> opened;
  int terminated = 0;
  std::vector<HostUpdateState> states;
  std::vector<std::string> lines;
  std::optional<UpdateUsage> used;
  bool bundleWritable = true;
  HostClock::duration requestTimeout = 60s;
  std::shared_ptr<Updater> updater;

  void SetUp() override {
    VirtualTimeHome::SetUp();
    bundle = home / "Apps/Wendrel Host.app";
    write(bundle / "Contents/MacOS/CorvaneApp", "old");
  }

  // A signed archive holding a newer package, with an incompressible file so it spans many slices.
  std::string archive(const std::string& program = "new") {
    const auto staging = home / "make-archive";
    fs::remove_all(staging);
    write(staging / "Wendrel Host.app/Contents/MacOS/CorvaneApp", program);
    auto noise = Crypto::randomBytes(1 << 20);
    write(staging / "Wendrel Host.app/Contents/Resources/noise", std::string(noise.begin(), noise.end()));
    platform::ProcessRequest tar;
    tar.executable = "/bin/tar";
    tar.arguments = {"-czf", (home / "a.tar.gz").string(), "-C", staging.string(), "Wendrel Host.app"};
    EXPECT_TRUE(platform::ProcessRunner().run(tar).succeeded());
    return contents(home / "a.tar.gz");
  }
  std::string signature(const std::string& bytes) {
    auto sig = Crypto::ed25519Sign(keys.privateKey, Crypto::view(bytes));
    return Base64::encode(std::span<const uint8_t>(sig->data(), sig->size()));
  }
  static std::string feed(const std::string& build, int64_t length, const std::string& sig,
                          const std::string& archiveUrl = "https://updates.test/host.tar.gz") {
    return R"({"version":"0.2","build":")" + build + R"(","url":")" + archiveUrl + R"(","length":)" +
           std::to_string(length) + R"(,"signature":")" + sig + R"("})";
  }
  std::string feedURL = "https://updates.test/feed.json";
  std::shared_ptr<HttpsSession> session;

  void makeUpdater() {
    Updater::Setup setup;
    setup.main = ctx.get_executor();
    setup.defaults = defaults;
    setup.framework.https = session ? session : std::shared_ptr<HttpsSession>(https);
    setup.framework.package.bundle = bundle;
    setup.framework.package.executable = bundle / "Contents/MacOS/CorvaneApp";
    setup.framework.package.startDetached = [this](const platform::ProcessRequest& r) {
      opened.push_back(r);
      return true;
    };
    setup.framework.build = "1";
    setup.framework.feedURL = feedURL;
    setup.framework.publicKey = Base64::encode(std::span<const uint8_t>(keys.publicKey.data(), 32));
    setup.framework.terminate = [this] { ++terminated; };
    setup.framework.requestTimeout = requestTimeout;
    updater = Updater::make(std::move(setup));
    updater->deviceDriver().needsMac = [this] { return !bundleWritable; };
    updater->onDeviceUpdateState = [this](const HostUpdateState& s) { states.push_back(s); };
    updater->onDeferralLog = [this](const std::string& l) { lines.push_back(l); };
    updater->usage = [this] { return used; };
    updater->start();
    ASSERT_TRUE(updater->started());
  }

  std::vector<HostUpdatePhase> phases() const {
    std::vector<HostUpdatePhase> out;
    for (const auto& s : states) out.push_back(s.phase);
    return out;
  }
};

TEST_F(UpdaterTest, ADevicesUpdateWaitsForTheOtherPersonThenSwapsThePackageAndRelaunches) {
  const auto bytes = archive();
  https->push(200, feed("7", static_cast<int64_t>(bytes.size()), signature(bytes)));
  https->push(200, bytes);
  makeUpdater();
  // Someone else drove the Mac a minute ago, with a device connected.
  used = UpdateUsage{1, false, false, HostClock::now() - 60s, true};

  updater->updateForDevice();
  driver->poll();
  ASSERT_GE(states.size(), 4u);
  EXPECT_EQ(states[0].phase, HostUpdatePhase::checking);
  EXPECT_EQ(states[1].phase, HostUpdatePhase::downloading);
  EXPECT_EQ(states[1].progress, 0.0);
  EXPECT_EQ(states[1].target, "0.2 (7)");
  // Progress in steps of at least 5 % (the last may be shorter, reaching the whole); the download's
  // own start says 0 once more.
  EXPECT_EQ(states[2].progress, 0.0);
  double last = 0;
  size_t i = 3;
  for (; i < states.size() && states[i].phase == HostUpdatePhase::downloading; ++i) {
    EXPECT_TRUE(*states[i].progress - last >= 0.049999999 || *states[i].progress == 1.0) << *states[i].progress;
    last = *states[i].progress;
  }
  EXPECT_GT(i, 10u);
  EXPECT_EQ(last, 1.0);
  ASSERT_LT(i, states.size());
  EXPECT_EQ(states[i].phase, HostUpdatePhase::waiting);
  EXPECT_TRUE(updater->relaunchHeld());
  EXPECT_EQ(lines.back(), "atualização pronta · adiada · uso há 1 min");
  EXPECT_EQ(contents(bundle / "Contents/MacOS/CorvaneApp"), "old");

  // Rechecked every second: still held while they drive, installed at the first recheck that finds nobody.
  driver->runFor(3s);
  EXPECT_TRUE(updater->relaunchHeld());
  used->otherPersonDrives = false;
  driver->runFor(1s);
  EXPECT_FALSE(updater->relaunchHeld());
  EXPECT_EQ(lines[lines.size() - 2], "ninguém usando o Mac · aplicando a atualização");
  EXPECT_EQ(states.back().phase, HostUpdatePhase::installing);
  EXPECT_EQ(contents(bundle / "Contents/MacOS/CorvaneApp"), "new");
  EXPECT_FALSE(fs::exists(bundle.parent_path() / ".Wendrel Host.app.update"));
  EXPECT_FALSE(fs::exists(bundle.parent_path() / ".Wendrel Host.app.old"));
  EXPECT_TRUE(defaults->date(LaunchdHandover::sparkleRelaunchKey));
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].arguments.back(), (bundle / "Contents/MacOS/CorvaneApp").string());
  EXPECT_EQ(terminated, 1);
  // Two requests: the feed, then the archive.
  ASSERT_EQ(https->requests().size(), 2u);
  EXPECT_EQ(https->requests()[1].url, "https://updates.test/host.tar.gz");
}

TEST_F(UpdaterTest, FailuresReachTheDeviceWithTheirReasonAndInstallNothing) {
  const auto bytes = archive();
  struct Case {
    const char* name;
    std::function<void()> script;
    HostUpdatePhase phase;
    std::optional<std::string> reason;
  } cases[] = {
      {"bad signature",
       [&] {
         https->push(200, feed("7", static_cast<int64_t>(bytes.size()), signature(bytes + "x")));
         https->push(200, bytes);
       },
       HostUpdatePhase::failed, "error"},
      {"feed not found", [&] { https->push(404, "no"); }, HostUpdatePhase::failed, "feed"},
      {"feed not JSON", [&] { https->push(200, "<rss/>"); }, HostUpdatePhase::failed, "feed"},
      {"network down",
       [&] { https->push({HttpsResult(HttpsError::of(HttpsError::cannotConnectToHost, "updates.test")), {}}); },
       HostUpdatePhase::failed, "feed"},
      {"no newer build", [&] { https->push(200, feed("1", 10, "x")); }, HostUpdatePhase::current, std::nullopt},
      {"archive missing", [&] {
         https->push(200, feed("7", static_cast<int64_t>(bytes.size()), signature(bytes)));
         https->push(404, "");
       },
       HostUpdatePhase::failed, "feed"},
      {"package not writable",
       [&] {
         bundleWritable = false;
         https->push(200, feed("7", static_cast<int64_t>(bytes.size()), signature(bytes)));
       },
       HostUpdatePhase::failed, "needs_mac"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    states.clear();
    bundleWritable = true;
    c.script();
    makeUpdater();
    updater->updateForDevice();
    driver->runUntilIdle();
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.back().phase, c.phase);
    EXPECT_EQ(states.back().reason, c.reason);
    EXPECT_FALSE(updater->deviceDriver().isRequested());
    EXPECT_EQ(contents(bundle / "Contents/MacOS/CorvaneApp"), "old");
    EXPECT_FALSE(fs::exists(bundle.parent_path() / ".Wendrel Host.app.update"));
    EXPECT_EQ(terminated, 0);
    EXPECT_TRUE(opened.empty());
  }
}

TEST_F(UpdaterTest, ADeviceUpdateWithoutProgressForFiveMinutesIsGivenUp) {
  // The feed answers only after 400 s (its requests may idle that long).
  requestTimeout = 600s;
  HttpsResponse late;
  late.status = 200;
  late.body = feed("1", 10, "x");
  https->push({HttpsResult(late), 400s});
  makeUpdater();
  updater->updateForDevice();
  driver->runFor(299s);
  EXPECT_EQ(phases(), std::vector<HostUpdatePhase>{HostUpdatePhase::checking});
  driver->runFor(2s);
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states.back().phase, HostUpdatePhase::failed);
  EXPECT_EQ(states.back().reason, "error");
  EXPECT_EQ(lines.back(), "atualização pedida pelo aparelho · sem avanço em 5 min · desisto");
  // The late answer tells the devices nothing more.
  driver->runUntilIdle();
  EXPECT_EQ(states.size(), 2u);
}

TEST_F(UpdaterTest, TheOwnersChecksEndWithoutInstallingAndHeldRelaunchesGoWhenTheLastDeviceLeaves) {
  const auto bytes = archive();
  https->push(200, feed("7", static_cast<int64_t>(bytes.size()), signature(bytes)));
  makeUpdater();
  // No window here: the question is recorded and dismissed, nothing is downloaded.
  updater->checkForUpdates();
  driver->runUntilIdle();
  EXPECT_EQ(updater->standardDriver().shown, (std::vector<std::string>{"checking", "update found 0.2 (7)"}));
  EXPECT_EQ(https->requests().size(), 1u);
  EXPECT_TRUE(states.empty());

  // A relaunch held for two viewers without usage: the viewer count reaching 0 applies it.
  bool applied = false;
  updater->setViewers(2);
  EXPECT_TRUE(updater->shouldPostponeRelaunch(UpdateItem{}, [&] { applied = true; }));
  EXPECT_EQ(lines.back(), "atualização pronta · adiada · uso há menos de 1 min");
  updater->setViewers(1);
  EXPECT_FALSE(applied);
  updater->setViewers(0);
  EXPECT_TRUE(applied);
  EXPECT_EQ(lines[lines.size() - 1], "aparelho desconectou · aplicando a atualização");
}

// The relaunch question of a device's update is gated like any other: held
// while someone else uses the Mac, answered at once when nobody does. The
// framework's own check is left unrun: the device's request stays in force.
TEST_F(UpdaterTest, ADevicesRelaunchIsHeldExactlyWhenSomethingDefersIt) {
  struct Case {
    const char* name;
    bool otherPersonDrives;
    bool held;
  };
  for (const Case& c : {Case{"someone else drove a minute ago", true, true}, Case{"nobody uses the Mac", false, false}}) {
    SCOPED_TRACE(c.name);
    states.clear();
    lines.clear();
    https->push(200, feed("1", 1, "unused"));
    makeUpdater();
    used = UpdateUsage{1, false, false, HostClock::now() - 60s, c.otherPersonDrives};
    updater->updateForDevice();
    ASSERT_TRUE(updater->deviceDriver().isRequested());

    bool applied = false;
    EXPECT_EQ(updater->shouldPostponeRelaunch(UpdateItem{}, [&] { applied = true; }), c.held);
    EXPECT_EQ(updater->relaunchHeld(), c.held);
    EXPECT_FALSE(applied);
    if (c.held) {
      EXPECT_EQ(lines.back(), "atualização pronta · adiada · uso há 1 min");
      ASSERT_FALSE(states.empty());
      EXPECT_EQ(states.back().phase, HostUpdatePhase::waiting);
    }
    updater.reset();
    driver->runUntilIdle();
  }
}

TEST_F(UpdaterTest, TheOwnerAnswersInAWindowAndTheChosenButtonDecides) {
  const auto bytes = archive();
  https->push(200, feed("7", static_cast<int64_t>(bytes.size()), signature(bytes)));
  https->push(200, feed("7", static_cast<int64_t>(bytes.size()), signature(bytes)));
  https->push(200, bytes);
  makeUpdater();
  std::vector<UpdateQuestion> asked;
  std::function<void(std::size_t)> answer;
  auto& standard = updater->standardDriver();
  standard.present = [&](const UpdateQuestion& q, std::function<void(std::size_t)> a) {
    asked.push_back(q);
    answer = std::move(a);
  };

  // "Remind Me Later" (the last button, also what closing the window gives): nothing is downloaded.
  updater->checkForUpdates();
  driver->runUntilIdle();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].message, "A new version of Wendrel Host is available");
  EXPECT_EQ(asked[0].informative, "Version 0.2 (7) is ready for this Mac. Would you like to install it now?");
  EXPECT_EQ(asked[0].buttons, (std::vector<std::string>{"Install Update", "Skip This Version", "Remind Me Later"}));
  EXPECT_TRUE(standard.windowOpen);
  answer(2);
  driver->runUntilIdle();
  EXPECT_FALSE(standard.windowOpen);
  EXPECT_EQ(https->requests().size(), 1u);
  answer(0);  // a second click on a window already answered does nothing
  driver->runUntilIdle();
  EXPECT_EQ(https->requests().size(), 1u);

  // "Install Update": the archive is fetched and checked, then the ready question; installing swaps the package.
  updater->checkForUpdates();
  driver->runUntilIdle();
  ASSERT_EQ(asked.size(), 2u);
  answer(0);
  driver->runUntilIdle();
  ASSERT_EQ(https->requests().size(), 3u);
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[2].buttons, (std::vector<std::string>{"Install and Relaunch", "Later"}));
  EXPECT_EQ(contents(bundle / "Contents/MacOS/CorvaneApp"), "old");
  answer(0);
  driver->runUntilIdle();
  EXPECT_EQ(contents(bundle / "Contents/MacOS/CorvaneApp"), "new");
  EXPECT_EQ(terminated, 1);
  // No line says the question had no window.
  for (const auto& q : standard.shown) EXPECT_EQ(q.find("sem janela"), std::string::npos);
}

TEST_F(UpdaterTest, OverRealHttpsTheSignedArchiveIsFetchedVerifiedAndInstalled) {
  // Real time here: a local HTTPS server with a certificate of a test authority.
  driver.reset();
  test::HttpsStandIn server;
  session = std::make_shared<HttpsClient>(HttpsClient::Options{false, server.authorityFile(), {}});
  const auto bytes = archive();
  server.answer("GET", "/feed.json",
                test::StandInReply{200, {}, feed("7", static_cast<int64_t>(bytes.size()), signature(bytes),
                                                 server.url() + "/host.tar.gz")});
  server.answer("GET", "/host.tar.gz", test::StandInReply{200, {}, bytes});
  feedURL = server.url() + "/feed.json";
  makeUpdater();
  updater->updateForDevice();
  const auto giveUp = std::chrono::steady_clock::now() + 30s;
  while (terminated == 0 && (states.empty() || !states.back().isFinished()) && std::chrono::steady_clock::now() < giveUp)
    ctx.run_for(50ms);
  ASSERT_FALSE(states.empty());
  EXPECT_EQ(states.back().phase, HostUpdatePhase::installing) << (states.back().reason ? *states.back().reason : "");
  EXPECT_EQ(contents(bundle / "Contents/MacOS/CorvaneApp"), "new");
  EXPECT_EQ(terminated, 1);
  EXPECT_EQ(server.requests().size(), 2u);
}

// ---- The device driver on its own ---------------------------------------------------------

struct DriverTest : ::testing::Test {
  RecordingUpdateInterface standard;
  DeviceUpdateDriver device{standard};
  std::vector<HostUpdateState> states;
  void SetUp() override {
    device.onState = [this](const HostUpdateState& s) { states.push_back(s); };
  }
};

TEST_F(DriverTest, ProgressIsSentInStepsOfAtLeastFivePercent) {
  device.begin();
  device.showDownloadInitiated(nullptr);
  device.showDownloadDidReceiveExpectedContentLength(1000);
  struct Step {
    uint64_t bytes;
    std::optional<double> sent;
  } steps[] = {{49, std::nullopt}, {50, 0.099}, {0, std::nullopt}, {1, std::nullopt}, {849, 0.949}, {1, std::nullopt},
               {500, 1.0}, {10, std::nullopt}};
  // 4.9 % is not sent after 0; 9.9 % is, 10 % after it is not (less than a step); more than the whole is 1, once.
  for (const auto& s : steps) {
    const auto before = states.size();
    device.showDownloadDidReceiveData(s.bytes);
    if (s.sent) {
      ASSERT_EQ(states.size(), before + 1) << s.bytes;
      EXPECT_NEAR(*states.back().progress, *s.sent, 1e-9);
    } else {
      EXPECT_EQ(states.size(), before) << s.bytes;
    }
  }
  EXPECT_EQ(states.front().progress, 0.0);

  // An unknown length (0) sends nothing past the first 0.
  states.clear();
  device.showDownloadInitiated(nullptr);
  device.showDownloadDidReceiveData(500);
  EXPECT_EQ(states.size(), 1u);
}

TEST_F(DriverTest, ADeviceTakesOverTheOwnersQuestionAndALateOwnerAnswerDoesNothing) {
  standard.holdQuestions = true;
  std::vector<UpdateChoice> replies;
  device.showUpdateFound(UpdateItem{"0.2", "7"}, UpdateStage::notDownloaded,
                         [&](UpdateChoice c) { replies.push_back(c); });
  EXPECT_TRUE(standard.windowOpen);
  ASSERT_TRUE(standard.held);

  EXPECT_TRUE(device.begin());
  EXPECT_FALSE(standard.windowOpen);
  EXPECT_EQ(replies, std::vector<UpdateChoice>{UpdateChoice::install});
  ASSERT_EQ(states.size(), 1u);
  EXPECT_EQ(states[0].phase, HostUpdatePhase::downloading);
  EXPECT_EQ(states[0].target, "0.2 (7)");

  // The owner clicks later: nothing.
  standard.held(UpdateChoice::skip);
  EXPECT_EQ(replies.size(), 1u);

  // The ready-to-install question taken over: waiting, then the install through onReady.
  DeviceUpdateDriver second{standard};
  std::vector<HostUpdateState> seen;
  second.onState = [&](const HostUpdateState& s) { seen.push_back(s); };
  std::function<void()> install;
  second.onReady = [&](std::function<void()> go) { install = std::move(go); };
  std::vector<UpdateChoice> ready;
  second.showReadyToInstallAndRelaunch([&](UpdateChoice c) { ready.push_back(c); });
  EXPECT_TRUE(second.begin());
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].phase, HostUpdatePhase::waiting);
  ASSERT_TRUE(install);
  EXPECT_TRUE(ready.empty());
  install();
  install();  // once only
  EXPECT_EQ(ready, std::vector<UpdateChoice>{UpdateChoice::install});

  // With a window: the device's take-over closes it unanswered, and its late button does nothing.
  RecordingUpdateInterface windowed;
  DeviceUpdateDriver fourth{windowed};
  std::function<void(std::size_t)> click;
  int withdrawn = 0;
  windowed.present = [&](const UpdateQuestion&, std::function<void(std::size_t)> a) { click = std::move(a); };
  windowed.withdraw = [&] { ++withdrawn; };
  std::vector<UpdateChoice> owner;
  fourth.showUpdateFound(UpdateItem{"0.3", "8"}, UpdateStage::notDownloaded,
                         [&](UpdateChoice c) { owner.push_back(c); });
  ASSERT_TRUE(click);
  EXPECT_TRUE(fourth.begin());
  EXPECT_EQ(withdrawn, 1);
  EXPECT_EQ(owner, std::vector<UpdateChoice>{UpdateChoice::install});
  click(1);
  EXPECT_EQ(owner.size(), 1u);
  windowed.dismissUpdateInstallation();
  EXPECT_EQ(withdrawn, 1);  // nothing open any more

  // Nothing waiting: begin finds nothing.
  DeviceUpdateDriver third{standard};
  EXPECT_FALSE(third.begin());
  // Error mapping: outside the framework "feed"; its codes as listed.
  for (auto [code, framework, want] : std::vector<std::tuple<int64_t, bool, std::string>>{
           {-1004, false, "feed"}, {1002, true, "feed"}, {2001, true, "feed"}, {4007, true, "needs_mac"},
           {1003, true, "needs_mac"}, {3001, true, "error"}})
    EXPECT_EQ(DeviceUpdateDriver::reasonFor(UpdateError{framework, code, ""}), want) << code;
}

}  // namespace updater_tests
