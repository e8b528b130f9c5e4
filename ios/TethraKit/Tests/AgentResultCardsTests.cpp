// The second half of the result cards without a screen: the text, code and
// mail cards' rules, the Bluetooth rune, and the live toggles and music cards
// over a scripted client in virtual time.
#include <boost/json/parse.hpp>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/Glyphs/BluetoothGlyph.h"
#include "MirrorClientTestKit.h"
#include "PinnedLocale.h"
#include "TethraKit/Cards/AgentLiveCards.h"
#include "TethraKit/Cards/AgentTextCards.h"
#include "TethraKit/Cards/AgentViewCard.h"

using namespace mirrorclienttest;
using namespace std::chrono_literals;

namespace agent_result_cards_tests {

using Kind = tethra::AgentCard::Kind;
using Key = tethra::PendingToggles::Key;
using tethra::AgentCard;

namespace {

AgentCard card(std::string_view text) { return AgentCard::fromJson(json::parse(text).as_object()).value(); }
AgentCard textCard(std::string body, Kind kind = Kind::text) {
  AgentCard c;
  c.kind = kind;
  c.text = std::move(body);
  return c;
}
std::string lines(int n, bool finalFeed = false) {
  std::string out;
  for (int i = 0; i < n; ++i) out += (i ? "\n" : "") + std::string("line ") + std::to_string(i + 1);
  return finalFeed ? out + "\n" : out;
}

class PinnedLocaleTest : public ::testing::Test {
 protected:
  kittest::PinnedLocale pinned_;
};

}  // namespace

TEST(AgentTextCards, LongIsOverFourThousandCharactersOrOverFortyLines) {
  const std::string e = "\xC3\xA9";  // one character, two bytes
  std::string accented;
  for (int i = 0; i < 4000; ++i) accented += e;
  struct Case {
    std::string text;
    bool isLong;
  } cases[] = {
      {std::string(4000, 'a'), false},
      {std::string(4001, 'a'), true},
      {accented, false},  // 8,000 bytes, 4,000 characters
      {accented + e, true},
      {lines(40), false},
      {lines(41), true},
      {lines(40, true), true},  // a final line feed adds an empty line
      {std::string(40, '\n'), true},
      {std::string(39, '\n'), false},
      {"", false},
      // Short lines but many of them, under the character limit.
      {std::string(3990, 'a') + std::string(41, '\n'), true},
  };
  for (const auto& c : cases) EXPECT_EQ(tethra::AgentCardBody::isLong(c.text), c.isLong) << c.text.size();
  EXPECT_EQ(tethra::AgentCardBody::firstLines(lines(41)), lines(40));
  EXPECT_EQ(tethra::AgentCardBody::firstLines(lines(3)), lines(3));
}

TEST(AgentTextCards, FoldingLimitsEveryBodyAndCopyTakesItWhole) {
  tethra::AgentTextCard shortCard{textCard("one\ntwo")};
  EXPECT_EQ(shortCard.lineLimit(), 40);  // short texts are folded too
  EXPECT_FALSE(shortCard.isLong());
  EXPECT_EQ(shortCard.plainText(), "one\ntwo\n[Copy]\n");

  tethra::AgentTextCard longCard{textCard(lines(45))};
  EXPECT_TRUE(longCard.isLong());
  EXPECT_EQ(longCard.body(), lines(45));  // what "Copy" takes
  EXPECT_EQ(longCard.plainText(), lines(40) + "\n…\n[Copy] [Show more]\n");
  longCard.expanded = true;
  EXPECT_EQ(longCard.lineLimit(), std::nullopt);
  EXPECT_EQ(longCard.plainText(), lines(45) + "\n[Copy] [Show less]\n");
  EXPECT_EQ(tethra::AgentTextCard{AgentCard{}}.body(), "");
}

TEST(AgentTextCards, HeadersOfTextAndCodeCards) {
  auto text = [](std::string_view json) { return tethra::AgentTextCard{card(json)}.header(); };
  EXPECT_EQ(text(R"({"kind":"text","title":"Notes"})"), "Notes");
  EXPECT_EQ(text(R"({"kind":"text","title":""})"), std::nullopt);
  EXPECT_EQ(text(R"({"kind":"text"})"), std::nullopt);
  EXPECT_EQ(text(R"({"kind":"text","id":"f1"})"), "text");  // file-backed, nothing to name it by
  EXPECT_EQ(text(R"({"kind":"text","id":"f1","name":"todo.txt"})"), "todo.txt");

  struct Case {
    const char* json;
    std::string title;
    std::optional<std::string> badge;
  } cases[] = {
      {R"({"kind":"code"})", "Code", std::nullopt},
      {R"({"kind":"code","title":"","name":"x.py"})", "", std::nullopt},  // an empty title stays empty
      {R"({"kind":"code","name":"x.py","language":"python"})", "x.py", "python"},
      {R"({"kind":"code","title":"Fix","name":"x.py","language":""})", "Fix", std::nullopt},
  };
  for (const auto& c : cases) {
    tethra::AgentCodeCard code{card(c.json)};
    EXPECT_EQ(code.title(), c.title) << c.json;
    EXPECT_EQ(code.badge(), c.badge) << c.json;
  }
  tethra::AgentCodeCard code{card(R"({"kind":"code","title":"Fix","language":"c++","text":"int x;"})")};
  EXPECT_EQ(code.plainText(), "[chevron.left.forwardslash.chevron.right] Fix  (c++)\nint x;\n[Copy]\n");
}

TEST(AgentTextCards, MailPlaceJoinsWhatIsPresentAndNotEmpty) {
  using Mail = AgentCard::Mail;
  auto mail = [](std::optional<std::string> account, std::optional<std::string> mailbox) {
    return std::optional<Mail>(Mail{"a", "s", "", "", std::move(account), std::move(mailbox)});
  };
  EXPECT_EQ(tethra::AgentMailCard::place(mail("Work", "Inbox")), "Work · Inbox");
  EXPECT_EQ(tethra::AgentMailCard::place(mail("Work", "")), "Work");
  EXPECT_EQ(tethra::AgentMailCard::place(mail("Work", std::nullopt)), "Work");
  EXPECT_EQ(tethra::AgentMailCard::place(mail("", "Inbox")), "Inbox");
  EXPECT_EQ(tethra::AgentMailCard::place(mail(std::nullopt, "Inbox")), "Inbox");
  EXPECT_EQ(tethra::AgentMailCard::place(mail("", std::nullopt)), std::nullopt);
  EXPECT_EQ(tethra::AgentMailCard::place(std::nullopt), std::nullopt);
}

TEST_F(PinnedLocaleTest, MailFieldsAndTheirFallbacks) {
  tethra::AgentMailCard none{card(R"({"kind":"mail","title":"Lunch?"})")};
  EXPECT_EQ(none.sender(), "");
  EXPECT_EQ(none.subject(), "Lunch?");
  EXPECT_EQ(none.snippet(), std::nullopt);
  EXPECT_EQ(none.date(), std::nullopt);
  EXPECT_EQ(tethra::AgentMailCard{card(R"({"kind":"mail"})")}.subject(), "");

  tethra::AgentMailCard full{card(R"({"kind":"mail","title":"ignored","mail":{"from":"Ana","subject":"Plans",
      "date":"2026-02-27T09:05:00Z","snippet":"<b>x</b>","account":"Work","mailbox":"Inbox"}})")};
  EXPECT_EQ(full.subject(), "Plans");
  EXPECT_EQ(full.snippet(), "<b>x</b>");
  EXPECT_EQ(full.accessibilityText(), "Ana, Feb 27, 2026, 9:05\u202FAM, Plans, <b>x</b>, Work · Inbox");
  EXPECT_EQ(full.plainText(), "[envelope] Ana  Feb 27, 2026, 9:05\u202FAM\nPlans\n<b>x</b>\nWork · Inbox\n");
}

