// Past conversations rebuilt into lines, the chat list's activity rows and the
// step phrases they show.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "CorvaneCore/IsoDate.h"
#include "TethraKit/Assistant/ArchivedChat.h"
#include "TethraKit/Assistant/ChatItems.h"
#include "TethraKit/StepPhrase.h"

namespace archived_chat_tests {

using namespace tethra;
namespace json = boost::json;
using R = AgentLine::Role;
using IK = ArchivedItem::Kind;
using WallTime = corvane::HostClock::WallTime;

namespace {

WallTime at(int s) { return corvane::IsoDate::parse("2026-03-01T10:00:00Z").value() + std::chrono::seconds(s); }

ArchivedItem item(IK kind, int when, std::optional<int64_t> after = std::nullopt,
                  std::optional<std::string> text = std::nullopt, std::optional<std::string> id = std::nullopt) {
  ArchivedItem i;
  i.kind = kind;
  i.at = at(when);
  i.after = after;
  i.text = std::move(text);
  i.id = std::move(id);
  return i;
}

ConversationLine said(bool user, const char* text, int when, bool thought = false) {
  return ConversationLine{user, text, at(when), thought};
}

std::string roles(const std::vector<AgentLine>& lines) {
  std::string out;
  for (const auto& l : lines) {
    if (!out.empty()) out += " ";
    out += std::to_string(l.id) + ":" + std::string(AgentLine::rawValue(l.role)) + "=" + l.text;
  }
  return out;
}

AgentLine line(int64_t id, R role, std::string text, int when = 0, bool thought = false) {
  AgentLine l;
  l.id = id;
  l.role = role;
  l.text = std::move(text);
  l.at = at(when);
  l.isThought = thought;
  return l;
}

}  // namespace

TEST(ArchivedItem, ReadsKnownKindsWithReadableDates) {
  auto read = [](std::string_view text) { return ArchivedItem::fromJson(json::parse(text).as_object()); };
  auto step = read(R"({"kind":"taken_over","at":"2026-03-01T10:00:00Z","after":2,"options":["a",1]})");
  ASSERT_TRUE(step);
  EXPECT_EQ(step->kind, IK::takenOver);
  EXPECT_EQ(step->after, 2);
  EXPECT_TRUE(step->options.empty());
  for (const char* bad : {R"({"kind":"takenOver","at":"2026-03-01T10:00:00Z"})", R"({"kind":"step","at":"yesterday"})",
                          R"({"kind":"step","at":"2026-03-01T10:00:00.5Z"})", R"({"kind":"step"})"})
    EXPECT_FALSE(read(bad)) << bad;
  auto badCard = read(R"({"kind":"card","at":"2026-03-01T10:00:00Z","text":"t","card":{"kind":"nope"}})");
  ASSERT_TRUE(badCard);
  EXPECT_FALSE(badCard->card);
}

TEST(ArchivedChat, MergesLinesAndItems) {
  struct Case {
    const char* name;
    std::vector<ConversationLine> lines;
    std::vector<ArchivedItem> items;
    const char* expected;
  } cases[] = {
      {"items by slot, same slot in sent order; beyond the end goes last; negative is never shown",
       {said(true, "hi", 0), said(false, "yo", 10)},
       {item(IK::step, 99, 1, "s1"), item(IK::step, 0, 1, "s2"), item(IK::error, 0, 7), item(IK::step, 0, -1, "gone")},
       "1:user=hi 2:step=s1 3:step=s2 4:rodazi=yo 5:error=Something went wrong"},
      {"by time: an item at the very instant of a line comes after it",
       {said(true, "a", 0), said(false, "b", 10)},
       {item(IK::stopped, 10), item(IK::takenOver, 5)},
       "1:user=a 2:notice=You took over the Mac. 3:rodazi=b 4:notice=Stopped."},
      {"no lines, three steps", {}, {item(IK::step, 0, std::nullopt, "a"), item(IK::step, 1, std::nullopt, "b"),
                                     item(IK::step, 2, 0, "c")},
       "1:step=a 2:step=b 3:step=c"},
      {"answers go to the newest open question with that id; others add nothing",
       {},
       {item(IK::question, 0, 0, "Q1", "q"), item(IK::question, 1, 0, "Q2", "q"), item(IK::answered, 2, 0, "yes", "q"),
        item(IK::answered, 3, 0, "again", "x"), item(IK::answered, 4, 0, "no id")},
       "1:question=Q1 2:question=Q2 3:user=yes"},
  };
  for (const auto& c : cases) EXPECT_EQ(roles(ArchivedChat::lines(c.lines, c.items)), c.expected) << c.name;

  auto answered = ArchivedChat::lines({}, {item(IK::question, 0, 0, "Q1", "q"), item(IK::question, 1, 0, "Q2", "q"),
                                           item(IK::answered, 2, 0, "yes", "q")});
  EXPECT_FALSE(answered[0].answer);
  EXPECT_EQ(answered[1].answer, "yes");
  auto thought = ArchivedChat::lines({said(false, "hmm", 0, true), said(true, "u", 1, true)}, {});
  EXPECT_TRUE(thought[0].isThought);
  EXPECT_FALSE(thought[1].isThought);  // an owner's line is never a thought

  auto withCard = item(IK::card, 0, 0, "item text");
  auto captioned = withCard;
  captioned.card = AgentCard{};
  captioned.card->caption = "caption";
  auto uncaptioned = withCard;
  uncaptioned.card = AgentCard{};
  EXPECT_EQ(roles(ArchivedChat::lines({}, {captioned, uncaptioned, withCard})),
            "1:card=caption 2:card=item text 3:card=item text");

  EXPECT_EQ(ArchivedChat::footer(true), "This conversation is still going. Continue it with Rodazi.");
  EXPECT_EQ(ArchivedChat::footer(false), "This conversation has ended.");
  AgentCard text;
  text.kind = AgentCard::Kind::text;
  AgentCard photo;
  photo.kind = AgentCard::Kind::photo;
  EXPECT_EQ(ArchivedChat::cardLook(text), ArchivedChat::CardLook::content);
  EXPECT_EQ(ArchivedChat::cardLook(photo), ArchivedChat::CardLook::fileMetadata);
  EXPECT_EQ(ArchivedChat::cardLook(std::nullopt), ArchivedChat::CardLook::missing);
}

TEST(StepPhrase, KindsAndStatusLines) {
  struct Case {
    const char* text;
    const char* phrase;
    const char* summary;
  } cases[] = {
      {"vorn_status \u00B7  Reading mail  ", "Reading mail", "Reading mail"},
      {"vorn_status", "Working on the Mac\u2026", "Worked on the Mac"},
      {"vorn_status\u00B7   ", "Working on the Mac\u2026", "Worked on the Mac"},
      {"  vorn_look \u00B7 x", "Looking at the screen\u2026", "Looked at the screen"},
      {"vorn_click \u00B7 {\"clicked\": false}", "Didn't find it \u2014 nothing clicked", "Missed a click"},
      {"vorn_click \u00B7 {\"clicked\":false}", "Clicking\u2026", "Clicked"},
      {"web_file_fetch", "Searching the web\u2026", "Searched the web"},
      {"vorn_look_more", "Working on the Mac\u2026", "Worked on the Mac"},
      {"read_image", "Looking closer\u2026", "Looked closer"},
      {"", "Working on the Mac\u2026", "Worked on the Mac"},
      {"terminal \u00B7 ls", "Running a command\u2026", "Ran a command"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StepPhrase::phrase(c.text), c.phrase) << c.text;
    EXPECT_EQ(StepPhrase::summary(c.text), c.summary) << c.text;
  }
}

TEST(ChatItems, FoldsRunsOfStepsAndThoughts) {
  auto items = ChatItems::make({line(1, R::user, "go"), line(2, R::step, "vorn_look", 0),
                                line(3, R::rodazi, "hmm", 3, true), line(4, R::step, "vorn_click", 5),
                                line(5, R::rodazi, "done"), line(6, R::step, "web", 9)});
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].id(), "line-1");
  EXPECT_EQ(items[1].id(), "activity-2");
  EXPECT_EQ(items[2].id(), "line-5");
  EXPECT_EQ(items[3].id(), "activity-6");
  const auto& group = std::get<ActivityGroup>(items[1].content);
  EXPECT_EQ(group.steps().size(), 2u);
  EXPECT_EQ(group.thoughts().size(), 1u);
  EXPECT_EQ(group.duration(), 5.0);
  EXPECT_EQ(group.currentPhrase(), "Clicking\u2026");
  EXPECT_EQ(group.detail(), "hmm");
  EXPECT_TRUE(ChatItems::make({}).empty());

  ActivityGroup thoughts{{line(1, R::rodazi, "a", 0, true), line(2, R::rodazi, "\n\n \t \nlater", 4, true)}};
  EXPECT_EQ(thoughts.currentPhrase(), "Thinking\u2026");
  EXPECT_TRUE(thoughts.tally().empty());
  EXPECT_FALSE(thoughts.detail());  // the first non-empty piece is blank; later ones are not read
  ActivityGroup one{{line(8, R::rodazi, " \t first line \nsecond", 7, true)}};
  EXPECT_EQ(one.detail(), "first line");
  EXPECT_EQ(one.duration(), 0.0);
  EXPECT_EQ(one.startedAt(), at(7));
  EXPECT_EQ(ActivityGroup{}.id(), "activity-0");

  auto steps = [](std::vector<const char*> texts) {
    ActivityGroup g;
    int64_t id = 1;
    for (auto t : texts) g.lines.push_back(line(id++, R::step, t));
    return g.tally();
  };
  EXPECT_EQ(steps({"web", "terminal", "web", "vorn_open", "terminal", "web"}),
            (std::vector<ActivityTally>{{"Searched the web", 3}, {"Ran a command", 2}, {"Opened an app", 1}}));
  EXPECT_EQ(steps({"terminal", "web"}), (std::vector<ActivityTally>{{"Ran a command", 1}, {"Searched the web", 1}}));
}

}  // namespace archived_chat_tests
