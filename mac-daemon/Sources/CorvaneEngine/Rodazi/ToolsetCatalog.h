#pragma once
// The assistant worker's toolsets: the catalogue the settings show (read from
// the runtime's toolsets.json), their groups, the toolsets that are always on,
// and the worker's "--toolsets" option built from the owner's choice and the
// instance's active MCP servers.
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Result.h"

namespace corvane {

struct Toolset {
  std::string name;
  std::string description;
  std::vector<std::string> tools;     // for display only
  std::vector<std::string> includes;  // other toolsets it bundles, for display only
  bool operator==(const Toolset&) const = default;
};

enum class ToolsetGroup { capabilities, integrations, presets };

struct ToolsetGroups {
  static constexpr ToolsetGroup allCases[] = {ToolsetGroup::capabilities, ToolsetGroup::integrations,
                                              ToolsetGroup::presets};
  static std::string_view rawValue(ToolsetGroup group);
  static std::string_view title(ToolsetGroup group);
  static std::string_view note(ToolsetGroup group);
  static std::optional<ToolsetGroup> from(std::string_view raw);
};

struct ToolsetCatalog {
  std::string version;
  std::vector<Toolset> toolsets;  // sorted by name

  using Names = std::set<std::string, std::less<>>;
  static const Names& alwaysOn();
  static const Names& presets();
  static const Names& integrations();

  // The catalogue of a toolsets file; a file that cannot be read or decoded is the error.
  static platform::Result<ToolsetCatalog> load(const std::filesystem::path& file);
  static ToolsetGroup group(std::string_view name);
  // The toolsets of one group, always-on ones left out, in catalogue order.
  std::vector<Toolset> toolsetsIn(ToolsetGroup group) const;

  // The value of the worker's "--toolsets" option.
  static std::string argument(const std::set<std::string>& enabled, const std::vector<std::string>& mcpServers);
  // The worker's extra arguments: none while no choice was ever made and no server is active,
  // else "--toolsets" and its value.
  static std::vector<std::string> launchArguments(const std::optional<std::vector<std::string>>& chosen,
                                                  const std::vector<std::string>& mcpServers);

  bool operator==(const ToolsetCatalog&) const = default;
};

}  // namespace corvane
