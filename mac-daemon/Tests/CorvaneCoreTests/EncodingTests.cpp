#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "CorvaneCore/Base64.h"
#include "CorvaneCore/Format.h"
#include "CorvaneCore/Hex.h"
#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/IsoDate.h"

using namespace corvane;

TEST(Base64, RoundTripsAndIsStrict) {
  // RFC 4648 section 10 vectors.
  const std::vector<std::pair<std::string, std::string>> vectors = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"}};
  for (const auto& [plain, encoded] : vectors) {
    EXPECT_EQ(Base64::encode(plain), encoded);
    auto d = Base64::decode(encoded);
    ASSERT_TRUE(d) << encoded;
    EXPECT_EQ(std::string(d->begin(), d->end()), plain);
  }
  for (const char* bad : {"Zg", "Zg=", "Zm9v\n", " Zm9v", "Zm9v Yg==", "Zm-v", "Zm_v", "Z===", "=Zm9", "Zh==",
                          "Zm9=Zm9v", "Zg==Zg=="}) {
    EXPECT_FALSE(Base64::decode(bad)) << bad;
  }
}

TEST(Hex, EncodesLowerAndDecodesEitherCase) {
  std::vector<uint8_t> b{0x00, 0xFF};
  EXPECT_EQ(Hex::encode(b), "00ff");
  EXPECT_EQ(Hex::decode("AB"), std::vector<uint8_t>{0xAB});
  EXPECT_EQ(Hex::decode("ab"), std::vector<uint8_t>{0xAB});
  EXPECT_EQ(Hex::decode(""), std::vector<uint8_t>{});
  EXPECT_FALSE(Hex::decode("0"));
  EXPECT_FALSE(Hex::decode("zz"));
}

TEST(IsoDate, ParsesTheAcceptedFormsOnly) {
  auto base = IsoDate::parse("2024-02-29T12:34:56Z");
  ASSERT_TRUE(base);
  EXPECT_EQ(IsoDate::format(*base), "2024-02-29T12:34:56Z");
  auto frac = IsoDate::parse("2024-02-29T12:34:56.250Z");
  ASSERT_TRUE(frac);
  EXPECT_EQ(*frac - *base, std::chrono::milliseconds(250));
  EXPECT_EQ(IsoDate::formatMillis(*frac), "2024-02-29T12:34:56.250Z");
  auto offset = IsoDate::parse("2024-02-29T13:34:56+0100");
  ASSERT_TRUE(offset);
  EXPECT_EQ(*offset, *base);
  for (const char* bad : {"2024-02-29 12:34:56Z", "2024-02-29T12:34:56+01:00", "2024-02-29T12:34:56", "2023-02-29T00:00:00Z",
                          "2024-13-01T00:00:00Z", "2024-02-29T12:34:56.Z", "2024-02-29T12:34:56Zjunk", "",
                          "3024-02-29T12:34:56Z", "1024-02-29T12:34:56Z"}) {
    EXPECT_FALSE(IsoDate::parse(bad)) << bad;
  }
  EXPECT_EQ(IsoDate::format(HostClock::WallTime{}), "1970-01-01T00:00:00Z");
  EXPECT_EQ(IsoDate::format(HostClock::WallTime(std::chrono::seconds(-1))), "1969-12-31T23:59:59Z");
}

TEST(IsoDate, InternetFormsTakeOrRefuseAFraction) {
  auto base = *IsoDate::parse("2024-02-29T12:34:56Z");
  struct Case {
    const char* text;
    std::optional<std::chrono::milliseconds> whole;       // parseInternet, from base
    std::optional<std::chrono::milliseconds> fractional;  // parseInternetFractional, from base
  } cases[] = {
      {"2024-02-29T12:34:56Z", std::chrono::milliseconds(0), std::nullopt},
      {"2024-02-29T13:34:56+01:00", std::chrono::milliseconds(0), std::nullopt},
      {"2024-02-29T11:34:56-0100", std::chrono::milliseconds(0), std::nullopt},
      {"2024-02-29T12:34:56.250Z", std::nullopt, std::chrono::milliseconds(250)},
      {"2024-02-29T13:34:56.5+01:00", std::nullopt, std::chrono::milliseconds(500)},
      {"2024-02-29T12:34:56", std::nullopt, std::nullopt},
      {"2024-02-29T12:34:56.Z", std::nullopt, std::nullopt},
      {"2024-02-29T12:34:56+01:0", std::nullopt, std::nullopt},
      {"2024-02-29T12:34:56+01::00", std::nullopt, std::nullopt},
      {"2024-02-29 12:34:56Z", std::nullopt, std::nullopt},
      {"Tue, 27 Feb 2024 10:00:00 +0000", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    auto whole = IsoDate::parseInternet(c.text);
    auto fractional = IsoDate::parseInternetFractional(c.text);
    EXPECT_EQ(whole ? std::optional(*whole - base) : std::nullopt, c.whole) << c.text;
    EXPECT_EQ(fractional ? std::optional(*fractional - base) : std::nullopt, c.fractional) << c.text;
  }
  // The lenient reader keeps refusing the colon.
  EXPECT_FALSE(IsoDate::parse("2024-02-29T13:34:56+01:00"));
}

TEST(ReferenceEpoch, SecondsSince2001) {
  auto t = IsoDate::parse("2001-01-01T00:00:10.5Z");
  ASSERT_TRUE(t);
  EXPECT_DOUBLE_EQ(referenceSeconds(*t), 10.5);
  EXPECT_EQ(fromReferenceSeconds(10.5), *t);
}

TEST(Format, JoinsAndRoundsHalvesAwayFromZero) {
  EXPECT_EQ(Format::join({"a", "b", "c"}), "a · b · c");
  EXPECT_EQ(Format::join(std::vector<std::string>{}), "");
  struct Case {
    double x;
    const char* expected;
  } cases[] = {{0.25, "0.3"}, {-0.25, "-0.3"}, {1.04, "1.0"}, {2.0, "2.0"}, {-0.04, "0.0"}, {12345.67, "12345.7"}};
  for (const auto& c : cases) EXPECT_EQ(Format::fixed1(c.x), c.expected) << c.x;
  EXPECT_EQ(Format::millis(0.0125), 13);
  EXPECT_EQ(Format::millis(-0.0125), -13);
  EXPECT_EQ(Format::rounded(2.5), 3);
  EXPECT_EQ(Format::rounded(std::nan("")), 0);
}

TEST(Format, PointWhateverTheLocale) {
  // fmt ignores the C locale unless asked; a comma locale must not leak in. A Qt
  // program takes the user's locale at start, as this test does.
  ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "the German locale is not generated here";
  char plain[32];
  std::snprintf(plain, sizeof plain, "%.1f", 1.25);
  EXPECT_STREQ(plain, "1,2") << "the comma locale did not take";
  EXPECT_EQ(Format::fixed1(3.14159), "3.1");
  // printf's own rounding (to even on the exact binary value), with a point.
  EXPECT_EQ(Format::printfC("%.1f", 1.25), "1.2");
  EXPECT_EQ(Format::printfC("(%.2f, %.2f)", 0.5, -0.125), "(0.50, -0.12)");
  EXPECT_EQ(Format::printfC("%.*f s", 3, 2.0), "2.000 s");
  // Longer than the first buffer, and the locale is the process's again afterwards.
  EXPECT_EQ(Format::printfC("%0200.1f", 7.0).size(), 200u);
  std::snprintf(plain, sizeof plain, "%.1f", 0.5);
  EXPECT_STREQ(plain, "0,5");
  std::setlocale(LC_ALL, "C");
}
