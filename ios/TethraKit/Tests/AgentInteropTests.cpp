// What the host writes about its assistant reads back on the device with the
// same content: agent events and cards from the host's encoders, the history
// from the host's own record, and a past conversation's lines and items.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "CorvaneCore/Agent/AgentCard.h"
#include "CorvaneCore/Agent/AgentHistory.h"
#include "CorvaneCore/Base64.h"
#include "CorvaneCore/IsoDate.h"
#include "CorvaneCore/Outbound/ServerMessage.h"
#include "TethraKit/Assistant/AgentTranscript.h"
#include "TethraKit/Assistant/ArchivedChat.h"

namespace agent_interop_tests {

using namespace tethra;
namespace json = boost::json;
namespace sm = corvane::sm;
using corvane::AgentEventKind;

namespace {

const corvane::HostClock::WallTime t0 = corvane::IsoDate::parse("2026-03-01T10:00:00Z").value();

json::object written(const corvane::ServerMessage& m) {
  auto text = m.encode();
  EXPECT_TRUE(text);
  return json::parse(text.value_or("{}")).as_object();
}

corvane::AgentCard hostCard() {
  corvane::AgentCard c;
  c.kind = corvane::AgentCard::Kind::mail;
  c.caption = "From Ana";
  c.id = "f1";
  c.name = "mail.eml";
  c.size = 1234;
  c.mime = "message/rfc822";
  c.preview = corvane::Base64::encode(std::string_view("\x01\x02\x03", 3));
  c.width = 10;
  c.height = 20;
  c.mail = corvane::AgentCard::Mail{"Ana", "Hi", "2026-02-27T09:05:00Z", "Hello…", "Work", std::nullopt};
  c.music = corvane::AgentCard::Music{"Music", std::nullopt, "Band", true};
  c.toggles = corvane::AgentCard::Toggles{true, false, true};
  return c;
}

// The device's card must carry every field the host wrote, the same.
void expectSameCard(const AgentCard& mine, const corvane::AgentCard& host) {
  EXPECT_EQ(AgentCard::rawValue(mine.kind), host.kind.raw());
  EXPECT_EQ(mine.caption, host.caption);
  EXPECT_EQ(mine.id, host.id);
  EXPECT_EQ(mine.name, host.name);
  EXPECT_EQ(mine.size, host.size);
  EXPECT_EQ(mine.mime, host.mime);
  EXPECT_EQ(mine.ext, host.ext);
  EXPECT_EQ(mine.path, host.path);
  EXPECT_EQ(mine.preview ? std::optional(corvane::Base64::encode(mine.preview->span())) : std::nullopt, host.preview);
  EXPECT_EQ(mine.width, host.width);
  EXPECT_EQ(mine.height, host.height);
  EXPECT_EQ(mine.text, host.text);
  EXPECT_EQ(mine.title, host.title);
  EXPECT_EQ(mine.language, host.language);
  ASSERT_EQ(mine.mail.has_value(), host.mail.has_value());
  if (host.mail) {
    EXPECT_EQ(mine.mail->from, host.mail->from);
    EXPECT_EQ(mine.mail->subject, host.mail->subject);
    EXPECT_EQ(mine.mail->date, host.mail->date);
    EXPECT_EQ(mine.mail->snippet, host.mail->snippet);
    EXPECT_EQ(mine.mail->account, host.mail->account);
    EXPECT_EQ(mine.mail->mailbox, host.mail->mailbox);
  }
  ASSERT_EQ(mine.music.has_value(), host.music.has_value());
  if (host.music) EXPECT_EQ(*mine.music, (AgentCard::Music{host.music->app, host.music->title, host.music->artist,
                                                            host.music->playing}));
  ASSERT_EQ(mine.toggles.has_value(), host.toggles.has_value());
  if (host.toggles)
    EXPECT_EQ(*mine.toggles, (AgentCard::Toggles{host.toggles->wifi, host.toggles->bluetooth, host.toggles->dark}));
  EXPECT_EQ(mine.blocks, host.blocks);
}

}  // namespace

TEST(AgentInterop, EveryHostEventReadsBackWithItsContent) {
  for (auto kind : corvane::AgentEventKinds::allCases) {
    sm::AgentEvent m{.kind = kind, .text = "words", .image = corvane::Base64::encode(std::string_view("pic")),
                     .id = "q7", .options = {"a", "b"}};
    auto mine = AgentEvent::fromJson(written(sm::AgentEvent(m)));
    auto raw = corvane::AgentEventKinds::rawValue(kind);
    if (kind == AgentEventKind::paused || kind == AgentEventKind::resumed) {
      EXPECT_FALSE(mine) << raw;
      continue;
    }
    ASSERT_TRUE(mine) << raw;
    EXPECT_EQ(AgentEvent::rawValue(mine->kind), raw);
    EXPECT_EQ(mine->text, "words");
    EXPECT_EQ(mine->image->vector(), (std::vector<uint8_t>{'p', 'i', 'c'}));
    EXPECT_EQ(mine->id, "q7");
    EXPECT_EQ(mine->options, (std::vector<std::string>{"a", "b"}));
  }
  // Absent fields stay absent.
  auto bare = AgentEvent::fromJson(written(sm::AgentEvent{.kind = AgentEventKind::done}));
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->text || bare->image || bare->id || bare->card);
  EXPECT_TRUE(bare->options.empty());
}

