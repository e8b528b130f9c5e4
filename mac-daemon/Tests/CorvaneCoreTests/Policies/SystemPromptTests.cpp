#include <gtest/gtest.h>

#include <cmath>

#include "CorvaneCore/Base64.h"
#include "CorvaneCore/Policies/SystemDialog.h"
#include "CorvaneCore/Policies/SystemPrompt.h"
#include "../JsonTestObjects.h"
#include "SameJson.h"

using namespace corvane;
using platform::Rect;
using platform::Size;
namespace PromptRules = SystemPromptRule;

TEST(SystemPromptRule, IsPrompt) {
  const double nan = std::nan("");
  struct Case {
    const char* name;
    const char* owner;
    int64_t layer;
    Size size;
    bool ownApp;
    std::optional<std::string_view> subrole;
    const char* title;
    double alpha;
    bool prompt;
  } cases[] = {
      {"own app with a prompt owner's name", "SecurityAgent", 8, {400, 200}, true, std::nullopt, "x", 1, false},
      {"smallest size", "SecurityAgent", 0, {120, 60}, false, std::nullopt, "", 1, true},
      {"too narrow", "SecurityAgent", 8, {119.5, 60}, false, std::nullopt, "", 1, false},
      {"too low", "SecurityAgent", 8, {120, 59.9}, false, std::nullopt, "", 1, false},
      {"NaN width", "SecurityAgent", 8, {nan, 60}, false, std::nullopt, "", 1, false},
      {"prompt owner at layer 0", "UserNotificationCenter", 0, {300, 100}, false, std::nullopt, "", 1, true},
      {"owner compared exactly", "securityagent", 0, {300, 100}, false, std::nullopt, "", 1, false},
      {"any owner at layer 8", "Safari", 8, {300, 100}, false, std::nullopt, "", 1, true},
      {"system dialog at layer 0", "Safari", 0, {300, 100}, false, "AXSystemDialog", "Allow?", 1, false},
      {"system dialog at layer 3", "Safari", 3, {300, 100}, false, "AXSystemDialog", "Allow?", 1, true},
      {"invisible system dialog", "Safari", 3, {300, 100}, false, "AXSystemDialog", "Allow?", 0, false},
      {"untitled system dialog", "Safari", 3, {300, 100}, false, "AXSystemDialog", "", 1, false},
      {"other subrole", "Safari", 3, {300, 100}, false, "AXDialog", "Allow?", 1, false},
      {"subrole not read", "Safari", 3, {300, 100}, false, std::nullopt, "Allow?", 1, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PromptRules::isPrompt(c.owner, c.layer, c.size, c.ownApp, c.subrole, c.title, c.alpha), c.prompt) << c.name;
  }
}

TEST(SystemPromptRule, ReadsSubroleOnlyWhenItCanDecide) {
  struct Case {
    const char* owner;
    int64_t layer;
    Size size;
    bool ownApp;
    bool reads;
  } cases[] = {
      {"Dock", 20, {500, 300}, false, false},          // a system surface
      {"Safari", 20, {500, 300}, false, true},
      {"Safari", 0, {500, 300}, false, false},         // layer 0 never
      {"Safari", 20, {500, 300}, true, false},         // own app
      {"Safari", 8, {500, 300}, false, false},         // already a prompt
      {"osascript", 3, {500, 300}, false, false},      // already a prompt
      {"osascript", 3, {100, 300}, false, false},      // too small to be one
      {"Safari", 3, {500, 59}, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PromptRules::readsSubrole(c.owner, c.layer, c.size, c.ownApp), c.reads) << c.owner << " " << c.layer;
  }
}

TEST(SystemPromptRule, ProtectionAndFloating) {
  EXPECT_TRUE(PromptRules::isProtected("SecurityAgent"));
  EXPECT_TRUE(PromptRules::isProtected("coreautha"));
  EXPECT_FALSE(PromptRules::isProtected("osascript"));
  EXPECT_TRUE(PromptRules::answersOnDevice("coreautha"));
  EXPECT_FALSE(PromptRules::answersOnDevice("AirPlayUIAgent"));
  EXPECT_TRUE(PromptRules::floatsOverTab(PromptKind::dialog, "Finder"));
  EXPECT_TRUE(PromptRules::floatsOverTab(PromptKind::tool, "Finder"));
  EXPECT_FALSE(PromptRules::floatsOverTab(PromptKind::system, "UserNotificationCenter"));
  EXPECT_TRUE(PromptRules::floatsOverTab(std::nullopt, "coreautha"));
  EXPECT_TRUE(PromptRules::floatsOverTab(PromptKind::system, "SecurityAgent"));
}

