// The cloud skill judge against the HTTPS stand-in as the model: the request it
// sends, how the answer's text, code and usage are read, and each failure.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <atomic>
#include <set>

#include "CorvaneCore/Net/HttpsClient.h"
#include "CorvaneEngine/Rodazi/CloudSkillJudge.h"
#include "Support/HttpsStandIn.h"

namespace corvane {
namespace {

using test::HttpsStandIn;
using test::StandInReply;
using Failure = CloudSkillJudgeFailure;

constexpr const char* judgeToken = "vorn_abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQ";
constexpr const char* judgeCode = "0123456789abcdef0123456789abcdef";

SkillJudgeCandidate judgeCandidate(std::string id) {
  SkillJudgeCandidate c;
  c.id = std::move(id);
  c.origin = "registry";
  c.author = "ann";
  c.files = {{"SKILL.md", "# " + c.id + "\n"}};
  c.hash = std::string(64, 'a');
  return c;
}

SkillJudgeRequest judgeRequest() {
  return {"Notes", "com.apple.Notes", {judgeCandidate("a/b/one"), judgeCandidate("c/d/two"), judgeCandidate("e/f/three")}};
}

// The service's answer holding `text` as the model's one text block.
std::string modelAnswer(const std::string& text, bool usage = true) {
  boost::json::object o{{"content", boost::json::array{boost::json::object{{"type", "text"}, {"text", text}}}}};
  if (usage) o["usage"] = boost::json::object{{"input_tokens", 1200}, {"output_tokens", 80}};
  return boost::json::serialize(o);
}

std::string decisionsText(const std::string& code) {
  return "{\"code\":\"" + code +
         R"(","skills":[{"skill":"S1","decision":"best","why":"Fits.","risk":""},)"
         R"({"skill":"S3","decision":"reject","why":"Sends mail away.","risk":"exfiltration"}]})";
}

class CloudSkillJudgeTest : public ::testing::Test {
 protected:
  HttpsStandIn standIn;
  std::shared_ptr<HttpsSession> session =
      std::make_shared<HttpsClient>(HttpsClient::Options{false, standIn.authorityFile(), {}});
  std::atomic<int> tokenReads = 0;

  CloudSkillJudge judge(std::optional<std::string> token = judgeToken, CloudSkillJudge::Order order = {}) {
    if (!order) order = [](std::vector<SkillJudgeCandidate> c) { return c; };
    return CloudSkillJudge(
        standIn.url(), session,
        [this, token] {
          ++tokenReads;
          return token;
        },
        [] { return std::string(judgeCode); }, std::move(order));
  }

  SkillJudging::Result run(const CloudSkillJudge& j, SkillJudgeRequest request = judgeRequest()) {
    boost::asio::io_context io;
    auto future = boost::asio::co_spawn(io, j.judge(std::move(request)), boost::asio::use_future);
    io.run();
    return future.get();
  }

  void answer(int status, std::string body) { standIn.answer("POST", "/v1/messages", StandInReply{status, {}, std::move(body)}); }
};

std::optional<Failure> failureOf(const SkillJudging::Result& r) {
  if (const auto* f = std::get_if<Failure>(&r)) return *f;
  return std::nullopt;
}

TEST_F(CloudSkillJudgeTest, TheRequestIsExactlyWhatCallBuilds) {
  answer(200, modelAnswer(decisionsText(judgeCode)));
  auto result = run(judge());
  ASSERT_TRUE(std::holds_alternative<SkillJudgeAnswer>(result));

  const auto requests = standIn.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& sent = requests[0];
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.target, "/v1/messages");
  EXPECT_EQ(sent.header("Authorization"), std::string("Bearer ") + judgeToken);
  EXPECT_EQ(sent.header("Content-Type"), "application/json");
  EXPECT_EQ(sent.header("anthropic-version"), "2023-06-01");
  const auto body = boost::json::parse(sent.body).as_object();
  std::set<std::string> keys;
  for (const auto& kv : body) keys.insert(std::string(kv.key()));
  EXPECT_EQ(keys, (std::set<std::string>{"model", "max_tokens", "system", "messages"}));
  EXPECT_EQ(body.at("model"), "vorn-skill-judge");
  EXPECT_EQ(body.at("max_tokens"), 4000);
  EXPECT_EQ(body.at("system").as_string(), SkillJudgePrompt::system);
  EXPECT_EQ(body.at("messages"),
            (boost::json::array{boost::json::object{{"role", "user"},
                                                    {"content", SkillJudgePrompt::user(judgeRequest(), judgeCode)}}}));

