#pragma once
// The terminal sessions' channel to the Mac: request ids, the request and
// acknowledgement messages, the three reply tables with their readers,
// whether the Mac offers terminals, and the events it sends.
#include <boost/json/object.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "TethraKit/Files/FindReplies.h"

namespace tethra {

enum class TerminalHostState { unsupported, off, on };
namespace TerminalHostStates {
// From "terminal" of an "auth_ok": absent is unsupported, false off, true on.
TerminalHostState fromAuthOk(const boost::json::object& message);
}  // namespace TerminalHostStates

enum class TerminalLifecycle { away, back, reconnected };

// How far the device has taken one session's output.
struct TerminalAck {
  uint32_t generation = 0;
  uint64_t offset = 0;
  friend bool operator==(const TerminalAck&, const TerminalAck&) = default;
};

// One session of a listing.
struct TerminalSessionItem {
  std::string name;  // the wire's "session"
  std::string title;
  std::string cwd;
  int64_t cols = 0;
  int64_t rows = 0;
  std::vector<std::string> attached;
  std::optional<std::string> token;
  // Needs a text "session" and integers "cols" and "rows".
  static std::optional<TerminalSessionItem> fromJson(const boost::json::object& item);
  friend bool operator==(const TerminalSessionItem&, const TerminalSessionItem&) = default;
};

struct TerminalListing {
  std::string server;
  std::vector<TerminalSessionItem> items;
  // Needs a text "server" and an "items" list of objects; items that do not read are skipped.
  static std::optional<TerminalListing> fromJson(const boost::json::object& message);
  friend bool operator==(const TerminalListing&, const TerminalListing&) = default;
};

// One event of the Mac's terminals (sessions, profile, resized, exited, detached).
struct TerminalHostEvent {
  std::string event;
  boost::json::object fields;
  // Needs a known "kind" word; a "sessions" message with an "id" is an answer, not an event.
  static std::optional<TerminalHostEvent> fromJson(const boost::json::object& message);
  friend bool operator==(const TerminalHostEvent&, const TerminalHostEvent&) = default;
};

namespace TerminalWire {
// {"type": "terminal", "action"} over the fields, and "id" when given.
boost::json::object request(const std::optional<std::string>& id, std::string_view action, boost::json::object fields);
// {"type": "terminal", "action": "ack", "acks": {session: [generation, offset]}}.
boost::json::object ack(const std::map<std::string, TerminalAck>& acks);
std::optional<TerminalHostEvent> event(const boost::json::object& message);
// "ok" true with a text "session": that name; "ok" true without it: malformed;
// otherwise refused with the "error" text as it is, or the default refusal.
std::variant<std::string, FindError> opened(const boost::json::object& answer);
}  // namespace TerminalWire

namespace TerminalEnableWire {
inline constexpr std::chrono::seconds timeout{30};
// The flag "on" of a "terminal_state" message.
std::optional<bool> state(const boost::json::object& message);
// "on" true: true; "on" false: a refusal; no flag: malformed.
std::variant<bool, FindError> enabled(const boost::json::object& answer);
}  // namespace TerminalEnableWire

class TerminalChannel {
 public:
  TerminalChannel();
  FindReplies<TerminalListing> lists;
  FindReplies<std::string> opens;
  FindReplies<bool> enables;

  // "terminal-", the milliseconds since 1970, "-" and the raised counter.
  std::string nextId(int64_t nowMs);
  // An answer with a text "id" goes to `lists` or `opens` and yields nothing;
  // any other message is read as an event. Enable answers come as "terminal_state".
  std::optional<TerminalHostEvent> receive(const boost::json::object& message);
  void failAll(const FindError& error);

 private:
  int64_t serial_ = 0;
};

}  // namespace tethra
