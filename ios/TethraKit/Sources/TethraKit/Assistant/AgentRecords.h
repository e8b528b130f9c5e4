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

#include "TethraKit/Files/FindReplies.h"

namespace tethra {

struct AgentWindow {
  int64_t tab = 0;
  int64_t windowId = 0;
  std::string app;
  std::string title;
  int64_t width = 0;
  int64_t height = 0;
  // The "items" of an "agent_windows"; an item without integer "tab" and
  // "windowId" makes the whole list unreadable.
  static std::optional<std::vector<AgentWindow>> list(const boost::json::object& message);
  friend bool operator==(const AgentWindow&, const AgentWindow&) = default;
};

struct AgentPointer {
  int64_t tab = 0;
  double x = 0;
  double y = 0;
  std::string action;
  int64_t serial = 0;
  int64_t glideMs = 0;
  std::string facing;
  // Needs an integer "tab" and numbers "x" and "y".
  static std::optional<AgentPointer> fromJson(const boost::json::object& message, int64_t serial);
  friend bool operator==(const AgentPointer&, const AgentPointer&) = default;
};

struct RodaziSetup {
  enum class Rodazi { missing, installing, ready };
  bool account = false;
  Rodazi rodazi = Rodazi::missing;
  bool allowed = true;
  std::optional<std::string> accountId;
  std::optional<std::string> stage;
  // Needs a boolean "account" and a known "rodazi" word.
  static std::optional<RodaziSetup> fromJson(const boost::json::object& message);
  static std::string_view rawValue(Rodazi r);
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
