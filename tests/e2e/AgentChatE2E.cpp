// The conversation with the assistant on the command-line device, end to
// end: a scripted Mac replays her turns from JSON-lines fixtures, and
// `tethra agent chat`, `answer`, `new`, `free`, `hand-back` and `windows`
// show and drive it as the device's conversation view does.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <sstream>

#include "ProgramRun.h"
#include "ScriptedAgentHost.h"

namespace agent_chat_e2e {

namespace fs = std::filesystem;
namespace json = boost::json;
using corvane::e2e::ProgramRun;
using corvane::e2e::ScriptedAgentHost;

class AgentChatE2E : public ::testing::Test {
 protected:
  fs::path home = fs::temp_directory_path() / ("vt-chat-" + std::to_string(::getpid()));
  void SetUp() override {
    fs::remove_all(home);
    fs::create_directories(home);
  }
  void TearDown() override { fs::remove_all(home); }
  static fs::path fixture(const std::string& name) { return fs::path(VORN_SOURCE_DIR) / "tests/e2e/fixtures" / name; }
  void pair(const ScriptedAgentHost& mac) {
    const std::string link = "tethra://pair?host=127.0.0.1&port=" + std::to_string(mac.port()) + "&token=t0ken";
    auto paired = tethra({"pair", link, "--yes"}, "pair");
    ASSERT_EQ(paired.exitCode(), 0) << paired.errors();
  }
  // In a session of its own and reading nothing, so that no terminal of the test's reaches it.
  ProgramRun tethra(std::vector<std::string> args, const std::string& name) {
    args.insert(args.begin(), {"-w", VORN_TETHRA_PROGRAM});
    return ProgramRun("/usr/bin/setsid", home, std::move(args), name, {}, fs::path("/dev/null"));
  }
  // The number `tethra agent chat` prints before the row that starts with `text`.
  static std::optional<int> lineOf(const std::string& output, const std::string& text) {
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
      const auto digits = line.find_first_not_of(' ');
      const auto space = line.find(' ', digits);
      if (digits == std::string::npos || space == std::string::npos || space == digits) continue;
      const auto number = line.substr(digits, space - digits);
      if (number.find_first_not_of("0123456789") != std::string::npos) continue;
      if (line.compare(space + 1, text.size(), text) == 0) return std::stoi(number);
    }
    return std::nullopt;
  }
};

