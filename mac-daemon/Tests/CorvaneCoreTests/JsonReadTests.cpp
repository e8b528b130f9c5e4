#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <string>

#include "CorvaneCore/JsonRead.h"
#include "JsonTestObjects.h"

using namespace corvane;

namespace {
using test::obj;
}  // namespace

TEST(JsonRead, TopLevelMustBeAnObject) {
  EXPECT_TRUE(jr::parseObject(R"({"type":"hello"})"));
  for (const char* bad : {"[1,2]", "\"hello\"", "3", "", "{", "{\"a\":1} x", "{\"a\":\"\xff\"}", "null"}) {
    EXPECT_FALSE(jr::parseObject(bad)) << bad;
  }
  EXPECT_TRUE(jr::parseContainer("[1]"));
  EXPECT_FALSE(jr::parseContainer("1"));
  std::string deep(100, '[');
  deep += std::string(100, ']');
  EXPECT_FALSE(jr::parseContainer(deep));
}

TEST(JsonRead, ValueRulesTable) {
  auto o = obj(R"({"i2":2,"f2":2.0,"f25":2.5,"s2":"2","t":true,"f":false,"one":1,"zero":0,"two":2,
                   "big":1e300,"huge":18446744073709551615,"neg":-3,"n":null,"s":"x","e":"","ws":" \n\t",
                   "l":["a","b"],"lbad":["a",1],"li":[1,2.0],"lr":[[1,2.5],[3]],"lrbad":[[1],"x"]})");
  EXPECT_EQ(jr::integer(o, "i2"), 2);
  EXPECT_EQ(jr::integer(o, "f2"), 2);
  EXPECT_FALSE(jr::integer(o, "f25"));
  EXPECT_FALSE(jr::integer(o, "s2"));
  EXPECT_EQ(jr::integer(o, "t"), 1);
  EXPECT_FALSE(jr::integer(o, "big"));
  EXPECT_FALSE(jr::integer(o, "huge"));
  EXPECT_EQ(jr::integer(o, "neg"), -3);
  EXPECT_FALSE(jr::integer(o, "n"));
  EXPECT_FALSE(jr::integer(o, "missing"));
  EXPECT_EQ(jr::real(o, "f25"), 2.5);
  EXPECT_EQ(jr::real(o, "f"), 0.0);
  EXPECT_FALSE(jr::real(o, "s"));
  EXPECT_EQ(jr::flag(o, "one"), true);
  EXPECT_EQ(jr::flag(o, "zero"), false);
  EXPECT_EQ(jr::flag(o, "t"), true);
  EXPECT_FALSE(jr::flag(o, "two"));
  EXPECT_FALSE(jr::flag(o, "s"));
  EXPECT_EQ(jr::text(o, "s"), "x");
  EXPECT_FALSE(jr::text(o, "i2"));
  EXPECT_FALSE(jr::nonEmptyText(o, "e"));
  EXPECT_TRUE(jr::nonEmptyText(o, "ws"));
  EXPECT_FALSE(jr::nonBlankText(o, "ws"));
  EXPECT_EQ(jr::textList(o, "l"), (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(jr::textList(o, "lbad"));
  EXPECT_EQ(jr::integerList(o, "li"), (std::vector<int64_t>{1, 2}));
  EXPECT_EQ(jr::realListList(o, "lr"), (std::vector<std::vector<double>>{{1, 2.5}, {3}}));
  EXPECT_FALSE(jr::realListList(o, "lrbad"));
  EXPECT_FALSE(jr::objectAt(o, "s"));
}

TEST(JsonRead, NonFiniteNumbersAreNoNumbers) {
  auto o = jr::parseObject(R"({"x":1e400})");
  if (o) {
    EXPECT_FALSE(jr::real(*o, "x"));
  }  // the parser may refuse it outright, which is fine too
}

TEST(JsonRead, RequestIdsAndBytes) {
  EXPECT_EQ(jr::requestId(obj(R"({"id":"r1"})")), "r1");
  EXPECT_FALSE(jr::requestId(obj(R"({"id":""})")));
  EXPECT_FALSE(jr::requestId(obj(R"({"id":5})")));
  // 16 bytes encode to 24 characters; 15 and 17 bytes must not pass.
  auto o = obj(R"({"n16":"AAECAwQFBgcICQoLDA0ODw==","n15":"AAECAwQFBgcICQoLDA0O","n17":"AAECAwQFBgcICQoLDA0ODxA="})");
  EXPECT_TRUE(jr::bytes(o, "n16", 16));
  EXPECT_FALSE(jr::bytes(o, "n15", 16));
  EXPECT_FALSE(jr::bytes(o, "n17", 16));
  EXPECT_TRUE(jr::moment("2025-03-01T10:00:00.123Z"));
  EXPECT_TRUE(jr::moment("2025-03-01T10:00:00Z"));
  EXPECT_FALSE(jr::moment("2025-03-01 10:00:00Z"));
}

TEST(JsonRead, GraphemeCounting) {
  struct Case {
    const char* text;
    std::size_t chars;
  } cases[] = {
      {"", 0},
      {"abc", 3},
      {"a\r\nb", 3},
      {"caf\xC3\xA9", 4},                                  // precomposed é
      {"cafe\xCC\x81", 4},                                 // e + combining acute
      {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", 1},             // thumbs up + skin tone
      {"\xF0\x9F\x87\xA7\xF0\x9F\x87\xB7", 1},             // flag
      {"\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7", 1},  // family ZWJ sequence
  };
  for (const auto& c : cases) EXPECT_EQ(jr::graphemeCount(c.text), c.chars) << c.text;
  EXPECT_EQ(jr::graphemePrefix("cafe\xCC\x81s", 4), "cafe\xCC\x81");
  auto o = obj("{\"t\":\"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD\xF0\x9F\x91\x8D\"}");
  EXPECT_TRUE(jr::textUpTo(o, "t", 2));
  EXPECT_FALSE(jr::textUpTo(o, "t", 1));
}
