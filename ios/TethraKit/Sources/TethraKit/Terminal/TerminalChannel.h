#pragma once
// The terminal sessions' channel to the Mac: request ids, the request and
// acknowledgement messages, the three reply tables with their readers,
// whether the Mac offers terminals, and the events it sends. Every reader
// takes one decoded message and yields nothing when a required key is
// missing or of another type; none throws or logs.
#include <boost/json/object.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "CorvaneCore/Terminal/TerminalWire.h"
#include "TethraKit/Files/FindReplies.h"

namespace tethra {

enum class TerminalHostState { unsupported, off, on };
namespace TerminalHostStates {
// From "terminal" of an "auth_ok": absent is unsupported, false off, true on.
TerminalHostState fromAuthOk(const boost::json::object& message);
}  // namespace TerminalHostStates

enum class TerminalLifecycle { away, back, reconnected };

// How far the device has taken one session's output: the host's own record.
using TerminalAck = corvane::TerminalAck;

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

enum class TerminalDetachReason { ended, replaced, disabled, restart };
namespace TerminalDetachReasons {
// The exact, case-sensitive words "ended", "replaced", "disabled", "restart".
std::optional<TerminalDetachReason> fromRaw(std::string_view word);
std::string_view raw(TerminalDetachReason reason);
}  // namespace TerminalDetachReasons

struct TerminalColor {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
  uint8_t alpha = 0;
  // "#" and exactly eight hexadecimal digits: red, green, blue, alpha.
  static std::optional<TerminalColor> fromHex(std::string_view text);
  friend bool operator==(const TerminalColor&, const TerminalColor&) = default;
};

// The Mac's Terminal profile as the device's terminal views apply it.
struct TerminalAppearance {
  enum class Cursor { block, underline, bar };
  std::string name;
  std::string fontName;
  double fontSize = 0;
  TerminalColor foreground;
  TerminalColor bold;
  TerminalColor background;
  TerminalColor cursorColor;
  TerminalColor selection;
  Cursor cursor = Cursor::block;
  bool blink = false;
  std::vector<TerminalColor> ansi;
  std::string user;
  // Needs "font", a number "size", and colours "foreground" and "background";
  // bold, cursor colour and selection fall back to the foreground, an unknown
  // cursor word to a block, and palette entries that do not read are left out.
  static std::optional<TerminalAppearance> fromJson(const boost::json::object& message);
  static std::optional<Cursor> cursorFromRaw(std::string_view word);
  friend bool operator==(const TerminalAppearance&, const TerminalAppearance&) = default;
};

// One push of the Mac's terminals.
struct TerminalHostEvent {
  struct Sessions {
    TerminalListing listing;
    friend bool operator==(const Sessions&, const Sessions&) = default;
  };
  struct Profile {
    TerminalAppearance appearance;
    friend bool operator==(const Profile&, const Profile&) = default;
  };
  struct Resized {
    std::string session;
    int64_t cols = 0;
    int64_t rows = 0;
    friend bool operator==(const Resized&, const Resized&) = default;
  };
  struct Exited {
    std::string session;
    friend bool operator==(const Exited&, const Exited&) = default;
  };
  struct Detached {
    std::string session;
    TerminalDetachReason reason = TerminalDetachReason::ended;
    friend bool operator==(const Detached&, const Detached&) = default;
  };
  std::variant<Sessions, Profile, Resized, Exited, Detached> value;

  // The push's "kind" word.
  std::string_view kind() const;
  friend bool operator==(const TerminalHostEvent&, const TerminalHostEvent&) = default;
};

namespace TerminalWire {
// {"type": "terminal", "action"} over the fields, and "id" when given.
boost::json::object request(const std::optional<std::string>& id, std::string_view action, boost::json::object fields);
// {"type": "terminal", "action": "ack", "acks": {session: [generation, offset]}}.
boost::json::object ack(const std::map<std::string, TerminalAck>& acks);
// By "kind"; a "sessions" message with any "id" key is an answer, not a push.
std::optional<TerminalHostEvent> event(const boost::json::object& message);
// "ok" true with a text "session": that name; "ok" true without it: malformed;
// otherwise refused with the "error" text as it is, or the default refusal.
std::variant<std::string, FindError> opened(const boost::json::object& answer);
}  // namespace TerminalWire

// One point of the sheet that offers to turn the Mac's terminal on.
struct TerminalEnablePoint {
  std::string_view symbol;
  std::string_view title;
  std::string_view text;
  friend bool operator==(const TerminalEnablePoint&, const TerminalEnablePoint&) = default;
};

namespace TerminalEnableWire {
inline constexpr std::string_view requestType = "terminal_enable";
inline constexpr std::string_view stateType = "terminal_state";
inline constexpr std::chrono::seconds timeout{30};
inline constexpr std::string_view title = "Turn On Terminal";
inline constexpr std::string_view turnOn = "Turn On Terminal";
inline constexpr std::string_view notNow = "Not Now";
inline constexpr std::string_view offTitle = "Terminal Is Off";
inline constexpr std::string_view offText = "Turn it on to use your Mac's Terminal here.";
inline constexpr std::array<TerminalEnablePoint, 3> points{{
    {"apple.terminal", "Your Mac's real Terminal",
     "This isn't video. It's the Terminal on your Mac, running over the same encrypted connection as everything "
     "else."},
    {"hand.raised", "You decide",
     "Nothing changes until you turn it on, and you can turn it off anytime in Wendrel Host › Settings on your "
     "Mac."},
    {"lock", "Only you", "Only you can open it, from the devices paired to your account."},
}};
// {"type": "terminal_enable", "id": id} and nothing else.
boost::json::object request(const std::string& id);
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
