// The recipe catalogue: reading entries with their defaults and type rules,
// the order by app and name, grouping, and removing by name.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <thread>

#include "CorvaneEngine/Rodazi/Judge.h"
#include "CorvaneEngine/Rodazi/RecipeCatalog.h"
#include "JudgeTestKit.h"

namespace corvane {
namespace {

using judge_test::Scratch;
using Outcome = RecipeCatalog::Removal::Outcome;

std::vector<std::string> recipeNames(const std::vector<Recipe>& recipes) {
  std::vector<std::string> out;
  for (const auto& r : recipes) out.push_back(r.app + "/" + r.name);
  return out;
}

TEST(RecipeCatalog, UnreadableFilesLoadEmpty) {
  Scratch s;
  struct Row {
    const char* what;
    std::optional<std::string> text;  // nothing: no file
  };
  for (const Row& row : {Row{"missing", std::nullopt}, Row{"object", "{}"}, Row{"not json", "[{\"name\":"},
                         Row{"empty", ""}, Row{"number", "5"}}) {
    auto file = s.dir / "recipes.json";
    std::filesystem::remove(file);
    if (row.text) s.put("recipes.json", *row.text);
    EXPECT_TRUE(RecipeCatalog::load(file).empty()) << row.what;
  }
}

TEST(RecipeCatalog, EntriesThatDoNotDecodeAreSkipped) {
  Scratch s;
  auto file = s.put("recipes.json", R"([
    {"name":"good","app":"Notes","script":"tell app"},
    7,
    {"name":"noscript","app":"Notes"},
    {"name":"badUses","app":"Notes","script":"x","uses":"3"},
    {"name":"badArg","app":"Notes","script":"x","args":[{"description":"no name"}]},
    {"name":"badCriteria","app":"Notes","script":"x","args":[{"name":"a","criteria":["ok",3]}]},
    {"name":"badLast","app":"Notes","script":"x","last_used":"yesterday"},
    {"name":"badFlag","app":"Notes","script":"x","verified":1}
  ])");
  EXPECT_EQ(recipeNames(RecipeCatalog::load(file)), std::vector<std::string>{"Notes/good"});
}

TEST(RecipeCatalog, MissingAndNullKeysTakeTheirDefaults) {
  Scratch s;
  auto file = s.put("recipes.json", R"([{"name":"n","app":"A","script":"s","description":null,
    "args":[{"name":"to"},{"name":"body","default":"hi","kind":null,"criteria":null}],"extra":{"x":1}}])");
  auto recipes = RecipeCatalog::load(file);
  ASSERT_EQ(recipes.size(), 1u);
  const auto& r = recipes[0];
  EXPECT_EQ(r.description, "");
  EXPECT_FALSE(r.verified);
  EXPECT_FALSE(r.destructive);
  EXPECT_EQ(r.uses, 0);
  EXPECT_EQ(r.created, 0);
  EXPECT_FALSE(r.lastUsed);
  EXPECT_EQ(r.source, "rodazi");
  EXPECT_FALSE(r.isOwners());
  ASSERT_EQ(r.args.size(), 2u);
  EXPECT_EQ(r.args[0].kind, "text");
  EXPECT_EQ(r.args[0].description, "");
  EXPECT_FALSE(r.args[0].defaultValue);
  EXPECT_EQ(r.args[1].kind, "text");
  EXPECT_EQ(r.args[1].defaultValue, "hi");
  EXPECT_EQ(r.signature(), "n(to, body?)");
  EXPECT_EQ(r.id(), "n");
}

