// The device's answers to what the Mac shows: context menus and their
// submenus, prompt taps, the control-centre feed's count and the password
// handover's checks and wire, as plain values.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "CorvaneCore/Access/AXResult.h"
#include "TethraKit/Client/MacDesktopRecords.h"
#include "TethraKit/Client/MirrorClientState.h"
#include "TethraKit/Input/InputRecords.h"

using namespace tethra;
namespace json = boost::json;

namespace {

std::optional<MacContextMenu> menuWithId(int64_t id) {
  MacContextMenu menu;
  menu.id = id;
  return menu;
}

std::string text(const std::optional<json::object>& message) { return message ? json::serialize(*message) : "none"; }

json::object parsed(std::string_view body) { return json::parse(body).as_object(); }

std::vector<MacMenuItem> items(std::string_view list) {
  const auto value = json::parse(list);
  return MacMenuItem::listFrom(&value);
}

ContextMenuNode action(std::string title, std::vector<std::string> path, bool enabled = true) {
  return {ContextMenuNode::Kind::action, std::move(title), std::nullopt, enabled, false, std::move(path), {}};
}

}  // namespace

TEST(MacMenuItem, ReadsWhatItCanAndSkipsUntitledEntries) {
  // A list holding anything but objects is no list at all.
  EXPECT_TRUE(items(R"([{"title":"Copy"}, 7])").empty());
  const auto list = items(R"([
    {"title":""}, {"enabled":true},
    {"title":"Quit","shortcut":"⌘Q","enabled":"no","kind":"Apple"},
    {"title":"Open With","items":[{"title":"TextPad"},{"title":""}],"checked":true,"separatorBefore":true},
    {"title":"Kept flat","submenu":false,"items":[{"title":"X"}],"kind":"services","lazy":1},
    {"title":"Later","submenu":true,"lazy":true,"truncated":true,"items":"none","shortcut":5}
  ])");
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0], (MacMenuItem{.title = "Quit", .shortcut = "⌘Q"}));  // a mistyped "enabled" or "kind" is missing
  EXPECT_EQ(list[1], (MacMenuItem{.title = "Open With", .checked = true, .separatorBefore = true, .hasSubmenu = true,
                                  .items = {MacMenuItem{.title = "TextPad"}}}));
  EXPECT_EQ(list[2], (MacMenuItem{.title = "Kept flat", .kind = MacMenuItem::Kind::services,
                                  .items = {MacMenuItem{.title = "X"}}}));
  EXPECT_EQ(list[3], (MacMenuItem{.title = "Later", .hasSubmenu = true, .truncated = true, .lazy = true}));
  EXPECT_TRUE(MacMenuItem::listFrom(nullptr).empty());
  const json::value notAList = json::object{{"title", "A"}};
  EXPECT_TRUE(MacMenuItem::listFrom(&notAList).empty());

  // Written back in the host's form, it reads as the same item.
  for (const auto& item : list) EXPECT_EQ(MacMenuItem::fromJson(item.toJson()), item) << item.title;
}

TEST(MacContextMenu, NeedsAnAnchorOnThePictureAndOneReadableItem) {
  struct Case {
    const char* body;
    bool reads;
  };
  const Case cases[] = {
      {R"({"id":1,"tab":2,"x":1,"y":0,"items":[{"title":"Copy"}]})", true},
      {R"({"id":1,"x":0.5,"y":0.5,"items":[{"title":""},{"title":"Copy"}]})", true},
      {R"({"id":1,"x":1.0001,"y":0,"items":[{"title":"Copy"}]})", false},
      {R"({"id":1,"x":0.5,"y":-0.1,"items":[{"title":"Copy"}]})", false},
      {R"({"id":1,"y":0.5,"items":[{"title":"Copy"}]})", false},
      {R"({"id":"1","x":0.5,"y":0.5,"items":[{"title":"Copy"}]})", false},
      {R"({"id":1,"x":0.5,"y":0.5,"items":[{"title":""}]})", false},
      {R"({"id":1,"x":0.5,"y":0.5,"items":[]})", false},
      {R"({"id":1,"x":0.5,"y":0.5})", false},
  };
  for (const auto& c : cases) EXPECT_EQ(MacContextMenu::fromJson(parsed(c.body)).has_value(), c.reads) << c.body;
  EXPECT_EQ(MacContextMenu::fromJson(parsed(R"({"id":1,"x":0.5,"y":0.5,"items":[{"title":"Copy"}]})"))->tab, -1);
  EXPECT_EQ(MacContextMenu::fromJson(parsed(R"({"id":1,"tab":2,"x":1,"y":0,"items":[{"title":"Copy"}]})"))->tab, 2);
}

