#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <string>

#include "CorvaneCore/JsonRead.h"
#include "CorvaneCore/Wire/ViewerNumbers.h"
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
  EXPECT_FALSE(jr::integer(o, "t"));
  EXPECT_FALSE(jr::integer(o, "big"));
  EXPECT_FALSE(jr::integer(o, "huge"));
  EXPECT_EQ(jr::integer(o, "neg"), -3);
  EXPECT_FALSE(jr::integer(o, "n"));
  EXPECT_FALSE(jr::integer(o, "missing"));
  EXPECT_EQ(jr::real(o, "f25"), 2.5);
  EXPECT_FALSE(jr::real(o, "f"));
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

// Every JSON kind against every expected type: a value of another kind counts as absent,
// so `"id": true` is no tab id and `"version": false` no version.
TEST(JsonRead, EachKindAgainstEachExpectedType) {
  struct Row {
    const char* json;
    std::optional<int64_t> integer;
    std::optional<double> real;
    std::optional<bool> flag;
    bool text, object, array, integerList;
  };
  const Row rows[] = {
      {"null", {}, {}, {}, false, false, false, false},
      {"true", {}, {}, true, false, false, false, false},
      {"false", {}, {}, false, false, false, false, false},
      {"1", 1, 1.0, true, false, false, false, false},
      {"0", 0, 0.0, false, false, false, false, false},
      {"-7", -7, -7.0, {}, false, false, false, false},
      {"9223372036854775808", {}, 9223372036854775808.0, {}, false, false, false, false},
      {"3.0", 3, 3.0, {}, false, false, false, false},
      {"2.5", {}, 2.5, {}, false, false, false, false},
      {"\"1\"", {}, {}, {}, true, false, false, false},
      {"\"true\"", {}, {}, {}, true, false, false, false},
      {"{}", {}, {}, {}, false, true, false, false},
      {"[]", {}, {}, {}, false, false, true, true},
      {"[true]", {}, {}, {}, false, false, true, false},
      {"[1,false]", {}, {}, {}, false, false, true, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.json);
    auto o = obj(std::string(R"({"k":)") + r.json + "}");
    EXPECT_EQ(jr::integer(o, "k"), r.integer);
    EXPECT_EQ(jr::integer(o.at("k")), r.integer);
    EXPECT_EQ(jr::real(o, "k"), r.real);
    EXPECT_EQ(jr::flag(o, "k"), r.flag);
    EXPECT_EQ(jr::text(o, "k").has_value(), r.text);
    EXPECT_EQ(jr::objectAt(o, "k") != nullptr, r.object);
    EXPECT_EQ(jr::arrayAt(o, "k") != nullptr, r.array);
    EXPECT_EQ(jr::integerList(o, "k").has_value(), r.integerList);
    // A viewer's message alone reads a flag as a number.
    const bool isFlag = o.at("k").is_bool();
    const std::optional<int64_t> asNumber = isFlag ? std::optional<int64_t>(o.at("k").get_bool()) : std::nullopt;
    EXPECT_EQ(jr::viewer::integer(o, "k"), isFlag ? asNumber : r.integer);
    EXPECT_EQ(jr::viewer::real(o, "k"), isFlag ? std::optional<double>(*asNumber) : r.real);
  }
  auto lists = obj(R"({"rows":[[1,true],[false]],"bad":[[1,"x"]]})");
  EXPECT_FALSE(jr::realListList(lists, "rows"));
  EXPECT_EQ(jr::viewer::realListList(lists, "rows"), (std::vector<std::vector<double>>{{1, 1}, {0}}));
  EXPECT_FALSE(jr::viewer::realListList(lists, "bad"));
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
