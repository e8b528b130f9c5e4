#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <chrono>
#include <string>

#include "CorvaneCore/Crypto.h"
#include "CorvaneCore/Hex.h"
#include "CorvaneCore/IsoDate.h"
#include "CorvaneCore/JsonRead.h"
#include "CorvaneCore/Records/AgentWire.h"
#include "CorvaneCore/Records/ControlCenterInfo.h"
#include "CorvaneCore/Records/DeskInfo.h"
#include "CorvaneCore/Records/HeavyId.h"
#include "CorvaneCore/Records/TabInfo.h"
#include "CorvaneCore/Records/WindowInfo.h"
#include "CorvaneCore/Records/WireJson.h"
#include "../JsonTestObjects.h"

using namespace corvane;
using boost::json::object;

namespace {
using test::obj;
using test::wire;
}  // namespace

TEST(WindowInfo, ItemsInEachMessage) {
  WindowInfo w{77, "Safari", "", 800, 600, 412, -10, 25, "com.example.safari"};
  auto item = wire(w.json());
  EXPECT_EQ(item, obj(R"({"id":77,"app":"Safari","title":"","width":800,"height":600,"pid":412,"x":-10,"y":25})"));

  AppInfo app{"com.example.notes", "Notes", 900, {{1, "A", true}, {2, "B", false}}, "aWNvbg=="};
  EXPECT_EQ(wire(app.appsItem()),
            obj(R"({"bundleId":"com.example.notes","name":"Notes","pid":900,"icon":"aWNvbg==",
                    "windows":[{"id":1,"title":"A","minimized":true},{"id":2,"title":"B","minimized":false}]})"));
  EXPECT_EQ(wire(app.installedItem()).at("windows"), boost::json::parse(R"([{"id":1,"title":"A"},{"id":2,"title":"B"}])"));

  AppInfo bare{"b", "n", 0, {}, std::nullopt};
  EXPECT_EQ(wire(bare.appsItem()), obj(R"({"bundleId":"b","name":"n","pid":0,"windows":[]})"));
  EXPECT_EQ(wire(bare.installedItem()), obj(R"({"bundleId":"b","name":"n","pid":0,"windows":[]})"));
  EXPECT_FALSE(app.withoutIcon().icon);
  EXPECT_EQ(app.withoutIcon().windows, app.windows);
  EXPECT_EQ(bare.withoutIcon(), bare);
}

TEST(WindowInfo, KeyedFormRoundTripsAndFailsAsAWhole) {
  WindowInfo w{5, "Mail", "Inbox", 1, 2, 3, 4, 5, std::nullopt};
  auto keyed = wire(w.keyed());
  EXPECT_EQ(keyed.size(), 8u);
  EXPECT_EQ(WindowInfo::fromKeyed(keyed), w);
  w.bundleId = "com.example.mail";
  EXPECT_EQ(WindowInfo::fromKeyed(wire(w.keyed())), w);
  keyed["width"] = "1";
  EXPECT_FALSE(WindowInfo::fromKeyed(keyed));

  AppInfo a{"b", "n", 7, {{1, "t", false}}, std::nullopt};
  auto ak = wire(a.keyed());
  EXPECT_EQ(AppInfo::fromKeyed(ak), a);
  ak.erase("windows");
  EXPECT_FALSE(AppInfo::fromKeyed(ak));
  EXPECT_FALSE(AppInfo::fromKeyed(obj(R"({"bundleId":"b","name":"n","pid":1,"windows":[{"id":1,"title":"t"}]})")));
  EXPECT_FALSE(AppInfo::fromKeyed(obj(R"({"bundleId":"b","name":"n","pid":1,"windows":[],"icon":3})")));
}

