// The assistant's pointer on a tab and the windows it works in, as the device
// reads them from the Mac.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <cmath>

#include "TethraKit/Assistant/AgentRecords.h"

namespace agent_pointer_tests {

using namespace tethra;
namespace json = boost::json;
using Action = AgentPointer::Action;
using Facing = AgentPointer::Facing;

namespace {
std::optional<AgentPointer> pointer(std::string_view fields) {
  auto text = std::string(R"({"type":"agent_pointer","tab":3,)") + std::string(fields) + "}";
  return AgentPointer::fromJson(json::parse(text).as_object(), 7);
}
}  // namespace

TEST(AgentPointer, ReadsClampsAndDefaults) {
  struct Case {
    const char* fields;
    std::optional<AgentPointer> expected;
  } cases[] = {
      {R"("x":1.4,"y":-0.2,"action":"drag","glide":300,"facing":"right")",
       AgentPointer{3, 1, 0, Action::drag, 7, 300, Facing::right}},
      {R"("x":0.5,"y":0.25,"action":"up","glide":-50,"facing":"Right")",
       AgentPointer{3, 0.5, 0.25, Action::up, 7, 0, Facing::left}},
      {R"("x":0,"y":1,"action":"move","glide":120.5)", AgentPointer{3, 0, 1, Action::move, 7, 0, Facing::left}},
      {R"("x":0,"y":"1","action":"move")", std::nullopt},
      {R"("x":0,"y":1,"action":"hover")", std::nullopt},
      {R"("x":0,"y":1)", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(pointer(c.fields), c.expected) << c.fields;
  EXPECT_FALSE(AgentPointer::fromJson(json::parse(R"({"type":"agent_windows","tab":1,"x":0,"y":0,"action":"move"})").as_object(), 1));
  EXPECT_FALSE(AgentPointer::fromJson(json::parse(R"({"type":"agent_pointer","tab":1.5,"x":0,"y":0,"action":"move"})").as_object(), 1));
  // A value that is no number clamps to 0.
  json::object nan{{"type", "agent_pointer"}, {"tab", 1}, {"x", std::nan("")}, {"y", 2.0}, {"action", "click"}};
  auto p = AgentPointer::fromJson(nan, 1);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->x, 0);
  EXPECT_EQ(p->y, 1);

  AgentPointer at{1, 0.5, 0.25, Action::click, 1, 0, Facing::left};
  EXPECT_EQ(at.point({100, 200, 400, 300}), (platform::Point{300, 275}));
  for (auto a : corvane::AgentPointerActions::allCases) {
    at.action = a;
    EXPECT_EQ(at.isHeld(), a == Action::down || a == Action::drag) << corvane::AgentPointerActions::rawValue(a);
  }
  EXPECT_EQ(AgentPointer::progress(Facing::left), 0.0);
  EXPECT_EQ(AgentPointer::progress(Facing::right), 1.0);
  struct Raw {
    const char* text;
    std::optional<Facing> facing;
  } raws[] = {{"left", Facing::left}, {"right", Facing::right}, {"Right", std::nullopt}, {"", std::nullopt}};
  for (const auto& r : raws) {
    EXPECT_EQ(AgentPointer::facingFromRaw(r.text), r.facing) << r.text;
    if (r.facing) EXPECT_EQ(corvane::rawValue(*r.facing), r.text);
  }
}

TEST(AgentWindow, ListsSkipBadItemsAndKeepOrder) {
  auto list = [](std::string_view items) {
    return AgentWindow::list(json::parse(std::string(R"({"type":"agent_windows","items":)") + std::string(items) + "}").as_object());
  };
  EXPECT_EQ(list("[]"), std::vector<AgentWindow>{});
  EXPECT_FALSE(list(R"([{"tab":1,"windowId":2},3])"));
  EXPECT_FALSE(list(R"({})"));
  auto kept = list(R"([{"tab":1,"windowId":10,"app":"Mail","title":"Inbox","width":1600,"height":1000},
                       {"tab":2,"app":"Notes"},{"tab":3,"windowId":30,"app":7,"width":0,"height":5}])");
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept, (std::vector<AgentWindow>{{1, 10, "Mail", "Inbox", 1600, 1000}, {3, 30, "", "", 0, 5}}));
  EXPECT_EQ((*kept)[0].aspect(), 1.6);
  EXPECT_EQ((*kept)[1].aspect(), 1.6);
  EXPECT_EQ((AgentWindow{4, 4, "", "", 1000, 1000}).aspect(), 1.0);
  EXPECT_EQ((AgentWindow{4, 4, "", "", 1000, -1}).aspect(), 1.6);
  EXPECT_EQ((*kept)[1].id(), 3);
  EXPECT_FALSE(AgentWindow::list(json::parse(R"({"type":"agent_pointer","items":[]})").as_object()));
}

}  // namespace agent_pointer_tests
