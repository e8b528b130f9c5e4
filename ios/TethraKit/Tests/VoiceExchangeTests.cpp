// The grant and voiceprint exchanges of a client with its Mac, and the owner
// voice that keeps the print in step.
#include <gtest/gtest.h>

#include <future>

#include "CorvaneCore/Async.h"
#include "MirrorClientTestKit.h"
#include "platform/SecretStore.h"
#include "platform/UserDefaults.h"
#include "TethraKit/Voice/OwnerVoice.h"
#include "TethraKit/Voice/VoiceSession.h"
#include "VoiceTestKit.h"

using namespace mirrorclienttest;

struct VoiceExchange : MirrorClientTest {
  void SetUp() override {
    MirrorClientTest::SetUp();
    store = std::make_shared<voicetest::MemoryVoiceprintStore>();
    embedder = std::make_shared<voicetest::FakeEmbedder>();
    MirrorClientProbe::setConnected(*client, true);
    client->onSendForTests([this](const json::object& m) {
      sent.push_back(m);
      if (engine) engine(m);
    });
  }
  std::shared_ptr<OwnerVoice> makeVoice() {
    auto v = std::make_shared<OwnerVoice>(store, embedder);
    v->onLog = [this](std::string_view l) { voiceLog.emplace_back(l); };
    return v;
  }
  void setup(std::optional<std::string> account) {
    json::object m{{"type", "rodazi_setup"}, {"account", account.has_value()}, {"rodazi", "ready"}, {"cloud", "https://cloud.example"}, {"mac", "Studio"}};
    if (account) m["accountId"] = *account;
    deliver(json::serialize(m));
  }
  std::vector<json::object> voiceprintMessages() const {
    std::vector<json::object> out;
    for (const auto& m : sent)
      if (m.at("type") == "voiceprint") out.push_back(m);
    return out;
  }
  std::shared_ptr<voicetest::MemoryVoiceprintStore> store;
  std::shared_ptr<voicetest::FakeEmbedder> embedder;
  std::vector<json::object> sent;
  std::vector<std::string> voiceLog;
  std::function<void(const json::object&)> engine;
};

