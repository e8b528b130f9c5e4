#include "TethraKit/Files/FindChannel.h"

#include <boost/json/array.hpp>

#include "CorvaneCore/Base64.h"

namespace tethra {

namespace json = boost::json;

// ---- the icon cache ----------------------------------------------------------

void FindImageCache::drop(std::map<std::string, Entry>::iterator it) {
  bytes_ -= it->second.image ? it->second.image->rgba.size() : 0;
  order_.erase(it->second.at);
  entries_.erase(it);
}

void FindImageCache::insert(const std::string& key, KitImage image) {
  if (!image) return;
  if (auto it = entries_.find(key); it != entries_.end()) drop(it);
  // A picture larger than the whole budget is never kept.
  if (image->rgba.size() > byteLimit) return;
  bytes_ += image->rgba.size();
  order_.push_back(key);
  entries_.emplace(key, Entry{std::move(image), std::prev(order_.end())});
  while (entries_.size() > limit || bytes_ > byteLimit) drop(entries_.find(order_.front()));
}

KitImage FindImageCache::get(const std::string& key) {
  auto it = entries_.find(key);
  if (it == entries_.end()) return nullptr;
  order_.splice(order_.end(), order_, it->second.at);
  return it->second.image;
}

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

void FindChannel::receiveIcons(const json::object& message) {
  const auto* icons = hm::objectAt(message, "icons");
  if (!icons || icons->empty()) return;
  std::map<std::string, std::string> texts;
  for (const auto& e : *icons)
    if (e.value().is_string()) texts.emplace(std::string(e.key()), std::string(e.value().get_string()));
  for (auto& [key, image] : decodeImages(texts)) icons_.insert(key, std::move(image));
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
