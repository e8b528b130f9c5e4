#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "CorvaneCore/Link/StoredValue.h"

using namespace corvane;

TEST(StoredValue, TypedReadersGiveNothingForOtherTypes) {
  StoredValue text("1");
  EXPECT_EQ(text.text(), "1");
  EXPECT_FALSE(text.integer());
  EXPECT_FALSE(text.flag());
  EXPECT_FALSE(text.data());
  StoredValue i(int64_t{3});
  EXPECT_EQ(i.real(), 3.0);  // integers read as reals
  EXPECT_FALSE(StoredValue(2.5).integer());
  EXPECT_FALSE(StoredValue(true).integer());
}

TEST(StoredValue, TaggedJsonRoundTripKeepsTypes) {
  StoredDictionary dict{{"a", StoredValue(int64_t{1})}, {"b", StoredValue::bytes("hi")}};
  const StoredValue values[] = {
      StoredValue(true),
      StoredValue(int64_t{-7}),
      StoredValue(1.5),
      StoredValue(2.0),  // a whole real stays a real
      StoredValue("text"),
      StoredValue::bytes(std::string("\0\xff", 2)),
      StoredValue(fromReferenceSeconds(123.25)),
      StoredValue(StoredList{StoredValue("x"), StoredValue(false)}),
      StoredValue(dict),
  };
  for (const auto& v : values) {
    auto back = StoredValue::from(boost::json::parse(boost::json::serialize(v.json())));
    ASSERT_TRUE(back) << v.json();
    EXPECT_EQ(*back, v) << v.json();
    EXPECT_EQ(back->value.index(), v.value.index());
  }
  for (const char* bad : {R"({"int":1.5})", R"({"flag":1})", R"({"data":"***"})", R"({"text":1,"int":2})",
                          R"({"list":[{"int":1},{"what":2}]})", R"("plain")", R"({"real":true})"}) {
    EXPECT_FALSE(StoredValue::from(boost::json::parse(bad))) << bad;
  }
}
