// Filtering, ordering and paging of listing entries, on made-up entries.
#include <gtest/gtest.h>

#include "CorvaneEngine/Folders/FolderArrangement.h"

using namespace corvane;

namespace folder_arrangement_test {

FolderEntry named(const std::string& name, const std::string& folder = "/d") {
  FolderEntry e;
  e.name = name;
  e.url = std::filesystem::path(folder) / name;
  e.kindName = "plain text";
  return e;
}

std::vector<std::string> namesOf(const std::vector<FolderEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.url.native());
  return out;
}

HostClock::WallTime at(int64_t s) { return HostClock::WallTime(std::chrono::seconds(s)); }

TEST(FolderArrangementTest, NamesSortAsTheFinderDoes) {
  const auto out = FolderArrangement::arranged({named("file10"), named("File2"), named("file2"), named("alpha")},
                                               FolderSort::name, true, std::nullopt);
  EXPECT_EQ(namesOf(out), (std::vector<std::string>{"/d/alpha", "/d/file2", "/d/File2", "/d/file10"}));
  EXPECT_LT(FolderArrangement::compareNames("file2", "file10"), 0);
}

TEST(FolderArrangementTest, FilterIgnoresCaseAndAccentsAndNeverThePath) {
  struct Case {
    const char* name;
    const char* filter;
    bool kept;
  };
  const Case cases[] = {
      {"été.txt", "ETE", true}, {"Meteo", "ETE", true},  {"notes", "ETE", false},
      {"Résumé", "resume", true}, {"a", "ETE", false},  {"STRASSE", "strasse", true},
  };
  for (const auto& c : cases) EXPECT_EQ(FolderArrangement::matches(c.name, c.filter), c.kept) << c.name;
  const auto out = FolderArrangement::arranged({named("x", "/ete"), named("Meteo")}, FolderSort::name, true,
                                               std::string("ETE"));
  EXPECT_EQ(namesOf(out), (std::vector<std::string>{"/d/Meteo"}));
}

TEST(FolderArrangementTest, KeysDirectionsAndTieBreaks) {
  auto a = named("a"), b = named("b"), none = named("none"), empty = named("empty");
  a.size = 10;
  b.size = 10;
  empty.size = 0;
  // Descending by size: the name tie-break stays ascending.
  EXPECT_EQ(namesOf(FolderArrangement::arranged({b, a}, FolderSort::size, false, std::nullopt)),
            (std::vector<std::string>{"/d/a", "/d/b"}));
  // No size sorts below an empty file.
  EXPECT_EQ(namesOf(FolderArrangement::arranged({empty, none}, FolderSort::size, true, std::nullopt)),
            (std::vector<std::string>{"/d/none", "/d/empty"}));

  // Added falls back to created; neither sorts first.
  auto old = named("old"), recent = named("recent"), bare = named("bare");
  old.added = at(100);
  recent.created = at(200);
  EXPECT_EQ(namesOf(FolderArrangement::arranged({recent, old, bare}, FolderSort::added, true, std::nullopt)),
            (std::vector<std::string>{"/d/bare", "/d/old", "/d/recent"}));

  // Same name in two folders: by path.
  EXPECT_EQ(namesOf(FolderArrangement::arranged({named("x", "/b"), named("x", "/a")}, FolderSort::date, false,
                                                std::nullopt)),
            (std::vector<std::string>{"/a/x", "/b/x"}));
}

TEST(FolderArrangementTest, PagesClamp) {
  std::vector<int> items(201);
  struct Case {
    std::size_t count;
    int64_t asked, index, pages, size;
  };
  const Case cases[] = {{0, 0, 0, 1, 0},   {200, 0, 0, 1, 200}, {201, 1, 1, 2, 1},
                        {201, 5, 1, 2, 1}, {201, -3, 0, 2, 200}};
  for (const auto& c : cases) {
    const auto p = FolderArrangement::page(std::vector<int>(items.begin(), items.begin() + c.count), c.asked);
    EXPECT_EQ(p.index, c.index) << c.count << " " << c.asked;
    EXPECT_EQ(p.pages, c.pages) << c.count << " " << c.asked;
    EXPECT_EQ(static_cast<int64_t>(p.items.size()), c.size) << c.count << " " << c.asked;
  }
}

}  // namespace folder_arrangement_test
