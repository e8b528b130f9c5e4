#pragma once
// The one saved picture of the Mac's Trash icon, shared by every client.
#include <string>
#include <string_view>

namespace tethra {

class TrashIconCache {
 public:
  explicit TrashIconCache(std::string folder) : folder_(std::move(folder)) {}
  // In the kit's cache base (HeavyCache::standardBase).
  static const TrashIconCache& standard();
  // Decodes the Base64 icon and keeps it only when it is a picture the kit can
  // read; written whole (owner-only) or not at all. Runs on the calling thread.
  bool save(std::string_view base64Icon) const;
  std::string path() const { return folder_ + "/trash-icon"; }

 private:
  std::string folder_;
};

}  // namespace tethra
