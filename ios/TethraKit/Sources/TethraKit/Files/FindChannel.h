#pragma once
// The file browser's channel to the Mac: one reply table per kind of
// request, and the icons that folder answers carry.
#include <boost/json/object.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "TethraKit/Files/FindReplies.h"
#include "TethraKit/Tabs/ImageCodec.h"

namespace tethra {

struct FindItem;

// One file or folder of the Mac, equal when all thirteen fields are equal.
struct FindItem {
  std::string name;
  std::string path;
  std::string kind;
  std::string type;
  std::string kindName;
  std::optional<int64_t> size;
  std::optional<std::string> modified;
  std::optional<std::string> created;
  bool cloud = false;
  std::optional<std::string> iconKey;
  bool hasThumbnail = false;
  std::optional<int64_t> capacity;
  std::optional<int64_t> available;
  // Needs a text "name" and "path".
  static std::optional<FindItem> fromJson(const boost::json::object& item);
  // "ok" false: a refusal; a readable "item" object: that item; otherwise malformed.
  static std::variant<FindItem, FindError> infoReply(const boost::json::object& answer);
  friend bool operator==(const FindItem&, const FindItem&) = default;
};

// One listing page of a folder, as the Mac answered it: its path, its name
// (the last path component unless the Mac names it), the items that read, and
// the whole answer for the fields a view may want (page counts, places).
struct FindPage {
  std::string path;
  std::string name;
  std::vector<FindItem> items;
  boost::json::object fields;
  // "ok" false: a refusal; no text "path": malformed; otherwise the page.
  static std::variant<FindPage, FindError> reply(const boost::json::object& answer);
  friend bool operator==(const FindPage&, const FindPage&) = default;
};

// The Mac's pseudo-paths that a folder request may carry.
namespace FindPlace {
inline constexpr std::string_view trashPath = "trash:";
inline constexpr std::string_view recentsPath = "recents:";
}  // namespace FindPlace

// How a listing is sorted.
struct FindSort {
  enum class Field { name, date, size, kind };
  Field field = Field::name;
  bool ascending = true;
  static std::string_view wireText(Field f);
  static FindSort standard() { return {}; }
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

// The icons that folder answers carry, decoded, by icon key: at most `limit`
// pictures and at most `byteLimit` bytes of pixels; the least recently used go first.
class FindImageCache {
 public:
  static constexpr std::size_t limit = 500;
  static constexpr std::size_t byteLimit = 64u << 20;
  void insert(const std::string& key, KitImage image);
  // A hit becomes the most recently used.
  KitImage get(const std::string& key);
  std::size_t size() const { return entries_.size(); }
  std::size_t bytes() const { return bytes_; }

 private:
  struct Entry {
    KitImage image;
    std::list<std::string>::iterator at;
  };
  void drop(std::map<std::string, Entry>::iterator it);
  std::map<std::string, Entry> entries_;
  std::list<std::string> order_;  // least to most recently used
  std::size_t bytes_ = 0;
};

// The Dock folder stack's listing: newest first, first page, unwatched.
namespace DockFolderStack {
boost::json::object request(const std::string& id, const std::string& path);
}  // namespace DockFolderStack

// The desktop thumbnail pacer's time-out of one request.
namespace DeskThumbnails {
inline constexpr std::chrono::seconds timeout{15};
}  // namespace DeskThumbnails

class FindChannel {
 public:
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
  KitImage icon(const std::string& key) { return icons_.get(key); }
  const FindImageCache& icons() const { return icons_; }
  // Answers every waiting request of every table with `error`, in declaration order.
  void failAll(const FindError& error);

 private:
  FindImageCache icons_;
  int64_t serial_ = 0;
};

}  // namespace tethra
