#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <set>
#include <string>
#include <vector>

#include "CorvaneCore/Access/AXElementInfo.h"
#include "CorvaneCore/Access/AXResult.h"
#include "../JsonTestObjects.h"

using namespace corvane;
using test::obj;

namespace {

std::set<std::string> axElementKeys(const boost::json::object& o) {
  std::set<std::string> keys;
  for (const auto& kv : o) keys.emplace(kv.key());
  return keys;
}

AXElementInfo axElementPlain() {
  return AXElementInfo("e1", std::nullopt, "AXGroup", std::nullopt, std::nullopt, std::nullopt, std::nullopt, true,
                       false, std::nullopt, AXFrame{0.25, 0.5, 0.5, 0.25}, {}, false);
}

}  // namespace

TEST(AXElementInfo, FrameCentreAndWireKeys) {
  AXFrame f{0.25, 0.5, 0.5, 0.25};
  EXPECT_EQ(f.centerX(), 0.5);
  EXPECT_EQ(f.centerY(), 0.625);
  EXPECT_EQ(f.json(), obj(R"({"x":0.25,"y":0.5,"w":0.5,"h":0.25})"));
}

TEST(AXElementInfo, GoldenJson) {
  AXElementInfo full("e7", 3, "AXButton", "AXCloseButton", "Close", "1", "close the window", false, true, true,
                     AXFrame{0.5, 0.125, 0.25, 0.0625}, {"AXPress", "AXShowMenu"}, true);
  AXElementInfo unselected = axElementPlain();
  unselected.selected = false;

  struct Case {
    const char* name;
    boost::json::object written;
    const char* golden;
  } cases[] = {
      {"six keys", axElementPlain().json(),
       R"({"id":"e1","role":"AXGroup","enabled":true,"focused":false,
           "frame":{"x":0.25,"y":0.5,"w":0.5,"h":0.25},"actions":[]})"},
      {"every field", full.json(),
       R"({"id":"e7","mark":3,"role":"AXButton","subrole":"AXCloseButton","title":"Close","value":"1",
           "description":"close the window","enabled":false,"focused":true,"selected":true,
           "frame":{"x":0.5,"y":0.125,"w":0.25,"h":0.0625},"actions":["AXPress","AXShowMenu"],"settable":true})"},
      {"selected false is written", unselected.json(),
       R"({"id":"e1","role":"AXGroup","enabled":true,"focused":false,"selected":false,
           "frame":{"x":0.25,"y":0.5,"w":0.5,"h":0.25},"actions":[]})"},
      {"settable dropped again", full.withSettable(false).json(),
       R"({"id":"e7","mark":3,"role":"AXButton","subrole":"AXCloseButton","title":"Close","value":"1",
           "description":"close the window","enabled":false,"focused":true,"selected":true,
           "frame":{"x":0.5,"y":0.125,"w":0.25,"h":0.0625},"actions":["AXPress","AXShowMenu"]})"},
      {"focus without tab and role", AXFocusInfo{std::nullopt, std::nullopt, true, false}.json(),
       R"({"ok":true,"action":"focus","editable":true,"editingText":false})"},
      {"focus with tab and role", AXFocusInfo{4, "AXTextArea", true, true}.json(),
       R"({"ok":true,"action":"focus","editable":true,"editingText":true,"tab":4,"role":"AXTextArea"})"},
      {"text item", AXTextItem{"Total", AXFrame{0.125, 0.25, 0.5, 0.0625}, 0.75}.json(),
       R"({"text":"Total","frame":{"x":0.125,"y":0.25,"w":0.5,"h":0.0625},"confidence":0.75})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.written, obj(c.golden)) << c.name;

  EXPECT_EQ(axElementKeys(axElementPlain().json()),
            (std::set<std::string>{"id", "role", "enabled", "focused", "frame", "actions"}));
}

TEST(AXElementInfo, SettableIsOnlyTrueOrAbsent) {
  auto plain = axElementPlain();
  EXPECT_EQ(plain.settable, std::nullopt);
  EXPECT_FALSE(plain.isSettable());
  auto settable = plain.withSettable(true);
  EXPECT_EQ(settable.settable, true);
  EXPECT_TRUE(settable.isSettable());
  auto cleared = settable.withSettable(false);
  EXPECT_EQ(cleared.settable, std::nullopt);
  EXPECT_FALSE(cleared.isSettable());
  EXPECT_EQ(cleared, plain);  // nothing else moved
  // Even a hand-stored false never reaches the wire.
  plain.settable = false;
  EXPECT_FALSE(plain.json().contains("settable"));
  EXPECT_FALSE(plain.isSettable());
}

