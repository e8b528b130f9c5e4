#pragma once
// The JSON-lines fixtures the scripted Mac hosts play from: one answer a
// line, {"on": what it answers, "when": {field: value...}, ...}. Empty lines
// and lines starting with "#" are skipped. A message takes the first unused
// line for it whose "when" fields it carries with those values; once all are
// used, the last such line again.
#include <boost/json.hpp>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::e2e {

class ScriptedLines {
 public:
  explicit ScriptedLines(const std::filesystem::path& fixture) {
    std::ifstream in(fixture);
    if (!in) throw std::runtime_error("no fixture " + fixture.string());
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      lines_.push_back({boost::json::parse(line).as_object(), false});
    }
  }

  // The line that answers `message` as `on`; none when the fixture has no such line.
  const boost::json::object* pick(std::string_view on, const boost::json::object& message) {
    Line* last = nullptr;
    for (auto& line : lines_) {
      const auto* said = line.script.if_contains("on");
      if (!said || !said->is_string() || said->as_string() != on || !carries(message, line.script)) continue;
      if (!line.used) {
        line.used = true;
        return &line.script;
      }
      last = &line;
    }
    return last ? &last->script : nullptr;
  }

 private:
  struct Line {
    boost::json::object script;
    bool used = false;
  };

  static bool carries(const boost::json::object& message, const boost::json::object& script) {
    const auto* when = script.if_contains("when");
    if (!when || !when->is_object()) return true;
    for (const auto& [key, want] : when->as_object()) {
      const auto* got = message.if_contains(key);
      if (!got || *got != want) return false;
    }
    return true;
  }

  std::vector<Line> lines_;
};

}  // namespace corvane::e2e
