#include "CorvaneApp/Shell/TerminalMenuModel.h"

namespace corvane::TerminalMenuModel {

std::string sessionTitle(const TerminalMenuEngine::Session& session) {
  std::string names;
  for (const auto& name : session.attached) {
    if (!names.empty()) names += ", ";
    names += name;
  }
  if (names.empty()) names = nobody;
  return session.name + " · " + session.title + " · " + names;
}

std::vector<TerminalMenuEntry> entries(const std::optional<TerminalMenuEngine>& engine, bool enabled) {
  auto line = [](std::string_view title, bool on, TerminalMenuEntry::Action action) {
    return TerminalMenuEntry{.title = std::string(title), .separator = false, .enabled = on, .action = action,
                             .session = std::nullopt};
  };
  const TerminalMenuEntry separator{.title = {}, .separator = true, .enabled = false,
                                    .action = TerminalMenuEntry::Action::none, .session = std::nullopt};
  if (!engine || !engine->available) return {line(notAvailable, false, TerminalMenuEntry::Action::none)};
  if (!enabled) return {line(switchedOff, false, TerminalMenuEntry::Action::none)};
  std::vector<TerminalMenuEntry> out{line(newSession, true, TerminalMenuEntry::Action::newSession)};
  if (engine->sessions.empty()) return out;
  out.push_back(separator);
  for (const auto& session : engine->sessions) {
    auto entry = line(sessionTitle(session), true, TerminalMenuEntry::Action::show);
    entry.session = session.name;
    out.push_back(std::move(entry));
  }
  out.push_back(separator);
  out.push_back(line(closeAll, true, TerminalMenuEntry::Action::closeAll));
  return out;
}

}  // namespace corvane::TerminalMenuModel
