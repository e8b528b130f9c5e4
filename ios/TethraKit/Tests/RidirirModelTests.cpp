// The device's reading of the Mac's coding sessions: setup, list, page,
// acknowledgement and live event readers with their defaults, the flattening
// of tool input, the pure operations on sessions and messages, and the one
// line that stands for a tool call.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "TethraKit/Ridirir/RidirirModel.h"
#include "TethraKit/Ridirir/RidirirToolSummary.h"

namespace ridirirmodeltest {

using namespace tethra;
namespace json = boost::json;

json::object obj(std::string_view text) { return json::parse(text).as_object(); }

template <class V>
std::string errorText(const std::variant<V, FindError>& outcome) {
  if (const auto* e = std::get_if<FindError>(&outcome)) return e->text();
  return "ok";
}

TEST(RidirirReaders, ListRepliesAndSessionDefaults) {
  EXPECT_EQ(errorText(RidirirSession::reply(obj(R"({"ok":true,"items":[]})"))), "ok");
  EXPECT_EQ(errorText(RidirirSession::reply(obj(R"({"ok":true})"))), "The Mac sent an answer the app could not read.");
  EXPECT_EQ(errorText(RidirirSession::reply(obj(R"({"ok":true,"items":[{"id":"a"},3]})"))),
            "The Mac sent an answer the app could not read.");
  EXPECT_EQ(errorText(RidirirSession::reply(obj(R"({"ok":false,"error":""})"))), "The Mac could not do that.");
  EXPECT_EQ(errorText(RidirirSession::reply(obj(R"({"ok":1})"))), "The Mac could not do that.");

  auto list = std::get<std::vector<RidirirSession>>(RidirirSession::reply(obj(
      R"({"ok":true,"items":[{"id":""},{"title":"no id"},{"id":"only"},
          {"id":"full","title":"T","cwd":"/p","project":"p","branch":"main","modified":1500,"live":"busy",
           "owned":true,"bell":true,"pinned":true,"archived":true,"group":{"id":"g","name":"G","order":-2,"collapsed":true}},
          {"id":"odd","branch":"HEAD","live":"running","owned":1,"group":{"id":""}},
          {"id":"n","group":{"id":5},"pinned":"yes"}]})")));
  ASSERT_EQ(list.size(), 4u);
  const auto& only = list[0];
  EXPECT_EQ(only.title, "Untitled session");
  EXPECT_EQ(only.project, "");
  EXPECT_FALSE(only.cwd || only.branch || only.live);
  EXPECT_EQ(only.modified, corvane::HostClock::WallTime{});
  EXPECT_FALSE(only.owned || only.bell);
  EXPECT_EQ(only.filing, RidirirFiling{});
  const auto& full = list[1];
  EXPECT_EQ(full.modified, corvane::HostClock::WallTime(std::chrono::milliseconds(1500)));
  EXPECT_EQ(full.branch, "main");
  EXPECT_EQ(full.live, RidirirSession::Live::busy);
  EXPECT_EQ(full.filing, (RidirirFiling{RidirirGroup{"g", "G", -2, true}, true, true}));
  EXPECT_FALSE(list[2].branch);
  EXPECT_FALSE(list[2].live);
  EXPECT_FALSE(list[2].owned);  // a number is not a boolean
  EXPECT_FALSE(list[2].filing.group);
  EXPECT_FALSE(list[3].filing.group);
  EXPECT_FALSE(list[3].filing.pinned);

  // A time no calendar time can hold reads as none.
  auto far = std::get<std::vector<RidirirSession>>(
      RidirirSession::reply(obj(R"({"ok":true,"items":[{"id":"f","modified":1e51},{"id":"g","modified":-1e300}]})")));
  ASSERT_EQ(far.size(), 2u);
  EXPECT_EQ(far[0].modified, corvane::HostClock::WallTime{});
  EXPECT_EQ(far[1].modified, corvane::HostClock::WallTime{});
}

TEST(RidirirReaders, SetupStatesAndTheirReplies) {
  using K = RidirirSetup::Kind;
  const struct {
    const char* json;
    std::optional<RidirirSetup> state;  // what the pushed state reads as
    std::string reply;                  // what a request's answer gives: "ok" or the failure's text
  } cases[] = {
      {R"({"ok":true,"state":"missing"})", RidirirSetup{K::missing, std::nullopt}, "ok"},
      {R"({"ok":true,"state":"ready"})", RidirirSetup{K::ready, std::nullopt}, "ok"},
      {R"({"ok":true,"state":"installing"})", RidirirSetup{K::installing, ""}, "ok"},
      {R"({"ok":true,"state":"installing","stage":"npm"})", RidirirSetup{K::installing, "npm"}, "ok"},
      {R"({"ok":true,"state":"installing","stage":7})", RidirirSetup{K::installing, ""}, "ok"},
      {R"({"ok":true,"state":"failed"})", RidirirSetup{K::failed, "The Mac could not do that."}, "ok"},
      {R"({"ok":true,"state":"failed","error":"no npm"})", RidirirSetup{K::failed, "no npm"}, "ok"},
      {R"({"ok":true,"state":"paused"})", std::nullopt, "The Mac sent an answer the app could not read."},
      {R"({"ok":true,"state":1})", std::nullopt, "The Mac sent an answer the app could not read."},
      {R"({"ok":true})", std::nullopt, "The Mac sent an answer the app could not read."},
      {R"({"ok":false,"state":"ready","error":"Busy."})", RidirirSetup{K::ready, std::nullopt}, "Busy."},
      {R"({"ok":"true","state":"ready"})", RidirirSetup{K::ready, std::nullopt}, "The Mac could not do that."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RidirirSetup::fromJson(obj(c.json)), c.state) << c.json;
    EXPECT_EQ(errorText(RidirirSetup::reply(obj(c.json))), c.reply) << c.json;
  }
}

TEST(RidirirReaders, AListWithOneStrayElementCountsAsAbsent) {
  // Blocks: the whole list goes, so a message with nothing else readable is not read.
  EXPECT_FALSE(RidirirMessage::fromJson(obj(R"({"index":1,"role":"user","blocks":[{"kind":"text","text":"a"},3]})"), std::nullopt));
  EXPECT_TRUE(RidirirMessage::fromJson(obj(R"({"index":1,"role":"user","blocks":[{"kind":"text","text":"a"}]})"), std::nullopt));
  auto page = RidirirPage::reply(obj(R"({"ok":true,"session":"s","total":2,"start":0,"items":[
      {"index":0,"role":"user","blocks":[{"kind":"text","text":"a"},"b"]},
      {"index":1,"role":"user","blocks":[{"kind":"text","text":"c"}]}]})"));
  ASSERT_EQ(errorText(page), "ok");
  ASSERT_EQ(std::get<RidirirPage>(page).messages.size(), 1u);
  EXPECT_EQ(std::get<RidirirPage>(page).messages[0].index, 1);
  // Questions, and the options of a question.
  using E = RidirirEvent;
  auto questions = E::fromJson(obj(R"({"kind":"question","session":"s","request":"q","questions":[{"question":"Which?"},null]})"));
  ASSERT_TRUE(questions);
  EXPECT_TRUE(std::get<RidirirPending::Questions>(questions->as<RidirirPending>()->kind).empty());
  auto options = RidirirQuestion::fromJson(obj(R"({"question":"Which?","options":[{"label":"A"},1]})"));
  ASSERT_TRUE(options);
  EXPECT_TRUE(options->options.empty());
}

