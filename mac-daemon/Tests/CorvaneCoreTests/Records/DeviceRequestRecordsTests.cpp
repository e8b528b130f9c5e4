#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <string>

#include "CorvaneCore/JsonRead.h"
#include "CorvaneCore/Records/JudgeProtocol.h"
#include "CorvaneCore/Records/PushDevice.h"
#include "CorvaneCore/Records/VoiceSession.h"
#include "CorvaneCore/Records/WidgetCredential.h"
#include "../JsonTestObjects.h"

using namespace corvane;

namespace {
using test::obj;
using test::wire;
}  // namespace

TEST(JudgeRequest, DecodeTable) {
  struct Case {
    const char* json;
    std::optional<JudgeRequest> want;
  };
  const Case cases[] = {
      {R"({"action":"turn","state":1})", JudgeRequest{JudgeRequest::Turn{}}},
      {R"({"action":"status","state":3})", JudgeRequest{JudgeRequest::Status{}}},
      {R"({"action":"noul","state":"","question":"Is it open?"})", JudgeRequest{JudgeRequest::Noul{"", "Is it open?"}}},
      {R"({"action":"noul","state":"a","question":"  "})", JudgeRequest{JudgeRequest::Noul{"a", "  "}}},
      {R"({"action":"noul","state":"a","question":""})", std::nullopt},
      {R"({"action":"noul","state":"a"})", std::nullopt},
      {R"({"action":"noul","question":"q"})", std::nullopt},
      {R"({"action":"noul","state":5,"question":"q"})", std::nullopt},
      {R"({"action":"Turn"})", std::nullopt},
      {R"({"action":1})", std::nullopt},
      {R"({})", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(JudgeRequest::decode(obj(c.json)), c.want) << c.json;
}

TEST(JudgeResult, KeysPerCase) {
  JudgeTurnInfo info{"t1", "ui", std::nullopt, true, false, 3, "local"};
  auto noConf = wire(JudgeResult{info}.json());
  EXPECT_EQ(noConf.size(), 8u);
  EXPECT_EQ(noConf, obj(R"({"ok":true,"action":"turn","turn":"t1","route":"ui","destructive":true,
                             "needsWindow":false,"difficulty":3,"source":"local"})"));
  info.confidence = 0.75;
  auto withConf = wire(JudgeResult{info}.json());
  EXPECT_EQ(withConf.size(), 9u);
  EXPECT_EQ(withConf.at("confidence").as_double(), 0.75);

  EXPECT_EQ(wire(JudgeResult{JudgeResult::Noul{true, 0.5, "cloud", 412}}.json()),
            obj(R"({"ok":true,"action":"noul","answer":true,"confidence":0.5,"source":"cloud","ms":412})"));
  EXPECT_EQ(wire(JudgeResult{JudgeResult::Status{false, std::string(JudgeResult::noJudgeText)}}.json()),
            obj(R"({"ok":true,"action":"status","available":false,"reason":"no judge on this Mac"})"));
  EXPECT_EQ(wire(JudgeResult{JudgeResult::Status{true, std::nullopt}}.json()),
            obj(R"({"ok":true,"action":"status","available":true})"));
  EXPECT_EQ(wire(JudgeResult{JudgeResult::Failure{"no verdict for the running turn"}}.json()),
            obj(R"({"ok":false,"error":"no verdict for the running turn"})"));
  // A non-finite confidence has no JSON form: it is left out rather than written as a bare NaN.
  auto nan = JudgeResult{JudgeResult::Noul{false, std::nan(""), "cloud", 1}}.json();
  EXPECT_FALSE(nan.contains("confidence"));
}

TEST(PushDevice, TokenPlatformAndKindRules) {
  const std::string hex64(64, 'A');
  auto base = [](const std::string& token) {
    boost::json::object o;
    o["token"] = token;
    o["platform"] = "ios";
    o["environment"] = "sandbox";
    return o;
  };
  auto upper = PushDevice::decode(base(hex64));
  ASSERT_TRUE(upper);
  EXPECT_EQ(upper->token, std::string(64, 'a'));
  EXPECT_EQ(upper->kind, "alert");
  EXPECT_EQ(upper->name, "");
  EXPECT_FALSE(upper->ref);

  EXPECT_TRUE(PushDevice::decode(base(std::string(32, '0'))));
  EXPECT_TRUE(PushDevice::decode(base(std::string(200, 'f'))));
  EXPECT_FALSE(PushDevice::decode(base(std::string(31, '0'))));
  EXPECT_FALSE(PushDevice::decode(base(std::string(201, '0'))));
  EXPECT_FALSE(PushDevice::decode(base(std::string(40, '0') + "g")));

  auto o = base(hex64);
  o["platform"] = "iOS";
  EXPECT_FALSE(PushDevice::decode(o));
  o["platform"] = "ipados";
  o["environment"] = "Production";
  EXPECT_FALSE(PushDevice::decode(o));
  o["environment"] = "production";
  o["kind"] = 4;
  EXPECT_EQ(PushDevice::decode(o)->kind, "alert");
  o["kind"] = "banner";
  EXPECT_FALSE(PushDevice::decode(o));
}

TEST(PushDevice, RefAndNameRules) {
  auto make = [](const char* kind, boost::json::value ref) {
    boost::json::object o;
    o["token"] = std::string(64, '1');
    o["platform"] = "macos";
    o["environment"] = "production";
    o["kind"] = kind;
    if (!ref.is_null()) o["ref"] = ref;
    return o;
  };
  EXPECT_FALSE(PushDevice::decode(make("activity", nullptr)));
  EXPECT_FALSE(PushDevice::decode(make("activity", "")));
  EXPECT_FALSE(PushDevice::decode(make("activity", " \n\t ")));
  EXPECT_TRUE(PushDevice::decode(make("activity", boost::json::string(std::string(120, 'r')))));
  EXPECT_FALSE(PushDevice::decode(make("activity", boost::json::string(std::string(121, 'r')))));
  // 120 characters of two bytes each are 240 bytes and still within the limit.
  std::string wide;
  for (int i = 0; i < 120; ++i) wide += "\xC3\xA9";
  EXPECT_TRUE(PushDevice::decode(make("activity", boost::json::string(wide))));
  EXPECT_EQ(PushDevice::decode(make("activity", "  live-1 \n"))->ref, "live-1");
  for (const char* k : {"alert", "activity_start", "widget"}) {
    auto d = PushDevice::decode(make(k, boost::json::string(std::string(500, 'r'))));
    ASSERT_TRUE(d) << k;
    EXPECT_FALSE(d->ref) << k;
  }

  auto named = make("alert", nullptr);
  named["name"] = std::string(100, 'n');
  EXPECT_EQ(PushDevice::decode(named)->name, std::string(80, 'n'));
  named["name"] = "  Ana's iPad ";
  EXPECT_EQ(PushDevice::decode(named)->name, "  Ana's iPad ");
  named["name"] = 12;
  EXPECT_EQ(PushDevice::decode(named)->name, "");
}

TEST(PushDevice, KeyedFormRoundTripsWithoutChecks) {
  PushDevice d{"XYZ", "weird", "env", "n", "activity", "r1"};
  EXPECT_EQ(PushDevice::from(wire(d.json())), d);
  d.ref.reset();
  auto j = wire(d.json());
  EXPECT_FALSE(j.contains("ref"));
  EXPECT_EQ(PushDevice::from(j), d);
  j.erase("name");
  EXPECT_FALSE(PushDevice::from(j));
  EXPECT_FALSE(PushDevice::from(obj(R"({"token":"a","platform":"ios","environment":"e","name":"n","kind":3})")));
}

TEST(VoiceSession, LanguageRule) {
  struct Case {
    boost::json::value language;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"  \n", std::nullopt},
      {"  de-DE  ", "de-DE"},
      {boost::json::string(std::string(32, 'a')), std::string(32, 'a')},
      {boost::json::string(std::string(33, 'a')), std::nullopt},
      {"", std::nullopt},
      {7, std::nullopt},
  };
  for (const auto& c : cases) {
    boost::json::object o;
    o["language"] = c.language;
    EXPECT_EQ(VoiceSessionRequest::language(o), c.want) << boost::json::serialize(c.language);
  }
  EXPECT_EQ(VoiceSessionRequest::language(boost::json::object{}), std::nullopt);
}

TEST(VoiceSession, GrantAnswerAndCloudReading) {
  VoiceSession g{"ek_123", 1767225600, "rt-1", "wss://voice.example/v1", "alloy"};
  VoiceSessionResult granted{g};
  auto j = wire(granted.json());
  EXPECT_EQ(j, obj(R"({"clientSecret":"ek_123","expiresAt":1767225600,"model":"rt-1",
                        "url":"wss://voice.example/v1","voice":"alloy"})"));
  EXPECT_EQ(VoiceSession::from(j), g);
  EXPECT_EQ(wire(VoiceSessionResult{VoiceSessionResult::Failure{VoiceSessionResult::unreachableText}}.json()),
            obj(R"({"error":"Wendrel is out of reach"})"));

  const char* badCloud[] = {
      R"({"clientSecret":"s","expiresAt":"1767225600","model":"m","url":"u","voice":"v"})",
      R"({"clientSecret":"s","expiresAt":1.5,"model":"m","url":"u","voice":"v"})",
      R"({"clientSecret":"s","expiresAt":true,"model":"m","url":"u","voice":"v"})",
      R"({"clientSecret":"s","expiresAt":1,"model":"m","url":"u"})",
      R"({"clientSecret":null,"expiresAt":1,"model":"m","url":"u","voice":"v"})",
  };
  for (const char* b : badCloud) EXPECT_FALSE(VoiceSession::from(boost::json::parse(b))) << b;
  auto extra = VoiceSession::from(boost::json::parse(
      R"({"clientSecret":"s","expiresAt":2,"model":"m","url":"u","voice":"v","other":[1]})"));
  ASSERT_TRUE(extra);
  EXPECT_EQ(extra->expiresAt, 2);
}

TEST(WidgetCredential, AnswerForms) {
  EXPECT_EQ(wire(WidgetCredentialResult{WidgetCredentialResult::Granted{"wt", "https://cloud.example"}}.json()),
            obj(R"({"token":"wt","cloud":"https://cloud.example"})"));
  auto failed =
      wire(WidgetCredentialResult{WidgetCredentialResult::Failure{WidgetCredentialResult::couldNotIssueText}}.json());
  EXPECT_EQ(failed, obj(R"({"error":"Wendrel could not issue the widget's token"})"));
}
