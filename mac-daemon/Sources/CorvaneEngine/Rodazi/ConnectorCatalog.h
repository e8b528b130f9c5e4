#pragma once
// The ways the assistant reaches an app or a web service other than through
// its window: AppleScript for the Mac's own apps, MCP servers from the runtime's
// catalogue or hosted by the service, and skills that know an app's window. A
// fixed table; each row is resolved for this Mac (installed, status, script
// policy), and an MCP row turns into the runtime command that sets it up.
#include <array>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneEngine/Rodazi/RodaziInstance.h"

namespace corvane {

struct ConnectorKind {
  enum class Case { mcpCatalog, mcpRemote, screenSkill, appleScript };
  Case type = Case::appleScript;
  // The catalogue's server name, the hosted server's address, or the skill's name; empty for AppleScript.
  std::string value{};

  static ConnectorKind mcpCatalog(std::string name) { return {Case::mcpCatalog, std::move(name)}; }
  static ConnectorKind mcpRemote(std::string url) { return {Case::mcpRemote, std::move(url)}; }
  static ConnectorKind screenSkill(std::string skill) { return {Case::screenSkill, std::move(skill)}; }
  static ConnectorKind appleScript() { return {Case::appleScript, {}}; }

  // The badge: "MCP", "Skill · window" or "AppleScript".
  std::string_view label() const;
  bool operator==(const ConnectorKind&) const = default;
};

enum class ConnectorCategory { app, web };
std::string_view rawValue(ConnectorCategory category);

enum class ConnectorStatus { configured, available, planned, disabled, notInstalled };
std::string_view rawValue(ConnectorStatus status);

// How the assistant may script an app; `ask` unless the owner chose otherwise.
enum class ScriptPolicy { ask, allow, off };
struct ScriptPolicies {
  static constexpr std::array<ScriptPolicy, 3> allCases{ScriptPolicy::ask, ScriptPolicy::allow, ScriptPolicy::off};
  static constexpr ScriptPolicy defaultPolicy = ScriptPolicy::ask;
  static std::string_view rawValue(ScriptPolicy policy);
  static std::string_view title(ScriptPolicy policy);
};

struct Connector {
  std::string id;
  std::string title;
  ConnectorKind kind;
  ConnectorCategory category;
  std::vector<std::string> bundleIds;  // empty for web connectors
  std::string note;                    // may be empty
  std::optional<std::string> gate;     // what it waits for before it can be connected
  bool operator==(const Connector&) const = default;
};

struct ResolvedConnector {
  Connector connector;
  bool installed = false;
  ConnectorStatus status = ConnectorStatus::notInstalled;
  std::optional<ScriptPolicy> policy;  // AppleScript connectors only

  const std::string& id() const { return connector.id; }
  // Where the owner's choice is stored: an AppleScript connector's first bundle identifier.
  std::optional<std::string> policyKey() const;
  bool operator==(const ResolvedConnector&) const = default;
};

struct ConnectorCatalog {
  // The hosted servers: handed to the runtime's MCP tool, never reached by the host.
  static constexpr std::string_view slackMCPAddress = "https://mcp.slack.com/mcp";
  static constexpr std::string_view githubMCPAddress = "https://api.githubcopilot.com/mcp/";

  static const std::vector<Connector>& apps();  // 17
  static const std::vector<Connector>& web();   // 11
  static const std::vector<Connector>& all();   // the apps, then the web connectors

  using Installed = std::function<bool(const std::string& bundleId)>;
  // One row per connector of `all`, in order. Server names compare exactly.
  static std::vector<ResolvedConnector> resolve(const Installed& installed, const std::set<std::string>& mcpServers,
                                                const std::map<std::string, std::string>& scriptPolicies);
  // The first of the connector's bundle identifiers with a stored entry (keys
  // and values compared in lower case) naming a policy; else `ask`.
  static ScriptPolicy scriptPolicy(const Connector& connector,
                                   const std::map<std::string, std::string>& scriptPolicies);
  // The MCP tool's command that installs or connects the connector; nothing for skills and AppleScript.
  static std::optional<InstanceCommand> command(const Connector& connector);
};

}  // namespace corvane
