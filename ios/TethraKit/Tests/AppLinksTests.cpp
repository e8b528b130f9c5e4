// The widgets' links and the ranking of the apps they offer.
#include <gtest/gtest.h>

#include "VornTurnActivity/AppLinks.h"
#include "VornTurnActivity/AppUsage.h"

namespace applinkstest {

using namespace tethra;
using namespace std::chrono_literals;

const AppUse::Time noon = corvane::fromReferenceSeconds(800'000'000);

}  // namespace applinkstest

using namespace applinkstest;

TEST(AppLinks, SchemesAreAcceptedInAnyCaseAndNoOthers) {
  for (auto s : {"wendrel", "WENDREL", "Tethra", "tethra"}) EXPECT_TRUE(AppLinkScheme::accepts(s)) << s;
  for (auto s : {"", "https", "wendrel2", "tethr"}) EXPECT_FALSE(AppLinkScheme::accepts(s)) << s;
}

TEST(AppLinks, QuickLinksRoundTripAndReadTheirFirstItems) {
  for (auto [mac, bundle] : {std::pair{"Studio", "com.example.notes"}, std::pair{"Ana’s Mac mini", "org.ex.app+1"},
                             std::pair{"a&b=c?#", "x y/z"}}) {
    auto url = QuickLink::url(mac, bundle);
    ASSERT_TRUE(url);
    EXPECT_TRUE(url->starts_with("wendrel://app?mac=")) << *url;
    EXPECT_EQ(QuickLink::target(*url), (QuickLink::Target{mac, bundle})) << *url;
  }
  EXPECT_EQ(*QuickLink::url("Studio", "com.example.notes"), "wendrel://app?mac=Studio&bundle=com.example.notes");
  struct Row {
    const char* url;
    std::optional<QuickLink::Target> target;
  };
  const std::vector<Row> rows = {
      {"wendrel://app?bundle=com.a", QuickLink::Target{"", "com.a"}},
      {"TETHRA://APP?mac=M&bundle=com.a", QuickLink::Target{"M", "com.a"}},
      {"wendrel://app?mac&bundle=com.a", QuickLink::Target{"", "com.a"}},
      {"wendrel://app?mac=M", std::nullopt},
      {"wendrel://app?mac=M&bundle=", std::nullopt},
      {"wendrel://app?bundle=&bundle=com.a", std::nullopt},  // the first one counts
      {"wendrel://app?Bundle=com.a", std::nullopt},          // names are compared exactly
      {"wendrel://rodazi?bundle=com.a", std::nullopt},
      {"https://app?bundle=com.a", std::nullopt},
      {"app?bundle=com.a", std::nullopt},
  };
  for (const auto& row : rows) EXPECT_EQ(QuickLink::target(row.url), row.target) << row.url;
}

TEST(AppLinks, IslandLinksNameTheirMacOrNone) {
  EXPECT_EQ(*IslandLink::url("Studio"), "wendrel://rodazi?mac=Studio");
  EXPECT_EQ(IslandLink::mac(*IslandLink::url("Ana’s Mac")), std::optional<std::string>("Ana’s Mac"));
  EXPECT_EQ(IslandLink::mac("wendrel://rodazi"), std::optional<std::string>(""));
  EXPECT_EQ(IslandLink::mac("wendrel://Rodazi?x=1"), std::optional<std::string>(""));
  EXPECT_EQ(IslandLink::mac("wendrel://app?mac=M&bundle=b"), std::nullopt);
  EXPECT_EQ(IslandLink::mac("mailto:rodazi"), std::nullopt);
}

TEST(AppUsage, ScoresHalveEveryFourteenDays) {
  EXPECT_DOUBLE_EQ((AppUse{10, noon - 14 * 24h, "A"}.score(noon)), 5.0);
  EXPECT_DOUBLE_EQ((AppUse{3, noon, "A"}.score(noon)), 3.0);
  EXPECT_DOUBLE_EQ((AppUse{3, noon + 1h, "A"}.score(noon)), 3.0);  // a later use counts as now
  auto back = AppUse::from(AppUse{4, noon, "Notes"}.json());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->count, 4);
  EXPECT_EQ(back->name, "Notes");
}

TEST(AppUsage, RecordingCountsAndReplacesTheNameAndTime) {
  UsageMap usage = AppUsage::recording("com.a", "A", {}, noon);
  EXPECT_EQ(usage.at("com.a"), (AppUse{1, noon, "A"}));
  usage = AppUsage::recording("com.a", "A two", usage, noon + 1h);
  EXPECT_EQ(usage.at("com.a"), (AppUse{2, noon + 1h, "A two"}));
}

TEST(AppUsage, UsedAppsRankByScoreThenIdentifierAndFallbacksFollow) {
  const std::vector<std::string> fallback{"com.f1", "com.b", "com.f2"};
  EXPECT_EQ(AppUsage::ranked({}, fallback, noon, 2), (std::vector<std::string>{"com.f1", "com.b"}));
  EXPECT_TRUE(AppUsage::ranked({}, fallback, noon, 0).empty());
  UsageMap usage{{"com.old", {1, noon - 15 * 24h, "Old"}},
                 {"com.today", {1, noon, "Today"}},
                 {"com.ten", {10, noon - 14 * 24h, "Ten"}},
                 {"com.four", {4, noon, "Four"}},
                 {"com.b", {1, noon, "B"}}};
  EXPECT_EQ(AppUsage::ranked(usage, fallback, noon, 10),
            (std::vector<std::string>{"com.ten", "com.four", "com.b", "com.today", "com.old", "com.f1", "com.f2"}));
  EXPECT_EQ(AppUsage::ranked(usage, fallback, noon, 3), (std::vector<std::string>{"com.ten", "com.four", "com.b"}));
}
