#include "CorvaneEngine/Rodazi/ToolsetCatalog.h"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include <algorithm>

#include "CorvaneEngine/Rodazi/RodaziInstance.h"

namespace corvane {

namespace {

namespace bj = boost::json;

platform::PlatformError toolsetsFault(const std::filesystem::path& file, std::string_view why) {
  return platform::PlatformError{"NSCocoaErrorDomain", 4864, file.string() + ": " + std::string(why)};
}

std::optional<std::vector<std::string>> toolsetTexts(const bj::value* v) {
  if (!v || !v->is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& e : v->get_array()) {
    if (!e.is_string()) return std::nullopt;
    out.emplace_back(e.get_string());
  }
  return out;
}

}  // namespace

namespace {

struct ToolsetGroupTexts {
  ToolsetGroup group;
  std::string_view raw, title, note;
};

constexpr ToolsetGroupTexts toolsetGroupTexts[] = {
    {ToolsetGroup::capabilities, "capabilities", "Capabilities", "What Rodazi can do on this Mac beyond the window."},
    {ToolsetGroup::integrations, "integrations", "Integrations",
     "Each needs its own account or credentials in the instance."},
    {ToolsetGroup::presets, "presets", "Presets", "Bundles of the capabilities above."},
};

const ToolsetGroupTexts& toolsetGroupTextsOf(ToolsetGroup group) {
  for (const auto& t : toolsetGroupTexts)
    if (t.group == group) return t;
  return toolsetGroupTexts[0];
}

}  // namespace

std::string_view ToolsetGroups::rawValue(ToolsetGroup group) { return toolsetGroupTextsOf(group).raw; }
std::string_view ToolsetGroups::title(ToolsetGroup group) { return toolsetGroupTextsOf(group).title; }
std::string_view ToolsetGroups::note(ToolsetGroup group) { return toolsetGroupTextsOf(group).note; }

std::optional<ToolsetGroup> ToolsetGroups::from(std::string_view raw) {
  for (auto g : allCases)
    if (rawValue(g) == raw) return g;
  return std::nullopt;
}

const ToolsetCatalog::Names& ToolsetCatalog::alwaysOn() {
  static const Names names{"vorn", "delegation"};
  return names;
}

const ToolsetCatalog::Names& ToolsetCatalog::presets() {
  static const Names names{"coding", "safe", "debugging"};
  return names;
}

const ToolsetCatalog::Names& ToolsetCatalog::integrations() {
  static const Names names{"discord", "discord_admin", "feishu_doc",    "feishu_drive", "yuanbao",
                           "homeassistant", "spotify", "x_search", "connections"};
  return names;
}

platform::Result<ToolsetCatalog> ToolsetCatalog::load(const std::filesystem::path& file) {
  auto text = RodaziInstance::contents(file);
  if (!text) return text.error();
  boost::system::error_code ec;
  auto doc = bj::parse(text.value(), ec);
  if (ec) return toolsetsFault(file, "not JSON: " + ec.message());
  if (!doc.is_object()) return toolsetsFault(file, "not a JSON object");
  const auto& o = doc.get_object();
  ToolsetCatalog catalog;
  const auto* version = o.if_contains("version");
  if (version && !version->is_null()) {
    if (!version->is_string()) return toolsetsFault(file, "\"version\" is not text");
    catalog.version = std::string(version->get_string());
  } else {
    const auto* hermes = o.if_contains("hermes");
    if (!hermes || !hermes->is_string()) return toolsetsFault(file, "no \"version\" or \"hermes\" text");
    catalog.version = std::string(hermes->get_string());
  }
  const auto* list = o.if_contains("toolsets");
  if (!list || !list->is_array()) return toolsetsFault(file, "no \"toolsets\" list");
  for (const auto& entry : list->get_array()) {
    if (!entry.is_object()) return toolsetsFault(file, "a toolset is not an object");
    const auto& t = entry.get_object();
    const auto* name = t.if_contains("name");
    const auto* description = t.if_contains("description");
    auto tools = toolsetTexts(t.if_contains("tools"));
    auto includes = toolsetTexts(t.if_contains("includes"));
    if (!name || !name->is_string() || !description || !description->is_string() || !tools || !includes)
      return toolsetsFault(file, "a toolset lacks \"name\", \"description\", \"tools\" or \"includes\"");
    catalog.toolsets.push_back(Toolset{std::string(name->get_string()), std::string(description->get_string()),
                                       std::move(*tools), std::move(*includes)});
  }
  // std::string compares bytes unsigned: code-point order for UTF-8.
  std::stable_sort(catalog.toolsets.begin(), catalog.toolsets.end(),
                   [](const Toolset& a, const Toolset& b) { return a.name < b.name; });
  return catalog;
}

ToolsetGroup ToolsetCatalog::group(std::string_view name) {
  if (presets().contains(name)) return ToolsetGroup::presets;
  if (integrations().contains(name)) return ToolsetGroup::integrations;
  return ToolsetGroup::capabilities;
}

std::vector<Toolset> ToolsetCatalog::toolsetsIn(ToolsetGroup wanted) const {
  std::vector<Toolset> out;
  for (const auto& t : toolsets)
    if (group(t.name) == wanted && !alwaysOn().contains(t.name)) out.push_back(t);
  return out;
}

std::string ToolsetCatalog::argument(const std::set<std::string>& enabled, const std::vector<std::string>& mcpServers) {
  std::string value = "vorn,delegation";
  for (const auto& name : enabled)
    if (!alwaysOn().contains(name)) value += "," + name;
  std::vector<std::string> servers = mcpServers;
  std::sort(servers.begin(), servers.end());
  for (const auto& s : servers) value += ",mcp-" + s;
  return value;
}

std::vector<std::string> ToolsetCatalog::launchArguments(const std::optional<std::vector<std::string>>& chosen,
                                                         const std::vector<std::string>& mcpServers) {
  if (!chosen && mcpServers.empty()) return {};
  std::set<std::string> enabled;
  if (chosen) enabled.insert(chosen->begin(), chosen->end());
  return {"--toolsets", argument(enabled, mcpServers)};
}

}  // namespace corvane