TEST(ContextMenuLayout, GroupsSubmenusAndDeferredEntries) {
  using K = ContextMenuNode::Kind;
  // Without a separator, no sections.
  EXPECT_EQ(ContextMenuLayout::nodes(items(R"([{"title":"A"},{"title":"B"}])"), {}),
            (std::vector<ContextMenuNode>{action("A", {"A"}), action("B", {"B"})}));
  EXPECT_TRUE(ContextMenuLayout::nodes({}, {"X"}).empty());

  // A separator makes sections; paths run from the given one down.
  const auto laid = ContextMenuLayout::nodes(items(R"([
    {"title":"A","shortcut":"⌘A","checked":true},
    {"title":"Share","separatorBefore":true,"items":[{"title":"Mail"},{"title":"Notes","enabled":false}]},
    {"title":"Open With","submenu":true,"lazy":true},
    {"title":"Gone","submenu":true,"lazy":true,"enabled":false},
    {"title":"Unread","submenu":true}
  ])"), {"Top"});
  ContextMenuNode first = action("A", {"Top", "A"});
  first.subtitle = "⌘A";
  first.checked = true;
  const std::vector<ContextMenuNode> want{
      {K::section, "", std::nullopt, false, false, {}, {first}},
      {K::section, "", std::nullopt, false, false, {},
       {{K::submenu, "Share", std::nullopt, false, false, {},
         {action("Mail", {"Top", "Share", "Mail"}), action("Notes", {"Top", "Share", "Notes"}, false)}},
        {K::deferred, "Open With", std::nullopt, false, false, {"Top", "Open With"}, {}},
        action("Gone", {"Top", "Gone"}, false),
        action("Unread", {"Top", "Unread"}, false)}},
  };
  EXPECT_EQ(laid, want);

  // A leading separator does not make an empty group.
  EXPECT_EQ(ContextMenuLayout::nodes(items(R"([{"title":"A","separatorBefore":true},{"title":"B"}])"), {}).size(), 2u);
}

TEST(ContextMenuExpansion, RepliesNeedAnIdAndAPath) {
  auto reply = ContextMenuExpansion::Reply::fromJson(
      parsed(R"({"type":"context_menu_items","id":7,"path":["Share"],"items":[{"title":"Mail"},{"title":""}]})"));
  ASSERT_TRUE(reply);
  EXPECT_EQ(*reply, (ContextMenuExpansion::Reply{7, {"Share"}, {action("Mail", {"Share", "Mail"})}}));
  auto empty = ContextMenuExpansion::Reply::fromJson(parsed(R"({"id":7,"path":["Share"]})"));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->nodes.empty());
  for (const char* body : {R"({"path":["Share"]})", R"({"id":7,"path":[]})", R"({"id":7,"path":["A",3]})",
                           R"({"id":7,"path":"Share"})"})
    EXPECT_FALSE(ContextMenuExpansion::Reply::fromJson(parsed(body))) << body;
}

TEST(MacMenuReply, MenusOnlyFromASuccessfulMenusAnswer) {
  struct Case {
    const char* body;
    MacMenuReply want;
  };
  const Case cases[] = {
      {R"({"ok":true,"action":"menus","menus":[{"title":"File"},{}],"app":"X"})",
       MacMenuReply::menusOf({MacMenuItem{.title = "File"}}, "X")},
      {R"({"ok":true,"action":"menus"})", MacMenuReply::menusOf({}, std::nullopt)},
      {R"({"ok":true,"action":"menus","menus":"File","app":3})", MacMenuReply::menusOf({}, std::nullopt)},
      {R"({"ok":true,"action":"menu","menus":[{"title":"File"}]})", MacMenuReply::done()},
      {R"({"ok":true})", MacMenuReply::done()},
      {R"({"ok":false})", MacMenuReply::failed("the Mac did not answer")},
      {R"({"ok":1,"action":"menus"})", MacMenuReply::failed("the Mac did not answer")},
      {R"({"ok":"yes","error":"no such menu"})", MacMenuReply::failed("no such menu")},
      {R"({"action":"menus","menus":[{"title":"File"}]})", MacMenuReply::failed("the Mac did not answer")},
  };
  for (const auto& c : cases) EXPECT_EQ(MacMenuReply::from(parsed(c.body)), c.want) << c.body;
}