TEST(BluetoothGlyph, SixPointsOnTheFramesEdges) {
  using P = corvane::BluetoothGlyph::Point;
  using corvane::BluetoothGlyph;
  const auto pill = BluetoothGlyph::path({0, 0, 8.1, 15});
  const std::array<P, 6> expected{{{0, 11.25}, {8.1, 3.75}, {4.05, 0}, {4.05, 15}, {8.1, 11.25}, {0, 3.75}}};
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_DOUBLE_EQ(pill[i].x, expected[i].x) << i;
    EXPECT_DOUBLE_EQ(pill[i].y, expected[i].y) << i;
  }
  const auto moved = BluetoothGlyph::path({10, 20, 8.1, 15});
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_DOUBLE_EQ(moved[i].x, expected[i].x + 10) << i;
    EXPECT_DOUBLE_EQ(moved[i].y, expected[i].y + 20) << i;
  }
  for (const auto& p : BluetoothGlyph::path({3, 4, 0, 0})) EXPECT_EQ(p, (P{3, 4}));
}


TEST(ViewCompare, TheBestCellIsTheSingleHighestOfTwoOrMoreScores) {
  using tethra::ViewCell;
  using tethra::ViewTone;
  auto cell = [](std::optional<int64_t> score, ViewTone tone = ViewTone::neutral) {
    return ViewCell{"x", tone, score};
  };
  struct Case {
    std::vector<ViewCell> cells;
    std::vector<bool> best;
  } cases[] = {
      {{cell(5), cell(3)}, {true, false}},
      {{cell(4), cell(4), cell(2)}, {false, false, false}},  // a tie has no best
      {{cell(4), cell(std::nullopt)}, {false, false}},       // one scored cell is not compared
      {{cell(0), cell(1), cell(std::nullopt)}, {false, true, false}},
      {{cell(std::nullopt), cell(std::nullopt)}, {false, false}},
  };
  for (const auto& c : cases) {
    const tethra::ViewCompareRow row{"r", c.cells};
    for (std::size_t i = 0; i < c.cells.size(); ++i)
      EXPECT_EQ(tethra::ViewCompare::isBest(row.cells[i], row), c.best[i]) << i;
  }
}