TEST(DeskItemInfo, WriterAndKinds) {
  DeskItemInfo file{"a.txt", "/Users/o/Desktop/a.txt", DeskItemInfo::Kind::file};
  EXPECT_EQ(wire(file.json()), obj(R"({"name":"a.txt","path":"/Users/o/Desktop/a.txt","kind":"file"})"));

  // 2026-12-15T23:57:54.750Z
  auto t = std::chrono::system_clock::time_point(std::chrono::sys_days(std::chrono::year(2026) / 12 / 15)) +
           std::chrono::hours(23) + std::chrono::minutes(57) + std::chrono::milliseconds(54750);
  DeskItemInfo child{"c", "/c", DeskItemInfo::Kind::file};
  child.modified = t;
  DeskItemInfo stack{"Images", "stack:images", DeskItemInfo::Kind::stack, "images"};
  stack.items = {child, child, child};
  auto s = wire(stack.json());
  EXPECT_EQ(s.at("kind"), "stack");
  EXPECT_EQ(s.at("category"), "images");
  ASSERT_EQ(s.at("items").as_array().size(), 3u);
  const auto& c0 = s.at("items").as_array()[0].as_object();
  EXPECT_EQ(c0.at("modified"), "2026-12-15T23:57:54Z");
  EXPECT_FALSE(c0.contains("items"));

  DeskItemInfo dressed{"d", "/d", DeskItemInfo::Kind::folder, "documents", true, "i", "t", "com.x", {child}, t};
  auto stripped = wire(dressed.with(std::nullopt, std::nullopt, std::nullopt, {}).json());
  EXPECT_EQ(stripped, obj(R"({"name":"d","path":"/d","kind":"folder","category":"documents","cloud":true,
                               "modified":"2026-12-15T23:57:54Z"})"));

  EXPECT_EQ(DeskItemInfo::kindFrom("volume"), DeskItemInfo::Kind::volume);
  EXPECT_FALSE(DeskItemInfo::kindFrom("Folder"));
  EXPECT_FALSE(DeskItemInfo::kindFrom(""));
}

TEST(TrashInfo, FullFlagAndPictures) {
  EXPECT_EQ(wire(TrashInfo{0, "Trash"}.json()), obj(R"({"type":"trash","count":0,"full":false,"name":"Trash"})"));
  EXPECT_EQ(wire(TrashInfo{3, "Lixo", "e", "f"}.json()),
            obj(R"({"type":"trash","count":3,"full":true,"name":"Lixo","icon":"e","fullIcon":"f"})"));
}

TEST(ControlCenterInfo, PresenceOfEveryOptionalPart) {
  ControlCenterInfo none;
  EXPECT_EQ(wire(none.json()), obj(R"({"type":"control_center","wifi":{"available":false,"on":false},
      "bluetooth":{"available":false,"on":false},"appearance":{"dark":false},"player":{"playing":false},
      "sound":{"available":false,"volume":0,"muted":false}})"));

  ControlCenterInfo full;
  full.wifi = {true, true, "Home", 3, std::vector<ControlCenterInfo::Network>{{"Home", true, true, true, 3},
                                                                              {"Cafe", false, false, false, std::nullopt}}};
  full.bluetooth = {true, true, std::vector<ControlCenterInfo::Device>{}};
  full.dark = true;
  full.player = {"Music", "Song", std::nullopt, std::nullopt, true};
  full.sound = {true, 0.5, false, "Speakers"};
  auto j = wire(full.json());
  EXPECT_EQ(j.at("wifi"), obj(R"({"available":true,"on":true,"name":"Home","bars":3,"networks":[
      {"name":"Home","known":true,"secure":true,"connected":true,"bars":3},
      {"name":"Cafe","known":false,"secure":false,"connected":false}]})"));
  EXPECT_EQ(j.at("bluetooth"), obj(R"({"available":true,"on":true,"devices":[]})"));
  EXPECT_EQ(j.at("appearance"), obj(R"({"dark":true})"));
  EXPECT_EQ(j.at("player"), obj(R"({"playing":true,"app":"Music","title":"Song"})"));
  EXPECT_EQ(j.at("sound"), obj(R"({"available":true,"volume":0.5,"muted":false,"output":"Speakers"})"));

  ControlCenterInfo off;
  off.wifi = {true, false, std::nullopt, std::nullopt, std::nullopt};
  EXPECT_EQ(wire(off.json()).at("wifi"), obj(R"({"available":true,"on":false})"));
}

