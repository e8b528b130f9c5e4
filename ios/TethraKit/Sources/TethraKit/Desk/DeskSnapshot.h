#pragma once
// The Mac's desktop as one "desk" message gives it: its items (files, folders,
// volumes, and stacks of items), whether they are grouped into stacks, and the
// apps that open them. The records are the host's own desk records, read back.
#include <boost/json/object.hpp>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "CorvaneCore/Records/DeskInfo.h"

namespace tethra {

using DeskItem = corvane::DeskItemInfo;
using DeskOpener = corvane::DeskAppInfo;

// An object with text "name" and "path" and one of the four kinds; a child
// that does not read is dropped, other keys of a wrong type count as absent.
std::optional<DeskItem> readDeskItem(const boost::json::object& o);

struct DeskSnapshot {
  std::vector<DeskItem> items;
  bool stacks = false;
  std::map<std::string, DeskOpener> openers;  // by bundle id
  friend bool operator==(const DeskSnapshot&, const DeskSnapshot&) = default;

  // Always a snapshot: missing or malformed parts read as empty or false.
  static DeskSnapshot fromJson(const boost::json::object& message);
};

}  // namespace tethra
