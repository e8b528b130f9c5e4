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
