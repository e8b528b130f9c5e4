#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "CorvaneEngine/Rodazi/SimpleYAML.h"
#include "CorvaneEngine/Rodazi/SkillCatalog.h"
#include "Support/FailingReaddir.h"

using namespace corvane;
namespace fs = std::filesystem;

namespace {

class SkillFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("vorn-skills-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root);
  }
  void TearDown() override { fs::remove_all(root); }
  void skill(const std::string& folder, const std::string& text) {
    fs::create_directories(root / folder);
    std::ofstream(root / folder / "SKILL.md", std::ios::binary) << text;
  }
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const auto& s : SkillCatalog::load(root)) out.push_back(s.name);
    return out;
  }
  fs::path root;
};

using Map = std::map<std::string, std::string>;

}  // namespace

TEST(SimpleYAML, Unquote) {
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {R"("plain")", "plain"},       {R"("say \"hi\"")", R"(say "hi")"}, {R"('it\"s')", R"(it\"s)"},
      {R"(")", R"(")"},              {R"("")", ""},                      {R"("open)", R"("open)"},
      {R"('mixed")", R"('mixed")"}, {"bare", "bare"},                   {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(SimpleYAML::unquote(c.text), c.want) << c.text;
}

TEST(SkillCatalogFrontmatter, LineRules) {
  struct Case {
    const char* what;
    std::string text;
    Map want;
  } cases[] = {
      {"plain", "---\nname: notes\ndescription: Reads notes\n---\nbody: no", {{"name", "notes"}, {"description", "Reads notes"}}},
      {"colon in a value", "---\ndescription: meet at 10:30\n---\n", {{"description", "meet at 10:30"}}},
      {"trimmed fences", "  ---\t\nname: x\n --- \nname: y", {{"name", "x"}}},
      {"no closing line", "---\nname: x\nversion: 2", {{"name", "x"}, {"version", "2"}}},
      {"later key wins", "---\nname: a\nname: \"b \\\"c\\\"\"\n---", {{"name", "b \"c\""}}},
      {"indented line is its own key", "---\ndescription: >\n  more: text\n---", {{"description", ">"}, {"more", "text"}}},
      {"empty key and no colon ignored", "---\n: x\njust words\nname: n\n---", {{"name", "n"}}},
      {"CRLF lines", "---\r\nname: x\r\n---\r\n", {{"name", "x"}}},
      {"CR lines", "---\rname: x\r---\rname: y", {{"name", "x"}}},
      {"vertical tab and form feed", "---\vname: x\fdescription: d\n---", {{"name", "x"}, {"description", "d"}}},
      {"next line", "---\u0085name: x\u0085---\u0085name: y", {{"name", "x"}}},
      {"line and paragraph separators", "---\u2028name: x\u2029---\u2028name: y", {{"name", "x"}}},
      {"spaces of other kinds trimmed", "---\u00a0\nname:\u3000x\t\n\t---", {{"name", "x"}}},
      {"blank first line", "\n---\nname: x\n---", {}},
      {"text before the fence", "Intro\n---\nname: x\n---", {}},
      {"empty text", "", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(SkillCatalog::frontmatter(c.text), c.want) << c.what;
}

TEST_F(SkillFolder, LoadsSortsAndSkips) {
  skill("zeta", "---\nname: Zeta\nversion: 2\n---\n");
  skill("alpha", "---\nname: alpha\ndescription: \"first: letters\"\n---\n");
  skill("plain", "No front matter here.");
  skill(".staging", "---\nname: hidden\n---\n");
  skill("broken", "---\nname: \xFF\xFE\n---\n");
  fs::create_directories(root / "empty");
  std::ofstream(root / "loose.md") << "---\nname: loose\n---\n";
  skill("twin-b", "---\nname: twin\ndescription: b\n---\n");
  skill("twin-a", "---\nname: twin\ndescription: a\n---\n");

  auto skills = SkillCatalog::load(root);
  ASSERT_EQ(names(), (std::vector<std::string>{"Zeta", "alpha", "plain", "twin", "twin"}));
  EXPECT_EQ(skills[0].version, std::optional<std::string>("2"));
  EXPECT_EQ(skills[0].file, root / "zeta" / "SKILL.md");
  EXPECT_EQ(skills[0].directory(), root / "zeta");
  EXPECT_EQ(skills[1].description, "first: letters");
  EXPECT_EQ(skills[1].version, std::nullopt);
  EXPECT_EQ(skills[2].description, "");
  // Equal names keep the folder's listing order.
  std::vector<std::string> twinsListed;
  for (const auto& e : fs::directory_iterator(root))
    if (e.path().filename().string().starts_with("twin-")) twinsListed.push_back(e.path().filename().string().substr(5));
  EXPECT_EQ((std::vector<std::string>{skills[3].description, skills[4].description}), twinsListed);
  EXPECT_EQ(skills[2].id(), "plain");
}

// Skills of one name come in the order the folder lists them, not by their folders' names.
TEST_F(SkillFolder, EqualNamesKeepTheFolderListingOrder) {
  for (const char* folder : {"m", "c", "x", "a", "q", "f", "z", "b"}) skill(folder, "---\nname: twin\n---\n");
  std::vector<std::string> listed;
  for (const auto& e : fs::directory_iterator(root)) listed.push_back(e.path().filename().string());
  std::vector<std::string> loaded;
  for (const auto& s : SkillCatalog::load(root)) loaded.push_back(s.directory().filename().string());
  EXPECT_EQ(loaded, listed);
}

TEST_F(SkillFolder, MissingFolderGivesNothing) {
  EXPECT_TRUE(SkillCatalog::load(root / "nope").empty());
  EXPECT_TRUE(SkillCatalog::load(root).empty());
}

// A folder whose listing fails part-way could not be listed: no skill, rather than some shown as
// all that are installed.
TEST_F(SkillFolder, AListingThatFailsPartWayGivesNothing) {
  for (const char* name : {"one", "two", "three"}) skill(name, std::string("---\nname: ") + name + "\n---\n");
  ASSERT_EQ(SkillCatalog::load(root).size(), 3u);
  for (int reads : {0, 3, 5}) {  // ".", "..", the three and the end
    test::failReaddirAfter(reads);
    const auto skills = SkillCatalog::load(root);
    test::failReaddirAfter(-1);
    EXPECT_TRUE(skills.empty()) << reads << ": " << skills.size() << " skills";
  }
}
