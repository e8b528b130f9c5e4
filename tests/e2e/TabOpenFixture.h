#pragma once
// A paired device beside the real engine on the stand-in Mac, in virtual time:
// pairs by the code the Mac shows, says hello and opens windows as tabs. The
// engine runs on the test thread; the device's blocking steps on their own.
#include <gtest/gtest.h>

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <boost/asio/io_context.hpp>
#include <boost/json.hpp>

#include <algorithm>
#include <chrono>
#include <future>
#include <mutex>
#include <optional>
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

using namespace corvane;
namespace json = boost::json;

namespace tab_open_e2e {

constexpr std::string_view openToken = "abcdef0123456789abcd";

class TabOpenE2E : public ::testing::Test {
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
            "windows": [{"number": 250, "title": "Pairing", "bounds": [500, 200, 420, 360], "layer": 0}]})"));
    stage(scene.as_object());
    const auto problem = mac->loadScene(scene);
    ASSERT_FALSE(problem) << *problem;

    DaemonConfig config(std::string(openToken), "127.0.0.1", 0, 60, 1000, 0.6, 8'000'000, std::nullopt, 180, 10);
    Engine::ServerSetup setup;
    setup.identity = identity;
    Engine::Collaborators rest;
    rest.platform = mac->platform();
    collaborate(rest);
    std::string error;
    engine = Engine::make(ctx, std::move(config), std::move(setup), std::move(rest), error);
    ASSERT_TRUE(engine) << error;
    engine->callbacks().tlsFingerprint = fingerprint;
    engine->start();
  }
  // A test's own collaborators, set before the engine is made.
  virtual void collaborate(Engine::Collaborators&) {}
  // A test's own changes to the scene, made before it is loaded.
  virtual void stage(json::object&) {}
  void TearDown() override {
    if (engine) engine->disconnect();
    driver->poll();
  }

  // Runs a device's blocking steps on their own thread while the engine runs here.
  template <class F>
  auto drive(e2e::TlsDevice* device, F work) -> decltype(work()) {
    // The opening waits in virtual time (listings 0.25 s apart), so time moves while the device waits.
    return e2e::driveDevice(device, [this, device] { step(device); }, std::move(work));
  }
  // One turn of the engine. Virtual time moves 5 ms only once the engine has
  // nothing ready and the device waits in a read: a device thread starved of
  // the CPU then cannot find seconds gone by (and the Mac's patience spent)
  // before its request was even taken. While a device is still connecting
  // (none yet), time stands: its handshake needs no timer, and the Mac's
  // deadline for it must not run out while its thread waits for the CPU.
  // Answers whether time moved.
  bool step(e2e::TlsDevice* device) {
    if (!timeSlice) {
      driver->poll();
      return false;
    }
    if (driver->poll() > 0 || !device || !device->reading()) {
      std::this_thread::yield();
      return false;
    }
    driver->runFor(*timeSlice);
    return true;
  }
  // How far virtual time moves in one such turn; none keeps time standing (the
  // engine is only polled), for tests whose answers need no timer at all.
  std::optional<std::chrono::milliseconds> timeSlice = std::chrono::milliseconds(5);
  // As `drive`, with the window changed every 20 turns that moved time, so that its frames keep coming.
  template <class F>
  auto bumping(e2e::TlsDevice* device, platform::WindowNumber window, int& ticks, F work) -> decltype(work()) {
    return e2e::driveDevice(
        device,
        [&] {
          if (step(device) && ticks++ % 20 == 0) mac->bump(window);
        },
        std::move(work));
  }
  std::unique_ptr<e2e::TlsDevice> connect() {
    return drive(nullptr, [this] { return std::make_unique<e2e::TlsDevice>(engine->viewerServer()->port()); });
  }

  // Pairs by the code the Mac shows; the token it grants.
  std::optional<std::string> pair() {
    const auto secret = VornPairingSecret::random();
    VornPairingGrant grant{std::string(openToken), {"127.0.0.1"}, engine->viewerServer()->port(), fingerprint,
                           "Mac de teste"};
    if (!engine->openPairing(secret, grant)) return std::nullopt;
    auto device = connect();
    auto reply = drive(device.get(), [&] { return e2e::pairByCode(*device, secret); });
    if (!reply || reply->at("type").as_string() != "pair_ok") return std::nullopt;
    return std::string(reply->at("token").as_string());
  }

  // Says hello with the granted token; the device is ready once it is accepted.
  bool hello(e2e::TlsDevice* device, const std::string& token, std::string name = "iPad",
             std::string deviceId = "ipad-1") {
    return drive(device, [&] {
      device->send(json::object{{"type", "hello"}, {"token", token}, {"device", name}, {"deviceId", deviceId},
                                {"protocol", 4}, {"screenWidth", 1024}, {"screenHeight", 768}});
      return device->readType("auth_ok").has_value();
    });
  }
  std::optional<json::object> openAndRead(e2e::TlsDevice* device, int64_t windowId, std::string_view answer,
                                          bool adapt = false) {
    return drive(device, [&] {
      device->send(json::object{{"type", "tab"}, {"action", "open"}, {"windowId", windowId}, {"adapt", adapt},
                                {"id", "r1"}});
      // The snapshot a device gets after its hello lists no tab yet: a tab list
      // answers the opening only once it names one.
      for (int read = 0; read < 8; ++read) {
        auto message = device->readType(answer);
        if (!message || answer != "tabs" || !message->at("items").as_array().empty()) return message;
      }
      return std::optional<json::object>{};
    });
  }
};

// The fixture with the engine's log lines kept, for tests that wait for a line.
class LoggedTabOpenE2E : public TabOpenE2E {
 protected:
  std::mutex linesLock;
  std::vector<std::string> lines;

  void SetUp() override {
    TabOpenE2E::SetUp();
    if (engine)
      engine->callbacks().onLog = [this](const std::string& line) {
        std::lock_guard lock(linesLock);
        lines.push_back(line);
      };
  }
  bool logged(const std::string& line) {
    std::lock_guard lock(linesLock);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  // Runs the engine until the line is logged (or gives up after a while).
  bool awaitLine(const std::string& line) {
    for (int round = 0; round < 400; ++round) {
      if (logged(line)) return true;
      driver->runFor(std::chrono::milliseconds(5));
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (logged(line)) return true;
    std::lock_guard lock(linesLock);
    for (const auto& l : lines) ADD_FAILURE() << "logged: " << l;
    return false;
  }
  bool helloAs(e2e::TlsDevice* device, const std::string& token, const std::string& name, const std::string& id) {
    return drive(device, [&] {
      device->send(json::object{{"type", "hello"}, {"token", token}, {"device", name}, {"deviceId", id},
                                {"protocol", 4}, {"screenWidth", 1024}, {"screenHeight", 768}});
      return device->readType("auth_ok").has_value();
    });
  }
};

}  // namespace tab_open_e2e

