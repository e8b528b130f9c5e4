// Device keys on the engine: the signed hello challenge (through the engine's
// gate and hello desk), the unlock grants, the keys a device proved, and a
// device's first entry over the tunnel.
#include "CorvaneEngine/Sessions/DeviceKeys.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "../Engine/EngineFixture.h"
#include "CorvaneCore/Crypto.h"
#include "CorvaneCore/Hex.h"
#include "CorvaneCore/Pairing/TunnelProof.h"
#include "CorvaneEngine/Iroh/TrustBook.h"
#include "LinkChannel.h"

namespace corvane::test {
namespace {

const std::string kKeysFingerprint = "AB:CD:EF";

class DeviceKeysTest : public ::testing::Test {
 protected:
  boost::asio::io_context ctx;
  std::shared_ptr<LinkChannel> channel = std::make_shared<LinkChannel>();
  std::shared_ptr<Engine> engine;
  std::shared_ptr<TrustBook> book = std::make_shared<TrustBook>(std::nullopt, nullptr);
  std::vector<std::string> lines;
  Crypto::Ed25519KeyPair key = Crypto::ed25519Generate();
  std::string clientId = Hex::encode(key.publicKey);

  void SetUp() override {
    Engine::Collaborators c;
    c.server = channel;
    c.sleepAssertions = std::make_shared<RecordingSleepAssertions>();
    engine = Engine::make(ctx, testConfig(), std::move(c));
    engine->callbacks().onLog = [this](const std::string& l) { lines.push_back(l); };
    engine->callbacks().tlsFingerprint = kKeysFingerprint;
    engine->callbacks().trustBook = book;
  }

  DeviceKeys& keys() { return *engine->component<DeviceKeys>(); }

