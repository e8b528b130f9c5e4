#pragma once
// What the host tells a device about its terminal sessions ("terminal" server message): the
// listing, the outcome of an open, size changes, ends and detachments, and the profile.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "CorvaneCore/Terminal/TerminalProfile.h"
#include "CorvaneCore/Terminal/TerminalWire.h"

namespace boost::json {
class object;
}  // namespace boost::json

namespace corvane {

// One session in a listing.
struct TerminalSessionInfo {
  TerminalSessionName session;
  std::string title;
  std::string cwd;
  TerminalSize size;
  // Devices attached, then "Mac" when a terminal window on the Mac is attached too.
  std::vector<std::string> attached;
  std::optional<std::string> token;

  // {"session", "title", "cwd", "cols", "rows", "attached"}, and "token" only when there is one.
  boost::json::object fields() const;
  bool operator==(const TerminalSessionInfo&) const = default;
};

// Why a device's attachment to a session ended.
struct TerminalDetachReason {
  enum Value : uint8_t { ended, replaced, disabled, restart };
  constexpr TerminalDetachReason(Value v = ended) : value(v) {}
  constexpr operator Value() const { return value; }
  static std::optional<TerminalDetachReason> fromRaw(std::string_view raw);
  std::string_view raw() const;
  Value value;
};

struct TerminalEvent {
  struct Sessions {
    std::optional<std::string> id;  // only in the answer to a "list" request
    std::string server;             // the tmux server's identity, empty when none
    std::vector<TerminalSessionInfo> items;
    bool operator==(const Sessions&) const = default;
  };
  struct Opened {
    std::string id;
    TerminalSessionName session;
    bool operator==(const Opened&) const = default;
  };
  struct OpenFailed {
    std::string id;
    std::string error;
    bool operator==(const OpenFailed&) const = default;
  };
  struct Resized {
    TerminalSessionName session;
    TerminalSize size;
    bool operator==(const Resized&) const = default;
  };
  struct Exited {
    TerminalSessionName session;
    bool operator==(const Exited&) const = default;
  };
  struct Detached {
    TerminalSessionName session;
    TerminalDetachReason reason;
    bool operator==(const Detached& o) const { return session == o.session && reason.value == o.reason.value; }
  };
  struct Profile {
    TerminalProfile profile;
    bool operator==(const Profile&) const = default;
  };

  std::variant<Sessions, Opened, OpenFailed, Resized, Exited, Detached, Profile> value;

  // The event's keys without "type"; a failed open is "kind" "opened" with "ok" false.
  boost::json::object fields() const;
  // `fields` with "type": "terminal" over them.
  boost::json::object encode() const;

  bool operator==(const TerminalEvent&) const = default;
};

}  // namespace corvane
