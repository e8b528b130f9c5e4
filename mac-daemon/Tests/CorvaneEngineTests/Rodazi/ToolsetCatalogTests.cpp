// The toolset catalogue of the runtime's toolsets.json and the worker's "--toolsets" option.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "CorvaneEngine/Rodazi/ToolsetCatalog.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

class ToolsetFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = fs::temp_directory_path() / ("toolsets-" + std::to_string(::getpid()) + "-" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder);
  }
  void TearDown() override { fs::remove_all(folder); }
  fs::path write(const std::string& text) {
    const auto file = folder / "toolsets.json";
    std::ofstream(file, std::ios::trunc) << text;
    return file;
  }
  static std::string entry(const std::string& name) {
    return R"({"name":")" + name + R"(","description":"d )" + name + R"(","tools":["t"],"includes":[]})";
  }
  fs::path folder;
};

TEST_F(ToolsetFiles, VersionFromEitherKey) {
  auto hermes = ToolsetCatalog::load(write(R"({"hermes":"h1","toolsets":[]})"));
  ASSERT_TRUE(hermes) << hermes.error().description;
  EXPECT_EQ(hermes.value().version, "h1");
  auto both = ToolsetCatalog::load(write(R"({"version":"v2","hermes":"h1","toolsets":[]})"));
  ASSERT_TRUE(both);
  EXPECT_EQ(both.value().version, "v2");
  auto nullVersion = ToolsetCatalog::load(write(R"({"version":null,"hermes":"h1","toolsets":[]})"));
  ASSERT_TRUE(nullVersion);
  EXPECT_EQ(nullVersion.value().version, "h1");
}

TEST_F(ToolsetFiles, FilesThatDoNotLoad) {
  EXPECT_FALSE(ToolsetCatalog::load(folder / "missing.json"));
  const char* bad[] = {
      "not json",
      "[]",
      R"({"toolsets":[]})",
      R"({"version":2,"toolsets":[]})",
      R"({"version":"v"})",
      R"({"version":"v","toolsets":[{"name":"a","description":"d","tools":[]}]})",
      R"({"version":"v","toolsets":[{"name":"a","description":"d","tools":[1],"includes":[]}]})",
  };
  for (const char* text : bad) EXPECT_FALSE(ToolsetCatalog::load(write(text))) << text;
}

TEST_F(ToolsetFiles, SortedByNameAndGrouped) {
  auto loaded = ToolsetCatalog::load(write(R"({"version":"v","extra":1,"toolsets":[)" + entry("web") + "," +
                                           entry("coding") + "," + entry("Zed") + "," + entry("vorn") + "," +
                                           entry("spotify") + "," + entry("delegation") + "," + entry("files") +
                                           "]}"));
  ASSERT_TRUE(loaded) << loaded.error().description;
  const auto& catalog = loaded.value();
  std::vector<std::string> names;
  for (const auto& t : catalog.toolsets) names.push_back(t.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Zed", "coding", "delegation", "files", "spotify", "vorn", "web"}));
  EXPECT_EQ(catalog.toolsets[0], (Toolset{"Zed", "d Zed", {"t"}, {}}));
  auto namesIn = [&](ToolsetGroup g) {
    std::vector<std::string> out;
    for (const auto& t : catalog.toolsetsIn(g)) out.push_back(t.name);
    return out;
  };
  EXPECT_EQ(namesIn(ToolsetGroup::capabilities), (std::vector<std::string>{"Zed", "files", "web"}));
  EXPECT_EQ(namesIn(ToolsetGroup::integrations), (std::vector<std::string>{"spotify"}));
  EXPECT_EQ(namesIn(ToolsetGroup::presets), (std::vector<std::string>{"coding"}));
}

TEST(ToolsetCatalog, GroupsAndTheirTexts) {
  EXPECT_EQ(ToolsetCatalog::group("safe"), ToolsetGroup::presets);
  EXPECT_EQ(ToolsetCatalog::group("x_search"), ToolsetGroup::integrations);
  EXPECT_EQ(ToolsetCatalog::group("Spotify"), ToolsetGroup::capabilities);
  EXPECT_EQ(ToolsetCatalog::group("anything"), ToolsetGroup::capabilities);
  EXPECT_EQ(ToolsetCatalog::alwaysOn(), (ToolsetCatalog::Names{"delegation", "vorn"}));
  EXPECT_EQ(ToolsetCatalog::integrations().size(), 9u);
  std::vector<std::string> raws;
  for (auto g : ToolsetGroups::allCases) raws.emplace_back(ToolsetGroups::rawValue(g));
  EXPECT_EQ(raws, (std::vector<std::string>{"capabilities", "integrations", "presets"}));
  EXPECT_EQ(ToolsetGroups::title(ToolsetGroup::integrations), "Integrations");
  EXPECT_EQ(ToolsetGroups::note(ToolsetGroup::capabilities), "What Rodazi can do on this Mac beyond the window.");
  EXPECT_EQ(ToolsetGroups::note(ToolsetGroup::integrations),
            "Each needs its own account or credentials in the instance.");
  EXPECT_EQ(ToolsetGroups::note(ToolsetGroup::presets), "Bundles of the capabilities above.");
  EXPECT_EQ(ToolsetGroups::from("presets"), ToolsetGroup::presets);
  EXPECT_FALSE(ToolsetGroups::from("Presets"));
}

TEST(ToolsetCatalog, OptionValue) {
  EXPECT_EQ(ToolsetCatalog::argument({"spotify", "coding", "vorn"}, {"linear", "figma"}),
            "vorn,delegation,coding,spotify,mcp-figma,mcp-linear");
  EXPECT_EQ(ToolsetCatalog::argument({}, {}), "vorn,delegation");
  EXPECT_EQ(ToolsetCatalog::argument({"b", "A", "delegation"}, {"b", "a"}), "vorn,delegation,A,b,mcp-a,mcp-b");
}

}  // namespace
}  // namespace corvane
