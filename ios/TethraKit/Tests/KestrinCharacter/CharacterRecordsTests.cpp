#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <stdexcept>

#include "KestrinCharacter/CharacterEngine/Types.h"

namespace kestrin {
namespace {

namespace json = boost::json;

// A configuration as a host would write it, all 58 keys.
const char* const configText = R"({
  "characterId": "pip", "eyeStyleId": "plain", "motionId": "idle", "topperId": "none",
  "size": 1.2, "stretchX": 1, "stretchY": 1.05, "depth": 0.9, "perspective": 1, "turn": -8, "tilt": 4, "lean": 0,
  "bodyColor": "#6FC3DF", "lightColor": "#FFFFFF", "shadowColor": "#1B3A4B", "shine": 0.4, "shadow": 0.5,
  "lightX": -0.3, "lightY": -0.4, "lightSpread": 1.1, "gloss": 0.6, "rim": 0.3, "rimColor": "#BFEFFF",
  "eyeColor": "#F5F6F4", "irisColor": "#7FBF52", "pupilColor": "#0B0D10", "glintColor": "#FFFFFF",
  "eyeWidth": 1, "eyeHeight": 1, "eyeSpacing": 1, "eyeRaise": 2, "eyeAngle": 0,
  "irisSize": 1, "pupilSize": 1, "glintSize": 1, "eyeMorph": true, "speed": 1, "motionAmount": 1,
  "blink": true, "blinkRate": 1, "flush": true, "glide": false, "surfaceId": "solid",
  "flushColors": {"angry": "#FF0000"}, "motionParams": {"happy": {"dwell": 2}},
  "topperSize": 1, "topperSpread": 1, "topperHeight": 1, "topperAcross": 0, "topperLift": 0, "topperTilt": 0,
  "topperDepth": 1, "topperColor": "", "textureId": "lava", "textureColors": {"lava:0": "#112233"},
  "textureWidth": 1, "textureOpacity": 0.8, "textureDensity": 1.5
})";

json::object configObject() { return json::parse(configText).as_object(); }

TEST(CharacterConfigTest, DecodesEveryKey) {
  auto c = CharacterConfig::decode(configObject());
  ASSERT_TRUE(c) << c.error().describe();
  EXPECT_EQ(c->characterId, "pip");
  EXPECT_EQ(c->size, 1.2);
  EXPECT_EQ(c->turn, -8);
  EXPECT_TRUE(c->eyeMorph);
  EXPECT_FALSE(c->glide);
  EXPECT_EQ(c->flushColors.at("angry"), "#FF0000");
  EXPECT_EQ(c->textureColors.at("lava:0"), "#112233");
  EXPECT_EQ(c->textureOpacity, 0.8);
  EXPECT_EQ(c->textureDensity, 1.5);
  EXPECT_EQ(configObject().size(), CharacterConfig::fieldCount);
}

TEST(CharacterConfigTest, CodeDefaultsAreTheTenOfTheTable) {
  CharacterConfig c;
  EXPECT_TRUE(c.flush);
  EXPECT_TRUE(c.glide);
  EXPECT_EQ(c.surfaceId, "solid");
  EXPECT_TRUE(c.flushColors.empty());
  EXPECT_EQ(c.topperColor, "");
  EXPECT_EQ(c.textureId, "none");
  EXPECT_TRUE(c.textureColors.empty());
  EXPECT_EQ(c.textureWidth, 1);
  EXPECT_EQ(c.textureOpacity, 1);
  EXPECT_EQ(c.textureDensity, 1);
}

TEST(CharacterConfigTest, EveryKeyIsRequiredDefaultedOnesToo) {
  auto keys = configObject();
  for (const auto& kv : keys) {
    auto o = configObject();
    o.erase(kv.key());
    auto c = CharacterConfig::decode(o);
    ASSERT_FALSE(c) << kv.key();
    EXPECT_EQ(c.error(), (DecodeError{DecodeError::Kind::keyNotFound, std::string(kv.key())}));
  }
}

