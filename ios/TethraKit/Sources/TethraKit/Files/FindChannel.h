#pragma once
// The file browser's channel to the Mac: one reply table per kind of
// request, and the icons that folder answers carry.
#include <boost/json/object.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "CorvaneCore/HostClock.h"
#include "TethraKit/Files/FindImageCache.h"
#include "TethraKit/Files/FindReplies.h"
#include "TethraKit/Tabs/ImageCodec.h"

namespace tethra {

// One file, folder or volume of the Mac, equal when all thirteen fields are equal.
struct FindItem {
  using Instant = corvane::HostClock::WallTime;
  enum class Kind { folder, file, volume };
  static std::optional<Kind> kindFromWire(std::string_view text);
  static std::string_view wireText(Kind kind);
  // The placeholder shown where a value is missing.
  static constexpr std::string_view missingValue = "--";

  std::string name{};
  std::string path{};
  Kind kind = Kind::file;
  std::optional<std::string> type{};
  std::optional<std::string> kindName{};
  std::optional<int64_t> size{};
  std::optional<Instant> modified{};
  std::optional<Instant> created{};
  bool cloud = false;
  std::optional<std::string> iconKey{};
  bool hasThumbnail = false;
  std::optional<int64_t> capacity{};
  std::optional<int64_t> available{};

  // Needs a non-empty text "name" and "path" and a known "kind"; a malformed
  // optional field is left absent and never rejects the item.
  static std::optional<FindItem> fromJson(const boost::json::object& item);
  // "ok" false: a refusal; a readable "item" object: that item; otherwise malformed.
  static std::variant<FindItem, FindError> infoReply(const boost::json::object& answer);

