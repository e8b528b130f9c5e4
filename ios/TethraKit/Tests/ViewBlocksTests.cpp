// The structured answer's page: what the lenient reader keeps, drops and
// trims, block by block and element by element.
#include <gtest/gtest.h>

#include "TethraKit/ViewBlock.h"

namespace view_blocks_tests {

using namespace tethra;
using B = ViewBlock;

namespace {
std::vector<ViewBlock> page(std::string_view json) { return ViewBlocks::decode(json); }
std::vector<std::string> types(std::string_view json) {
  std::vector<std::string> out;
  for (const auto& b : page(json)) out.emplace_back(b.type());
  return out;
}
template <class T>
T only(std::string_view json) {
  auto p = page(json);
  EXPECT_EQ(p.size(), 1u) << json;
  if (p.size() != 1 || !p[0].as<T>()) {
    ADD_FAILURE() << "not the one block expected: " << json;
    return T{};
  }
  return *p[0].as<T>();
}
}  // namespace

TEST(ViewBlocks, PagesThatAreNotArraysOfObjectsAreEmpty) {
  for (const char* text : {"", "null", "{}", R"({"type":"lead","text":"x"})", R"([{"type":"lead","text":"a"},"b"])",
                           "[1]", "[{\"type\":\"lead\",\"text\":\"a\"}", "\"[]\"", "[]", "[null]"})
    EXPECT_TRUE(page(text).empty()) << text;
}

TEST(ViewBlocks, BlocksWithABadTypeAreDroppedAndTheRestKeepOrder) {
  EXPECT_EQ(types(R"([{"type":"section","title":"A"},{"text":"no type"},{"type":"Lead","text":"x"},
                      {"type":" lead","text":"x"},{"type":"chart","text":"x"},{"type":7},
                      {"type":"note","text":"n"},{"type":"section","title":"A"}])"),
            (std::vector<std::string>{"section", "note", "section"}));
}

TEST(ViewBlocks, TextsAreTrimmedAndBlankOrNonStringTextsAreAbsent) {
  EXPECT_TRUE(page(R"([{"type":"lead","text":" \n\t "}])").empty());
  EXPECT_TRUE(page(R"([{"type":"lead","text":5}])").empty());
  EXPECT_EQ(only<B::Lead>(R"([{"type":"lead","text":"  Hello\n"}])").text, "Hello");
  // Unicode white space counts: a no-break space and an ideographic space.
  EXPECT_EQ(only<B::Lead>("[{\"type\":\"lead\",\"text\":\"\xC2\xA0Hi\xE3\x80\x80\"}]").text, "Hi");
  EXPECT_TRUE(page(R"([{"type":"stats","items":[{"value":42}]}])").empty());
  auto stats = only<B::Stats>(R"([{"type":"stats","items":[{"value":"42","unit":"   ","label":true},{"unit":"x"}]}])");
  ASSERT_EQ(stats.items.size(), 1u);
  EXPECT_EQ(stats.items[0], (ViewStat{"42", std::nullopt, std::nullopt, ViewTone::neutral}));
}

TEST(ViewBlocks, TonesAreExactWireTextsElseNeutral) {
  struct Case {
    const char* tone;
    ViewTone expected;
  } cases[] = {{R"("positive")", ViewTone::positive}, {R"("caution")", ViewTone::caution},
               {R"("accent")", ViewTone::accent},     {R"("Positive")", ViewTone::neutral},
               {R"(" accent")", ViewTone::neutral},   {R"("great")", ViewTone::neutral},
               {"1", ViewTone::neutral},              {"null", ViewTone::neutral}};
  for (const auto& c : cases) {
    auto list = only<B::List>(std::string(R"([{"type":"list","items":[{"title":"t","tone":)") + c.tone + "}]}]");
    ASSERT_EQ(list.items.size(), 1u);
    EXPECT_EQ(list.items[0].tone, c.expected) << c.tone;
  }
  EXPECT_EQ(ViewTones::fromRawValue("neutral"), ViewTone::neutral);
  EXPECT_FALSE(ViewTones::fromRawValue("Neutral"));
}

TEST(ViewBlocks, ListStepsTilesAndSuggestionsReadTheirElements) {
  auto list = only<B::List>(R"([{"type":"list","items":[{"title":" Wi-Fi ","subtitle":"home","value":"on",
      "icon":"wifi","tone":"positive","badge":"new"},{"subtitle":"no title"}]}])");
  ASSERT_EQ(list.items.size(), 1u);
  EXPECT_EQ(list.items[0], (ViewRow{"Wi-Fi", "home", "on", "wifi", ViewTone::positive, "new"}));

  auto steps = only<B::Steps>(R"([{"type":"steps","items":[{"title":"a"},{"title":"b","done":"true"},
      {"title":"c","done":true,"detail":" d "},{"title":"e","done":1}]}])");
  ASSERT_EQ(steps.items.size(), 4u);
  EXPECT_EQ(std::vector<bool>({steps.items[0].done, steps.items[1].done, steps.items[2].done, steps.items[3].done}),
            (std::vector<bool>{false, false, true, false}));
  EXPECT_EQ(steps.items[2].detail, "d");

  auto tiles = only<B::Tiles>(R"([{"type":"tiles","items":[{"title":"T","icon":"star"}]}])");
  EXPECT_EQ(tiles.items, (std::vector<ViewTile>{{"T", std::nullopt, "star"}}));

  EXPECT_TRUE(page(R"([{"type":"suggestions","items":["Do it","Again"]}])").empty());
  EXPECT_TRUE(page(R"([{"type":"suggestions","items":[{"text":"ok"},"bare"]}])").empty());
  EXPECT_TRUE(page(R"([{"type":"suggestions","items":{"text":"ok"}}])").empty());
  EXPECT_EQ(only<B::Suggestions>(R"([{"type":"suggestions","items":[{"text":" Do it "},{"text":""},{"text":"Again"}]}])")
                .items,
            (std::vector<std::string>{"Do it", "Again"}));
  EXPECT_TRUE(page(R"([{"type":"tiles","items":[]}])").empty());
}