TEST_F(VoiceExchange, GrantRequestsAndAnswers) {
  corvane::VirtualTimeDriver driver(main);
  // The Mac's double: answers each request by its language.
  engine = [this](const json::object& m) {
    if (m.at("type") != "voice_session") return;
    std::string id(m.at("id").as_string());
    auto language = m.if_contains("language");
    json::object answer{{"type", "voice_session"}, {"id", id}};
    if (!language) {
      answer.insert({{"clientSecret", "ek_SECRET"}, {"expiresAt", 99}, {"model", "m"}, {"url", "wss://v/rt"}});
    } else if (*language == "xx") {
      answer["error"] = "Voice is not enabled on Wendrel";
    } else if (*language == "yy") {
      answer["clientSecret"] = "";
    } else {
      return;  // silent
    }
    boost::asio::post(main, [this, text = json::serialize(answer)] { client->handleControl(text); });
  };
  std::vector<std::pair<int, VoiceGrantAnswer>> answers;
  auto ask = [&](int n, std::optional<std::string> language) {
    client->requestVoiceGrant(language, [&answers, n](VoiceGrantAnswer a) { answers.emplace_back(n, std::move(a)); });
  };
  ask(1, std::nullopt);
  ask(2, "xx");
  ask(3, "yy");
  driver.poll();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_FALSE(sent[0].contains("language"));
  EXPECT_EQ(sent[1].at("language"), "xx");
  EXPECT_NE(sent[0].at("id"), sent[1].at("id"));
  const std::string id(sent[0].at("id").as_string());
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(id, [&] { auto u = id; for (auto& ch : u) ch = char(std::toupper(ch)); return u; }());
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[0], (std::pair<int, VoiceGrantAnswer>{1, VoiceGrant{"ek_SECRET", 99, "m", "wss://v/rt", ""}}));
  EXPECT_EQ(answers[1], (std::pair<int, VoiceGrantAnswer>{2, VoiceGrantError::refused("Voice is not enabled on Wendrel")}));
  EXPECT_EQ(answers[2], (std::pair<int, VoiceGrantAnswer>{3, VoiceGrantError::malformed()}));

  // No answer: the request fails after 30 s, and a late answer finds nothing.
  answers.clear();
  ask(4, "silent");
  std::string silentId(sent.back().at("id").as_string());
  driver.runFor(std::chrono::seconds(29));
  EXPECT_TRUE(answers.empty());
  driver.runFor(std::chrono::seconds(2));
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].second, VoiceGrantAnswer(VoiceGrantError::timedOut()));
  deliver(json::serialize(json::object{{"type", "voice_session"}, {"id", silentId}, {"clientSecret", "late"},
                                       {"expiresAt", 1}, {"model", "m"}, {"url", "wss://v"}}));
  EXPECT_EQ(answers.size(), 1u);

  // The 30 s count the machine's sleep: a request made just before a sleep has timed out after it.
  answers.clear();
  ask(8, "silent");
  driver.runFor(std::chrono::seconds(5));
  driver.sleepMachine(std::chrono::seconds(60));
  driver.poll();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].second, VoiceGrantAnswer(VoiceGrantError::timedOut()));

  // A drop fails every waiter once; their time-outs then find nothing.
  answers.clear();
  ask(5, "silent");
  ask(6, "silent");
  MirrorClientProbe::linkLost(*client, "gone");
  driver.poll();
  ASSERT_EQ(answers.size(), 2u);
  for (const auto& [n, a] : answers) EXPECT_EQ(a, VoiceGrantAnswer(VoiceGrantError::notConnected()));
  driver.runFor(std::chrono::seconds(31));
  EXPECT_EQ(answers.size(), 2u);

  // Not connected: fails at once, sends nothing.
  auto before = sent.size();
  answers.clear();
  ask(7, std::nullopt);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].second, VoiceGrantAnswer(VoiceGrantError::notConnected()));
  EXPECT_EQ(sent.size(), before);
  for (const auto& line : clientLog()) EXPECT_EQ(line.find("SECRET"), std::string::npos) << line;
}

TEST_F(VoiceExchange, VoiceprintSentOncePerValueOnTheMainLinkOnly) {
  auto p = voicetest::print("p1", 0);
  client->sendVoiceprint(p);
  client->sendVoiceprint(p);
  client->sendVoiceprintClear("p1");
  client->sendVoiceprintClear("p1");
  client->sendVoiceprint(p);
  auto messages = voiceprintMessages();
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0].at("action"), "set");
  EXPECT_EQ(Voiceprint::fromJson(messages[0].at("print").as_object()), p);
  EXPECT_EQ(messages[1], (json::object{{"type", "voiceprint"}, {"action", "clear"}, {"id", "p1"}}));
  EXPECT_EQ(messages[2].at("action"), "set");

  for (auto role : {ConnectionRole::pane, ConnectionRole::local}) {
    auto other = MirrorClient::make(main, role);
    std::vector<json::object> otherSent;
    other->onSendForTests([&](const json::object& m) { otherSent.push_back(m); });
    other->sendVoiceprint(p);
    other->sendVoiceprintClear("p1");
    EXPECT_TRUE(otherSent.empty());
  }
}

