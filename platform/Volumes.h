#pragma once
// The folder under which the system mounts the owner's removable disks: each
// disk appears as one folder directly inside it.
#include <filesystem>

namespace platform {

// The Linux binding: "/media/<login name>" of the real user (as udisks mounts
// them). A login name that cannot be read or could not be one folder name
// gives "/media/<user id>", a folder that holds no disk.
std::filesystem::path mountedVolumesFolder();

}  // namespace platform