TEST(ViewBlocks, SectionAndNoteNeedTheirText) {
  EXPECT_EQ(only<B::Section>(R"([{"type":"section","title":"Plan","icon":" "}])"), (B::Section{"Plan", std::nullopt}));
  EXPECT_TRUE(page(R"([{"type":"section","icon":"x"}])").empty());
  EXPECT_EQ(only<B::Note>(R"([{"type":"note","text":"Careful","title":"Heads up","tone":"caution"}])"),
            (B::Note{"Heads up", "Careful", ViewTone::caution}));
  EXPECT_TRUE(page(R"([{"type":"note","title":"only a title"}])").empty());
}

TEST(ViewBlocks, CompareKeepsOnlyRowsThatFillTheColumns) {
  // One usable column: dropped, however good the rows.
  EXPECT_TRUE(page(R"([{"type":"compare","columns":[{"title":"A"},{"subtitle":"no title"}],
      "rows":[{"label":"x","cells":[{"text":"1"}]}]}])").empty());
  auto table = only<B::Compare>(R"([{"type":"compare",
      "columns":[{"title":"A"},{"title":"B","subtitle":"b"},{"title":"C"}],
      "rows":[{"label":"two","cells":[{"text":"1"},{"text":"2"}]},
              {"label":"four","cells":[{"text":"1"},{"text":"2"},{"text":"3"},{"text":"4"}]},
              {"label":"short","cells":[{"text":"1"},{"text":" "},{"text":"3"}]},
              {"label":"hole","cells":[{"text":"1"},{"text":" "},{"text":"3"},{"text":"4"}]},
              {"label":"three","cells":[{"text":"1","score":-2},{"text":"2","score":9,"tone":"positive"},{"text":"3","score":3}]},
              {"cells":[{"text":"1"},{"text":"2"},{"text":"3"}]},
              {"label":"odd","cells":[{"text":"1","score":2.5},{"text":"2","score":"4"},{"text":"3","score":4.0}]}]}])");
  ASSERT_EQ(table.columns.size(), 3u);
  EXPECT_EQ(table.columns[1], (ViewColumn{"B", "b"}));
  ASSERT_EQ(table.rows.size(), 3u);
  // A row whose blank cell is skipped ends up filling the table: it stays, with the cells it has.
  EXPECT_EQ(table.rows[0].label, "hole");
  EXPECT_EQ(table.rows[1].label, "three");
  EXPECT_EQ(table.rows[1].cells[0].score, 0);
  EXPECT_EQ(table.rows[1].cells[1].score, 5);
  EXPECT_EQ(table.rows[1].cells[1].tone, ViewTone::positive);
  EXPECT_EQ(table.rows[1].cells[2].score, 3);
  EXPECT_EQ(table.rows[2].cells[0].score, std::nullopt);
  EXPECT_EQ(table.rows[2].cells[1].score, std::nullopt);
  EXPECT_EQ(table.rows[2].cells[2].score, 4);
  // No row left: no block.
  EXPECT_TRUE(page(R"([{"type":"compare","columns":[{"title":"A"},{"title":"B"}],
      "rows":[{"label":"x","cells":[{"text":"1"}]}]}])").empty());
}

TEST(ViewBlocks, LeadIsTheFirstLeadAnywhereOnThePage) {
  EXPECT_EQ(ViewBlocks::lead(R"([{"type":"section","title":"S"},{"type":"lead","text":"second"},
                                 {"type":"lead","text":"third"}])"),
            "second");
  EXPECT_FALSE(ViewBlocks::lead(R"([{"type":"section","title":"S"}])"));
  EXPECT_FALSE(ViewBlocks::lead("not json"));
}

TEST(ViewBlocks, PlainTextShowsEveryBlock) {
  auto text = ViewBlocks::plainText(page(R"([{"type":"lead","text":"Three options."},
      {"type":"stats","items":[{"value":"42","unit":"ms","label":"Ping","tone":"positive"}]},
      {"type":"steps","items":[{"title":"Plug in","done":true},{"title":"Wait"}]},
      {"type":"suggestions","items":[{"text":"Compare prices"}]}])"));
  EXPECT_EQ(text,
            "Three options.\n  Ping: 42 ms (positive)\n  [x] Plug in\n  [ ] Wait\n  > Compare prices\n");
}

}  // namespace view_blocks_tests
