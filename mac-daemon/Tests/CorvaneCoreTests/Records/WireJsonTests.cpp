#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "CorvaneCore/Records/WireJson.h"

#include <unicode/utf8.h>

using namespace corvane;

namespace {
// Strict parse: Boost.JSON refuses invalid UTF-8 by default.
boost::json::value strict(const std::string& s) {
  boost::json::error_code ec;
  auto v = boost::json::parse(s, ec);
  EXPECT_FALSE(ec) << s;
  return v;
}
}  // namespace

TEST(WireJson, OutgoingTextIsAlwaysValidUtf8) {
  struct Case {
    std::string in;
    std::string want;  // the decoded string a device reads
  };
  const std::string r = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"Relat\xC3\xB3rio.pdf", "Relat\xC3\xB3rio.pdf"},
      {"caf\xE9.txt", "caf" + r + ".txt"},              // Latin-1 byte from a file name
      {"\xC0\xAF", r + r},                               // overlong '/'
      {"\xED\xA0\x80", r + r + r},                       // surrogate half
      {"\xF4\x90\x80\x80", r + r + r + r},               // above U+10FFFF
      {"cut \xE2\x82", "cut " + r + r},                  // truncated sequence at the end
      {"\xF0\x9F\x98\x80 ok", "\xF0\x9F\x98\x80 ok"},  // emoji survives
      {std::string("nul\0in", 6), std::string("nul\0in", 6)},
      {"q\"b\\s/\n\t\x01\x1f", "q\"b\\s/\n\t\x01\x1f"},
  };
  for (const auto& c : cases) {
    boost::json::object o;
    o["title"] = boost::json::string_view(c.in.data(), c.in.size());
    auto out = WireJson::write(o);
    ASSERT_TRUE(out);
    auto back = strict(*out);
    EXPECT_EQ(std::string(back.at("title").as_string()), c.want) << *out;
  }
  // Keys are text too.
  boost::json::object badKey;
  badKey[boost::json::string_view("k\xFF", 2)] = 1;
  auto out = WireJson::write(badKey);
  ASSERT_TRUE(out);
  EXPECT_TRUE(strict(*out).as_object().contains("k" + r));
}

TEST(WireJson, NonFiniteNumbersFailTheWholeWriting) {
  for (double bad : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(), std::nan("")}) {
    boost::json::object o;
    o["nested"] = boost::json::object{{"list", boost::json::array{1, bad}}};
    EXPECT_FALSE(WireJson::write(o));
    EXPECT_FALSE(WireJson::writeSorted(o));
  }
  boost::json::object fine;
  fine["a"] = 0.5;
  fine["b"] = -0.0;
  fine["c"] = 1e300;
  fine["d"] = 1.0;
  fine["e"] = std::numeric_limits<int64_t>::min();
  fine["f"] = std::numeric_limits<uint64_t>::max();
  auto out = WireJson::write(fine);
  ASSERT_TRUE(out);
  auto back = strict(*out).as_object();
  EXPECT_EQ(back.at("a").to_number<double>(), 0.5);
  EXPECT_EQ(back.at("c").to_number<double>(), 1e300);
  EXPECT_EQ(back.at("d").to_number<double>(), 1.0);
  EXPECT_EQ(back.at("e").as_int64(), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(back.at("f").as_uint64(), std::numeric_limits<uint64_t>::max());
}

TEST(WireJson, CompactSortedAndNeverNull) {
  auto o = boost::json::parse(R"({"b":[{"z":1,"a":null,"m":true}],"a":"x","n":null,"c":{}})").as_object();
  EXPECT_EQ(*WireJson::writeSorted(o), R"({"a":"x","b":[{"m":true,"z":1}],"c":{}})");
  auto plain = *WireJson::write(o);
  EXPECT_EQ(plain.find(' '), std::string::npos);
  EXPECT_EQ(plain.find("null"), std::string::npos);
  EXPECT_EQ(strict(plain).as_object().size(), 3u);
}

// Random byte strings, biased toward the bytes that matter (quotes, escapes,
// lead and continuation bytes): the output always parses strictly, and text
// that was valid UTF-8 comes back unchanged.
TEST(WireJson, RandomBytesAlwaysGiveValidJson) {
  const unsigned char alphabet[] = {'a', ' ', '"', '\\', '\n', 0x00, 0x1F, 0x7F, 0x80, 0xBF, 0xC2, 0xC3, 0xE0,
                                    0xE2, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF, 0x9F, 0xA0, 0x8F, 0x90};
  std::mt19937 rng(20261217);
  std::uniform_int_distribution<std::size_t> len(0, 40), pick(0, sizeof alphabet - 1);
  int validSeen = 0;
  for (int round = 0; round < 5000; ++round) {
    std::string s;
    // Half the bytes plain ASCII, so that long plain runs (scanned eight at a time) occur too.
    for (std::size_t i = len(rng); i > 0; --i) s += rng() % 2 ? 'x' : static_cast<char>(alphabet[pick(rng)]);
    boost::json::object o;
    o["t"] = boost::json::string_view(s.data(), s.size());
    auto out = WireJson::write(o);
    ASSERT_TRUE(out);
    boost::json::error_code ec;
    auto back = boost::json::parse(*out, ec);
    ASSERT_FALSE(ec) << *out;
    bool valid = true;
    for (int32_t i = 0, n = static_cast<int32_t>(s.size()); i < n && valid;) {
      UChar32 c;
      U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), i, n, c);
      valid = c >= 0;
    }
    if (valid) {
      ++validSeen;
      EXPECT_EQ(std::string(back.at("t").as_string()), s);
    }
  }
  EXPECT_GT(validSeen, 100);
}
