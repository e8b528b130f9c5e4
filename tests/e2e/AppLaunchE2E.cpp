// A device launches an app that is not running and gets its first window as a
// tab, and a device's quit request for an app whose window another device
// holds as a tab is refused while the holder's own request goes through: TLS
// devices against the real engine on the stand-in Mac, in virtual time.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "TabOpenFixture.h"
#include "platform/Workspace.h"

// Each file keeps its names to itself: the files here build together.
namespace app_launch_e2e_unit {

using namespace tab_open_e2e;

namespace app_launch_e2e {

constexpr std::string_view sketchId = "com.qorm.sim.Sketch";
constexpr std::string_view textPadId = "com.qorm.sim.TextPad";
constexpr platform::Pid textPadPid = 401;

class AppLaunchE2E : public LoggedTabOpenE2E {
 protected:
  // An installed app that is not running: its window comes with its launch.
  void stage(json::object& scene) override {
    scene["apps"].as_array().push_back(json::parse(
        R"({"bundleId": ")" + std::string(sketchId) +
        R"(", "name": "Sketch", "path": "/Applications/Sketch.app", "policy": "regular", "launchDelay": 0.4,
            "opensWindowOnLaunch": true, "newWindow": {"bounds": [200, 120, 640, 480]}})"));
  }
  bool loggedStarting(const std::string& head) {
    std::lock_guard lock(linesLock);
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(head, 0) == 0; });
  }
  bool running(platform::Pid pid) { return mac->platform().workspace->runningApplication(pid).has_value(); }
  std::optional<platform::Pid> sketchPid() {
    for (const auto& app : mac->platform().workspace->runningApplications())
      if (app.bundleIdentifier == std::string(sketchId)) return app.processIdentifier;
    return std::nullopt;
  }
};

}  // namespace app_launch_e2e

using namespace app_launch_e2e;

TEST_F(AppLaunchE2E, ALaunchedAppThatWasNotRunningComesBackAsTheDevicesTab) {
  ASSERT_FALSE(sketchPid()) << "the stand-in app starts out not running";
  const auto token = pair();
  ASSERT_TRUE(token);
  auto device = connect();
  ASSERT_TRUE(helloAs(device.get(), *token, "iPad", "ipad-1"));

  // The tab list that names the launched app's window, with that tab active.
  const auto tabs = drive(device.get(), [&]() -> std::optional<json::object> {
    device->send(json::object{{"type", "launch_app"}, {"bundleId", sketchId}, {"adapt", false}, {"id", "l1"}});
    for (int read = 0; read < 12; ++read) {
      auto message = device->readType("tabs");
      if (!message) return std::nullopt;
      for (const auto& item : message->at("items").as_array())
        if (item.as_object().at("app").as_string() == "Sketch") return message;
    }
    return std::nullopt;
  });
  ASSERT_TRUE(tabs) << "no tab list named the launched app";
  const auto pid = sketchPid();
  ASSERT_TRUE(pid) << "the launch request started the app";
  EXPECT_TRUE(logged("lançando 'com.qorm.sim.Sketch' a pedido de iPad · no lugar, no tamanho dela"));

  std::optional<int64_t> windowId;
  bool active = false;
  for (const auto& item : tabs->at("items").as_array()) {
    const auto& t = item.as_object();
    if (t.at("app").as_string() != "Sketch") continue;
    windowId = t.at("windowId").as_int64();
    active = t.at("id").as_int64() == tabs->at("active").as_int64();
  }
  ASSERT_TRUE(windowId);
  EXPECT_TRUE(active) << json::serialize(*tabs);
  // The tab shows a window the launch brought up, not one that was there before.
  for (const int64_t before : {20, 21, 24, 30, 101, 102, 103, 250}) EXPECT_NE(*windowId, before);
  EXPECT_TRUE(logged("'com.qorm.sim.Sketch' abriu janela " + std::to_string(*windowId) + " · virando aba"));
  EXPECT_GE(mac->journal("capture.start").size(), 1u);
}

TEST_F(AppLaunchE2E, QuittingAnAppWhoseTabAnotherDeviceHoldsIsRefusedAndTheHolderMayQuitIt) {
  const auto token = pair();
  ASSERT_TRUE(token);
  auto ipad = connect();
  ASSERT_TRUE(helloAs(ipad.get(), *token, "iPad", "ipad-1"));
  ASSERT_TRUE(openAndRead(ipad.get(), 101, "tabs"));  // TextPad's window, held by the iPad

  auto phone = connect();
  ASSERT_TRUE(helloAs(phone.get(), *token, "iPhone", "iphone-1"));
  drive(phone.get(), [&] { phone->send(json::object{{"type", "quit_app"}, {"bundleId", textPadId}}); });
  ASSERT_TRUE(awaitLine("encerrar 'com.qorm.sim.TextPad' recusado: pedido por iPhone, a aba é de iPad"));
  EXPECT_TRUE(running(textPadPid)) << "a refused quit leaves the app running";
  EXPECT_FALSE(loggedStarting("encerrar 'com.qorm.sim.TextPad' (pid"));

  // The device holding the tab may quit the app.
  drive(ipad.get(), [&] { ipad->send(json::object{{"type", "quit_app"}, {"bundleId", textPadId}}); });
  ASSERT_TRUE(awaitLine("encerrar 'com.qorm.sim.TextPad' (pid 401): pedido enviado"));
  for (int round = 0; round < 200 && running(textPadPid); ++round) driver->runFor(std::chrono::milliseconds(5));
  EXPECT_FALSE(running(textPadPid));

  // The Finder is quit like any other app: only the quit plan and the tabs' verdicts decide.
  drive(ipad.get(), [&] { ipad->send(json::object{{"type", "quit_app"}, {"bundleId", "com.apple.finder"}}); });
  ASSERT_TRUE(awaitLine("encerrar 'com.apple.finder' (pid 303): pedido enviado"));
  EXPECT_FALSE(loggedStarting("encerrar 'com.apple.finder' recusado"));
}

TEST_F(AppLaunchE2E, OpeningAnItemOutsideTheOwnersFoldersIsRefusedWithThePolicysReason) {
  const auto token = pair();
  ASSERT_TRUE(token);
  auto device = connect();
  ASSERT_TRUE(helloAs(device.get(), *token, "iPad", "ipad-1"));
  const auto answer = drive(device.get(), [&] {
    device->send(json::object{{"type", "open_item"}, {"path", "/etc/passwd"}, {"id", "o1"}});
    return device->readType("open_failed");
  });
  ASSERT_TRUE(answer) << "no open_failed answer";
  EXPECT_EQ(answer->at("id").as_string(), "o1");
  EXPECT_EQ(answer->at("reason").as_string(),
            "only the owner's folders (outside Library) and mounted disks are open to Wendrel");
  EXPECT_TRUE(logged("abrir 'passwd' recusado: only the owner's folders (outside Library) and mounted disks are open "
                     "to Wendrel"));
  EXPECT_FALSE(loggedStarting("abrindo 'passwd'"));
}

}  // namespace app_launch_e2e_unit
