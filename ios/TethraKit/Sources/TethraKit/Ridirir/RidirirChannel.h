#pragma once
// The coding sessions' channel to the Mac: the reply tables of its requests,
// the setup state the Mac reports, the change notices and the session events.
#include <boost/json/object.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "TethraKit/Files/FindReplies.h"

namespace tethra {

struct RidirirSetup {
  enum class Kind { installing, failed, missing, ready };
  Kind kind = Kind::missing;
  std::optional<std::string> detail;  // the stage while installing, the text when failed
  // Reads "state" ("installing" with "stage", "failed" with "error", "missing", "ready").
  static std::optional<RidirirSetup> fromJson(const boost::json::object& message);
  friend bool operator==(const RidirirSetup&, const RidirirSetup&) = default;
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

// An answer of the Mac to a coding-session request, as sent.
struct RidirirAnswer {
  boost::json::object fields;
  friend bool operator==(const RidirirAnswer&, const RidirirAnswer&) = default;
};

class RidirirChannel {
 public:
  RidirirChannel();
  FindReplies<RidirirSetup> setup;
  FindReplies<RidirirAnswer> sessions;
  FindReplies<RidirirAnswer> page;
  FindReplies<RidirirAnswer> ack;

  // An answer with a text "id" goes to the table waiting for it and yields
  // nothing; a "kind" "setup" message without one yields the setup state.
  std::optional<RidirirSetup> receive(const boost::json::object& message);
  void failAll(const FindError& error);
};

}  // namespace tethra