TEST(AgentInterop, HostCardsReadBackWholeAndKeepTheirStoredForm) {
  std::vector<corvane::AgentCard> cards{hostCard()};
  for (auto kind : corvane::AgentCard::Kind::allCases) {
    corvane::AgentCard c;
    c.kind = kind;
    c.text = "body";
    if (kind == corvane::AgentCard::Kind::view) c.blocks = R"([{"type":"lead","text":"Lead"}])";
    cards.push_back(c);
  }
  for (const auto& host : cards) {
    auto event = AgentEvent::fromJson(written(sm::AgentCard{host.json()}));
    ASSERT_TRUE(event && event->card) << host.kind.raw();
    EXPECT_EQ(event->kind, AgentEvent::Kind::card);
    expectSameCard(*event->card, host);
    EXPECT_EQ(AgentCard::fromStored(event->card->storedJson()), event->card);
    // The device's stored form is a form the host's stored reader takes too, with the same content.
    auto hostBack = corvane::AgentCard::decodeStored(event->card->storedJson());
    ASSERT_TRUE(hostBack) << host.kind.raw();
    EXPECT_EQ(*hostBack, host);
  }
}

TEST(AgentInterop, HostHistoryRebuildsTheTranscript) {
  corvane::AgentHistory h;
  h = h.recordingSay("Find my mail", t0);
  h = h.recording(AgentEventKind::accepted, {}, {}, {}, {}, t0);
  h = h.recording(AgentEventKind::step, "vorn_look", {}, {}, {}, t0 + std::chrono::seconds(1));
  h = h.recording(AgentEventKind::image, "screen", corvane::Base64::encode(std::string_view("png")), {}, {},
                  t0 + std::chrono::seconds(2));
  h = h.recording(AgentEventKind::question, "Which?", {}, "q1", {"this", "that"}, t0 + std::chrono::seconds(3));
  h = h.recording(AgentEventKind::answered, "this", {}, "q1", {}, t0 + std::chrono::seconds(4));
  h = h.recordingCard(hostCard(), t0 + std::chrono::seconds(5));
  h = h.recording(AgentEventKind::reply, "Here it is", {}, {}, {}, t0 + std::chrono::seconds(6));
  h = h.recording(AgentEventKind::done, {}, {}, {}, {}, t0 + std::chrono::seconds(7));
  auto entries = written(sm::AgentHistory{h.json(), std::nullopt, std::nullopt}).at("entries").as_array();
  ASSERT_EQ(entries.size(), h.entries.size());
  auto t = AgentTranscript::rebuiltFromHistory(entries, t0 + std::chrono::hours(1));

  using R = AgentLine::Role;
  std::vector<std::pair<R, std::string>> shown;
  for (const auto& l : t.lines) shown.emplace_back(l.role, l.text);
  EXPECT_EQ(shown, (std::vector<std::pair<R, std::string>>{{R::user, "Find my mail"},
                                                           {R::step, "vorn_look"},
                                                           {R::image, "screen"},
                                                           {R::question, "Which?"},
                                                           {R::user, "this"},
                                                           {R::card, "From Ana"},
                                                           {R::rodazi, "Here it is"}}));
  EXPECT_EQ(t.lines[0].at, t0);  // each line at its entry's time
  EXPECT_EQ(t.lines[2].at, t0 + std::chrono::seconds(2));
  EXPECT_EQ(t.lines[2].image->vector(), (std::vector<uint8_t>{'p', 'n', 'g'}));
  EXPECT_EQ(t.lines[3].answer, "this");
  EXPECT_EQ(t.lines[3].options, (std::vector<std::string>{"this", "that"}));
  expectSameCard(*t.lines[5].card, hostCard());
  EXPECT_FALSE(t.isBusy);
  EXPECT_EQ(t.turnsClosedThrough, 7);
}

TEST(AgentInterop, ConversationLinesAndItemsRebuild) {
  // The host writes its conversation records; each item gets its "after" from the placement rule.
  sm::AgentConversation m;
  m.id = "c1";
  m.lines = {{"user", "Play music", t0, false}, {"assistant", "Playing.", t0 + std::chrono::seconds(10), false}};
  corvane::AgentCard music;
  music.kind = corvane::AgentCard::Kind::music;
  music.caption = "Now playing";
  music.music = corvane::AgentCard::Music{"Music", "Song", std::nullopt, true};
  corvane::AgentTurnItem step;
  step.at = t0 + std::chrono::seconds(5);
  step.kind = corvane::AgentTurnItem::Kind::step;
  step.text = "vorn_open";
  m.items = {step, corvane::AgentTurnItem::fromCard(music, t0 + std::chrono::seconds(6))};
  auto o = written(sm::AgentConversation(m));

  std::vector<ConversationLine> lines;
  for (const auto& v : o.at("lines").as_array()) lines.push_back(ConversationLine::fromJson(v.as_object()).value());
  std::vector<ArchivedItem> items;
  for (const auto& v : o.at("items").as_array()) items.push_back(ArchivedItem::fromJson(v.as_object()).value());
  EXPECT_EQ(items[0].after, 1);
  auto rebuilt = ArchivedChat::lines(lines, items);
  ASSERT_EQ(rebuilt.size(), 4u);
  EXPECT_EQ(rebuilt[1].role, AgentLine::Role::step);
  EXPECT_EQ(rebuilt[2].text, "Now playing");
  expectSameCard(*rebuilt[2].card, music);
  EXPECT_EQ(rebuilt[3].text, "Playing.");
  EXPECT_EQ(rebuilt[3].id, 4);
}

}  // namespace agent_interop_tests