TEST(RidirirReaders, PagesKeepOnlyItemsWithTheirOwnIndex) {
  auto page = RidirirPage::reply(obj(R"({"ok":true,"session":"s","total":9,"start":7,"live":"idle","items":[
      {"index":7,"role":"user","uuid":"u7","blocks":[{"kind":"text","text":"hi"}]},
      {"role":"user","blocks":[{"kind":"text","text":"no index"}]},
      {"index":8,"role":"assistant","blocks":[{"kind":"weird"},{"kind":"tool","input":{"n":2}},{"kind":"image"}]},
      {"index":9,"role":"assistant","blocks":[{"kind":"weird"}]},
      {"index":10,"role":"system","blocks":[{"kind":"text"}]}]})"));
  ASSERT_EQ(errorText(page), "ok");
  const auto& p = std::get<RidirirPage>(page);
  EXPECT_EQ(p.live, RidirirSession::Live::idle);
  ASSERT_EQ(p.messages.size(), 2u);
  EXPECT_EQ(p.messages[0].uuid, "u7");
  ASSERT_EQ(p.messages[1].blocks.size(), 2u);
  EXPECT_EQ(p.messages[1].blocks[0].name, "tool");
  EXPECT_EQ(p.messages[1].blocks[0].input, (RidirirInput{{"n", "2"}}));
  EXPECT_EQ(p.messages[1].uuid, "");

  EXPECT_EQ(errorText(RidirirPage::reply(obj(R"({"ok":true,"session":"s","start":0})"))),
            "The Mac sent an answer the app could not read.");
  auto odd = RidirirPage::reply(obj(R"({"ok":true,"session":"s","total":1,"start":0,"items":[1]})"));
  ASSERT_EQ(errorText(odd), "ok");
  EXPECT_TRUE(std::get<RidirirPage>(odd).messages.empty());
  EXPECT_EQ(std::get<RidirirAck>(RidirirAck::reply(obj(R"({"ok":true})"))), RidirirAck{});
}

