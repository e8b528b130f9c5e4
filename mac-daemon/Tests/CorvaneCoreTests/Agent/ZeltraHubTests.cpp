// The ZeltraHub skill values: names and ids, the index reader, the matcher's
// ranking and limit, and the cache file's round trip.
#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>

#include <chrono>
#include <string>
#include <unordered_set>

#include "CorvaneCore/Agent/ZeltraHubCache.h"
#include "CorvaneCore/Agent/ZeltraHubCatalog.h"
#include "CorvaneCore/Agent/ZeltraHubMatcher.h"
#include "CorvaneCore/Agent/ZeltraHubSkill.h"
#include "CorvaneCore/IsoDate.h"
#include "CorvaneCore/Services/OwnApps.h"

namespace corvane {
namespace {

using HubSkills = std::vector<ZeltraHubSkill>;

ZeltraHubSkill hubSkill(std::string slug, std::optional<std::string> owner = std::nullopt) {
  return {std::move(slug), std::move(owner)};
}

TEST(ZeltraHubSkill, SlugOfId) {
  const struct {
    const char* id;
    std::optional<std::string> slug;
  } rows[] = {
      {"zeltrahub/weather", "weather"},
      {"zeltrahub/Weather.Now_2-x", "Weather.Now_2-x"},
      {"zeltrahub/a/b", std::nullopt},
      {"zeltrahub", std::nullopt},
      {"zeltrahub//weather", std::nullopt},
      {"zeltrahub/", std::nullopt},
      {"ZeltraHub/weather", std::nullopt},
      {"zeltrahub/-weather", std::nullopt},
      {"other/weather", std::nullopt},
      {"zeltrahub/wea ther", std::nullopt},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(ZeltraHubSkill::slugOfId(r.id), r.slug) << r.id;
  }
}

// An id is valid exactly when it gives a slug: empty pieces are kept, so doubled or outer slashes refuse it.
TEST(ZeltraHubSkill, IdRuleIsTheSlugRule) {
  const struct {
    const char* id;
    bool valid;
  } rows[] = {
      {"zeltrahub/weather", true}, {"zeltrahub//weather", false}, {"/zeltrahub/weather/", false},
      {"zeltrahub/weather/", false},
      {"zeltrahub/a/b", false},    {"zeltrahub", false},          {"zeltrahub/", false},
      {"ZeltraHub/weather", false}, {"zeltrahub/-weather", false}, {"other/weather", false},
      {"zeltrahub/wea ther", false}, {"", false},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(ZeltraHubSkill::isValidId(r.id), r.valid) << r.id;
    EXPECT_EQ(ZeltraHubSkill::isValidId(r.id), ZeltraHubSkill::slugOfId(r.id).has_value()) << r.id;
  }
}

TEST(ZeltraHubSkill, NameRule) {
  const struct {
    std::string name;
    bool valid;
  } rows[] = {
      {std::string(100, 'a'), true},
      {std::string(101, 'a'), false},
      {"9lives", true},
      {"a.b_c-d", true},
      {"", false},
      {".hidden", false},
      {"_x", false},
      {"with space", false},
      {"m\xC3\xA9teo", false},  // é
      {"a/b", false},
      {"@owner", false},
  };
  for (const auto& r : rows) EXPECT_EQ(ZeltraHubSkill::isValidName(r.name), r.valid) << r.name;
}

TEST(ZeltraHubSkill, NamesItGoesBy) {
  auto owned = hubSkill("weather", "toolsmith");
  EXPECT_EQ(owned.id(), "zeltrahub/weather");
  EXPECT_EQ(owned.source(), "zeltrahub/toolsmith");
  EXPECT_EQ(owned.identifier(), "@toolsmith/weather");
  auto plain = hubSkill("weather");
  EXPECT_EQ(plain.id(), "zeltrahub/weather");
  EXPECT_EQ(plain.source(), "zeltrahub");
  EXPECT_EQ(plain.identifier(), "weather");
}

TEST(ZeltraHubSkill, FromIdAndSource) {
  const struct {
    const char* source;
    std::optional<std::string> owner;
  } rows[] = {
      {"zeltrahub/toolsmith", "toolsmith"},
      {"zeltrahub", std::nullopt},
      {"zeltrahub/toolsmith/x", std::nullopt},
      {"other/toolsmith", std::nullopt},
      {"zeltrahub/tool smith", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& r : rows) {
    auto skill = ZeltraHubSkill::from("zeltrahub/weather", r.source);
    ASSERT_TRUE(skill) << r.source;
    EXPECT_EQ(*skill, hubSkill("weather", r.owner)) << r.source;
  }
  EXPECT_FALSE(ZeltraHubSkill::from("zeltrahub/a/b", "zeltrahub/toolsmith"));
  EXPECT_FALSE(ZeltraHubSkill::from("weather", "zeltrahub"));
}

TEST(ZeltraHubSkill, EqualityAndHash) {
  std::unordered_set<ZeltraHubSkill> set{hubSkill("weather"), hubSkill("weather", "a"), hubSkill("weather", ""), hubSkill("weather")};
  EXPECT_EQ(set.size(), 3u);
  EXPECT_NE(hubSkill("weather"), hubSkill("weather", ""));
  EXPECT_EQ(std::hash<ZeltraHubSkill>{}(hubSkill("x", "o")), std::hash<ZeltraHubSkill>{}(hubSkill("x", "o")));
}

TEST(ZeltraHubSkill, JsonForm) {
  EXPECT_EQ(boost::json::serialize(hubSkill("weather").json()), R"({"slug":"weather"})");
  EXPECT_EQ(boost::json::serialize(hubSkill("weather", "ann").json()), R"({"slug":"weather","owner":"ann"})");
  // Reading applies no name rule and treats an owner of another type as absent.
  EXPECT_EQ(ZeltraHubSkill::from(boost::json::parse(R"({"slug":"not valid/"})")), hubSkill("not valid/"));
  EXPECT_EQ(ZeltraHubSkill::from(boost::json::parse(R"({"slug":"w","owner":3})")), hubSkill("w"));
  EXPECT_FALSE(ZeltraHubSkill::from(boost::json::parse(R"({"owner":"ann"})")));
  EXPECT_FALSE(ZeltraHubSkill::from(boost::json::parse(R"({"slug":7})")));
  EXPECT_FALSE(ZeltraHubSkill::from(boost::json::parse(R"("weather")")));
}

TEST(ZeltraHubCatalog, ReadsTheIndex) {
  const std::string index = R"({"version": 2, "skills": [
    {"source": "zeltrahub", "identifier": "Weather", "extra": {"owner": "toolsmith", "stars": 4}},
    {"source": "zeltrahub", "identifier": "weather", "extra": {"owner": "copycat"}},
    {"source": "registry", "identifier": "notes"},
    7, "text", null, [],
    {"source": "zeltrahub", "identifier": "-bad"},
    {"source": "zeltrahub", "identifier": 12},
    {"source": "ZeltraHub", "identifier": "cased-source"},
    {"source": "zeltrahub", "identifier": "forecast", "extra": {"owner": "tool smith"}},
    {"source": "zeltrahub", "identifier": "radar", "extra": "owner"},
    {"source": "zeltrahub", "identifier": "tides", "extra": {"owner": ["x"]}},
    {"source": "zeltrahub", "identifier": "WEATHER"},
    {"identifier": "no-source"}
  ]})";
  auto skills = ZeltraHubCatalog::skills(index);
  ASSERT_TRUE(skills);
  EXPECT_EQ(*skills, (HubSkills{hubSkill("Weather", "toolsmith"), hubSkill("forecast"), hubSkill("radar"), hubSkill("tides")}));
}