TEST(AgentWire, RawValuesAndWindowItem) {
  EXPECT_EQ(AgentEventKinds::from("taken_over"), AgentEventKind::takenOver);
  EXPECT_FALSE(AgentEventKinds::from("takenOver"));
  EXPECT_EQ(AgentPointerActions::from("click"), AgentPointerAction::click);
  EXPECT_FALSE(AgentPointerActions::from("Click"));
  ASSERT_EQ(AgentEventKinds::allCases.size(), 23u);
  EXPECT_EQ(AgentEventKinds::allCases.front(), AgentEventKind::accepted);
  EXPECT_EQ(AgentEventKinds::allCases.back(), AgentEventKind::resumed);
  for (auto k : AgentEventKinds::allCases) EXPECT_EQ(AgentEventKinds::from(AgentEventKinds::rawValue(k)), k);
  EXPECT_EQ(AgentEventKinds::rawValue(AgentEventKind::thinking), "thinking");
  ASSERT_EQ(AgentPointerActions::allCases.size(), 8u);
  EXPECT_EQ(AgentPointerActions::allCases.front(), AgentPointerAction::move);
  EXPECT_EQ(AgentPointerActions::allCases.back(), AgentPointerAction::type);
  for (auto a : AgentPointerActions::allCases) EXPECT_EQ(AgentPointerActions::from(AgentPointerActions::rawValue(a)), a);

  EXPECT_EQ(wire(AgentWindowInfo{2, 88, "Zuro", "", 640, 480}.json()),
            obj(R"({"tab":2,"windowId":88,"app":"Zuro","title":"","width":640,"height":480})"));
}

TEST(TabInfo, PresenceRules) {
  TabInfo plain{.id = 4, .app = "Notes", .title = "To do", .width = 1200, .height = 800, .windowId = 91};
  EXPECT_EQ(wire(plain.json()), obj(R"({"id":4,"app":"Notes","title":"To do","width":1200,"height":800,
                                         "windowId":91,"adapted":false,"scale":2,"zoom":0})"));

  TabInfo notPrompt = plain;
  notPrompt.isAbout = true;
  notPrompt.closeAt = TabInfo::Point{10, 20};
  notPrompt.promptKind = TabInfo::PromptKind::dialog;
  notPrompt.basePid = 9;
  EXPECT_EQ(wire(notPrompt.json()), wire(plain.json()));

  TabInfo prompt = notPrompt;
  prompt.prompt = true;
  prompt.pid = 412;
  prompt.fixed = true;
  prompt.fixedWidth = true;
  prompt.minWidth = 300;
  prompt.bundleId = "com.x";
  auto p = wire(prompt.controlledBy(std::string(TabInfo::agentController)).withScaleWidths(std::vector<int64_t>{600, 900}).json());
  EXPECT_EQ(p, obj(R"({"id":4,"app":"Notes","title":"To do","width":1200,"height":800,"windowId":91,"adapted":false,
                       "scale":2,"zoom":0,"controller":"rodazi","fixed":true,"minWidth":300,"scaleWidths":[600,900],
                       "fixedWidth":true,"bundleId":"com.x","prompt":true,"kind":"dialog","basePid":9,"about":true,
                       "closeAt":{"x":10,"y":20},"pid":412})"));
  auto released = wire(prompt.controlledBy(std::nullopt).json());
  EXPECT_FALSE(released.contains("controller"));
  EXPECT_EQ(released.size(), wire(prompt.json()).size());

  // Fitted on the owner's monitor for want of a virtual display: a flag only when so, in both writers.
  TabInfo onTheMonitor = plain;
  onTheMonitor.virtualUnavailable = true;
  EXPECT_EQ(wire(onTheMonitor.json()), obj(R"({"id":4,"app":"Notes","title":"To do","width":1200,"height":800,
                                              "windowId":91,"adapted":false,"scale":2,"zoom":0,
                                              "virtualUnavailable":true})"));
  std::string written;
  ASSERT_TRUE(onTheMonitor.write(written));
  EXPECT_EQ(wire(boost::json::parse(written).as_object()), wire(onTheMonitor.json()));

  for (int64_t pid : {0, -3}) {
    TabInfo t = plain;
    t.pid = pid;
    EXPECT_FALSE(wire(t.json()).contains("pid")) << pid;
  }
}