TEST(CharacterConfigTest, FailuresNameTheFirstBadKeyInTableOrder) {
  struct Case {
    const char* name;
    std::function<void(json::object&)> edit;
    DecodeError want;
  };
  using K = DecodeError::Kind;
  std::vector<Case> cases = {
      {"blink as the number 1", [](json::object& o) { o["blink"] = 1; }, {K::typeMismatch, "blink"}},
      {"null value", [](json::object& o) { o["speed"] = nullptr; }, {K::valueNotFound, "speed"}},
      {"number as text", [](json::object& o) { o["size"] = "3"; }, {K::typeMismatch, "size"}},
      {"text as number", [](json::object& o) { o["motionId"] = 4; }, {K::typeMismatch, "motionId"}},
      {"two faults, the earlier key wins",
       [](json::object& o) {
         o.erase("textureDensity");
         o["tilt"] = true;
       },
       {K::typeMismatch, "tilt"}},
      {"map value of the wrong type", [](json::object& o) { o["flushColors"] = {{"angry", 3}}; },
       {K::typeMismatch, "flushColors.angry"}},
      {"inner map value of the wrong type",
       [](json::object& o) { o["motionParams"] = {{"happy", {{"dwell", "x"}}}}; },
       {K::typeMismatch, "motionParams.happy.dwell"}},
      {"inner map not an object", [](json::object& o) { o["motionParams"] = {{"happy", 2}}; },
       {K::typeMismatch, "motionParams.happy"}},
      {"map as a list", [](json::object& o) { o["textureColors"] = json::array{}; }, {K::typeMismatch, "textureColors"}},
  };
  for (const auto& c : cases) {
    auto o = configObject();
    c.edit(o);
    auto d = CharacterConfig::decode(o);
    ASSERT_FALSE(d) << c.name;
    EXPECT_EQ(d.error(), c.want) << c.name << ": " << d.error().describe();
  }
  EXPECT_EQ(CharacterConfig::decode(json::value(3)).error().kind, DecodeError::Kind::typeMismatch);
}

TEST(CharacterConfigTest, IntegersAreNumbersAndExtraKeysAreDropped) {
  auto o = configObject();
  o["size"] = 3;
  o["comment"] = "made by hand";
  auto c = CharacterConfig::decode(o);
  ASSERT_TRUE(c) << c.error().describe();
  EXPECT_EQ(c->size, 3.0);
  auto written = c->encode();
  EXPECT_FALSE(written.contains("comment"));
  EXPECT_EQ(written.size(), CharacterConfig::fieldCount);
  EXPECT_TRUE(written.at("size").is_double());
}

TEST(CharacterConfigTest, EncodingAndDecodingAgainKeepsEveryField) {
  auto c = CharacterConfig::decode(configObject());
  ASSERT_TRUE(c);
  auto again = CharacterConfig::decode(c->encode());
  ASSERT_TRUE(again) << again.error().describe();
  EXPECT_EQ(*again, *c);

  CharacterConfig empty;  // empty maps and texts are written as {} and ""
  auto o = empty.encode();
  EXPECT_TRUE(o.at("flushColors").as_object().empty());
  EXPECT_EQ(o.at("topperColor").as_string(), "");
  auto back = CharacterConfig::decode(o);
  ASSERT_TRUE(back) << back.error().describe();
  EXPECT_EQ(*back, empty);
}

TEST(CharacterConfigTest, MotionParamsCountAbsentAsOne) {
  auto c = CharacterConfig::decode(configObject());
  ASSERT_TRUE(c);
  EXPECT_EQ(c->motionParam("happy", "dwell"), 2);
  EXPECT_EQ(c->motionParam("happy", "hopHeight"), 1);
  EXPECT_EQ(c->motionParam("sad", "dwell"), 1);
  EXPECT_EQ(CharacterConfig{}.motionParam("happy", "dwell"), 1);
}

// ---------------------------------------------------------------------------

const char* const specText = R"({
  "id": "pip", "name": "Pip", "shape": "ellipse", "shapeArgs": {"a": 96, "b": 88},
  "body": "#6FC3DF", "eye": "#F5F6F4", "er": {"x": 100, "y": 90, "z": 80},
  "eyes": {"w": 22, "h": 30, "sp": 64, "py": -12, "aL": 0, "aR": 0},
  "surface": "glass", "glide": {"travel": 40, "skirt": true}, "texture": false
})";

json::object specObject() { return json::parse(specText).as_object(); }

