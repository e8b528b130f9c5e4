#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "CorvaneCore/Transfers/FinderTrashScript.h"

using namespace corvane;

TEST(FinderTrashScript, SourceMatchesTheFixtureByteForByte) {
  const char* root = std::getenv("VORN_SOURCE_DIR");
  std::string base = root ? root : VORN_SOURCE_DIR;
  std::ifstream in(base + "/mac-daemon/Tests/CorvaneCoreTests/Transfers/data/finder-trash.applescript",
                   std::ios::binary);
  ASSERT_TRUE(in) << "fixture missing";
  std::stringstream fixture;
  fixture << in.rdbuf();
  EXPECT_EQ(FinderTrashScript::source, fixture.str());
  EXPECT_EQ(FinderTrashScript::source.size(), 716u);
  EXPECT_EQ(std::count(FinderTrashScript::source.begin(), FinderTrashScript::source.end(), '\n'), 26);
  EXPECT_NE(FinderTrashScript::source.back(), '\n');
  // Indented with tabs only.
  EXPECT_EQ(FinderTrashScript::source.find("\n "), std::string_view::npos);
}

TEST(FinderTrashScript, ReadsFailures) {
  using Map = std::map<std::string, std::string>;
  struct Case {
    const char* what;
    std::string output;
    Map failures;
  };
  const std::vector<Case> cases = {
      {"nothing", "", {}},
      {"only line feeds", "\n\n\n", {}},
      {"one failure", "/Users/owner/a.txt\tThe item can't be found.", {{"/Users/owner/a.txt", "The item can't be found."}}},
      {"tabs in the message", "/a\tpart one\tpart two\t", {{"/a", "part one\tpart two\t"}}},
      {"no tab", "/Users/owner/odd", {{"/Users/owner/odd", ""}}},
      {"begins with a tab", "\t/a\tlost\n/b\tkept", {{"/b", "kept"}}},
      {"repeated path", "/a\tfirst\n/b\tother\n/a\tsecond\n", {{"/a", "second"}, {"/b", "other"}}},
      {"quotes, backslashes and blanks", "/x/\"my\\ file\" 2\tdenied", {{"/x/\"my\\ file\" 2", "denied"}}},
      {"carriage return kept", "/a\tno\r\n", {{"/a", "no\r"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(FinderTrashScript::failures(c.output), c.failures) << c.what;
}
