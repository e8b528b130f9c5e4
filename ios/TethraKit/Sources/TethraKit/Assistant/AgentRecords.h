#pragma once
// Records of the Mac's assistant as a device receives them: the windows it
// works in, its pointer, its setup on the Mac, and the reply tables of its
// files and shelved files. Readers yield nothing for a malformed object.
#include <boost/json/object.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/Records/AgentWire.h"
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

// Why an assistant file request failed; the same cases as the browser's.
using AgentFileError = FindError;

// One part of a file the assistant shares.
struct AgentFilePart {
  std::string name;
  std::string mime;
  int64_t size = 0;
  int64_t offset = 0;
  std::string data;  // Base64 as sent
  static std::optional<AgentFilePart> fromJson(const boost::json::object& message);
  friend bool operator==(const AgentFilePart&, const AgentFilePart&) = default;
};

class AgentFileReplies : public ReplyTable<AgentFilePart, AgentFileError> {
 public:
  AgentFileReplies() : ReplyTable([](const boost::json::object& m) { return AgentFilePart::fromJson(m); }) {}
};

// The card of a shelved file.
struct ShelfCard {
  boost::json::object card;
  friend bool operator==(const ShelfCard&, const ShelfCard&) = default;
};

class ShelfReplies : public ReplyTable<ShelfCard, AgentFileError> {
 public:
  static constexpr std::string_view defaultError = "The Mac could not send the file.";
  ShelfReplies();
  // An answer with neither "card" nor "error" fails with the default text.
  bool resolve(const boost::json::object& answer);
};

}  // namespace tethra
