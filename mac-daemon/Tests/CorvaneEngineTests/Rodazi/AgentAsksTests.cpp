// Her questions to the owner, through the engine as the host builds it on the
// stand-in Mac in virtual time: her request to unlock the locked screen puts a
// question to the owner's devices, and only an "Unlock" from a device allowed
// to unlock types the kept password; her request for Full Disk Access is
// granted at once or asked, and the pane opens only on the owner's answer.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <filesystem>
#include <regex>

#include "../Engine/EngineFixture.h"
#include "../Sessions/LinkChannel.h"
#include "CorvaneCore/Async.h"
#include "CorvaneCore/Crypto.h"
#include "CorvaneCore/Hex.h"
#include "CorvaneCore/Pairing/TunnelProof.h"
#include "CorvaneEngine/Rodazi/AgentIntegration.h"
#include "CorvaneEngine/Sessions/ScreenUnlock.h"
#include "platform/HostUnlockSecret.h"
#include "platform/sim/SimMac.h"

namespace corvane::test {
namespace agent_asks_test {

const std::string kFingerprint = "AB:CD:EF";
const std::string kPassword = "correct horse";
constexpr ViewerId ana = 1, rui = 2, hidden = 3, her = 10, herOther = 11;
const std::string kUnlockWhere = "Wendrel Host \u203A Paired devices \u203A Unlock from your devices";

// A broadcast reaches each authenticated viewer but the excluded ones, as the viewer server's does.
class FanOutChannel final : public LinkChannel {
 public:
  void broadcastText(const ServerMessage& m, const std::set<ViewerId>& excluded) override {
    for (ViewerId id : authedIDs())
      if (!excluded.contains(id)) rec.send(id, m);
  }
};

class AgentAsksTest : public ::testing::Test {
 protected:
  boost::asio::io_context ctx;
  std::unique_ptr<VirtualTimeDriver> driver = std::make_unique<VirtualTimeDriver>(ctx);
  std::shared_ptr<platform::sim::SimMac> mac = platform::sim::SimMac::withDefaultScene(ctx);
  std::shared_ptr<platform::MemorySecretStore> keychain = std::make_shared<platform::MemorySecretStore>();
  std::shared_ptr<LinkChannel> channel = std::make_shared<FanOutChannel>();
  std::shared_ptr<Engine> engine;
  std::vector<std::string> lines;
  Crypto::Ed25519KeyPair key = Crypto::ed25519Generate();
  bool fullDiskAccess = false;

  void SetUp() override {
    mac->setLoginPassword(kPassword);
    Engine::Collaborators c;
    c.server = channel;
    c.sleepAssertions = std::make_shared<RecordingSleepAssertions>();
    c.platform = mac->platform();
    c.sessions.unlockSecret = std::make_shared<platform::HostUnlockSecret>(keychain, mac->accountPassword());
    c.runBlocking = [](std::function<void()> job) { job(); };
    engine = Engine::make(ctx, testConfig(), std::move(c));
    engine->callbacks().onLog = [this](const std::string& l) { lines.push_back(l); };
    engine->callbacks().tlsFingerprint = kFingerprint;
    engine->callbacks().fullDiskAccess = [this] { return fullDiskAccess; };
    engine->setRodaziHiddenDevices({"dev-hidden"});

    provenDevice(ana, "iPad da Ana", "dev-ana");
    plainDevice(rui, "iPhone do Rui", "dev-rui");
    plainDevice(hidden, "iPad escondido", "dev-hidden");
    agentConnection(her);
  }

