// The connector table, its resolution for one Mac and the commands of its MCP rows.
#include <gtest/gtest.h>

#include "CorvaneEngine/Rodazi/ConnectorCatalog.h"

namespace corvane {

void PrintTo(const ConnectorStatus& s, std::ostream* os) { *os << rawValue(s); }

namespace {

using CStatus = ConnectorStatus;
using CPolicies = std::map<std::string, std::string>;

const ResolvedConnector& connectorRow(const std::vector<ResolvedConnector>& rows, std::string_view id) {
  for (const auto& r : rows)
    if (r.id() == id) return r;
  throw std::runtime_error("no connector " + std::string(id));
}

bool connectorEveryApp(const std::string&) { return true; }

TEST(ConnectorCatalog, TheTable) {
  const auto& apps = ConnectorCatalog::apps();
  const auto& web = ConnectorCatalog::web();
  ASSERT_EQ(apps.size(), 17u);
  ASSERT_EQ(web.size(), 11u);
  const std::vector<std::string> appIds{"notes",  "mail",    "calendar", "reminders", "messages", "contacts",
                                        "finder", "safari",  "music",    "keynote",   "pages",    "numbers",
                                        "xcode",  "slack",   "notion",   "figma",     "claude"};
  const std::vector<std::string> webIds{"github",   "atlassian", "linear",     "notion-web", "sentry",  "vercel",
                                        "railway",  "supabase",  "cloudflare", "todoist",    "context7"};
  for (std::size_t i = 0; i < apps.size(); ++i) {
    EXPECT_EQ(apps[i].id, appIds[i]);
    EXPECT_EQ(apps[i].category, ConnectorCategory::app);
    EXPECT_EQ(apps[i].bundleIds.size(), 1u) << apps[i].id;
    EXPECT_EQ(apps[i].gate.has_value(), apps[i].id == "slack");
  }
  for (std::size_t i = 0; i < web.size(); ++i) {
    EXPECT_EQ(web[i].id, webIds[i]);
    EXPECT_EQ(web[i].category, ConnectorCategory::web);
    EXPECT_TRUE(web[i].bundleIds.empty());
    EXPECT_FALSE(web[i].gate);
  }
  const auto& all = ConnectorCatalog::all();
  ASSERT_EQ(all.size(), 28u);
  EXPECT_EQ(all[16], apps[16]);
  EXPECT_EQ(all[17], web[0]);

  const auto& claude = apps[16];
  EXPECT_EQ(claude.kind, ConnectorKind::screenSkill("claude-app"));
  EXPECT_EQ(claude.bundleIds.front(), "com.anthropic.claudefordesktop");
  EXPECT_EQ(claude.note,
            "Listed because Rodazi has a dedicated skill for it (claude-app), not a connection: the desktop app has no "
            "API, so the skill drives its window like any other app, only knowing its layout and shortcuts.");
  const auto& slack = apps[13];
  EXPECT_EQ(slack.kind, ConnectorKind::mcpRemote(std::string(ConnectorCatalog::slackMCPAddress)));
  EXPECT_EQ(*slack.gate,
            "Slack only accepts a registered Slack app (no dynamic client registration), so this waits for Wendrel's "
            "OAuth broker.");
  EXPECT_EQ(apps[2].note,
            "Events are read and written by the host itself (EventKit); this policy also covers those changes. "
            "AppleScript only shows a day.");
  EXPECT_EQ(apps[4].bundleIds.front(), "com.apple.MobileSMS");
  EXPECT_TRUE(apps[5].note.empty());
  EXPECT_EQ(web[0].note, "Issues, pull requests and repository context through GitHub's hosted MCP server.");
  EXPECT_EQ(web[1].title, "Atlassian (Jira, Confluence)");
  EXPECT_EQ(web[3].kind, ConnectorKind::mcpCatalog("notion"));
  EXPECT_EQ(web[10].title, "Context7 (library docs)");

  // The hosted addresses are HTTPS with their paths.
  EXPECT_TRUE(ConnectorCatalog::slackMCPAddress.starts_with("https://"));
  EXPECT_TRUE(ConnectorCatalog::slackMCPAddress.ends_with("/mcp"));
  EXPECT_TRUE(ConnectorCatalog::githubMCPAddress.starts_with("https://"));
  EXPECT_TRUE(ConnectorCatalog::githubMCPAddress.ends_with("/mcp/"));

  EXPECT_EQ(ConnectorKind::appleScript().label(), "AppleScript");
  EXPECT_EQ(ConnectorKind::mcpCatalog("x").label(), "MCP");
  EXPECT_EQ(ConnectorKind::mcpRemote("x").label(), "MCP");
  EXPECT_EQ(ConnectorKind::screenSkill("x").label(), "Skill \xC2\xB7 window");
  EXPECT_NE(ConnectorKind::mcpCatalog("x"), ConnectorKind::mcpRemote("x"));
}

TEST(ConnectorCatalog, PolicyTexts) {
  EXPECT_EQ(ScriptPolicies::defaultPolicy, ScriptPolicy::ask);
  const std::pair<const char*, const char*> want[] = {{"ask", "Ask first"}, {"allow", "Allow"}, {"off", "Off"}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(ScriptPolicies::rawValue(ScriptPolicies::allCases[i]), want[i].first);
    EXPECT_EQ(ScriptPolicies::title(ScriptPolicies::allCases[i]), want[i].second);
  }
  EXPECT_EQ(rawValue(ConnectorStatus::notInstalled), "notInstalled");
  EXPECT_EQ(rawValue(ConnectorCategory::web), "web");
}

TEST(ConnectorCatalog, ResolvesEveryRowAppsFirst) {
  const auto rows = ConnectorCatalog::resolve(connectorEveryApp, {}, {});
  ASSERT_EQ(rows.size(), 28u);
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].connector, ConnectorCatalog::all()[i]);
  for (const auto& r : rows) {
    EXPECT_TRUE(r.installed);
    if (r.connector.kind.type == ConnectorKind::Case::appleScript) {
      EXPECT_EQ(r.policy, ScriptPolicy::ask) << r.id();
      EXPECT_EQ(r.status, CStatus::configured) << r.id();
    } else {
      EXPECT_FALSE(r.policy) << r.id();
    }
  }
}

