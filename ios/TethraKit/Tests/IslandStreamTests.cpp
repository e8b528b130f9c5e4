// The live activity's paging of a streaming answer: the pace of the reveal
// and the page of whole words it shows.
#include <gtest/gtest.h>

#include "VornTurnActivity/IslandStream.h"

using namespace std::chrono_literals;
namespace IS = tethra::IslandStream;

TEST(IslandStream, RevealsFourteenCharactersASecondFromTheStart) {
  const auto start = corvane::HostClock::WallTime{} + 1000s;
  EXPECT_EQ(IS::shown(start, start + 1s), 14);
  EXPECT_EQ(IS::shown(start, start + 100ms), 1);  // 1.4 truncated
  EXPECT_EQ(IS::shown(start, start + 71ms), 0);
  EXPECT_EQ(IS::shown(start, start), 0);
  EXPECT_EQ(IS::shown(start, start - 5s), 0);  // before the answer began
  EXPECT_EQ(IS::shown(start, start + 10500ms), 147);
}

TEST(IslandStream, PagesHoldWholeWordsWithinTheLimit) {
  struct Row {
    std::string text;
    int64_t shown, limit;
    std::string page;
  };
  const std::string longWord(15, 'x');
  const std::vector<Row> rows = {
      {"hello world", 0, 110, ""},
      {"hello world", -3, 110, ""},
      {"hello world", 3, 110, "hel"},  // the word still arriving, cut where the reveal is
      {"hello world", 100, 110, "hello world"},
      {"aaa bbb ccc", 11, 7, "ccc"},
      {"aaa bbb ccc", 11, 11, "aaa bbb ccc"},
      {"aaa bbb ccc", 7, 7, "aaa bbb"},
      {"  aaa   bbb  ", 13, 7, "aaa bbb"},  // runs of spaces make no empty words
      {"aa " + longWord + " b", 100, 10, "b"},
      {"aa " + longWord, 100, 10, longWord},  // longer than a page: a page of its own, uncut
      {"one\ntwo\tthree", 100, 5, "one\ntwo\tthree"},  // only U+0020 splits
      {"caf\u00e9 \u00e9t\u00e9", 8, 8, "caf\u00e9 \u00e9t\u00e9"},  // characters, not bytes
      {"\U0001F44D\U0001F3FD ok", 1, 110, "\U0001F44D\U0001F3FD"},  // one character of two code points
      {"\U0001F44D\U0001F3FD ok", 3, 4, "\U0001F44D\U0001F3FD o"},
      {"", 10, 110, ""},
  };
  for (const auto& row : rows)
    EXPECT_EQ(IS::page(row.text, row.shown, row.limit), row.page) << row.text << " " << row.shown << " " << row.limit;
  EXPECT_EQ(IS::pageLimit, 110);
}
