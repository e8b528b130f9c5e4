#include "TethraKit/Ridirir/RidirirToolSummary.h"

#include <algorithm>

namespace tethra {

namespace ridirir_tool_summary_detail {
std::optional<std::string> value(const RidirirInput& input, const char* key) {
  auto it = input.find(key);
  if (it == input.end()) return std::nullopt;
  return it->second;
}
std::optional<std::string> nonEmpty(const RidirirInput& input, const char* key) {
  auto v = value(input, key);
  if (v && v->empty()) return std::nullopt;
  return v;
}
// The last component of "file_path", a trailing slash ignored.
std::optional<std::string> fileName(const RidirirInput& input) {
  auto path = value(input, "file_path");
  if (!path) return std::nullopt;
  std::string_view p = *path;
  while (!p.empty() && p.back() == '/') p.remove_suffix(1);
  const auto slash = p.rfind('/');
  if (slash != std::string_view::npos) p.remove_prefix(slash + 1);
  if (p.empty()) return std::nullopt;
  return std::string(p);
}
std::string spaced(std::string text) {
  std::replace(text.begin(), text.end(), '_', ' ');
  std::replace(text.begin(), text.end(), '-', ' ');
  return text;
}
std::vector<std::string> splitOnDoubleUnderscore(const std::string& name) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  while (true) {
    const auto at = name.find("__", from);
    if (at == std::string::npos) {
      parts.push_back(name.substr(from));
      return parts;
    }
    parts.push_back(name.substr(from, at - from));
    from = at + 2;
  }
}
}  // namespace ridirir_tool_summary_detail

namespace rtsd = ridirir_tool_summary_detail;

const std::set<std::string>& RidirirToolSummary::hidden() {
  static const std::set<std::string> keys{"description", "replace_all", "timeout", "run_in_background",
                                          "dangerouslyDisableSandbox"};
  return keys;
}

RidirirToolSummary RidirirToolSummary::of(const std::string& name, const RidirirInput& input) {
  using rtsd::nonEmpty;
  using rtsd::value;
  auto contentOf = [&](const char* key) -> std::optional<Detail> {
    if (auto v = value(input, key)) return Content{*v};
    return std::nullopt;
  };
  if (name == "Bash") {
    std::optional<Detail> detail;
    if (auto command = value(input, "command")) detail = Command{*command};
    return {"terminal", value(input, "description").value_or("Ran a command"), std::nullopt, detail};
  }
  if (name == "Read") return {"doc.text", "Read", rtsd::fileName(input), std::nullopt};
  if (name == "Edit" || name == "MultiEdit") {
    std::optional<Detail> detail;
    if (auto old = value(input, "old_string")) detail = Diff{*old, value(input, "new_string").value_or("")};
    return {"pencil", "Edited", rtsd::fileName(input), detail};
  }
  if (name == "Write") return {"square.and.pencil", "Wrote", rtsd::fileName(input), contentOf("content")};
  if (name == "Grep") return {"magnifyingglass", "Searched", nonEmpty(input, "pattern"), std::nullopt};
  if (name == "Glob") return {"magnifyingglass", "Looked for files", nonEmpty(input, "pattern"), std::nullopt};
  if (name == "WebFetch") return {"globe", "Read a page", nonEmpty(input, "url"), std::nullopt};
  if (name == "WebSearch") return {"globe", "Searched the web", nonEmpty(input, "query"), std::nullopt};
  if (name == "Agent" || name == "Task")
    return {"person.2", value(input, "description").value_or("Asked an agent"), std::nullopt, contentOf("prompt")};
  if (name == "TodoWrite") return {"checklist", "Updated the plan", std::nullopt, std::nullopt};
  if (name == "AskUserQuestion") return {"questionmark.bubble", "Asked a question", std::nullopt, std::nullopt};
  return other(name, input);
}

RidirirToolSummary RidirirToolSummary::other(const std::string& name, const RidirirInput& input) {
  RidirirToolSummary summary;
  const auto parts = rtsd::splitOnDoubleUnderscore(name);
  if (parts.size() >= 3 && parts[0] == "mcp") {
    std::string title;
    for (std::size_t i = 2; i < parts.size(); ++i) title += (i > 2 ? " " : "") + parts[i];
    summary.title = rtsd::spaced(std::move(title));
    auto server = rtsd::spaced(parts[1]);
    if (!server.empty()) summary.subject = std::move(server);
    summary.symbol = "puzzlepiece.extension";
  } else {
    summary.title = name;
    summary.symbol = "wrench.and.screwdriver";
  }
  // The input map keeps its keys in byte order, which for UTF-8 is code-point order.
  Fields fields;
  for (const auto& [key, v] : input)
    if (!hidden().contains(key)) fields.pairs.emplace_back(key, v);
  if (!fields.pairs.empty()) summary.detail = std::move(fields);
  return summary;
}

}  // namespace tethra