TEST(ViewCompare, ARowIsReadAsOneSentenceAndItsLabelIsUpperCasedByRootRules) {
  using tethra::ViewTone;
  const std::vector<tethra::ViewColumn> columns{{"Basic", std::nullopt}, {"Plus", std::string("best")}};
  const tethra::ViewCompareRow price{"Price", {{"$5", ViewTone::positive, 4}, {"$9", ViewTone::neutral, std::nullopt}}};
  EXPECT_EQ(tethra::ViewCompare::spoken(price, columns), "Price. Basic: $5, 4 of 5, advantage. Plus: $9");
  const tethra::ViewCompareRow risk{"Risk", {{"high", ViewTone::caution, 0}, {"low", ViewTone::accent, 5}}};
  EXPECT_EQ(tethra::ViewCompare::spoken(risk, columns), "Risk. Basic: high, 0 of 5, needs attention. Plus: low, 5 of 5");
  // Fewer columns than cells: pairs stop at the shorter list.
  EXPECT_EQ(tethra::ViewCompare::spoken(risk, {columns[0]}), "Risk. Basic: high, 0 of 5, needs attention");
  // The root locale keeps a Turkish-free i and expands ß, whatever the device's language.
  kittest::PinnedLocale pinned;
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale::setDefault(icu::Locale("tr_TR"), status);
  EXPECT_EQ(tethra::ViewCompare::upperLabel("price ißt"), "PRICE ISST");
}

TEST(AgentViewCard, TilesChipsAndTonesByTheirRules) {
  using tethra::ViewIconTile;
  using tethra::ViewTone;
  struct Tile {
    double side, symbol, radius;
  } tiles[] = {{28, 12.6, 8.12}, {32, 14.4, 9.28}, {34, 15.3, 9.86}};
  for (const auto& t : tiles) {
    const ViewIconTile tile{std::nullopt, ViewTone::accent, t.side};
    EXPECT_NEAR(tile.symbolSize(), t.symbol, 1e-9);
    EXPECT_NEAR(tile.cornerRadius(), t.radius, 1e-9);
    EXPECT_EQ(tile.symbol(), "circle.fill");
  }
  using Look = tethra::AgentViewCardLook;
  EXPECT_EQ(Look::tileColumns(1), 1u);
  EXPECT_EQ(Look::tileColumns(2), 2u);
  EXPECT_EQ(Look::tileColumns(4), 3u);
  EXPECT_EQ(Look::accessibilityValue(ViewTone::positive), "advantage");
  EXPECT_EQ(Look::accessibilityValue(ViewTone::caution), "needs attention");
  EXPECT_EQ(Look::accessibilityValue(ViewTone::neutral), std::nullopt);
  EXPECT_TRUE(Look::subtitleTakesInk(ViewTone::caution));
  EXPECT_FALSE(Look::subtitleTakesInk(ViewTone::accent));
  EXPECT_EQ(Look::chipOpacity(false), 0.45);
  EXPECT_EQ(Look::noteSymbol(ViewTone::positive), "star.fill");
  // Chips of the same text stay separate, in order across blocks.
  const auto blocks = tethra::ViewBlocks::decode(R"([{"type":"suggestions","items":[{"text":"More"},{"text":"More"}]},
      {"type":"lead","text":"x"},{"type":"suggestions","items":[{"text":"Buy"}]}])");
  EXPECT_EQ(tethra::viewSuggestions(blocks), (std::vector<std::string>{"More", "More", "Buy"}));
}

