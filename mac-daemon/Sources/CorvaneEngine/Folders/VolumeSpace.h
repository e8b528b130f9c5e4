#pragma once
// A disk's name, size and free space, as an item-details sheet shows them.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "CorvaneCore/Transfers/FolderInfo.h"

namespace corvane {

struct VolumeSpace {
  std::optional<std::string> name;
  std::optional<int64_t> capacity;
  std::optional<int64_t> available;

  // Nothing when the values cannot be read or `url` is not a disk's root.
  static std::optional<VolumeSpace> of(const std::filesystem::path& url);
  // The item with the disk's name (when it has one), capacity and free space.
  static FolderItemInfo describing(FolderItemInfo item, const VolumeSpace& space);

  bool operator==(const VolumeSpace&) const = default;
};

}  // namespace corvane