TEST(RecipeCatalog, FullEntryAndItsJSON) {
  Scratch s;
  auto file = s.put("recipes.json", R"([{"name":"send_note","app":"Notes","script":"s","description":"d",
    "args":[{"name":"to","description":"who","kind":"contact","criteria":["known"],"example":"Ana"}],
    "verified":true,"destructive":true,"uses":4,"created":12.5,"last_used":1700000000.25,"source":"owner"}])");
  auto recipes = RecipeCatalog::load(file);
  ASSERT_EQ(recipes.size(), 1u);
  const auto& r = recipes[0];
  EXPECT_TRUE(r.isOwners());
  EXPECT_EQ(r.uses, 4);
  EXPECT_EQ(r.created, 12.5);
  EXPECT_EQ(r.lastUsed, 1700000000.25);
  EXPECT_EQ(r.signature(), "send_note(to)");
  EXPECT_EQ(r.args[0], (Recipe::Arg{"to", "who", "contact", {"known"}, std::nullopt, "Ana"}));
  // The encoded form decodes to the same recipe; "last_used" only when present.
  EXPECT_EQ(Recipe::decode(r.json()), r);
  auto without = r;
  without.lastUsed.reset();
  EXPECT_FALSE(without.json().contains("last_used"));
  EXPECT_EQ(Recipe{.name = "x"}.signature(), "x()");
  EXPECT_FALSE(Recipe{.source = "Owner"}.isOwners());
}

TEST(RecipeCatalog, OrderByLoweredAppThenNameAndGroups) {
  Scratch s;
  auto file = s.put("recipes.json", R"([
    {"name":"b","app":"mail","script":"s"},
    {"name":"z","app":"Calendar","script":"s"},
    {"name":"a","app":"Mail","script":"s"},
    {"name":"B","app":"mail","script":"s"},
    {"name":"a","app":"Mail","script":"second"},
    {"name":"é","app":"Émile","script":"s"},
    {"name":"e","app":"émile","script":"s"}
  ])");
  auto recipes = RecipeCatalog::load(file);
  EXPECT_EQ(recipeNames(recipes),
            (std::vector<std::string>{"Calendar/z", "mail/B", "Mail/a", "Mail/a", "mail/b", "émile/e", "Émile/é"}));
  EXPECT_EQ(recipes[3].script, "second");  // equal keys keep their file order
  auto groups = RecipeCatalog::grouped(recipes);
  std::vector<std::string> apps;
  for (const auto& g : groups) apps.push_back(g.app + ":" + std::to_string(g.recipes.size()));
  EXPECT_EQ(apps, (std::vector<std::string>{"Calendar:1", "mail:2", "Mail:2", "émile:1", "Émile:1"}));
  EXPECT_TRUE(RecipeCatalog::grouped({}).empty());
}

// One app spelt composed ("Caf\u00e9") and decomposed ("Cafe\u0301") is one app: its recipes go
// by name, wherever each spelling sits in the file.
TEST(RecipeCatalog, CanonicallyEqualAppsAreOrderedByName) {
  Scratch s;
  const std::string composed = "Caf\xc3\xa9", decomposed = "Cafe\xcc\x81";
  auto file = s.put("recipes.json", "[{\"name\":\"c\",\"app\":\"" + composed +
                                        "\",\"script\":\"s\"},{\"name\":\"b\",\"app\":\"" + decomposed +
                                        "\",\"script\":\"s\"},{\"name\":\"a\",\"app\":\"" + composed +
                                        "\",\"script\":\"s\"},{\"name\":\"d\",\"app\":\"Books\",\"script\":\"s\"}]");
  std::vector<std::string> names;
  for (const auto& r : RecipeCatalog::load(file)) names.push_back(r.name);
  EXPECT_EQ(names, (std::vector<std::string>{"d", "a", "b", "c"}));
}

