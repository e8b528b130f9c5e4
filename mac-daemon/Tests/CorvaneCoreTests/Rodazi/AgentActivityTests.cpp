#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <set>

#include "CorvaneCore/Agent/AgentHandBack.h"
#include "CorvaneCore/Rodazi/AgentActivity.h"

namespace corvane {
namespace {

using Kind = AgentActivity::Kind;

TEST(AgentActivity, FromWorkerEvents) {
  struct Case {
    const char* event;
    const char* object;
    std::optional<Kind> kind;
    std::string text;
    std::optional<std::string> detail;
    std::optional<int64_t> ms;
  };
  const std::vector<Case> cases = {
      {"thinking", R"({"text":"hm"})", Kind::thinking, "hm", std::nullopt, std::nullopt},
      {"thinking", R"({})", Kind::thinking, "", std::nullopt, std::nullopt},
      {"thinking_level", R"({"from":"low","to":"high","why":"hard"})", Kind::effort, "low \u2192 high", "hard",
       std::nullopt},
      {"thinking_level", R"({"from":"low","why":3})", Kind::effort, "low \u2192 ?", std::nullopt, std::nullopt},
      {"tool", R"({"phase":"end","name":"web","ms":120})", Kind::toolFinished, "web", std::nullopt, 120},
      {"tool", R"({"phase":"end","name":"web","ms":"120","result":"r"})", Kind::toolFinished, "web", "r",
       std::nullopt},
      {"tool", R"({"phase":"end","ms":1.5})", Kind::toolFinished, "?", std::nullopt, std::nullopt},
      {"tool", R"({"phase":"end","ms":true})", Kind::toolFinished, "?", std::nullopt, std::nullopt},
      {"tool", R"({"phase":"start","name":"web","ms":120,"args":"q"})", Kind::toolStarted, "web", "q", std::nullopt},
      {"tool", R"({"phase":7,"name":"web"})", Kind::toolStarted, "web", std::nullopt, std::nullopt},
      {"tool", R"({"name":"web"})", Kind::toolStarted, "web", std::nullopt, std::nullopt},
      {"reply", R"({"text":"x"})", std::nullopt, "", std::nullopt, std::nullopt},
      {"ready", R"({"seconds":1})", std::nullopt, "", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.event) + " " + c.object);
    auto r = AgentActivity::from(c.event, std::string("4"), boost::json::parse(c.object).as_object());
    ASSERT_EQ(r.has_value(), c.kind.has_value());
    if (!r) continue;
    EXPECT_EQ(r->kind, *c.kind);
    EXPECT_EQ(r->turn, "4");
    EXPECT_EQ(r->text, c.text);
    EXPECT_EQ(r->detail, c.detail);
    EXPECT_EQ(r->milliseconds, c.ms);
  }
  EXPECT_FALSE(AgentActivity::from("thinking", std::nullopt, {})->turn);
}

TEST(AgentActivity, KindsReadAndWriteTheirNames) {
  const std::vector<std::string> names = {"process", "ready",     "turnStarted", "thinking", "toolStarted",
                                          "toolFinished", "turnEnded", "error", "effort", "judge"};
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(AgentActivity::rawValue(static_cast<Kind>(i)), names[i]);
    EXPECT_EQ(AgentActivity::kindFrom(names[i]), static_cast<Kind>(i));
  }
  EXPECT_FALSE(AgentActivity::kindFrom("Process"));
  EXPECT_FALSE(AgentActivity::kindFrom("turn_started"));
}

TEST(AgentActivity, EveryRecordHasItsOwnRandomId) {
  const auto at = HostClock::wallNow();
  AgentActivity a(Kind::ready, std::nullopt, "ready in 1.0 s", std::nullopt, std::nullopt, at);
  AgentActivity b(Kind::ready, std::nullopt, "ready in 1.0 s", std::nullopt, std::nullopt, at);
  EXPECT_NE(a.id, b.id);
  EXPECT_NE(a, b);
  b.id = a.id;
  EXPECT_EQ(a, b);
  ASSERT_EQ(a.id.size(), 36u);
  EXPECT_EQ(a.id[8], '-');
  EXPECT_EQ(a.id[14], '4');  // version 4
  EXPECT_NE(std::string("89AB").find(a.id[19]), std::string::npos);
}

TEST(AgentHandBack, IsTheExactRequest) {
  EXPECT_EQ(AgentHandBack::message.size(), 253u);
  EXPECT_TRUE(AgentHandBack::message.starts_with("[The user took over the Mac"));
  EXPECT_TRUE(AgentHandBack::message.ends_with("say so in one line.]"));
}

}  // namespace
}  // namespace corvane
