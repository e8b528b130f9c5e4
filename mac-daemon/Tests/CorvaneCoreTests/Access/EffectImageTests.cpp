#include <gtest/gtest.h>

#include <set>
#include <string>

#include "CorvaneCore/Access/EffectImage.h"
#include "CorvaneCore/Base64.h"
#include "../JsonTestObjects.h"

using namespace corvane;
using test::obj;
namespace EI = corvane::EffectImage;

namespace {
std::set<std::string> effectKeys(const boost::json::object& o) {
  std::set<std::string> keys;
  for (const auto& kv : o) keys.emplace(kv.key());
  return keys;
}
}  // namespace

TEST(EffectImage, RawValues) {
  EXPECT_EQ(EI::kindFrom("pair"), EI::Kind::pair);
  EXPECT_EQ(EI::kindFrom("after"), EI::Kind::after);
  EXPECT_EQ(EI::kindFrom("Pair"), std::nullopt);
  EXPECT_EQ(EI::reasonFrom("no_before"), EI::Reason::noBefore);
  EXPECT_EQ(EI::reasonFrom("noBefore"), std::nullopt);
  for (auto r : {EI::Reason::large, EI::Reason::noBefore, EI::Reason::resized})
    EXPECT_EQ(EI::reasonFrom(EI::rawValue(r)), r);
  EXPECT_EQ(EI::maxWidth, 2 * EI::side + EI::gap);
}

TEST(EffectImage, Plans) {
  const AXFrame spot{0.5, 0.5, 0.01, 0.01};
  struct Case {
    const char* name;
    std::vector<AXFrame> changed;
    int64_t w, h;
    std::optional<EI::Size> before;
    EI::Kind kind;
    std::optional<EI::Reason> reason;
    EI::Rect crop;
    EI::Size scaled;
    int64_t width, height;
  } cases[] = {
      {"small change, same-sized before", {spot}, 1000, 800, EI::Size{1000, 800}, EI::Kind::pair, std::nullopt,
       {441, 340, 128, 128}, {128, 128}, 264, 128},
      {"no before", {spot}, 1000, 800, std::nullopt, EI::Kind::after, EI::Reason::noBefore, {441, 340, 128, 128},
       {128, 128}, 128, 128},
      {"resized before", {spot}, 1000, 800, EI::Size{999, 800}, EI::Kind::after, EI::Reason::resized,
       {441, 340, 128, 128}, {128, 128}, 128, 128},
      {"large change", {AXFrame{0, 0, 0.6, 1}}, 1000, 800, EI::Size{1000, 800}, EI::Kind::after, EI::Reason::large,
       {0, 0, 624, 800}, {299, 384}, 299, 384},
      {"right edge", {AXFrame{0.99, 0.5, 0.01, 0.01}}, 1000, 800, std::nullopt, EI::Kind::after,
       EI::Reason::noBefore, {872, 340, 128, 128}, {128, 128}, 128, 128},
      {"wide band, raised to the least height", {AXFrame{224.0 / 2400, 774.0 / 1600, 1952.0 / 2400, 52.0 / 1600}},
       2400, 1600, std::nullopt, EI::Kind::after, EI::Reason::noBefore, {200, 736, 2000, 128}, {768, 49}, 768, 49},
      {"two changes joined, partly outside", {AXFrame{0.1, 0.1, 0.01, 0.01}, AXFrame{0.2, 0.15, 0.01, 2}}, 1000, 800,
       EI::Size{1000, 800}, EI::Kind::pair, std::nullopt, {76, 56, 158, 744}, {81, 384}, 170, 384},
      {"frame smaller than the least side", {AXFrame{0.5, 0.5, 0.1, 0.1}}, 100, 60, EI::Size{100, 60},
       EI::Kind::pair, std::nullopt, {0, 0, 100, 60}, {100, 60}, 208, 60},
      {"fractional pixels round outward", {AXFrame{0.5005, 0.5005, 0.3, 0.001}}, 1000, 800, std::nullopt,
       EI::Kind::after, EI::Reason::noBefore, {476, 336, 349, 129}, {349, 129}, 349, 129},
  };
  for (const auto& c : cases) {
    auto p = EI::plan(c.changed, c.w, c.h, c.before);
    ASSERT_TRUE(p) << c.name;
    EXPECT_EQ(p->kind, c.kind) << c.name;
    EXPECT_EQ(p->reason, c.reason) << c.name;
    EXPECT_EQ(p->crop, c.crop) << c.name << ": " << p->crop.x << "," << p->crop.y << " " << p->crop.width << "x"
                               << p->crop.height;
    EXPECT_EQ(p->scaled, c.scaled) << c.name << ": " << p->scaled.width << "x" << p->scaled.height;
    EXPECT_EQ(p->width(), c.width) << c.name;
    EXPECT_EQ(p->height(), c.height) << c.name;
    // Never enlarged, and always inside the frame.
    EXPECT_LE(p->scaled.width, p->crop.width) << c.name;
    EXPECT_LE(p->crop.x + p->crop.width, double(c.w)) << c.name;
    EXPECT_LE(p->crop.y + p->crop.height, double(c.h)) << c.name;
  }
}