TEST(HeavyId, IdsOfTextAndObjects) {
  auto digest = Crypto::sha256(Crypto::view("abc"));
  EXPECT_EQ(HeavyId::ofText("abc"), Hex::encode(digest).substr(0, 16));
  EXPECT_EQ(HeavyId::ofText("abc"), "ba7816bf8f01cfea");

  auto a = obj(R"({"type":"desk","stacks":false,"items":[{"name":"x","path":"/x","kind":"file"}],"apps":[]})");
  auto b = obj(R"({"apps":[],"items":[{"kind":"file","path":"/x","name":"x"}],"stacks":false,"type":"desk"})");
  EXPECT_EQ(HeavyId::of(a), HeavyId::of(b));
  auto withId = a;
  withId["id"] = "whatever";
  EXPECT_EQ(HeavyId::of(withId), HeavyId::of(a));
  EXPECT_EQ(HeavyId::of(a), HeavyId::ofText(*WireJson::writeSorted(a)));
  a["stacks"] = true;
  EXPECT_NE(HeavyId::of(a), HeavyId::of(b));
  EXPECT_FALSE(HeavyId::of(object{{"v", std::nan("")}}));

  DeskInfo desk{false, {DeskItemInfo{"x", "/x", DeskItemInfo::Kind::file}}, {DeskAppInfo{"com.a", "A", std::nullopt}}};
  EXPECT_EQ(HeavyId::deskFields(desk),
            obj(R"({"type":"desk","stacks":false,"items":[{"name":"x","path":"/x","kind":"file"}],
                    "apps":[{"bundleId":"com.a","name":"A"}]})"));
  DeskInfo same = desk;
  EXPECT_EQ(HeavyId::desk(desk), HeavyId::desk(same));
  same.apps[0].icon = "i";
  EXPECT_NE(HeavyId::desk(desk), HeavyId::desk(same));

  auto h = obj(R"({"type":"agent_history","entries":[]})");
  EXPECT_EQ(HeavyId::historyFields(h, "free", "2026-12-15T23:57:54Z"),
            obj(R"({"type":"agent_history","entries":[],"mode":"free","freeUntil":"2026-12-15T23:57:54Z"})"));
  EXPECT_NE(HeavyId::history(h, std::nullopt, std::nullopt), HeavyId::history(h, "ask", std::nullopt));
}

TEST(HeavyHave, DecodePlansAndUpdates) {
  auto decoded = [](const char* s) {
    auto v = boost::json::parse(s);
    return HeavyHave::decode(&v);
  };
  EXPECT_EQ(decoded("[1]"), HeavyHave{});
  EXPECT_EQ(decoded("5"), HeavyHave{});
  EXPECT_EQ(HeavyHave::decode(nullptr), HeavyHave{});
  EXPECT_EQ(decoded(R"({"wallpaper":5,"history":"x"})"), (HeavyHave{std::nullopt, "x"}));

  HeavyHave held{std::nullopt, "h"};
  EXPECT_EQ(held.having("a", std::nullopt), (HeavyHave{"a", "h"}));
  EXPECT_TRUE(held.needsWallpaper("anything"));
  EXPECT_EQ(held.wallpaperPlan(), HeavyHave::WallpaperPlan{HeavyHave::PreviewThenFull{}});
  HeavyHave w{"w1", std::nullopt};
  EXPECT_FALSE(w.needsWallpaper("w1"));
  EXPECT_TRUE(w.needsWallpaper("w2"));
  EXPECT_EQ(w.wallpaperPlan(), HeavyHave::WallpaperPlan{HeavyHave::FullIfDifferent{"w1"}});
  EXPECT_EQ(wire(w.json()), obj(R"({"wallpaper":"w1"})"));
}