TEST(ConnectorCatalog, StatusRules) {
  const struct {
    const char* what;
    std::set<std::string> installed;  // bundle ids on the Mac
    std::set<std::string> servers;
    CPolicies policies;
    const char* id;
    CStatus status;
    std::optional<ScriptPolicy> policy;
  } rows[] = {
      {"Off in capitals", {"com.apple.Notes"}, {}, {{"COM.APPLE.NOTES", "Off"}}, "notes", CStatus::disabled,
       ScriptPolicy::off},
      {"allow", {"com.apple.Notes"}, {}, {{"com.apple.notes", "ALLOW"}}, "notes", CStatus::configured,
       ScriptPolicy::allow},
      {"not a policy", {"com.apple.mail"}, {}, {{"com.apple.mail", "never"}}, "mail", CStatus::configured,
       ScriptPolicy::ask},
      {"no Xcode", {}, {}, {}, "xcode", CStatus::notInstalled, ScriptPolicy::ask},
      {"no Xcode, off", {}, {}, {{"com.apple.dt.Xcode", "off"}}, "xcode", CStatus::notInstalled, ScriptPolicy::off},
      {"slack without its server", {"com.tinyspeck.slackmacgap"}, {}, {}, "slack", CStatus::planned, std::nullopt},
      {"slack with its server", {"com.tinyspeck.slackmacgap"}, {"slack"}, {}, "slack", CStatus::configured,
       std::nullopt},
      {"slack, names compared exactly", {"com.tinyspeck.slackmacgap"}, {"Slack"}, {}, "slack", CStatus::planned,
       std::nullopt},
      {"slack not installed", {}, {"slack"}, {}, "slack", CStatus::notInstalled, std::nullopt},
      {"github without a server", {}, {}, {}, "github", CStatus::available, std::nullopt},
      {"github with its server", {}, {"github"}, {}, "github", CStatus::configured, std::nullopt},
      {"notion app by catalogue name", {"notion.id"}, {"notion"}, {}, "notion", CStatus::configured, std::nullopt},
      {"notion web by catalogue name", {}, {"notion"}, {}, "notion-web", CStatus::configured, std::nullopt},
      {"notion web by its id", {}, {"notion-web"}, {}, "notion-web", CStatus::configured, std::nullopt},
      {"notion app missing", {}, {"notion"}, {}, "notion", CStatus::notInstalled, std::nullopt},
      {"figma available", {"com.figma.Desktop"}, {}, {}, "figma", CStatus::available, std::nullopt},
      {"claude", {"com.anthropic.claudefordesktop"}, {}, {}, "claude", CStatus::configured, std::nullopt},
  };
  for (const auto& r : rows) {
    const auto resolved = ConnectorCatalog::resolve(
        [&](const std::string& id) { return r.installed.contains(id); }, r.servers, r.policies);
    ASSERT_EQ(resolved.size(), 28u);
    const auto& got = connectorRow(resolved, r.id);
    EXPECT_EQ(got.status, r.status) << r.what;
    EXPECT_EQ(got.policy, r.policy) << r.what;
    EXPECT_EQ(got.installed, r.status != CStatus::notInstalled) << r.what;
  }
}

