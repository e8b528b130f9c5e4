#include <gtest/gtest.h>

#include "CorvaneCore/Access/AXRequest.h"
#include "CorvaneCore/JsonRead.h"

using namespace corvane;

namespace {
std::optional<AXRequest> ax(const std::string& s) {
  auto o = jr::parseObject(s);
  if (!o) ADD_FAILURE() << "test input is not a JSON object: " << s;
  return o ? AXRequest::decode(*o) : std::nullopt;
}
}  // namespace

TEST(AXRequest, TabAppAndMenus) {
  EXPECT_EQ(ax(R"({"action":"snapshot","tab":0})")->tab(), 0);
  EXPECT_FALSE(ax(R"({"action":"snapshot","tab":2.5})"));
  EXPECT_FALSE(ax(R"({"action":"snapshot","tab":true})"));  // a Bool is no integer number here
  auto menus = ax(R"({"action":"menus","tab":-4,"app":"Finder"})");
  ASSERT_TRUE(menus);
  EXPECT_EQ(menus->tab(), std::nullopt);
  EXPECT_EQ(menus->app(), "Finder");
  EXPECT_EQ(menus->label(), "menus");
  // Only blanks and tabs are trimmed; a line break stays part of the app name.
  EXPECT_EQ(ax(R"({"action":"menus","app":"\tMail\n "})")->app(), "Mail\n");
  EXPECT_FALSE(ax(R"({"action":"menu","tab":1,"path":["File",3]})"));  // not an array of text: empty path
  auto menu = ax(R"({"action":"menu","app":"Notes","tab":2,"path":[" File","New Note"," "]})");
  ASSERT_TRUE(menu);
  EXPECT_EQ(std::get<AXRequest::Menu>(menu->value).path, (std::vector<std::string>{"File", "New Note"}));
  EXPECT_EQ(menu->tab(), 2);
  EXPECT_TRUE(menu->isMenu());
  EXPECT_FALSE(ax(R"({"action":"press","tab":1,"element":"e"})")->isMenu());
  EXPECT_FALSE(ax(R"({"action":"press","app":"Notes","element":"e"})"));  // other actions need a tab
}

TEST(AXRequest, ChangesAndTextRegion) {
  auto c = std::get<AXRequest::Changes>(ax(R"({"action":"changes","tab":1})")->value);
  EXPECT_EQ(c.since, 0);
  EXPECT_TRUE(c.tree);
  EXPECT_TRUE(c.consume);
  EXPECT_TRUE(c.effect.isEmpty());
  c = std::get<AXRequest::Changes>(ax(R"({"action":"changes","tab":1,"effectBase":true,"effectImage":true,"since":"4"})")->value);
  EXPECT_TRUE(c.effect.contains(AXEffectAsk::base));
  EXPECT_TRUE(c.effect.contains(AXEffectAsk::image));
  EXPECT_EQ(c.since, 0);
  struct Case {
    const char* region;
    bool ok;
  } cases[] = {{R"({"x":0,"y":0,"w":1,"h":1})", true},        {R"({"x":0,"y":0,"w":1.00005,"h":1})", true},
               {R"({"x":0.5,"y":0,"w":0.6,"h":1})", false},    {R"({"x":0,"y":0,"w":0,"h":1})", false},
               {R"({"x":-0.1,"y":0,"w":0.5,"h":1})", false},   {R"({"x":0,"y":0,"w":0.5})", false},
               {R"({"x":"0","y":0,"w":0.5,"h":0.5})", false},  {"null", false}, {"[0,0,1,1]", false}};
  for (const auto& k : cases) {
    auto r = ax(std::string(R"({"action":"text","tab":1,"region":)") + k.region + "}");
    EXPECT_EQ(r.has_value(), k.ok) << k.region;
  }
}

TEST(AXRequest, EachActionReadsOrRefusesItsOwnKeys) {
  using R = AXRequest;
  struct Case {
    const char* message;
    std::optional<R> reads;
  } cases[] = {
      {R"({"action":"snapshot","tab":-1})", std::nullopt},
      {R"({"action":"snapshot","tab":"3"})", std::nullopt},
      {R"({"action":"snapshot"})", std::nullopt},
      {R"({"action":"Snapshot","tab":1})", std::nullopt},
      {R"({"tab":1})", std::nullopt},
      {R"({"action":"menus","app":"  \t "})", std::nullopt},
      {R"({"action":"menus","tab":3,"only":" File ","titles":true})", R{R::Menus{3, std::nullopt, "File", false}}},
      {R"({"action":"menus","tab":3,"only":"  ","titles":true})", R{R::Menus{3, std::nullopt, std::nullopt, true}}},
      {R"({"action":"menus","tab":3,"titles":"yes"})", R{R::Menus{3, std::nullopt, std::nullopt, false}}},
      {R"({"action":"menu","tab":3,"path":[" ",""]})", std::nullopt},
      {R"({"action":"menu","tab":3,"path":"File"})", std::nullopt},
      {R"({"action":"menu","app":"  "})", std::nullopt},
      {R"({"action":"set_value","tab":1,"element":"e4","value":""})", R{R::SetValue{1, "e4", ""}}},
      {R"({"action":"set_value","tab":1,"element":" e4","value":"x"})", R{R::SetValue{1, " e4", "x"}}},
      {R"({"action":"set_value","tab":1,"element":"e4"})", std::nullopt},
      {R"({"action":"set_value","tab":1,"element":"","value":"x"})", std::nullopt},
      {R"({"action":"press","tab":1,"element":""})", std::nullopt},
      {R"({"action":"press","tab":1,"element":"e2","app":"Notes"})", R{R::Press{1, "e2"}}},
      {R"({"action":"focus","tab":0})", R{R::Focus{0}}},
      {R"({"action":"text","tab":2})", R{R::Text{2, std::nullopt}}},
      {R"({"action":"zoom","tab":2})", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ax(c.message), c.reads) << c.message;

  const auto changes = [](const char* message) { return std::get<R::Changes>(ax(message)->value); };
  EXPECT_EQ(changes(R"({"action":"changes","tab":1,"since":-5})").since, 0);
  EXPECT_EQ(changes(R"({"action":"changes","tab":1,"since":7})").since, 7);
  EXPECT_FALSE(changes(R"({"action":"changes","tab":1,"effectImage":false})").effect.contains(AXEffectAsk::image));
  EXPECT_FALSE(changes(R"({"action":"changes","tab":1,"effectImage":"yes"})").effect.contains(AXEffectAsk::image));
  const auto kept = changes(R"({"action":"changes","tab":1,"tree":false,"consume":false})");
  EXPECT_FALSE(kept.tree);
  EXPECT_FALSE(kept.consume);
}
