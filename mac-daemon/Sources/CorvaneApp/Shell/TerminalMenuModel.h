#pragma once
// The Terminal submenu as values, rebuilt at every opening from what the
// engine reports: not available, switched off in settings, or "New terminal
// session" followed by the sessions (name · title · who is attached) and
// "Close all sessions".
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

struct TerminalMenuEntry {
  enum class Action { none, newSession, show, closeAll };
  std::string title;
  bool separator = false;
  bool enabled = true;
  Action action = Action::none;
  // For `show`: the session's name.
  std::optional<std::string> session;
  bool operator==(const TerminalMenuEntry&) const = default;
};

// What the submenu reads of and asks from the current engine.
struct TerminalMenuEngine {
  struct Session {
    std::string name;
    std::string title;
    std::vector<std::string> attached;
  };
  bool available = false;
  std::vector<Session> sessions;
};

namespace TerminalMenuModel {
inline constexpr std::string_view notAvailable = "Terminal is not available in this build";
inline constexpr std::string_view switchedOff = "Turn on Terminal in Wendrel Host › Settings";
inline constexpr std::string_view newSession = "New terminal session";
inline constexpr std::string_view closeAll = "Close all sessions";
inline constexpr std::string_view nobody = "no one";

// `engine` is none while no engine runs; `enabled` is the owner's terminal switch.
std::vector<TerminalMenuEntry> entries(const std::optional<TerminalMenuEngine>& engine, bool enabled);
std::string sessionTitle(const TerminalMenuEngine::Session& session);
}  // namespace TerminalMenuModel

}  // namespace corvane