TEST(RidirirReaders, FlatteningRendersEachValueAsText) {
  const struct {
    const char* input;
    RidirirInput want;
  } cases[] = {
      {R"({"s":"text","n":2,"f":2.5,"t":true,"no":false,"z":null})",
       {{"s", "text"}, {"n", "2"}, {"f", "2.5"}, {"t", "1"}, {"no", "0"}, {"z", "null"}}},
      {R"({"list":[1, 2],"o":{"b":1,"a":{"d":[{"y":1,"x":"q\""}],"c":null}}})",
       {{"list", "[1,2]"}, {"o", R"({"a":{"c":null,"d":[{"x":"q\"","y":1}]},"b":1})"}}},
      {R"({})", {}},
  };
  for (const auto& c : cases) {
    auto v = json::parse(c.input);
    EXPECT_EQ(RidirirBlock::flatten(&v), c.want) << c.input;
  }
  for (const char* notObject : {R"("x")", "3", "[1]", "null"}) {
    auto v = json::parse(notObject);
    EXPECT_TRUE(RidirirBlock::flatten(&v).empty()) << notObject;
  }
  EXPECT_TRUE(RidirirBlock::flatten(nullptr).empty());
}

TEST(RidirirReaders, LiveEventsByKind) {
  using E = RidirirEvent;
  auto read = [](std::string_view text) { return E::fromJson(obj(text)); };
  EXPECT_EQ(read(R"({"kind":"started","session":"s"})"), (E{E::Started{"s", std::nullopt}}));
  EXPECT_EQ(read(R"({"kind":"delta","session":"s","text":"x"})"), (E{E::Delta{"s", "x"}}));
  EXPECT_FALSE(read(R"({"kind":"delta","session":"s"})"));
  EXPECT_FALSE(read(R"({"kind":"started"})"));
  auto message = read(R"({"kind":"message","session":"s","message":{"role":"assistant","blocks":[{"kind":"text","text":"hi"}]}})");
  ASSERT_TRUE(message);
  EXPECT_EQ(message->as<E::Message>()->message.index, -1);
  EXPECT_FALSE(read(R"({"kind":"message","session":"s","message":{"role":"assistant","blocks":[]}})"));
  auto approval = read(R"({"kind":"approval","session":"s","request":"r","input":{"command":"ls","n":1}})");
  ASSERT_TRUE(approval);
  EXPECT_EQ(*approval->as<RidirirPending>(),
            (RidirirPending{"r", "s", RidirirPending::Approval{"tool", {{"command", "ls"}, {"n", "1"}}, false}}));
  auto question = read(R"({"kind":"question","session":"s","request":"q","questions":[{"header":"no question"}]})");
  ASSERT_TRUE(question);
  EXPECT_EQ(std::get<RidirirPending::Questions>(question->as<RidirirPending>()->kind).size(), 0u);
  auto asked = read(R"({"kind":"question","session":"s","request":"q","questions":[{"question":"Which?","multiSelect":true,
                       "options":[{"label":"A","description":"first"},{"description":"no label"},{"label":"B"}]}]})");
  ASSERT_TRUE(asked);
  EXPECT_EQ(std::get<RidirirPending::Questions>(asked->as<RidirirPending>()->kind),
            (RidirirPending::Questions{{"Which?", "", {{"A", "first"}, {"B", ""}}, true}}));
  EXPECT_FALSE(read(R"({"kind":"approval","session":"s"})"));
  EXPECT_EQ(read(R"({"kind":"answered","session":"s","request":"r"})"), (E{E::Answered{"s", "r"}}));
  EXPECT_EQ(read(R"({"kind":"result","session":"s"})"), (E{E::Result{"s", true, ""}}));
  EXPECT_EQ(read(R"({"kind":"error","turn":"t"})"), (E{E::Failed{std::nullopt, "t", "The Mac could not do that."}}));
  EXPECT_EQ(read(R"({"kind":"done"})"), (E{E::Done{}}));
  EXPECT_EQ(read(R"({"kind":"notice","session":"s"})"), (E{E::Notice{"s", "Claude", ""}}));
  EXPECT_FALSE(read(R"({"kind":"pending","session":"s"})"));
  EXPECT_FALSE(read(R"({"session":"s"})"));
}