TEST_F(AgentChatE2E, TheChatShowsHerTurnAndTheOwnerAnswersHerQuestionThenStartsOver) {
  ScriptedAgentHost mac(fixture("agent-turn.jsonl"));
  pair(mac);

  auto chat = tethra({"agent", "chat"}, "chat");
  ASSERT_EQ(chat.exitCode(), 0) << chat.errors();
  const auto shown = chat.output();
  EXPECT_NE(shown.find("Rodazi · Waiting for your answer\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("\u203a Find the Q3 report and sum it up\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Done in 3 steps · 12 s"), std::string::npos) << shown;
  EXPECT_NE(shown.find("I'll look in Documents first."), std::string::npos) << "her thought, unfolded\n" << shown;
  EXPECT_NE(shown.find("[file] Quarterly report.pdf"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Revenue rose 12 % on the quarter."), std::string::npos) << shown;
  EXPECT_NE(shown.find("[1] Compare with Q2"), std::string::npos) << shown;
  EXPECT_NE(shown.find("[2] Draft an email"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Here is the summary."), std::string::npos) << shown;
  EXPECT_NE(shown.find("[1] Mail it\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("[2] Not now\n"), std::string::npos) << shown;
  // The rows come in the transcript's order.
  EXPECT_LT(shown.find("Done in 3 steps"), shown.find("[file]")) << shown;
  EXPECT_LT(shown.find("[file]"), shown.find("? Shall I mail it to Ana?")) << shown;
  const auto question = lineOf(shown, "? Shall I mail it to Ana?");
  const auto owner = lineOf(shown, "\u203a Find the Q3 report");
  ASSERT_TRUE(question && owner) << shown;

  // A line without a question, and an option the question does not have: nothing is sent.
  auto notAQuestion = tethra({"agent", "answer", std::to_string(*owner), "1"}, "not-a-question");
  EXPECT_EQ(notAQuestion.exitCode(), 1);
  EXPECT_NE(notAQuestion.errors().find("holds no question"), std::string::npos) << notAQuestion.errors();
  auto noSuchOption = tethra({"agent", "answer", std::to_string(*question), "3"}, "no-such-option");
  EXPECT_EQ(noSuchOption.exitCode(), 1);
  EXPECT_TRUE(mac.requests("answer").empty());

  auto answered = tethra({"agent", "answer", std::to_string(*question), "1"}, "answer");
  ASSERT_EQ(answered.exitCode(), 0) << answered.errors();
  const auto answers = mac.requests("answer");
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0], (json::object{{"type", "agent"}, {"action", "answer"}, {"id", "q-1"}, {"text", "Mail it"}}));
  EXPECT_NE(answered.output().find("\u203a Mail it\n"), std::string::npos) << answered.output();
  EXPECT_NE(answered.output().find("Mailed it to Ana."), std::string::npos) << "followed to the turn's end\n"
                                                                            << answered.output();

  // Free mode needs the owner, and this run has no terminal to ask on.
  auto refused = tethra({"agent", "free", "on"}, "free-on");
  EXPECT_EQ(refused.exitCode(), 1);
  EXPECT_NE(refused.output().find("Free mode could not be confirmed\n"
                                  "Confirm with your passcode to let Rodazi act without a question per action.\n"),
            std::string::npos)
      << refused.output();
  EXPECT_TRUE(mac.requests("mode").empty());

  // Busy with her question, she has the Mac: nothing to hand back.
  EXPECT_EQ(tethra({"agent", "hand-back"}, "no-hand-back").exitCode(), 1);
  EXPECT_TRUE(mac.requests("resume").empty());

  // Starting over asks first; without a terminal it needs --yes.
  auto asked = tethra({"agent", "new"}, "new-asked");
  EXPECT_EQ(asked.exitCode(), 2);
  EXPECT_NE(asked.output().find("Start a new conversation?"), std::string::npos) << asked.output();
  EXPECT_TRUE(mac.requests("reset").empty());
  auto fresh = tethra({"agent", "new", "--yes"}, "new");
  ASSERT_EQ(fresh.exitCode(), 0) << fresh.errors();
  EXPECT_NE(fresh.output().find("\u2014 New conversation. \u2014\n"), std::string::npos) << fresh.output();
  EXPECT_EQ(fresh.output().find("Shall I mail it"), std::string::npos) << fresh.output();
  const auto resets = mac.requests("reset");
  ASSERT_EQ(resets.size(), 1u);
  EXPECT_EQ(resets[0], (json::object{{"type", "agent"}, {"action", "reset"}}));
}

TEST_F(AgentChatE2E, AfterATakeOverTheOwnerHandsTheMacBackEndsFreeModeAndSeesHerWindows) {
  ScriptedAgentHost mac(fixture("agent-takeover.jsonl"));
  pair(mac);

  auto chat = tethra({"agent", "chat"}, "chat");
  ASSERT_EQ(chat.exitCode(), 0) << chat.errors();
  EXPECT_NE(chat.output().find("Rodazi · Free mode until "), std::string::npos) << chat.output();
  EXPECT_NE(chat.output().find("\u2014 You took over the Mac. \u2014\n"), std::string::npos) << chat.output();
  EXPECT_NE(chat.output().find("You took over the Mac.   [Hand back to Rodazi]"), std::string::npos) << chat.output();

  // Already on: nothing to confirm, nothing sent; off goes at once.
  auto on = tethra({"agent", "free", "on"}, "free-on");
  EXPECT_EQ(on.exitCode(), 0) << on.errors();
  EXPECT_TRUE(mac.requests("mode").empty());
  auto off = tethra({"agent", "free", "off"}, "free-off");
  ASSERT_EQ(off.exitCode(), 0) << off.errors();
  const auto modes = mac.requests("mode");
  ASSERT_EQ(modes.size(), 1u);
  EXPECT_EQ(modes[0], (json::object{{"type", "agent"}, {"action", "mode"}, {"free", false}}));
  EXPECT_EQ(off.output().find("Free mode until"), std::string::npos) << off.output();

  auto back = tethra({"agent", "hand-back"}, "hand-back");
  ASSERT_EQ(back.exitCode(), 0) << back.errors();
  ASSERT_EQ(mac.requests("resume").size(), 1u);
  EXPECT_NE(back.output().find("\u2014 Handed back to Rodazi. \u2014\n"), std::string::npos) << back.output();
  EXPECT_NE(back.output().find("Booked for eight."), std::string::npos) << back.output();

  // Her windows in the gallery's two columns: the tall one alone on the left.
  auto windows = tethra({"agent", "windows"}, "windows");
  ASSERT_EQ(windows.exitCode(), 0) << windows.errors();
  EXPECT_EQ(windows.output(),
            "Rodazi's windows\n"
            "left:\n"
            "  TextPad · Notes.txt   (window 101, tab 3, 800 x 1600)\n"
            "right:\n"
            "  Sketch · Working here   (window 201, tab 5, 1600 x 1000)\n"
            "  Mail · Holding   (window 301, tab 7, 1600 x 1000)\n");
  const auto gallery = mac.requests("gallery");
  ASSERT_EQ(gallery.size(), 2u);
  EXPECT_EQ(gallery[0].at("on"), true);
  EXPECT_EQ(gallery[1].at("on"), false);
}

// `tethra agent say` prints her cards in words as they come, and stops at her
// question with its options numbered and the line to answer, rather than
// waiting on for an answer only the owner can give.
TEST_F(AgentChatE2E, SayPrintsHerCardsAndStopsAtHerQuestion) {
  ScriptedAgentHost mac(fixture("agent-say.jsonl"));
  pair(mac);

  auto said = tethra({"agent", "say", "Sum up the Q3 report", "--allow"}, "say");
  ASSERT_EQ(said.exitCode(), 0) << said.output() << said.errors();
  const auto out = said.output();
  EXPECT_NE(out.find("> Sum up the Q3 report\n"), std::string::npos) << out;
  EXPECT_NE(out.find("card: [doc.text] Notes\n"), std::string::npos) << out;
  EXPECT_NE(out.find("      Revenue rose 12 %.\n      Costs fell.\n"), std::string::npos) << out;
  EXPECT_NE(out.find("card: [file] Quarterly report.pdf\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("card: \n"), std::string::npos) << "a card with no words\n" << out;
  EXPECT_NE(out.find("question: Shall I mail it to Ana?\n          [1] Mail it\n          [2] Not now\n"),
            std::string::npos)
      << out;
  EXPECT_LT(out.find("[doc.text]"), out.find("[file]")) << out;
  EXPECT_LT(out.find("[file]"), out.find("question: ")) << out;
  // The chat numbers her question's line the same way the result names it.
  auto chat = tethra({"agent", "chat"}, "chat");
  ASSERT_EQ(chat.exitCode(), 0) << chat.errors();
  const auto line = lineOf(chat.output(), "? Shall I mail it to Ana?");
  ASSERT_TRUE(line) << chat.output();
  EXPECT_NE(out.find("result: waiting for your answer · tethra agent answer " + std::to_string(*line) + " <n>\n"),
            std::string::npos)
      << out;
  EXPECT_TRUE(mac.requests("answer").empty());
}

// A turn that ends on her error, is stopped, or is dropped for a new
// conversation is a failed request, not a done one.
TEST_F(AgentChatE2E, SayFailsWhenHerTurnEndsUnfinished) {
  ScriptedAgentHost mac(fixture("agent-say.jsonl"));
  pair(mac);

  struct Case {
    const char* request;
    const char* lastLine;
    const char* why;
  };
  for (const auto& c : {Case{"Book the flight", "error: The provider refused the key", "The provider refused the key"},
                        Case{"Clean the desktop", "notice: Stopped.", "her turn was stopped before she finished"},
                        Case{"Sort my mail", "notice: New conversation.",
                             "a new conversation was started before she finished"}}) {
    SCOPED_TRACE(c.request);
    auto said = tethra({"agent", "say", c.request, "--allow"}, "say");
    EXPECT_EQ(said.exitCode(), 1) << said.output() << said.errors();
    EXPECT_NE(said.output().find(std::string(c.lastLine) + "\nresult: failed\n"), std::string::npos) << said.output();
    EXPECT_EQ(said.output().find("result: done"), std::string::npos) << said.output();
    EXPECT_EQ(said.errors(), "tethra: she could not do it \u00b7 " + std::string(c.why) + "\n");
  }
}

// A Mac that another device drives answers an opening as busy: `agent watch`
// and `tab` say who drives it at once instead of waiting for a picture.
TEST_F(AgentChatE2E, WatchAndTabSayWhoDrivesTheMacWhenItWillNotOpenTheWindow) {
  std::mutex m;
  std::vector<json::object> opens;
  corvane::e2e::ScriptedWebSocketHost mac([&](const json::object& message) -> std::vector<json::object> {
    const auto type = corvane::e2e::ScriptedWebSocketHost::text(message, "type");
    if (type == "hello")
      return {{{"type", "auth_ok"}, {"name", "Scripted Mac"}, {"agent", true}},
              {{"type", "tabs"}, {"active", -1}, {"items", json::array{}}, {"mirrored", json::array{}},
               {"rodazi", json::array{}}}};
    if (type == "tab" && corvane::e2e::ScriptedWebSocketHost::text(message, "action") == "open") {
      std::lock_guard lock(m);
      opens.push_back(message);
      return {{{"type", "tab_busy"}, {"windowId", message.at("windowId")}, {"device", "Rodazi"}}};
    }
    return {};
  });
  const std::string link = "tethra://pair?host=127.0.0.1&port=" + std::to_string(mac.port()) + "&token=t0ken";
  ASSERT_EQ(tethra({"pair", link, "--yes"}, "pair").exitCode(), 0);

  auto watched = tethra({"agent", "watch", "102"}, "watch");
  EXPECT_EQ(watched.exitCode(), 1) << watched.output();
  EXPECT_EQ(watched.errors(), "tethra: the Mac did not open window 102: This Mac is on your Rodazi\n");
  EXPECT_NE(watched.output().find("Waiting for her screen"), std::string::npos) << watched.output();

  const auto png = home / "none.png";
  auto tab = tethra({"tab", "102", "--png", png.string()}, "tab");
  EXPECT_EQ(tab.exitCode(), 1) << tab.output();
  EXPECT_EQ(tab.errors(), "tethra: the Mac did not open window 102: This Mac is on your Rodazi\n");
  EXPECT_FALSE(fs::exists(png));
  std::lock_guard lock(m);
  EXPECT_EQ(opens.size(), 2u);
}

// A structured answer that comes while she works shows its chips as not yet
// live; once her turn ends the followed chat prints them again, live.
TEST_F(AgentChatE2E, TheFollowedChatPrintsTheChipsAgainWhenTheyComeAlive) {
  ScriptedAgentHost mac(fixture("agent-chips.jsonl"));
  pair(mac);
  auto chat = tethra({"agent", "chat"}, "chat");
  ASSERT_EQ(chat.exitCode(), 0) << chat.errors();
  const auto question = lineOf(chat.output(), "? Near the river?");
  ASSERT_TRUE(question) << chat.output();

  auto answered = tethra({"agent", "answer", std::to_string(*question), "1"}, "answer");
  ASSERT_EQ(answered.exitCode(), 0) << answered.output() << answered.errors();
  const auto out = answered.output();
  const auto waiting = out.find("[1] Cheaper ones (Available after she finishes)\n");
  const auto live = out.find("[1] Cheaper ones\n", waiting == std::string::npos ? 0 : waiting);
  EXPECT_NE(waiting, std::string::npos) << out;
  ASSERT_NE(live, std::string::npos) << "the chips printed again, live\n" << out;
  EXPECT_NE(out.find("Three hotels fit."), std::string::npos) << out;
}

}  // namespace agent_chat_e2e
