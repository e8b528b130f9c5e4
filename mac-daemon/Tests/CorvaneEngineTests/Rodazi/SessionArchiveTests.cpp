// The session archive over databases built here in the runtime's layout.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "CorvaneEngine/Rodazi/SessionArchive.h"
#include "Support/BrainArchive.h"

using namespace corvane;
namespace fs = std::filesystem;

namespace {

using ArchiveCase = SessionArchive::Failure::Case;

HostClock::WallTime unixAt(double s) {
  return HostClock::WallTime(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(s)));
}

using corvane::test::brainLayout;

class Archive : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/session-archive-XXXXXX";
    dir = ::mkdtemp(pattern);
    file = dir / "brain" / "brain.db";
    fs::create_directories(file.parent_path());
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  void sql(const std::string& text) { corvane::test::runBrainSql(file, text); }
  // Three visible conversations and a hidden one between the first two.
  void standardStore(const char* version = "1") {
    sql(brainLayout);
    sql(std::string("INSERT INTO meta VALUES('vorn_views', '") + version + "');");
    sql("INSERT INTO vorn_sessions VALUES"
        "('s1', 'First', 'm1', 1000.5, 1100, 4, 2, 10, 20, 0.25, '[\"web_search\",\"memory_learn\"]', 0),"
        "('h1', 'Hidden', NULL, 1500, 1600, 1, 0, 0, 0, NULL, '', 1),"
        "('s2', NULL, NULL, 2000, NULL, 2, 1, 0, 0, NULL, ' terminal , ,memory_search,  patch ', 0),"
        "('s3', 'Third', 'm3', 3000, NULL, 0, 0, 0, 0, NULL, NULL, 0);");
    sql("INSERT INTO vorn_messages VALUES"
        "(1, 's1', 'user', '[Context only, not a request — x]\n\nHello', NULL, NULL, 1001, 1),"
        "(2, 's1', 'assistant', 'Let me look', ' [] ', NULL, 1002, 1),"
        "(3, 's1', 'tool', 'result', NULL, 'web_search', 1003, 1),"
        "(4, 's1', 'tool', 'noted', NULL, 'memory_search', 1004, 1),"
        "(5, 's1', 'assistant', 'Searching', '[{\"name\":\"web_search\"}]', NULL, 1005, 1),"
        "(6, 's1', 'assistant', '', NULL, NULL, 1006, 1),"
        "(7, 's1', 'assistant', 'retracted', NULL, NULL, 1007, 0),"
        "(8, 's1', 'assistant', 'Done', 'null', NULL, 1008, 1),"
        "(10, 's1', 'user', 'same time, higher id', NULL, NULL, 1009, 1),"
        "(9, 's1', 'user', 'same time, lower id', NULL, NULL, 1009, 1),"
        "(11, 's2', 'user', NULL, NULL, NULL, 2001, 1),"
        "(12, 's2', 'user', 'Other', NULL, NULL, 2002, 1);");
  }
  template <class T>
  static const T& value(const SessionArchive::Result<T>& r) {
    if (const auto* f = std::get_if<SessionArchive::Failure>(&r)) ADD_FAILURE() << "failed: " << f->message;
    static const T none{};
    return std::holds_alternative<T>(r) ? std::get<T>(r) : none;
  }
  template <class T>
  static SessionArchive::Failure failure(const SessionArchive::Result<T>& r) {
    EXPECT_TRUE(std::holds_alternative<SessionArchive::Failure>(r));
    return std::holds_alternative<SessionArchive::Failure>(r) ? std::get<SessionArchive::Failure>(r)
                                                              : SessionArchive::Failure{};
  }

  fs::path dir, file;
};

}  // namespace

TEST(SessionArchiveText, VersionMarkerAndToolNames) {
  const struct {
    const char* text;
    std::optional<int64_t> version;
  } versions[] = {{" 1 ", 1}, {"\t2", 2}, {"+1", 1}, {"-3", -3}, {"one", std::nullopt}, {"", std::nullopt},
                  {"1.0", std::nullopt}, {"99999999999999999999", std::nullopt}, {"\n1", std::nullopt}};
  for (const auto& c : versions) EXPECT_EQ(SessionArchive::parseVersion(c.text), c.version) << c.text;

  using Names = std::vector<std::string>;
  EXPECT_EQ(SessionArchive::toolNames(R"(["web_search","memory_learn"," spaced ",""])"),
            (Names{"web_search", " spaced ", ""}));
  EXPECT_EQ(SessionArchive::toolNames(" terminal , ,work_in_app,  patch,terminal"), (Names{"terminal", "patch", "terminal"}));
  EXPECT_EQ(SessionArchive::toolNames(R"(["a", 1])"), (Names{"[\"a\"", "1]"}));  // not all strings: commas
  EXPECT_EQ(SessionArchive::toolNames(""), Names{});
}

TEST_F(Archive, SessionsNewestVisibleFirst) {
  standardStore();
  SessionArchive archive(file);
  ASSERT_TRUE(archive.exists());
  auto list = value(archive.sessions(200));
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].id, "s3");
  EXPECT_EQ(list[1].id, "s2");
  EXPECT_EQ(list[1].title, "");
  EXPECT_EQ(list[1].model, std::nullopt);
  EXPECT_EQ(list[1].endedAt, std::nullopt);
  EXPECT_EQ(list[1].toolNames, (std::vector<std::string>{"terminal", "patch"}));
  EXPECT_TRUE(list[1].conversation().isActive());
  EXPECT_EQ(list[0].toolNames, std::vector<std::string>{});  // NULL names
  const auto& first = list[2];
  EXPECT_EQ(first, (SessionSummary{"s1", "First", "m1", unixAt(1000.5), unixAt(1100), 4, 2, 10, 20, 0.25,
                                   {"web_search"}}));
  EXPECT_EQ(first.conversation(), (AgentConversationSummary{"s1", "First", unixAt(1000.5), unixAt(1100), 4, {}}));

  auto one = value(archive.sessions(1));
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].id, "s3");
}

