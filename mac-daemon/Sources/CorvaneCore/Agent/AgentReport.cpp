#include "CorvaneCore/Agent/AgentReport.h"

#include <charconv>
#include <map>
#include <vector>

namespace corvane {

namespace {

std::string_view trimmed(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t");
  return s.substr(first, last - first + 1);
}

std::vector<std::string_view> pieces(std::string_view s, char at) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (start <= s.size()) {
    const auto end = s.find(at, start);
    const auto piece = s.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!piece.empty()) out.push_back(piece);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

}  // namespace

AgentReport AgentReport::parse(std::string_view output) {
  std::vector<std::string_view> lines;
  for (auto line : pieces(output, '\n')) lines.push_back(trimmed(line));

  bool describesJob = false;
  for (auto line : lines)
    if (line.size() >= 3 && line.substr(line.size() - 3) == "= {") describesJob = true;
  if (!describesJob) return notRegistered();

  // The job's own top-level lines come first and win over nested blocks' lines of the same name.
  std::map<std::string_view, std::string_view> values;
  for (auto line : lines) {
    const auto at = line.find('=');
    if (at == std::string_view::npos) continue;
    const auto key = trimmed(line.substr(0, at));
    const auto value = trimmed(line.substr(at + 1));
    if (key.empty() || value.empty()) continue;
    values.emplace(key, value);
  }
  auto value = [&](std::string_view key) {
    auto found = values.find(key);
    return found == values.end() ? std::string_view{} : found->second;
  };

  const auto lastExit = value("last exit code");
  if (value("job state") == "spawn failed" || lastExit.starts_with("78")) {
    const auto parts = pieces(lastExit, ':');
    const auto reason = parts.empty() ? std::string_view{} : trimmed(parts.back());
    return spawnFailed(reason.empty() ? "spawn failed" : std::string(reason));
  }
  if (value("state") == "running") {
    const auto pidText = value("pid");
    int32_t pid = 0;
    const auto [end, failure] = std::from_chars(pidText.data(), pidText.data() + pidText.size(), pid);
    if (!pidText.empty() && failure == std::errc{} && end == pidText.data() + pidText.size()) return running(pid);
  }
  return lastExit == "0" ? exitedCleanly() : notRunning();
}

}  // namespace corvane