// ---- the live cards over a scripted client ----

class LiveCards : public SendingClientTest {
 protected:
  void report(bool wifi, bool bluetooth, bool dark, bool wifiAvailable = true, bool bluetoothAvailable = true,
              std::string_view player = R"({"title":"Song","artist":"Band","playing":true})") {
    json::object m{{"type", "control_center"},
                   {"wifi", {{"available", wifiAvailable}, {"on", wifi}}},
                   {"bluetooth", {{"available", bluetoothAvailable}, {"on", bluetooth}}},
                   {"sound", json::object{}},
                   {"appearance", {{"dark", dark}}},
                   {"player", json::parse(player)}};
    client->handleControl(json::serialize(m));
    driver->poll();
  }
  void runFor(corvane::HostClock::duration d) { driver->runFor(d); }
  std::vector<json::object> controls() const {
    std::vector<json::object> out;
    for (const auto& m : sent)
      if (m.at("type") == "control") out.push_back(m);
    return out;
  }
  std::vector<bool> wants() const {
    std::vector<bool> out;
    for (const auto& m : sent)
      if (m.at("type") == "control_center") out.push_back(m.at("want").as_bool());
    return out;
  }
  AgentCard togglesCard = card(R"({"kind":"toggles","toggles":{"wifi":true,"bluetooth":false,"dark":true}})");
};

TEST_F(LiveCards, AWifiTapShowsAtOnceSendsOnceAndAConfirmingReportClearsIt) {
  tethra::AgentLiveToggles live(togglesCard, client);
  live.appear();
  report(false, false, false);
  int redraws = 0;
  live.setOnChange([&] { ++redraws; });
  live.toggle(Key::wifi);
  EXPECT_TRUE(live.shown(Key::wifi));
  EXPECT_EQ(live.pills()[0].symbol(), "wifi");
  ASSERT_EQ(controls().size(), 1u);
  const auto c = controls()[0];
  EXPECT_EQ(c.at("action"), "wifi");
  EXPECT_EQ(c.at("on"), true);
  EXPECT_EQ(c.at("takeover"), true);
  EXPECT_TRUE(c.at("id").as_string().starts_with("control-"));
  EXPECT_GE(redraws, 1);
  runFor(500ms);
  report(true, false, false);
  EXPECT_TRUE(live.pending().values.empty());
  EXPECT_TRUE(live.shown(Key::wifi));
  runFor(4s);
  EXPECT_TRUE(live.shown(Key::wifi));
  EXPECT_EQ(controls().size(), 1u);
}

TEST_F(LiveCards, AnUnconfirmedTapFallsBackAtTheRecheckEvenAfterTheCardLeft) {
  auto live = std::make_unique<tethra::AgentLiveToggles>(togglesCard, client);
  live->appear();
  report(false, false, false);
  live->toggle(Key::wifi);
  runFor(1s);
  report(false, false, false, true, true, R"({"title":"Other"})");  // a change that still says off
  EXPECT_TRUE(live->shown(Key::wifi));                             // younger than 3 s: kept
  runFor(2s);
  EXPECT_TRUE(live->shown(Key::wifi));
  runFor(100ms);
  EXPECT_FALSE(live->shown(Key::wifi));
  EXPECT_TRUE(live->pending().values.empty());

  // The re-check of a card that has left still runs, against storage the card no longer holds.
  live->toggle(Key::dark);
  live.reset();
  runFor(4s);
  EXPECT_EQ(wants(), (std::vector<bool>{true, false}));
}

