#pragma once
// The Mac's coding sessions as the device reads them: the install state, the
// session list with its filing, pages of messages made of typed blocks, the
// acknowledgement of a sent message, approvals and questions that wait for the
// owner, and the live events of a turn. Each record has the reader that builds
// it from one JSON object; readers never throw and never log. A key counts
// only with the expected JSON type (booleans are never numbers), and a list
// that should hold objects and holds anything else is absent as a whole.
#include <boost/json/object.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "CorvaneCore/HostClock.h"
#include "TethraKit/Files/FindReplies.h"

namespace tethra {

struct RidirirSetup {
  enum class Kind { installing, failed, missing, ready };
  Kind kind = Kind::missing;
  std::optional<std::string> detail;  // the stage while installing (maybe empty), the reason when failed
  // Reads "state": "installing" with "stage" (default empty), "failed" with "error"
  // (default "The Mac could not do that."), "missing", "ready"; nothing for any other.
  static std::optional<RidirirSetup> fromJson(const boost::json::object& message);
  // The answer to a setup or install request: "ok" true and a state that reads.
  static std::variant<RidirirSetup, FindError> reply(const boost::json::object& answer);
  friend bool operator==(const RidirirSetup&, const RidirirSetup&) = default;
};

// A named group of sessions, and where the Mac files a session.
struct RidirirGroup {
  std::string id;
  std::string name;
  int64_t order = 0;
  bool collapsed = false;
  // An object with a non-empty text "id".
  static std::optional<RidirirGroup> fromJson(const boost::json::value& value);
  friend bool operator==(const RidirirGroup&, const RidirirGroup&) = default;
};
struct RidirirFiling {
  std::optional<RidirirGroup> group;
  bool pinned = false;
  bool archived = false;
  static RidirirFiling fromJson(const boost::json::object& session);
  friend bool operator==(const RidirirFiling&, const RidirirFiling&) = default;
};

// One coding session as the session list shows it.
struct RidirirSession {
  enum class Live { idle, busy };
  static constexpr std::string_view draftId = "draft";
  std::string id;
  std::string title;
  std::optional<std::string> cwd;
  std::string project;
  std::optional<std::string> branch;
  corvane::HostClock::WallTime modified{};
  std::optional<Live> live;
  bool owned = false;
  RidirirFiling filing;
  bool bell = false;
  // Needs a non-empty text "id"; "modified" counts milliseconds since 1970.
  static std::optional<RidirirSession> fromJson(const boost::json::object& item);
  // "ok" true with an "items" list of objects: the sessions that read.
  static std::variant<std::vector<RidirirSession>, FindError> reply(const boost::json::object& answer);
  static std::optional<Live> liveFrom(const boost::json::object& object);

  // A copy under `newId`, owned, with the empty filing and no bell.
  RidirirSession renamed(std::string newId, std::optional<std::string> newTitle) const;
  RidirirSession withLive(std::optional<Live> value) const;
  RidirirSession withBell(bool value) const;
  // Running on the Mac in a session this device did not start.
  bool isOpenOnMac() const { return !owned && live.has_value(); }
  bool isDraft() const { return id == draftId; }
  // The placeholder of a session about to be started in `cwd`.
  static RidirirSession draft(std::string cwd, std::string project, corvane::HostClock::WallTime now);
  friend bool operator==(const RidirirSession&, const RidirirSession&) = default;
};

using RidirirInput = std::map<std::string, std::string>;

// One block of a message. `text` holds the text of text, thinking, meta and
// result blocks; `call` the call id of tool and result blocks.
struct RidirirBlock {
  enum class Kind { text, thinking, tool, result, meta, image };
  Kind kind = Kind::text;
  std::string text;
  std::string call;
  std::string name;    // tool
  RidirirInput input;  // tool
  bool error = false;  // result

  static RidirirBlock plain(std::string text) { return {Kind::text, std::move(text), {}, {}, {}, false}; }
  static std::optional<RidirirBlock> fromJson(const boost::json::object& block);
  // An object's entries as texts: texts unchanged, numbers in decimal,
  // booleans "1" or "0", lists and objects as compact JSON with the keys of
  // every object sorted, null as "null". Anything but an object gives nothing.
  static RidirirInput flatten(const boost::json::value* value);
  friend bool operator==(const RidirirBlock&, const RidirirBlock&) = default;
};

struct RidirirMessage {
  enum class Role { user, assistant };
  int64_t index = -1;  // -1: arrived live, without a position
  Role role = Role::user;
  std::vector<RidirirBlock> blocks;  // never empty
  std::string uuid;