TEST(EffectImage, NoPlan) {
  const AXFrame spot{0.5, 0.5, 0.01, 0.01};
  const double nan = std::nan("");
  struct Case {
    const char* name;
    std::vector<AXFrame> changed;
    int64_t w, h;
  } cases[] = {
      {"no changes", {}, 1000, 800},
      {"entirely outside", {AXFrame{1.2, 0.5, 0.1, 0.1}, AXFrame{0.2, -0.5, 0.1, 0.2}}, 1000, 800},
      {"touching the edge only", {AXFrame{1, 0.5, 0.1, 0.1}}, 1000, 800},
      {"empty rectangle", {AXFrame{0.5, 0.5, 0, 0.1}}, 1000, 800},
      {"not a number", {AXFrame{nan, 0.5, 0.1, 0.1}}, 1000, 800},
      {"zero width frame", {spot}, 0, 800},
      {"negative height frame", {spot}, 1000, -1},
  };
  for (const auto& c : cases) EXPECT_FALSE(EI::plan(c.changed, c.w, c.h, EI::Size{1000, 800})) << c.name;
  // A rectangle with a negative width and height covers the same pixels as its mirror.
  const double d = 1.0 / 64;
  EXPECT_EQ(EI::plan({AXFrame{0.5 + d, 0.5 + d, -d, -d}}, 1024, 1024, std::nullopt),
            EI::plan({AXFrame{0.5, 0.5, d, d}}, 1024, 1024, std::nullopt));
  // A rectangle that cannot be placed is left out; the others still count.
  auto p = EI::plan({AXFrame{nan, 0, 1, 1}, spot}, 1000, 800, std::nullopt);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->crop, (EI::Rect{441, 340, 128, 128}));
}

TEST(EffectImage, EffectRecordAndJson) {
  auto pair = EI::plan({AXFrame{0.5, 0.5, 0.01, 0.01}}, 1000, 800, EI::Size{1000, 800});
  ASSERT_TRUE(pair);
  AXEffect e(*pair, 1000, 800, 12, {1, 2, 3, 250});
  EXPECT_EQ(e.side, 128);
  EXPECT_EQ(e.width, 264);
  EXPECT_EQ(e.region, (AXFrame{0.441, 0.425, 0.128, 0.16}));
  EXPECT_EQ(e.json(), obj(R"({"kind":"pair","region":{"x":0.441,"y":0.425,"w":0.128,"h":0.16},"width":264,
                              "height":128,"image":"AQID+g==","side":128,"gap":8,"base":12})"));

  auto after = EI::plan({AXFrame{0.5, 0.5, 0.01, 0.01}}, 1000, 800, std::nullopt);
  ASSERT_TRUE(after);
  AXEffect a(*after, 1000, 800, std::nullopt, {0xFF, 0xD8, 0xFF});
  EXPECT_EQ(a.side, std::nullopt);
  auto o = a.json();
  EXPECT_EQ(effectKeys(o), (std::set<std::string>{"kind", "region", "width", "height", "image", "reason"}));
  EXPECT_EQ(o.at("reason"), "no_before");
  EXPECT_EQ(Base64::decode(o.at("image").as_string()), (std::vector<uint8_t>{0xFF, 0xD8, 0xFF}));
}
