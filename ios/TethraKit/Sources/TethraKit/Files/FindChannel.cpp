#include "TethraKit/Files/FindChannel.h"

#include <boost/json/array.hpp>

#include "CorvaneCore/Base64.h"

namespace tethra {

namespace json = boost::json;

// ---- the channel -------------------------------------------------------------

std::map<std::string, KitImage> FindChannel::decodeImages(const std::map<std::string, std::string>& items,
                                                          const ImageCodec& codec) {
  std::map<std::string, KitImage> out;
  for (const auto& [key, text] : items) {
    auto bytes = corvane::Base64::decode(text);
    if (!bytes) continue;
    if (auto image = codec.decode(*bytes)) out.emplace(key, std::move(image));
  }
  return out;
}

std::string FindChannel::nextId(std::string_view prefix, int64_t nowMs) {
  ++serial_;
  return std::string(prefix) + "-" + std::to_string(nowMs) + "-" + std::to_string(serial_);
}

FindChannel::FindChannel()
    : folders(&FindPage::reply),
      thumbnails(&FindChannel::thumbnailReply),
      operations(&FindOperation::result),
      fileCopies(&FileClipboard::copyResult),
      filePuts(&FilePutReply::fromJson),
      ejects(&FindOperation::result),
      itemInfos(&FindItem::infoReply) {}

std::optional<std::map<std::string, std::string>> FindChannel::iconTexts(const json::object& message) {
  const auto* icons = hm::objectAt(message, "icons");
  if (!icons || icons->empty()) return std::nullopt;
  // Only an object of texts is a set of icons; one value of another kind makes
  // the whole set unreadable, as it does a thumbnail answer.
  std::map<std::string, std::string> texts;
  for (const auto& e : *icons) {
    if (!e.value().is_string()) return std::nullopt;
    texts.emplace(std::string(e.key()), std::string(e.value().get_string()));
  }
  return texts;
}

void FindChannel::keepIcons(std::map<std::string, KitImage> icons) { icons_ = icons_.inserting(std::move(icons)); }

void FindChannel::receiveIcons(const json::object& message) {
  if (auto texts = iconTexts(message)) keepIcons(decodeImages(*texts));
}

KitImage FindChannel::icon(const std::string& key) {
  auto found = icons_.image(key);
  // Icons looked up least recently are the first to go.
  if (found) icons_ = icons_.touching({key});
  return found;
}

void FindChannel::failAll(const FindError& error) {
  folders.failAll(error);
  thumbnails.failAll(error);
  operations.failAll(error);
  fileCopies.failAll(error);
  filePuts.failAll(error);
  ejects.failAll(error);
  itemInfos.failAll(error);
}

}  // namespace tethra
