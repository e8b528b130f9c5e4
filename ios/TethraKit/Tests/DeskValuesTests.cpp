// The desk message read into kit records with decoded pictures, the desktop
// selection rules, and the drag payloads of desktop and browser items.
#include "MirrorClientTestKit.h"
#include "TethraKit/Desk/FileDragPayload.h"

namespace tethra {

namespace desk_values_tests {

// A PNG whose header claims 100,000 x 100,000 pixels.
constexpr const char* hugePng =
    "iVBORw0KGgoAAAANSUhEUgABhqAAAYagCAYAAACoUgvIAAAADElEQVR4nGNgoAwAAABAAAG3NHzvAAAAAElFTkSuQmCC";

json::object itemJson(std::string name, std::string path, std::string kind) {
  return json::object{{"name", std::move(name)}, {"path", std::move(path)}, {"kind", std::move(kind)}};
}

DeskItem deskItem(std::string path, DeskItem::Kind kind = DeskItem::Kind::file, std::vector<DeskItem> members = {},
                  bool cloud = false) {
  DeskItem item;
  item.path = std::move(path);
  item.name = item.path.substr(item.path.rfind('/') + 1);
  item.kind = kind;
  item.items = std::move(members);
  item.cloud = cloud;
  return item;
}

std::vector<std::string> pathsOf(const std::vector<DeskItem>& list) {
  std::vector<std::string> out;
  for (const auto& i : list) out.push_back(i.path);
  return out;
}

}  // namespace desk_values_tests

using namespace desk_values_tests;

TEST(DeskValues, TheDeskMessageReadsForgivinglyAsKitRecords) {
  using Check = std::function<void(const DeskSnapshot&)>;
  struct Row {
    const char* what;
    json::object message;
    Check check;
  };
  auto withItems = [](json::array items) { return json::object{{"type", "desk"}, {"items", std::move(items)}}; };
  auto named = [](json::object o, std::string_view key, json::value v) {
    o[key] = std::move(v);
    return o;
  };
  const std::vector<Row> rows = {
      {"an empty name drops the item; an empty path reads",
       withItems({itemJson("", "/a", "file"), itemJson("b", "", "file")}),
       [](const DeskSnapshot& s) { EXPECT_EQ(pathsOf(s.items), std::vector<std::string>{""}); }},
      {"an unknown kind drops the item, and a stack's member, not the stack",
       withItems({itemJson("a", "/a", "alias"),
                  named(itemJson("s", "stack:docs", "stack"), "items",
                        json::array{itemJson("x", "/x", "file"), itemJson("y", "/y", "gadget")})}),
       [](const DeskSnapshot& s) {
         ASSERT_EQ(s.items.size(), 1u);
         EXPECT_EQ(pathsOf(s.items[0].items), std::vector<std::string>{"/x"});
       }},
      {"a text cloud reads false, a number category as none",
       withItems({named(named(itemJson("a", "/a", "file"), "cloud", "true"), "category", 3)}),
       [](const DeskSnapshot& s) {
         EXPECT_FALSE(s.items.at(0).cloud);
         EXPECT_FALSE(s.items.at(0).category);
       }},
      {"stacks reads true when absent", withItems({}), [](const DeskSnapshot& s) { EXPECT_TRUE(s.stacks); }},
      {"stacks false reads false", json::object{{"stacks", false}},
       [](const DeskSnapshot& s) { EXPECT_FALSE(s.stacks); }},
      {"a non-object element empties the whole list", withItems({itemJson("a", "/a", "file"), 5}),
       [](const DeskSnapshot& s) { EXPECT_TRUE(s.items.empty()); }},
      {"a non-object opener empties the openers",
       json::object{{"apps", json::array{json::object{{"bundleId", "com.a"}, {"name", "A"}}, "x"}}},
       [](const DeskSnapshot& s) { EXPECT_TRUE(s.openers.empty()); }},
      {"the first of two openers with one bundle id stays",
       json::object{{"apps", json::array{json::object{{"bundleId", "com.a"}, {"name", "First"}},
                                         json::object{{"bundleId", "com.a"}, {"name", "Second"}},
                                         json::object{{"bundleId", ""}, {"name", "No id"}}}}},
       [](const DeskSnapshot& s) {
         ASSERT_EQ(s.openers.size(), 1u);
         EXPECT_EQ(s.openers.at("com.a").name, "First");
       }},
      {"modified reads ISO text and numbers, and nothing else",
       withItems({named(itemJson("a", "/a", "file"), "modified", "2024-03-01T10:00:00Z"),
                  named(itemJson("b", "/b", "file"), "modified", "yesterday")}),
       [](const DeskSnapshot& s) {
         EXPECT_TRUE(s.items.at(0).modified);
         EXPECT_FALSE(s.items.at(1).modified);
       }},
      {"a header claiming 100,000 x 100,000 pixels is no picture; bad Base64 keeps the item",
       withItems({named(itemJson("a", "/a", "file"), "icon", hugePng), named(itemJson("b", "/b", "file"), "icon", "@@")}),
       [](const DeskSnapshot& s) {
         ASSERT_EQ(s.items.size(), 2u);
         EXPECT_FALSE(s.items[0].icon);
         EXPECT_FALSE(s.items[1].icon);
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    row.check(DeskSnapshot::json(row.message));
  }
}

TEST(DeskValues, ItemsSharingAnIconTextShareOneDecodedPicture) {
  const auto icon = mirrorclienttest::jpegText(120, 16);
  const auto thumb = mirrorclienttest::jpegText(40, 24);
  json::array items;
  for (int i = 0; i < 200; ++i) {
    auto o = itemJson("f" + std::to_string(i), "/d/f" + std::to_string(i), "file");
    o["icon"] = icon;
    items.push_back(std::move(o));
  }
  auto withThumb = itemJson("t", "/d/t", "file");
  withThumb["icon"] = icon;
  withThumb["thumbnail"] = thumb;
  withThumb["app"] = "com.x";
  items.push_back(withThumb);
  json::object opener{{"bundleId", "com.a"}, {"name", "Alpha"}, {"icon", icon}};
  auto snapshot = DeskSnapshot::json(json::object{{"items", items}, {"apps", json::array{opener}}});
  ASSERT_EQ(snapshot.items.size(), 201u);
  ASSERT_TRUE(snapshot.items[0].icon);
  EXPECT_EQ(snapshot.items[0].icon->width, 16);
  for (const auto& item : snapshot.items) EXPECT_EQ(item.icon, snapshot.items[0].icon) << "one decode, one picture";
  EXPECT_EQ(snapshot.openers.at("com.a").icon, snapshot.items[0].icon) << "openers share the memo";
  const auto& t = snapshot.items.back();
  EXPECT_EQ(t.picture(), t.thumbnail);
  EXPECT_EQ(snapshot.items[0].picture(), snapshot.items[0].icon);

  // The app standing for an item being opened.
  auto named = t;
  named.app = "com.a";
  auto opening = named.asOpeningApp(snapshot.openers);
  EXPECT_EQ(opening.bundleId, "com.a");
  EXPECT_EQ(opening.name, "Alpha");
  EXPECT_EQ(opening.picture, snapshot.openers.at("com.a").icon);
  EXPECT_EQ(opening.pid, 0);
  auto unknown = t.asOpeningApp(snapshot.openers);
  EXPECT_EQ(unknown.bundleId, "desk:/d/t");
  EXPECT_EQ(unknown.name, "t");
  EXPECT_EQ(unknown.picture, t.thumbnail);
}

TEST(DeskValues, DeepItemsAreReadToABoundedDepth) {
  json::object leaf = itemJson("leaf", "/leaf", "file");
  for (int level = 0; level < 40; ++level) {
    auto parent = itemJson("s" + std::to_string(level), "stack:" + std::to_string(level), "stack");
    parent["items"] = json::array{leaf};
    leaf = std::move(parent);
  }
  auto snapshot = DeskSnapshot::json(json::object{{"items", json::array{leaf}}});
  ASSERT_EQ(snapshot.items.size(), 1u);
  int depth = 0;
  for (const DeskItem* at = &snapshot.items[0]; !at->items.empty(); at = &at->items[0]) ++depth;
  EXPECT_EQ(depth, DeskItem::maxDepth);
}

TEST(DeskValues, TheSelectionResolvesStacksAndNamesWhatAConfirmationShows) {
  auto a = deskItem("/d/a"), b = deskItem("/d/b"), c = deskItem("/d/c");
  auto stack = deskItem("stack:docs", DeskItem::Kind::stack, {a, b, c});
  auto disk = deskItem("/Volumes/Backup", DeskItem::Kind::volume);
  auto folder = deskItem("/d/f", DeskItem::Kind::folder);
  const std::vector<DeskItem> desk = {a, stack, disk, folder};

  EXPECT_TRUE(DeskSelection::resolve({}, desk).empty());
  EXPECT_EQ(pathsOf(DeskSelection::resolve({"/d/a", "/d/b"}, desk)), (std::vector<std::string>{"/d/a", "/d/b"}))
      << "a path both on the desk and in a stack comes once";
  EXPECT_EQ(pathsOf(DeskSelection::targets(folder, {"/d/a"}, desk)), std::vector<std::string>{"/d/f"});
  EXPECT_EQ(pathsOf(DeskSelection::targets(a, {"/d/a", "/d/f"}, desk)), (std::vector<std::string>{"/d/a", "/d/f"}));
  auto vanished = deskItem("/gone");
  EXPECT_EQ(pathsOf(DeskSelection::targets(vanished, {"/gone"}, desk)), std::vector<std::string>{"/gone"});
  EXPECT_EQ(pathsOf(DeskSelection::files({disk, stack, b})), (std::vector<std::string>{"/d/a", "/d/b", "/d/c"}));

  EXPECT_FALSE(DeskSelection::confirmation(std::vector<DeskItem>{folder, a}));
  EXPECT_EQ(DeskSelection::confirmation(std::vector<DeskItem>{stack}), stack);
  auto mixed = DeskSelection::confirmation(std::vector<DeskItem>{stack, folder});
  ASSERT_TRUE(mixed);
  EXPECT_EQ(mixed->name, "the selection");
  EXPECT_EQ(mixed->path, "stack:selection");
  EXPECT_EQ(pathsOf(mixed->items), (std::vector<std::string>{"/d/a", "/d/b", "/d/c", "/d/f"}));
  EXPECT_EQ(DeskSelection::confirmation(std::vector<std::string>{"/d/c", "/d/a", "/d/b"}, desk), stack);
  auto adHoc = DeskSelection::confirmation(std::vector<std::string>{"/d/c", "/d/a"}, desk);
  EXPECT_EQ(adHoc.path, "stack:selection");
  EXPECT_EQ(pathsOf(adHoc.items), (std::vector<std::string>{"/d/c", "/d/a"}));
  EXPECT_EQ(adHoc.items[0].name, "c");
  // A member's name is the path's last component, a trailing "/" ignored, never empty.
  auto folders = DeskSelection::confirmation(std::vector<std::string>{"/d/Reports/", "~/notes", "~"}, desk);
  std::vector<std::string> names;
  for (const auto& member : folders.items) names.push_back(member.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Reports", "notes", "~"}));
}

TEST(DeskValues, DragPayloadsCarryAMarkerPathsAndICloudLines) {
  auto cloudy = deskItem("/d/b", DeskItem::Kind::file, {}, true);
  auto stack = deskItem("stack:docs", DeskItem::Kind::stack, {deskItem("/d/a"), cloudy});
  auto disk = deskItem("/Volumes/Backup", DeskItem::Kind::volume);
  const std::vector<DeskItem> desk = {stack, disk, deskItem("/d/z")};
  EXPECT_EQ(FileDragPayload::desk({stack}), "desk:stack\n/d/a\n/d/b\nicloud:/d/b");
  EXPECT_EQ(FileDragPayload::desk({disk}), "");
  EXPECT_EQ(FileDragPayload::desk({deskItem("/d/z")}), "desk:\n/d/z");

  FindItem f1, f2;
  f1.path = "/u/one";
  f2.path = "~/two";
  f2.cloud = true;
  EXPECT_EQ(FileDragPayload::find({}), "");
  EXPECT_EQ(FileDragPayload::find({f1, f2}), "find:\n/u/one\n~/two\nicloud:~/two");

  auto dragged = FileDragPayload::deskItems({"/Volumes/Backup", "stack:docs", "/nowhere", "/d/z"}, desk);
  ASSERT_EQ(dragged.size(), 2u);
  EXPECT_EQ(dragged[0].id, "stack:docs");
  EXPECT_TRUE(dragged[0].line.starts_with("desk:stack\n"));
  EXPECT_EQ(dragged[1], (FileDragItem{"/d/z", "desk:\n/d/z"}));
  EXPECT_EQ(FileDragPayload::findItems({"~/two", "/missing", "/u/one"}, {f1, f2}),
            (std::vector<FileDragItem>{{"~/two", "find:\n~/two\nicloud:~/two"}, {"/u/one", "find:\n/u/one"}}));

  using Route = FileDragPayload::TrashRoute;
  struct Row {
    std::vector<std::string> payloads;
    std::optional<Route> route;
  };
  const std::vector<Row> routes = {
      {{"find:\n/u/one"}, Route{Route::Kind::files, {"/u/one"}, false}},
      {{"desk:stack\n/d/a", "desk:\n/d/z"}, Route{Route::Kind::desk, {"/d/a", "/d/z"}, true}},
      {{"desk:\n/d/z"}, Route{Route::Kind::desk, {"/d/z"}, false}},
      {{"find:\nicloud:/u/one"}, std::nullopt},
      // Text from another app that happens to hold paths never reaches the Trash.
      {{"/Users/o/Documents\n~/Desktop"}, std::nullopt},
      {{" find:\n/u/one"}, std::nullopt},
  };
  for (const auto& row : routes) EXPECT_EQ(FileDragPayload::trashRoute(row.payloads), row.route) << row.payloads[0];

  auto hints = FileDragPayload::cloudHints({"/a\nicloud:/a\nicloud:nope", "icloud:~/b"});
  EXPECT_FALSE(hints.known);
  EXPECT_EQ(hints.cloud, (std::set<std::string>{"/a", "~/b"}));
  EXPECT_TRUE(FileDragPayload::cloudHints({"desk:\n/a"}).known);

  std::vector<std::string> many(1001, "/p");
  auto cut = FileDragPayload::batches(many);
  ASSERT_EQ(cut.size(), 3u);
  EXPECT_EQ(cut[2].size(), 1u);
}

}  // namespace tethra