  // A home-network hello naming the device key; the challenge of its answer.
  std::optional<std::string> hello(ViewerId id, std::optional<std::string> role = std::nullopt) {
    client::Hello h;
    h.token = "0123456789abcdef0123";
    h.protocolVersion = 4;
    h.device = "iPad";
    h.deviceId = "dev-1";
    h.clientId = clientId;
    h.role = std::move(role);
    engine->handle(id, ClientMessage{h});
    for (const auto& s : channel->sent()) {
      auto o = boost::json::parse(s.json).as_object();
      if (s.to == id && o.at("type").as_string() == "auth_ok" && o.contains("challenge"))
        return std::string(o.at("challenge").as_string());
    }
    return std::nullopt;
  }
  std::string signature(const std::string& challenge) {
    auto sig = Crypto::ed25519Sign(key.privateKey, DeviceKeyProof::message(kKeysFingerprint, challenge));
    return Hex::encode(*sig);
  }
  void prove(ViewerId id, std::string signature) {
    engine->handle(id, ClientMessage{client::DeviceProof{std::move(signature)}});
  }
  int count(const std::string& line) const { return static_cast<int>(std::count(lines.begin(), lines.end(), line)); }
  std::vector<std::string> lockStates(ViewerId id) const {
    std::vector<std::string> out;
    for (const auto& s : channel->sent())
      if (s.to == id && s.json.find("\"lock_state\"") != std::string::npos) out.push_back(s.json);
    return out;
  }
};

TEST_F(DeviceKeysTest, ASignedChallengeProvesTheKeyOnceAndRecordsTheTrust) {
  auto challenge = hello(1);
  ASSERT_TRUE(challenge);
  EXPECT_FALSE(book->knows(clientId));  // a claim until the key is proven

  prove(1, signature(*challenge));
  EXPECT_EQ(engine->core().viewer(1)->provenKey, clientId);
  EXPECT_EQ(engine->core().viewer(1)->challenge, std::nullopt);
  EXPECT_EQ(count("iPad · chave do aparelho provada"), 1);
  EXPECT_TRUE(book->knows(clientId));
  // The link's read budget is its proven key's from now on, not the device id its hello named.
  EXPECT_EQ(channel->linkCalls(), (std::vector<std::string>{"helloAccepted 1", "deviceProven 1 " + clientId}));
  ASSERT_EQ(lockStates(1).size(), 1u);
  auto state = boost::json::parse(lockStates(1)[0]).as_object();
  EXPECT_EQ(state.at("locked").as_bool(), false);

  // The challenge was used up.
  prove(1, signature(*challenge));
  EXPECT_EQ(count("iPad mandou prova da chave sem desafio aberto · ignorada"), 1);
  EXPECT_EQ(lockStates(1).size(), 1u);
}

TEST_F(DeviceKeysTest, AWrongSignatureLeavesTheKeyUnprovenAndUsesUpTheChallenge) {
  auto challenge = hello(1);
  ASSERT_TRUE(challenge);
  auto other = Crypto::ed25519Generate();
  auto forged = Crypto::ed25519Sign(other.privateKey, DeviceKeyProof::message(kKeysFingerprint, *challenge));
  prove(1, Hex::encode(*forged));
  EXPECT_EQ(count("iPad · prova da chave do aparelho não confere"), 1);
  EXPECT_EQ(engine->core().viewer(1)->provenKey, std::nullopt);
  EXPECT_FALSE(book->knows(clientId));
  EXPECT_EQ(channel->linkCalls(), std::vector<std::string>{"helloAccepted 1"});

  prove(1, signature(*challenge));
  EXPECT_EQ(engine->core().viewer(1)->provenKey, std::nullopt);
  EXPECT_EQ(count("iPad mandou prova da chave sem desafio aberto · ignorada"), 1);
}

TEST_F(DeviceKeysTest, TheAssistantsProofIsIgnored) {
  channel->place(1, {ViewerTransport::websocket, "127.0.0.1", std::nullopt});
  hello(1, std::string(Viewer::agentRole));
  ASSERT_TRUE(channel->rec.isAuthed(1));
  engine->core().withViewer(1, [](Viewer& v) { v.challenge = "00"; });
  lines.clear();
  prove(1, "00");
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(engine->core().viewer(1)->challenge, std::optional<std::string>("00"));
}

TEST_F(DeviceKeysTest, GrantsDecideWhoHoldsAnUnlockKey) {
  int announced = 0;
  DeviceKeys::Services s;
  s.secretStored = [] { return true; };
  s.announceLockState = [&] { ++announced; };
  DeviceKeys own(engine->core(), std::move(s));
  auto record = [&](ViewerId id, std::string device, std::optional<std::string> proven, bool agent = false) {
    channel->rec.authenticate(id);
    engine->core().withViewer(id, [&](Viewer& v) {
      v.deviceId = device;
      v.provenKey = proven;
      if (agent) v.role = std::string(Viewer::agentRole);
    });
  };
  record(1, "dev-1", "key-a");
  record(2, "dev-1", "key-b");
  record(3, "dev-1", "key-c", true);
  record(4, "dev-1", std::nullopt);
  engine->core().withViewer(5, [](Viewer& v) {  // not authenticated
    v.deviceId = "dev-1";
    v.provenKey = "key-d";
  });
  EXPECT_EQ(own.provenKeys("dev-1"), (std::set<std::string>{"key-a", "key-b"}));
  EXPECT_TRUE(own.provenKeys("dev-2").empty());

  struct Case {
    std::map<std::string, std::string> grants;
    ViewerId viewer;
    bool holds;
  };
  for (const auto& c : std::vector<Case>{{{}, 1, false},
                                         {{{"dev-1", "key-a"}}, 1, true},
                                         {{{"dev-1", "key-a"}}, 2, false},
                                         {{{"dev-1", "key-a"}}, 4, false},
                                         {{{"dev-2", "key-a"}}, 1, false}}) {
    own.setUnlockDevices(c.grants);
    EXPECT_EQ(own.holdsUnlockKey(c.viewer), c.holds) << "viewer " << c.viewer;
  }
  EXPECT_EQ(announced, 5);
}

TEST_F(DeviceKeysTest, OnlyAClientsFirstTunnelEntryIsAnnounced) {
  std::vector<std::string> newcomers;
  engine->callbacks().onTunnelNewDevice = [&](const std::string& name) { newcomers.push_back(name); };
  keys().noteTunnelEntry(std::string("client-1"), std::nullopt);
  keys().noteTunnelEntry(std::string("client-1"), std::string("iPad"));
  keys().noteTunnelEntry(std::nullopt, std::string("iPad"));
  EXPECT_EQ(newcomers, std::vector<std::string>{"A device"});
  EXPECT_EQ(lines, std::vector<std::string>{"aparelho entrou pela primeira vez pelo Vorn Tunnel"});

  engine->callbacks().trustBook = nullptr;
  keys().noteTunnelEntry(std::string("client-2"), std::string("iPhone"));
  EXPECT_EQ(newcomers.size(), 1u);
}

}  // namespace
}  // namespace corvane::test