  const std::string& id() const { return path; }
  bool isFolder() const { return kind != Kind::file; }
  std::string parentPath() const;
  // Capacity minus available, never below 0; nothing unless both are known.
  std::optional<int64_t> used() const;
  // The texts every view of an item shows, in the device's locale and time zone.
  std::string sizeText() const;
  std::string modifiedText() const;
  std::string detailText() const;
  // New items: renamed in place, moved to a full path, or merged with a detailed answer.
  FindItem renamed(const std::string& newName) const;
  FindItem moved(const std::string& to) const;
  FindItem described(const FindItem& info) const;
  friend bool operator==(const FindItem&, const FindItem&) = default;
};

// Dates as listings carry them: seconds since 1970 as a number, or ISO 8601
// text with a fraction of seconds, else without one.
namespace FindWireDate {
std::optional<FindItem::Instant> parse(const boost::json::value* value);
}  // namespace FindWireDate

// One listing page of a folder, as the Mac answered it.
struct FindPage {
  std::string path;
  std::string name;
  std::optional<std::string> parent;
  bool writable = false;
  int64_t total = 0;
  int64_t page = 0;
  int64_t pages = 1;
  std::vector<FindItem> items;
  std::optional<std::string> iconKey;
  // "ok" false: a refusal; no text "path": malformed; otherwise the page.
  static std::variant<FindPage, FindError> reply(const boost::json::object& answer);
  bool hasMore() const { return page + 1 < pages; }
  friend bool operator==(const FindPage&, const FindPage&) = default;
};

// How a listing is sorted: choosing a column keeps its field and flips the
// direction, another column starts in its own direction.
struct FindSort {
  enum class Field { name, date, size, kind };
  static constexpr Field allCases[] = {Field::name, Field::date, Field::size, Field::kind};
  Field field = Field::name;
  bool ascending = true;
  FindSort() = default;
  FindSort(Field f, std::optional<bool> up = std::nullopt) : field(f), ascending(up.value_or(startsAscending(f))) {}
  static std::string_view wireText(Field f);
  static std::optional<Field> fieldFromWire(std::string_view text);
  static std::string_view title(Field f);
  static bool startsAscending(Field f) { return f == Field::name || f == Field::kind; }
  static FindSort standard() { return {}; }
  FindSort with(Field f) const { return f == field ? flipped() : FindSort(f); }
  FindSort flipped() const { return {field, !ascending}; }
  std::string_view directionSymbol() const { return ascending ? "chevron.up" : "chevron.down"; }
  friend bool operator==(const FindSort&, const FindSort&) = default;
};

// One change of the Mac's files that the browser asks for, with its wire fields.
struct FindOperation {
  enum class Kind { rename, move, newFolder, duplicate, trash, download, paste };
  Kind kind = Kind::rename;
  std::vector<std::string> paths;  // the item(s); rename and download use the first
  std::string target;              // the new name, the destination, or the folder
  std::optional<std::string> name;  // a new folder's name
  static FindOperation rename(std::string path, std::string name) { return {Kind::rename, {std::move(path)}, std::move(name), {}}; }
  static FindOperation move(std::vector<std::string> paths, std::string to) { return {Kind::move, std::move(paths), std::move(to), {}}; }
  static FindOperation newFolder(std::string in, std::optional<std::string> name = std::nullopt) {
    return {Kind::newFolder, {}, std::move(in), std::move(name)};
  }
  static FindOperation duplicate(std::vector<std::string> paths) { return {Kind::duplicate, std::move(paths), {}, {}}; }
  static FindOperation trash(std::vector<std::string> paths) { return {Kind::trash, std::move(paths), {}, {}}; }
  static FindOperation download(std::string path) { return {Kind::download, {std::move(path)}, {}, {}}; }
  static FindOperation paste(std::string in) { return {Kind::paste, {}, std::move(in), {}}; }
  boost::json::object json() const;
  // Downloads and pastes run long on the Mac; the path whose progress they show.
  bool isLong() const { return kind == Kind::download || kind == Kind::paste; }
  std::string progressPath() const { return kind == Kind::download ? paths.front() : target; }
  // "ok" true: the non-empty "path" or none; anything else: a refusal.
  static std::variant<std::optional<std::string>, FindError> result(const boost::json::object& answer);
  friend bool operator==(const FindOperation&, const FindOperation&) = default;
};

// A reveal or open request for the file browser: equal when the path, the
// number and the item (all thirteen fields, or both absent) are equal.
struct FindRequest {
  std::string path;
  int64_t seq = 0;
  std::optional<FindItem> item;
  friend bool operator==(const FindRequest&, const FindRequest&) = default;
};

// One answer to an upload part: how many bytes the Mac holds, the file's
// final path on the last answer, or the Mac's refusal (an answer with "ok"
// false still reads, so the upload can tell the user why).
struct FilePutReply {
  int64_t next = 0;
  std::optional<std::string> path;
  std::optional<std::string> error;
  // Malformed without an integer "next".
  static std::variant<FilePutReply, FindError> fromJson(const boost::json::object& answer);
  friend bool operator==(const FilePutReply&, const FilePutReply&) = default;
};

class FindChannel {
 public:
  static constexpr std::size_t iconLimit = 500;
  FindChannel();
  // The pictures of a map of base64 texts; entries that do not decode are left out.
  static std::map<std::string, KitImage> decodeImages(const std::map<std::string, std::string>& items,
                                                      const ImageCodec& codec = ImageCodec::standard());
  // "ok" false: a refusal; otherwise "items" as a map of texts, or an empty map.
  static std::variant<std::map<std::string, std::string>, FindError> thumbnailReply(const boost::json::object& answer);
  // The prefix, "-", the milliseconds since 1970, "-" and the raised counter.
  std::string nextId(std::string_view prefix, int64_t nowMs);

  FindReplies<FindPage> folders;
  FindReplies<std::map<std::string, std::string>> thumbnails;
  FindReplies<std::optional<std::string>> operations;
  FindReplies<int64_t> fileCopies;
  FindReplies<FilePutReply> filePuts;
  FindReplies<std::optional<std::string>> ejects;
  FindReplies<FindItem> itemInfos;

  // Keeps the decoded "icons" (key to base64 picture) that a folder answer carries.
  void receiveIcons(const boost::json::object& message);
  // The two halves of `receiveIcons`: the texts of a non-empty "icons" object
  // of texts (nothing otherwise), and keeping what they decoded to.
  static std::optional<std::map<std::string, std::string>> iconTexts(const boost::json::object& message);
  void keepIcons(std::map<std::string, KitImage> icons);
  // A hit becomes the most recently used icon.
  KitImage icon(const std::string& key);
  const FindImageCache& icons() const { return icons_; }
  void setIcons(FindImageCache icons) { icons_ = std::move(icons); }
  // Answers every waiting request of every table with `error`, in declaration order.
  void failAll(const FindError& error);

 private:
  FindImageCache icons_{iconLimit};
  int64_t serial_ = 0;
};

}  // namespace tethra