TEST(ConnectorCatalog, InstalledStopsAtTheFirstBundle) {
  Connector twin{"twin", "Twin", ConnectorKind::appleScript(), ConnectorCategory::app, {"a.one", "a.two"}, "", {}};
  EXPECT_EQ(ConnectorCatalog::scriptPolicy(twin, {{"A.TWO", "off"}}), ScriptPolicy::off);
  EXPECT_EQ(ConnectorCatalog::scriptPolicy(twin, {{"a.one", "sometimes"}, {"a.two", "allow"}}), ScriptPolicy::allow);
  EXPECT_EQ(ConnectorCatalog::scriptPolicy(twin, {{"a.one", "off"}, {"a.two", "allow"}}), ScriptPolicy::off);
  std::vector<std::string> asked;
  ConnectorCatalog::resolve(
      [&](const std::string& id) {
        asked.push_back(id);
        return true;
      },
      {}, {});
  // One question per app row: every row has one bundle id and the first answer holds.
  EXPECT_EQ(asked.size(), 17u);
}

TEST(ConnectorCatalog, PolicyKeysAndCommands) {
  const auto rows = ConnectorCatalog::resolve(connectorEveryApp, {}, {});
  EXPECT_EQ(connectorRow(rows, "safari").policyKey(), "com.apple.Safari");
  EXPECT_EQ(connectorRow(rows, "notes").policyKey(), "com.apple.Notes");
  EXPECT_EQ(connectorRow(rows, "slack").policyKey(), std::nullopt);
  EXPECT_EQ(connectorRow(rows, "github").policyKey(), std::nullopt);
  EXPECT_EQ(connectorRow(rows, "claude").policyKey(), std::nullopt);

  using Args = std::vector<std::string>;
  EXPECT_EQ(ConnectorCatalog::command(connectorRow(rows, "notion").connector)->arguments,
            (Args{"rodazi-mcp", "install", "notion"}));
  EXPECT_EQ(ConnectorCatalog::command(connectorRow(rows, "notion-web").connector)->arguments,
            (Args{"rodazi-mcp", "install", "notion"}));
  EXPECT_EQ(ConnectorCatalog::command(connectorRow(rows, "github").connector)->arguments,
            (Args{"rodazi-mcp", "connect", "github", std::string(ConnectorCatalog::githubMCPAddress)}));
  // A planned connector still has its command.
  EXPECT_EQ(ConnectorCatalog::command(connectorRow(rows, "slack").connector)->arguments,
            (Args{"rodazi-mcp", "connect", "slack", std::string(ConnectorCatalog::slackMCPAddress)}));
  EXPECT_FALSE(ConnectorCatalog::command(connectorRow(rows, "claude").connector));
  EXPECT_FALSE(ConnectorCatalog::command(connectorRow(rows, "finder").connector));
}

}  // namespace
}  // namespace corvane
