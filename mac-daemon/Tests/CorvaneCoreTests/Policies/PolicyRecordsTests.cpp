#include <gtest/gtest.h>

#include "CorvaneCore/JsonRead.h"
#include "CorvaneCore/Policies/DockOrder.h"
#include "CorvaneCore/Policies/PrecisionTouch.h"
#include "CorvaneCore/Policies/TextCaret.h"
#include "CorvaneCore/Policies/WindowPlace.h"
#include "CorvaneCore/Policies/WindowShots.h"
#include "../JsonTestObjects.h"

using namespace corvane;

namespace {
using test::obj;
}  // namespace

TEST(WindowPlace, DecodeAndChoice) {
  EXPECT_EQ(WindowPlace::decode(obj(R"({"virtual":false})"))->value, WindowPlace::realScreen);
  EXPECT_EQ(WindowPlace::decode(obj(R"({"virtual":true})"))->value, WindowPlace::virtualDisplay);
  EXPECT_FALSE(WindowPlace::decode(obj(R"({"virtual":"no"})")));
  EXPECT_FALSE(WindowPlace::decode(obj(R"({"virtual":0})")));
  EXPECT_FALSE(WindowPlace::decode(obj(R"({})")));
  EXPECT_FALSE(WindowPlace::choosable(std::string_view("agent")));
  EXPECT_FALSE(WindowPlace::choosable(std::string_view("local")));
  EXPECT_TRUE(WindowPlace::choosable(std::string_view("pane")));
  EXPECT_TRUE(WindowPlace::choosable(std::nullopt));
  EXPECT_EQ(WindowPlace::chosen(WindowPlace::realScreen, std::string_view("local")), WindowPlace::virtualDisplay);
  EXPECT_EQ(WindowPlace::chosen(WindowPlace::realScreen, std::string_view("pane")), WindowPlace::realScreen);
  EXPECT_EQ(WindowPlace::chosen(std::nullopt, std::nullopt), WindowPlace::virtualDisplay);
  EXPECT_EQ(WindowPlace(WindowPlace::realScreen).label(), "zuro do Mac");
  EXPECT_EQ(WindowPlace::fromRaw("realScreen")->value, WindowPlace::realScreen);
  EXPECT_FALSE(WindowPlace::fromRaw("RealScreen"));
}

TEST(WindowShotRequest, IdsWidthAndSeq) {
  std::string ids;
  for (int i = 1; i <= 40; ++i) ids += (i > 1 ? "," : "") + std::to_string(i);
  auto r = WindowShotRequest::decode(obj(R"({"seq":65535,"windowIds":[)" + ids + R"(],"width":5000})"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->windowIds.size(), 32u);
  EXPECT_EQ(r->windowIds.back(), 32);
  EXPECT_EQ(r->width, 960);
  EXPECT_EQ(WindowShotRequest::decode(obj(R"({"seq":0,"windowIds":[5],"width":0})"))->width, 240);
  EXPECT_FALSE(WindowShotRequest::decode(obj(R"({"seq":1,"windowIds":[],"width":300})")));
  EXPECT_FALSE(WindowShotRequest::decode(obj(R"({"seq":1,"windowIds":[1,"2"],"width":300})")));
  EXPECT_FALSE(WindowShotRequest::decode(obj(R"({"seq":1,"windowIds":[1]})")));
}

TEST(PrecisionTouch, KindsAndFingerValidity) {
  EXPECT_EQ(PrecisionTouchKind::fromRole(std::string_view("AXSecureTextField")), PrecisionTouchKind::text);
  EXPECT_EQ(PrecisionTouchKind::fromRole(std::string_view("AXMenuButton")), PrecisionTouchKind::button);
  EXPECT_EQ(PrecisionTouchKind::fromRole(std::string_view("AXPopUpButton")), PrecisionTouchKind::menu);
  EXPECT_EQ(PrecisionTouchKind::fromRole(std::string_view("AXLink")), PrecisionTouchKind::link);
  EXPECT_EQ(PrecisionTouchKind::fromRole(std::string_view("AXImage")), PrecisionTouchKind::other);
  EXPECT_EQ(PrecisionTouchKind::fromRole(std::nullopt), PrecisionTouchKind::other);
  EXPECT_FALSE(PrecisionTouchKind::fromRaw("Text"));
  struct Case {
    double sigma, required, scale;
    bool valid;
  } cases[] = {{8.1, 0.9, 2, true},   {8.1, 1, 2, true},   {8.1, 1.0001, 2, false}, {0, 0.5, 2, false},
               {8.1, 0, 2, false},    {8.1, 0.5, 0, false}, {-1, 0.5, 2, false},    {8.1, 0.5, HUGE_VAL, false}};
  for (const auto& c : cases) {
    EXPECT_EQ((PrecisionTouchFinger{c.sigma, c.required, c.scale, {}}.isValid()), c.valid) << c.sigma << " " << c.required;
  }
  EXPECT_DOUBLE_EQ((PrecisionTouchFinger{8, 0.5, 2, {}}.searchRadius()), 12.0);
}

TEST(TextCaretRequest, Rules) {
  EXPECT_EQ(TextCaretRequest::decode(obj(R"({"seq":3,"delay":5000})"))->delayMs, 600);
  EXPECT_EQ(TextCaretRequest::decode(obj(R"({"seq":3,"delay":-5})"))->delayMs, 0);
  EXPECT_EQ(TextCaretRequest::decode(obj(R"({"seq":3,"delay":"x","op":"read"})"))->delayMs, 0);
  EXPECT_FALSE(TextCaretRequest::decode(obj(R"({"seq":0})")));
  EXPECT_FALSE(TextCaretRequest::decode(obj(R"({})")));
  EXPECT_FALSE(TextCaretRequest::decode(obj(R"({"seq":1,"op":"write"})")));
}

TEST(DockOrderWire, WholeOrderOrNothing) {
  auto list = [](int n, const std::string& entry) {
    std::string s = R"({"order":[)";
    for (int i = 0; i < n; ++i) s += (i ? "," : "") + ("\"" + entry + std::to_string(i) + "\"");
    return s + "]}";
  };
  EXPECT_EQ(DockOrderWire::decode(obj(list(200, "k")))->size(), 200u);
  EXPECT_FALSE(DockOrderWire::decode(obj(list(201, "k"))));
  EXPECT_EQ(*DockOrderWire::decode(obj(R"({"order":["a","b","a","c"]})")), (std::vector<std::string>{"a", "b", "c"}));
  // 256 characters of two bytes each are accepted; 257 characters are not.
  std::string key256, key257;
  for (int i = 0; i < 256; ++i) key256 += "\xC3\xA9";
  key257 = key256 + "x";
  EXPECT_TRUE(DockOrderWire::decode(obj(R"({"order":[")" + key256 + R"("]})")));
  EXPECT_FALSE(DockOrderWire::decode(obj(R"({"order":[")" + key257 + R"("]})")));
  EXPECT_FALSE(DockOrderWire::decode(obj(R"({"order":["a",""]})")));
  EXPECT_FALSE(DockOrderWire::decode(obj(R"({"order":"a"})")));
}