TEST_F(VoiceExchange, HostVoiceprintAdoptedByAccountOrTrust) {
  auto voice = makeVoice();
  client->useOwnerVoice(voice);
  auto macPrint = voicetest::print("mac", 0);
  macPrint.account = "acct";
  macPrint.device = "iPad";
  json::object report{{"type", "voiceprint"}, {"print", macPrint.json()}};

  // A device's own link waits for the Mac's account.
  deliver(json::serialize(report));
  EXPECT_FALSE(voice->voiceprint());
  setup("acct");
  EXPECT_EQ(voice->voiceprint(), macPrint);
  EXPECT_EQ(store->print(), macPrint);
  EXPECT_EQ(voiceLog.back(), "voz · impressão recebida pelo Mac · gravada em iPad");

  // The same print again changes nothing and writes nothing.
  auto lines = voiceLog.size();
  deliver(json::serialize(report));
  EXPECT_EQ(voiceLog.size(), lines);

  // The Mac holds none: the same account erases the print here.
  deliver(R"({"type":"voiceprint"})");
  EXPECT_FALSE(voice->voiceprint());
  EXPECT_FALSE(store->print());
  EXPECT_EQ(voiceLog.back(), "voz · o Mac apagou a impressão");

  // The on-Mac assistant's own link is trusted at once, without a setup.
  store->erase();
  auto localVoice = makeVoice();
  auto local = MirrorClient::make(main, ConnectionRole::local);
  local->useOwnerVoice(localVoice);
  auto unaccounted = voicetest::print("m2", 1);
  local->handleControl(json::serialize(json::object{{"type", "voiceprint"}, {"print", unaccounted.json()}}));
  main.restart();
  main.poll();
  EXPECT_EQ(localVoice->voiceprint(), unaccounted);

  // An unreadable print is logged and not handed on.
  lines = voiceLog.size();
  deliver(R"({"type":"voiceprint","print":{"id":"x"}})");
  EXPECT_EQ(voiceLog.size(), lines);
}

// A report whose print is there but is no readable record is not the Mac
// saying it holds none: the owner's print here stays, on a trusted link too.
TEST_F(VoiceExchange, AnUnreadablePrintFromTheMacErasesNothing) {
  const char* reports[] = {
      R"({"type":"voiceprint","print":"not a record"})",
      R"({"type":"voiceprint","print":7})",
      R"({"type":"voiceprint","print":[1,2,3]})",
      R"({"type":"voiceprint","print":true})",
      R"({"type":"voiceprint","print":{"id":"x"}})",
  };
  auto local = voicetest::print("here", 0);
  local.account = "acct";
  for (auto role : {ConnectionRole::main, ConnectionRole::local}) {
    for (const char* report : reports) {
      SCOPED_TRACE(report);
      store->keep(local);
      auto voice = makeVoice();
      auto link = role == ConnectionRole::main ? client : MirrorClient::make(main, role);
      link->useOwnerVoice(voice);
      if (role == ConnectionRole::main) setup("acct");
      const auto logBefore = logSize();
      voiceLog.clear();
      link->handleControl(report);
      main.restart();
      main.poll();
      EXPECT_EQ(voice->voiceprint(), local);
      EXPECT_EQ(store->print(), local);
      EXPECT_TRUE(voiceLog.empty());
      ViewerLog::flush();
      std::ifstream in(ViewerLog::filePath(), std::ios::binary);
      in.seekg(std::streamoff(logBefore));
      std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_NE(written.find("voz · o Mac mandou uma impressão inválida · ignorada"), std::string::npos);
    }
  }
  // A null print is the Mac holding none: the same account erases the print here.
  store->keep(local);
  auto voice = makeVoice();
  client->useOwnerVoice(voice);
  deliver(R"({"type":"voiceprint","print":null})");
  EXPECT_FALSE(voice->voiceprint());
  EXPECT_EQ(voiceLog.back(), "voz · o Mac apagou a impressão");
}

