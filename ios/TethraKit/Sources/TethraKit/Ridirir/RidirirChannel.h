#pragma once
// The coding sessions' channel to the Mac: request ids, request messages, the
// four reply tables with their readers, the setup state the Mac pushes, the
// change notices and the session events.
#include <boost/json/object.hpp>

#include <cstdint>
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
  friend bool operator==(const RidirirSession&, const RidirirSession&) = default;
};

// One page of a session's messages. The messages are kept as the Mac wrote
// them (those with an integer "index"); the session book reads their blocks.
struct RidirirPage {
  std::string session;
  int64_t total = 0;
  int64_t start = 0;
  std::vector<boost::json::object> messages;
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

// One event of a coding session: its "kind" and the rest of the message.
struct RidirirEvent {
  std::string kind;
  boost::json::object fields;
  // Needs a known "kind": started, delta, message, pending, answered, result, failed, done, notice.
  static std::optional<RidirirEvent> fromJson(const boost::json::object& message);
  friend bool operator==(const RidirirEvent&, const RidirirEvent&) = default;
};

class RidirirChannel {
 public:
  RidirirChannel();
  FindReplies<RidirirSetup> setups;
  FindReplies<std::vector<RidirirSession>> lists;
  FindReplies<RidirirPage> pages;
  FindReplies<RidirirAck> acks;

  // "ridirir-", the milliseconds since 1970, "-" and the raised counter.
  std::string nextId(int64_t nowMs);
  // {"type": "ridirir", "action"} over the fields, and "id" last when given.
  static boost::json::object request(const std::optional<std::string>& id, std::string_view action,
                                     boost::json::object fields);
  static boost::json::object openFields(const std::string& session, std::optional<int64_t> before,
                                        std::optional<int64_t> limit);
  // An answer with a text "id" goes to the table waiting for it and yields
  // nothing; a "kind" "setup" message without one yields the setup state.
  std::optional<RidirirSetup> receive(const boost::json::object& message);
  void failAll(const FindError& error);

 private:
  int64_t serial_ = 0;
};

}  // namespace tethra