TEST(CharacterSpecTest, DecodesEveryKey) {
  auto s = CharacterSpec::decode(specObject());
  ASSERT_TRUE(s) << s.error().describe();
  EXPECT_EQ(s->shape, "ellipse");
  EXPECT_EQ(s->shapeArgs, (ShapeArgs{96, 88}));
  EXPECT_EQ(s->erX, 100);
  EXPECT_EQ(s->erY, 90);
  EXPECT_EQ(s->erZ, 80);
  EXPECT_EQ(s->eyes, (EyeLayout{22, 30, 64, -12, 0, 0}));
  EXPECT_EQ(s->surface, "glass");
  EXPECT_EQ(s->glide, (GlideSpec{40, true}));
  EXPECT_EQ(s->texture, false);
  auto again = CharacterSpec::decode(s->encode());
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *s);
}

TEST(CharacterSpecTest, RadiiAsOneNumberAreWrittenAsAnObject) {
  auto o = specObject();
  o["er"] = 120;
  auto s = CharacterSpec::decode(o);
  ASSERT_TRUE(s) << s.error().describe();
  EXPECT_EQ(s->erX, 120);
  EXPECT_EQ(s->erY, 120);
  EXPECT_EQ(s->erZ, 120);
  EXPECT_EQ(s->encode().at("er"), (json::value{{"x", 120.0}, {"y", 120.0}, {"z", 120.0}}));
}

TEST(CharacterSpecTest, OptionalKeysAbsentOrNullStayAbsent) {
  for (bool asNull : {false, true}) {
    auto o = specObject();
    for (const char* k : {"shapeArgs", "surface", "glide", "texture"}) {
      if (asNull) o[k] = nullptr;
      else o.erase(k);
    }
    o["shape"] = "blob";
    o["comment"] = "extra";
    auto s = CharacterSpec::decode(o);
    ASSERT_TRUE(s) << s.error().describe();
    EXPECT_FALSE(s->shapeArgs);
    EXPECT_FALSE(s->surface);
    EXPECT_FALSE(s->glide);
    EXPECT_FALSE(s->texture);
    auto w = s->encode();
    for (const char* k : {"shapeArgs", "surface", "glide", "texture", "comment"}) EXPECT_FALSE(w.contains(k)) << k;
  }
  auto o = specObject();
  o["glide"] = {{"travel", 30}};
  auto s = CharacterSpec::decode(o);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->glide, (GlideSpec{30, std::nullopt}));
  EXPECT_FALSE(s->encode().at("glide").as_object().contains("skirt"));
}

TEST(CharacterSpecTest, FailuresNameTheirKey) {
  struct Case {
    const char* name;
    std::function<void(json::object&)> edit;
    DecodeError want;
  };
  using K = DecodeError::Kind;
  std::vector<Case> cases = {
      {"er without z", [](json::object& o) { o["er"] = {{"x", 1}, {"y", 2}}; }, {K::keyNotFound, "er.z"}},
      {"er as text reports the object form", [](json::object& o) { o["er"] = "big"; }, {K::typeMismatch, "er"}},
      {"er missing", [](json::object& o) { o.erase("er"); }, {K::keyNotFound, "er"}},
      {"er null", [](json::object& o) { o["er"] = nullptr; }, {K::valueNotFound, "er"}},
      {"eyes without aR", [](json::object& o) { o["eyes"].as_object().erase("aR"); }, {K::keyNotFound, "eyes.aR"}},
      {"glide without travel", [](json::object& o) { o["glide"] = json::object{}; }, {K::keyNotFound, "glide.travel"}},
      {"shapeArgs without b", [](json::object& o) { o["shapeArgs"] = {{"a", 1}}; }, {K::keyNotFound, "shapeArgs.b"}},
      {"texture as a number", [](json::object& o) { o["texture"] = 0; }, {K::typeMismatch, "texture"}},
      {"name null", [](json::object& o) { o["name"] = nullptr; }, {K::valueNotFound, "name"}},
      {"the earlier key wins over er",
       [](json::object& o) {
         o["er"] = "x";
         o["body"] = 1;
       },
       {K::typeMismatch, "body"}},
      {"ellipse without its half-axes", [](json::object& o) { o.erase("shapeArgs"); },
       {K::invalidValue, "shapeArgs"}},
  };
  for (const auto& c : cases) {
    auto o = specObject();
    c.edit(o);
    auto d = CharacterSpec::decode(o);
    ASSERT_FALSE(d) << c.name;
    EXPECT_EQ(d.error(), c.want) << c.name << ": " << d.error().describe();
  }
}