// The host's own menu answer, as its accessibility route writes it, reads as
// the same menus on the device.
TEST(MacMenuReply, TheHostsMenusAnswerReadsAsItsItems) {
  corvane::AXMenuItemInfo bold{.title = "Bold", .shortcut = "⌘B"};
  corvane::AXMenuItemInfo font{.title = "Font", .items = {bold}, .hasSubmenu = true};
  corvane::AXMenuItemInfo wrap{.title = "Wrap Lines", .checked = true, .separatorBefore = true};
  corvane::AXMenuItemInfo format{.title = "Format", .items = {wrap, font}, .hasSubmenu = true};
  corvane::AXMenuItemInfo file{.title = "File", .hasSubmenu = true, .lazy = true};
  const auto answer = corvane::AXResult{corvane::AXResult::Menus{{file, format}, "com.qorm.sim.TextPad"}}.json();
  auto reply = MacMenuReply::from(answer);
  ASSERT_EQ(reply.kind, MacMenuReply::Kind::menus) << json::serialize(answer);
  ASSERT_EQ(reply.items.size(), 2u);
  EXPECT_EQ(reply.app, "com.qorm.sim.TextPad");
  const auto& read = reply.items;
  EXPECT_EQ(read[0].title, "File");
  EXPECT_TRUE(read[0].lazy);
  EXPECT_TRUE(read[0].hasSubmenu);
  ASSERT_EQ(read[1].items.size(), 2u);
  EXPECT_TRUE(read[1].items[0].checked);
  EXPECT_TRUE(read[1].items[0].separatorBefore);
  ASSERT_EQ(read[1].items[1].items.size(), 1u);
  EXPECT_EQ(read[1].items[1].items[0].shortcut, "⌘B");
  // Written back in the host's form, each item is the host's own.
  for (std::size_t i = 0; i < read.size(); ++i)
    EXPECT_EQ(read[i].toJson(), (i == 0 ? file : format).json()) << i;
}

TEST(ContextMenuAnswer, EachAnswerAppliesOnlyToTheHeldMenu) {
  const std::optional<MacContextMenu> none;
  const auto held = menuWithId(7);
  const std::vector<std::string> path{"Share", "Mail"};
  struct Case {
    const char* what;
    std::optional<json::object> got;
    std::string want;
  };
  const Case cases[] = {
      {"cancel, held", ContextMenuAnswer::cancel(held, 7), R"({"type":"context_menu_cancel","id":7})"},
      {"cancel, other id", ContextMenuAnswer::cancel(held, 8), "none"},
      {"cancel, no menu", ContextMenuAnswer::cancel(none, 7), "none"},
      {"pick, held", ContextMenuAnswer::pick(held, 7, path),
       R"({"type":"context_menu_pick","id":7,"path":["Share","Mail"]})"},
      {"pick, empty path", ContextMenuAnswer::pick(held, 7, {}), "none"},
      {"pick, other id", ContextMenuAnswer::pick(held, 9, path), "none"},
      {"pick, no menu", ContextMenuAnswer::pick(none, 7, path), "none"},
      {"replaced by another", ContextMenuAnswer::replaced(held, *menuWithId(8)),
       R"({"type":"context_menu_cancel","id":7})"},
      {"replaced by itself", ContextMenuAnswer::replaced(held, *menuWithId(7)), "none"},
      {"replaced, no menu", ContextMenuAnswer::replaced(none, *menuWithId(8)), "none"},
      {"unshown, never presented", ContextMenuAnswer::unshown(held, 7, std::nullopt),
       R"({"type":"context_menu_cancel","id":7})"},
      {"unshown, another presented", ContextMenuAnswer::unshown(held, 7, 3),
       R"({"type":"context_menu_cancel","id":7})"},
      {"unshown, this one presented", ContextMenuAnswer::unshown(held, 7, 7), "none"},
      {"unshown, menu since replaced", ContextMenuAnswer::unshown(held, 6, std::nullopt), "none"},
      {"unshown, no menu", ContextMenuAnswer::unshown(none, 7, std::nullopt), "none"},
  };
  for (const auto& c : cases) EXPECT_EQ(text(c.got), c.want) << c.what;
}

