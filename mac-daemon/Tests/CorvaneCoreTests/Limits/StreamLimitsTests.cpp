#include <gtest/gtest.h>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cmath>
#include <limits>
#include <vector>

#include "CorvaneCore/JsonRead.h"
#include "CorvaneCore/Limits/StreamLimits.h"

using namespace corvane;

namespace {
StreamLimits decoded(const char* json) { return StreamLimits::decode(*jr::parseObject(json)); }
}  // namespace

TEST(StreamLimits, DecodeOnlyTypeIsNone) {
  EXPECT_EQ(decoded(R"({"type":"limits"})"), StreamLimits::none());
  EXPECT_TRUE(StreamLimits::none().isUnlimited());
  EXPECT_EQ(StreamLimits::none().maxBitrate(), std::nullopt);
}

TEST(StreamLimits, DecodeClampsAndFallsBackTable) {
  struct Case {
    const char* json;
    std::optional<int64_t> kbps, fps;
    double resolution;
    StreamPriority priority;
    bool wantsAuto;
  };
  const Case cases[] = {
      {R"({"kbps":100})", 250, {}, 1.0, StreamPriority::balanced, false},
      {R"({"kbps":90000})", 50000, {}, 1.0, StreamPriority::balanced, false},
      {R"({"kbps":0})", {}, {}, 1.0, StreamPriority::balanced, false},
      {R"({"kbps":-5})", {}, {}, 1.0, StreamPriority::balanced, false},
      {R"({"kbps":1500.5})", {}, {}, 1.0, StreamPriority::balanced, false},
      {R"({"kbps":"1500"})", {}, {}, 1.0, StreamPriority::balanced, false},
      {R"({"kbps":1500})", 1500, {}, 1.0, StreamPriority::balanced, false},
      {R"({"fps":2})", {}, 5, 1.0, StreamPriority::balanced, false},
      {R"({"fps":240})", {}, 120, 1.0, StreamPriority::balanced, false},
      {R"({"fps":30})", {}, 30, 1.0, StreamPriority::balanced, false},
      {R"({"scale":0.1})", {}, {}, 0.25, StreamPriority::balanced, false},
      {R"({"scale":2})", {}, {}, 1.0, StreamPriority::balanced, false},
      {R"({"scale":0.5})", {}, {}, 0.5, StreamPriority::balanced, false},
      {R"({"scale":"0.5"})", {}, {}, 1.0, StreamPriority::balanced, false},
      {R"({"priority":"sharp","auto":true})", {}, {}, 1.0, StreamPriority::sharp, false},
      {R"({"priority":"smooth","auto":true})", {}, {}, 1.0, StreamPriority::smooth, true},
      {R"({"priority":"smooth"})", {}, {}, 1.0, StreamPriority::smooth, false},
      {R"({"priority":"fast"})", {}, {}, 1.0, StreamPriority::balanced, false},
      {R"({"priority":3,"auto":"yes"})", {}, {}, 1.0, StreamPriority::balanced, false},
  };
  for (const Case& c : cases) {
    StreamLimits l = decoded(c.json);
    EXPECT_EQ(l.maxKbps, c.kbps) << c.json;
    EXPECT_EQ(l.maxFps, c.fps) << c.json;
    EXPECT_DOUBLE_EQ(l.resolution, c.resolution) << c.json;
    EXPECT_EQ(l.priority, c.priority) << c.json;
    EXPECT_EQ(l.wantsAuto, c.wantsAuto) << c.json;
  }
  EXPECT_EQ(decoded(R"({"kbps":4000})").maxBitrate(), 4'000'000);
}

TEST(StreamLimits, ConstructorClamps) {
  StreamLimits l(10, 1000, std::numeric_limits<double>::quiet_NaN(), StreamPriority::balanced, true);
  EXPECT_EQ(l.maxKbps, 250);
  EXPECT_EQ(l.maxFps, 120);
  EXPECT_EQ(l.resolution, 1.0);
  EXPECT_FALSE(l.wantsAuto);
  EXPECT_TRUE(StreamLimits({}, {}, 1.0, StreamPriority::sharp, false).isUnlimited());
  EXPECT_FALSE(StreamLimits({}, {}, 0.9, StreamPriority::balanced, false).isUnlimited());
}

TEST(StreamLimits, ScaledWidthTable) {
  struct Case { double resolution; int64_t width, expected; };
  const Case cases[] = {{0.35, 1000, 350}, {0.35, 150, 150 & ~1}, {0.25, 201, 200}, {1.0, 301, 300},
                        {0.5, 1001, 500}, {0.25, 0, 0}};
  for (const Case& c : cases) {
    StreamLimits l({}, {}, c.resolution, StreamPriority::balanced, false);
    EXPECT_EQ(l.scaledWidth(c.width), c.expected) << c.resolution << " " << c.width;
  }
}

