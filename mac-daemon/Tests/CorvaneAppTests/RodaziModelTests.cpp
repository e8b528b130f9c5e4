#include <gtest/gtest.h>

#include "CloudStandIn.h"
#include "CorvaneApp/Rodazi/RodaziModel.h"
#include "CorvaneEngine/Cloud/VornCloudCredential.h"
#include "platform/SecretStore.h"

using namespace corvane;
using test::StandInReply;

namespace rodazimodeltest {

constexpr const char* meReply = R"({"account":{"id":"acct-1"},"token":{"id":"t","label":"Mac"},"model":"sonnet"})";
constexpr const char* usageReply =
    R"({"days":1,"totals":{"requests":1,"inputTokens":2,"outputTokens":3,"cacheReadTokens":4,"cacheWriteTokens":5}})";
constexpr const char* modelsReply = R"({"data":[{"id":"m","provider":"p"}]})";

struct RodaziModelTest : cloud_stand_in::CloudStandInTest {
  std::shared_ptr<platform::MemorySecretStore> keychain = std::make_shared<platform::MemorySecretStore>();
  int tokenChanges = 0;

  std::shared_ptr<RodaziModel> make() {
    CloudAccess cloudAccess = access();
    cloudAccess.token = [store = keychain] { return VornCloudCredential::read(*store); };
    auto model = RodaziModel::make({.main = ctx.get_executor(), .cloud = cloudAccess, .keychain = keychain});
    model->onCloudTokenChanged = [this] { ++tokenChanges; };
    model->onCommandFinished = log();
    return model;
  }
  void storeToken() { ASSERT_FALSE(VornCloudCredential::store(*keychain, cloud_stand_in::accountToken)); }
  void answerAll() {
    cloud.answer("GET", "/v1/me", StandInReply{200, {}, meReply});
    cloud.answer("GET", "/v1/usage", StandInReply{200, {}, usageReply});
    cloud.answer("GET", "/v1/models", StandInReply{200, {}, modelsReply});
  }
  bool checked(const RodaziModel& m) { return settle([&] { return !m.cloud.get().isChecking; }); }
};

}  // namespace rodazimodeltest

using namespace rodazimodeltest;

TEST_F(RodaziModelTest, AFullCheckStoresTheAccountItsUsageAndTheModels) {
  storeToken();
  answerAll();
  auto m = make();
  EXPECT_TRUE(m->cloud.get().tokenStored);
  m->refreshCloud();
  EXPECT_TRUE(m->cloud.get().isChecking);
  ASSERT_TRUE(checked(*m));
  const auto& status = m->cloud.get();
  ASSERT_TRUE(status.account);
  EXPECT_EQ(status.account->account.id, "acct-1");
  ASSERT_TRUE(status.usage);
  EXPECT_EQ(status.usage->totals.requests, 1);
  ASSERT_EQ(status.models.size(), 1u);
  EXPECT_EQ(status.models[0].id, "m");
  EXPECT_FALSE(status.problem);
  EXPECT_FALSE(status.issue);
  EXPECT_EQ(sent("GET", "/v1/me").at(0).header("Authorization"),
            "Bearer " + std::string(cloud_stand_in::accountToken));
  EXPECT_EQ(tokenChanges, 0);
}

TEST_F(RodaziModelTest, FailuresAreWordedAndKeepWhatTheLastCheckFound) {
  storeToken();
  answerAll();
  auto m = make();
  m->refreshCloud();
  ASSERT_TRUE(checked(*m));
  const auto account = m->cloud.get().account;
  ASSERT_TRUE(account);

  cloud.answer("GET", "/v1/usage", StandInReply{503, {}, ""});
  m->refreshCloud();
  ASSERT_TRUE(checked(*m));
  EXPECT_EQ(m->cloud.get().problem, "Wendrel answered 503.");
  EXPECT_EQ(m->cloud.get().issue, HostAccountIssue::other);
  EXPECT_EQ(m->cloud.get().account, account);
  EXPECT_TRUE(m->cloud.get().tokenStored);

  // The next check clears the problem while it runs.
  answerAll();
  m->refreshCloud();
  EXPECT_FALSE(m->cloud.get().problem);
  ASSERT_TRUE(checked(*m));
  EXPECT_FALSE(m->cloud.get().issue);
}

