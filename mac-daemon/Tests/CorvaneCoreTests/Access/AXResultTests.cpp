#include <gtest/gtest.h>

#include <set>
#include <string>

#include "CorvaneCore/Access/AXResult.h"
#include "../JsonTestObjects.h"

using namespace corvane;
using test::obj;

namespace {
std::set<std::string> axResultKeys(const boost::json::object& o) {
  std::set<std::string> keys;
  for (const auto& kv : o) keys.emplace(kv.key());
  return keys;
}

AXElementInfo axResultElement(const char* id) {
  AXElementInfo e;
  e.id = id;
  e.role = "AXButton";
  e.frame = AXFrame{0.5, 0.25, 0.125, 0.0625};
  return e;
}
}  // namespace

TEST(AXResult, GoldenAnswers) {
  AXMenuItemInfo file{.title = "File", .hasSubmenu = true};
  struct Case {
    const char* name;
    AXResult result;
    const char* golden;
  } cases[] = {
      {"done", AXResult::done("press"), R"({"ok":true,"action":"press"})"},
      {"failure", AXResult::failure("No window for tab 3."), R"({"ok":false,"error":"No window for tab 3."})"},
      {"menus without app", AXResult{AXResult::Menus{{file}, std::nullopt}},
       R"({"ok":true,"action":"menus","items":[{"title":"File","enabled":true,"submenu":true}]})"},
      {"menus with app and no items", AXResult{AXResult::Menus{{}, "Notes"}},
       R"({"ok":true,"action":"menus","items":[],"app":"Notes"})"},
      {"text", AXResult{AXResult::Text{{AXTextItem{"Hi", AXFrame{0.5, 0.5, 0.25, 0.125}, 0.5}}}},
       R"({"ok":true,"action":"text","items":[{"text":"Hi","frame":{"x":0.5,"y":0.5,"w":0.25,"h":0.125},
           "confidence":0.5}]})"},
      {"text without items", AXResult{AXResult::Text{}}, R"({"ok":true,"action":"text","items":[]})"},
      {"focus", AXResult{AXFocusInfo{std::nullopt, "AXTextField", false, false}},
       R"({"ok":true,"action":"focus","editable":false,"editingText":false,"role":"AXTextField"})"},
      {"empty snapshot", AXResult{AXSnapshotInfo{1, {}, false, 9}},
       R"({"ok":true,"action":"snapshot","tab":1,"items":[],"truncated":false,"seq":9})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.result.json(), obj(c.golden)) << c.name;
}

TEST(AXResult, ChangesKeysFollowTreeAndEffect) {
  AXChangesInfo bare;
  bare.tab = 2;
  bare.seq = 40;
  bare.quietMs = 86400000;
  bare.coverage = 0.25;
  bare.changedRects = {AXFrame{0, 0.5, 0.5, 0.5}};
  EXPECT_EQ(AXResult{bare}.json(),
            obj(R"({"ok":true,"action":"changes","tab":2,"seq":40,"quietMs":86400000,"coverage":0.25,
                    "changedRects":[{"x":0.0,"y":0.5,"w":0.5,"h":0.5}],"tree":false})"));

  AXChangesInfo tree = bare;
  tree.tree = true;
  tree.changedRects.clear();
  tree.marksStable = false;
  tree.renumbered = true;
  tree.added = {axResultElement("e9")};
  tree.removed = {"e4"};
  tree.items = {axResultElement("e9")};
  EXPECT_EQ(AXResult{tree}.json(),
            obj(R"({"ok":true,"action":"changes","tab":2,"seq":40,"quietMs":86400000,"coverage":0.25,
                    "changedRects":[],"tree":true,"marksStable":false,"renumbered":true,
                    "added":[{"id":"e9","role":"AXButton","enabled":true,"focused":false,
                              "frame":{"x":0.5,"y":0.25,"w":0.125,"h":0.0625},"actions":[]}],
                    "removed":["e4"],"changed":[],
                    "items":[{"id":"e9","role":"AXButton","enabled":true,"focused":false,
                              "frame":{"x":0.5,"y":0.25,"w":0.125,"h":0.0625},"actions":[]}],
                    "truncated":false})"));

  // An empty comparison still writes all seven tree keys.
  AXChangesInfo emptyTree = bare;
  emptyTree.tree = true;
  const std::set<std::string> always{"ok", "action", "tab", "seq", "quietMs", "coverage", "changedRects", "tree"};
  std::set<std::string> withTree = always;
  withTree.insert({"marksStable", "renumbered", "added", "removed", "changed", "items", "truncated"});
  EXPECT_EQ(axResultKeys(emptyTree.json()), withTree);

  EffectImage::Plan plan{EffectImage::Kind::after, EffectImage::Reason::noBefore, {0, 0, 128, 128}, {128, 128}};
  AXEffect effect(plan, 1000, 800, std::nullopt, {0xFF, 0xD8});
  for (bool withTreeKeys : {false, true}) {
    AXChangesInfo c = withTreeKeys ? emptyTree : bare;
    c.effect = effect;
    auto o = c.json();
    std::set<std::string> expected = withTreeKeys ? withTree : always;
    expected.insert("effect");
    EXPECT_EQ(axResultKeys(o), expected);
    EXPECT_EQ(o.at("effect").as_object(), effect.json());
  }
}