TEST(StreamLimits, MostRestrictive) {
  std::vector<StreamLimits> two{StreamLimits(2000, {}, 1.0, StreamPriority::smooth, true),
                                StreamLimits({}, 30, 0.5, StreamPriority::sharp, false)};
  EXPECT_EQ(StreamLimits::mostRestrictive(two), StreamLimits(2000, 30, 0.5, StreamPriority::smooth, false));
  EXPECT_EQ(StreamLimits::mostRestrictive({}), StreamLimits::none());
  std::vector<StreamLimits> kbps{StreamLimits(3000, 60, 0.75, StreamPriority::sharp, false),
                                 StreamLimits(1000, 90, 0.9, StreamPriority::balanced, false)};
  EXPECT_EQ(StreamLimits::mostRestrictive(kbps), StreamLimits(1000, 60, 0.75, StreamPriority::balanced, false));
}

TEST(StreamPriority, DecodeMergeAndSummary) {
  boost::json::value sharp = "sharp", number = 1, other = "fast";
  EXPECT_EQ(StreamPriority::decode(&sharp), StreamPriority::sharp);
  EXPECT_EQ(StreamPriority::decode(&number), StreamPriority::balanced);
  EXPECT_EQ(StreamPriority::decode(&other), StreamPriority::balanced);
  EXPECT_EQ(StreamPriority::decode(nullptr), StreamPriority::balanced);
  EXPECT_FALSE(StreamPriority::fromRaw("Smooth"));
  for (auto p : StreamPriority::allCases) EXPECT_EQ(StreamPriority::fromRaw(StreamPriority(p).raw()), p);

  using P = StreamPriority;
  EXPECT_EQ(P::mostConservative({}), P::balanced);
  std::vector<P> a{P::sharp, P::balanced, P::smooth}, b{P::sharp, P::balanced}, c{P::sharp, P::sharp};
  EXPECT_EQ(P::mostConservative(a), P::smooth);
  EXPECT_EQ(P::mostConservative(b), P::balanced);
  EXPECT_EQ(P::mostConservative(c), P::sharp);
  EXPECT_TRUE(P(P::smooth).keepsCadence());
  EXPECT_FALSE(P(P::balanced).keepsCadence());
  EXPECT_EQ(P(P::smooth).summary(), "fluidez primeiro");
  EXPECT_EQ(P(P::sharp).summary(), std::nullopt);
}

TEST(StreamQuality, MostDemandingAndProfiles) {
  using Q = StreamQuality;
  struct Case { std::vector<Q> all; Q expected; };
  const Case cases[] = {{{Q::fast, Q::balanced, Q::automatic}, Q::balanced},
                        {{Q::automatic, Q::balanced}, Q::automatic},
                        {{Q::fast, Q::fast}, Q::fast},
                        {{Q::balanced, Q::sharp, Q::fast}, Q::sharp},
                        {{}, Q::automatic}};
  for (const Case& c : cases) EXPECT_EQ(Q::mostDemanding(c.all), c.expected);

  EXPECT_EQ(Q(Q::automatic).profile(), (Q::Profile{1.0, 32, true}));
  EXPECT_EQ(Q(Q::sharp).profile(), (Q::Profile{1.5, 26, true}));
  EXPECT_EQ(Q(Q::balanced).profile(), (Q::Profile{1.0, 32, true}));
  EXPECT_EQ(Q(Q::fast).profile(), (Q::Profile{0.6, std::nullopt, false}));
  EXPECT_EQ(Q::fromRaw("auto"), Q::automatic);
  EXPECT_EQ(Q(Q::automatic).raw(), "auto");
  EXPECT_FALSE(Q::fromRaw("ultra"));
}

TEST(StreamLimits, Summaries) {
  EXPECT_EQ(StreamLimits::none().summary(), "sem limites");
  EXPECT_EQ(StreamLimits({}, {}, 1.0, StreamPriority::smooth, false).summary(), "fluidez primeiro");
  EXPECT_EQ(StreamLimits(4000, 30, 0.5, StreamPriority::balanced, false).summary(),
            "≤ 4000 kbps · ≤ 30 fps · 50 % da resolução");
  EXPECT_EQ(StreamLimits({}, {}, 0.345, StreamPriority::smooth, false).summary(),
            "35 % da resolução · fluidez primeiro");
  EXPECT_EQ(StreamLimits::none().requested("iPad"), "sem limites · prioridade balanced · iPad");
  EXPECT_EQ(StreamLimits(1000, {}, 1.0, StreamPriority::smooth, true).requested("iPad"),
            "≤ 1000 kbps · fluidez primeiro · prioridade smooth · iPad · auto");
}
