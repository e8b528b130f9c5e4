#pragma once
// The file browser's channel to the Mac: one reply table per kind of
// request, and the icons that folder answers carry.
#include <boost/json/object.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "TethraKit/Files/FindReplies.h"

namespace tethra {

// One listing page of a folder, as the Mac answered it.
struct FindPage {
  boost::json::object fields;
  friend bool operator==(const FindPage&, const FindPage&) = default;
};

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
  friend bool operator==(const FindItem&, const FindItem&) = default;
};

// A reveal or open request for the file browser: equal when the path, the
// number and the item (all thirteen fields, or both absent) are equal.
struct FindRequest {
  std::string path;
  int64_t seq = 0;
  std::optional<FindItem> item;
  friend bool operator==(const FindRequest&, const FindRequest&) = default;
};

struct FilePutReply {
  int64_t next = 0;
  std::optional<std::string> path;
  friend bool operator==(const FilePutReply&, const FilePutReply&) = default;
};

class FindChannel {
 public:
  FindChannel();
  FindReplies<FindPage> folders;
  FindReplies<std::map<std::string, std::string>> thumbnails;
  FindReplies<std::optional<std::string>> operations;
  FindReplies<int64_t> fileCopies;
  FindReplies<FilePutReply> filePuts;
  FindReplies<std::optional<std::string>> ejects;
  FindReplies<FindItem> itemInfos;

  // Keeps the "icons" (key to picture text) that a folder answer carries.
  void receiveIcons(const boost::json::object& message);
  const std::map<std::string, std::string, std::less<>>& icons() const { return icons_; }
  // Answers every waiting request of every table with `error`.
  void failAll(const FindError& error);

 private:
  std::map<std::string, std::string, std::less<>> icons_;
};

}  // namespace tethra
