#pragma once
// The terminal sessions' channel to the Mac: the reply tables of its
// requests, whether the Mac offers terminals, and the events it sends.
#include <boost/json/object.hpp>

#include <optional>
#include <string>

#include "TethraKit/Files/FindReplies.h"

namespace tethra {

enum class TerminalHostState { unsupported, off, on };
namespace TerminalHostStates {
// From "terminal" of an "auth_ok": absent is unsupported, false off, true on.
TerminalHostState fromAuthOk(const boost::json::object& message);
}  // namespace TerminalHostStates

enum class TerminalLifecycle { away, back, reconnected };

// One event of the Mac's terminals (sessions, profile, resized, exited, detached).
struct TerminalHostEvent {
  std::string event;
  boost::json::object fields;
  // Needs a known "kind" word.
  static std::optional<TerminalHostEvent> fromJson(const boost::json::object& message);
  friend bool operator==(const TerminalHostEvent&, const TerminalHostEvent&) = default;
};

struct TerminalAnswer {
  boost::json::object fields;
  friend bool operator==(const TerminalAnswer&, const TerminalAnswer&) = default;
};

class TerminalChannel {
 public:
  TerminalChannel();
  FindReplies<TerminalAnswer> listing;
  FindReplies<TerminalAnswer> texts;
  FindReplies<TerminalAnswer> answers;

  // An answer with a text "id" goes to its table and yields nothing; any
  // other message is read as an event.
  std::optional<TerminalHostEvent> receive(const boost::json::object& message);
  void failAll(const FindError& error);
};

}  // namespace tethra