TEST(CharacterSpecTest, ConstructionRefusesAnEllipseWithoutArgs) {
  EyeLayout eyes{20, 30, 60, -10, 0, 0};
  EXPECT_THROW(CharacterSpec("a", "A", "ellipse", std::nullopt, "#000000", "#ffffff", 100, eyes),
               std::invalid_argument);
  CharacterSpec one("a", "A", "circle", std::nullopt, "#000000", "#ffffff", 100, eyes);
  EXPECT_EQ(one.erX, 100);
  EXPECT_EQ(one.erZ, 100);
  CharacterSpec three("a", "A", "ellipse", ShapeArgs{90, 80}, "#000000", "#ffffff", 1, 2, 3, eyes);
  EXPECT_EQ(three.erY, 2);
}

// ---------------------------------------------------------------------------

TEST(EyeStyleSpecTest, RightEyeWithoutVariantIsTheStyleItself) {
  auto style = std::make_shared<EyeStyleSpec>();
  style->id = "plain";
  EXPECT_EQ(style->rightEye(), style);
  EXPECT_EQ(style->rightEye(), style->rightEye());
  EXPECT_FALSE(style->hasMergedRight());  // nothing cached without a variant
}

TEST(EyeStyleSpecTest, RightEyeTakesOnlyWhatTheVariantSets) {
  auto style = std::make_shared<EyeStyleSpec>();
  style->id = "s";
  style->label = "S";
  style->sclera = "lidL";
  style->scale = 1.4;
  style->mono = true;
  auto r = std::make_shared<EyeStyleSpec>();
  r->sclera = "lidR";
  r->mono = false;  // never taken from the variant
  style->R = r;

  EXPECT_FALSE(style->hasMergedRight());
  auto merged = style->rightEye();  // the first request builds and keeps the merge
  EXPECT_TRUE(style->hasMergedRight());
  EXPECT_EQ(merged, style->rightEye());
  EXPECT_EQ(merged->id, "s");
  EXPECT_EQ(merged->label, "S");
  EXPECT_EQ(merged->sclera, "lidR");
  EXPECT_EQ(merged->scale, 1.4);
  EXPECT_TRUE(merged->mono);
  EXPECT_FALSE(merged->R);

  style->scale = 2;  // later changes do not reach the merged copy
  r->sclera = "star";
  EXPECT_EQ(style->rightEye()->scale, 1.4);
  EXPECT_EQ(style->rightEye()->sclera, "lidR");
}

TEST(MotionSpecTest, RefusesAMotionWithoutSteps) {
  EXPECT_THROW(MotionSpec("m", "M", "none", "none", {}, BlinkSpec{}), std::invalid_argument);
  MotionSpec m("m", "M", "none", "none", {Step("neutral", 100, "smooth", 200, "star", std::map<int, double>{{1, 360}})},
               BlinkSpec{});
  ASSERT_EQ(m.steps().size(), 1u);
  EXPECT_EQ(m.steps()[0].eyeShape, "star");
  EXPECT_FALSE(m.steps()[0].flush);
  EXPECT_FALSE(m.motionScale);
}

TEST(PoseTest, SubscriptReachesEachFieldInOrder) {
  Pose p;
  EXPECT_EQ(p.perspective, 1);
  EXPECT_EQ(p[14], 1);
  p[12] = 7;
  Pose want;
  want.leftAngle = 7;
  EXPECT_EQ(p, want);
  for (std::size_t i = 0; i < Pose::count; ++i) p[i] = double(i) + 0.5;
  EXPECT_EQ(p.headX, 0.5);
  EXPECT_EQ(p.spacing, 7.5);
  EXPECT_EQ(p.positionYRight, 11.5);
  EXPECT_EQ(p.perspective, 14.5);
  EXPECT_THROW(p[15], std::out_of_range);
}

TEST(OutlineTest, EmptyMeansNoSubPaths) {
  EXPECT_TRUE(Outline{}.isEmpty());
  EXPECT_TRUE((Outline{{1, 2, 3, 4}, {}}.isEmpty()));
  EXPECT_FALSE((Outline{{0, 0, 1, 0, 0, 1}, {3}}.isEmpty()));
}

}  // namespace
}  // namespace kestrin
