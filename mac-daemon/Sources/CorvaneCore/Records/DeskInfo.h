#pragma once
// The device's picture of the Mac's desktop (items, stacks, Dock apps) and of
// the Trash. The desk travels in the "desk" message with a content id; the
// Trash writer gives the whole "trash" message.
#include <boost/json/object.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/HostClock.h"

namespace corvane {

struct DeskItemInfo {
  enum class Kind { volume, folder, file, stack };
  static std::string_view rawValue(Kind k);
  // Exactly "volume", "folder", "file" or "stack".
  static std::optional<Kind> kindFrom(std::string_view raw);

  std::string name{};
  std::string path{};  // "stack:" + category for a stack
  Kind kind = Kind::file;
  std::optional<std::string> category{};
  bool cloud = false;
  std::optional<std::string> icon{};
  std::optional<std::string> thumbnail{};
  std::optional<std::string> app{};
  std::vector<DeskItemInfo> items{};  // a stack's children
  std::optional<HostClock::WallTime> modified{};

  bool operator==(const DeskItemInfo&) const = default;

  DeskItemInfo with(std::optional<std::string> icon, std::optional<std::string> thumbnail,
                    std::optional<std::string> app, std::vector<DeskItemInfo> items) const;

  boost::json::object json() const;
};

struct DeskAppInfo {
  std::string bundleId;
  std::string name;
  std::optional<std::string> icon;

  bool operator==(const DeskAppInfo&) const = default;
  boost::json::object json() const;
};

struct DeskInfo {
  bool stacks = false;
  std::vector<DeskItemInfo> items;
  std::vector<DeskAppInfo> apps;

  bool operator==(const DeskInfo&) const = default;
};

struct TrashInfo {
  int64_t count = 0;
  std::string name{};
  std::optional<std::string> icon{};
  std::optional<std::string> fullIcon{};

  bool operator==(const TrashInfo&) const = default;

  bool isFull() const { return count > 0; }
  // The whole "trash" message object, "type" included.
  boost::json::object json() const;
};

}  // namespace corvane
