// The small YAML reader over the subset the assistant runtime writes.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <string>

#include "CorvaneEngine/Rodazi/SimpleYAML.h"

namespace corvane {
namespace {

namespace bj = boost::json;

bj::object yamlOf(std::string_view json) { return bj::parse(json).as_object(); }

TEST(SimpleYAML, Documents) {
  struct Case {
    const char* what;
    std::string yaml;
    const char* json;
  } cases[] = {
      {"empty", "", "{}"},
      {"comments only", "# one\n   # two\n\n", "{}"},
      {"nested maps and a list",
       "model:\n  default: gpt\n  provider: cloud\nplugins:\n  enabled:\n    - a\n    - b\n",
       R"({"model":{"default":"gpt","provider":"cloud"},"plugins":{"enabled":["a","b"]}})"},
      {"first line indented: read there, a line at 0 ends it", "  a: 1\n  b: 2\nc: 3\n", R"({"a":1,"b":2})"},
      {"a list at the key's own indentation is skipped", "a:\n- x\n- y\nb: 1\n", R"({"a":null,"b":1})"},
      {"quotes keep a hash, plain text starts a comment", "a: \"x #y\"\nb: x #y\nc: x#y\n",
       R"({"a":"x #y","b":"x","c":"x#y"})"},
      {"a URL stays whole", "url: https://example.com:8443/a\n", R"({"url":"https://example.com:8443/a"})"},
      {"a tab counts two spaces", "a:\n\tb: 1\n  c: 2\n", R"({"a":{"b":1,"c":2}})"},
      {"inline lists: empty pieces dropped, blank pieces empty text", "a: [x,,y]\nb: [x, ,y]\nc: [ ]\n",
       R"({"a":["x","y"],"b":["x","","y"],"c":[]})"},
      {"an item's empty key with lines two deeper: items skipped", "l:\n  - key:\n    - x\n",
       R"({"l":[{"key":null}]})"},
      {"an item's empty key with lines two deeper: map lines join the item", "l:\n  - key:\n    other: 1\n",
       R"({"l":[{"key":null,"other":1}]})"},
      {"an item's empty key with lines three deeper: its value", "l:\n  - key:\n     - x\n",
       R"({"l":[{"key":["x"]}]})"},
      {"a document that is a list reads as an empty map", "- a: 1\n  b: 2\n", "{}"},
      {"list of maps", "l:\n  - name: a\n    tags:\n      - t1\n  - name: b\n",
       R"({"l":[{"name":"a","tags":["t1"]},{"name":"b"}]})"},
      {"a repeated key keeps the last value", "a: 1\na: 2\n", R"({"a":2})"},
      {"an apostrophe keeps a later hash", "a: it's #not a comment\n", R"({"a":"it's #not a comment"})"},
      {"every Unicode line end", "a: 1\xE2\x80\xA8" "b: 2\xC2\x85" "c: 3\rd: 4\r\ne: 5\x0B" "f: 6",
       R"({"a":1,"b":2,"c":3,"d":4,"e":5,"f":6})"},
      {"Unicode spaces at the ends are trimmed", "a: x\xE3\x80\x80\n", R"({"a":"x"})"},
      {"block scalars keep their mark, deeper lines skipped", "a: |\n  text: 1\nb: 1\n", R"({"a":"|","b":1})"},
      {"inline maps stay text", "a: {enabled: false}\n", R"({"a":"{enabled: false}"})"},
      {"quoted keys", "\"a b\": 1\n'c': 2\n", R"({"a b":1,"c":2})"},
      {"a key with nothing after it", "a:\nb: 1\n", R"({"a":null,"b":1})"},
      {"stray lines and document markers are skipped", "---\njunk\na: 1\n...\n", R"({"a":1})"},
      {"an empty item opens a map", "l:\n  -\n    a: 1\n  - 2\n", R"({"l":[{"a":1},2]})"},
  };
  for (const auto& c : cases) EXPECT_EQ(SimpleYAML::parse(c.yaml), yamlOf(c.json)) << c.what;
}

TEST(SimpleYAML, Scalars) {
  struct Case {
    const char* text;
    bj::value want;
  } cases[] = {
      {"yes", true},        {"On", true},           {"TRUE", true},      {"nO", false},      {"OFF", false},
      {"~", nullptr},       {"Null", nullptr},      {"007", 7},          {"-0", 0},          {"+5", 5},
      {"1.0", 1.0},         {"-.5", -0.5},          {"1.5e3", 1500.0},   {"1e5", "1e5"},     {"1.", 1.0},
      {"9223372036854775807", INT64_C(9223372036854775807)},
      {"9223372036854775808", "9223372036854775808"},
      {"\"a \\\"b\\\" \\n\"", "a \"b\" \\n"}, {"'it''s'", "it''s"}, {"\"open", "\"open"},
      {"  plain  ", "plain"}, {"", ""},              {"[1, yes, x, 1.5]", bj::array{1, true, "x", 1.5}},
      {"[a, [b, c]]", bj::array{"a", "[b", "c]"}},  {"{a: 1}", "{a: 1}"}, {"- x", "- x"},
  };
  for (const auto& c : cases) EXPECT_EQ(SimpleYAML::scalar(c.text), c.want) << c.text;
}

TEST(SimpleYAML, LinesAndKeyColons) {
  auto line = SimpleYAML::Line::make("\t  key: \"a # b\" # note  ");
  ASSERT_TRUE(line);
  EXPECT_EQ(line->indent, 4);
  EXPECT_EQ(line->content, "key: \"a # b\"");
  EXPECT_FALSE(SimpleYAML::Line::make("   # only a comment"));
  EXPECT_FALSE(SimpleYAML::Line::make(" \t "));
  EXPECT_EQ(SimpleYAML::keyColon("url: http://x"), 3u);
  EXPECT_EQ(SimpleYAML::keyColon("\"a: b\": c"), 6u);
  EXPECT_EQ(SimpleYAML::keyColon("key:"), 3u);
  EXPECT_FALSE(SimpleYAML::keyColon("http://x"));
  EXPECT_FALSE(SimpleYAML::keyColon("'a: b"));
}

// Nesting past the reader's depth is skipped, so no document overflows the stack.
TEST(SimpleYAML, DeepNestingIsSkipped) {
  std::string deep;
  for (int i = 0; i < 300; ++i) deep += std::string(static_cast<std::size_t>(2 * i), ' ') + "k" + std::to_string(i) + ":\n";
  deep += "top: 1\n";
  const auto doc = SimpleYAML::parse(deep);
  EXPECT_EQ(doc.at("top"), 1);
  const bj::value* at = &doc.at("k0");
  int levels = 1;
  while (at->is_object()) {
    at = &at->as_object().begin()->value();
    ++levels;
  }
  EXPECT_EQ(levels, SimpleYAML::maxDepth);
  EXPECT_TRUE(at->is_null());

  std::string lists(100'000, '[');
  lists += std::string(100'000, ']');
  EXPECT_TRUE(SimpleYAML::parse("a: " + lists + "\n").at("a").is_array());

  std::string items;
  for (int i = 0; i < 300; ++i) items += std::string(static_cast<std::size_t>(2 * (i + 1)), ' ') + "-\n";
  EXPECT_TRUE(SimpleYAML::parse("a:\n" + items).at("a").is_array());
}

}  // namespace
}  // namespace corvane
