#include "TethraKit/Files/FindPaths.h"

namespace tethra {

FindHistory FindHistory::visiting(const std::string& from) const {
  FindHistory next{back, {}};
  next.back.push_back(from);
  return next;
}

std::optional<std::pair<FindHistory, std::string>> FindHistory::goingBack(const std::string& from) const {
  if (back.empty()) return std::nullopt;
  FindHistory next = *this;
  auto target = next.back.back();
  next.back.pop_back();
  next.forward.push_back(from);
  return std::pair{std::move(next), std::move(target)};
}

std::optional<std::pair<FindHistory, std::string>> FindHistory::goingForward(const std::string& from) const {
  if (forward.empty()) return std::nullopt;
  FindHistory next = *this;
  auto target = next.forward.back();
  next.forward.pop_back();
  next.back.push_back(from);
  return std::pair{std::move(next), std::move(target)};
}

std::string FindPaths::absolute(std::string_view path) const {
  if (home && (path == "~" || path.starts_with("~/"))) return *home + std::string(path.substr(1));
  return std::string(path);
}

std::string FindPaths::normal(std::string_view path) const {
  auto out = absolute(path);
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

bool FindPaths::same(std::string_view a, std::string_view b) const { return normal(a) == normal(b); }

bool FindPaths::isAncestor(std::string_view ancestor, std::string_view of) const {
  const auto na = normal(ancestor);
  const auto nb = normal(of);
  if (na == nb) return false;
  const auto prefix = na == "/" ? na : na + "/";
  return nb.starts_with(prefix);
}

std::vector<std::string> FindPaths::movable(const std::vector<std::string>& paths, std::string_view to) const {
  const auto nd = normal(to);
  std::vector<std::string> out;
  for (const auto& p : paths) {
    const auto np = normal(p);
    if (np == nd || nd.starts_with(np + "/")) continue;
    const auto slash = np.rfind('/');
    const auto parent = slash == std::string::npos ? std::string() : slash == 0 ? std::string("/") : np.substr(0, slash);
    if (parent == nd) continue;
    out.push_back(p);
  }
  return out;
}

FindPaths FindPaths::learning(std::string_view requested, std::string_view answered) const {
  if (!requested.starts_with("~") || !answered.starts_with("/")) return *this;
  const auto tail = requested.substr(1);
  if (!answered.ends_with(tail)) return *this;
  const auto candidate = answered.substr(0, answered.size() - tail.size());
  if (candidate.empty()) return *this;
  return FindPaths{std::string(candidate)};
}

std::string FindPaths::volume(std::string_view path) const {
  const auto expanded = absolute(path);
  std::vector<std::string_view> parts;
  std::string_view rest = expanded;
  while (!rest.empty()) {
    auto slash = rest.find('/');
    auto part = rest.substr(0, slash);
    if (!part.empty()) parts.push_back(part);
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  if (expanded.starts_with("/Volumes/") && parts.size() >= 2) return "/Volumes/" + std::string(parts[1]);
  return "/";
}

}  // namespace tethra
