#include "CorvaneEngine/Folders/VolumeSpace.h"

#include <algorithm>

#include "platform/FileFacts.h"

namespace corvane {

std::optional<VolumeSpace> VolumeSpace::of(const std::filesystem::path& url) {
  const auto values = platform::FileFacts::volume(url);
  if (!values || !values->isVolume) return std::nullopt;
  VolumeSpace space;
  space.name = values->name;
  space.capacity = values->total;
  if (values->available && values->availableForImportantUsage)
    space.available = std::max(*values->available, *values->availableForImportantUsage);
  else
    space.available = values->available ? values->available : values->availableForImportantUsage;
  return space;
}

FolderItemInfo VolumeSpace::describing(FolderItemInfo item, const VolumeSpace& space) {
  if (space.name) item.name = *space.name;
  item.capacity = space.capacity;
  item.available = space.available;
  return item;
}

}  // namespace corvane
