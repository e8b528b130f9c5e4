#pragma once
// The hardware platform UUID, from which the host derives its machine identity.
// On Linux the firmware's product UUID (sys/class/dmi/id/product_uuid, which
// the kernel lets only the administrator read on most machines).
#include <filesystem>
#include <optional>
#include <string>

namespace corvane::MacPlatformUUID {

// Nothing when the file is missing, unreadable or empty.
std::optional<std::string> read(const std::filesystem::path& root = "/");

}  // namespace corvane::MacPlatformUUID
