// Her past conversations for the devices, over a store built here in the
// runtime's layout and a fake worker, in virtual time: lists newest first, the
// search, one conversation's transcript, and forgetting in the worker, the turn
// store and on every device, with the answers when something is missing or
// cannot be read.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "../Agent/FakeAgentWorker.h"
#include "../Sessions/SessionFixture.h"
#include "CorvaneEngine/Rodazi/AgentIntegration.h"
#include "CorvaneEngine/Rodazi/SessionArchive.h"

namespace corvane::test {
namespace agent_conversations_test {

namespace fs = std::filesystem;

constexpr ViewerId phone = 1, ipad = 2, her = 3;

constexpr const char* storeLayout =
    "CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT);"
    "CREATE TABLE vorn_sessions(id TEXT, title TEXT, model TEXT, started_at REAL, ended_at REAL,"
    " message_count INTEGER, tool_call_count INTEGER, input_tokens INTEGER, output_tokens INTEGER,"
    " estimated_cost_usd REAL, tool_names TEXT, hidden INTEGER);"
    "CREATE TABLE vorn_messages(id INTEGER PRIMARY KEY, session_id TEXT, role TEXT, content TEXT, tool_calls TEXT,"
    " tool_name TEXT, timestamp REAL, active INTEGER);";

class AgentConversationsTest : public SessionTest {
 protected:
  std::shared_ptr<FakeAgentWorker> worker = std::make_shared<FakeAgentWorker>();
  fs::path dir;
  fs::path store;

