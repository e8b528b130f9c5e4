#pragma once
// Records of the Mac's assistant as a device receives them: the windows it
// works in, its pointer, its setup on the Mac, and the reply tables of its
// files and shelved files. Readers yield nothing for a malformed object.
#include <boost/json/object.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "CorvaneCore/Records/AgentWire.h"
#include "TethraKit/Assistant/AgentCard.h"
#include "TethraKit/Files/FindReplies.h"
#include "platform/Geometry.h"

namespace tethra {

struct AgentWindow {
  int64_t tab = 0;  // also the window's identity in lists
  int64_t windowId = 0;
  std::string app;
  std::string title;
  int64_t width = 0;
  int64_t height = 0;

  int64_t id() const { return tab; }
  // Width over height; 1.6 when either is not above 0.
  double aspect() const;
  // The "items" of an "agent_windows", in order; an item without whole-number
  // "tab" and "windowId" is left out. Nothing when "items" is not a list of objects.
  static std::optional<std::vector<AgentWindow>> list(const boost::json::object& message);
  friend bool operator==(const AgentWindow&, const AgentWindow&) = default;
};

struct AgentPointer {
  using Action = corvane::AgentPointerAction;
  using Facing = corvane::PointerFacingSide;

  int64_t tab = 0;
  double x = 0;  // 0..1 of the tab picture's width
  double y = 0;  // 0..1 of its height
  Action action = Action::move;
  int64_t serial = 0;
  int64_t glideMs = 0;
  Facing facing = Facing::left;

  // Needs "type" "agent_pointer", a whole-number "tab", numbers "x" and "y"
  // (clamped into 0..1, NaN to 0) and a known "action".
  static std::optional<AgentPointer> fromJson(const boost::json::object& message, int64_t serial);
  platform::Point point(const platform::Rect& in) const { return {in.x + in.width * x, in.y + in.height * y}; }
  bool isHeld() const { return action == Action::down || action == Action::drag; }
  static double progress(Facing f) { return f == Facing::right ? 1.0 : 0.0; }
  // "left" or "right", exact and case-sensitive.
  static std::optional<Facing> facingFromRaw(std::string_view raw);
  friend bool operator==(const AgentPointer&, const AgentPointer&) = default;
};

// The Mac's assistant setup as its "rodazi_setup" message tells it.
struct RodaziSetup {
  enum class Rodazi { missing, installing, ready };
  bool account = false;  // the Mac holds the owner's account token
  Rodazi rodazi = Rodazi::missing;
  bool allowed = true;
  std::optional<std::string> accountId;
  std::optional<std::string> stage;
  bool away = false;  // access away from home is ready
  std::string cloud;  // the cloud service's address the Mac works with; empty when it has none
  std::string mac;    // the Mac's label, the label of tokens issued for it
  std::optional<std::string> modelProvider;
  std::optional<bool> macOrb;  // none when the Mac does not say
  // Needs "type" "rodazi_setup", a known "rodazi" word, a "cloud" that parses
  // as an address (or is empty) and a text "mac"; the other keys default.
  static std::optional<RodaziSetup> fromJson(const boost::json::object& message);
  static std::string_view rawValue(Rodazi r);
  // Unless the Mac has the account and the assistant is ready.
  bool needsSetup() const { return !(account && rodazi == Rodazi::ready); }
  friend bool operator==(const RodaziSetup&, const RodaziSetup&) = default;
};

struct AgentFileWords {
  static constexpr std::string_view couldNot = "The Mac could not send the file.";
  static constexpr std::string_view timedOut = "The Mac took too long to send the file.";
  static constexpr std::string_view malformed = "The Mac sent a file the app could not read.";
  static constexpr std::string_view taken = "This file is already being asked for.";
};
// Why a file fetch or a shelve failed.
using AgentFileError = ReplyError<AgentFileWords>;

// One received part of a file that the Mac offers under a file id.
struct AgentFile {
  // The length the file cache asks for in every part request.
  static constexpr int64_t partBytes = 4'194'304;
  std::string id;
  std::string name;
  std::optional<std::string> mime;
  int64_t size = 0;  // the whole file
  std::vector<uint8_t> data;
  int64_t offset = 0;
  // The part key of a "file" message: its "id", "#" and its "offset" (0 when absent).
  static std::optional<std::string> key(const boost::json::object& message);
  static std::string key(std::string_view id, int64_t offset);
  static std::variant<AgentFile, AgentFileError> reply(const boost::json::object& message);
  friend bool operator==(const AgentFile&, const AgentFile&) = default;
};

// Callers waiting for file parts, by part key: overlapping fetches of one part
// share one request and its answer.
class AgentFileReplies : public ReplyWaiters<AgentFile, AgentFileError> {
 public:
  AgentFileReplies() : ReplyWaiters(&AgentFile::reply, true) {}
  // Offers one "file" message to the callers of its part.
  bool resolve(const boost::json::object& message);
};

// Callers waiting for a shelved copy of a Mac item, by request id.
class ShelfReplies : public ReplyWaiters<AgentCard, AgentFileError> {
 public:
  ShelfReplies();
  // "shelve-" and the milliseconds since 1970. A second shelve started in the
  // same millisecond as one still waiting is refused at once ("already being
  // asked for"); the first keeps waiting.
  static std::string nextId(int64_t nowMs);
  static bool isShelfId(std::string_view id) { return id.starts_with("shelve-"); }
};

}  // namespace tethra
