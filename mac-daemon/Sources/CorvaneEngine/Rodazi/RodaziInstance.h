#pragma once
// The assistant's instance folder on the Mac: the fixed paths inside it, the
// one-word marker files the runtime writes, what the host takes from the
// runtime's config.yaml, and one runtime command run through the instance's
// tool launcher. The host never edits the runtime's files; everything here is
// read afresh at each call.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Result.h"

namespace boost::json {
class value;
}

namespace corvane {

// The words the runtime writes into "brain-running".
enum class RodaziBrainRunning { ts, tsMissing };
std::string_view rawValue(RodaziBrainRunning brain);

struct RodaziInstance {
  std::filesystem::path directory;

  explicit RodaziInstance(std::filesystem::path folder) : directory(std::move(folder)) {}
  // From the configured assistant command (the path of the instance's launcher): the folder
  // that holds it; nothing for an absent or empty command.
  static std::optional<RodaziInstance> fromAgentCommand(const std::optional<std::string>& agentCommand);

  std::filesystem::path home() const { return directory / "home"; }
  std::filesystem::path configFile() const { return home() / "config.yaml"; }
  std::filesystem::path skillsDirectory() const { return home() / "skills"; }
  std::filesystem::path recipesFile() const { return home() / "recipes.json"; }
  std::filesystem::path judgeLog() const { return home() / "logs" / "judge.jsonl"; }
  std::filesystem::path dispatchLog() const { return home() / "logs" / "dispatch.jsonl"; }
  std::filesystem::path toolLog() const { return home() / "logs" / "vorn-tools.jsonl"; }
  std::filesystem::path actionLog() const { return home() / "logs" / "vorn-actions.jsonl"; }
  std::filesystem::path effortLog() const { return home() / "logs" / "effort.jsonl"; }
  // Written by the runtime only: how each MCP server is doing.
  std::filesystem::path mcpStatusFile() const { return home() / "logs" / "mcp-status.json"; }
  std::filesystem::path stampFile() const { return directory / "installed.json"; }
  std::filesystem::path launcher() const { return directory / "rodazi.sh"; }
  std::filesystem::path toolLauncher() const { return directory / "zozidud-tool.sh"; }
  std::filesystem::path mcpLauncher() const { return directory / "rodazi-mcp.sh"; }
  std::filesystem::path brainDatabase() const { return directory / "brain" / "brain.db"; }
  std::filesystem::path brainRunningFile() const { return directory / "brain-running"; }

  // A file exists at config.yaml under home; nothing else is checked.
  bool isInstalled() const;
  // The word in "brain-running", exactly one of the runtime's words, else nothing.
  std::optional<RodaziBrainRunning> brainRunning() const;

  // The file's text (UTF-8) without surrounding white space and line ends;
  // nothing when the file cannot be read or holds no text.
  static std::optional<std::string> word(const std::filesystem::path& file);
  // A whole file of the instance or the runtime's resources, or why it cannot be read (a FIFO or
  // another file that is not a regular one, or one past `largestContentsFile`, is not read).
  static platform::Result<std::string> contents(const std::filesystem::path& file);
  static constexpr std::size_t largestWordFile = 64u << 10;
  static constexpr std::size_t largestContentsFile = 16u << 20;

  bool operator==(const RodaziInstance&) const = default;
};

struct MCPServer {
  std::string name{};
  std::optional<std::string> url{};
  std::optional<std::string> command{};
  std::vector<std::string> args{};
  std::optional<std::string> auth{};

  const std::string& id() const { return name; }
  bool isRemote() const { return url.has_value(); }
  // The url, else the command and its arguments joined by spaces.
  std::string endpoint() const;
  bool operator==(const MCPServer&) const = default;
};

struct InstanceConfig {
  std::optional<std::string> model;
  std::optional<std::string> provider;
  std::optional<std::string> reasoningEffort;
  std::vector<std::string> plugins;
  std::vector<MCPServer> mcpServers;             // ascending by name
  std::vector<std::string> activeMCPServerNames;  // ascending

  // Field by field; without `active`, every listed server counts as on.
  static InstanceConfig of(std::optional<std::string> model, std::optional<std::string> provider,
                           std::optional<std::string> reasoningEffort, std::vector<std::string> plugins,
                           std::vector<MCPServer> servers,
                           std::optional<std::vector<std::string>> active = std::nullopt);

  // Never fails: what cannot be used falls back to absent or empty.
  static InstanceConfig parse(std::string_view text);
  // The file read as UTF-8 and parsed; a file that cannot be read, or is not UTF-8, is the error.
  static platform::Result<InstanceConfig> load(const std::filesystem::path& file);

  bool operator==(const InstanceConfig&) const = default;

 private:
  static std::optional<std::string> string(const boost::json::value& value);
  static bool isOn(const boost::json::value& value);
};

struct InstanceCommand {
  // The runtime tool ("rodazi-setup", "rodazi-mcp", ...) and its arguments.
  std::vector<std::string> arguments;

  static InstanceCommand tool(std::vector<std::string> arguments);
  // Sets the runtime's default model through the product's cloud service.
  static InstanceCommand setModel(std::string model, const std::filesystem::path& config, std::string cloud);
  // The instance's tool launcher and the arguments it runs with.
  std::pair<std::string, std::vector<std::string>> invocation(const RodaziInstance& instance) const;
  // The arguments after the tool, joined by spaces.
  std::string title() const;
  // A command that may open a browser for a sign-in.
  bool opensBrowser() const;

  bool operator==(const InstanceCommand&) const = default;
};

}  // namespace corvane