// The re-check and the pending values' age count the device's sleep: a tap the Mac never confirms
// falls back when the device wakes from a sleep past the re-check, and a report after a sleep of
// more than 3 s finds the value expired.
TEST_F(LiveCards, TheRecheckAndThePendingAgeCountTheDevicesSleep) {
  struct Case {
    const char* name;
    std::chrono::milliseconds awake, asleep;
    bool reportAfter;  // a changed report that still says off arrives on waking
    bool stillShown;
  } cases[] = {
      {"asleep through the re-check", 100ms, 3s, false, false},
      {"asleep short of it", 100ms, 2s, false, true},
      {"a report after more than 3 s asleep", 0ms, 3050ms, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tethra::AgentLiveToggles live(togglesCard, client);
    live.appear();
    report(false, false, false);
    live.toggle(Key::wifi);
    runFor(c.awake);
    driver->sleepMachine(c.asleep);
    driver->poll();
    if (c.reportAfter) report(false, false, false, true, true, R"({"title":"Other"})");
    EXPECT_EQ(live.shown(Key::wifi), c.stillShown);
    runFor(4s);
    EXPECT_FALSE(live.shown(Key::wifi));
    live.disappear();
  }
}

TEST_F(LiveCards, TwoBluetoothTapsOneSecondApartEndOff) {
  tethra::AgentLiveToggles live(togglesCard, client);
  live.appear();
  report(false, false, false);
  live.toggle(Key::bluetooth);
  EXPECT_TRUE(live.shown(Key::bluetooth));
  runFor(1s);
  live.toggle(Key::bluetooth);
  EXPECT_FALSE(live.shown(Key::bluetooth));
  ASSERT_EQ(controls().size(), 2u);
  EXPECT_EQ(controls()[0].at("on"), true);
  EXPECT_EQ(controls()[1].at("on"), false);
  runFor(2100ms);  // the first tap's re-check: the pending off equals the Mac's off
  EXPECT_TRUE(live.pending().values.empty());
  EXPECT_FALSE(live.shown(Key::bluetooth));
  runFor(2s);
  EXPECT_FALSE(live.shown(Key::bluetooth));
}

TEST_F(LiveCards, WhatCanBeTappedAndWhatShowsBeforeTheFirstReport) {
  tethra::AgentLiveToggles live(togglesCard, client);
  live.appear();
  // No state yet: the card's own values, nothing tappable.
  const auto before = live.pills();
  EXPECT_EQ(before[0], (tethra::AgentTogglePill{Key::wifi, true, false}));
  EXPECT_EQ(before[1], (tethra::AgentTogglePill{Key::bluetooth, false, false}));
  EXPECT_EQ(before[2], (tethra::AgentTogglePill{Key::dark, true, false}));
  // Both radios unavailable: dark still switches, Wi-Fi does not whatever it says.
  report(true, false, false, false, false);
  const auto pills = live.pills();
  EXPECT_FALSE(pills[0].tappable);
  EXPECT_TRUE(pills[0].on);
  EXPECT_FALSE(pills[1].tappable);
  EXPECT_TRUE(pills[2].tappable);
  EXPECT_FALSE(pills[2].on);
  EXPECT_EQ(pills[1].accessibilityLabel(), "Bluetooth, off");
  // A toggles card without its payload shows everything off.
  tethra::AgentTogglesSnapshot bare{card(R"({"kind":"toggles"})")};
  for (const auto& pill : bare.pills()) EXPECT_FALSE(pill.on || pill.tappable);
}

TEST_F(LiveCards, LiveCardsComingAndGoingWantTheFeedOnceAndReleaseItOnce) {
  {
    tethra::AgentLiveToggles toggles(togglesCard, client);
    tethra::AgentLiveMusic music(card(R"({"kind":"music"})"), client);
    toggles.appear();
    toggles.appear();  // a second appearance without leaving takes no second hold
    music.appear();
    toggles.disappear();
    EXPECT_EQ(wants(), (std::vector<bool>{true}));
    music.disappear();
    music.disappear();
  }
  EXPECT_EQ(wants(), (std::vector<bool>{true, false}));
  {
    tethra::AgentLiveMusic music(card(R"({"kind":"music"})"), client);
    music.appear();
  }  // leaving by being dropped gives the hold back too
  EXPECT_EQ(wants(), (std::vector<bool>{true, false, true, false}));
}

TEST_F(PinnedLocaleTest, FrozenTogglesAndMusicShowTheLinesTime) {
  // 15:04 UTC on the pinned locale.
  const auto at = std::chrono::sys_days{std::chrono::year{2026} / 2 / 27} + 15h + 4min;
  tethra::AgentTogglesSnapshot snapshot{card(R"({"kind":"toggles","toggles":{"wifi":true,"bluetooth":false,"dark":false}})"), at};
  EXPECT_EQ(snapshot.plainText(), "Wi-Fi: on (cannot be switched)\nBluetooth: off (cannot be switched)\n"
                                  "Dark: off (cannot be switched)\nAs of 3:04\u202FPM\n");
  using tethra::AgentWidgetText;
  EXPECT_EQ(AgentWidgetText::musicFootnote(std::nullopt, at), "Was playing at 3:04\u202FPM");
  EXPECT_EQ(AgentWidgetText::musicFootnote(AgentCard::Music{{}, {}, {}, true}, at), "Was playing at 3:04\u202FPM");
  EXPECT_EQ(AgentWidgetText::musicFootnote(AgentCard::Music{{}, {}, {}, false}, at), "Paused at 3:04\u202FPM");

  const auto appOnly = tethra::AgentMusicSnapshot{card(R"({"kind":"music","music":{"app":"Music","title":"Song"}})"), at}.row();
  EXPECT_EQ(appOnly.title, "Song");
  EXPECT_EQ(appOnly.artist, "Music");  // the app stands in for a missing artist when frozen
  const auto bare = tethra::AgentMusicSnapshot{card(R"({"kind":"music"})"), at}.row();
  EXPECT_EQ(bare.titleText(), "Not Playing");
  EXPECT_FALSE(bare.showsArtist());
  EXPECT_EQ(bare.footnote, "Was playing at 3:04\u202FPM");
}

TEST_F(LiveCards, LiveMusicFollowsReportsAndFallsBackOnlyForAbsentValues) {
  tethra::AgentLiveMusic music(card(R"({"kind":"music","music":{"app":"Music","title":"Card song","artist":"Card band","playing":false}})"), client);
  music.appear();
  int redraws = 0;
  music.setOnChange([&] { ++redraws; });
  // No state: the card's title and artist (not its app), its paused state, buttons still send.
  EXPECT_EQ(music.row().title, "Card song");
  EXPECT_EQ(music.row().artist, "Card band");
  EXPECT_EQ(music.buttons()[1].symbol, "play.fill");
  EXPECT_EQ(music.buttons()[1].label, "Play");
  music.press(tethra::AgentMusicButton::Which::playPause);
  ASSERT_EQ(controls().size(), 1u);
  EXPECT_EQ(controls()[0].at("action"), "player");
  EXPECT_EQ(controls()[0].at("command"), "play_pause");

  report(false, false, false, true, true, R"({"title":"Live song","artist":"","playing":true})");
  EXPECT_EQ(redraws, 1);
  EXPECT_EQ(music.row().title, "Live song");
  EXPECT_EQ(music.row().artist, "");  // an empty artist from the Mac stays, and hides the line
  EXPECT_FALSE(music.row().showsArtist());
  EXPECT_EQ(music.buttons()[1].symbol, "pause.fill");
  EXPECT_EQ(music.buttons()[1].label, "Pause");
  EXPECT_EQ(music.buttons()[1].size, 24);
  report(false, false, false, true, true, R"({"playing":false})");
  EXPECT_EQ(music.row().title, "Card song");  // the Mac has no title: the card's
  EXPECT_EQ(music.row().artist, "Card band");
  EXPECT_EQ(music.buttons()[1].symbol, "play.fill");
  music.press(tethra::AgentMusicButton::Which::next);
  music.press(tethra::AgentMusicButton::Which::previous);
  EXPECT_EQ(controls()[1].at("command"), "next");
  EXPECT_EQ(controls()[2].at("command"), "previous");
  EXPECT_EQ(music.plainText(), "Card song\nCard band\n[Previous track] [Play] [Next track]\n");
}

}  // namespace agent_result_cards_tests
