#include "CorvaneEngine/Rodazi/RodaziInstance.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/string.hpp>
#include <boost/json/value.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "CorvaneCore/Terminal/TerminalText.h"
#include "CorvaneCore/Files.h"
#include "CorvaneCore/JsonRead.h"
#include "CorvaneEngine/Rodazi/SimpleYAML.h"

namespace corvane {

namespace {

namespace bj = boost::json;

std::string_view instanceTrimmed(std::string_view text, std::string_view blanks) {
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

const bj::value* instanceMember(const bj::object& map, std::string_view key) {
  auto it = map.find(key);
  return it == map.end() ? nullptr : &it->value();
}

const bj::object* instanceMap(const bj::object& map, std::string_view key) {
  auto* v = instanceMember(map, key);
  return v && v->is_object() ? &v->get_object() : nullptr;
}

// Keys in ascending order of their code points (std::string compares bytes unsigned, which
// keeps that order for UTF-8).
std::vector<std::string> instanceSortedKeys(const bj::object& map) {
  std::vector<std::string> keys;
  for (const auto& kv : map) keys.emplace_back(kv.key());
  std::sort(keys.begin(), keys.end());
  return keys;
}

}  // namespace

std::string_view rawValue(RodaziBrainRunning brain) {
  switch (brain) {
    case RodaziBrainRunning::ts:
      return "ts";
    case RodaziBrainRunning::tsMissing:
      return "ts-missing";
  }
  return "";
}

std::optional<RodaziInstance> RodaziInstance::fromAgentCommand(const std::optional<std::string>& agentCommand) {
  if (!agentCommand || agentCommand->empty()) return std::nullopt;
  std::string path = *agentCommand;
  // A path ending in a slash names the folder before it, which is then removed like a file name.
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  std::error_code ec;
  auto absolute = std::filesystem::absolute(path, ec);
  if (ec) absolute = path;
  return RodaziInstance(absolute.parent_path());
}

bool RodaziInstance::isInstalled() const {
  std::error_code ec;
  return std::filesystem::exists(configFile(), ec);
}

std::optional<RodaziBrainRunning> RodaziInstance::brainRunning() const {
  const auto read = word(brainRunningFile());
  if (!read) return std::nullopt;
  for (auto brain : {RodaziBrainRunning::ts, RodaziBrainRunning::tsMissing})
    if (*read == rawValue(brain)) return brain;
  return std::nullopt;
}

// The runtime's files are read as any file of the instance folder, which the owner's programs
// may change: only regular files, without waiting on a FIFO, within a bound.
std::optional<std::string> RodaziInstance::word(const std::filesystem::path& file) {
  const auto text = Files::read(file, largestWordFile);
  if (!text) return std::nullopt;
  const auto trimmed = jr::trimmed(*text);  // Unicode's white space and line breaks
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

platform::Result<std::string> RodaziInstance::contents(const std::filesystem::path& file) {
  errno = 0;
  auto text = Files::read(file, largestContentsFile);
  if (!text) {
    // The reader leaves errno alone only for a file past its bound.
    const int e = errno ? errno : EFBIG;
    const std::string why = e == EINVAL ? "not a regular file" : e == EFBIG ? "too large" : std::strerror(e);
    return platform::PlatformError{"NSPOSIXErrorDomain", e, file.string() + ": " + why};
  }
  return std::move(*text);
}

std::string MCPServer::endpoint() const {
  if (url) return *url;
  std::string joined = command.value_or("");
  for (const auto& a : args) joined += " " + a;
  return std::string(instanceTrimmed(joined, " \t"));
}

InstanceConfig InstanceConfig::of(std::optional<std::string> model, std::optional<std::string> provider,
                                  std::optional<std::string> reasoningEffort, std::vector<std::string> plugins,
                                  std::vector<MCPServer> servers, std::optional<std::vector<std::string>> active) {
  InstanceConfig c{std::move(model), std::move(provider), std::move(reasoningEffort), std::move(plugins),
                   std::move(servers), {}};
  if (active) {
    c.activeMCPServerNames = std::move(*active);
  } else {
    for (const auto& s : c.mcpServers) c.activeMCPServerNames.push_back(s.name);
  }
  return c;
}

std::optional<std::string> InstanceConfig::string(const bj::value& value) {
  if (value.is_string()) return std::string(value.get_string());
  if (value.is_int64()) return std::to_string(value.get_int64());
  if (value.is_bool()) return value.get_bool() ? "true" : "false";
  return std::nullopt;
}

bool InstanceConfig::isOn(const bj::value& value) {
  if (value.is_null()) return false;
  if (value.is_object()) {
    const auto& map = value.get_object();
    if (map.empty()) return false;
    auto* enabled = instanceMember(map, "enabled");
    if (enabled && enabled->is_bool()) return enabled->get_bool();
    return true;
  }
  if (!value.is_string()) return true;
  const std::string_view text = value.get_string();
  if (text.size() < 2 || text.front() != '{' || text.back() != '}') return true;
  const auto inside = instanceTrimmed(text.substr(1, text.size() - 2), " \t");
  if (inside.empty()) return false;
  std::vector<std::string_view> enabledValues;
  std::size_t from = 0;
  while (from <= inside.size()) {
    auto comma = inside.find(',', from);
    if (comma == std::string_view::npos) comma = inside.size();
    const auto piece = inside.substr(from, comma - from);
    from = comma + 1;
    if (piece.empty()) continue;
    // Split at the first colon, empty parts dropped.
    std::vector<std::string_view> parts;
    const auto colon = piece.find(':');
    for (auto part : {piece.substr(0, colon), colon == std::string_view::npos ? std::string_view() : piece.substr(colon + 1)})
      if (!part.empty()) parts.push_back(instanceTrimmed(part, " \t"));
    if (parts.size() == 2 && parts[0] == "enabled") enabledValues.push_back(parts[1]);
  }
  if (enabledValues.size() > 1) return true;
  if (inside.find_first_of("{\"'") != std::string_view::npos) return true;
  if (enabledValues.size() == 1) {
    const auto flag = SimpleYAML::scalar(enabledValues[0]);
    if (flag.is_bool() && !flag.get_bool()) return false;
  }
  return true;
}

InstanceConfig InstanceConfig::parse(std::string_view text) {
  const auto top = SimpleYAML::parse(text);
  InstanceConfig c;
  auto textOf = [](const bj::object* map, std::string_view key) -> std::optional<std::string> {
    if (!map) return std::nullopt;
    auto* v = instanceMember(*map, key);
    return v ? string(*v) : std::nullopt;
  };
  const auto* model = instanceMap(top, "model");
  c.model = textOf(model, "default");
  c.provider = textOf(model, "provider");
  c.reasoningEffort = textOf(instanceMap(top, "agent"), "reasoning_effort");
  if (const auto* plugins = instanceMap(top, "plugins")) {
    auto* enabled = instanceMember(*plugins, "enabled");
    if (enabled && enabled->is_array())
      for (const auto& e : enabled->get_array())
        if (auto name = string(e)) c.plugins.push_back(std::move(*name));
  }
  static const bj::object none;
  const auto* servers = instanceMap(top, "mcp_servers");
  if (!servers) servers = &none;
  for (const auto& key : instanceSortedKeys(*servers)) {
    const auto& value = servers->at(key);
    if (isOn(value)) c.activeMCPServerNames.push_back(key);
    if (!value.is_object()) continue;
    const auto& entry = value.get_object();
    MCPServer server;
    server.name = key;
    server.url = textOf(&entry, "url");
    server.command = textOf(&entry, "command");
    if (auto* args = instanceMember(entry, "args"); args && args->is_array())
      for (const auto& a : args->get_array())
        if (auto arg = string(a)) server.args.push_back(std::move(*arg));
    server.auth = textOf(&entry, "auth");
    c.mcpServers.push_back(std::move(server));
  }
  return c;
}

platform::Result<InstanceConfig> InstanceConfig::load(const std::filesystem::path& file) {
  auto text = RodaziInstance::contents(file);
  if (!text) return text.error();
  if (TerminalText::repaired(text.value()) != text.value())
    return platform::PlatformError{"NSPOSIXErrorDomain", EILSEQ, file.string() + ": not UTF-8 text"};
  return parse(text.value());
}

InstanceCommand InstanceCommand::tool(std::vector<std::string> arguments) { return InstanceCommand{std::move(arguments)}; }

InstanceCommand InstanceCommand::setModel(std::string model, const std::filesystem::path& config, std::string cloud) {
  return tool({"rodazi-setup", "cloud", config.string(), std::move(cloud), "--model", std::move(model)});
}

std::pair<std::string, std::vector<std::string>> InstanceCommand::invocation(const RodaziInstance& instance) const {
  return {instance.toolLauncher().string(), arguments};
}

std::string InstanceCommand::title() const {
  std::string out;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    if (i > 1) out += ' ';
    out += arguments[i];
  }
  return out;
}

bool InstanceCommand::opensBrowser() const {
  if (arguments.size() < 2 || arguments[0] != "rodazi-mcp") return false;
  const auto& verb = arguments[1];
  return verb == "connect" || verb == "install" || verb == "login";
}

}  // namespace corvane