TEST(ContextMenuExpansion, KeysAndRequests) {
  EXPECT_EQ(ContextMenuExpansion::key(42, {"Open With", "Other…"}), "42|Open With\x1FOther…");
  EXPECT_EQ(ContextMenuExpansion::key(-1, {}), "-1|");
  // A title holding the joining mark itself cannot be told from two titles: the key is the wire's, kept as is.
  EXPECT_EQ(ContextMenuExpansion::key(1, {"a|b"}), "1|a|b");
  EXPECT_NE(ContextMenuExpansion::key(1, {"ab"}), ContextMenuExpansion::key(1, {"a", "b"}));
  EXPECT_NE(ContextMenuExpansion::key(12, {"3"}), ContextMenuExpansion::key(1, {"23"}));

  const auto held = menuWithId(5);
  EXPECT_EQ(text(ContextMenuExpansion::request(held, 5, {"Services"})),
            R"({"type":"context_menu_open","id":5,"path":["Services"]})");
  EXPECT_EQ(text(ContextMenuExpansion::request(held, 5, {})), "none");
  EXPECT_EQ(text(ContextMenuExpansion::request(held, 6, {"Services"})), "none");
  EXPECT_EQ(text(ContextMenuExpansion::request(std::nullopt, 5, {"Services"})), "none");
}

TEST(SystemPromptCardTap, ThePointTravelsAsFractionsOfThePicture) {
  const double nan = std::nan("");
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double x, y, w, h;
    std::optional<std::pair<double, double>> want;
  };
  const Case cases[] = {
      {50, 25, 100, 100, std::pair{0.5, 0.25}},
      {0, 0, 200, 50, std::pair{0.0, 0.0}},
      {200, 50, 200, 50, std::pair{1.0, 1.0}},  // the far edge still lies on the picture
      {201, 10, 200, 50, std::nullopt},
      {-1, 10, 200, 50, std::nullopt},
      {10, 10, 0, 50, std::nullopt},
      {10, 10, 200, -5, std::nullopt},
      {nan, 10, 200, 50, std::nullopt},
      {10, 10, nan, 50, std::nullopt},
      {10, 10, inf, 50, std::pair{0.0, 0.2}},
      {inf, 10, inf, 50, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " on " << c.w << "x" << c.h);
    auto message = SystemPromptCard::tap(9, c.x, c.y, c.w, c.h);
    ASSERT_EQ(message.has_value(), c.want.has_value());
    if (!message) continue;
    EXPECT_EQ(message->at("type").as_string(), "system_prompt_tap");
    EXPECT_EQ(message->at("id").as_int64(), 9);
    EXPECT_DOUBLE_EQ(message->at("x").as_double(), c.want->first);
    EXPECT_DOUBLE_EQ(message->at("y").as_double(), c.want->second);
  }
}

TEST(ControlFeed, HoldersAndThePanelKeepTheFeedWanted) {
  const ControlFeed idle;
  EXPECT_FALSE(idle.isWanted());
  EXPECT_EQ(idle.releasing(), idle);  // never below none
  EXPECT_EQ(idle.releasing().holders, 0);

  const auto held = idle.retaining().retaining();
  EXPECT_EQ(held, (ControlFeed{2, false}));
  EXPECT_TRUE(held.isWanted());
  EXPECT_TRUE(held.releasing().isWanted());
  EXPECT_FALSE(held.releasing().releasing().isWanted());

  const auto open = idle.opening();
  EXPECT_EQ(open, (ControlFeed{0, true}));
  EXPECT_TRUE(open.isWanted());
  EXPECT_TRUE(open.retaining().closing().isWanted());  // a holder outlives the panel
  EXPECT_FALSE(open.retaining().closing().releasing().isWanted());
  EXPECT_EQ(open.opening(), open);
  EXPECT_EQ(idle.closing(), idle);
}

