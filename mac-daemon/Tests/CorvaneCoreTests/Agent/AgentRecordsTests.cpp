#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>

#include "CorvaneCore/Agent/AgentCard.h"
#include "CorvaneCore/Agent/AgentConversationText.h"
#include "CorvaneCore/Agent/RidirirWire.h"
#include "CorvaneCore/JsonRead.h"
#include "../JsonTestObjects.h"

using namespace corvane;

namespace {
using test::obj;
std::optional<AgentCard> card(boost::json::object o) { return AgentCard::decode(o); }
std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}
}  // namespace

TEST(AgentCard, KindsAndRequirements) {
  EXPECT_FALSE(card(obj(R"({"kind":"Text","text":"x"})")));
  EXPECT_FALSE(card(obj(R"({"kind":"text","text":" \n "})")));
  auto file = card(obj(R"({"kind":"file","text":" \n ","name":"a.txt","size":"12"})"));
  ASSERT_TRUE(file);
  EXPECT_FALSE(file->text);
  EXPECT_FALSE(file->size);
  EXPECT_TRUE(card(obj(R"({"kind":"mail","mail":{"from":"a","subject":"s"}})")));
  EXPECT_FALSE(card(obj(R"({"kind":"mail","mail":{"from":"a"}})")));
  EXPECT_TRUE(card(obj(R"({"kind":"music"})")));
  auto toggles = card(obj(R"({"kind":"toggles","toggles":{"wifi":true,"dark":1}})"));
  EXPECT_EQ(toggles->toggles, (AgentCard::Toggles{true, false, false}));
  EXPECT_FALSE(card(obj(R"({"kind":"photo","blocks":"[1]"})"))->blocks);
  EXPECT_TRUE(card(obj(R"({"kind":"text","text":"t","preview":"p"})"))->preview);
  EXPECT_TRUE(AgentCard::Kind(AgentCard::Kind::media).isFileBacked());
  EXPECT_FALSE(AgentCard::Kind(AgentCard::Kind::text).isFileBacked());
}

