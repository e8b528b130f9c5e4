#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <string>

#include "CorvaneCore/Agent/AgentConversation.h"
#include "CorvaneCore/Agent/AgentTurnItem.h"
#include "CorvaneCore/JsonRead.h"
#include "../JsonTestObjects.h"

using namespace corvane;
using TurnKind = AgentTurnItem::Kind;

namespace {

// 2026-12-17T10:00:00Z plus `s` seconds.
HostClock::WallTime turnTime(double s) {
  return HostClock::WallTime(std::chrono::seconds(1'797'501'600)) + std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(s));
}

AgentTurnItem turnStep(std::string text, double s) {
  return AgentTurnItem(turnTime(s), TurnKind::step, std::move(text), std::nullopt, {}, std::nullopt);
}

std::string repeated(std::string_view piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

}  // namespace

TEST(AgentTurnItem, TextIsCutToTwoThousandCharactersNotBytes) {
  EXPECT_EQ(turnStep(std::string(2001, 'a'), 0).text, std::string(2000, 'a'));
  const auto emoji = repeated("\U0001F44D", 2000);  // 8,000 bytes
  EXPECT_EQ(turnStep(emoji, 0).text, emoji);
  EXPECT_EQ(jr::graphemeCount(*turnStep(repeated("e\u0301", 2100), 0).text), 2000u);
}

TEST(AgentTurnItem, EventsGiveItemsOfTheirOwnKindOnly) {
  const struct {
    AgentEventKind event;
    std::optional<TurnKind> item;
  } cases[] = {
      {AgentEventKind::step, TurnKind::step},         {AgentEventKind::question, TurnKind::question},
      {AgentEventKind::answered, TurnKind::answered}, {AgentEventKind::image, TurnKind::image},
      {AgentEventKind::error, TurnKind::error},       {AgentEventKind::stopped, TurnKind::stopped},
      {AgentEventKind::takenOver, TurnKind::takenOver}, {AgentEventKind::card, std::nullopt},
      {AgentEventKind::reply, std::nullopt},          {AgentEventKind::accepted, std::nullopt},
      {AgentEventKind::done, std::nullopt},           {AgentEventKind::thinking, std::nullopt},
      {AgentEventKind::delta, std::nullopt},          {AgentEventKind::heard, std::nullopt},
  };
  for (const auto& c : cases) {
    auto item = AgentTurnItem::event(c.event, "yes", "q1", {"a", "b"}, turnTime(1));
    ASSERT_EQ(item.has_value(), c.item.has_value()) << AgentEventKinds::rawValue(c.event);
    if (!item) continue;
    EXPECT_EQ(item->kind, *c.item);
    EXPECT_EQ(item->text, "yes");
    EXPECT_EQ(item->id, "q1");
    EXPECT_EQ(item->options, (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(item->card);
  }
  EXPECT_EQ(AgentTurnItem::rawValue(TurnKind::takenOver), "taken_over");
}

TEST(AgentTurnItem, CardItemKeepsCaptionAsTextAndDropsThePreview) {
  AgentCard card;
  card.kind = AgentCard::Kind::image;
  card.caption = std::string(2500, 'c');
  card.preview = "cHJldmlldw==";
  card.name = "shot.png";
  auto item = AgentTurnItem::fromCard(card, turnTime(0));
  EXPECT_EQ(item.kind, TurnKind::card);
  EXPECT_EQ(item.text, std::string(2000, 'c'));
  ASSERT_TRUE(item.card);
  EXPECT_FALSE(item.card->preview);
  EXPECT_EQ(item.card->name, "shot.png");
  EXPECT_EQ(item.card, card.withoutPreview());
  EXPECT_FALSE(item.id);
  EXPECT_TRUE(item.options.empty());
}

TEST(AgentTurnItem, CostCountsUtf8BytesOfTheCarriedTexts) {
  EXPECT_EQ(turnStep("abc", 0).cost(), 67);
  auto asked = AgentTurnItem(turnTime(0), TurnKind::question, "abc", std::nullopt, {"yes", "n\u00e3o"}, std::nullopt);
  EXPECT_EQ(asked.cost(), 67 + 3 + 4);
  AgentCard mail;
  mail.kind = AgentCard::Kind::mail;
  mail.caption = "cap";               // 3, also the item's text: 3
  mail.title = "t";                   // 1
  mail.mail = AgentCard::Mail{"from@x", "subj", "date", "snip"};  // 4 + 4, not from or date
  mail.language = "not counted";
  EXPECT_EQ(AgentTurnItem::fromCard(mail, turnTime(0)).cost(), 64 + 3 + 3 + 1 + 8);
}

TEST(AgentTurnItem, DeviceJsonWritesPresentFieldsOnly) {
  auto plain = turnStep("abc", 0.7);
  EXPECT_EQ(plain.json(3), test::obj(R"({"kind":"step","at":"2026-12-17T10:00:00Z","after":3,"text":"abc"})"));
  AgentCard card;
  card.kind = AgentCard::Kind::text;
  card.text = "body";
  auto item = AgentTurnItem(turnTime(0), TurnKind::question, std::nullopt, "q", {"a"}, card);
  EXPECT_EQ(item.json(0), test::obj(R"({"kind":"question","at":"2026-12-17T10:00:00Z","after":0,"id":"q",)"
                                    R"("options":["a"],"card":{"kind":"text","text":"body"}})"));
}

TEST(AgentTurnSegment, BoundsDropTheOldestItems) {
  AgentTurnSegment segment(turnTime(0), {});
  for (int i = 0; i < 400; ++i) segment = segment.appending(turnStep(std::to_string(i), i));
  ASSERT_EQ(segment.items.size(), 400u);
  segment = segment.appending(turnStep("400", 400));
  ASSERT_EQ(segment.items.size(), 400u);
  EXPECT_EQ(segment.items.front().text, "1");
  EXPECT_EQ(segment.items.back().text, "400");
  EXPECT_EQ(segment.lastAt(), turnTime(400));

  // One item heavier than the whole cap takes everything with it, itself included (its id is
  // never cut).
  auto heavy = turnStep("x", 401);
  heavy.id = std::string(AgentTurnSegment::maxBytes, 'i');
  auto emptied = segment.appending(heavy);
  EXPECT_TRUE(emptied.items.empty());
  EXPECT_EQ(emptied.lastAt(), turnTime(0));

  // At the cap exactly everything stays; one byte more drops the oldest.
  auto sized = [](std::size_t idBytes, double s) {
    return AgentTurnItem(turnTime(s), TurnKind::step, std::nullopt, std::string(idBytes, 'i'), {}, std::nullopt);
  };
  const auto fill = static_cast<std::size_t>(AgentTurnSegment::maxBytes / 2 - 64);
  AgentTurnSegment two(turnTime(0), {sized(fill, 1), sized(fill, 2)});
  EXPECT_EQ(two.items.size(), 2u);
  AgentTurnSegment over(turnTime(0), {sized(fill + 1, 1), sized(fill, 2)});
  ASSERT_EQ(over.items.size(), 1u);
  EXPECT_EQ(over.items[0].at, turnTime(2));
}

TEST(AgentTurnSegment, FileRoundTripAndRefusals) {
  AgentCard card;
  card.kind = AgentCard::Kind::file;
  card.id = "f1";
  card.name = "a.txt";
  card.size = 12;
  AgentTurnSegment segment(turnTime(0.25),
                           {turnStep("one", 0.5), AgentTurnItem::fromCard(card, turnTime(1)),
                            AgentTurnItem(turnTime(2), TurnKind::question, "Which?", "q1", {"x", "y"}, std::nullopt)});
  const auto bytes = segment.encoded();
  auto file = test::obj(bytes);
  EXPECT_EQ(file.at("version"), 1);
  EXPECT_NEAR(file.at("startedAt").as_double(), 1'797'501'600.25 - 978'307'200, 1e-6);
  EXPECT_EQ(file.at("items").as_array()[0].as_object().at("options"), boost::json::array{});
  EXPECT_FALSE(file.at("items").as_array()[0].as_object().contains("id"));
  auto back = AgentTurnSegment::decode(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->encoded(), bytes);
  ASSERT_EQ(back->items.size(), 3u);
  EXPECT_EQ(back->items[1].card, card);
  EXPECT_EQ(back->items[2].options, (std::vector<std::string>{"x", "y"}));
  EXPECT_LT(std::chrono::abs(back->items[0].at - turnTime(0.5)), std::chrono::microseconds(1));

  const struct {
    const char* file;
    bool reads;
  } cases[] = {
      {R"({"version":0,"startedAt":0,"items":[]})", true},
      {R"({"version":1,"startedAt":1.5,"items":[{"at":2.5,"kind":"taken_over","options":[]}],"extra":1})", true},
      {R"({"version":2,"startedAt":0,"items":[]})", false},
      {R"({"version":1,"items":[]})", false},
      {R"({"version":1,"startedAt":0})", false},
      {R"({"startedAt":0,"items":[]})", false},
      {R"({"version":"1","startedAt":0,"items":[]})", false},
      {R"({"version":1,"startedAt":0,"items":[{"at":1,"kind":"thinking","options":[]}]})", false},
      {R"({"version":1,"startedAt":0,"items":[{"at":1,"kind":"step"}]})", false},
      {R"({"version":1,"startedAt":0,"items":[{"kind":"step","options":[]}]})", false},
      {R"({"version":1,"startedAt":0,"items":[{"at":1,"kind":"step","options":[],"text":7}]})", true},
      {R"({"version":1,"startedAt":0,"items":[{"at":1,"kind":"step","options":[],"id":{"x":1},"text":null}]})", true},
      {R"({"version":1,"startedAt":0,"items":[{"at":1,"kind":"card","options":[],"card":{"kind":"file","size":"12"}}]})",
       true},
      {R"({"version":1,"startedAt":0,"items":[{"at":1,"kind":"card","options":[],"card":{"kind":"nope"}}]})", false},
      {"not json", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(AgentTurnSegment::decode(c.file).has_value(), c.reads) << c.file;

  // A mistyped optional text loses only itself: the item and its neighbours stay.
  auto mistyped = AgentTurnSegment::decode(
      R"({"version":1,"startedAt":0,"items":[{"at":1,"kind":"step","options":[],"text":7,"id":"s1"},)"
      R"({"at":2,"kind":"question","options":["a"],"text":"kept","id":false}]})");
  ASSERT_TRUE(mistyped);
  ASSERT_EQ(mistyped->items.size(), 2u);
  EXPECT_EQ(mistyped->items[0].text, std::nullopt);
  EXPECT_EQ(mistyped->items[0].id, "s1");
  EXPECT_EQ(mistyped->items[1].text, "kept");
  EXPECT_EQ(mistyped->items[1].id, std::nullopt);

  // A file is taken as it is: more than 400 items stay.
  std::string many = R"({"version":1,"startedAt":0,"items":[)";
  for (int i = 0; i < 450; ++i) many += std::string(i ? "," : "") + R"({"at":1,"kind":"step","options":[]})";
  many += "]}";
  EXPECT_EQ(AgentTurnSegment::decode(many)->items.size(), 450u);
}

TEST(AgentConversationWindow, SlackAndEnds) {
  const auto ten = turnTime(0);  // 10:00:00
  const AgentConversationWindow open{ten, std::nullopt};
  EXPECT_TRUE(open.contains(turnTime(-2)));
  EXPECT_FALSE(open.contains(turnTime(-2.1)));
  EXPECT_TRUE(open.contains(turnTime(1e6)));
  const AgentConversationWindow closed{ten, turnTime(300)};
  EXPECT_TRUE(closed.contains(turnTime(299.9)));
  EXPECT_FALSE(closed.contains(turnTime(300)));

  EXPECT_EQ(AgentConversationWindow::between(ten, turnTime(600)), (AgentConversationWindow{ten, turnTime(598)}));
  EXPECT_EQ(AgentConversationWindow::between(ten, std::nullopt), open);
  // Consecutive windows meet without overlapping.
  auto first = AgentConversationWindow::between(ten, turnTime(600));
  auto second = AgentConversationWindow::between(turnTime(600), std::nullopt);
  EXPECT_FALSE(first.contains(turnTime(598)));
  EXPECT_TRUE(second.contains(turnTime(598)));

  EXPECT_EQ(open.closing(turnTime(50)).end, turnTime(50));
  EXPECT_EQ(closed.closing(turnTime(50)).end, turnTime(300));
}

TEST(AgentTurnSegment, ItemsInAndRemovingByWindow) {
  AgentTurnSegment segment(turnTime(0), {turnStep("a", 0), turnStep("b", 100), turnStep("c", 200), turnStep("d", 300)});
  const AgentConversationWindow middle{turnTime(100), turnTime(250)};
  auto inside = segment.itemsIn(middle);
  ASSERT_EQ(inside.size(), 2u);
  EXPECT_EQ(inside[0].text, "b");
  EXPECT_EQ(inside[1].text, "c");
  auto rest = segment.removing({middle, {turnTime(300), std::nullopt}});
  ASSERT_EQ(rest.items.size(), 1u);
  EXPECT_EQ(rest.items[0].text, "a");
  EXPECT_EQ(rest.startedAt, segment.startedAt);
  EXPECT_EQ(segment.removing({{turnTime(5000), std::nullopt}}), segment);
}

TEST(AgentConversationPlacement, AnItemGoesAfterTheLinesNotLaterThanIt) {
  std::vector<AgentConversationLine> lines{{"user", "q", turnTime(0), false}, {"assistant", "a", turnTime(10), false}};
  EXPECT_EQ(AgentConversationPlacement::after(turnTime(-1), lines), 0);
  EXPECT_EQ(AgentConversationPlacement::after(turnTime(0), lines), 1);  // timed exactly like a line
  EXPECT_EQ(AgentConversationPlacement::after(turnTime(5), lines), 1);
  EXPECT_EQ(AgentConversationPlacement::after(turnTime(99), lines), 2);
  EXPECT_EQ(AgentConversationPlacement::after(turnTime(0), {}), 0);
}