TEST(AXElementInfo, ReadsBackEveryElementItWrites) {
  std::vector<AXElementInfo> elements{
      axElementPlain(),
      AXElementInfo("e7", 3, "AXButton", "AXCloseButton", "Close", "", "", false, true, true,
                    AXFrame{0.5, 0.125, 0.25, 0.0625}, {"AXPress", "AXShowMenu"}, true),
      AXElementInfo("e2", 0, "AXTextField", std::nullopt, "Ünïcødé ✓", "line\nbreak", std::nullopt, true, true, false,
                    AXFrame{0, 0, 1, 1}, {"AXConfirm"}, false),
      AXElementInfo("", -5, "", std::nullopt, std::nullopt, std::nullopt, std::nullopt, false, false, std::nullopt,
                    AXFrame{-0.5, 1e-9, 3, 123456.789}, {}, true),
  };
  for (const auto& e : elements) {
    auto direct = AXElementInfo::from(e.json());
    ASSERT_TRUE(direct) << e.id;
    EXPECT_EQ(*direct, e) << e.id;
    // Through the wire's own text as well.
    auto viaWire = AXElementInfo::from(boost::json::value(test::wire(e.json())));
    ASSERT_TRUE(viaWire) << e.id;
    EXPECT_EQ(*viaWire, e) << e.id;
  }
}

TEST(AXElementInfo, ReadingBadOrLenientDictionaries) {
  const std::string frame = R"("frame":{"x":0.25,"y":0.5,"w":0.5,"h":0.25})";
  auto read = [&](const std::string& rest) { return AXElementInfo::from(obj("{" + rest + "}")); };
  const std::string base = R"("id":"e1","role":"AXButton",)" + frame;

  struct Refused {
    const char* name;
    std::string text;
  } refused[] = {
      {"frame without h", R"("id":"e1","role":"AXButton","frame":{"x":0,"y":0,"w":1})"},
      {"x as text", R"("id":"e1","role":"AXButton","frame":{"x":"0","y":0,"w":1,"h":1})"},
      {"x as a flag", R"("id":"e1","role":"AXButton","frame":{"x":true,"y":0,"w":1,"h":1})"},
      {"frame as a list", R"("id":"e1","role":"AXButton","frame":[0,0,1,1])"},
      {"id as a number", R"("id":1,"role":"AXButton",)" + frame},
      {"role missing", R"("id":"e1",)" + frame},
      {"frame missing", R"("id":"e1","role":"AXButton")"},
  };
  for (const auto& r : refused) EXPECT_FALSE(read(r.text)) << r.name;
  EXPECT_FALSE(AXElementInfo::from(boost::json::value("e1")));

  auto integers = read(R"("id":"e1","role":"AXButton","frame":{"x":0,"y":0,"w":1,"h":1})");
  ASSERT_TRUE(integers);
  EXPECT_EQ(integers->frame, (AXFrame{0, 0, 1, 1}));

  auto defaults = read(base);
  ASSERT_TRUE(defaults);
  EXPECT_TRUE(defaults->enabled);
  EXPECT_FALSE(defaults->focused);
  EXPECT_EQ(defaults->selected, std::nullopt);
  EXPECT_EQ(defaults->mark, std::nullopt);
  EXPECT_TRUE(defaults->actions.empty());
  EXPECT_EQ(defaults->settable, std::nullopt);

  struct Lenient {
    const char* name;
    std::string extra;
    AXElementInfo expected;
  };
  auto with = [&](auto change) {
    AXElementInfo e = *defaults;
    change(e);
    return e;
  };
  Lenient lenient[] = {
      {"enabled as text", R"("enabled":"yes")", *defaults},
      {"enabled false", R"("enabled":false)", with([](AXElementInfo& e) { e.enabled = false; })},
      {"focused as a number", R"("focused":1)", *defaults},
      {"fractional mark", R"("mark":2.5)", *defaults},
      {"mark as text", R"("mark":"3")", *defaults},
      {"mark as a flag", R"("mark":true)", *defaults},
      {"whole mark", R"("mark":4)", with([](AXElementInfo& e) { e.mark = 4; })},
      {"settable false", R"("settable":false)", *defaults},
      {"settable as a number", R"("settable":1)", *defaults},
      {"settable true", R"("settable":true)", with([](AXElementInfo& e) { e.settable = true; })},
      {"actions with a number", R"("actions":["AXPress",3])", *defaults},
      {"actions as text", R"("actions":"AXPress")", *defaults},
      {"selected as text", R"("selected":"true")", *defaults},
      {"selected false", R"("selected":false)", with([](AXElementInfo& e) { e.selected = false; })},
      {"title as a number", R"("title":5)", *defaults},
      {"unknown keys", R"("width":3,"children":[])", *defaults},
  };
  for (const auto& l : lenient) {
    auto e = read(base + "," + l.extra);
    ASSERT_TRUE(e) << l.name;
    EXPECT_EQ(*e, l.expected) << l.name;
  }
}

TEST(AXElementInfo, SnapshotAnswers) {
  AXSnapshotInfo empty{2, {}, false, 17};
  EXPECT_EQ(AXResult{empty}.json(),
            obj(R"({"ok":true,"action":"snapshot","tab":2,"items":[],"truncated":false,"seq":17})"));
  AXSnapshotInfo some{0, {axElementPlain()}, true, 0};
  auto o = AXResult{some}.json();
  EXPECT_EQ(axElementKeys(o), (std::set<std::string>{"ok", "action", "tab", "items", "truncated", "seq"}));
  EXPECT_EQ(o.at("items").as_array().at(0).as_object(), axElementPlain().json());
  EXPECT_EQ(o.at("truncated"), true);
}
