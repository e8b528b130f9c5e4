#include "CorvaneEngine/Rodazi/ConnectorCatalog.h"

#include "CorvaneCore/Support/SkillText.h"

namespace corvane {

std::string_view ConnectorKind::label() const {
  switch (type) {
    case Case::mcpCatalog:
    case Case::mcpRemote:
      return "MCP";
    case Case::screenSkill:
      return "Skill \xC2\xB7 window";
    case Case::appleScript:
      return "AppleScript";
  }
  return "";
}

std::string_view rawValue(ConnectorCategory category) { return category == ConnectorCategory::app ? "app" : "web"; }

std::string_view rawValue(ConnectorStatus status) {
  switch (status) {
    case ConnectorStatus::configured:
      return "configured";
    case ConnectorStatus::available:
      return "available";
    case ConnectorStatus::planned:
      return "planned";
    case ConnectorStatus::disabled:
      return "disabled";
    case ConnectorStatus::notInstalled:
      return "notInstalled";
  }
  return "";
}

std::string_view ScriptPolicies::rawValue(ScriptPolicy policy) {
  switch (policy) {
    case ScriptPolicy::ask:
      return "ask";
    case ScriptPolicy::allow:
      return "allow";
    case ScriptPolicy::off:
      return "off";
  }
  return "";
}

std::string_view ScriptPolicies::title(ScriptPolicy policy) {
  switch (policy) {
    case ScriptPolicy::ask:
      return "Ask first";
    case ScriptPolicy::allow:
      return "Allow";
    case ScriptPolicy::off:
      return "Off";
  }
  return "";
}

std::optional<std::string> ResolvedConnector::policyKey() const {
  if (connector.kind.type != ConnectorKind::Case::appleScript || connector.bundleIds.empty()) return std::nullopt;
  return connector.bundleIds.front();
}

namespace {

Connector appRow(std::string id, std::string title, ConnectorKind kind, std::string bundleId, std::string note = {},
                 std::optional<std::string> gate = std::nullopt) {
  return {std::move(id), std::move(title), std::move(kind), ConnectorCategory::app, {std::move(bundleId)},
          std::move(note), std::move(gate)};
}

Connector webRow(std::string id, std::string title, ConnectorKind kind, std::string note = {}) {
  return {std::move(id), std::move(title), std::move(kind), ConnectorCategory::web, {}, std::move(note), std::nullopt};
}

}  // namespace

const std::vector<Connector>& ConnectorCatalog::apps() {
  static const std::vector<Connector> rows = [] {
    const auto script = ConnectorKind::appleScript();
    return std::vector<Connector>{
        appRow("notes", "Notes", script, "com.apple.Notes",
               "Create, search and read notes without the window; today through the apple-notes skill."),
        appRow("mail", "Mail", script, "com.apple.mail",
               "Read and send mail without the window; today through the apple-mail skill."),
        appRow("calendar", "Calendar", script, "com.apple.iCal",
               "Events are read and written by the host itself (EventKit); this policy also covers those changes. "
               "AppleScript only shows a day."),
        appRow("reminders", "Reminders", script, "com.apple.reminders",
               "Reminders are read and written by the host itself (EventKit); this policy also covers those changes."),
        appRow("messages", "Messages", script, "com.apple.MobileSMS",
               "Reads the conversations from the Messages database (needs Full Disk Access); sending always asks the "
               "owner."),
        appRow("contacts", "Contacts", script, "com.apple.AddressBook"),
        appRow("finder", "Finder", script, "com.apple.finder"),
        appRow("safari", "Safari", script, "com.apple.Safari"),
        appRow("music", "Music", script, "com.apple.Music"),
        appRow("keynote", "Keynote", script, "com.apple.iWork.Keynote"),
        appRow("pages", "Pages", script, "com.apple.iWork.Pages"),
        appRow("numbers", "Numbers", script, "com.apple.iWork.Numbers"),
        appRow("xcode", "Xcode", script, "com.apple.dt.Xcode"),
        appRow("slack", "Slack", ConnectorKind::mcpRemote(std::string(slackMCPAddress)), "com.tinyspeck.slackmacgap",
               "Slack's hosted MCP server; inherits the permissions of the account that signs in.",
               "Slack only accepts a registered Slack app (no dynamic client registration), so this waits for "
               "Wendrel's OAuth broker."),
        appRow("notion", "Notion", ConnectorKind::mcpCatalog("notion"), "notion.id"),
        appRow("figma", "Figma", ConnectorKind::mcpCatalog("figma"), "com.figma.Desktop"),
        appRow("claude", "Claude", ConnectorKind::screenSkill("claude-app"), "com.anthropic.claudefordesktop",
               "Listed because Rodazi has a dedicated skill for it (claude-app), not a connection: the desktop app "
               "has no API, so the skill drives its window like any other app, only knowing its layout and "
               "shortcuts."),
    };
  }();
  return rows;
}

const std::vector<Connector>& ConnectorCatalog::web() {
  static const std::vector<Connector> rows{
      webRow("github", "GitHub", ConnectorKind::mcpRemote(std::string(githubMCPAddress)),
             "Issues, pull requests and repository context through GitHub's hosted MCP server."),
      webRow("atlassian", "Atlassian (Jira, Confluence)", ConnectorKind::mcpCatalog("atlassian")),
      webRow("linear", "Linear", ConnectorKind::mcpCatalog("linear")),
      webRow("notion-web", "Notion", ConnectorKind::mcpCatalog("notion")),
      webRow("sentry", "Sentry", ConnectorKind::mcpCatalog("sentry")),
      webRow("vercel", "Vercel", ConnectorKind::mcpCatalog("vercel")),
      webRow("railway", "Railway", ConnectorKind::mcpCatalog("railway")),
      webRow("supabase", "Supabase", ConnectorKind::mcpCatalog("supabase")),
      webRow("cloudflare", "Cloudflare", ConnectorKind::mcpCatalog("cloudflare")),
      webRow("todoist", "Todoist", ConnectorKind::mcpCatalog("todoist")),
      webRow("context7", "Context7 (library docs)", ConnectorKind::mcpCatalog("context7")),
  };
  return rows;
}

const std::vector<Connector>& ConnectorCatalog::all() {
  static const std::vector<Connector> rows = [] {
    std::vector<Connector> out = apps();
    out.insert(out.end(), web().begin(), web().end());
    return out;
  }();
  return rows;
}

ScriptPolicy ConnectorCatalog::scriptPolicy(const Connector& connector,
                                            const std::map<std::string, std::string>& scriptPolicies) {
  for (const auto& bundleId : connector.bundleIds) {
    const auto wanted = SkillText::lowered(bundleId);
    for (const auto& [key, value] : scriptPolicies) {
      if (SkillText::lowered(key) != wanted) continue;
      const auto raw = SkillText::lowered(value);
      for (auto policy : ScriptPolicies::allCases)
        if (raw == ScriptPolicies::rawValue(policy)) return policy;
      break;  // an entry that names no policy: on to the next bundle identifier
    }
  }
  return ScriptPolicies::defaultPolicy;
}

std::vector<ResolvedConnector> ConnectorCatalog::resolve(const Installed& installed,
                                                         const std::set<std::string>& mcpServers,
                                                         const std::map<std::string, std::string>& scriptPolicies) {
  using Case = ConnectorKind::Case;
  std::vector<ResolvedConnector> out;
  out.reserve(all().size());
  for (const auto& c : all()) {
    ResolvedConnector r{c, false, ConnectorStatus::notInstalled, std::nullopt};
    if (c.category == ConnectorCategory::web) {
      r.installed = true;
    } else {
      for (const auto& bundleId : c.bundleIds)
        if (installed(bundleId)) {
          r.installed = true;
          break;
        }
    }
    if (c.kind.type == Case::appleScript) r.policy = scriptPolicy(c, scriptPolicies);
    if (!r.installed) {
      r.status = ConnectorStatus::notInstalled;
    } else {
      switch (c.kind.type) {
        case Case::screenSkill:
          r.status = ConnectorStatus::configured;
          break;
        case Case::appleScript:
          r.status = r.policy == ScriptPolicy::off ? ConnectorStatus::disabled : ConnectorStatus::configured;
          break;
        case Case::mcpRemote:
          r.status = mcpServers.contains(c.id) ? ConnectorStatus::configured
                     : c.gate                  ? ConnectorStatus::planned
                                               : ConnectorStatus::available;
          break;
        case Case::mcpCatalog:
          r.status = mcpServers.contains(c.kind.value) || mcpServers.contains(c.id) ? ConnectorStatus::configured
                                                                                     : ConnectorStatus::available;
          break;
      }
    }
    out.push_back(std::move(r));
  }
  return out;
}

std::optional<InstanceCommand> ConnectorCatalog::command(const Connector& connector) {
  switch (connector.kind.type) {
    case ConnectorKind::Case::mcpCatalog:
      return InstanceCommand::tool({"rodazi-mcp", "install", connector.kind.value});
    case ConnectorKind::Case::mcpRemote:
      return InstanceCommand::tool({"rodazi-mcp", "connect", connector.id, connector.kind.value});
    case ConnectorKind::Case::screenSkill:
    case ConnectorKind::Case::appleScript:
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace corvane
