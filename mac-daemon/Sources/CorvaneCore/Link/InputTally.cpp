#include "CorvaneCore/Link/InputTally.h"

namespace corvane {

namespace {
void bump(std::map<std::string, int64_t, std::less<>>& m, std::string_view key) {
  auto it = m.find(key);
  if (it == m.end()) {
    m.emplace(std::string(key), 1);
  } else {
    ++it->second;
  }
}

std::string list(const std::map<std::string, int64_t, std::less<>>& m) {
  if (m.empty()) return "nada";
  std::string out;
  for (const auto& [k, n] : m) {
    if (!out.empty()) out += ", ";
    out += k + " " + std::to_string(n);
  }
  return out;
}
}  // namespace

InputTally InputTally::adding(std::string_view kind, bool byOwner, std::optional<std::string_view> origin) const {
  InputTally t = *this;
  if (byOwner) {
    if (origin) bump(t.origins, *origin);
    bump(t.owner, kind);
  } else {
    bump(t.host, kind);
  }
  return t;
}

std::optional<std::string> InputTally::summary() const {
  if (owner.empty() && host.empty()) return std::nullopt;
  std::string line = "vigia · dono: " + list(owner);
  if (!origins.empty()) line += " · origem: " + list(origins);
  line += " · host: " + list(host);
  return line;
}

}  // namespace corvane