  void SetUp() override {
    char pattern[] = "/tmp/agent-conversations-XXXXXX";
    dir = ::mkdtemp(pattern);
    store = dir / "brain" / "brain.db";
    fs::create_directories(store.parent_path());
    build(true, true);
  }
  void TearDown() override {
    engine.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // With `withHistory` the engine keeps a turn store beside its history file.
  void build(bool withWorker, bool withArchive, bool withHistory = false) {
    Engine::Collaborators c;
    channel = std::make_shared<SessionChannel>();
    c.server = channel;
    c.sleepAssertions = assertions;
    if (withWorker) c.assistant.agentWorker = worker;
    if (withArchive) c.assistant.conversationArchive = std::make_shared<SessionArchive>(store);
    if (withHistory) c.agentHistoryFile = dir / "agent-history.json";
    engine.reset();
    engine = Engine::make(ctx, testConfig(), std::move(c));
    engine->callbacks().onLog = [this](const std::string& l) { lines.push_back(l); };
    connect(phone, "iPhone", std::nullopt, "phone-1");
    connect(ipad, "iPad", std::nullopt, "ipad-1");
    connectAgent(her);
  }

  void sql(const std::string& text) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(store.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, text.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
  }
  // Two past conversations and the running one (no end), newest last in time.
  void standardStore(const char* version = "1") {
    sql(storeLayout);
    sql(std::string("INSERT INTO meta VALUES('vorn_views', '") + version + "');");
    sql("INSERT INTO vorn_sessions VALUES"
        "('s1', 'Recipes', NULL, 1000, 1100, 2, 0, 0, 0, NULL, NULL, 0),"
        "('s2', 'Trip', NULL, 2000, 2100, 2, 0, 0, 0, NULL, NULL, 0),"
        "('s3', 'Now', NULL, 3000, NULL, 1, 0, 0, 0, NULL, NULL, 0);");
    sql("INSERT INTO vorn_messages VALUES"
        "(1, 's1', 'user', 'Where is the best Café in town?', NULL, NULL, 1001, 1),"
        "(2, 's1', 'assistant', 'The one by the river.', NULL, NULL, 1002, 1),"
        "(3, 's2', 'user', 'Book a train', NULL, NULL, 2001, 1),"
        "(4, 's2', 'assistant', 'Looking', '[{\"name\":\"web_search\"}]', NULL, 2002, 1),"
        "(5, 's3', 'user', 'Hello', NULL, NULL, 3001, 1);");
  }
  AgentIntegration& agent() { return *engine->component<AgentIntegration>(); }
  void settle() { driver->runFor(std::chrono::milliseconds(10)); }
  std::vector<std::string> ids(const boost::json::object& list) {
    std::vector<std::string> out;
    for (const auto& c : list.at("conversations").as_array()) out.emplace_back(c.at("id").as_string());
    return out;
  }
  std::vector<std::string> kindsTo(ViewerId id) {
    std::vector<std::string> out;
    for (const auto& e : of(id, "agent_event")) out.push_back(textOf(e, "kind"));
    return out;
  }
};

TEST_F(AgentConversationsTest, TheListIsNewestFirstAndASearchEchoesItsQueryWithTheMatch) {
  standardStore();
  say(phone, client::AgentConversations{});
  settle();
  auto lists = of(phone, "agent_conversations");
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(ids(lists[0]), (std::vector<std::string>{"s3", "s2", "s1"}));
  EXPECT_FALSE(lists[0].contains("query"));
  EXPECT_FALSE(lists[0].at("conversations").as_array()[0].as_object().contains("match"));
  EXPECT_TRUE(of(ipad, "agent_conversations").empty()) << "only the asker is answered";

  // Case and accents do not matter; the snippet comes from the message that holds it.
  say(phone, client::AgentConversations{std::string("cafe")});
  settle();
  lists = of(phone, "agent_conversations");
  ASSERT_EQ(lists.size(), 2u);
  EXPECT_EQ(textOf(lists[1], "query"), "cafe");
  ASSERT_EQ(ids(lists[1]), (std::vector<std::string>{"s1"}));
  EXPECT_EQ(textOf(lists[1].at("conversations").as_array()[0].as_object(), "match"),
            "Where is the best Café in town?");
}

TEST_F(AgentConversationsTest, OneConversationIsItsTranscriptWithThoughtsMarked) {
  standardStore();
  say(phone, client::AgentConversation{"s2"});
  settle();
  const auto opened = of(phone, "agent_conversation");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(textOf(opened[0], "id"), "s2");
  const auto& transcript = opened[0].at("lines").as_array();
  ASSERT_EQ(transcript.size(), 2u);
  EXPECT_EQ(textOf(transcript[0].as_object(), "text"), "Book a train");
  EXPECT_EQ(textOf(transcript[1].as_object(), "role"), "assistant");
  EXPECT_EQ(transcript[1].at("thought"), true);
  EXPECT_FALSE(opened[0].contains("items")) << "no turn store here";
}

TEST_F(AgentConversationsTest, AMissingNewerOrBrokenStoreAnswersEmptyWithItsNote) {
  struct Row {
    const char* what;
    bool archive;
    std::string contents;  // "" leaves no file; "layout N" builds the store with that marker
    std::optional<std::string> note;
    bool logs;
  };
  const std::vector<Row> rows{
      {"no assistant installed", false, "", std::nullopt, false},
      {"no store file yet", true, "", std::nullopt, false},
      {"written by a newer runtime", true, "layout 2", std::string(AgentIntegration::newerStoreNote), false},
      {"not a database", true, "garbage", std::string(AgentIntegration::unreadableStoreNote), true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    std::error_code ec;
    fs::remove(store, ec);
    if (row.contents == "layout 2") standardStore("2");
    else if (!row.contents.empty()) std::ofstream(store) << std::string(4096, 'x');
    build(true, row.archive);
    lines.clear();
    say(phone, client::AgentConversations{});
    say(phone, client::AgentConversation{"s1"});
    settle();
    const auto lists = of(phone, "agent_conversations");
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_TRUE(lists[0].at("conversations").as_array().empty());
    EXPECT_EQ(lists[0].contains("note") ? std::optional<std::string>(textOf(lists[0], "note")) : std::nullopt,
              row.note);
    const auto opened = of(phone, "agent_conversation");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_TRUE(opened[0].at("lines").as_array().empty());
    const bool listLogged = std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
      return l.starts_with("conversas: não li o histórico · ");
    });
    EXPECT_EQ(listLogged, row.logs);
    EXPECT_EQ(std::any_of(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.starts_with("conversas: não li a conversa s1 · "); }),
              row.contents != "" && row.archive);
  }
}

TEST_F(AgentConversationsTest, ADeviceHidingHerOrHerOwnConnectionGetsNoConversations) {
  standardStore();
  agent().setRodaziHiddenDevices({"ipad-1"});
  for (ViewerId from : {ipad, her}) {
    say(from, client::AgentConversations{});
    say(from, client::AgentConversation{"s1"});
    say(from, client::AgentForget{{"s1"}, false});
  }
  settle();
  for (ViewerId to : {ipad, her}) {
    EXPECT_TRUE(of(to, "agent_conversations").empty()) << to;
    EXPECT_TRUE(of(to, "agent_conversation").empty()) << to;
  }
  EXPECT_TRUE(of(ipad, "agent_conversations_changed").empty());
  EXPECT_TRUE(worker->calls.empty()) << "nothing was forgotten";
}

TEST_F(AgentConversationsTest, ForgettingPastConversationsTellsEveryDeviceAndLeavesThePresentOne) {
  standardStore();
  worker->forgetAnswer = AgentForgetOutcome::forgotten({"s1"}, false);
  say(phone, client::AgentForget{{"s1"}, false});
  settle();
  EXPECT_EQ(worker->calls, (std::vector<std::string>{"forget s1"}));
  EXPECT_TRUE(logged("Rodazi: iPhone apagou 1 conversa(s)"));
  for (ViewerId to : {phone, ipad}) {
    const auto changed = of(to, "agent_conversations_changed");
    ASSERT_EQ(changed.size(), 1u) << to;
    EXPECT_EQ(changed[0].at("ids"), (boost::json::array{"s1"}));
    EXPECT_FALSE(changed[0].contains("error"));
    EXPECT_TRUE(kindsTo(to).empty()) << "no new conversation";
  }
}

TEST_F(AgentConversationsTest, ForgettingTheRunningOneAllOrAnUnreadableStoreStartsANewConversation) {
  struct Row {
    const char* what;
    std::vector<std::string> ids;
    bool all;
    bool readable;
    std::string call, line;
  };
  const std::vector<Row> rows{
      {"the running one among them", {"s1", "s3"}, false, true, "forget s1 s3 stop",
       "Rodazi: iPhone apagou 2 conversa(s) · a atual entre elas"},
      {"all of them", {}, true, true, "forget all stop", "Rodazi: iPhone apagou todas as conversas · a atual entre elas"},
      {"a store that cannot be read", {"s1"}, false, false, "forget s1 stop",
       "Rodazi: iPhone apagou 1 conversa(s) · a atual entre elas"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    std::error_code ec;
    fs::remove(store, ec);
    if (row.readable) standardStore();
    build(true, true);
    lines.clear();
    worker->calls.clear();
    worker->forgetAnswer = AgentForgetOutcome::forgotten(row.ids, true);
    say(phone, client::AgentForget{row.ids, row.all});
    settle();
    EXPECT_EQ(worker->calls, (std::vector<std::string>{row.call}));
    EXPECT_TRUE(logged(row.line));
    for (ViewerId to : {phone, ipad}) {
      EXPECT_EQ(kindsTo(to), (std::vector<std::string>{"reset"})) << to;
      // The new conversation is announced before the forgotten ids.
      const auto types = typesTo(to);
      const auto reset = std::find(types.begin(), types.end(), "agent_event");
      const auto changed = std::find(types.begin(), types.end(), "agent_conversations_changed");
      EXPECT_LT(reset, changed) << to;
    }
  }
}

TEST_F(AgentConversationsTest, AForgetTheWorkerRefusesOrWithoutAWorkerOnlyAnswersTheAsker) {
  standardStore();
  worker->forgetAnswer = AgentForgetOutcome::failed("store is busy");
  say(phone, client::AgentForget{{"s1"}, false});
  settle();
  auto changed = of(phone, "agent_conversations_changed");
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_TRUE(changed[0].at("ids").as_array().empty());
  EXPECT_EQ(textOf(changed[0], "error"), "store is busy");
  EXPECT_TRUE(of(ipad, "agent_conversations_changed").empty());
  EXPECT_TRUE(kindsTo(phone).empty());

  build(false, true);
  say(phone, client::AgentForget{{"s1"}, false});
  settle();
  changed = of(phone, "agent_conversations_changed");
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(textOf(changed[0], "error"), "Rodazi is not set up on this Mac");
}

TEST_F(AgentConversationsTest, AForgottenConversationWithoutItsWindowKeepsItsTurnItemsAndIsCounted) {
  standardStore();
  build(true, true, true);
  worker->forgetAnswer = AgentForgetOutcome::forgotten({"s1", "gone"}, false);
  say(phone, client::AgentForget{{"s1", "gone"}, false});
  settle();
  EXPECT_TRUE(logged("histórico: não apaguei os cartões e passos de 1 conversa(s) · sem o intervalo delas no cérebro"));
  EXPECT_EQ(of(ipad, "agent_conversations_changed").size(), 1u);

  const auto windows = agent().conversationWindows({"s1", "s3", "gone"}, false);
  ASSERT_EQ(windows.size(), 2u);
  EXPECT_TRUE(windows.at("s1").end);
  EXPECT_FALSE(windows.at("s3").end) << "the running one is still open";
  EXPECT_TRUE(agent().conversationWindows({"s1"}, true).empty());
}

}  // namespace agent_conversations_test
}  // namespace corvane::test