  const auto built = judge().call(judgeRequest(), judgeToken, judgeCode);
  EXPECT_EQ(built.url, standIn.url() + "/v1/messages");
  EXPECT_EQ(built.timeout, std::chrono::seconds(30));
  EXPECT_EQ(built.maxBodyBytes, 1 << 20);
  EXPECT_EQ(boost::json::parse(*built.body), boost::json::parse(sent.body));
  EXPECT_EQ(CloudSkillJudge(standIn.url() + "/", session).call(judgeRequest(), "t", "c").url,
            standIn.url() + "/v1/messages");
}

TEST_F(CloudSkillJudgeTest, DecisionsUsageAndRaw) {
  const std::string text = decisionsText(judgeCode) + std::string(1000, ' ') + "end";
  answer(200, modelAnswer(text));
  auto result = run(judge());
  ASSERT_TRUE(std::holds_alternative<SkillJudgeAnswer>(result));
  const auto& a = std::get<SkillJudgeAnswer>(result);
  EXPECT_EQ(a.decisions, (std::vector<SkillDecision>{{"a/b/one", SkillDecision::Kind::best, "Fits.", ""},
                                                     {"e/f/three", SkillDecision::Kind::reject, "Sends mail away.",
                                                      "exfiltration"}}));
  EXPECT_EQ(a.inputTokens, 1200);
  EXPECT_EQ(a.outputTokens, 80);
  EXPECT_EQ(a.raw, text.substr(0, 300));
  EXPECT_EQ(tokenReads, 1);
}

TEST_F(CloudSkillJudgeTest, AReversingOrderMapsS1ToTheLastCandidate) {
  answer(200, modelAnswer(decisionsText(judgeCode)));
  auto result = run(judge(judgeToken, [](std::vector<SkillJudgeCandidate> c) {
    std::reverse(c.begin(), c.end());
    return c;
  }));
  ASSERT_TRUE(std::holds_alternative<SkillJudgeAnswer>(result));
  const auto& a = std::get<SkillJudgeAnswer>(result);
  ASSERT_EQ(a.decisions.size(), 2u);
  EXPECT_EQ(a.decisions[0].id, "e/f/three");
  EXPECT_EQ(a.decisions[1].id, "a/b/one");
  // The labels the model saw follow the order it was shown.
  const auto content = boost::json::parse(standIn.requests().at(0).body).at("messages").at(0).at("content");
  const std::string user(content.as_string());
  EXPECT_LT(user.find("id: e/f/three"), user.find("id: a/b/one"));
}

TEST_F(CloudSkillJudgeTest, AnswersThatFail) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    Failure expected;
  };
  const std::string good = modelAnswer(decisionsText(judgeCode));
  const std::vector<Case> cases{
      {"another request's code", 200, modelAnswer(decisionsText("ffffffffffffffffffffffffffffffff")),
       Failure::mismatched()},
      {"no code", 200, modelAnswer(R"({"skills":[{"skill":"S1","decision":"good"}]})"), Failure::mismatched()},
      {"unreadable wins over a wrong code", 200, modelAnswer(R"({"code":"x","skills":{}})"), Failure::unreadable()},
      {"a list body", 200, "[1,2]", Failure::unreadable()},
      {"no text blocks", 200, R"({"content":[{"type":"tool_use","text":7}],"usage":{}})", Failure::unreadable()},
      {"content of another type", 200, R"({"content":"text"})", Failure::unreadable()},
      {"204 with no body", 204, "", Failure::unreadable()},
      {"400", 400, good, Failure::http(400)},
      {"401", 401, good, Failure::unauthorized()},
      {"403", 403, good, Failure::unauthorized()},
      {"429", 429, good, Failure::http(429)},
      {"500", 500, good, Failure::http(500)},
  };
  for (const auto& c : cases) {
    answer(c.status, c.body);
    EXPECT_EQ(failureOf(run(judge())), c.expected) << c.name;
  }
  EXPECT_EQ(Failure::http(429).description(), "Wendrel answered 429");
  EXPECT_EQ(Failure::unauthorized().description(), "the Wendrel account was refused");
  EXPECT_EQ(Failure::unreadable().description(), "the answer was not the expected JSON");
  EXPECT_EQ(Failure::mismatched().description(), "the answer carried another request's code");
  EXPECT_EQ(Failure::noAccount().description(), "no Wendrel account on this Mac");
}

