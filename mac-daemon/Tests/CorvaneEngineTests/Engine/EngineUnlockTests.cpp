// The unlock road through the engine as the host builds it, on the stand-in
// Mac: a device proves its key in answer to its hello, hands over the Mac's
// password, becomes an allowed unlocker, and unlocks the locked screen; wrong
// passwords are limited across a restart of the engine.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <filesystem>

#include "../Sessions/LinkChannel.h"
#include "CorvaneCore/Async.h"
#include "CorvaneCore/Crypto.h"
#include "CorvaneCore/Hex.h"
#include "CorvaneCore/Pairing/TunnelProof.h"
#include "EngineFixture.h"
#include "platform/HostUnlockSecret.h"
#include "platform/sim/SimMac.h"

namespace corvane::test {
namespace {

namespace fs = std::filesystem;
const std::string kUnlockFingerprint = "AB:CD:EF";
const std::string kPassword = "correct horse";

class EngineUnlockTest : public ::testing::Test {
 protected:
  boost::asio::io_context ctx;
  std::unique_ptr<VirtualTimeDriver> driver = std::make_unique<VirtualTimeDriver>(ctx);
  std::shared_ptr<platform::sim::SimMac> mac = platform::sim::SimMac::withDefaultScene(ctx);
  std::shared_ptr<platform::MemorySecretStore> keychain = std::make_shared<platform::MemorySecretStore>();
  fs::path folder = fs::temp_directory_path() / ("vorn-engine-unlock-" + std::to_string(::getpid()));
  std::shared_ptr<LinkChannel> channel;
  std::shared_ptr<Engine> engine;
  std::map<std::string, std::string> grants;  // what the application keeps
  std::vector<std::string> lines;
  Crypto::Ed25519KeyPair key = Crypto::ed25519Generate();

  void SetUp() override {
    fs::remove_all(folder);
    fs::create_directories(folder);
    mac->setLoginPassword(kPassword);
    build();
  }
  void TearDown() override {
    engine.reset();
    fs::remove_all(folder);
  }

  // A new engine over the same Mac, keychain and attempts file, as after a restart.
  void build() {
    channel = std::make_shared<LinkChannel>();
    Engine::Collaborators c;
    c.server = channel;
    c.sleepAssertions = std::make_shared<RecordingSleepAssertions>();
    c.platform = mac->platform();
    c.sessions.unlockSecret = std::make_shared<platform::HostUnlockSecret>(keychain, mac->accountPassword());
    c.sessions.unlockAttemptsFile = folder / "unlock-attempts.json";
    c.runBlocking = [](std::function<void()> job) { job(); };
    engine = Engine::make(ctx, testConfig(), std::move(c));
    engine->callbacks().onLog = [this](const std::string& l) { lines.push_back(l); };
    engine->callbacks().tlsFingerprint = kUnlockFingerprint;
    // What the application does with a new grant: keeps it and hands the engine every grant.
    engine->callbacks().onUnlockSecretStored = [this](const std::optional<UnlockGrant>& g) {
      if (!g) return;
      grants[g->deviceId] = g->key;
      engine->setUnlockDevices(grants);
    };
    engine->setUnlockDevices(grants);
  }

  std::vector<boost::json::object> to(ViewerId id, std::string_view type) const {
    std::vector<boost::json::object> out;
    for (const auto& s : channel->sent()) {
      auto o = boost::json::parse(s.json).as_object();
      if (s.to == id && o.at("type").as_string() == type) out.push_back(std::move(o));
    }
    return out;
  }