TEST(RidirirReaders, MessageAndSessionOperations) {
  auto message = [](std::vector<RidirirBlock::Kind> kinds) {
    RidirirMessage m{0, RidirirMessage::Role::assistant, {}, ""};
    for (auto k : kinds) m.blocks.push_back(RidirirBlock{k, "", "", "", {}, false});
    return m;
  };
  using K = RidirirBlock::Kind;
  EXPECT_FALSE(message({K::result, K::meta}).isVisible());
  EXPECT_TRUE(message({K::result, K::image}).isVisible());
  EXPECT_FALSE(message({K::thinking, K::tool}).hasText());
  EXPECT_TRUE(message({K::thinking, K::text}).hasText());

  auto result = [](std::string call, std::string text, bool error) {
    return RidirirMessage{0, RidirirMessage::Role::user, {RidirirBlock{K::result, std::move(text), std::move(call), "", {}, error}}, ""};
  };
  EXPECT_EQ(RidirirResults::byCall({result("c", "first", false), result("", "skip", false), result("c", "later", true)}),
            (std::map<std::string, RidirirResult>{{"c", {"later", true}}}));

  RidirirSession s;
  s.id = "a";
  s.title = "Old";
  s.cwd = "/p";
  s.live = RidirirSession::Live::busy;
  s.bell = true;
  s.filing.pinned = true;
  const auto copy = s.renamed("b", std::nullopt);
  EXPECT_EQ(copy.id, "b");
  EXPECT_EQ(copy.title, "Old");
  EXPECT_TRUE(copy.owned);
  EXPECT_FALSE(copy.bell);
  EXPECT_EQ(copy.filing, RidirirFiling{});
  EXPECT_EQ(copy.cwd, "/p");
  EXPECT_EQ(copy.live, RidirirSession::Live::busy);
  EXPECT_TRUE(s.isOpenOnMac());
  EXPECT_FALSE(copy.isOpenOnMac());
  const auto draft = RidirirSession::draft("/p", "p", corvane::HostClock::WallTime{});
  EXPECT_TRUE(draft.isDraft());
  EXPECT_EQ(draft.title, "New session");
  EXPECT_TRUE(draft.owned);
}

