// A paired device asks the engine over the stand-in Mac for its windows, end
// to end over TLS WebSocket: it pairs by the code the Mac shows, says hello
// with the granted token and sends "list_windows". The answer lists the
// ordinary app windows and leaves out the Dock, the menu bar, the desktop and
// the host's own window. The engine runs in virtual time on the test thread;
// the device runs its blocking client on a thread of its own.
#include <gtest/gtest.h>

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <boost/asio/io_context.hpp>
#include <boost/json.hpp>

#include <algorithm>
#include <future>
#include <set>
#include <string>
#include <thread>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/Base64.h"
#include "CorvaneCore/Crypto.h"
#include "CorvaneCore/Pairing/VornPairingExchange.h"
#include "CorvaneEngine/Capture/CaptureRules.h"
#include "CorvaneEngine/Engine/Engine.h"
#include "CorvaneEngine/Engine/EngineSeams.h"
#include "CorvaneEngine/Identity/TLSIdentity.h"
#include "CorvaneEngine/Server/WebSocketServer.h"
#include "TlsDevice.h"
#include "../../mac-daemon/Tests/CorvaneEngineTests/Server/TestTls.h"
#include "platform/sim/SimMac.h"

// Each file keeps its names to itself: the files here build together.
namespace window_list_e2e_unit {

using namespace corvane;
namespace json = boost::json;

namespace window_list_e2e {

constexpr std::string_view listToken = "abcdef0123456789abcd";

class WindowListE2E : public ::testing::Test {
 protected:
  boost::asio::io_context ctx;
  std::unique_ptr<VirtualTimeDriver> driver = std::make_unique<VirtualTimeDriver>(ctx);
  TlsServerIdentity identity = testtls::makeIdentity();
  std::string fingerprint = testtls::fingerprintOfPem(identity.certificatePem);
  std::shared_ptr<platform::sim::SimMac> mac;
  std::shared_ptr<Engine> engine;

  void SetUp() override {
    mac = platform::sim::SimMac::make(ctx);
    // The usual scene, plus the host's own window (its pairing window) beside the apps.
    auto scene = json::parse(platform::sim::SimMac::defaultSceneText());
    scene.as_object()["apps"].as_array().push_back(json::parse(
        R"({"bundleId": ")" + std::string(OwnApps::hostBundleId) +
        R"(", "name": "Vorn", "path": "/Applications/Vorn.app", "policy": "regular", "running": {"pid": 500},
            "windows": [{"number": 250, "title": "Pair a device", "bounds": [500, 200, 420, 360], "layer": 0}]})"));
    const auto problem = mac->loadScene(scene);
    ASSERT_FALSE(problem) << *problem;

    DaemonConfig config(std::string(listToken), "127.0.0.1", 0, 60, 1000, 0.6, 8'000'000, std::nullopt, 180, 10);
    Engine::ServerSetup setup;
    setup.identity = identity;
    Engine::Collaborators rest;
    rest.platform = mac->platform();
    std::string error;
    engine = Engine::make(ctx, std::move(config), std::move(setup), std::move(rest), error);
    ASSERT_TRUE(engine) << error;
    engine->callbacks().tlsFingerprint = fingerprint;
    engine->start();
  }
  void TearDown() override {
    if (engine) engine->disconnect();
    driver->poll();
  }

  // Runs a device's blocking steps on their own thread while the engine runs here.
  template <class F>
  auto drive(e2e::TlsDevice* device, F work) -> decltype(work()) {
    return e2e::driveDevice(device, [this] { driver->poll(); }, std::move(work));
  }
  std::unique_ptr<e2e::TlsDevice> connect() {
    return drive(nullptr, [this] { return std::make_unique<e2e::TlsDevice>(engine->viewerServer()->port()); });
  }

  // Pairs by the code the Mac shows; the token it grants.
  std::optional<std::string> pair() {
    const auto secret = VornPairingSecret::random();
    VornPairingGrant grant{std::string(listToken), {"127.0.0.1"}, engine->viewerServer()->port(), fingerprint,
                           "Mac de teste"};
    if (!engine->openPairing(secret, grant)) return std::nullopt;
    auto device = connect();
    auto reply = drive(device.get(), [&] { return e2e::pairByCode(*device, secret); });
    if (!reply || reply->at("type").as_string() != "pair_ok") return std::nullopt;
    return std::string(reply->at("token").as_string());
  }
};

}  // namespace window_list_e2e

using namespace window_list_e2e;

TEST_F(WindowListE2E, APairedDeviceListsTheMacsOrdinaryWindowsOnly) {
  const auto token = pair();
  ASSERT_TRUE(token);

  auto device = connect();
  auto windows = drive(device.get(), [&]() -> std::optional<json::object> {
    device->send(json::object{{"type", "hello"}, {"token", *token}, {"device", "iPad"}, {"deviceId", "ipad-1"},
                              {"protocol", 4}, {"screenWidth", 1024}, {"screenHeight", 768}});
    if (!device->readType("auth_ok")) return std::nullopt;
    device->send(json::object{{"type", "list_windows"}});
    return device->readType("windows");
  });
  ASSERT_TRUE(windows);

  std::set<std::string> apps;
  std::set<int64_t> ids;
  for (const auto& item : windows->at("items").as_array()) {
    const auto& w = item.as_object();
    apps.insert(std::string(w.at("app").as_string()));
    ids.insert(w.at("id").as_int64());
  }
  EXPECT_EQ(apps, (std::set<std::string>{"TextPad", "Browser", "Settings"}));
  EXPECT_EQ(ids, (std::set<int64_t>{101, 102, 103}));
  for (int64_t hidden : {20, 21, 24, 30, 250}) EXPECT_FALSE(ids.contains(hidden)) << "window " << hidden;
}

TEST_F(WindowListE2E, AfterItsHelloADeviceGetsTheLockStateTheTabsAndTheRestInOrder) {
  const auto token = pair();
  ASSERT_TRUE(token);

  auto device = connect();
  auto types = drive(device.get(), [&]() -> std::vector<std::string> {
    device->send(json::object{{"type", "hello"}, {"token", *token}, {"device", "iPad"}, {"deviceId", "ipad-1"},
                              {"protocol", 4}, {"screenWidth", 1024}, {"screenHeight", 768}});
    std::vector<std::string> seen;
    for (int i = 0; i < 40; ++i) {
      auto message = device->read();
      if (!message) break;
      seen.emplace_back(message->at("type").as_string());
      if (seen.back() == "agent_windows") break;
    }
    return seen;
  });
  auto at = [&](std::string_view type) {
    return std::find(types.begin(), types.end(), type) - types.begin();
  };
  ASSERT_FALSE(types.empty());
  EXPECT_EQ(types.front(), "auth_ok");
  const auto lock = at("lock_state"), tabs = at("tabs"), setup = at("rodazi_setup"), holding = at("agent_holding"),
             windows = at("agent_windows");
  ASSERT_LT(windows, static_cast<std::ptrdiff_t>(types.size()));
  EXPECT_LT(lock, tabs);
  EXPECT_LT(tabs, setup);
  EXPECT_LT(setup, holding);
  EXPECT_LT(holding, windows);
}

}  // namespace window_list_e2e_unit