TEST_F(VoiceExchange, OwnerVoiceAdoptionRules) {
  auto voice = makeVoice();
  auto local = voicetest::print("here", 0, "2026-03-01T00:00:00Z");
  local.account = "acct";
  ASSERT_TRUE(voice->enroll(local));
  voiceLog.clear();

  auto older = voicetest::print("old", 1, "2026-02-01T00:00:00Z");
  older.account = "acct";
  voice->adoptFromHost(older, "acct", false);
  EXPECT_EQ(voice->voiceprint()->id, "here");

  auto foreign = voicetest::print("far", 1, "2026-04-01T00:00:00Z");
  foreign.account = "other";
  voice->adoptFromHost(foreign, "acct", false);
  EXPECT_EQ(voiceLog.back(), "voz · o Mac mandou uma voz de outra conta · ignorada");
  voice->adoptFromHost(std::nullopt, "other", false);
  EXPECT_EQ(voiceLog.back(), "voz · um Mac de outra conta não tem voz · a deste aparelho fica");
  EXPECT_EQ(voice->voiceprint()->id, "here");

  auto newer = voicetest::print("new", 1, "2026-04-01T00:00:00Z");
  newer.account = "acct";
  store->setClearedId("gone");
  store->refuse = true;
  voice->adoptFromHost(newer, "acct", false);
  EXPECT_EQ(voice->voiceprint()->id, "here");
  store->refuse = false;
  voice->adoptFromHost(newer, "acct", false);
  EXPECT_EQ(voice->voiceprint()->id, "new");
  EXPECT_FALSE(store->clearedId());
  EXPECT_EQ(voiceLog.back(), "voz · impressão recebida pelo Mac");
}

TEST_F(VoiceExchange, AMacReportingThePrintThisDeviceHasChangesNothing) {
  auto voice = makeVoice();
  auto local = voicetest::print("here", 0, "2026-03-01T00:00:00Z");
  local.account = "acct";
  ASSERT_TRUE(voice->enroll(local));
  const auto kept = *voice->voiceprint();
  voiceLog.clear();
  // The same print as the Mac holds it, even recorded later elsewhere and on a trusted link.
  auto same = voicetest::print("here", 1, "2026-05-01T00:00:00Z");
  same.account = "acct";
  same.device = "iPad";
  store->setClearedId("gone");
  voice->adoptFromHost(same, "acct", true);
  EXPECT_EQ(voice->voiceprint(), kept);
  EXPECT_EQ(store->print(), kept);
  EXPECT_EQ(store->clearedId(), "gone");
  EXPECT_TRUE(voiceLog.empty());
}

TEST_F(VoiceExchange, EnrollLinkAndErase) {
  auto voice = makeVoice();
  client->useOwnerVoice(voice);
  auto p = voicetest::print("p1", 0);

  // Enrolled with no Mac linked: stored without an account, nothing sent.
  ASSERT_TRUE(voice->enroll(p));
  EXPECT_EQ(voiceLog.back(), "voz · impressão cadastrada · sem conta ainda");
  EXPECT_TRUE(voiceprintMessages().empty());
  EXPECT_FALSE(store->print()->account);

  // Linking a Mac that names the account stamps, stores and sends it; linking twice keeps one link.
  setup("acct");
  voice->linked(client);
  voice->linked(client);
  EXPECT_EQ(voice->liveLinks().size(), 1u);
  EXPECT_EQ(store->print()->account, "acct");
  auto messages = voiceprintMessages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].at("print").at("account"), "acct");

  // A Mac of another account is sent nothing.
  auto second = MirrorClient::make(main, ConnectionRole::main);
  std::vector<json::object> secondSent;
  second->onSendForTests([&](const json::object& m) { secondSent.push_back(m); });
  MirrorClientProbe::setConnected(*second, true);
  second->handleControl(R"({"type":"rodazi_setup","account":true,"rodazi":"ready","cloud":"https://c.example","mac":"M","accountId":"other"})");
  main.restart();
  main.poll();
  voice->linked(second);
  EXPECT_TRUE(secondSent.empty());
  EXPECT_EQ(voice->liveLinks().size(), 2u);

  // Erasing reaches both linked Macs; a Mac linked later gets the erasure too.
  voice->erase();
  EXPECT_EQ(voiceLog.back(), "voz · impressão apagada");
  EXPECT_EQ(store->clearedId(), "p1");
  EXPECT_EQ(voiceprintMessages().back(), (json::object{{"type", "voiceprint"}, {"action", "clear"}, {"id", "p1"}}));
  ASSERT_EQ(secondSent.size(), 1u);
  EXPECT_EQ(secondSent[0].at("action"), "clear");
  auto third = MirrorClient::make(main, ConnectionRole::main);
  std::vector<json::object> thirdSent;
  third->onSendForTests([&](const json::object& m) { thirdSent.push_back(m); });
  MirrorClientProbe::setConnected(*third, true);
  voice->linked(third);
  ASSERT_EQ(thirdSent.size(), 1u);
  EXPECT_EQ(thirdSent[0].at("id"), "p1");

  // A refused enrollment stores and sends nothing.
  store->refuse = true;
  auto before = voiceprintMessages().size();
  EXPECT_FALSE(voice->enroll(voicetest::print("p2", 1)));
  EXPECT_EQ(voiceLog.back(), "voz · o chaveiro recusou a impressão · nada cadastrado");
  EXPECT_FALSE(voice->voiceprint());
  EXPECT_EQ(voiceprintMessages().size(), before);
}