TEST(AgentCard, LimitsCountCharactersAndBytes) {
  auto c = card({{"kind", "text"}, {"text", std::string(40'000, 't')}, {"caption", std::string(501, 'c')}});
  EXPECT_EQ(c->text->size(), 32'768u);
  EXPECT_EQ(c->caption->size(), 500u);
  std::string flags = repeat("\xF0\x9F\x87\xA7\xF0\x9F\x87\xB7", 500);
  EXPECT_EQ(card({{"kind", "file"}, {"caption", flags}})->caption, flags);
  EXPECT_TRUE(card({{"kind", "view"}, {"blocks", std::string(12'288, 'b')}}));
  EXPECT_FALSE(card({{"kind", "view"}, {"blocks", repeat("\xE2\x82\xAC", 4097)}}));
  EXPECT_FALSE(card({{"kind", "view"}, {"blocks", " \n "}}));
  EXPECT_FALSE(card(obj(R"({"kind":"view"})")));
}

TEST(AgentCard, WriterOutputReadsBackEqual) {
  const char* cards[] = {
      R"({"kind":"image","caption":"c","id":"i","name":"n","size":3,"mime":"image/png","ext":"png","path":"/p","preview":"AA==","width":4,"height":5})",
      R"({"kind":"code","text":"x","title":"t","language":"swift"})",
      R"({"kind":"mail","mail":{"from":"a","subject":"s","date":"2024-01-01T00:00:00Z","snippet":"","account":"ac"}})",
      R"({"kind":"music","music":{"app":"Music","playing":true}})",
      R"({"kind":"view","blocks":"[{\"type\":\"text\"}]"})"};
  for (const char* text : cards) {
    auto c = card(obj(text));
    ASSERT_TRUE(c) << text;
    EXPECT_EQ(card(c->json()), c) << text;
    EXPECT_EQ(c->withoutPreview().preview, std::nullopt);
  }
}

TEST(AgentConversationText, Query) {
  EXPECT_EQ(AgentConversationText::query(std::string_view("  word \n")), "word");
  EXPECT_EQ(AgentConversationText::query(std::string(250, 'q'))->size(), 200u);
  EXPECT_FALSE(AgentConversationText::query(std::string_view("   ")));
  EXPECT_FALSE(AgentConversationText::query(std::nullopt));
}

TEST(RidirirRequest, FieldRules) {
  auto say = [](const std::string& extra) { return RidirirRequest::decode(obj(R"({"action":"say","session":"s1",)" + extra + "}")); };
  EXPECT_TRUE(say(R"("text":")" + std::string(100'000, 'x') + "\""));
  EXPECT_FALSE(say(R"("text":")" + std::string(100'001, 'x') + "\""));
  EXPECT_EQ(std::get<RidirirRequest::Say>(say(R"("text":"  go  ")")->value).text, "  go  ");
  EXPECT_EQ(std::get<RidirirRequest::List>(RidirirRequest::decode(obj(R"({"action":"list","limit":0})"))->value).limit, std::nullopt);
  EXPECT_EQ(std::get<RidirirRequest::List>(RidirirRequest::decode(obj(R"({"action":"list","limit":-3})"))->value).limit, std::nullopt);
  EXPECT_TRUE(RidirirWire::isSessionId(std::string(64, 'a')));
  EXPECT_FALSE(RidirirWire::isSessionId(std::string(65, 'a')));
  EXPECT_FALSE(RidirirWire::isSessionId("a/b"));
  EXPECT_FALSE(RidirirRequest::decode(obj(R"({"action":"say","text":"go","cwd":"/a\u0000b"})")));
  EXPECT_FALSE(RidirirRequest::decode(obj(R"({"action":"answer","request":")" + std::string(65, 'r') + R"(","decision":"deny"})")));
  EXPECT_FALSE(RidirirRequest::decode(obj(R"({"action":"close"})"))->needsId());
  EXPECT_TRUE(RidirirRequest::decode(obj(R"({"action":"setup"})"))->needsId());
  EXPECT_FALSE(RidirirRequest::decode(obj(R"({"action":"mode","session":"s"})")));
  EXPECT_FALSE(RidirirRequest::decode(obj(R"({"action":1})")));
}

#include "CorvaneCore/Agent/AgentReport.h"

TEST(AgentReportTest, ReadsWhatTheServiceManagerPrinted) {
  using corvane::AgentReport;
  const struct {
    const char* output;
    AgentReport want;
  } cases[] = {
      {"", AgentReport::notRegistered()},
      {"Bad request.\nCould not find service \"x\" in domain for user gui: 501\n", AgentReport::notRegistered()},
      {"gui/501/x = {\n\tstate = running\n\tpid = 812\n\tlast exit code = (never exited)\n}\n",
       AgentReport::running(812)},
      {"gui/501/x = {\n\tstate = running\n\tpid = abc\n\tlast exit code = 0\n}\n", AgentReport::exitedCleanly()},
      {"gui/501/x = {\n\tstate = running\n\tlast exit code = 1\n}\n", AgentReport::notRunning()},
      {"gui/501/x = {\n\tstate = not running\n\tlast exit code = 0\n}\n", AgentReport::exitedCleanly()},
      {"gui/501/x = {\n\tstate = not running\n\tlast exit code = (never exited)\n}\n", AgentReport::notRunning()},
      {"gui/501/x = {\n\tstate = running\n\tpid = 9\n\tlast exit code = 78: EX_CONFIG \n}\n",
       AgentReport::spawnFailed("EX_CONFIG")},
      {"gui/501/x = {\n\tjob state = spawn failed\n}\n", AgentReport::spawnFailed("spawn failed")},
      // A nested block's own state line does not override the job's.
      {"gui/501/x = {\n\tstate = not running\n\tlast exit code = 0\n\tendpoints = {\n\t\tstate = running\n\t\t"
       "pid = 4\n\t}\n}\n",
       AgentReport::exitedCleanly()},
  };
  for (const auto& c : cases) EXPECT_EQ(AgentReport::parse(c.output), c.want) << c.output;
}