  void hello(ViewerId id, client::Hello h) {
    h.token = testConfig().token;
    h.protocolVersion = 4;
    engine->handle(id, ClientMessage{h});
  }
  // A person's hello with the device key, answered by signing its challenge.
  void provenDevice(ViewerId id, std::string name, std::string deviceId) {
    client::Hello h;
    h.device = std::move(name);
    h.deviceId = std::move(deviceId);
    h.clientId = Hex::encode(key.publicKey);
    hello(id, h);
    auto ok = of(id, "auth_ok");
    ASSERT_EQ(ok.size(), 1u);
    ASSERT_TRUE(ok[0].contains("challenge"));
    auto sig = Crypto::ed25519Sign(key.privateKey,
                                   DeviceKeyProof::message(kFingerprint, std::string(ok[0].at("challenge").as_string())));
    ASSERT_TRUE(sig);
    engine->handle(id, ClientMessage{client::DeviceProof{Hex::encode(*sig)}});
  }
  void plainDevice(ViewerId id, std::string name, std::string deviceId) {
    client::Hello h;
    h.device = std::move(name);
    h.deviceId = std::move(deviceId);
    hello(id, h);
  }
  // Her own connection comes from this Mac.
  void agentConnection(ViewerId id) {
    channel->place(id, LinkChannel::Origin{ViewerTransport::websocket, "127.0.0.1", std::nullopt});
    client::Hello h;
    h.role = std::string(Viewer::agentRole);
    hello(id, h);
    ASSERT_TRUE(engine->core().viewerIsAgent(id));
  }

  // The kept password, and Ana's device allowed to unlock with its key.
  void keepPassword(const std::string& password = kPassword) {
    keychain->write(platform::HostUnlockSecret::service, platform::HostUnlockSecret::account, password);
    engine->setUnlockDevices({{"dev-ana", Hex::encode(key.publicKey)}});
  }
  void lock() {
    mac->lockScreen();
    driver->runFor(std::chrono::seconds(1));
    ASSERT_TRUE(mac->isLocked());
  }
  void askToUnlock(ViewerId from = her) {
    engine->handle(from, ClientMessage{client::UnlockScreen{}});
    driver->poll();
  }
  void answer(ViewerId from, const std::string& id, const std::string& text) {
    engine->handle(from, ClientMessage{client::AgentAnswer{id, text}});
    driver->runFor(std::chrono::seconds(30));
  }

  std::vector<boost::json::object> of(ViewerId id, std::string_view type) const {
    std::vector<boost::json::object> out;
    for (const auto& o : channel->objectsTo(id))
      if (o.at("type").as_string() == type) out.push_back(o);
    return out;
  }
  std::vector<std::string> errorsTo(ViewerId id) const {
    std::vector<std::string> out;
    for (const auto& o : of(id, "error")) out.emplace_back(o.at("message").as_string());
    return out;
  }
  std::vector<boost::json::object> questionsTo(ViewerId id) const {
    std::vector<boost::json::object> out;
    for (const auto& o : of(id, "agent_event"))
      if (o.at("kind") == "question") out.push_back(o);
    return out;
  }
  std::vector<std::pair<std::string, std::string>> answeredTo(ViewerId id) const {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& o : of(id, "agent_event"))
      if (o.at("kind") == "answered")
        out.emplace_back(std::string(o.at("id").as_string()), std::string(o.at("text").as_string()));
    return out;
  }
  std::vector<std::pair<bool, bool>> lockStatesTo(ViewerId id) const {
    std::vector<std::pair<bool, bool>> out;
    for (const auto& o : of(id, "lock_state")) out.emplace_back(o.at("locked").as_bool(), o.at("unlock").as_bool());
    return out;
  }
  // The id of the one question Ana's device was asked.
  std::string questionId() const {
    auto asked = questionsTo(ana);
    return asked.empty() ? std::string() : std::string(asked.back().at("id").as_string());
  }
  bool logged(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
};

TEST_F(AgentAsksTest, WhatRulesTheUnlockOutIsToldToHerAndNothingIsAsked) {
  // Not locked: she hears the screen is free.
  askToUnlock();
  EXPECT_EQ(lockStatesTo(her).back(), std::pair(false, false));

  lock();
  askToUnlock();
  EXPECT_TRUE(logged("Rodazi pediu o desbloqueio · sem senha guardada no Mac"));
  keychain->write(platform::HostUnlockSecret::service, platform::HostUnlockSecret::account, kPassword);
  askToUnlock();
  EXPECT_TRUE(logged("Rodazi pediu o desbloqueio · nenhum aparelho autorizado a destravar"));
  EXPECT_EQ(errorsTo(her),
            (std::vector<std::string>{
                "no unlock password is stored on the Mac; the owner saves it in " + kUnlockWhere,
                "no device is allowed to unlock this Mac; the owner turns it on in " + kUnlockWhere}));
  EXPECT_TRUE(questionsTo(ana).empty());
  EXPECT_TRUE(questionsTo(rui).empty());
}

TEST_F(AgentAsksTest, AfterAFailedUnlockSheHearsTheWholeSecondsLeftRoundedUp) {
  keepPassword("a stale password");
  lock();
  engine->handle(ana, ClientMessage{client::UnlockScreen{}});
  driver->runFor(std::chrono::seconds(20));
  ASSERT_TRUE(mac->isLocked());
  const auto failed = engine->component<ScreenUnlock>()->gate().lastFailure;
  ASSERT_TRUE(failed);

  // 12.3 s of the 30 s wait are left.
  driver->runFor(*failed + UnlockGate::cooldown - std::chrono::milliseconds(12300) - HostClock::now());
  const auto before = lines.size();
  askToUnlock();
  EXPECT_EQ(errorsTo(her).back(), "the last unlock failed; the Mac waits 13 s before another try");
  EXPECT_EQ(lines.size(), before) << "the wait is not logged";
  EXPECT_TRUE(questionsTo(ana).empty());
}

TEST_F(AgentAsksTest, TheQuestionReachesTheDevicesButTheOneHidingHerAndExpiresAfterTwoMinutes) {
  keepPassword();
  lock();
  askToUnlock();
  EXPECT_TRUE(logged("Rodazi pediu para destravar o Mac · perguntando ao dono"));
  auto asked = questionsTo(ana);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].at("text"), "Rodazi wants to unlock this Mac to continue. Allow it?");
  EXPECT_EQ(asked[0].at("options"), (boost::json::array{"Unlock", "Cancel"}));
  EXPECT_TRUE(std::regex_match(std::string(asked[0].at("id").as_string()),
                               std::regex("unlock-[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")));
  EXPECT_EQ(questionsTo(rui).size(), 1u);
  EXPECT_TRUE(questionsTo(hidden).empty());
  const auto id = questionId();