  // A person's hello naming the device key, answered by signing its challenge.
  void provenDevice(ViewerId id, std::string name, std::string deviceId) {
    client::Hello h;
    h.token = testConfig().token;
    h.protocolVersion = 4;
    h.device = std::move(name);
    h.deviceId = std::move(deviceId);
    h.clientId = Hex::encode(key.publicKey);
    engine->handle(id, ClientMessage{h});
    auto ok = to(id, "auth_ok");
    ASSERT_EQ(ok.size(), 1u);
    ASSERT_TRUE(ok[0].contains("challenge"));
    const std::string challenge(ok[0].at("challenge").as_string());
    auto sig = Crypto::ed25519Sign(key.privateKey, DeviceKeyProof::message(kUnlockFingerprint, challenge));
    ASSERT_TRUE(sig);
    engine->handle(id, ClientMessage{client::DeviceProof{Hex::encode(*sig)}});
  }
  void plainDevice(ViewerId id, std::string name) {
    client::Hello h;
    h.token = testConfig().token;
    h.protocolVersion = 4;
    h.device = std::move(name);
    h.deviceId = "dev-" + std::to_string(id);
    engine->handle(id, ClientMessage{h});
  }
  void handOver(ViewerId id, std::string requestId, std::string password) {
    engine->handle(id, ClientMessage{client::UnlockSecretSet{std::move(requestId), std::move(password)}});
    driver->runFor(std::chrono::seconds(30));
  }
  std::vector<bool> lockedHeard(ViewerId id) const {
    std::vector<bool> out;
    for (const auto& o : to(id, "lock_state")) out.push_back(o.at("locked").as_bool());
    return out;
  }
  bool anywhere(const std::string& text) const {
    for (const auto& l : lines)
      if (l.find(text) != std::string::npos) return true;
    for (const auto& s : channel->sent())
      if (s.json.find(text) != std::string::npos) return true;
    return false;
  }
};

TEST_F(EngineUnlockTest, AProvenDeviceKeepsThePasswordAndUnlocksTheLockedScreenForEveryViewerToHear) {
  provenDevice(1, "iPad da Ana", "dev-ana");
  plainDevice(2, "iPhone do Rui");
  ASSERT_EQ(engine->core().viewer(1)->provenKey, Hex::encode(key.publicKey));

  handOver(1, "s1", kPassword);
  auto result = to(1, "unlock_secret_result");
  ASSERT_EQ(result.size(), 1u);
  EXPECT_EQ(result[0].at("ok"), true);
  EXPECT_EQ(grants.count("dev-ana"), 1u);
  EXPECT_TRUE(keychain->contains(platform::HostUnlockSecret::service, platform::HostUnlockSecret::account));

  engine->handle(2, ClientMessage{client::LockScreen{}});
  driver->runFor(std::chrono::seconds(30));
  ASSERT_TRUE(mac->isLocked());

  // Another device may not unlock; the granted one may.
  engine->handle(2, ClientMessage{client::UnlockScreen{}});
  driver->runFor(std::chrono::seconds(30));
  EXPECT_TRUE(mac->isLocked());
  engine->handle(1, ClientMessage{client::UnlockScreen{}});
  driver->runFor(std::chrono::seconds(30));
  EXPECT_FALSE(mac->isLocked());

  ASSERT_FALSE(lockedHeard(1).empty());
  ASSERT_FALSE(lockedHeard(2).empty());
  EXPECT_EQ(lockedHeard(1).back(), false);
  EXPECT_EQ(lockedHeard(2).back(), false);
  EXPECT_NE(std::find(lockedHeard(2).begin(), lockedHeard(2).end(), true), lockedHeard(2).end());
  EXPECT_FALSE(anywhere(kPassword)) << "the password reached a log line or a message";
}

TEST_F(EngineUnlockTest, FiveWrongPasswordsAreRefusedWithARetryTimeThatARestartKeeps) {
  provenDevice(1, "iPad da Ana", "dev-ana");
  for (int i = 0; i < 5; ++i) handOver(1, "w" + std::to_string(i), "wrong " + std::to_string(i));
  handOver(1, "late", kPassword);
  auto answers = to(1, "unlock_secret_result");
  ASSERT_EQ(answers.size(), 6u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(answers[i].at("ok"), false) << i;
  EXPECT_EQ(answers[5].at("ok"), false);
  ASSERT_TRUE(answers[5].contains("retryIn"));
  EXPECT_GT(answers[5].at("retryIn").to_number<int64_t>(), 0);
  EXPECT_TRUE(grants.empty());

  // The host restarts: the limit still holds for the right password.
  engine.reset();
  build();
  provenDevice(7, "iPad da Ana", "dev-ana");
  handOver(7, "after", kPassword);
  auto after = to(7, "unlock_secret_result");
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].at("ok"), false);
  EXPECT_TRUE(after[0].contains("retryIn"));
  EXPECT_TRUE(grants.empty());
}

}  // namespace
}  // namespace corvane::test
