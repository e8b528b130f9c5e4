#pragma once
// Whether a laptop's lid is shut, as the kernel's ACPI button driver reports
// it: one folder per lid switch under /proc/acpi/button/lid, each with a
// "state" file reading "state:      open" or "state:      closed". A machine
// without a lid (a desktop, a virtual machine) has no such folder.
#include <filesystem>

namespace platform {

inline constexpr const char* acpiLidFolder = "/proc/acpi/button/lid";

// True when a lid under `folder` reports itself closed; false when there is
// no lid, or its state cannot be read or says anything else.
bool lidClosedAt(const std::filesystem::path& folder = acpiLidFolder);

}  // namespace platform