TEST(ZeltraHubCatalog, NothingWhenNoSkillSurvives) {
  const char* rows[] = {
      R"({"skills": []})",
      R"({"skills": [{"source": "registry", "identifier": "notes"}]})",
      R"({"skills": [1, 2, 3]})",
      R"({"skills": {"source": "zeltrahub"}})",
      R"({"skills": null})",
      R"({"other": []})",
      R"([{"source": "zeltrahub", "identifier": "weather"}])",
      "\x01\xff junk {",
      "",
  };
  for (const char* r : rows) EXPECT_FALSE(ZeltraHubCatalog::skills(r)) << r;
}

const std::set<std::string> noneInstalled;

std::vector<std::string> hubSlugs(const HubSkills& skills) {
  std::vector<std::string> out;
  for (const auto& s : skills) out.push_back(s.slug);
  return out;
}

TEST(ZeltraHubMatcher, SplitsEachSlugOnce) {
  ZeltraHubMatcher m({hubSkill("Weather--Station-"), hubSkill("x")});
  EXPECT_EQ(m.parts, (std::vector<std::vector<std::string>>{{"weather", "station"}, {"x"}}));
}

TEST(ZeltraHubMatcher, RanksWholeParts) {
  ZeltraHubMatcher m({hubSkill("my-weather-station"), hubSkill("weather"), hubSkill("weather-station-pro"), hubSkill("station-weather"),
                      hubSkill("Weather-Station"), hubSkill("weatherstation")});
  EXPECT_EQ(hubSlugs(m.candidates("com.example.weather", "Weather Station", 10, noneInstalled)),
            (std::vector<std::string>{"Weather-Station", "weather-station-pro", "my-weather-station"}));
}