TEST_F(VoiceExchange, LearningKeepsThePrintOnRefusals) {
  auto voice = makeVoice();
  ASSERT_TRUE(voice->enroll(voicetest::print("p", 0)));
  auto before = *voice->voiceprint();
  voice->learn(voicetest::blend(0, 1, 0.2f), 0.9f, 1.4);
  voice->learn(voicetest::blend(0, 1, 0.2f), 0.5f, 2.0);
  EXPECT_EQ(voice->voiceprint(), before);
  voice->learn(voicetest::blend(0, 1, 0.2f), 0.9f, 2.0);
  EXPECT_EQ(voice->voiceprint()->learnedTurns, 1);
  EXPECT_EQ(store->print(), voice->voiceprint());
  EXPECT_EQ(voiceLog.back(), "voz · impressão refinada · turno 1");
}

TEST(KeychainVoiceprintStore, KeepsThePrintInTheSecretStore) {
  auto secrets = std::make_shared<platform::MemorySecretStore>();
  auto defaults = platform::makeMemoryDefaults();
  KeychainVoiceprintStore store(secrets, defaults);
  EXPECT_FALSE(store.load());
  auto p = voicetest::print("p", 0);
  ASSERT_TRUE(store.save(p));
  EXPECT_EQ(store.load(), p);
  EXPECT_TRUE(secrets->contains("com.qorm.vorn.voiceprint", "owner"));
  secrets->write("com.qorm.vorn.voiceprint", "owner", "not json");
  EXPECT_FALSE(store.load());
  secrets->failNext(platform::MemorySecretStore::Op::write, platform::SecretStore::ioError);
  EXPECT_FALSE(store.save(p));
  store.erase();
  EXPECT_FALSE(secrets->contains("com.qorm.vorn.voiceprint", "owner"));
  store.setClearedId("p");
  EXPECT_EQ(defaults->text("vorn.voiceprint.clearedId"), "p");
  store.setClearedId(std::nullopt);
  EXPECT_FALSE(store.clearedId());
}

TEST(WeSpeakerEmbedder, TheSharedOneHearsNoSpeechInASteadySignal) {
  std::promise<VoiceEmbedding::VectorResult> answer;
  auto embedder = WeSpeakerEmbedder::shared();
  embedder->prepare();
  embedder->vector(std::vector<int16_t>(24'000, 100), true, [&](VoiceEmbedding::VectorResult r) { answer.set_value(std::move(r)); });
  auto result = answer.get_future().get();
  ASSERT_TRUE(std::holds_alternative<VoiceprintError>(result));
  EXPECT_EQ(std::get<VoiceprintError>(result), VoiceprintError::tooShort());
  // Nor does a system without on-device transcription give a session.
  boost::asio::io_context main;
  bool answered = false;
  VoiceSessions::make(main, [&](std::shared_ptr<VoiceSession> s) {
    answered = true;
    EXPECT_FALSE(s);
  });
  main.run();
  EXPECT_TRUE(answered);
}
