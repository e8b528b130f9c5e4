#include "CorvaneCore/Transfers/ClipboardItem.h"

#include <boost/json/object.hpp>

#include <algorithm>

namespace corvane {

std::string ClipboardItemInfo::idFor(int64_t count) { return std::string(idPrefix) + std::to_string(count); }

bool ClipboardItemInfo::isClipboard(std::string_view id) { return id.starts_with(idPrefix); }

boost::json::object ClipboardItemInfo::json() const {
  boost::json::object o;
  o["id"] = id;
  o["uti"] = uti;
  o["size"] = size;
  o["width"] = width;
  o["height"] = height;
  return o;
}

bool ClipboardOriginType::isRemote(const std::vector<std::string>& types) {
  return std::find(types.begin(), types.end(), remote) != types.end();
}

std::optional<std::string_view> ClipboardImageType::pick(const std::vector<std::string>& types) {
  for (auto type : preferred) {
    if (std::find(types.begin(), types.end(), type) != types.end()) return type;
  }
  return std::nullopt;
}

bool ClipboardImageType::needsConversion(std::string_view uti) { return uti == "public.tiff"; }

}  // namespace corvane