namespace {
SystemPrompt plainPrompt() {
  SystemPrompt p;
  p.id = 77;
  p.owner = "UserNotificationCenter";
  p.title = "";
  p.frame = {100, 50, 300.9, 120.2};
  p.pid = 401;
  return p;
}
}  // namespace

TEST(SystemPrompt, SevenKeysAlwaysAndTheRestByCondition) {
  const SystemPrompt bare = plainPrompt();
  auto o = test::wire(bare.fields());
  EXPECT_TRUE(test::sameJson(o, test::obj(R"({"type":"system_prompt","id":77,"owner":"UserNotificationCenter",
    "title":"","width":300,"height":120,"protected":false})")));
  EXPECT_TRUE(o.at("width").is_int64());
  // The keys go out in a fixed order: the seven first.
  std::vector<std::string> keys;
  for (const auto& kv : bare.fields()) keys.emplace_back(kv.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"type", "id", "owner", "title", "width", "height", "protected"}));

  SystemPrompt full = plainPrompt();
  full.owner = "SecurityAgent";
  full.isProtected = true;
  full.image = std::vector<uint8_t>{0xFF, 0xD8, 0xFF, 0xE0, 0x00};
  full.kind = PromptKind::dialog;
  full.basePid = 300;
  full.isAbout = true;
  full.lights = TrafficLights{{0, 0, 80, 30}, {0.04, 0.1}};
  auto f = test::wire(full.fields());
  EXPECT_TRUE(test::sameJson(f, test::obj(R"({"type":"system_prompt","id":77,"owner":"SecurityAgent",
    "title":"","width":300,"height":120,"protected":true,"image":"/9j/4AA=","live":true,"radius":26,
    "kind":"dialog","basePid":300,"about":true,"closeAt":{"x":0.04,"y":0.1}})")));
  keys.clear();
  for (const auto& kv : full.fields()) keys.emplace_back(kv.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"type", "id", "owner", "title", "width", "height", "protected", "image",
                                            "live", "radius", "kind", "basePid", "about", "closeAt"}));
  // The picture decodes back strictly to the same bytes.
  EXPECT_EQ(Base64::decode(f.at("image").as_string()), full.image);

  // Protected but not answered on the device: no "live"; answered-on-device owner but unprotected: none either.
  SystemPrompt other = plainPrompt();
  other.isProtected = true;
  EXPECT_FALSE(other.fields().contains("live"));
  other.owner = "coreautha";
  other.isProtected = false;
  EXPECT_FALSE(other.fields().contains("radius"));
}

TEST(SystemPrompt, SizesThatAreNotNumbersStayWritable) {
  SystemPrompt p = plainPrompt();
  p.frame = {0, 0, std::nan(""), 1e300};
  auto o = p.fields();
  EXPECT_EQ(o.at("width").as_int64(), 0);
  EXPECT_EQ(o.at("height").as_int64(), INT64_MAX);
  EXPECT_TRUE(test::wire(o).contains("height"));
}

TEST(SystemPrompt, OpensAsWindowPointAndWithoutImage) {
  SystemPrompt p = plainPrompt();
  EXPECT_TRUE(p.opensAsWindow());
  p.isProtected = true;
  p.owner = "OtherAgent";
  EXPECT_FALSE(p.opensAsWindow());
  p.owner = "SecurityAgent";
  EXPECT_TRUE(p.opensAsWindow());

  p.frame = {100, 50, 300, 120};
  EXPECT_EQ(p.point(1, 1), (platform::Point{400, 170}));
  EXPECT_EQ(p.point(0, 0), (platform::Point{100, 50}));
  EXPECT_EQ(p.point(0.5, 0.25), (platform::Point{250, 80}));
  EXPECT_FALSE(p.point(1.01, 0.5));
  EXPECT_FALSE(p.point(0.5, -0.01));
  EXPECT_FALSE(p.point(std::nan(""), 0.5));

  p.image = std::vector<uint8_t>{1, 2, 3};
  auto bare = p.withoutImage();
  EXPECT_FALSE(bare.image);
  bare.image = p.image;
  EXPECT_EQ(bare, p);
  EXPECT_NE(p.withoutImage(), p);
}