TEST(UnlockSecretHandover, ChecksRunInOrder) {
  using K = UnlockSecretOutcome::Kind;
  const std::string longest(UnlockSecretWire::maxPasswordBytes, 'x');
  // "é" is two bytes: 513 of them are over the limit though only 513 characters.
  std::string wide;
  for (int i = 0; i < 513; ++i) wide += "\xC3\xA9";
  struct Case {
    const char* what;
    bool main, connected, offered, trusted, byLink;
    std::string password;
    std::optional<K> want;
  };
  const Case cases[] = {
      {"may be sent", true, true, true, true, false, "pw", std::nullopt},
      {"longest allowed", true, true, true, true, false, longest, std::nullopt},
      {"not the main role", false, true, true, true, false, "pw", K::notConnected},
      {"not connected", true, false, true, true, false, "pw", K::notConnected},
      {"not offered", true, true, false, true, false, "pw", K::notConnected},
      {"not connected before invalid", true, false, true, true, true, "", K::notConnected},
      {"empty", true, true, true, true, false, "", K::invalid},
      {"one byte too long", true, true, true, true, false, longest + "x", K::invalid},
      {"too long in bytes", true, true, true, true, false, wide, K::invalid},
      {"invalid before link", true, true, true, false, true, "", K::invalid},
      {"added by link", true, true, true, true, true, "pw", K::addedByLink},
      {"link before route", true, true, true, false, true, "pw", K::addedByLink},
      {"untrusted route", true, true, true, false, false, "pw", K::notSecure},
  };
  for (const auto& c : cases)
    EXPECT_EQ(UnlockSecretHandover::check(c.main, c.connected, c.offered, c.trusted, c.byLink, c.password), c.want)
        << c.what;
}

TEST(UnlockSecretWire, AcceptsAPasswordUpToTheByteLimitAndOnlyASaveCountsAsSaved) {
  std::string threeByteChars;  // 400 characters of 3 bytes each: 1200 bytes
  for (int i = 0; i < 400; ++i) threeByteChars += "\xE2\x82\xAC";
  struct Case {
    const char* what;
    std::string password;
    bool accepted;
  };
  const Case cases[] = {
      {"empty", "", false},
      {"one byte", "x", true},
      {"exactly the limit", std::string(1024, 'a'), true},
      {"one byte over", std::string(1025, 'a'), false},
      {"few characters, many bytes", threeByteChars, false},
  };
  for (const auto& c : cases) EXPECT_EQ(UnlockSecretWire::accepts(c.password), c.accepted) << c.what;
  using K = UnlockSecretOutcome::Kind;
  for (auto kind : {K::tooManyTries, K::saved, K::wrongPassword, K::notAllowed, K::busy, K::notSaved, K::notSecure,
                    K::addedByLink, K::notConnected, K::noAnswer, K::invalid})
    EXPECT_EQ(UnlockSecretOutcome{kind}.isSaved(), kind == K::saved) << UnlockSecretOutcome{kind}.word();
  EXPECT_EQ(UnlockSecretWire::requestType, "unlock_secret_set");
  EXPECT_EQ(UnlockSecretWire::resultType, "unlock_secret_result");
}