  driver->runFor(std::chrono::milliseconds(119'900));
  EXPECT_TRUE(errorsTo(her).empty());
  driver->runFor(std::chrono::milliseconds(100));
  EXPECT_EQ(errorsTo(her), (std::vector<std::string>{"the unlock question expired without an answer from the owner"}));
  EXPECT_TRUE(logged("pedido de desbloqueio da Rodazi expirou sem resposta"));
  EXPECT_TRUE(errorsTo(ana).empty()) << "the devices get no message";

  // A late answer finds no question, and nothing unlocks.
  answer(ana, id, "Unlock");
  EXPECT_TRUE(logged("resposta de desbloqueio sem pedido pendente · ignorada"));
  EXPECT_TRUE(mac->isLocked());
  EXPECT_TRUE(answeredTo(rui).empty());
}

TEST_F(AgentAsksTest, UnlockFromADeviceWithoutTheKeyLeavesTheQuestionOpenAndTheAllowedDeviceUnlocks) {
  keepPassword();
  lock();
  askToUnlock();
  const auto id = questionId();

  answer(rui, id, "Unlock");
  EXPECT_TRUE(logged("Unlock de iPhone do Rui · aparelho não autorizado a destravar · a pergunta segue aberta"));
  EXPECT_EQ(errorsTo(rui), (std::vector<std::string>{
                               "this device is not allowed to unlock the Mac; answer from a device turned on in " +
                               kUnlockWhere}));
  EXPECT_TRUE(answeredTo(ana).empty());
  EXPECT_TRUE(mac->isLocked());

  mac->clearJournal();
  answer(ana, id, "Unlock");
  EXPECT_TRUE(logged("dono autorizou o desbloqueio pedido pela Rodazi"));
  EXPECT_FALSE(mac->isLocked());
  EXPECT_EQ(mac->journal("unlock").size(), 1u) << "the password was typed into the lock screen's field";
  EXPECT_EQ(lockStatesTo(her).back(), std::pair(false, false));
  EXPECT_TRUE(errorsTo(her).empty());
  // Every viewer hears the answer, the device hiding her too.
  for (ViewerId v : {ana, rui, hidden, her}) EXPECT_EQ(answeredTo(v), (std::vector{std::pair(id, std::string("Unlock"))}));
  EXPECT_EQ(engine->agentHistory().get().entries.back().kind, "answered");

  // Her timer ended with the question: nothing expires later.
  driver->runFor(std::chrono::seconds(200));
  EXPECT_TRUE(errorsTo(her).empty());
}

TEST_F(AgentAsksTest, EveryOtherAnswerRefuses) {
  struct Case {
    ViewerId from;
    std::string text;
  };
  for (const auto& c : {Case{rui, "Cancel"}, Case{ana, "unlock"}, Case{ana, "Cancel"}}) {
    SCOPED_TRACE(c.text);
    keepPassword();
    lock();
    askToUnlock();
    const auto before = errorsTo(her).size();
    answer(c.from, questionId(), c.text);
    EXPECT_TRUE(mac->isLocked());
    ASSERT_EQ(errorsTo(her).size(), before + 1);
    EXPECT_EQ(errorsTo(her).back(), "the owner did not allow unlocking the Mac");
    EXPECT_TRUE(errorsTo(c.from).empty());
  }
  EXPECT_TRUE(logged("dono não autorizou o desbloqueio pedido pela Rodazi"));
}

TEST_F(AgentAsksTest, ANewRequestReplacesTheOpenQuestionSilently) {
  agentConnection(herOther);
  keepPassword();
  lock();
  askToUnlock(her);
  const auto first = questionId();
  driver->runFor(std::chrono::seconds(10));
  askToUnlock(herOther);
  const auto second = questionId();
  ASSERT_NE(first, second);

  answer(ana, first, "Unlock");
  EXPECT_TRUE(logged("resposta de desbloqueio sem pedido pendente · ignorada"));
  EXPECT_TRUE(mac->isLocked());

  // The first question's timer was cancelled: only the second one ends, at its own time.
  driver->runFor(std::chrono::seconds(120 - 10 - 30 - 1));
  EXPECT_TRUE(errorsTo(her).empty());
  EXPECT_TRUE(errorsTo(herOther).empty());
  answer(ana, second, "Unlock");
  EXPECT_FALSE(mac->isLocked());
  EXPECT_EQ(lockStatesTo(herOther).back(), std::pair(false, false));
  // Both hear the Mac's own announcement; only the second asker is answered besides.
  EXPECT_EQ(lockStatesTo(herOther).size(), lockStatesTo(her).size() + 1);
  EXPECT_TRUE(errorsTo(her).empty());
}

TEST_F(AgentAsksTest, AScreenUnlockedMeanwhileIsToldWithoutAnAttempt) {
  keepPassword();
  lock();
  askToUnlock();
  // Ana unlocks the Mac herself before she answers.
  engine->handle(ana, ClientMessage{client::UnlockScreen{}});
  driver->runFor(std::chrono::seconds(20));
  ASSERT_FALSE(mac->isLocked());
  mac->clearJournal();
  answer(ana, questionId(), "Unlock");
  EXPECT_TRUE(logged("dono autorizou o desbloqueio, mas a tela já estava livre"));
  EXPECT_EQ(lockStatesTo(her).back(), std::pair(false, false));
  EXPECT_TRUE(mac->journal("event").empty()) << "nothing was typed";
}

TEST_F(AgentAsksTest, APasswordRemovedAfterTheQuestionIsToldWhenTheOwnerAllows) {
  keepPassword();
  lock();
  askToUnlock();
  keychain->remove(platform::HostUnlockSecret::service, platform::HostUnlockSecret::account);
  answer(ana, questionId(), "Unlock");
  EXPECT_EQ(errorsTo(her), (std::vector<std::string>{"no unlock password is stored on the Mac"}));
  EXPECT_TRUE(mac->isLocked());
}

TEST_F(AgentAsksTest, AKeptPasswordThatNoLongerUnlocksIsToldAfterItsRounds) {
  keepPassword("a stale password");
  lock();
  askToUnlock();
  answer(ana, questionId(), "Unlock");
  EXPECT_TRUE(mac->isLocked());
  EXPECT_EQ(errorsTo(her), (std::vector<std::string>{"the Mac did not unlock; the stored password may be wrong"}));
  EXPECT_TRUE(logged("Rodazi, com o dono pediu o desbloqueio · a senha não passou em 4 tentativas · 30 s de espera"));
}

TEST_F(AgentAsksTest, HerOwnAnswerAndADeviceHidingHerNeverReachTheQuestion) {
  keepPassword();
  lock();
  askToUnlock();
  const auto id = questionId();
  answer(her, id, "Unlock");
  answer(hidden, id, "Unlock");
  EXPECT_TRUE(mac->isLocked());
  answer(ana, id, "Unlock");
  EXPECT_FALSE(mac->isLocked()) << "the question was still open";
}

// ---- Full Disk Access ---------------------------------------------------------------------

class AgentPermissionTest : public AgentAsksTest {
 protected:
  void askForDisk(ViewerId from = her, std::string why = "read your Messages") {
    engine->handle(from, ClientMessage{client::Permission{"full_disk_access", std::move(why)}});
    driver->poll();
  }
  std::vector<std::pair<std::string, std::string>> permissionsTo(ViewerId id) const {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& o : of(id, "permission"))
      out.emplace_back(std::string(o.at("kind").as_string()), std::string(o.at("state").as_string()));
    return out;
  }
  std::vector<std::string> openedPanes() const {
    std::vector<std::string> out;
    for (const auto& e : mac->journal("workspace.openURL")) out.emplace_back(e.detail.at("url").as_string());
    return out;
  }
};

TEST_F(AgentPermissionTest, WithFullDiskAccessSheHearsGrantedAndNoDeviceIsAsked) {
  fullDiskAccess = true;
  askForDisk();
  EXPECT_EQ(permissionsTo(her), (std::vector{std::pair<std::string, std::string>("full_disk_access", "granted")}));
  EXPECT_TRUE(questionsTo(ana).empty());
}

TEST_F(AgentPermissionTest, TheFirstOptionOpensThePaneAndEveryOtherAnswerDeclines) {
  askForDisk();
  EXPECT_TRUE(logged("Rodazi pediu o Acesso Total ao Disco · perguntando ao dono"));
  auto asked = questionsTo(ana);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].at("text").as_string(), PermissionRequest::question("read your Messages"));
  EXPECT_EQ(asked[0].at("options"), (boost::json::array{"Open System Settings", "Not now"}));
  EXPECT_TRUE(std::string(asked[0].at("id").as_string()).starts_with("permission-"));
  EXPECT_EQ(asked[0].at("id").as_string().size(), std::string("permission-").size() + 36);
  EXPECT_TRUE(questionsTo(hidden).empty());

  // Any device that passes the answer gate may answer; rights are not looked at.
  answer(rui, std::string(asked[0].at("id").as_string()), "Open System Settings");
  EXPECT_TRUE(logged("dono pediu os Ajustes do Acesso Total ao Disco · abrindo no Mac"));
  EXPECT_EQ(openedPanes(), (std::vector<std::string>{PermissionPanes::settingsURL(PermissionPane::fullDiskAccess)}));
  EXPECT_EQ(permissionsTo(her), (std::vector{std::pair<std::string, std::string>("full_disk_access", "opened")}));
  EXPECT_EQ(answeredTo(hidden).size(), 1u);

  askForDisk();
  answer(ana, questionId(), "open system settings");
  EXPECT_TRUE(logged("dono deixou o Acesso Total ao Disco para depois"));
  EXPECT_EQ(permissionsTo(her).back(), (std::pair<std::string, std::string>("full_disk_access", "declined")));
  EXPECT_EQ(openedPanes().size(), 1u);
}

TEST_F(AgentPermissionTest, OnlyTheSecondOfTwoRequestsIsAnswerable) {
  agentConnection(herOther);
  askForDisk(her);
  const auto first = questionId();
  askForDisk(herOther);
  const auto second = questionId();
  answer(ana, first, "Open System Settings");
  EXPECT_TRUE(logged("resposta de permissão sem pedido pendente · ignorada"));
  EXPECT_TRUE(openedPanes().empty());
  answer(ana, second, "Not now");
  EXPECT_TRUE(permissionsTo(her).empty()) << "the first asker never hears back";
  EXPECT_EQ(permissionsTo(herOther), (std::vector{std::pair<std::string, std::string>("full_disk_access", "declined")}));
}

TEST_F(AgentPermissionTest, ADeviceAskingForThePaneGetsNothing) {
  driver->runFor(std::chrono::seconds(1));
  const auto before = channel->sent().size();
  askForDisk(ana);
  EXPECT_EQ(channel->sent().size(), before);
  EXPECT_TRUE(permissionsTo(ana).empty());
}

}  // namespace agent_asks_test
}  // namespace corvane::test