TEST(RidirirToolLines, NamedToolsAndTheFallback) {
  using S = RidirirToolSummary;
  const struct {
    const char* name;
    RidirirInput input;
    S want;
  } cases[] = {
      {"Bash", {{"description", ""}, {"command", "ls"}}, {"terminal", "", std::nullopt, S::Command{"ls"}}},
      {"Bash", {{"timeout", "5"}}, {"terminal", "Ran a command", std::nullopt, std::nullopt}},
      {"Read", {{"file_path", "/Users/owner/notes/plan.txt"}}, {"doc.text", "Read", "plan.txt", std::nullopt}},
      {"Read", {{"file_path", "/Users/owner/notes/"}}, {"doc.text", "Read", "notes", std::nullopt}},
      {"Read", {{"file_path", ""}}, {"doc.text", "Read", std::nullopt, std::nullopt}},
      {"Edit", {{"new_string", "n"}}, {"pencil", "Edited", std::nullopt, std::nullopt}},
      {"MultiEdit", {{"old_string", "o"}}, {"pencil", "Edited", std::nullopt, S::Diff{"o", ""}}},
      {"Write", {{"file_path", "a/b.md"}, {"content", "x"}}, {"square.and.pencil", "Wrote", "b.md", S::Content{"x"}}},
      {"Grep", {{"pattern", ""}, {"path", "/x"}}, {"magnifyingglass", "Searched", std::nullopt, std::nullopt}},
      {"Glob", {{"pattern", "*.h"}}, {"magnifyingglass", "Looked for files", "*.h", std::nullopt}},
      {"WebFetch", {{"url", "https://a"}}, {"globe", "Read a page", "https://a", std::nullopt}},
      {"WebSearch", {{"query", "q"}}, {"globe", "Searched the web", "q", std::nullopt}},
      {"Task", {{"prompt", "do"}}, {"person.2", "Asked an agent", std::nullopt, S::Content{"do"}}},
      {"Agent", {{"description", "Look"}}, {"person.2", "Look", std::nullopt, std::nullopt}},
      {"TodoWrite", {{"todos", "[]"}}, {"checklist", "Updated the plan", std::nullopt, std::nullopt}},
      {"AskUserQuestion", {}, {"questionmark.bubble", "Asked a question", std::nullopt, std::nullopt}},
      {"mcp__github__create_issue", {}, {"puzzlepiece.extension", "create issue", "github", std::nullopt}},
      {"mcp__my-server__list-open_items", {}, {"puzzlepiece.extension", "list open items", "my server", std::nullopt}},
      {"mcp__a__b__c", {}, {"puzzlepiece.extension", "b c", "a", std::nullopt}},
      {"mcp____x", {}, {"puzzlepiece.extension", "x", std::nullopt, std::nullopt}},
      {"mcp__server", {}, {"wrench.and.screwdriver", "mcp__server", std::nullopt, std::nullopt}},
      {"bash", {{"timeout", "5"}, {"b", "2"}, {"A", "1"}},
       {"wrench.and.screwdriver", "bash", std::nullopt, S::Fields{{{"A", "1"}, {"b", "2"}}}}},
      {"", {{"description", "d"}, {"replace_all", "1"}, {"run_in_background", "1"}, {"dangerouslyDisableSandbox", "1"}},
       {"wrench.and.screwdriver", "", std::nullopt, std::nullopt}},
  };
  for (const auto& c : cases) EXPECT_EQ(S::of(c.name, c.input), c.want) << c.name;
}

}  // namespace ridirirmodeltest
