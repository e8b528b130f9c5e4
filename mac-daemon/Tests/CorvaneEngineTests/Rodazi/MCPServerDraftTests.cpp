// Drafts of MCP servers turned into runtime commands, the argument line's
// splitting, and the runtime's status file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "CorvaneEngine/Rodazi/MCPServerDraft.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using DraftTransport = MCPServerDraft::Transport;
using DraftArgs = std::vector<std::string>;

MCPServerDraft::Validation readyWith(DraftArgs args) {
  return {MCPServerDraft::Validation::Case::ready, InstanceCommand::tool(std::move(args)), {}};
}
MCPServerDraft::Validation draftMissing(std::string sentence) {
  return {MCPServerDraft::Validation::Case::incomplete, {}, std::move(sentence)};
}

TEST(MCPServerDraft, Validation) {
  const std::string nameSentence = "The name may only use letters, digits, - and _.";
  const std::string urlSentence = "Enter the server's https:// address.";
  const struct {
    MCPServerDraft draft;
    MCPServerDraft::Validation want;
  } rows[] = {
      {{"  jira  ", DraftTransport::local, "", "npx", ""}, readyWith({"rodazi-mcp", "add", "jira", "--command", "npx"})},
      {{"jira", DraftTransport::local, "", " npx ", "   \t "}, readyWith({"rodazi-mcp", "add", "jira", "--command", "npx"})},
      {{"fs", DraftTransport::local, "", "npx", R"(-y "my server" --port 3000)"},
       readyWith({"rodazi-mcp", "add", "fs", "--command", "npx", "--args", "-y", "my server", "--port", "3000"})},
      {{"", DraftTransport::local, "", "npx", ""}, draftMissing("Give the server a name.")},
      {{" \t\xE2\x80\x83", DraftTransport::remote, "https://x.example", "", ""}, draftMissing("Give the server a name.")},
      {{"my server", DraftTransport::local, "", "npx", ""}, draftMissing(nameSentence)},
      {{"a/b", DraftTransport::local, "", "npx", ""}, draftMissing(nameSentence)},
      // Line breaks are not trimmed, so they are characters of the name.
      {{"jira\n", DraftTransport::local, "", "npx", ""}, draftMissing(nameSentence)},
      {{"caf\xC3\xA9-1", DraftTransport::local, "", "npx", ""},
       readyWith({"rodazi-mcp", "add", "caf\xC3\xA9-1", "--command", "npx"})},
      {{"cafe\xCC\x81_\xD9\xA3", DraftTransport::local, "", "npx", ""},  // a combining accent and an Arabic-Indic digit
       readyWith({"rodazi-mcp", "add", "cafe\xCC\x81_\xD9\xA3", "--command", "npx"})},
      // An accent with no letter under it is a character of its own, neither letter nor number.
      {{"\xCC\x81jira", DraftTransport::local, "", "npx", ""}, draftMissing(nameSentence)},
      {{"jira-\xCC\x81", DraftTransport::local, "", "npx", ""}, draftMissing(nameSentence)},
      {{"a\xCC\x81\xCC\xA3-1", DraftTransport::local, "", "npx", ""},
       readyWith({"rodazi-mcp", "add", "a\xCC\x81\xCC\xA3-1", "--command", "npx"})},
      {{"jira", DraftTransport::local, "https://ignored", "  ", ""}, draftMissing("Enter the command that starts the server.")},
      {{"gh", DraftTransport::remote, " HTTPS://api.example.com/mcp/?a=%20b ", "", ""},
       readyWith({"rodazi-mcp", "connect", "gh", "HTTPS://api.example.com/mcp/?a=%20b"})},
      {{"gh", DraftTransport::remote, "http://localhost:8080/mcp", "", "ignored \""},
       readyWith({"rodazi-mcp", "connect", "gh", "http://localhost:8080/mcp"})},
      {{"gh", DraftTransport::remote, "ftp://example.com", "", ""}, draftMissing(urlSentence)},
      {{"gh", DraftTransport::remote, "no url at all", "", ""}, draftMissing(urlSentence)},
      {{"gh", DraftTransport::remote, "https://", "", ""}, draftMissing(urlSentence)},
      {{"gh", DraftTransport::remote, "https:example.com", "", ""}, draftMissing(urlSentence)},
      {{"gh", DraftTransport::remote, "", "npx", ""}, draftMissing(urlSentence)},
  };
  for (const auto& r : rows) EXPECT_EQ(r.draft.validate(), r.want) << r.draft.name << " " << r.draft.url;
}