TEST(UnlockSecretWire, RequestAndVerdicts) {
  EXPECT_EQ(json::serialize(UnlockSecretWire::request("ID-1", "pw")),
            R"({"type":"unlock_secret_set","id":"ID-1","password":"pw"})");

  using K = UnlockSecretOutcome::Kind;
  struct Case {
    const char* body;
    std::optional<UnlockSecretWire::Answer> want;
  };
  auto answer = [](K kind, std::optional<int64_t> retryIn = std::nullopt) {
    return UnlockSecretWire::Answer{"a", UnlockSecretOutcome{kind, retryIn}};
  };
  const Case cases[] = {
      {R"({"type":"unlock_secret_result","id":"a","ok":true})", answer(K::saved)},
      {R"({"type":"unlock_secret_result","id":"a","ok":true,"error":"busy"})", answer(K::saved)},
      {R"({"type":"unlock_secret_result","id":"a","ok":false,"error":"too_many_tries","retryIn":90})",
       answer(K::tooManyTries, 90)},
      // A whole number written with a fraction part is still that many seconds; a part-second
      // or a text is no wait at all.
      {R"({"type":"unlock_secret_result","id":"a","ok":false,"error":"too_many_tries","retryIn":900.0})",
       answer(K::tooManyTries, 900)},
      {R"({"type":"unlock_secret_result","id":"a","ok":false,"error":"too_many_tries","retryIn":90.5})",
       answer(K::tooManyTries)},
      {R"({"type":"unlock_secret_result","id":"a","ok":false,"error":"too_many_tries","retryIn":"90"})",
       answer(K::tooManyTries)},
      {R"({"type":"unlock_secret_result","id":"a","error":"busy"})", answer(K::busy)},
      {R"({"type":"unlock_secret_result","id":"a","ok":"yes"})", answer(K::notSaved)},
      {R"({"type":"unlock_secret_result","id":"a"})", answer(K::notSaved)},
      {R"({"type":"unlock_secret_result","id":7,"ok":true})", std::nullopt},
      {R"({"type":"unlock_secret_result","ok":true})", std::nullopt},
      {R"({"type":"unlock_secret_set","id":"a","ok":true})", std::nullopt},
      {R"({"id":"a","ok":true})", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(UnlockSecretWire::outcome(json::parse(c.body).as_object()), c.want) << c.body;
}

TEST(HoldMenuWait, ArrivalsAndFallingBack) {
  using P = HoldMenuWait::Phase;
  using A = HoldMenuWait::Arrival;
  using namespace std::chrono_literals;
  const HoldMenuWait::Date sent{std::chrono::seconds(100)};
  const HoldMenuWait waiting{3, sent, P::waiting, 0};
  struct Case {
    const char* what;
    HoldMenuWait wait;
    int64_t tab;
    HoldMenuWait::Date::duration since;
    A want;
  };
  const Case cases[] = {
      {"waiting, within the deadline", waiting, 3, 990ms, A::attach},
      {"waiting, at the deadline", waiting, 3, 1s, A::cancel},
      {"waiting, another tab", waiting, 4, 500ms, A::ignore},
      {"waiting, dated before the hold", waiting, 3, -1ms, A::ignore},
      {"fallback, at the late window", waiting.with(P::fallback), 3, 3s, A::cancel},
      {"fallback, after it", waiting.with(P::fallback), 3, 3010ms, A::ignore},
      {"fallback, early", waiting.with(P::fallback), 3, 200ms, A::cancel},
      {"a Mac menu already joined", waiting.with(P::mac, 9), 3, 500ms, A::ignore},
  };
  for (const auto& c : cases) EXPECT_EQ(c.wait.arrival(c.tab, sent + c.since), c.want) << c.what;

  EXPECT_EQ(waiting.with(P::mac, 9), (HoldMenuWait{3, sent, P::mac, 9}));
  EXPECT_FALSE(waiting.fallsBack(sent + 999ms));
  EXPECT_TRUE(waiting.fallsBack(sent + 1s));
  EXPECT_FALSE(waiting.with(P::fallback).fallsBack(sent + 5s));
  EXPECT_FALSE(waiting.with(P::mac, 9).fallsBack(sent + 5s));
}

TEST(SystemDialogCard, PressAndTheAnswerGrace) {
  EXPECT_EQ(json::serialize(SystemDialogCard::press(12, {1, "Don’t Save", false})),
            R"({"type":"system_dialog_press","id":12,"index":1,"title":"Don’t Save"})");
  using namespace std::chrono_literals;
  const corvane::HostClock::time_point at{std::chrono::seconds(50)};
  const std::set<int64_t> alive{12};
  EXPECT_TRUE(SystemDialogCard::stillAnswered(12, at, alive, at + 4999ms));
  EXPECT_FALSE(SystemDialogCard::stillAnswered(12, at, alive, at + 5s));
  EXPECT_FALSE(SystemDialogCard::stillAnswered(13, at, alive, at + 1s));  // the Mac no longer shows it
}
