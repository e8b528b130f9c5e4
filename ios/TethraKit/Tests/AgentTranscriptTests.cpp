// The device's conversation model: events and cards as read from the Mac, the
// transcript's state machine, its queries and its saved form.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "CorvaneCore/IsoDate.h"
#include "TethraKit/Assistant/AgentTranscript.h"
#include "PinnedLocale.h"

namespace agent_transcript_tests {

using namespace tethra;
namespace json = boost::json;
using K = AgentEvent::Kind;
using R = AgentLine::Role;
using WallTime = corvane::HostClock::WallTime;

namespace {

const WallTime t0 = corvane::IsoDate::parse("2026-03-01T10:00:00Z").value();

json::object obj(std::string_view text) { return json::parse(text).as_object(); }

AgentEvent ev(K kind, std::optional<std::string> text = std::nullopt, std::optional<std::string> id = {},
              std::vector<std::string> options = {}) {
  AgentEvent e;
  e.kind = kind;
  e.text = std::move(text);
  e.id = std::move(id);
  e.options = std::move(options);
  return e;
}

AgentEvent picture(int n) {
  AgentEvent e = ev(K::image, "pic");
  e.image = SharedBytes(std::vector<uint8_t>{uint8_t(n), 1, 2});
  return e;
}

AgentEvent cardWithPreview(int n) {
  AgentEvent e = ev(K::card);
  AgentCard c;
  c.kind = AgentCard::Kind::photo;
  c.caption = "card " + std::to_string(n);
  c.preview = SharedBytes(std::vector<uint8_t>{uint8_t(n)});
  e.card = c;
  return e;
}

AgentTranscript applyAll(const std::vector<AgentEvent>& events, AgentTranscript t = {}) {
  for (const auto& e : events) t = std::move(t).applying(e, t0);
  return t;
}

struct Shown {
  R role;
  std::string text;
  bool thought = false;
  friend bool operator==(const Shown&, const Shown&) = default;
};
std::ostream& operator<<(std::ostream& o, const Shown& s) {
  return o << AgentLine::rawValue(s.role) << ":" << s.text << (s.thought ? " (thought)" : "");
}

std::vector<Shown> shown(const AgentTranscript& t) {
  std::vector<Shown> out;
  for (const auto& l : t.lines) out.push_back({l.role, l.text, l.isThought});
  return out;
}

}  // namespace

TEST(AgentEvent, ReadsTheMacsEventsLeniently) {
  auto bare = AgentEvent::fromJson(obj(R"({"type":"agent_event","kind":"reply"})"));
  ASSERT_TRUE(bare);
  EXPECT_EQ(*bare, ev(K::reply));
  EXPECT_EQ(AgentEvent::fromJson(obj(R"({"type":"agent_event","kind":"taken_over"})"))->kind, K::takenOver);
  for (const char* unread : {R"({"type":"agent_event","kind":"takenOver"})", R"({"type":"agent_event","kind":"paused"})",
                             R"({"type":"agent_event","kind":"resumed"})", R"({"kind":"reply"})",
                             R"({"type":"agent_card","kind":"reply"})", R"({"type":"agent_event","kind":"Reply"})",
                             R"({"type":"agent_event","kind":3})"})
    EXPECT_FALSE(AgentEvent::fromJson(obj(unread))) << unread;
  auto rich = AgentEvent::fromJson(obj(
      R"({"type":"agent_event","kind":"question","text":"Which?","id":"q1","options":["a","b"],"image":"AAEC","card":{"kind":"photo"}})"));
  ASSERT_TRUE(rich);
  EXPECT_EQ(rich->options, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(rich->image->vector(), (std::vector<uint8_t>{0, 1, 2}));
  EXPECT_EQ(rich->card->kind, AgentCard::Kind::photo);
  // A bad picture, option list or card leaves only that field empty.
  auto spoiled = AgentEvent::fromJson(obj(
      R"({"type":"agent_event","kind":"question","text":"Which?","options":["a",1],"image":"not base64!","card":{"kind":"Photo"}})"));
  ASSERT_TRUE(spoiled);
  EXPECT_EQ(spoiled->text, "Which?");
  EXPECT_TRUE(spoiled->options.empty());
  EXPECT_FALSE(spoiled->image);
  EXPECT_FALSE(spoiled->card);
  EXPECT_EQ(AgentEvent::allKinds.size(), 21u);
  for (auto k : AgentEvent::allKinds) EXPECT_EQ(AgentEvent::kindFromRaw(AgentEvent::rawValue(k)), k);
}

TEST(AgentLine, SavedFormAndItsReading) {
  AgentLine l{7, R::question, "Pick", t0, SharedBytes({9, 8}), "q", {"x"}, "", true, std::nullopt};
  auto back = AgentLine::fromStored(l.storedJson());
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, l);
  EXPECT_FALSE(back->isOpenQuestion());  // an empty answer is an answer
  auto minimal = AgentLine::fromStored(obj(R"({"id":1,"role":"rodazi","text":"hi","at":10.5})"));
  ASSERT_TRUE(minimal);
  EXPECT_TRUE(minimal->options.empty());
  EXPECT_FALSE(minimal->isThought);
  EXPECT_EQ(minimal->at, corvane::fromReferenceSeconds(10.5));
  for (const char* bad : {R"({"id":1,"role":"assistant","text":"hi","at":1})", R"({"role":"user","text":"hi","at":1})",
                          R"({"id":1,"role":"user","at":1})", R"({"id":1,"role":"user","text":"hi"})",
                          R"({"id":"1","role":"user","text":"hi","at":1})",
                          R"({"id":1,"role":"user","text":"hi","at":"1"})"})
    EXPECT_FALSE(AgentLine::fromStored(obj(bad))) << bad;
  // Past the four required keys, a key that does not read takes its default and the line stays.
  for (const char* spoilt : {R"({"id":1,"role":"user","text":"hi","at":1,"isThought":"yes"})",
                             R"({"id":1,"role":"user","text":"hi","at":1,"image":"!!"})",
                             R"({"id":1,"role":"user","text":"hi","at":1,"options":"a"})",
                             R"({"id":1,"role":"user","text":"hi","at":1,"questionId":7,"answer":false})",
                             R"({"id":1,"role":"user","text":"hi","at":1,"card":{"kind":"mail","mail":{"from":"a"}}})"}) {
    auto read = AgentLine::fromStored(obj(spoilt));
    ASSERT_TRUE(read) << spoilt;
    EXPECT_EQ(*read, (AgentLine{1, R::user, "hi", corvane::fromReferenceSeconds(1)})) << spoilt;
  }
  // Line helpers.
  AgentLine plain{3, R::rodazi, "a", t0};
  EXPECT_EQ(plain.withoutCardPreview(), plain);
  EXPECT_EQ(plain.replacingText("b").id, 3);
  EXPECT_TRUE(plain.asThought(true).isThought);
}

TEST(AgentTranscript, StateMachineTable) {
  struct Case {
    const char* name;
    std::vector<AgentEvent> events;
    std::vector<Shown> lines;
    bool busy;
    std::optional<int64_t> streaming;
    std::optional<int64_t> lastReply;
    int64_t closedThrough;
  } cases[] = {
      {"streamed pieces then the same words as the reply",
       {ev(K::said, "hi"), ev(K::delta, "Hello "), ev(K::delta, "there"), ev(K::delta), ev(K::reply, "Hello\n there")},
       {{R::user, "hi"}, {R::rodazi, "Hello\n there"}}, true, std::nullopt, 2, 0},
      {"a reply that extends the streamed text takes the full text",
       {ev(K::delta, "Hello"), ev(K::reply, "Hello world")}, {{R::rodazi, "Hello world"}}, true, std::nullopt, 1, 0},
      {"a different reply turns the streamed line into a thought",
       {ev(K::delta, "Let me look"), ev(K::reply, "Done.")},
       {{R::rodazi, "Let me look", true}, {R::rodazi, "Done."}}, true, std::nullopt, 2, 0},
      {"a reply with no streamed line appends",
       {ev(K::reply, "Plain")}, {{R::rodazi, "Plain"}}, false, std::nullopt, 1, 0},
      {"voice turn: streamed and reply lines are thoughts",
       {ev(K::asked), ev(K::delta, "Sure"), ev(K::reply, "Sure")}, {{R::rodazi, "Sure", true}}, true, std::nullopt, 1, 0},
      {"leading white space of a first piece is stripped, later pieces kept whole",
       {ev(K::delta, "  \n word"), ev(K::delta, " second")}, {{R::rodazi, "word second"}}, true, 1, std::nullopt, 0},
      {"a blank first piece adds nothing but marks busy",
       {ev(K::delta, "   ")}, {}, true, std::nullopt, std::nullopt, 0},
      {"a new streamed line after an ended one turns the ended one into a thought",
       {ev(K::delta, "thinking aloud"), ev(K::delta), ev(K::delta, "answer")},
       {{R::rodazi, "thinking aloud", true}, {R::rodazi, "answer"}}, true, 2, std::nullopt, 0},
      {"a step after a streamed piece",
       {ev(K::delta, "hmm"), ev(K::step, "vorn_look")}, {{R::rodazi, "hmm", true}, {R::step, "vorn_look"}}, true, 1,
       std::nullopt, 0},  // a step leaves the streamed line's id; the next event ends it
      {"stop while streaming",
       {ev(K::said, "go"), ev(K::delta, "part"), ev(K::stopped)},
       {{R::user, "go"}, {R::rodazi, "part"}, {R::notice, "Stopped."}}, false, std::nullopt, std::nullopt, 3},
      {"accepted closes earlier lines",
       {ev(K::said, "a"), ev(K::accepted)}, {{R::user, "a"}}, true, std::nullopt, std::nullopt, 1},
      {"taken over closes the turn after its notice",
       {ev(K::busy), ev(K::takenOver)}, {{R::notice, "You took over the Mac."}}, false, std::nullopt, std::nullopt, 1},
      {"question then answer; a second answer changes nothing",
       {ev(K::question, "Which?", "q1", {"a", "b"}), ev(K::answered, "a", "q1"), ev(K::answered, "b", "q1"),
        ev(K::answered, "c")},
       {{R::question, "Which?"}, {R::user, "a"}}, false, std::nullopt, std::nullopt, 0},
      {"error without text; heard, spoken, card and find without content change nothing",
       {ev(K::error), ev(K::heard, ""), ev(K::spoken), ev(K::card, "x"), ev(K::find, "/tmp")},
       {{R::error, "Something went wrong"}}, false, std::nullopt, std::nullopt, 0},
      {"heard and spoken lines",
       {ev(K::heard, "hello"), ev(K::spoken, "hi back")}, {{R::user, "hello"}, {R::rodazi, "hi back"}}, false,
       std::nullopt, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    auto t = applyAll(c.events);
    EXPECT_EQ(shown(t), c.lines) << c.name;
    EXPECT_EQ(t.isBusy, c.busy) << c.name;
    EXPECT_EQ(t.streamingLineId, c.streaming) << c.name;
    EXPECT_EQ(t.lastReplyLineId, c.lastReply) << c.name;
    EXPECT_EQ(t.turnsClosedThrough, c.closedThrough) << c.name;
  }
}

TEST(AgentTranscript, ResetFreeModeAndThinking) {
  auto until = "2026-03-01T12:30:00Z";
  auto t = applyAll({ev(K::mode, "free", until), ev(K::said, "x"), ev(K::reset)});
  EXPECT_EQ(shown(t), (std::vector<Shown>{{R::notice, "New conversation."}}));
  EXPECT_EQ(t.lines[0].id, 1);
  EXPECT_EQ(t.nextId, 2);
  EXPECT_EQ(t.freeUntil, corvane::IsoDate::parse(until));
  EXPECT_FALSE(t.isBusy);
  // Announcing the same end again adds nothing; an unreadable end switches free mode off.
  auto same = std::move(t).applying(ev(K::mode, "free", until), t0);
  EXPECT_EQ(same.lines.size(), 1u);
  auto off = same.applying(ev(K::mode, "free", "2026-03-01T12:30:00.5Z"), t0);
  EXPECT_EQ(off.lines.back().text, "Free mode off.");
  EXPECT_FALSE(off.freeUntil);
  EXPECT_EQ(off.applying(ev(K::mode, "off"), t0).lines.size(), off.lines.size());  // already off
  // Thinking hides the latest step; accepted and step clear it.
  auto thinking = applyAll({ev(K::busy), ev(K::step, "vorn_look"), ev(K::thinking)});
  EXPECT_TRUE(thinking.isThinking);
  EXPECT_FALSE(thinking.latestStep());
  EXPECT_FALSE(thinking.applying(ev(K::step, "web"), t0).isThinking);
}

TEST(AgentTranscript, FreeModeNoticeUsesTheShortTimeOfTheLocale) {
  kittest::PinnedLocale pinned;
  auto t = applyAll({ev(K::mode, "free", "2026-03-01T15:04:00+01:00")});
  EXPECT_EQ(t.lines.back().text, "Free mode on until 2:04\u202FPM.");
}

TEST(AgentTranscript, BoundsLinesPicturesAndPreviews) {
  AgentTranscript t;
  for (int i = 0; i < 12; ++i) t = std::move(t).applying(picture(i), t0);
  for (int i = 0; i < 12; ++i) t = std::move(t).applying(cardWithPreview(i), t0);
  auto thirteenth = t.applying(picture(12), t0).applying(cardWithPreview(12), t0);
  EXPECT_FALSE(thirteenth.lines[0].image);  // the oldest picture went
  EXPECT_TRUE(thirteenth.lines[1].image);
  EXPECT_FALSE(thirteenth.lines[12].card->preview);  // the oldest preview went
  EXPECT_TRUE(thirteenth.lines[13].card->preview);
  EXPECT_EQ(thirteenth.lines.size(), 26u);
  // Copying a transcript shares its pictures.
  auto copy = thirteenth;
  EXPECT_TRUE(copy.lines[1].image->sharesBufferWith(*thirteenth.lines[1].image));

  AgentTranscript full;
  for (int i = 0; i < 400; ++i) full = std::move(full).noticing("n" + std::to_string(i), t0);
  auto more = full.noticing("last", t0);
  EXPECT_EQ(more.lines.size(), 400u);
  EXPECT_EQ(more.lines.front().text, "n1");
  EXPECT_EQ(more.lines.back().id, 401);
  EXPECT_EQ(more.nextId, 402);
  EXPECT_EQ(full.lines.size(), 400u);  // the original is untouched
}

TEST(AgentTranscript, LocalOperationsAndPruning) {
  auto t = AgentTranscript{}.saying("do it", t0).applying(ev(K::question, "Sure?", "q"), t0);
  auto answered = t.answering("q", "yes", t0);
  EXPECT_EQ(answered.lines[1].answer, "yes");
  EXPECT_EQ(answered.lines.back().text, "yes");
  EXPECT_EQ(t.answering("nope", "yes", t0), t);
  EXPECT_EQ(t.markingThought(1), t);  // a user line is never a thought
  EXPECT_EQ(t.replacingLine(99, "x"), t);
  auto worked = AgentTranscript{}.working();
  EXPECT_TRUE(worked.isBusy && worked.isVoiceTurn);

  auto old = t0 - std::chrono::hours(48);
  auto aged = AgentTranscript{}.noticing("old", old - std::chrono::seconds(1)).noticing("edge", old);
  aged.isBusy = true;
  auto kept = aged.pruned(t0);
  EXPECT_EQ(shown(kept), (std::vector<Shown>{{R::notice, "edge"}}));
  EXPECT_TRUE(kept.isBusy);
  EXPECT_EQ(kept.nextId, 3);
  auto gone = aged.pruned(t0 + std::chrono::seconds(1));
  EXPECT_TRUE(gone.lines.empty());
  EXPECT_FALSE(gone.isBusy);
  EXPECT_EQ(kept.pruned(t0), kept);
}

TEST(AgentTranscript, SameReplyFoldsWhiteSpace) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {{"Hello  world", "Hello\nworld", true}, {"Hello", "Hello world", true}, {"Hello world", "Hello", true},
               {"", "", false},          {"  ", "x", false},          {"Hello", "Help", false}};
  for (const auto& c : cases) EXPECT_EQ(AgentTranscript::sameReply(c.a, c.b), c.same) << c.a << "|" << c.b;
}

TEST(AgentTranscript, Queries) {
  auto turn = applyAll({ev(K::question, "old?", "q0"), ev(K::said, "go"), ev(K::accepted), ev(K::step, "a"),
                        ev(K::question, "new?", "q1")});
  EXPECT_EQ(turn.openQuestion()->questionId, "q1");
  auto onlyOld = applyAll({ev(K::question, "old?", "q0"), ev(K::said, "go"), ev(K::accepted)});
  EXPECT_FALSE(onlyOld.openQuestion());  // a question of an earlier turn
  EXPECT_FALSE(applyAll({ev(K::question, "idle?", "q")}).openQuestion());
  EXPECT_EQ(applyAll({ev(K::busy), ev(K::step, "a")}).latestStep(), "a");
  EXPECT_FALSE(applyAll({ev(K::busy), ev(K::step, "a"), ev(K::step, "")}).latestStep());

  auto taken = applyAll({ev(K::takenOver)});
  EXPECT_TRUE(taken.canHandBack());
  EXPECT_FALSE(taken.saying("x", t0).canHandBack());
  auto handed = taken.handingBack(t0);
  EXPECT_FALSE(handed.canHandBack());
  handed.isBusy = false;
  EXPECT_FALSE(handed.canHandBack());

  auto unlocks = applyAll({ev(K::question, "u1", "unlock-1"), ev(K::question, "u2", "unlock-2"),
                           ev(K::answered, "ok", "unlock-2")});
  EXPECT_FALSE(unlocks.pendingUnlock());
  EXPECT_EQ(applyAll({ev(K::question, "u", "unlock-9")}).pendingUnlock()->id, 1);

  AgentEvent view = ev(K::card);
  view.card = AgentCard{};
  view.card->kind = AgentCard::Kind::view;
  EXPECT_EQ(applyAll({ev(K::heard, "u"), view, ev(K::spoken, "text")}).suggestionsLiveId(), 2);
  EXPECT_FALSE(applyAll({view, ev(K::heard, "u")}).suggestionsLiveId());
  EXPECT_FALSE(applyAll({view, ev(K::question, "u", "unlock-1")}).suggestionsLiveId());

  AgentEvent music = ev(K::card);
  music.card = AgentCard{};
  music.card->kind = AgentCard::Kind::music;
  AgentEvent toggles = music;
  toggles.card->kind = AgentCard::Kind::toggles;
  auto lives = applyAll({music, music, toggles});
  EXPECT_EQ(lives.liveCardIds(t0 + std::chrono::seconds(600)), (std::set<int64_t>{2, 3}));
  EXPECT_TRUE(lives.liveCardIds(t0 + std::chrono::milliseconds(600'001)).empty());
  EXPECT_FALSE(lives.isFreeMode(t0));
  EXPECT_EQ(lives.lastLineId(), 3);
  EXPECT_FALSE(lives.lastRodaziLineId());
}

TEST(AgentTranscript, SavedFormRoundTripsAndMendsItsNextId) {
  AgentEvent mail = ev(K::card);
  mail.card = AgentCard{};
  mail.card->kind = AgentCard::Kind::mail;
  mail.card->mail = AgentCard::Mail{"a", "b", "c", "d", "acct", std::nullopt};
  mail.card->preview = SharedBytes({1, 2, 3});
  auto t = applyAll({ev(K::mode, "free", "2026-03-01T12:30:00Z"), ev(K::said, "x"), picture(4), mail,
                     ev(K::question, "q?", "q", {"a"}), ev(K::delta, "streaming")});
  auto saved = t.json();
  auto back = AgentTranscript::fromJson(saved);
  ASSERT_TRUE(back);
  auto expected = t;
  expected.isThinking = false;
  expected.isVoiceTurn = false;
  expected.streamingLineId.reset();
  expected.lastStreamedLineId.reset();
  expected.lastReplyLineId.reset();
  EXPECT_EQ(*back, expected);
  // Saved again, the text is the same byte for byte.
  EXPECT_EQ(json::serialize(back->json()), json::serialize(saved));

  auto without = [](std::string_view text) { return AgentTranscript::fromJson(obj(text)); };
  auto lines = R"([{"id":3,"role":"user","text":"a","at":1},{"id":9,"role":"user","text":"b","at":2},
                   {"id":5,"role":"user","text":"c","at":3}])";
  EXPECT_EQ(without(std::string(R"({"lines":)") + lines + "}")->nextId, 10);
  EXPECT_EQ(without(std::string(R"({"nextId":4,"lines":)") + lines + "}")->nextId, 10);  // mended
  EXPECT_EQ(without(std::string(R"({"nextId":40,"lines":)") + lines + "}")->nextId, 40);
  EXPECT_EQ(without(R"({"lines":[]})")->nextId, 1);
  for (const char* bad : {R"({})", R"({"lines":{}})", R"({"lines":[{"id":1}]})"}) EXPECT_FALSE(without(bad)) << bad;
  // An optional key present with another type refuses the record; absent or null it takes its default.
  for (const char* spoilt : {R"({"lines":[],"isBusy":1})", R"({"lines":[],"freeUntil":"soon"})",
                             R"({"lines":[],"nextId":"4"})", R"({"lines":[],"turnsClosedThrough":[]})"})
    EXPECT_FALSE(without(spoilt)) << spoilt;
  auto nulls = without(R"({"lines":[],"isBusy":null,"freeUntil":null,"nextId":null,"turnsClosedThrough":null})");
  ASSERT_TRUE(nulls);
  EXPECT_EQ(*nulls, AgentTranscript{});
}

}  // namespace agent_transcript_tests