// The host tells devices whose account this is from the account question
// alone: a failed usage or models question still names it, while the status
// keeps what the last full check found; a token refused there names nothing.
TEST_F(RodaziModelTest, TheAccountAnswerIsReportedWhenALaterQuestionFails) {
  struct Case {
    const char* path;
    int status;
    bool named;
  };
  for (const Case c : {Case{"/v1/usage", 503, true}, Case{"/v1/models", 500, true}, Case{"/v1/usage", 401, false},
                       Case{"/v1/me", 503, false}}) {
    SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.status));
    storeToken();
    answerAll();
    cloud.answer("GET", "/v1/me",
                 StandInReply{200, {}, R"({"account":{"id":"acct-2"},"token":{"id":"t","label":"Mac"},)"
                                       R"("model":"k2","modelProvider":"kimi"})"});
    cloud.answer("GET", c.path, StandInReply{c.status, {}, ""});
    auto m = make();
    std::vector<VornCloudAccount> named;
    m->onAccountAnswer = [&](const VornCloudAccount& a) { named.push_back(a); };
    m->refreshCloud();
    ASSERT_TRUE(checked(*m));
    EXPECT_FALSE(m->cloud.get().account);
    EXPECT_TRUE(m->cloud.get().problem);
    if (c.named) {
      ASSERT_EQ(named.size(), 1u);
      EXPECT_EQ(named[0].account.id, "acct-2");
      EXPECT_EQ(named[0].modelProvider, std::optional<std::string>("kimi"));
    } else {
      EXPECT_TRUE(named.empty());
    }
  }
}

TEST_F(RodaziModelTest, AnUnauthorizedAnswerForgetsTheToken) {
  storeToken();
  cloud.answer("GET", "/v1/me", StandInReply{401, {}, ""});
  auto m = make();
  m->refreshCloud();
  ASSERT_TRUE(checked(*m));
  EXPECT_FALSE(m->cloud.get().tokenStored);
  EXPECT_EQ(m->cloud.get().problem, std::string(RodaziModel::revokedText));
  EXPECT_EQ(m->cloud.get().issue, HostAccountIssue::invalid);
  EXPECT_FALSE(VornCloudCredential::isStored(*keychain));
  EXPECT_EQ(tokenChanges, 1);
  // No token now, none before: nothing more is reported.
  m->refreshCloud();
  EXPECT_EQ(tokenChanges, 1);
  EXPECT_EQ(m->cloud.get(), RodaziModel::CloudStatus{});
}

TEST_F(RodaziModelTest, AnOlderCheckThatEndsAfterANewerOneIsDropped) {
  storeToken();
  answerAll();
  cloud.answer("GET", "/v1/me", StandInReply{200, {}, meReply, {}, std::chrono::milliseconds(600)});
  auto m = make();
  m->refreshCloud();
  ASSERT_TRUE(settle([&] { return sent("GET", "/v1/me").size() == 1; }));
  cloud.answer("GET", "/v1/me", StandInReply{401, {}, ""});
  m->refreshCloud();
  ASSERT_TRUE(settle([&] { return tokenChanges == 1; }));
  // Long enough for the slow answer to arrive and be thrown away.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  settle([&] { return std::chrono::steady_clock::now() > until; });
  EXPECT_FALSE(m->cloud.get().account);
  EXPECT_FALSE(m->cloud.get().isChecking);
  EXPECT_EQ(m->cloud.get().issue, HostAccountIssue::invalid);
  EXPECT_EQ(tokenChanges, 1);
}

TEST_F(RodaziModelTest, TokenChangesAreReportedOnceAndAKeptTokenIsSaid) {
  auto m = make();
  // Nothing stored: forgetting still resets and reports.
  m->forgetCloudToken();
  EXPECT_EQ(tokenChanges, 1);
  storeToken();
  m->refreshCloud();  // no service answers scripted: the check runs on
  EXPECT_TRUE(m->cloud.get().tokenStored);
  keychain->failNext(platform::MemorySecretStore::Op::remove, platform::SecretStore::ioError, 100);
  m->forgetCloudToken();
  EXPECT_EQ(tokenChanges, 1);
  EXPECT_TRUE(m->cloud.get().tokenStored);
  EXPECT_FALSE(m->cloud.get().isChecking);  // the running check no longer counts
  // The keychain's own message for the status, in the problem and in the log.
  EXPECT_EQ(m->cloud.get().problem, "The Keychain kept the token: I/O error.");
  EXPECT_EQ(m->cloud.get().issue, HostAccountIssue::other);
  EXPECT_TRUE(logged("Vorn Cloud: o chaveiro não apagou o token · -36 · I/O error."));
  drain();
  EXPECT_EQ(m->cloud.get().problem, "The Keychain kept the token: I/O error.");

  // The token goes away behind the model's back: the next refresh says so once.
  keychain = std::make_shared<platform::MemorySecretStore>();
  auto fresh = make();
  storeToken();
  fresh->refreshCloud();
  keychain->remove(VornCloudCredential::service, VornCloudCredential::account);
  fresh->refreshCloud();
  EXPECT_EQ(tokenChanges, 2);
  EXPECT_EQ(fresh->cloud.get(), RodaziModel::CloudStatus{});
}
