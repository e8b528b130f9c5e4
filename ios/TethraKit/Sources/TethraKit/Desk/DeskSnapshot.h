#pragma once
// The Mac's desktop as one "desk" message gives it: its items (files, folders,
// volumes, and stacks of items), whether the Mac groups them into stacks, and
// the apps that open them. Pictures arrive as Base64 text and are decoded
// once per distinct text within one message, under the kit's size caps.
#include <boost/json/object.hpp>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "CorvaneCore/HostClock.h"
#include "TethraKit/Tabs/AppSummary.h"
#include "TethraKit/Tabs/ImageCodec.h"

namespace tethra {

// The pictures of one snapshot: files of one type share their icon text, so
// each distinct text is decoded once for every item and opener. Failures are
// not remembered; the memo goes with the snapshot. It keeps views of the
// message's own texts, not copies: a decoder lives no longer than the message
// it reads.
struct DeskPictureDecoder {
  // Icon texts of one type share a long common start (the picture format's
  // header) and run to kilobytes: they are bucketed by their length and a few
  // samples of their bytes, and only a text in the same bucket is compared whole.
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const;
  };
  std::unordered_map<std::string_view, KitImage, TextHash> decoded;
  // The picture under `key`, or none when it is absent, not text, not Base64 or not a picture.
  KitImage picture(const boost::json::object& o, std::string_view key);
  // The same for a member's value; none for no value.
  KitImage picture(const boost::json::value* v);
};

struct DeskOpener;

struct DeskItem {
  using Instant = corvane::HostClock::WallTime;
  enum class Kind { volume, folder, file, stack };
  static std::optional<Kind> kindFromWire(std::string_view text);

  std::string name;
  std::string path;  // also its identity
  Kind kind = Kind::file;
  std::optional<std::string> category;
  bool cloud = false;  // only in iCloud, not downloaded on the Mac
  KitImage icon;
  KitImage thumbnail;
  std::optional<std::string> app;  // the bundle id of the app that opens it
  std::vector<DeskItem> items;     // a stack's members
  std::optional<Instant> modified;

  // Stacks hold their members one level deep; this many levels are read at
  // most, so a hostile nesting cannot exhaust the receiving thread's stack.
  static constexpr int maxDepth = 8;

  const std::string& id() const { return path; }
  KitImage picture() const { return thumbnail ? thumbnail : icon; }
  // The app that stands for the item while it opens on the Mac.
  AppSummary asOpeningApp(const std::map<std::string, DeskOpener>& openers) const;
  // Needs a non-empty text "name", a text "path" and one of the four kinds.
  static std::optional<DeskItem> json(const boost::json::object& o, DeskPictureDecoder& pictures);
  friend bool operator==(const DeskItem&, const DeskItem&) = default;
};

struct DeskOpener {
  std::string bundleId;
  std::string name;
  KitImage icon;
  static std::optional<DeskOpener> json(const boost::json::object& o, DeskPictureDecoder& pictures);
  friend bool operator==(const DeskOpener&, const DeskOpener&) = default;
};

struct DeskSnapshot {
  std::vector<DeskItem> items;
  bool stacks = true;                         // true unless the message says otherwise
  std::map<std::string, DeskOpener> openers;  // by bundle id; the first of two wins
  friend bool operator==(const DeskSnapshot&, const DeskSnapshot&) = default;

  // Never fails: an unreadable item or opener is left out, and a list with an
  // element that is not an object reads as empty as a whole.
  static DeskSnapshot json(const boost::json::object& message);
};

}  // namespace tethra