namespace {

DialogTree dialogText(std::string value) {
  DialogTree t;
  t.role = "AXStaticText";
  t.value = std::move(value);
  return t;
}

DialogTree dialogButton(std::optional<std::string> title, std::optional<std::string> identifier = std::nullopt) {
  DialogTree t;
  t.role = "AXButton";
  t.title = std::move(title);
  t.identifier = std::move(identifier);
  return t;
}

DialogTree dialogOf(std::vector<DialogTree> children) {
  DialogTree w;
  w.role = "AXWindow";
  w.children = std::move(children);
  return w;
}

}  // namespace

TEST(SystemDialog, ReadsTitleMessageAndButtons) {
  DialogTree icon;
  icon.role = "AXImage";
  DialogTree described;
  described.role = "AXStaticText";
  described.value = "";
  described.description = "Third line";
  auto d = SystemDialog::from(dialogOf({icon, dialogText("Delete?"), dialogText("It cannot be undone."), described,
                                        dialogText(""), dialogButton("Cancel"), dialogButton(""),
                                        dialogButton(std::nullopt), dialogButton("Delete", "action-button-1")}),
                              55);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->id, 55);
  EXPECT_EQ(d->title, "Delete?");
  EXPECT_EQ(d->message, "It cannot be undone.\nThird line");
  ASSERT_EQ(d->buttons.size(), 2u);
  EXPECT_EQ(d->buttons[0], (SystemDialogButton{0, "Cancel", false, {5}}));
  EXPECT_EQ(d->buttons[1], (SystemDialogButton{1, "Delete", true, {8}}));

  EXPECT_TRUE(test::sameJson(test::wire(d->fields()), test::obj(R"({"type":"system_dialog","id":55,
    "title":"Delete?","message":"It cannot be undone.\nThird line","buttons":[
    {"index":0,"title":"Cancel","default":false},{"index":1,"title":"Delete","default":true}]})")));

  auto one = SystemDialog::from(dialogOf({dialogText("Only"), dialogButton("OK")}), 1);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->title, "Only");
  EXPECT_EQ(one->message, "");
  auto none = SystemDialog::from(dialogOf({dialogButton("OK")}), 1);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->title, "");
}

TEST(SystemDialog, NestedButtonsCarryTheirPaths) {
  // Images may hold children: the walk is pre-order and paths are child indices.
  DialogTree row;
  row.role = "AXImage";
  row.children = {dialogButton("Later"), dialogButton("Install", "action-button-1")};
  DialogTree deeper;
  deeper.role = "AXImage";
  deeper.children = {dialogText("nested text")};
  row.children.push_back(deeper);
  auto d = SystemDialog::from(dialogOf({dialogText("Update"), row, dialogButton("Details")}), 2);
  ASSERT_TRUE(d);
  ASSERT_EQ(d->buttons.size(), 3u);
  EXPECT_EQ(d->buttons[0].path, (std::vector<int64_t>{1, 0}));
  EXPECT_EQ(d->buttons[1].path, (std::vector<int64_t>{1, 1}));
  EXPECT_TRUE(d->buttons[1].isDefault);
  EXPECT_EQ(d->buttons[2].path, (std::vector<int64_t>{2}));
  EXPECT_EQ(d->buttons[2].index, 2);
  EXPECT_EQ(d->message, "nested text");  // texts in tree order, the nested one after "Update"
}