TEST(RecipeCatalog, RemoveByNameKeepsEverythingElse) {
  Scratch s;
  auto file = s.put("recipes.json", R"([
    {"name":"x","app":"A","script":"1"},
    {"name":"X","app":"A","script":"2","zz_extra":[1,2],"last_used":null,"nested":{"gone":null,"n":[null]}},
    "loose",
    null,
    {"app":"noname"},
    {"name":5},
    {"name":"x","app":"B","script":"3"}
  ])");
  EXPECT_EQ(RecipeCatalog::remove("x", file).outcome, Outcome::removed);
  auto text = Scratch::read(file);
  auto kept = boost::json::parse(text).as_array();
  ASSERT_EQ(kept.size(), 5u);
  EXPECT_EQ(kept[0].as_object().at("name"), "X");
  EXPECT_EQ(kept[0].as_object().at("zz_extra"), boost::json::parse("[1,2]"));
  // Null members stay as they were read, nested ones included.
  EXPECT_EQ(kept[0].as_object().at("last_used"), nullptr);
  EXPECT_EQ(kept[0].as_object().at("nested"), boost::json::parse(R"({"gone":null,"n":[null]})"));
  EXPECT_EQ(kept[1], "loose");
  EXPECT_EQ(kept[2], nullptr);
  EXPECT_EQ(kept[4].as_object().at("name"), 5);
  // Pretty and sorted: the first object's keys appear in order, one per line.
  auto app = text.find("\"app\""), name = text.find("\"name\""), extra = text.find("\"zz_extra\"");
  EXPECT_LT(app, name);
  EXPECT_LT(name, extra);
  EXPECT_NE(text.find('\n'), std::string::npos);
  EXPECT_EQ(recipeNames(RecipeCatalog::load(file)), std::vector<std::string>{"A/X"});
}

TEST(RecipeCatalog, RemoveNothingOrAFailure) {
  Scratch s;
  auto missing = s.dir / "none.json";
  EXPECT_EQ(RecipeCatalog::remove("x", missing).outcome, Outcome::nothing);
  EXPECT_FALSE(std::filesystem::exists(missing));

  for (std::string text : {std::string("{}"), std::string(R"([{"name":"y","app":"A","script":"s"}])")}) {
    auto file = s.put("r.json", text);
    auto before = std::filesystem::last_write_time(file);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(RecipeCatalog::remove("x", file).outcome, Outcome::nothing) << text;
    EXPECT_EQ(Scratch::read(file), text);
    EXPECT_EQ(std::filesystem::last_write_time(file), before);
  }

  auto broken = s.put("broken.json", "[{\"name\":\"x\"");
  auto removal = RecipeCatalog::remove("x", broken);
  EXPECT_EQ(removal.outcome, Outcome::failed);
  EXPECT_FALSE(removal.failure.empty());
  EXPECT_EQ(Scratch::read(broken), "[{\"name\":\"x\"");

  // The rewrite's failure reaches the caller: the folder refuses the temporary file.
  if (::geteuid() != 0) {
    auto folder = s.dir / "locked";
    std::filesystem::create_directory(folder);
    auto file = folder / "recipes.json";
    std::ofstream(file) << R"([{"name":"x","app":"A","script":"s"}])";
    std::filesystem::permissions(folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    auto r = RecipeCatalog::remove("x", file);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    EXPECT_EQ(r.outcome, Outcome::failed);
    EXPECT_FALSE(r.failure.empty());
    EXPECT_EQ(RecipeCatalog::load(file).size(), 1u);
  }
}

TEST(JudgeOptions, RecipesFirstThenTheFixedRoutes) {
  EXPECT_EQ(JudgeOptions::all({}), JudgeOptions::fixed());
  std::vector<std::string> keys;
  for (const auto& o : JudgeOptions::fixed()) keys.push_back(o.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"calendar", "reminders", "menus", "screenshot", "script", "window",
                                            "conversation"}));
  auto all = JudgeOptions::all({Recipe{.name = "A", .description = "does a"}, Recipe{.name = "B"}});
  ASSERT_EQ(all.size(), 9u);
  EXPECT_EQ(all[0], (JudgeOption{"A", "does a"}));
  EXPECT_EQ(all[1], (JudgeOption{"B", ""}));
  EXPECT_EQ(all[2].key, "calendar");
}

TEST(JudgeVerdict, AbsentAndZeroConfidenceDiffer) {
  auto a = judge_test::verdictOf("menus", "jev", false, std::nullopt);
  auto b = judge_test::verdictOf("menus", "jev", false, 0.0);
  EXPECT_NE(a, b);
  EXPECT_EQ(a, judge_test::verdictOf("menus", "jev", false, std::nullopt));
  EXPECT_EQ(b.turnInfo("4"), (JudgeTurnInfo{"4", "menus", 0.0, false, false, 3, "jev"}));
}

}  // namespace
}  // namespace corvane