TEST(MCPServerDraft, SplitsArgumentLines) {
  const struct {
    const char* line;
    DraftArgs want;
  } rows[] = {
      {R"(-y "my server" --port 3000)", {"-y", "my server", "--port", "3000"}},
      {R"(a"b c"d)", {"ab cd"}},
      {R"(x "" y)", {"x", "", "y"}},
      {R"('it"s' "it's")", {"it\"s", "it's"}},
      {"a\t\tb  ", {"a", "b"}},
      {R"(back\ slash)", {"back\\", "slash"}},
      {R"(open "rest of  line)", {"open", "rest of  line"}},
      {"", {}},
      {"   ", {}},
  };
  for (const auto& r : rows) EXPECT_EQ(MCPServerDraft::split(r.line), r.want) << r.line;
}

TEST(MCPServerDraft, ServerCommandsAndTransports) {
  EXPECT_EQ(MCPServerDraft::removeCommand("jira").arguments, (DraftArgs{"rodazi-mcp", "remove", "jira"}));
  EXPECT_EQ(MCPServerDraft::testCommand("jira").arguments, (DraftArgs{"rodazi-mcp", "test", "jira"}));
  EXPECT_EQ(MCPServerDraft::loginCommand("jira").arguments, (DraftArgs{"rodazi-mcp", "login", "jira"}));
  ASSERT_EQ(MCPServerDraft::transports.size(), 2u);
  EXPECT_EQ(MCPServerDraft::transports[0], DraftTransport::remote);
  EXPECT_EQ(MCPServerDraft::rawValue(DraftTransport::remote), "remote");
  EXPECT_EQ(MCPServerDraft::title(DraftTransport::remote), "Remote (URL, OAuth)");
  EXPECT_EQ(MCPServerDraft::rawValue(DraftTransport::local), "local");
  EXPECT_EQ(MCPServerDraft::title(DraftTransport::local), "Local (command)");
}

TEST(MCPStatus, ReadsTheStatusFile) {
  auto status = MCPStatus::parse(R"({"problem": null, "extra": 1, "servers": [
      {"name": "jira", "state": "up", "tools": ["search", "create"], "since": 4},
      {"name": "gh", "state": "starting", "reason": "waiting"},
      {"name": "jira", "state": "down", "tools": ["x", 2]},
      {"name": "fs", "state": "off", "reason": 7}]})");
  ASSERT_TRUE(status);
  EXPECT_FALSE(status->problem);
  ASSERT_EQ(status->servers.size(), 4u);
  EXPECT_EQ(status->servers[0], (MCPStatus::Server{"jira", MCPStatus::State::up, std::nullopt,
                                                   std::vector<std::string>{"search", "create"}}));
  EXPECT_EQ(status->servers[1], (MCPStatus::Server{"gh", MCPStatus::State::unknown, "waiting", std::nullopt}));
  EXPECT_EQ(status->servers[2].tools, std::nullopt);
  EXPECT_EQ(status->servers[3].reason, std::nullopt);
  ASSERT_TRUE(status->server("jira"));
  EXPECT_EQ(status->server("jira")->state, MCPStatus::State::up);
  EXPECT_FALSE(status->server("JIRA"));

  EXPECT_EQ(MCPStatus::parse(R"({"problem": "no node", "servers": []})")->problem, "no node");
  const char* unreadable[] = {
      R"({"problem": "no node"})",
      R"({"servers": null})",
      R"({"servers": [{"state": "up"}]})",
      R"({"servers": [{"name": "a"}]})",
      R"({"servers": [{"name": "a", "state": 1}]})",
      R"({"servers": ["a"]})",
      R"({"servers": [{"name": "a", "state": "up"})",  // half written
      "",
  };
  for (const char* text : unreadable) EXPECT_FALSE(MCPStatus::parse(text)) << text;

  const std::pair<MCPStatus::State, const char*> titles[] = {{MCPStatus::State::up, "Running"},
                                                             {MCPStatus::State::connecting, "Connecting"},
                                                             {MCPStatus::State::down, "Down"},
                                                             {MCPStatus::State::off, "Off"},
                                                             {MCPStatus::State::unknown, "Unknown"}};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(MCPStatus::states[i], titles[i].first);
    EXPECT_EQ(MCPStatus::title(titles[i].first), titles[i].second);
  }
  EXPECT_EQ(MCPStatus::rawValue(MCPStatus::State::connecting), "connecting");
}

TEST(MCPStatus, LoadsTheInstanceFile) {
  const auto folder = fs::temp_directory_path() / ("mcp-status-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  const RodaziInstance instance(folder);
  EXPECT_FALSE(MCPStatus::load(instance.mcpStatusFile()));
  fs::create_directories(instance.mcpStatusFile().parent_path());
  std::ofstream(instance.mcpStatusFile()) << R"({"servers":[{"name":"linear","state":"connecting"}]})";
  auto status = MCPStatus::load(instance.mcpStatusFile());
  ASSERT_TRUE(status);
  EXPECT_EQ(status->server("linear")->state, MCPStatus::State::connecting);
  fs::remove_all(folder);
}

}  // namespace
}  // namespace corvane