TEST(SystemDialog, WhatIsNotANativeAlert) {
  auto withRole = [](const char* role) {
    DialogTree t;
    t.role = role;
    return dialogOf({dialogText("Name"), t, dialogButton("OK")});
  };
  for (const char* role : {"AXTextField", "AXCheckBox", "AXPopUpButton", "AXGroup", ""}) {
    EXPECT_FALSE(SystemDialog::from(withRole(role), 1)) << role;
  }
  EXPECT_FALSE(SystemDialog::from(dialogOf({dialogText("No buttons")}), 1));
  EXPECT_FALSE(SystemDialog::from(dialogOf({dialogText("Untitled"), dialogButton("")}), 1));

  auto sized = [](std::size_t count) {
    std::vector<DialogTree> children{dialogButton("OK")};
    while (children.size() < count) children.push_back(dialogText("line"));
    return dialogOf(children);
  };
  EXPECT_TRUE(SystemDialog::from(sized(24), 1));
  EXPECT_FALSE(SystemDialog::from(sized(25), 1));
  // Counted through the nesting, not only at the top level.
  DialogTree holder;
  holder.role = "AXImage";
  for (int i = 0; i < 23; ++i) holder.children.push_back(dialogText("x"));
  EXPECT_FALSE(SystemDialog::from(dialogOf({dialogButton("OK"), holder}), 1));
  holder.children.pop_back();
  EXPECT_TRUE(SystemDialog::from(dialogOf({dialogButton("OK"), holder}), 1));
}

TEST(SystemDialog, UniqueWithinThePromptFrame) {
  SystemDialog alert{0, "Title", "Message", {{0, "OK", true, {1}}}};
  const Rect prompt{100, 100, 400, 200};
  using Windows = std::vector<std::pair<Rect, std::optional<SystemDialog>>>;
  struct Case {
    const char* name;
    Windows within;
    std::optional<std::string> message;
    std::optional<std::size_t> offset;
  } cases[] = {
      {"one fitting alert", {{{0, 0, 50, 50}, std::nullopt}, {{110, 110, 300, 150}, alert}}, std::nullopt, 1},
      {"overhanging by 1 point", {{{99, 99, 402, 202}, alert}}, std::nullopt, 0},
      {"overhanging by 1.5 points", {{{98.5, 100, 401.5, 200}, alert}}, std::nullopt, std::nullopt},
      {"two fit", {{{110, 110, 100, 100}, alert}, {{120, 120, 100, 100}, alert}}, std::nullopt, std::nullopt},
      {"the only one has no alert", {{{110, 110, 100, 100}, std::nullopt}}, std::nullopt, std::nullopt},
      {"message unchanged", {{{110, 110, 100, 100}, alert}}, std::string("Message"), 0},
      {"message changed", {{{110, 110, 100, 100}, alert}}, std::string("message"), std::nullopt},
      {"empty frames do not count", {{{110, 110, 0, 0}, alert}, {{110, 110, 100, 100}, alert}}, std::nullopt, 1},
      {"none", {}, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = SystemDialog::unique(prompt, c.within, 42, c.message);
    if (!c.offset) {
      EXPECT_FALSE(got) << c.name;
      continue;
    }
    ASSERT_TRUE(got) << c.name;
    EXPECT_EQ(got->first, *c.offset) << c.name;
    EXPECT_EQ(got->second, alert.with(42)) << c.name;
  }
}

TEST(SystemDialog, ButtonLookupAndStuckPress) {
  SystemDialog d{1, "T", "", {{0, "Cancel", false, {2}}, {1, "Allow", true, {3}}}};
  EXPECT_EQ(d.button(1, "Allow"), d.buttons[1]);
  EXPECT_FALSE(d.button(1, "allow"));
  EXPECT_FALSE(d.button(2, "Allow"));
  EXPECT_FALSE(d.button(-1, "Cancel"));
  SystemDialog single{1, "T", "", {{0, "OK", true, {0}}}};
  EXPECT_FALSE(single.button(1, "OK"));

  const HostClock::time_point pressed{std::chrono::seconds(100)};
  EXPECT_FALSE(SystemDialog::isStuck(pressed, pressed + std::chrono::milliseconds(990)));
  EXPECT_TRUE(SystemDialog::isStuck(pressed, pressed + std::chrono::seconds(1)));
  EXPECT_TRUE(SystemDialog::isStuck(pressed, pressed + std::chrono::seconds(5)));
}
