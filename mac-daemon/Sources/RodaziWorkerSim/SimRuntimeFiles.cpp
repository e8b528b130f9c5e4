#include "RodaziWorkerSim/SimRuntimeFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <boost/json.hpp>

#include <chrono>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "CorvaneCore/Files.h"
#include "CorvaneCore/HostClock.h"

namespace rodazi_sim {
namespace {

namespace json = boost::json;

std::string trimmed(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r");
  return std::string(s.substr(first, last - first + 1));
}

std::size_t indent(std::string_view line) {
  std::size_t n = 0;
  while (n < line.size() && line[n] == ' ') ++n;
  return n;
}

struct Configured {
  std::string name;
  bool on = true;
};

// The servers of the "mcp_servers" block in the form the stand-in's install script and its
// "rodazi-mcp add" write: a name at two spaces, its keys at four, "enabled: false" for one
// switched off.
std::vector<Configured> configuredServers(std::string_view text) {
  std::vector<Configured> out;
  bool inBlock = false;
  std::istringstream in{std::string(text)};
  for (std::string line; std::getline(in, line);) {
    const auto body = trimmed(line);
    if (body.empty() || body.starts_with('#')) continue;
    const auto depth = indent(line);
    if (depth == 0) {
      inBlock = body == "mcp_servers:";
      continue;
    }
    if (!inBlock) continue;
    if (depth == 2 && body.ends_with(':')) {
      auto name = body.substr(0, body.size() - 1);
      if (name.size() >= 2 && (name.front() == '"' || name.front() == '\'') && name.back() == name.front())
        name = name.substr(1, name.size() - 2);
      out.push_back({std::move(name)});
    } else if (depth == 4 && !out.empty() && body.starts_with("enabled:")) {
      const auto value = trimmed(std::string_view(body).substr(8));
      out.back().on = value != "false" && value != "no" && value != "off";
    }
  }
  return out;
}

}  // namespace

void SimRuntimeFiles::brainRunning(std::string_view word) const {
  corvane::Files::writeAtomically(instance_ / "brain-running", std::string(word) + "\n",
                                  corvane::Files::Access::shared);
}

void SimRuntimeFiles::mcpStatus() const {
  json::array servers;
  if (auto config = corvane::Files::read(instance_ / "home" / "config.yaml")) {
    for (const auto& s : configuredServers(*config)) {
      json::object server{{"name", s.name}, {"state", s.on ? "down" : "off"}};
      server["reason"] = s.on ? "the stand-in runtime starts no MCP server" : "switched off in config.yaml";
      servers.push_back(std::move(server));
    }
  }
  corvane::Files::writeAtomically(logs() / "mcp-status.json",
                                  json::serialize(json::object{{"servers", std::move(servers)}}) + "\n",
                                  corvane::Files::Access::shared);
}

void SimRuntimeFiles::append(std::string_view log, json::object line) const {
  const auto now = corvane::HostClock::wallNow().time_since_epoch();
  line["ts"] = std::chrono::duration<double>(now).count();
  const auto text = json::serialize(line) + "\n";
  if (!corvane::Files::ensureFolder(logs())) return;
  // One write of the whole line to a file opened for appending, so lines never interleave. The
  // logs hold the owner's turns: a log made here is the owner's alone, as the host makes its own.
  const int fd = ::open((logs() / log).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  [[maybe_unused]] auto written = ::write(fd, text.data(), text.size());
  ::close(fd);
}

}  // namespace rodazi_sim
