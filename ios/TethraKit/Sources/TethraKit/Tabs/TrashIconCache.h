#pragma once
// The one saved picture of the Mac's empty Trash, as a PNG file in the user's
// caches folder, for readers outside the kit.
#include <string>
#include <string_view>

#include "TethraKit/Tabs/ImageCodec.h"

namespace tethra {

class TrashIconCache {
 public:
  static constexpr std::string_view fileName = "mac-trash-icon.png";

  explicit TrashIconCache(std::string directory) : directory_(std::move(directory)) {}
  // The user's caches folder ($HOME/Library/Caches), the temporary folder without a home.
  static const TrashIconCache& standard();
  // Writes the picture as a PNG file, replacing the earlier one whole (two saves
  // may overlap: each renames a finished file of its own into place). A file that
  // cannot be made gives up silently; a picture that cannot be written logs
  // "lixo · ícone não foi guardado". Runs on the calling thread.
  bool save(const KitImage& picture) const;
  std::string path() const { return directory_ + "/" + std::string(fileName); }

 private:
  std::string directory_;
};

}  // namespace tethra