  // Needs an integer "index" or `fallback`, a known "role" and one block that reads.
  static std::optional<RidirirMessage> fromJson(const boost::json::object& message, std::optional<int64_t> fallback);
  RidirirMessage at(int64_t position) const;
  bool hasText() const;
  // Holds a block that is neither a result nor a meta entry.
  bool isVisible() const;
  friend bool operator==(const RidirirMessage&, const RidirirMessage&) = default;
};

struct RidirirResult {
  std::string text;
  bool error = false;
  friend bool operator==(const RidirirResult&, const RidirirResult&) = default;
};
struct RidirirResults {
  // Every result block with a call id, a later one replacing an earlier one.
  static std::map<std::string, RidirirResult> byCall(const std::vector<RidirirMessage>& messages);
};

// One page of a session's messages; items without their own "index" are left out.
struct RidirirPage {
  std::string session;
  int64_t total = 0;
  int64_t start = 0;
  std::vector<RidirirMessage> messages;
  std::optional<RidirirSession::Live> live;
  // "ok" true with a text "session" and integers "total" and "start".
  static std::variant<RidirirPage, FindError> reply(const boost::json::object& answer);
  friend bool operator==(const RidirirPage&, const RidirirPage&) = default;
};

// The answer to a say, answer, stop, mode, fork, post or notify request.
struct RidirirAck {
  std::optional<std::string> session;
  std::optional<std::string> turn;
  // "ok" true: the optional "session" and "turn"; anything else a refusal.
  static std::variant<RidirirAck, FindError> reply(const boost::json::object& answer);
  friend bool operator==(const RidirirAck&, const RidirirAck&) = default;
};

struct RidirirChange {
  std::string session;
  int64_t serial = 1;
  friend bool operator==(const RidirirChange&, const RidirirChange&) = default;
};

struct RidirirQuestion {
  struct Option {
    std::string label;
    std::string detail;
    friend bool operator==(const Option&, const Option&) = default;
  };
  std::string question;
  std::string header;
  std::vector<Option> options;
  bool multiSelect = false;
  static std::optional<RidirirQuestion> fromJson(const boost::json::object& question);
  friend bool operator==(const RidirirQuestion&, const RidirirQuestion&) = default;
};

// Something in a running turn that waits for the owner: a tool to approve, or questions.
struct RidirirPending {
  struct Approval {
    std::string tool;
    RidirirInput input;
    bool remember = false;
    friend bool operator==(const Approval&, const Approval&) = default;
  };
  using Questions = std::vector<RidirirQuestion>;
  std::string id;  // the request id the answer quotes
  std::string session;
  std::variant<Approval, Questions> kind;
  bool isApproval() const { return std::holds_alternative<Approval>(kind); }
  friend bool operator==(const RidirirPending&, const RidirirPending&) = default;
};

// One live event of a session.
struct RidirirEvent {
  struct Started {
    std::string session;
    std::optional<std::string> turn;
    friend bool operator==(const Started&, const Started&) = default;
  };
  struct Delta {
    std::string session;
    std::string text;
    friend bool operator==(const Delta&, const Delta&) = default;
  };
  struct Message {
    std::string session;
    RidirirMessage message;
    friend bool operator==(const Message&, const Message&) = default;
  };
  struct Answered {
    std::string session;
    std::string request;
    friend bool operator==(const Answered&, const Answered&) = default;
  };
  struct Result {
    std::string session;
    bool ok = true;
    std::string text;
    friend bool operator==(const Result&, const Result&) = default;
  };
  struct Failed {
    std::optional<std::string> session;
    std::optional<std::string> turn;
    std::string text;
    friend bool operator==(const Failed&, const Failed&) = default;
  };
  struct Done {
    std::optional<std::string> session;
    std::optional<std::string> turn;
    friend bool operator==(const Done&, const Done&) = default;
  };
  struct Notice {
    std::string session;
    std::string title;
    std::string text;
    friend bool operator==(const Notice&, const Notice&) = default;
  };
  using Value = std::variant<Started, Delta, Message, RidirirPending, Answered, Result, Failed, Done, Notice>;
  Value value;

  // Reads "kind": started, delta, message, approval, question, answered, result, error, done, notice.
  static std::optional<RidirirEvent> fromJson(const boost::json::object& message);
  template <class T>
  const T* as() const {
    return std::get_if<T>(&value);
  }
  friend bool operator==(const RidirirEvent&, const RidirirEvent&) = default;
};

}  // namespace tethra
