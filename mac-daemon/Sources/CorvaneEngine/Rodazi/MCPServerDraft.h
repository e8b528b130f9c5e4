#pragma once
// The MCP servers of the instance as the settings manage them: the draft of a
// server being added (validated into the runtime's "rodazi-mcp" command, or a
// sentence saying what is missing), the remove, test and login commands, and
// the runtime's status file, which the host only reads.
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneEngine/Rodazi/RodaziInstance.h"

namespace corvane {

struct MCPServerDraft {
  enum class Transport { remote, local };
  static constexpr std::array<Transport, 2> transports{Transport::remote, Transport::local};
  static std::string_view rawValue(Transport transport);
  static std::string_view title(Transport transport);

  struct Validation {
    enum class Case { ready, incomplete };
    Case result;
    InstanceCommand command;  // ready: the command that adds the server
    std::string sentence;     // incomplete: what is missing
    bool operator==(const Validation&) const = default;
  };

  std::string name;
  Transport transport = Transport::remote;
  std::string url;        // the remote transport's address, as typed
  std::string command;    // the local transport's program, as typed
  std::string arguments;  // the local transport's arguments on one line

  // Name, then the fields of the chosen transport only; the first failing check decides.
  Validation validate() const;
  // Spaces and tabs part arguments; single or double quotes hold them together
  // and are dropped (no escapes; an empty pair is an empty argument).
  static std::vector<std::string> split(std::string_view line);

  static InstanceCommand removeCommand(std::string_view name);
  static InstanceCommand testCommand(std::string_view name);
  static InstanceCommand loginCommand(std::string_view name);

  bool operator==(const MCPServerDraft&) const = default;
};

struct MCPStatus {
  enum class State { up, connecting, down, off, unknown };
  static constexpr std::array<State, 5> states{State::up, State::connecting, State::down, State::off, State::unknown};
  static std::string_view rawValue(State state);
  static std::string_view title(State state);

  struct Server {
    std::string name;
    State state = State::unknown;  // a state text the host does not know reads as `unknown`
    std::optional<std::string> reason;
    std::optional<std::vector<std::string>> tools;
    bool operator==(const Server&) const = default;
  };

  std::optional<std::string> problem;
  std::vector<Server> servers;  // in the file's order

  // Nothing when the file is missing, unreadable or not of this form; logs nothing.
  static std::optional<MCPStatus> load(const std::filesystem::path& file);
  static std::optional<MCPStatus> parse(std::string_view text);
  // The first server of exactly that name.
  const Server* server(std::string_view named) const;

  bool operator==(const MCPStatus&) const = default;
};

}  // namespace corvane