TEST_F(Archive, MessagesAndSpokenRows) {
  standardStore();
  SessionArchive archive(file);
  auto messages = value(archive.messages("s1"));
  std::vector<int64_t> ids;
  for (const auto& m : messages) ids.push_back(m.id);
  EXPECT_EQ(ids, (std::vector<int64_t>{1, 2, 3, 5, 6, 8, 9, 10}));  // no hidden tool, no inactive row
  EXPECT_EQ(messages[2].toolName, "web_search");
  EXPECT_EQ(messages[1].toolCalls, " [] ");
  EXPECT_EQ(messages[0].toolCalls, std::nullopt);
  EXPECT_EQ(messages[0].reasoning, std::nullopt);
  EXPECT_EQ(messages[0].timestamp, unixAt(1001));
  // A NULL tool name is not a hidden tool.
  EXPECT_EQ(value(archive.messages("s2")).size(), 2u);
  EXPECT_EQ(value(archive.messages("s2"))[0].content, "");

  auto spoken = value(archive.spokenRows("s1"));
  ASSERT_EQ(spoken.size(), 6u);
  EXPECT_EQ(spoken[0], (SpokenRow{"s1", "user", "[Context only, not a request — x]\n\nHello", unixAt(1001), false}));
  EXPECT_EQ(spoken[1].content, "Let me look");
  EXPECT_FALSE(spoken[1].calledTool);  // " [] "
  EXPECT_TRUE(spoken[2].calledTool);
  EXPECT_EQ(spoken[3].content, "Done");
  EXPECT_FALSE(spoken[3].calledTool);  // "null"
  EXPECT_EQ(spoken[4].content, "same time, lower id");
  auto all = value(archive.spokenRows(std::nullopt));
  ASSERT_EQ(all.size(), 7u);
  EXPECT_EQ(all.back().session, "s2");
  // A name with a quote is a bound text, not SQL.
  EXPECT_TRUE(value(archive.spokenRows("s1' OR '1'='1")).empty());
}

TEST_F(Archive, WindowsEndTwoSecondsBeforeTheNextVisibleConversation) {
  standardStore();
  SessionArchive archive(file);
  EXPECT_EQ(value(archive.window("s1")), (AgentConversationWindow{unixAt(1000.5), unixAt(1998)}));  // h1 between
  EXPECT_EQ(value(archive.window("h1")), (AgentConversationWindow{unixAt(1500), unixAt(1998)}));
  EXPECT_EQ(value(archive.window("s3")), (AgentConversationWindow{unixAt(3000), std::nullopt}));
  EXPECT_EQ(value(archive.window("nope")), std::nullopt);
  EXPECT_EQ(value(archive.viewsVersion()), 1);
}

TEST_F(Archive, TheLayoutCheckComesFirst) {
  const struct {
    const char* version;
    std::optional<int64_t> read;
    bool refused;
  } cases[] = {{" 1 ", 1, false}, {"0", 0, false}, {"2", 2, true}, {"word", std::nullopt, true},
               {"", std::nullopt, true}};
  for (const auto& c : cases) {
    fs::remove(file);
    standardStore(c.version);
    SessionArchive archive(file);
    EXPECT_EQ(value(archive.viewsVersion()), c.read) << c.version;
    if (!c.refused) {
      EXPECT_EQ(value(archive.sessions(5)).size(), 3u) << c.version;
      continue;
    }
    const auto refusal = SessionArchive::Failure{ArchiveCase::unsupportedViews, "", c.read};
    EXPECT_EQ(failure(archive.sessions(5)), refusal) << c.version;
    EXPECT_EQ(failure(archive.messages("s1")), refusal);
    EXPECT_EQ(failure(archive.spokenRows(std::nullopt)), refusal);
    EXPECT_EQ(failure(archive.window("s1")), refusal);
  }
  // No marker row at all.
  sql("DELETE FROM meta;");
  EXPECT_EQ(value(SessionArchive(file).viewsVersion()), std::nullopt);
  EXPECT_EQ(failure(SessionArchive(file).sessions(5)).kind, ArchiveCase::unsupportedViews);
}

TEST_F(Archive, FailuresCarrySQLitesMessage) {
  SessionArchive missing(dir / "nowhere" / "brain.db");
  EXPECT_FALSE(missing.exists());
  auto open = failure(missing.sessions(5));
  EXPECT_EQ(open.kind, ArchiveCase::cannotOpen);
  EXPECT_EQ(open.message, "unable to open database file");
  EXPECT_FALSE(fs::exists(dir / "nowhere"));  // read-only: nothing created

  sql("CREATE TABLE other(x);");
  auto noMeta = failure(SessionArchive(file).sessions(5));
  EXPECT_EQ(noMeta.kind, ArchiveCase::query);
  EXPECT_EQ(noMeta.message, "no such table: meta");

  sql("CREATE TABLE meta(key TEXT, value TEXT); INSERT INTO meta VALUES('vorn_views', '1');");
  auto noTable = failure(SessionArchive(file).messages("s1"));
  EXPECT_EQ(noTable.kind, ArchiveCase::query);
  EXPECT_EQ(noTable.message, "no such table: vorn_messages");
}