TEST(ZeltraHubMatcher, Queries) {
  ZeltraHubMatcher m({hubSkill("meteo"), hubSkill("ab"), hubSkill("apple-notes"), hubSkill("notes"), hubSkill("calendar"), hubSkill("vorn")});
  const struct {
    const char* bundleId;
    const char* name;
    std::vector<std::string> want;
  } rows[] = {
      {"com.example.meteo", "M\xC3\xA9t\xC3\xA9o", {"meteo"}},  // accents folded
      {"com.example.ab", "AB", {}},                           // a slug under 3 characters
      {"com.apple.Notes", "Notes", {"apple-notes"}},          // the Apple table's words
      {"com.apple.calculator", "Calendar", {}},               // another Apple app: nothing
      {OwnApps::hostBundleId, "Vorn", {}},                    // an own app: nothing
  };
  for (const auto& r : rows) EXPECT_EQ(hubSlugs(m.candidates(r.bundleId, r.name, 10, noneInstalled)), r.want) << r.name;
}

TEST(ZeltraHubMatcher, LimitKeepsInstalledMatches) {
  ZeltraHubMatcher m({hubSkill("weather-a"), hubSkill("weather-b"), hubSkill("weather-c"), hubSkill("weather-d"), hubSkill("weather-e")});
  const std::set<std::string> installed{"zeltrahub/weather-d"};
  EXPECT_EQ(hubSlugs(m.candidates("com.example.w", "weather", 2, installed)),
            (std::vector<std::string>{"weather-a", "weather-b", "weather-d"}));
  EXPECT_EQ(hubSlugs(m.candidates("com.example.w", "weather", 0, installed)), (std::vector<std::string>{"weather-d"}));
  EXPECT_EQ(hubSlugs(m.candidates("com.example.w", "weather", 0, noneInstalled)), (std::vector<std::string>{}));
  // Installed matches inside the limit come once, in rank order.
  EXPECT_EQ(hubSlugs(m.candidates("com.example.w", "weather", 5, installed)).size(), 5u);
}

TEST(ZeltraHubCache, RoundTrip) {
  using namespace std::chrono;
  const auto at = IsoDate::parseInternet("2026-01-31T09:15:00Z").value();
  ZeltraHubCache cache{at, {hubSkill("weather", "toolsmith"), hubSkill("radar")}};
  auto bytes = cache.encoded();
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->find('\n'), std::string::npos);
  EXPECT_NE(bytes->find(R"("fetchedAt":"2026-01-31T09:15:00Z")"), std::string::npos) << *bytes;
  EXPECT_EQ(ZeltraHubCache::decode(*bytes), cache);
  // A fraction of a second is lost in the file.
  ZeltraHubCache fine{at + milliseconds(250), {}};
  EXPECT_EQ(ZeltraHubCache::decode(*fine.encoded()), (ZeltraHubCache{at, {}}));
  // No reader could take back a text that is not UTF-8.
  EXPECT_FALSE((ZeltraHubCache{at, {hubSkill("bad\xff")}}).encoded());
}

TEST(ZeltraHubCache, DecodeFailures) {
  const char* rows[] = {
      R"({"fetchedAt":"2026-01-31T09:15:00.5Z","skills":[]})",
      R"({"fetchedAt":"2026-01-31 09:15:00","skills":[]})",
      R"({"fetchedAt":1780000000,"skills":[]})",
      R"({"skills":[]})",
      R"({"fetchedAt":"2026-01-31T09:15:00Z"})",
      R"({"fetchedAt":"2026-01-31T09:15:00Z","skills":[{"owner":"a"}]})",
      R"({"fetchedAt":"2026-01-31T09:15:00Z","skills":[3]})",
      "not json",
  };
  for (const char* r : rows) EXPECT_FALSE(ZeltraHubCache::decode(r)) << r;
  auto offset = ZeltraHubCache::decode(R"({"fetchedAt":"2026-01-31T10:15:00+01:00","skills":[{"slug":"a"}]})");
  ASSERT_TRUE(offset);
  EXPECT_EQ(offset->fetchedAt, IsoDate::parseInternet("2026-01-31T09:15:00Z").value());
}

}  // namespace
}  // namespace corvane