TEST_F(CloudSkillJudgeTest, AnswersThatPass) {
  // 201 reads like 200; two text blocks join with a line feed; no usage counts as 0.
  const std::string text = decisionsText(judgeCode);
  const auto half = text.find("\"skills\"");
  boost::json::object split{{"content", boost::json::array{
                                            boost::json::object{{"type", "text"}, {"text", text.substr(0, half)}},
                                            boost::json::object{{"type", "thinking"}, {"text", "}"}},
                                            boost::json::object{{"type", "text"}, {"text", text.substr(half)}},
                                        }}};
  answer(201, boost::json::serialize(split));
  auto result = run(judge());
  ASSERT_TRUE(std::holds_alternative<SkillJudgeAnswer>(result));
  const auto& a = std::get<SkillJudgeAnswer>(result);
  EXPECT_EQ(a.decisions.size(), 2u);
  EXPECT_EQ(a.inputTokens, 0);
  EXPECT_EQ(a.outputTokens, 0);
  EXPECT_EQ(a.raw, text.substr(0, half) + "\n" + text.substr(half));

  answer(200, modelAnswer("{\"code\":\"" + std::string(judgeCode) + "\",\"skills\":[]}", false));
  result = run(judge());
  ASSERT_TRUE(std::holds_alternative<SkillJudgeAnswer>(result));
  EXPECT_TRUE(std::get<SkillJudgeAnswer>(result).decisions.empty());
}

TEST_F(CloudSkillJudgeTest, NoTokenSendsNothing) {
  answer(200, modelAnswer(decisionsText(judgeCode)));
  EXPECT_EQ(failureOf(run(judge(std::string()))), Failure::noAccount());
  EXPECT_EQ(failureOf(run(judge(std::nullopt))), Failure::noAccount());
  EXPECT_TRUE(standIn.requests().empty());
}

TEST_F(CloudSkillJudgeTest, AnAnswerOverTheCapIsNoAnswer) {
  answer(200, modelAnswer(decisionsText(judgeCode) + std::string((1 << 20) + 10, ' ')));
  auto result = run(judge());
  EXPECT_FALSE(std::holds_alternative<SkillJudgeAnswer>(result));
}

TEST(CloudSkillJudgeDefaults, CodeAndShuffle) {
  const auto a = CloudSkillJudge::randomCode();
  EXPECT_EQ(a.size(), 32u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, CloudSkillJudge::randomCode());

  std::vector<SkillJudgeCandidate> list;
  for (int i = 0; i < 5; ++i) list.push_back(judgeCandidate(std::to_string(i)));
  std::set<std::string> firsts;
  for (int round = 0; round < 200; ++round) {
    auto shuffled = CloudSkillJudge::shuffled(list);
    ASSERT_EQ(shuffled.size(), list.size());
    std::set<std::string> ids;
    for (const auto& c : shuffled) ids.insert(c.id);
    EXPECT_EQ(ids.size(), 5u);
    firsts.insert(shuffled.front().id);
  }
  // Each of five candidates leads some of 200 shuffles (missing one has odds below 1e-19).
  EXPECT_EQ(firsts.size(), 5u);
}

}  // namespace
}  // namespace corvane
